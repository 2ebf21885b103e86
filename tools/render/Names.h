// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// File names are bytes. On Linux a name need not be UTF-8 ("bad\xff.wav"),
// and an output's name must keep its input's bytes exactly. Names are held
// in juce::String losslessly: valid UTF-8 stands for itself, and each byte
// that does not belong to valid UTF-8 becomes the code point U+DC00 + byte
// (U+DC80 to U+DCFF), as Python's "surrogateescape" does. Valid UTF-8 never
// holds those code points, so the bytes always come back exactly. Every
// call into the file system goes through bytesOfName() or pathOf(), never
// through juce::File's own UTF-8 conversion.

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace kov::render
{

inline constexpr juce::juce_wchar escapedByteBase = 0xdc00;

inline bool isEscapedByte (juce::juce_wchar c) noexcept { return c >= 0xdc80 && c <= 0xdcff; }

// The bytes of a name (argv, getcwd, $TMPDIR) as a juce::String.
inline juce::String nameFromBytes (std::string_view bytes)
{
    std::vector<juce::juce_wchar> points;
    points.reserve (bytes.size() + 1);

    const auto byteAt = [&bytes] (size_t i) { return (uint32_t) (unsigned char) bytes[i]; };
    for (size_t i = 0; i < bytes.size();)
    {
        const uint32_t lead = byteAt (i);
        int extra = 0;
        uint32_t point = 0, smallest = 0;
        if (lead < 0x80)
        {
            points.push_back ((juce::juce_wchar) lead);
            ++i;
            continue;
        }
        if (lead >= 0xc2 && lead <= 0xdf)
        {
            extra = 1;
            point = lead & 0x1f;
            smallest = 0x80;
        }
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            point = lead & 0x0f;
            smallest = 0x800;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            point = lead & 0x07;
            smallest = 0x10000;
        }

        bool valid = extra > 0;
        for (int k = 1; valid && k <= extra; ++k)
        {
            if (i + (size_t) k >= bytes.size() || (byteAt (i + (size_t) k) & 0xc0) != 0x80)
                valid = false;
            else
                point = (point << 6) | (byteAt (i + (size_t) k) & 0x3f);
        }
        // No overlong forms, no surrogates, nothing past U+10FFFF.
        valid = valid && point >= smallest && ! (point >= 0xd800 && point <= 0xdfff) && point <= 0x10ffff;

        if (valid)
        {
            points.push_back ((juce::juce_wchar) point);
            i += (size_t) extra + 1;
        }
        else
        {
            points.push_back (escapedByteBase + (juce::juce_wchar) lead);
            ++i;
        }
    }

    points.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (points.data()));
}

// The bytes a name stands for, as the file system takes them.
inline std::string bytesOfName (const juce::String& name)
{
    std::string bytes;
    bytes.reserve ((size_t) name.getNumBytesAsUTF8());
    for (auto c : name)
    {
        const auto point = (uint32_t) c;
        if (isEscapedByte (c))
            bytes.push_back ((char) (point - (uint32_t) escapedByteBase));
        else if (point < 0x80)
            bytes.push_back ((char) point);
        else if (point < 0x800)
        {
            bytes.push_back ((char) (0xc0 | (point >> 6)));
            bytes.push_back ((char) (0x80 | (point & 0x3f)));
        }
        else if (point < 0x10000)
        {
            bytes.push_back ((char) (0xe0 | (point >> 12)));
            bytes.push_back ((char) (0x80 | ((point >> 6) & 0x3f)));
            bytes.push_back ((char) (0x80 | (point & 0x3f)));
        }
        else
        {
            bytes.push_back ((char) (0xf0 | (point >> 18)));
            bytes.push_back ((char) (0x80 | ((point >> 12) & 0x3f)));
            bytes.push_back ((char) (0x80 | ((point >> 6) & 0x3f)));
            bytes.push_back ((char) (0x80 | (point & 0x3f)));
        }
    }
    return bytes;
}

inline std::string bytesOfName (const juce::File& file) { return bytesOfName (file.getFullPathName()); }
inline std::filesystem::path pathOf (const juce::File& file) { return std::filesystem::path (bytesOfName (file)); }

// A name for people to read: each byte that is not UTF-8 shown as "\xff".
inline juce::String visibleName (const juce::String& text)
{
    juce::String out;
    out.preallocateBytes ((size_t) text.getNumBytesAsUTF8());
    for (auto c : text)
    {
        if (isEscapedByte (c))
            out << "\\x" << juce::String::toHexString ((int) (c - escapedByteBase)).paddedLeft ('0', 2);
        else
            out << juce::String::charToString (c);
    }
    return out;
}

// The file system, through the names' own bytes.
inline bool isFolder (const juce::File& file)
{
    std::error_code ec;
    return std::filesystem::is_directory (pathOf (file), ec);
}

inline bool isFile (const juce::File& file)
{
    std::error_code ec;
    const auto status = std::filesystem::status (pathOf (file), ec);
    return ! ec && std::filesystem::exists (status) && ! std::filesystem::is_directory (status);
}

inline bool exists (const juce::File& file)
{
    std::error_code ec;
    return std::filesystem::exists (pathOf (file), ec);
}

inline bool makeOneFolder (const juce::File& file)
{
    std::error_code ec;
    std::filesystem::create_directory (pathOf (file), ec);
    return ! ec && isFolder (file);
}

inline bool makeFolderTree (const juce::File& file)
{
    std::error_code ec;
    std::filesystem::create_directories (pathOf (file), ec);
    return ! ec && isFolder (file);
}

inline void removeFile (const juce::File& file) { ::unlink (bytesOfName (file).c_str()); }

// The current folder and the temporary folder ($TMPDIR, or /tmp), read as
// bytes.
inline juce::File currentFolder()
{
    for (size_t size = 4096; size <= (1u << 20); size *= 2)
    {
        std::vector<char> buffer (size);
        if (::getcwd (buffer.data(), buffer.size()) != nullptr)
            return juce::File (nameFromBytes (buffer.data()));
        if (errno != ERANGE)
            break;
    }
    return juce::File::getCurrentWorkingDirectory();
}

inline juce::File temporaryFolder()
{
    const char* fromEnvironment = std::getenv ("TMPDIR");
    if (fromEnvironment != nullptr && fromEnvironment[0] == '/')
    {
        const juce::File folder (nameFromBytes (fromEnvironment));
        if (isFolder (folder))
            return folder;
    }
    return juce::File ("/tmp");
}

}   // namespace kov::render
