// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// The reader of saved projects: the same trees as the framework's own reader
// on everything that reader survives, and damaged or crafted projects that
// would hang it or exhaust memory read in bounded time instead. All buffers
// handed to the reader are exactly as long as the data, so the address
// sanitizer sees any read past the end.
#include "PluginProcessor.h"
#include "Exactly.h"
#include "StateReader.h"
#include "value_tree_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace
{
using kov::test::Bytes;
using kov::test::Writer;

Bytes toBytes (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    auto* d = static_cast<const uint8_t*> (out.getData());
    return Bytes (d, d + out.getDataSize());
}

juce::ValueTree readOurs (const Bytes& bytes)
{
    // A copy of exactly the data's length: nothing valid lies beyond it.
    const Bytes exact (bytes.begin(), bytes.end());
    return kov::readValueTree (exact.data(), exact.size());
}

// The most negative compressed int: size byte "negative, four bytes", then
// 0x80000000. The framework's reader negates it with an overflow.
const std::initializer_list<uint8_t> mostNegative = { 0x84, 0x00, 0x00, 0x00, 0x80 };

//==============================================================================
// Exact comparison: types, property names and order, values with their var
// types (doubles bit for bit, strings byte for byte), child order. With
// `padded`, an array of the framework's may end in more void elements than
// ours (its padding of arrays cut short, which ours limits).
bool sameVar (const juce::var& ours, const juce::var& theirs, bool padded)
{
    if (ours.isArray() || theirs.isArray())
    {
        if (! ours.isArray() || ! theirs.isArray())
            return false;

        const auto& a = *ours.getArray();
        const auto& b = *theirs.getArray();

        if (padded ? b.size() < a.size() : b.size() != a.size())
            return false;

        for (int i = 0; i < b.size(); ++i)
            if (i < a.size() ? ! sameVar (a[i], b[i], padded) : ! b[i].isVoid())
                return false;

        return true;
    }

    if (ours.isVoid() || ours.isUndefined())
        return theirs.isVoid() == ours.isVoid() && theirs.isUndefined() == ours.isUndefined();
    if (ours.isInt())
        return theirs.isInt() && (int) ours == (int) theirs;
    if (ours.isInt64())
        return theirs.isInt64() && (juce::int64) ours == (juce::int64) theirs;
    if (ours.isBool())
        return theirs.isBool() && (bool) ours == (bool) theirs;
    if (ours.isDouble())
    {
        const double a = ours, b = theirs;
        return theirs.isDouble() && std::memcmp (&a, &b, sizeof (double)) == 0;
    }
    if (ours.isString())
        return theirs.isString() && std::strcmp (ours.toString().toRawUTF8(), theirs.toString().toRawUTF8()) == 0;
    if (ours.isBinaryData())
    {
        // (The framework's own comparison hands empty blocks' null data to memcmp.)
        const auto& a = *ours.getBinaryData();
        const auto* b = theirs.getBinaryData();
        return b != nullptr && a.getSize() == b->getSize() &&
               (a.isEmpty() || std::memcmp (a.getData(), b->getData(), a.getSize()) == 0);
    }

    return false;
}

bool sameTree (const juce::ValueTree& ours, const juce::ValueTree& theirs, bool padded)
{
    if (ours.isValid() != theirs.isValid())
        return false;
    if (! ours.isValid())
        return true;
    if (ours.getType() != theirs.getType() || ours.getNumProperties() != theirs.getNumProperties() ||
        ours.getNumChildren() != theirs.getNumChildren())
        return false;

    for (int i = 0; i < ours.getNumProperties(); ++i)
    {
        const auto name = ours.getPropertyName (i);
        if (name != theirs.getPropertyName (i) || ! sameVar (ours[name], theirs[name], padded))
            return false;
    }

    for (int i = 0; i < ours.getNumChildren(); ++i)
        if (! sameTree (ours.getChild (i), theirs.getChild (i), padded))
            return false;

    return true;
}

// Deepest nesting in a tree, counted as the reader counts it: the root is
// level 1, child trees and arrays (in a property or in an array) one level
// below their owner; other values do not count.
int deepestLevel (const juce::var& v, int level)
{
    int deepest = 0;
    if (auto* array = v.getArray())
    {
        deepest = level;
        for (const auto& element : *array)
            deepest = std::max (deepest, deepestLevel (element, level + 1));
    }
    return deepest;
}

int deepestLevel (const juce::ValueTree& tree, int level = 1)
{
    if (! tree.isValid())
        return 0;

    int deepest = level;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        deepest = std::max (deepest, deepestLevel (tree[tree.getPropertyName (i)], level + 1));
    for (const auto& child : tree)
        deepest = std::max (deepest, deepestLevel (child, level + 1));
    return deepest;
}

bool hasPaddedArray (const juce::var& v)
{
    if (auto* array = v.getArray())
    {
        if (! array->isEmpty() && array->getLast().isVoid())
            return true;
        for (const auto& element : *array)
            if (hasPaddedArray (element))
                return true;
    }
    return false;
}

bool hasPaddedArray (const juce::ValueTree& tree)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (hasPaddedArray (tree[tree.getPropertyName (i)]))
            return true;
    for (const auto& child : tree)
        if (hasPaddedArray (child))
            return true;
    return false;
}

