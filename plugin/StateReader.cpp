// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#include "StateReader.h"

#include <cstdint>
#include <cstring>

namespace kov
{
namespace
{
// Type markers of a serialised juce::var.
enum VarMarker : uint8_t
{
    varInt = 1,
    varBoolTrue = 2,
    varBoolFalse = 3,
    varDouble = 4,
    varString = 5,
    varInt64 = 6,
    varArray = 7,
    varBinary = 8
    // 9 (undefined) and anything else: skipped, read as a void var
};

// Reads the binary value-tree format with every primitive behaving as the
// framework's memory stream does at the end of its data (a byte read there
// gives 0 and consumes nothing; a short fixed-size read consumes what is left
// and gives 0), and with every count bounded by the bytes that are left.
class BoundedTreeReader
{
public:
    BoundedTreeReader (const uint8_t* dataToRead, size_t numBytes) noexcept : data (dataToRead), size (numBytes) {}

    // Reads one tree and everything below it. A tree with a parent is
    // attached to it as soon as its type is known, before its own children:
    // attaching a finished subtree would make the framework walk all of it
    // once per level above.
    juce::ValueTree readTree (int level, juce::ValueTree* parent = nullptr)
    {
        if (level > maxValueTreeDepth || namesLeft == 0)
            pos = size;   // as if the data ended here

        const auto type = readString();

        if (type.isEmpty())
            return {};

        --namesLeft;
        juce::ValueTree tree { juce::Identifier (type) };

        if (parent != nullptr)
            parent->appendChild (tree, nullptr);

        const int numProperties = readCompressedInt();

        if (numProperties < 0)
            return tree;

        // Each property that is read takes at least one byte; once the data
        // is used up the remaining iterations would read nothing.
        for (auto i = boundedCount (numProperties); i > 0 && remaining() > 0; --i)
        {
            const auto name = readString();

            if (name.isEmpty())
                continue;

            if (namesLeft == 0)
            {
                pos = size;   // as if the data ended where this name begins
                break;
            }

            --namesLeft;
            tree.setProperty (juce::Identifier (name), readVar (level + 1), nullptr);
        }

        // Likewise every child takes at least two bytes, and a child that
        // cannot be read ends the list.
        const int numChildren = readCompressedInt();

        for (auto i = boundedCount (numChildren); i > 0; --i)
            if (! readTree (level + 1, &tree).isValid())
                break;

        return tree;
    }

private:
    // `level` is the nesting level the value has if it is an array.
    juce::var readVar (int level)
    {
        const int numBytes = readCompressedInt();

        if (numBytes <= 0)
            return {};

        switch (readByte())
        {
            case varInt: return juce::var (readInt());
            case varInt64: return juce::var (readInt64());
            case varBoolTrue: return juce::var (true);
            case varBoolFalse: return juce::var (false);
            case varDouble: return juce::var (readDouble());

            case varString:
            {
                const auto length = boundedCount (numBytes - 1);
                const auto* start = reinterpret_cast<const char*> (data + pos);
                pos += length;

                if (length == 0)
                    return juce::var (juce::String());

                // The same construction the framework uses for the bytes it
                // collected: the raw bytes as UTF-8, up to the first zero.
                return juce::var (
                    juce::String (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (start + length)));
            }

            case varBinary:
            {
                const auto length = boundedCount (numBytes - 1);
                juce::MemoryBlock block (data + pos, length);
                pos += length;
                return juce::var (std::move (block));
            }

            case varArray:
            {
                if (level > maxValueTreeDepth)
                {
                    pos = size;   // as if the data ended where this value begins
                    return {};
                }

                juce::Array<juce::var> elements;

                // Every element takes at least one byte, so no more elements
                // than bytes left; storage grows only as elements are read.
                for (auto i = boundedCount (readCompressedInt()); i > 0; --i)
                {
                    if (remaining() == 0)
                    {
                        // Cut short inside the array: the rest of its
                        // elements are void, as far as the allowance goes
                        // (nested arrays cut short together could otherwise
                        // claim many times the data's size).
                        const auto numVoid = juce::jmin (i, voidAllowance, elementsLeft);
                        voidAllowance -= numVoid;
                        elementsLeft -= numVoid;
                        elements.insertMultiple (-1, juce::var(), (int) numVoid);
                        break;
                    }

                    if (elementsLeft == 0)
                    {
                        pos = size;   // as if the data ended where this element begins
                        break;
                    }

                    --elementsLeft;
                    elements.add (readVar (level + 1));
                }

                return juce::var (std::move (elements));
            }

            default: pos += boundedCount (numBytes - 1); return {};
        }
    }

