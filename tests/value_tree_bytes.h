// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Byte sequences of the framework's binary value-tree format, written by
// hand, for tests that hand damaged or crafted saved state to the plug-in.

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace kov::test
{
using Bytes = std::vector<uint8_t>;

// Builds byte sequences of the binary value-tree format by hand.
struct Writer
{
    Writer& text (const char* s)
    {
        bytes.insert (bytes.end(), s, s + std::strlen (s) + 1);
        return *this;
    }

    Writer& count (int n)
    {
        juce::MemoryOutputStream out;
        out.writeCompressedInt (n);
        raw (static_cast<const uint8_t*> (out.getData()), out.getDataSize());
        return *this;
    }

    Writer& raw (std::initializer_list<uint8_t> list)
    {
        bytes.insert (bytes.end(), list);
        return *this;
    }

    Writer& raw (const uint8_t* d, size_t n)
    {
        bytes.insert (bytes.end(), d, d + n);
        return *this;
    }

    Writer& var (const juce::var& v)
    {
        juce::MemoryOutputStream out;
        v.writeToStream (out);
        return raw (static_cast<const uint8_t*> (out.getData()), out.getDataSize());
    }

    Bytes bytes;
};
}   // namespace kov::test