//==============================================================================
// The framework's reader, run only where it is safe: its stream refuses
// (by throwing out of the read) any count or length far beyond the data and
// the most negative compressed int, which the framework negates with an
// overflow. Everything else is the framework's own code.
struct Refused
{
};

class GuardedStream : public juce::MemoryInputStream
{
public:
    GuardedStream (const Bytes& bytes) : juce::MemoryInputStream (bytes.data(), bytes.size(), false) {}

    int readCompressedInt() override
    {
        const auto start = getPosition();
        const auto sizeByte = (uint8_t) readByte();
        uint8_t value[4] = {};
        if ((sizeByte & 0x7f) == 4 && read (value, 4) == 4 && (sizeByte & 0x80) != 0 && value[0] == 0 &&
            value[1] == 0 && value[2] == 0 && value[3] == 0x80)
            throw Refused {};

        setPosition (start);
        const int n = juce::InputStream::readCompressedInt();
        if (n > getNumBytesRemaining() + 4096)
            throw Refused {};
        return n;
    }
};

enum class Verdict
{
    same,
    sameButPadded,      // same once the framework's extra void padding is allowed for
    frameworkRefused,   // the framework's reader would run away on this data
    tooDeep             // nested beyond the reader's limit
};

// Compares our reader with the framework's on `bytes`; fails the test on any
// difference that is not one of the documented ones.
Verdict compareWithFramework (const Bytes& bytes)
{
    juce::ValueTree theirs;
    try
    {
        GuardedStream in (bytes);
        theirs = juce::ValueTree::readFromStream (in);
    }
    catch (const Refused&)
    {
        return Verdict::frameworkRefused;
    }

    const auto ours = readOurs (bytes);

    if (deepestLevel (theirs) > kov::maxValueTreeDepth)
    {
        EXPECT_LE (deepestLevel (ours), kov::maxValueTreeDepth);
        return Verdict::tooDeep;
    }

    if (sameTree (ours, theirs, false))
    {
        // And the same bytes again when saved.
        EXPECT_EQ (toBytes (ours), toBytes (theirs));
        return Verdict::same;
    }

    const bool padded = hasPaddedArray (theirs) && sameTree (ours, theirs, true);
    EXPECT_TRUE (padded) << "differs from the framework on "
                         << juce::String::toHexString (bytes.data(), (int) bytes.size());
    return Verdict::sameButPadded;
}

//==============================================================================
// Random trees of every kind of value the format knows.
struct TreeMaker
{
    explicit TreeMaker (unsigned seed) : rng (seed) {}