    size_t remaining() const noexcept { return size - pos; }

    // A count from the data, limited to the bytes that are left.
    size_t boundedCount (int count) const noexcept
    {
        if (count <= 0)
            return 0;

        return juce::jmin ((size_t) count, remaining());
    }

    uint8_t readByte() noexcept { return pos < size ? data[pos++] : uint8_t { 0 }; }

    // Reads `numBytes` little-endian bytes; a short read takes what is left
    // and gives 0.
    uint64_t readLittleEndian (size_t numBytes) noexcept
    {
        if (remaining() < numBytes)
        {
            pos = size;
            return 0;
        }

        uint64_t value = 0;

        for (size_t i = 0; i < numBytes; ++i)
            value |= (uint64_t) data[pos + i] << (8 * i);

        pos += numBytes;
        return value;
    }

    int readInt() noexcept { return (int) (int32_t) (uint32_t) readLittleEndian (4); }
    juce::int64 readInt64() noexcept { return (juce::int64) readLittleEndian (8); }

    double readDouble() noexcept
    {
        const auto bits = readLittleEndian (8);
        double value;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    // One size byte (low seven bits: the number of value bytes, 0 to 4; top
    // bit: negative), then the value bytes, little-endian.
    int readCompressedInt() noexcept
    {
        const auto sizeByte = readByte();

        if (sizeByte == 0)
            return 0;

        const auto numBytes = (size_t) (sizeByte & 0x7f);

        if (numBytes > 4)
            return 0;

        const auto magnitude = (uint32_t) readLittleEndian (numBytes);

        // Negated in unsigned arithmetic: the most negative value stays
        // itself instead of overflowing.
        return (int) (int32_t) ((sizeByte & 0x80) != 0 ? 0u - magnitude : magnitude);
    }

    // A zero-terminated UTF-8 string; at the end of the data it stops there.
    juce::String readString()
    {
        const auto* start = data + pos;
        const auto* terminator = static_cast<const uint8_t*> (std::memchr (start, 0, remaining()));
        const auto length = (size_t) ((terminator != nullptr ? terminator : data + size) - start);

        pos += length + (terminator != nullptr ? 1 : 0);

        if (length == 0)
            return {};

        const auto* chars = reinterpret_cast<const char*> (start);
        return juce::String (juce::CharPointer_UTF8 (chars), juce::CharPointer_UTF8 (chars + length));
    }

    const uint8_t* data;
    size_t size;
    size_t pos = 0;

    // Void elements that arrays cut short by the end of the data may still
    // receive, over the whole read.
    size_t voidAllowance = size;

    // Tree types and property names still to be read. Every name goes
    // through the framework's shared string pool and every property through
    // a linear search of its tree's properties, so their cost grows with the
    // square of their number.
    size_t namesLeft = maxValueTreeNames;

    // Array elements still to be built: each is a var of its own, several
    // times the byte it may take in the data.
    size_t elementsLeft = maxValueTreeArrayElements;
};
}   // namespace

juce::ValueTree readValueTree (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    BoundedTreeReader reader (static_cast<const uint8_t*> (data), size);
    return reader.readTree (1);
}
}   // namespace kov