    int pick (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); }

    juce::String name()
    {
        static const char* const names[] = { "id",   "value", "PARAM",   "PARAMETERS", "a",
                                             "gain", "x_1",   "Ünïcode", "name:space" };
        return pick (3) == 0 ? juce::String ("n") + juce::String (pick (1000))
                             : juce::String::fromUTF8 (names[pick (9)]);
    }

    juce::String text()
    {
        juce::String s;
        for (int i = pick (12); --i >= 0;)
        {
            static const juce::juce_wchar chars[] = { 'a', 'Z', '0', ' ', 0xe9, 0x3b1, 0x4e2d, 0x1f600, '\n', 0x7f };
            s += juce::String::charToString (chars[pick (10)]);
        }
        return s;
    }

    juce::var value (int level)
    {
        switch (pick (level < 4 ? 10 : 9))
        {
            case 0: return std::uniform_int_distribution<int> (INT_MIN, INT_MAX) (rng);
            case 1: return (juce::int64) std::uniform_int_distribution<long long>() (rng);
            case 2: return pick (2) == 0;
            case 3:
            {
                const double specials[] = { 0.0,       -0.0,          55.0,     1e300,
                                            -1.5e-310, std::nan (""), HUGE_VAL, 12.300000190734863 };
                return pick (2) == 0 ? specials[pick (8)] : std::uniform_real_distribution<double> (-1e3, 1e3) (rng);
            }
            case 4: return text();
            case 5:
            {
                juce::MemoryBlock block ((size_t) pick (40));
                for (size_t i = 0; i < block.getSize(); ++i)
                    block[i] = (char) pick (256);
                return block;
            }
            case 6: return {};
            case 7: return juce::var::undefined();
            case 8: return 0;
            default:
            {
                juce::Array<juce::var> elements;
                for (int i = pick (5); --i >= 0;)
                    elements.add (value (level + 1));
                return elements;
            }
        }
    }

    juce::ValueTree tree (int level = 1)
    {
        juce::ValueTree t { juce::Identifier (name()) };
        for (int i = pick (6); --i >= 0;)
            t.setProperty (juce::Identifier (name()), value (level), nullptr);
        if (level < 5)
            for (int i = pick (level == 1 ? 5 : 3); --i >= 0;)
                t.appendChild (tree (level + 1), nullptr);
        return t;
    }

    // A handful of random changes of the kinds a disk error or an editor
    // would make.
    Bytes mutate (Bytes b)
    {
        for (int n = 1 + pick (4); --n >= 0;)
        {
            const auto at = b.empty() ? 0 : (size_t) pick ((int) b.size());
            switch (pick (7))
            {
                case 0:
                    if (! b.empty())
                        b[at] ^= (uint8_t) (1 << pick (8));
                    break;
                case 1:
                    if (! b.empty())
                        b[at] = (uint8_t) pick (256);
                    break;
                case 2:
                {
                    const uint8_t interesting[] = { 0, 1, 2, 4, 5, 7, 8, 9, 0x7f, 0x80, 0x81, 0x84, 0xff };
                    if (! b.empty())
                        b[at] = interesting[pick (13)];
                    break;
                }
                case 3:
                    for (int k = pick (6); --k >= 0;)
                        b.insert (b.begin() + (long) at, (uint8_t) pick (256));
                    break;
                case 4:
                    b.erase (b.begin() + (long) at, b.begin() + (long) std::min (b.size(), at + 1 + (size_t) pick (8)));
                    break;
                case 5:
                {
                    // A count or length rewritten to something large.
                    const uint8_t big[][5] = {
                        { 4, 0xff, 0xff, 0xff, 0x7f }, { 3, 0, 0, 1, 0 }, { 0x84, 0, 0, 0, 0x80 }, { 2, 0, 1, 0, 0 }
                    };
                    const auto& v = big[pick (4)];
                    for (size_t k = 0; k < 5 && at + k < b.size(); ++k)
                        b[at + k] = v[k];
                    break;
                }
                default: b.resize (at); break;
            }
        }
        return b;
    }

    Bytes noise()
    {
        Bytes b ((size_t) pick (200));
        for (auto& x : b)
            x = (uint8_t) (pick (3) == 0 ? pick (10) : pick (256));
        return b;
    }

    std::mt19937 rng;
};

// Every parameter within its range, on its grid: the knobs 0 to 100 on a
// 0.1 grid, the switches and the detector 0 or 1, the focus range's edges
// whole hertz from 20 to 20000.
void expectParametersSane (VelmoraProcessor& processor)
{
    for (const char* id : { "depth", "sens", "sharpness", "mix" })
    {
        const float v = processor.apvts.getRawParameterValue (id)->load();
        ASSERT_TRUE (v >= 0.0f && v <= 100.0f) << id << " = " << v;
        ASSERT_NEAR (v, std::round (v * 10.0f) / 10.0f, 1.0e-4f) << id;
        const float normalised = processor.apvts.getParameter (id)->getValue();
        ASSERT_TRUE (normalised >= 0.0f && normalised <= 1.0f) << id;
    }
    for (const char* id : { "delta", "bypass", "detector" })
    {
        const float v = processor.apvts.getRawParameterValue (id)->load();
        ASSERT_TRUE (kov::exactlyEqual (v, 0.0f) || kov::exactlyEqual (v, 1.0f)) << id << " = " << v;
        ASSERT_TRUE (kov::exactlyEqual (processor.apvts.getParameter (id)->getValue(), v)) << id;
    }
    for (const char* id : { "low", "high" })
    {
        const float v = processor.apvts.getRawParameterValue (id)->load();
        ASSERT_TRUE (v >= 20.0f && v <= 20000.0f) << id << " = " << v;
        ASSERT_TRUE (kov::exactlyEqual (v, std::round (v))) << id << " = " << v;
        const float normalised = processor.apvts.getParameter (id)->getValue();
        ASSERT_TRUE (normalised >= 0.0f && normalised <= 1.0f) << id;
    }
}

// The framework writes a type or property name as its raw bytes, but as many
// of them as the text has once decoded and encoded again: a name that is not
// well-formed UTF-8 (an overlong form, say) can come out cut short or without
// its terminating zero. Trees without such text survive saving unchanged.
bool isCleanText (const juce::String& text) { return text.getNumBytesAsUTF8() == std::strlen (text.toRawUTF8()); }

bool isCleanText (const juce::var& v)
{
    if (auto* array = v.getArray())
        return std::all_of (array->begin(), array->end(), [] (const juce::var& e) { return isCleanText (e); });
    return ! v.isString() || isCleanText (v.toString());
}

bool survivesSaving (const juce::ValueTree& tree)
{
    if (! isCleanText (tree.getType().toString()))
        return false;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (! isCleanText (tree.getPropertyName (i).toString()) || ! isCleanText (tree[tree.getPropertyName (i)]))
            return false;
    return std::all_of (tree.begin(), tree.end(), [] (const juce::ValueTree& child) { return survivesSaving (child); });
}

Bytes pluginBlob (VelmoraProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    auto* d = static_cast<const uint8_t*> (block.getData());
    return Bytes (d, d + block.getSize());
}
}   // namespace

//==============================================================================
TEST (StateReader, SameTreesAsTheFrameworkOnWellFormedData)
{
    TreeMaker maker (1);
    VelmoraProcessor processor;
    std::vector<Bytes> blobs { pluginBlob (processor) };
    for (int i = 0; i < 400; ++i)
        blobs.push_back (toBytes (maker.tree()));

    for (const auto& blob : blobs)
    {
        ASSERT_EQ (compareWithFramework (blob), Verdict::same);
        EXPECT_EQ (toBytes (readOurs (blob)), toBytes (juce::ValueTree::readFromData (blob.data(), blob.size())));
    }
}

TEST (StateReader, SameTreesAsTheFrameworkOnEveryCut)
{
    TreeMaker maker (2);
    VelmoraProcessor processor;
    std::vector<Bytes> blobs { pluginBlob (processor) };
    for (int i = 0; i < 40; ++i)
        blobs.push_back (toBytes (maker.tree()));

    int same = 0, padded = 0, total = 0;
    for (const auto& blob : blobs)
    {
        for (size_t length = 0; length <= blob.size(); ++length)
        {
            const Bytes cut (blob.begin(), blob.begin() + (long) length);
            const auto verdict = compareWithFramework (cut);
            ASSERT_TRUE (verdict == Verdict::same || verdict == Verdict::sameButPadded) << "cut at " << length;
            same += verdict == Verdict::same;
            padded += verdict == Verdict::sameButPadded;
            ++total;
        }
    }

    // Cuts inside arrays are the only ones padded, and a small share.
    EXPECT_EQ (same + padded, total);
    EXPECT_GT (same, total * 3 / 4);
    std::printf ("[ figures  ] %d cuts: %d the same tree, %d the same but for the framework's padding\n", total, same,
                 padded);
}

TEST (StateReader, SameTreesAsTheFrameworkOnDamagedData)
{
    TreeMaker maker (3);
    VelmoraProcessor processor;
    const auto base = pluginBlob (processor);

    int compared = 0, total = 0;
    for (int i = 0; i < 3000; ++i)
    {
        const auto blob = maker.mutate (i % 3 == 0 ? base : toBytes (maker.tree()));
        const auto verdict = compareWithFramework (blob);
        compared += verdict == Verdict::same || verdict == Verdict::sameButPadded;
        ++total;
        if (HasFailure())
            break;
    }

    // Most damage leaves counts the framework survives; those are compared.
    EXPECT_GT (compared, total / 2);
    std::printf ("[ figures  ] %d damaged trees: %d compared with the framework's reading\n", total, compared);
}

// The details of the format at the edges, with the tree each input gives.
TEST (StateReader, FormatEdgeCases)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        std::function<void (const juce::ValueTree&)> check;
        Verdict framework;
    };

    const auto same = Verdict::same;
    const auto refused = Verdict::frameworkRefused;

    const std::vector<Case> cases = {
        { "empty root type gives no tree", Writer().raw ({ 0, 'A', 0 }).bytes,
          [] (auto& t) { EXPECT_FALSE (t.isValid()); }, same },
        { "type name running to the end", Writer().raw ({ 'A', 'B' }).bytes,
          [] (auto& t) {
              EXPECT_EQ (t.getType().toString(), "AB");
              EXPECT_EQ (t.getNumProperties(), 0);
          },
          same },
        { "empty property name reads no value; the next bytes are a name",
          Writer().text ("R").count (2).text ("").text ("k").var (7).count (0).bytes,
          [] (auto& t) {
              ASSERT_EQ (t.getNumProperties(), 1);
              EXPECT_EQ ((int) t["k"], 7);
          },
          same },
        { "negative property count ends the tree before its children",
          Writer().text ("R").count (-1).count (1).text ("C").bytes,
          [] (auto& t) { EXPECT_EQ (t.getNumChildren(), 0); }, same },
        { "a later property of the same name replaces the value in place",
          Writer().text ("R").count (3).text ("a").var (1).text ("b").var (2).text ("a").var ("x").count (0).bytes,
          [] (auto& t) {
              ASSERT_EQ (t.getNumProperties(), 2);
              EXPECT_EQ (t.getPropertyName (0).toString(), "a");
              EXPECT_EQ (t["a"].toString(), "x");
          },
          same },
        { "compressed int of more than four bytes reads as 0 from one byte",
          Writer().text ("R").raw ({ 5, 1, 1, 'C', 0, 0, 0 }).bytes,
          [] (auto& t) {
              EXPECT_EQ (t.getNumProperties(), 0);
              ASSERT_EQ (t.getNumChildren(), 1);
              EXPECT_EQ (t.getChild (0).getType().toString(), "C");
          },
          same },
        { "int cut short reads as 0", Writer().text ("R").count (1).text ("v").raw ({ 1, 5, 1, 0x11, 0x22 }).bytes,
          [] (auto& t) {
              EXPECT_TRUE (t["v"].isInt());
              EXPECT_EQ ((int) t["v"], 0);
          },
          same },
        { "double cut short reads as 0", Writer().text ("R").count (1).text ("v").raw ({ 1, 9, 4, 1, 2, 3 }).bytes,
          [] (auto& t) {
              EXPECT_TRUE (t["v"].isDouble());
              EXPECT_EQ ((double) t["v"], 0.0);
          },
          same },
        { "string longer than the data keeps what is there",
          Writer().text ("R").count (1).text ("s").raw ({ 1, 50, 5, 'h', 'i' }).bytes,
          [] (auto& t) { EXPECT_EQ (t["s"].toString(), "hi"); }, same },
        { "binary longer than the data keeps what is there",
          Writer().text ("R").count (1).text ("b").raw ({ 4, 0xff, 0xff, 0xff, 0x7f, 8, 1, 2, 3 }).bytes,
          [] (auto& t) {
              ASSERT_TRUE (t["b"].isBinaryData());
              EXPECT_EQ (t["b"].getBinaryData()->getSize(), 3u);
          },
          refused },
        { "undefined and unknown markers skip their bytes and read as void",
          Writer()
              .text ("R")
              .count (3)
              .text ("u")
              .raw ({ 1, 1, 9 })
              .text ("w")
              .raw ({ 1, 3, 42, 'x', 'y' })
              .text ("k")
              .var (true)
              .count (0)
              .bytes,
          [] (auto& t) {
              ASSERT_EQ (t.getNumProperties(), 3);
              EXPECT_TRUE (t["u"].isVoid());
              EXPECT_TRUE (t["w"].isVoid());
              EXPECT_TRUE ((bool) t["k"]);
          },
          same },
        { "array cut short inside its count is padded with voids",
          Writer().text ("R").count (1).text ("a").raw ({ 1, 9, 7 }).count (3).var (5).bytes,
          [] (auto& t) {
              ASSERT_TRUE (t["a"].isArray());
              ASSERT_EQ (t["a"].size(), 3);
              EXPECT_EQ ((int) t["a"][0], 5);
              EXPECT_TRUE (t["a"][2].isVoid());
          },
          same },
        { "array count beyond the bytes left is limited to them",
          Writer().text ("R").count (1).text ("a").raw ({ 1, 9, 7 }).count (1000).raw ({ 0, 0 }).bytes,
          [] (auto& t) {
              ASSERT_TRUE (t["a"].isArray());
              EXPECT_EQ (t["a"].size(), 2);
          },
          Verdict::sameButPadded },
        { "most negative property count ends the tree",
          Writer().text ("R").raw (mostNegative).count (1).text ("C").bytes,
          [] (auto& t) { EXPECT_EQ (t.getNumChildren(), 0); }, refused },
        { "most negative child count reads no child", Writer().text ("R").count (0).raw (mostNegative).text ("C").bytes,
          [] (auto& t) { EXPECT_EQ (t.getNumChildren(), 0); }, refused },
        { "most negative value length reads as void",
          Writer().text ("R").count (2).text ("v").raw (mostNegative).text ("k").var (3).count (0).bytes,
          [] (auto& t) {
              EXPECT_TRUE (t["v"].isVoid());
              EXPECT_EQ ((int) t["k"], 3);
          },
          refused },
        { "unreadable child ends the list",
          Writer()
              .text ("R")
              .count (0)
              .count (3)
              .text ("A")
              .count (0)
              .count (0)
              .raw ({ 0 })
              .text ("B")
              .count (0)
              .count (0)
              .bytes,
          [] (auto& t) {
              ASSERT_EQ (t.getNumChildren(), 1);
              EXPECT_EQ (t.getChild (0).getType().toString(), "A");
          },
          same },
        { "invalid UTF-8 names are kept as bytes", Writer().raw ({ 0xc3, 0x28, 0xff, 0 }).count (0).count (0).bytes,
          [] (auto& t) { EXPECT_EQ (std::strcmp (t.getType().toString().toRawUTF8(), "\xc3\x28\xff"), 0); }, same },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.check (readOurs (c.bytes));
        EXPECT_EQ (compareWithFramework (c.bytes), c.framework);
    }
}

TEST (StateReader, NestingIsCutAtTheDepthLimit)
{
    // Trees inside trees, each with one child: level 64 is read, level 65 and
    // everything after it is not.
    Writer nested;
    for (int level = 1; level <= 100; ++level)
        nested.text ("T").count (1).text ("p").var (level).count (1);
    nested.text ("T").count (0).count (0);

    const auto tree = readOurs (nested.bytes);
    EXPECT_EQ (deepestLevel (tree), kov::maxValueTreeDepth);
    auto node = tree;
    for (int level = 1; level < kov::maxValueTreeDepth; ++level)
        node = node.getChild (0);
    EXPECT_EQ ((int) node["p"], kov::maxValueTreeDepth);
    EXPECT_EQ (node.getNumChildren(), 0);

    // The same limit counts arrays within arrays.
    Writer arrays;
    arrays.text ("R").count (1).text ("a");
    for (int level = 0; level < 100; ++level)
        arrays.raw ({ 1, 5, 7 }).count (1);
    arrays.var (1);
    EXPECT_EQ (deepestLevel (readOurs (arrays.bytes)), kov::maxValueTreeDepth);

    // Up to the limit, the framework's tree exactly.
    Writer shallow;
    for (int level = 1; level < kov::maxValueTreeDepth; ++level)
        shallow.text ("T").count (0).count (1);
    shallow.text ("T").count (0).count (0);
    EXPECT_EQ (compareWithFramework (shallow.bytes), Verdict::same);
}

TEST (StateReader, NamesAndArrayElementsAreCutAtTheirLimits)
{
    // A root and its children: up to the limit the framework's tree exactly,
    // one child more is read as if the data ended before it.
    const auto children = [] (int n) {
        Writer w;
        w.text ("R").count (0).count (n);
        for (int i = 0; i < n; ++i)
            w.text ("C").count (0).count (0);
        return w.bytes;
    };

    const int fitting = kov::maxValueTreeNames - 1;
    EXPECT_EQ (compareWithFramework (children (fitting)), Verdict::same);
    EXPECT_EQ (readOurs (children (fitting + 1)).getNumChildren(), fitting);

    // A tree's type counts as much as a property name: the last child that
    // fits keeps its type but not its property.
    Writer pairs;
    pairs.text ("R").count (0).count (fitting / 2 + 1);
    for (int i = 0; i <= fitting / 2; ++i)
        pairs.text ("C").count (1).text ("k").var (i).count (0);
    const auto cut = readOurs (pairs.bytes);
    ASSERT_EQ (cut.getNumChildren(), fitting / 2 + 1);
    EXPECT_EQ ((int) cut.getChild (fitting / 2 - 1)["k"], fitting / 2 - 1);
    EXPECT_FALSE (cut.getChild (fitting / 2).hasProperty ("k"));

    // Properties count one each, named alike or not: after the root, the
    // first maxValueTreeNames - 1 of them are read and nothing after them.
    Writer many;
    many.text ("R").count (40000);
    for (int i = 0; i < 40000; ++i)
        many.text (("p" + juce::String (i % 10)).toRawUTF8()).var (i);
    many.count (1).text ("C").count (0).count (0);

    const auto tree = readOurs (many.bytes);
    const int lastRead = kov::maxValueTreeNames - 2;
    EXPECT_EQ (tree.getNumProperties(), 10);
    EXPECT_EQ ((int) tree["p" + juce::String (lastRead % 10)], lastRead);
    EXPECT_EQ ((int) tree["p" + juce::String ((lastRead + 1) % 10)], lastRead - 9);
    EXPECT_EQ (tree.getNumChildren(), 0);

    // Array elements: up to the limit the framework's tree exactly, then
    // nothing more.
    const auto array = [] (int n) {
        Writer w;
        w.text ("R").count (2).text ("a").raw ({ 1, 9, 7 }).count (n);
        w.bytes.resize (w.bytes.size() + (size_t) n, 0);   // void elements
        w.text ("b").var (1).count (0);
        return w.bytes;
    };

    EXPECT_EQ (compareWithFramework (array (kov::maxValueTreeArrayElements)), Verdict::same);
    const auto longer = readOurs (array (kov::maxValueTreeArrayElements + 5));
    EXPECT_EQ (longer["a"].size(), kov::maxValueTreeArrayElements);
    EXPECT_FALSE (longer.hasProperty ("b"));
}

//==============================================================================
// Projects whose counts would make the framework's reader loop for billions
// of iterations, ask for gigabytes or overflow the stack. Each is restored
// into a processor: it returns, the readable part is applied, and every
// parameter stays sane.
TEST (DamagedProject, RunawayCountsAreBounded)
{
    const auto mixChild = [] (Writer& w) {
        w.text ("PARAM").count (2).text ("id").var ("mix").text ("value").var (40.0).count (0);
    };

    // Arrays and binary data read as 0 when applied to a parameter.
    struct Case
    {
        const char* name;
        Bytes bytes;
        float mix, depth;
    };

    std::vector<Case> cases;

    {
        Writer w;
        w.text ("PARAMETERS").count (INT_MAX).text ("x").var (1);
        cases.push_back ({ "huge property count", w.bytes, 100, 55 });
    }
    {
        Writer w;
        w.text ("PARAMETERS").count (0).count (INT_MAX);
        mixChild (w);
        cases.push_back ({ "huge child count", w.bytes, 40, 55 });
    }
    {
        Writer w;
        w.text ("PARAMETERS").count (0).count (2);
        mixChild (w);
        w.text ("PARAM").count (2).text ("id").var ("depth").text ("value").raw ({ 1, 9, 7 }).count (INT_MAX).count (0);
        cases.push_back ({ "huge array count", w.bytes, 40, 0 });
    }
    {
        Writer w;
        w.text ("PARAMETERS").count (0).count (2);
        mixChild (w);
        w.text ("PARAM").count (2).text ("id").var ("depth").text ("value").count (INT_MAX).raw ({ 8, 1, 2, 3 });
        cases.push_back ({ "huge binary length", w.bytes, 40, 0 });
    }
    {
        Writer w;
        w.text ("PARAMETERS").count (0).count (2);
        mixChild (w);
        for (int level = 0; level < 200000; ++level)
            w.text ("T").count (0).count (1);
        cases.push_back ({ "deeply nested trees", w.bytes, 40, 55 });
    }
    {
        Writer w;
        w.text ("PARAMETERS").count (0).count (2);
        mixChild (w);
        w.text ("PARAM").count (2).text ("id").var ("depth").text ("value");
        for (int level = 0; level < 200000; ++level)
            w.raw ({ 1, 5, 7 }).count (INT_MAX);
        cases.push_back ({ "deeply nested arrays, each with a huge count", w.bytes, 40, 0 });
    }
    {
        Writer w;
        w.text ("PARAMETERS").count (0).count (3);
        mixChild (w);
        w.text ("PARAM").raw (mostNegative).text ("PARAM").count (0).raw (mostNegative);
        cases.push_back ({ "most negative counts", w.bytes, 40, 55 });
    }
    {
        // Arrays inside arrays, all cut short together: each would be padded
        // with void elements up to its count.
        Writer w;
        w.text ("PARAMETERS").count (1).text ("a");
        const int levels = 60;
        const int padding = 300000;
        for (int level = 0; level < levels; ++level)
            w.raw ({ 1, 5, 7 }).count (padding);
        w.bytes.resize (w.bytes.size() + (size_t) padding, 0);
        w.bytes.back() = 1;   // ends inside the innermost array's count
        cases.push_back ({ "nested arrays cut short", w.bytes, 100, 55 });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        const auto tree = readOurs (c.bytes);
        ASSERT_TRUE (tree.isValid());
        EXPECT_LE (deepestLevel (tree), kov::maxValueTreeDepth);
        EXPECT_LE (toBytes (tree).size(), 2 * c.bytes.size() + 64);

        VelmoraProcessor processor;
        const Bytes exact (c.bytes);
        processor.setStateInformation (exact.data(), (int) exact.size());
        expectParametersSane (processor);
        EXPECT_EQ (processor.apvts.getRawParameterValue ("mix")->load(), c.mix);
        EXPECT_EQ (processor.apvts.getRawParameterValue ("depth")->load(), c.depth);

        // None names the detector or the range: read as a project from
        // before them.
        EXPECT_EQ (processor.apvts.getRawParameterValue ("detector")->load(), 1.0f);
        EXPECT_EQ (processor.apvts.getRawParameterValue ("low")->load(), 20.0f);
        EXPECT_EQ (processor.apvts.getRawParameterValue ("high")->load(), 20000.0f);
    }
}

// Thousands of random, damaged and cut-short projects restored one after
// another into one processor. Every tenth state is saved and restored into a
// second processor, which must end with the same values (where the tree's
// text survives saving at all).
TEST (DamagedProject, FuzzedProjectsLeaveEveryParameterSane)
{
    TreeMaker maker (4);
    VelmoraProcessor processor, second;
    auto base = pluginBlob (processor);
    processor.setCurrentProgram (4);
    const auto programBlob = pluginBlob (processor);

    const auto start = std::chrono::steady_clock::now();
    size_t totalBytes = 0;
    const int runs = 6000;
    int roundTrips = 0;

    for (int i = 0; i < runs; ++i)
    {
        Bytes blob;
        switch (i % 5)
        {
            case 0: blob = maker.mutate (base); break;
            case 1: blob = maker.mutate (programBlob); break;
            case 2: blob = maker.mutate (toBytes (maker.tree())); break;
            case 3: blob = maker.noise(); break;
            default: blob = Bytes (base.begin(), base.begin() + maker.pick ((int) base.size() + 1)); break;
        }

        const Bytes exact (blob.begin(), blob.end());
        totalBytes += exact.size();
        processor.setStateInformation (exact.data(), (int) exact.size());
        expectParametersSane (processor);

        if (i % 10 == 0 && survivesSaving (processor.apvts.state))
        {
            ++roundTrips;
            const auto saved = pluginBlob (processor);
            second.setStateInformation (saved.data(), (int) saved.size());
            for (const char* id : { "depth", "sens", "sharpness", "mix", "delta", "bypass", "detector", "low", "high" })
                ASSERT_EQ (second.apvts.getRawParameterValue (id)->load(),
                           processor.apvts.getRawParameterValue (id)->load())
                    << id << " after run " << i;
        }

        if (HasFatalFailure())
            break;
    }

    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GT (roundTrips, runs / 20);
    std::printf ("[ figures  ] %d damaged projects (%zu bytes) restored in %.1f ms, %d saved and restored again\n",
                 runs, totalBytes, elapsed.count(), roundTrips);
}
