// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// Factory programs and saved state, driven through VelmoraProcessor the way a
// host drives them, with a listener standing in for the host's notifications.
#include "Exactly.h"
#include "Parameters.h"
#include "PluginProcessor.h"
#include "Presets.h"
#include "value_tree_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <limits>
#include <cstring>
#include <vector>

namespace
{
// Host order, and the order of the IDs, in which a fresh state names them.
const char* const parameterIds[] = {
    "depth", "sens", "sharpness", "mix", "delta", "bypass", "detector", "low", "high"
};
const char* const idOrder[] = { "bypass", "delta", "depth", "detector", "high", "low", "mix", "sens", "sharpness" };
constexpr int numParameters = 9;
static_assert (std::size (parameterIds) == kov::params::all.size() && std::size (idOrder) == kov::params::all.size());

struct Change
{
    int index;
    float normalised;
    int programSeen;
};

// Records what the host would be told.
struct HostListener : juce::AudioProcessorListener
{
    explicit HostListener (VelmoraProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostListener() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        changes.push_back ({ index, value, processor.getCurrentProgram() });
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestures; }

    VelmoraProcessor& processor;
    std::vector<Change> changes;
    int gestures = 0;
};

float plain (VelmoraProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

std::vector<float> allValues (VelmoraProcessor& p)
{
    std::vector<float> values;
    for (auto* id : parameterIds)
        values.push_back (plain (p, id));
    return values;
}

void setPlain (VelmoraProcessor& p, const char* id, float value)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Moves every parameter away from its default and from every preset, the
// newer three also away from what a state that leaves them out gives them
// (except the detector, which only has the two values: Classic here).
void setUnusualValues (VelmoraProcessor& p)
{
    setPlain (p, "depth", 12.3f);
    setPlain (p, "sens", 0.0f);
    setPlain (p, "sharpness", 99.9f);
    setPlain (p, "mix", 40.0f);
    setPlain (p, "delta", 1.0f);
    setPlain (p, "bypass", 1.0f);
    setPlain (p, "detector", 1.0f);
    setPlain (p, "low", 300.0f);
    setPlain (p, "high", 8000.0f);
}

// The values a processor at setUnusualValues has once `changes` are applied;
// `keep` leaves a parameter as it was.
constexpr float keep = -1.0f;

std::vector<float> unusualValuesWith (VelmoraProcessor& p, const std::vector<float>& changes)
{
    setUnusualValues (p);
    auto values = allValues (p);
    EXPECT_EQ (changes.size(), values.size());
    for (size_t i = 0; i < std::min (values.size(), changes.size()); ++i)
        if (changes[i] >= 0.0f)   // not `keep`
            values[i] = changes[i];
    return values;
}

juce::MemoryBlock save (VelmoraProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void restore (VelmoraProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

juce::MemoryBlock toBlob (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

juce::ValueTree param (const char* id, juce::var value)
{
    juce::ValueTree child ("PARAM");
    child.setProperty ("id", id, nullptr);
    if (! value.isVoid())
        child.setProperty ("value", value, nullptr);
    return child;
}

juce::ValueTree makeTree (const char* type, std::initializer_list<juce::ValueTree> children)
{
    juce::ValueTree tree (type);
    for (auto child : children)
        tree.appendChild (child, nullptr);
    return tree;
}

juce::StringArray childIds (const juce::ValueTree& tree)
{
    juce::StringArray ids;
    for (const auto& child : tree)
        ids.add (child.getProperty ("id").toString());
    return ids;
}

struct PresetRow
{
    const char* name;
    float depth, sens, sharpness, mix;
};

// clang-format off
const PresetRow presetTable[] = {
    { "Vocal De-Harsh", 60, 55, 65, 100 },
    { "Gentle Polish", 35, 40, 45, 100 },
    { "Tame Cymbals", 70, 60, 75, 90 },
    { "Mix Clarify", 45, 50, 40, 100 },
    { "Surgical", 90, 75, 90, 100 },
};
// clang-format on
}   // namespace

//==============================================================================
TEST (Programs, FiveFactoryPresetsInOrderSettingTheFourKnobs)
{
    const auto& presets = Presets::getFactoryPresets();
    EXPECT_EQ (&presets, &Presets::getFactoryPresets());
    ASSERT_EQ (presets.size(), 5u);

    VelmoraProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 5);

    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (i);
        const auto& row = presetTable[i];
        EXPECT_EQ (presets[(size_t) i].name, row.name);
        EXPECT_EQ (processor.getProgramName (i), row.name);

        const auto& values = presets[(size_t) i].values;
        ASSERT_EQ (values.size(), 4u);
        const std::pair<const char*, float> expected[] = {
            { "depth", row.depth }, { "sens", row.sens }, { "sharpness", row.sharpness }, { "mix", row.mix }
        };
        for (size_t k = 0; k < 4; ++k)
        {
            EXPECT_EQ (values[k].first, expected[k].first);
            EXPECT_EQ (values[k].second, expected[k].second);
        }
    }

    for (int index : { -1, 5, 6, INT_MIN, INT_MAX })
        EXPECT_EQ (processor.getProgramName (index), "") << index;
}

// A preset sets the four knobs and nothing else: the switches, the detector
// and the focus range stay as they were, whatever they were.
TEST (Programs, RecallSetsTheFourKnobsAndLeavesTheRest)
{
    struct Before
    {
        const char* name;
        float delta, bypass, detector, low, high;
    };
    const Before befores[] = {
        { "the switches on, Classic, 300 Hz to 8 kHz", 1, 1, 1, 300, 8000 },
        { "the switches off, Adaptive, the whole range", 0, 0, 0, 20, 20000 },
        { "Adaptive, a range upside down", 0, 1, 0, 12000, 150 },
    };

    for (const auto& before : befores)
        for (int index = 0; index < 5; ++index)
        {
            SCOPED_TRACE (before.name);
            SCOPED_TRACE (index);
            VelmoraProcessor processor;
            setUnusualValues (processor);
            const std::pair<const char*, float> kept[] = { { "delta", before.delta },
                                                           { "bypass", before.bypass },
                                                           { "detector", before.detector },
                                                           { "low", before.low },
                                                           { "high", before.high } };
            for (const auto& [id, value] : kept)
                setPlain (processor, id, value);
            HostListener host (processor);

            processor.setCurrentProgram (index);

            const auto& row = presetTable[index];
            EXPECT_EQ (plain (processor, "depth"), row.depth);
            EXPECT_EQ (plain (processor, "sens"), row.sens);
            EXPECT_EQ (plain (processor, "sharpness"), row.sharpness);
            EXPECT_EQ (plain (processor, "mix"), row.mix);
            for (const auto& [id, value] : kept)
                EXPECT_EQ (plain (processor, id), value) << id;
            EXPECT_EQ (processor.getCurrentProgram(), index);

            // Host-notifying sets of the four, in preset order, with no
            // gesture, and the program index already in place when the host
            // hears of them.
            ASSERT_EQ (host.changes.size(), 4u);
            const float normalised[] = { row.depth / 100, row.sens / 100, row.sharpness / 100, row.mix / 100 };
            for (int k = 0; k < 4; ++k)
            {
                EXPECT_EQ (host.changes[(size_t) k].index, k);
                EXPECT_FLOAT_EQ (host.changes[(size_t) k].normalised, normalised[k]);
                EXPECT_EQ (host.changes[(size_t) k].programSeen, index);
            }
            EXPECT_EQ (host.gestures, 0);
        }
}

TEST (Programs, RecallingThePresetInEffectStillNotifiesAllFour)
{
    VelmoraProcessor processor;
    processor.setCurrentProgram (2);
    HostListener host (processor);

    processor.setCurrentProgram (2);

    ASSERT_EQ (host.changes.size(), 4u);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (host.changes[(size_t) k].index, k);
    EXPECT_EQ (plain (processor, "depth"), 70.0f);
    EXPECT_EQ (plain (processor, "mix"), 90.0f);
}

TEST (Programs, OutOfRangeIndicesChangeNothing)
{
    VelmoraProcessor processor;
    processor.setCurrentProgram (3);
    setPlain (processor, "depth", 20.0f);
    setPlain (processor, "bypass", 1.0f);
    const auto before = allValues (processor);
    HostListener host (processor);

    for (int index : { -1, 5, 6, 100, INT_MIN, INT_MAX })
    {
        SCOPED_TRACE (index);
        processor.setCurrentProgram (index);
        EXPECT_EQ (processor.getCurrentProgram(), 3);
        EXPECT_EQ (allValues (processor), before);
    }
    EXPECT_TRUE (host.changes.empty());
}

TEST (Programs, NamesCannotBeChanged)
{
    VelmoraProcessor processor;
    for (int index : { 0, 2, 4, -1, 5 })
        processor.changeProgramName (index, "My Sound");

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (processor.getProgramName (i), presetTable[i].name);
    EXPECT_EQ (processor.getProgramName (5), "");
    EXPECT_EQ (Presets::getFactoryPresets()[0].name, "Vocal De-Harsh");
}

TEST (Programs, TurningAKnobKeepsTheProgramIndex)
{
    VelmoraProcessor processor;
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    processor.setCurrentProgram (3);

    setPlain (processor, "depth", 12.0f);
    processor.apvts.getParameter ("sens")->setValue (0.9f);

    EXPECT_EQ (processor.getCurrentProgram(), 3);
    EXPECT_EQ (plain (processor, "depth"), 12.0f);
}

//==============================================================================
// The blob is the framework's binary value tree, to the byte: a
// "PARAMETERS" root with no properties and one "PARAM" child per parameter,
// in ID order, each with its ID and its plain value as a 64-bit float.
TEST (State, FreshBlobIs358BytesOfNineParamChildrenInIdOrder)
{
    VelmoraProcessor processor;
    juce::MemoryBlock block;
    block.setSize (1000);   // whatever the host's block held is replaced
    block.fillWith (0x5a);
    processor.getStateInformation (block);

    const double values[] = { 0, 0, 55, 0, 20000, 20, 100, 50, 55 };
    kov::test::Writer expected;
    expected.text ("PARAMETERS").count (0).count (numParameters);
    for (int i = 0; i < numParameters; ++i)
        expected.text ("PARAM").count (2).text ("id").var (idOrder[i]).text ("value").var (values[i]).count (0);

    ASSERT_EQ (block.getSize(), 358u);
    ASSERT_EQ (expected.bytes.size(), 358u);
    EXPECT_EQ (std::memcmp (block.getData(), expected.bytes.data(), expected.bytes.size()), 0);

    const auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());
    EXPECT_EQ (tree.getType().toString(), "PARAMETERS");
    EXPECT_EQ (tree.getNumProperties(), 0);
    ASSERT_EQ (tree.getNumChildren(), numParameters);
    for (int i = 0; i < numParameters; ++i)
    {
        SCOPED_TRACE (i);
        const auto child = tree.getChild (i);
        EXPECT_EQ (child["id"].toString(), idOrder[i]);
        EXPECT_TRUE (child["value"].isDouble());
        EXPECT_EQ ((double) child["value"], values[i]);
    }

    EXPECT_EQ (save (processor), block);   // saving twice gives the same bytes
}

TEST (State, SaveAndRestoreIntoANewInstance)
{
    VelmoraProcessor first;
    setUnusualValues (first);
    const auto blob = save (first);

    // The float value widened to 64 bits, not the decimal the user typed.
    const auto tree = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    EXPECT_EQ ((double) tree.getChildWithProperty ("id", "depth")["value"], (double) 12.3f);

    VelmoraProcessor second;
    HostListener host (second);
    restore (second, blob);

    EXPECT_EQ (allValues (second), allValues (first));
    EXPECT_EQ (second.getCurrentProgram(), 0);
    EXPECT_EQ (host.changes.size(), 9u);   // every one differs from its default
    EXPECT_EQ (host.gestures, 0);
    EXPECT_EQ (save (second), blob);
}

TEST (State, ProgramIndexIsNotSaved)
{
    VelmoraProcessor first;
    first.setCurrentProgram (3);
    const auto blob = save (first);
    EXPECT_EQ (blob.getSize(), 358u);

    VelmoraProcessor second;
    setPlain (second, "low", 500.0f);
    restore (second, blob);
    EXPECT_EQ (plain (second, "depth"), 45.0f);
    EXPECT_EQ (plain (second, "sens"), 50.0f);
    EXPECT_EQ (plain (second, "sharpness"), 40.0f);
    EXPECT_EQ (plain (second, "mix"), 100.0f);
    EXPECT_EQ (plain (second, "detector"), 0.0f);   // as saved: the preset left them alone
    EXPECT_EQ (plain (second, "low"), 20.0f);
    EXPECT_EQ (plain (second, "high"), 20000.0f);
    EXPECT_EQ (second.getCurrentProgram(), 0);
}

// Restoring hand-made trees into an instance whose values are all away from
// their defaults. A tree that leaves out the detector or an edge of the
// range is one saved before they existed: it gives them the classic
// detector and the whole range.
struct RestoreCase
{
    const char* name;
    juce::ValueTree tree;
    std::vector<float> expected;   // in host order (see parameterIds); keep = as before
    std::vector<const char*> childOrder;
};

TEST (State, RestoredTreeReplacesTheStateAndIsLimitedToTheRanges)
{
    // clang-format off
    const std::vector<RestoreCase> cases = {
        { "only mix",
          makeTree ("PARAMETERS", { param ("mix", 40.0) }),
          { keep, keep, keep, 40, keep, keep, 1, 20, 20000 },
          { "mix", "bypass", "delta", "depth", "detector", "high", "low", "sens", "sharpness" } },
        { "depth without value takes its default",
          makeTree ("PARAMETERS", { param ("depth", {}), param ("sens", 20.0) }),
          { 55, 20, keep, keep, keep, keep, 1, 20, 20000 },
          { "depth", "sens", "bypass", "delta", "detector", "high", "low", "mix", "sharpness" } },
        { "out of range and off grid",
          makeTree ("PARAMETERS", { param ("depth", 250.0), param ("sens", -5.0), param ("sharpness", 12.34),
                                    param ("mix", 54.97), param ("delta", 0.2), param ("bypass", 7.0) }),
          { 100, 0, 12.3f, 55, 0, 1, 1, 20, 20000 },
          { "depth", "sens", "sharpness", "mix", "delta", "bypass", "detector", "high", "low" } },
        { "foreign root and unknown child",
          makeTree ("SomethingElse", { param ("gain", 3.0), param ("sens", 80.0), juce::ValueTree ("NOTE") }),
          { keep, 80, keep, keep, keep, keep, 1, 20, 20000 },
          { "sens", "bypass", "delta", "depth", "detector", "high", "low", "mix", "sharpness" } },
        { "integer and text values",
          makeTree ("PARAMETERS", { param ("depth", 30), param ("mix", "75"), param ("delta", false) }),
          { 30, keep, keep, 75, 0, keep, 1, 20, 20000 },
          { "depth", "mix", "delta", "bypass", "detector", "high", "low", "sens", "sharpness" } },
        { "the newer three out of range and off grid",
          makeTree ("PARAMETERS", { param ("detector", -3.0), param ("low", 300.6), param ("high", 99999.0) }),
          { keep, keep, keep, keep, keep, keep, 0, 301, 20000 },
          { "detector", "low", "high", "bypass", "delta", "depth", "mix", "sens", "sharpness" } },
        { "only the upper edge: Classic from 20 Hz",
          makeTree ("PARAMETERS", { param ("high", 4000.4) }),
          { keep, keep, keep, keep, keep, keep, 1, 20, 4000 },
          { "high", "bypass", "delta", "depth", "detector", "low", "mix", "sens", "sharpness" } },
        { "a range upside down is kept as given",
          makeTree ("PARAMETERS", { param ("low", 9000), param ("high", 200), param ("detector", 0) }),
          { keep, keep, keep, keep, keep, keep, 0, 9000, 200 },
          { "low", "high", "detector", "bypass", "delta", "depth", "mix", "sens", "sharpness" } },
        { "the newer three without values take their defaults",
          makeTree ("PARAMETERS", { param ("high", {}), param ("detector", {}), param ("low", {}) }),
          { keep, keep, keep, keep, keep, keep, 0, 20, 20000 },
          { "high", "detector", "low", "bypass", "delta", "depth", "mix", "sens", "sharpness" } },
        { "all nine, the newer in the middle",
          makeTree ("PARAMETERS", { param ("depth", 10.0), param ("low", 25.0), param ("detector", 0.0),
                                    param ("high", 19999.0), param ("sens", 1.0), param ("sharpness", 2.0),
                                    param ("mix", 3.0), param ("delta", 0.0), param ("bypass", 0.0) }),
          { 10, 1, 2, 3, 0, 0, 0, 25, 19999 },
          { "depth", "low", "detector", "high", "sens", "sharpness", "mix", "delta", "bypass" } },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VelmoraProcessor processor;
        const auto expected = unusualValuesWith (processor, c.expected);

        restore (processor, toBlob (c.tree));

        EXPECT_EQ (allValues (processor), expected);

        // The next save carries the parameters the restored tree named
        // first, in its order, then the others, with the applied values,
        // under the plug-in's own root type and nothing else.
        const auto blob = save (processor);
        const auto saved = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
        EXPECT_EQ (saved.getType().toString(), "PARAMETERS");
        EXPECT_EQ (childIds (saved), juce::StringArray (c.childOrder.data(), (int) c.childOrder.size()));

        for (int i = 0; i < numParameters; ++i)
        {
            const auto child = saved.getChildWithProperty ("id", parameterIds[i]);
            EXPECT_EQ ((float) (double) child["value"], expected[(size_t) i]) << parameterIds[i];
        }
    }
}

// The detector and the range as a saved state may hold them: whatever the
// value, the parameter takes one in its range and on its grid. A number is
// limited to the range and snapped (the detector to the nearer choice, 0.5
// to the even one, Adaptive; an edge to whole hertz); text reads as the number it starts with (text that
// does not start with one reads as 0); a value that is no number at all
// (NaN, none) gives the default.
TEST (State, NewerParametersTakeOnlyValuesInTheirRangesOnTheirGrids)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row
    {
        const char* id;
        juce::var value;
        float expected;
    };
    // clang-format off
    const Row rows[] = {
        { "detector", 0.0, 0 },      { "detector", 1.0, 1 },       { "detector", 7.0, 1 },
        { "detector", -3.0, 0 },     { "detector", 0.6, 1 },       { "detector", 0.4, 0 },
        { "detector", 0.5, 0 },      { "detector", 0.5000001, 1 }, { "detector", nan, 0 },
        { "detector", inf, 1 },      { "detector", -inf, 0 },      { "detector", 1e300, 1 },
        { "detector", 1, 1 },        { "detector", true, 1 },      { "detector", "1", 1 },
        { "detector", "Classic", 0 }, { "detector", juce::var(), 0 }, { "detector", (juce::int64) 1 << 40, 1 },
        { "low", 5.0, 20 },          { "low", 0.0, 20 },           { "low", -100.0, 20 },
        { "low", 300.4, 300 },       { "low", 300.6, 301 },        { "low", 19999.7, 20000 },
        { "low", 99999.0, 20000 },   { "low", nan, 20 },           { "low", inf, 20000 },
        { "low", -inf, 20 },         { "low", 440, 440 },          { "low", "1250", 1250 },
        { "low", "1.25 kHz", 20 },   { "low", "junk", 20 },        { "low", juce::var(), 20 },
        { "high", 99999.0, 20000 },  { "high", 5.0, 20 },          { "high", 8000.2, 8000 },
        { "high", nan, 20000 },      { "high", -inf, 20 },         { "high", inf, 20000 },
        { "high", "abc", 20 },       { "high", juce::var(), 20000 }, { "high", 20000.49, 20000 },
        { "high", 1e-30, 20 },
    };
    // clang-format on

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.id) + " = " + row.value.toString() + (row.value.isString() ? " (text)" : ""));
        VelmoraProcessor processor;
        setUnusualValues (processor);
        setPlain (processor, "detector", 0.0f);   // so that "Classic, as it was" can tell
        auto expected = allValues (processor);
        expected[6] = 1.0f;   // the two left out take what an old project means
        expected[7] = 20.0f;
        expected[8] = 20000.0f;
        const auto at = (size_t) (std::find_if (std::begin (parameterIds), std::end (parameterIds),
                                                [&] (const char* id) { return juce::String (id) == row.id; }) -
                                  std::begin (parameterIds));
        expected[at] = row.expected;

        restore (processor, toBlob (makeTree ("PARAMETERS", { param (row.id, row.value) })));
        EXPECT_EQ (allValues (processor), expected);
        EXPECT_FLOAT_EQ (processor.apvts.getParameter (row.id)->getValue(),
                         processor.apvts.getParameter (row.id)->convertTo0to1 (row.expected));

        // Saved as that value, and reloaded as it.
        const auto blob = save (processor);
        const auto saved = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
        EXPECT_EQ ((double) saved.getChildWithProperty ("id", row.id)["value"], (double) row.expected);
        VelmoraProcessor reloaded;
        restore (reloaded, blob);
        EXPECT_EQ (allValues (reloaded), expected);
    }
}

// A project saved before the detector and the focus range existed names the
// first six only. Whatever the instance held, it loads as it sounded then:
// the classic detector over the whole range, with its own six values (the
// six it leaves out keep theirs, as before). The host hears of each value
// that changes.
TEST (State, AProjectFromBeforeTheDetectorLoadsAsClassicOverTheWholeRange)
{
    const auto oldProject = [] (std::initializer_list<std::pair<const char*, double>> values) {
        juce::ValueTree tree ("PARAMETERS");
        for (const auto& [id, value] : values)
            tree.appendChild (param (id, value), nullptr);
        return tree;
    };
    struct Before
    {
        const char* name;
        float detector, low, high;
    };
    const Before befores[] = {
        { "Adaptive, the whole range (a new instance)", 0, 20, 20000 },
        { "Adaptive, 300 Hz to 8 kHz", 0, 300, 8000 },
        { "Classic, 1 kHz to 2 kHz", 1, 1000, 2000 },
        { "Adaptive, a range upside down", 0, 20000, 20 },
    };
    struct Project
    {
        const char* name;
        juce::ValueTree tree;
        std::vector<float> six;   // host order; keep = as before
    };
    // clang-format off
    const Project projects[] = {
        { "all six in ID order, as saved",
          oldProject ({ { "bypass", 0 }, { "delta", 1 }, { "depth", 70 }, { "mix", 90 }, { "sens", 60 }, { "sharpness", 75 } }),
          { 70, 60, 75, 90, 1, 0 } },
        { "all six in host order",
          oldProject ({ { "depth", 12.3 }, { "sens", 0 }, { "sharpness", 99.9 }, { "mix", 40 }, { "delta", 0 }, { "bypass", 1 } }),
          { 12.3f, 0, 99.9f, 40, 0, 1 } },
        { "some of the six",
          oldProject ({ { "mix", 50 }, { "depth", 20 } }),
          { 20, keep, keep, 50, keep, keep } },
        { "none at all", juce::ValueTree ("PARAMETERS"), { keep, keep, keep, keep, keep, keep } },
    };
    // clang-format on

    for (const auto& before : befores)
        for (const auto& project : projects)
        {
            SCOPED_TRACE (before.name);
            SCOPED_TRACE (project.name);
            VelmoraProcessor processor;
            setPlain (processor, "detector", before.detector);
            setPlain (processor, "low", before.low);
            setPlain (processor, "high", before.high);
            setPlain (processor, "sens", 33.0f);
            auto expected = allValues (processor);
            for (size_t i = 0; i < 6; ++i)
                if (project.six[i] >= 0.0f)
                    expected[i] = project.six[i];
            expected[6] = 1.0f;
            expected[7] = 20.0f;
            expected[8] = 20000.0f;
            const auto previous = allValues (processor);
            HostListener host (processor);

            restore (processor, toBlob (project.tree));

            EXPECT_EQ (allValues (processor), expected);
            std::vector<int> announced, changed;
            for (const auto& change : host.changes)
                announced.push_back (change.index);
            for (int i = 0; i < numParameters; ++i)
                if (! kov::exactlyEqual (previous[(size_t) i], expected[(size_t) i]))
                    changed.push_back (i);
            std::sort (announced.begin(), announced.end());
            EXPECT_EQ (announced, changed);

            // Saved again, it names all nine and reloads the same anywhere.
            const auto blob = save (processor);
            EXPECT_EQ (blob.getSize(), 358u);
            VelmoraProcessor reloaded;
            setPlain (reloaded, "low", 555.0f);
            restore (reloaded, blob);
            EXPECT_EQ (allValues (reloaded), expected);
        }
}

// A damaged or foreign state is applied as far as it names the parameters,
// and what is kept is only the plug-in's own tree: the next save is a clean
// blob, like a fresh one in size and shape, that reloads to exactly the live
// values. (Names that are not valid UTF-8 used to be written back short and
// unterminated, so that project reloaded as factory defaults; junk was
// carried into every later save.)
TEST (State, ADamagedStateSavesBackOnlyWhatThePluginKnows)
{
    using kov::test::Writer;
    const auto paramChild = [] (Writer& w, const char* id, const juce::var& value) -> Writer& {
        return w.text ("PARAM").count (2).text ("id").var (id).text ("value").var (value).count (0);
    };
    struct Case
    {
        const char* name;
        Writer blob;
        std::vector<float> expected;   // in host order; keep = as before
    };
    std::vector<Case> cases;

    {
        Case c { "names that are not valid UTF-8", {}, { 30, keep, keep, 40, keep, keep, 1, 20, 20000 } };
        auto& w = c.blob;
        w.text ("PARAMETERS")
            .count (2)
            .text ("\xC3\x28")
            .var (1)
            .text ("\xFF")
            .count (4)
            .raw ({ 5, 'x', 0xFE, 0 });   // a text value that is no UTF-8
        w.count (3);
        paramChild (w, "depth", 30.0);
        w.text ("\xE2\x82").count (2).text ("id").var ("mix").text ("value").var (40.0).count (0);
        paramChild (w, "sens\xFF", 80.0);
        cases.push_back (std::move (c));
    }
    {
        Case c { "a foreign root with unknown children and properties",
                 {},
                 { keep, keep, 12.3f, keep, keep, keep, 1, 20, 20000 } };
        auto& w = c.blob;
        w.text ("Preset").count (1).text ("author").var ("someone").count (3);
        w.text ("NOTE").count (0).count (1).text ("NOTE").count (1).text ("text").var ("deep").count (0);
        paramChild (w, "gain", 3.0);
        w.text ("PARAM").count (3).text ("id").var ("sharpness").text ("value").var (12.34).text ("colour").var ("red");
        w.count (1).text ("EXTRA").count (0).count (0);
        cases.push_back (std::move (c));
    }
    {
        Case c { "40,000 junk properties and a value of 1e30", {}, { 100, keep, keep, 20, keep, keep, 1, 20, 20000 } };
        auto& w = c.blob;
        w.text ("PARAMETERS").count (0).count (3);
        paramChild (w, "depth", 1e30);
        paramChild (w, "mix", 20.0);
        w.text ("JUNK").count (40000);
        for (int i = 0; i < 40000; ++i)
            w.text (("p" + std::to_string (i)).c_str()).var (i);
        w.count (0);
        cases.push_back (std::move (c));
    }
    {
        Case c { "a parameter named twice, and values that are no numbers",
                 {},
                 { 70, 50, 0, 0, keep, 0, 1, 20, 20000 } };
        auto& w = c.blob;
        w.text ("PARAMETERS").count (0).count (6);
        paramChild (w, "depth", 30.0);
        paramChild (w, "sens", std::numeric_limits<double>::quiet_NaN());
        paramChild (w, "mix", "not a number");
        paramChild (w, "sharpness", -std::numeric_limits<double>::infinity());
        paramChild (w, "bypass", juce::var());
        paramChild (w, "depth", 70.0);
        cases.push_back (std::move (c));
    }
    {
        Case c { "the newer IDs with junk: NaN, text, an array, binary data, infinities",
                 {},
                 { keep, keep, keep, keep, keep, keep, 0, 20, 20000 } };
        auto& w = c.blob;
        w.text ("PARAMETERS").count (0).count (6);
        paramChild (w, "detector", std::numeric_limits<double>::quiet_NaN());
        paramChild (w, "low", "twenty");
        paramChild (w, "high", juce::Array<juce::var> { 1.0, 2.0 });
        paramChild (w, "low", juce::MemoryBlock (3, true));   // binary data: no number, read as 0
        paramChild (w, "high", std::numeric_limits<double>::infinity());
        paramChild (w, "detector", -std::numeric_limits<double>::infinity());
        cases.push_back (std::move (c));
    }
    {
        Case c { "the newer IDs misspelt, in another case, or with a property too many",
                 {},
                 { keep, keep, keep, keep, keep, keep, 1, 20, 900 } };
        auto& w = c.blob;
        w.text ("PARAMETERS").count (0).count (4);
        paramChild (w, "Detector", 0.0);
        paramChild (w, "lowHz", 500.0);
        paramChild (w, "low ", 600.0);
        w.text ("PARAM").count (3).text ("id").var ("high").text ("value").var (900.0).text ("unit").var ("Hz").count (
            0);
        cases.push_back (std::move (c));
    }
    {
        // A child for an edge cut short inside its value, then the end: the
        // value reads as 0, as the framework reads it, and so as the lowest
        // edge there is.
        Case c { "the blob ends inside the upper edge's value",
                 {},
                 { keep, keep, keep, keep, keep, keep, 0, 440, 20 } };
        auto& w = c.blob;
        w.text ("PARAMETERS").count (0).count (3);
        paramChild (w, "detector", 0.0);
        paramChild (w, "low", 440.0);
        w.text ("PARAM").count (2).text ("id").var ("high").text ("value").count (9).raw ({ 4, 0x00, 0x00 });
        cases.push_back (std::move (c));
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VelmoraProcessor processor;
        const auto expected = unusualValuesWith (processor, c.expected);

        processor.setStateInformation (c.blob.bytes.data(), (int) c.blob.bytes.size());
        const auto live = allValues (processor);
        EXPECT_EQ (live, expected);

        const auto blob = save (processor);
        EXPECT_EQ (blob.getSize(), 358u);
        const auto saved = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
        EXPECT_EQ (saved.getType().toString(), "PARAMETERS");
        EXPECT_EQ (saved.getNumProperties(), 0);
        ASSERT_EQ (saved.getNumChildren(), numParameters);
        for (const auto& child : saved)
        {
            EXPECT_EQ (child.getType().toString(), "PARAM");
            EXPECT_EQ (child.getNumProperties(), 2);
            EXPECT_EQ (child.getNumChildren(), 0);
            EXPECT_TRUE (child["value"].isDouble() && std::isfinite ((double) child["value"]));
        }

        VelmoraProcessor reloaded;
        restore (reloaded, blob);
        EXPECT_EQ (allValues (reloaded), live);
    }
}

TEST (State, NothingToReadChangesNothing)
{
    VelmoraProcessor processor;
    setUnusualValues (processor);
    const auto before = allValues (processor);
    const auto stateBefore = processor.apvts.state;
    HostListener host (processor);

    auto zeroFirst = toBlob (makeTree ("PARAMETERS", { param ("depth", 10.0) }));
    zeroFirst[0] = 0;

    const unsigned char oneZero[] = { 0 };
    processor.setStateInformation (nullptr, 0);
    processor.setStateInformation (oneZero, 0);
    processor.setStateInformation (oneZero, 1);
    restore (processor, zeroFirst);

    EXPECT_EQ (allValues (processor), before);
    EXPECT_EQ (processor.apvts.state, stateBefore);   // the same tree object
    EXPECT_TRUE (host.changes.empty());
}

TEST (State, EqualValuesSendNoNotification)
{
    VelmoraProcessor processor;
    setUnusualValues (processor);
    const auto blob = save (processor);
    HostListener host (processor);

    restore (processor, blob);
    EXPECT_TRUE (host.changes.empty());

    // One value different among all nine: exactly that parameter is
    // announced.
    auto tree = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    tree.getChildWithProperty ("id", "sharpness").setProperty ("value", 10.0, nullptr);
    restore (processor, toBlob (tree));
    ASSERT_EQ (host.changes.size(), 1u);
    EXPECT_EQ (host.changes[0].index, 2);
    EXPECT_FLOAT_EQ (host.changes[0].normalised, 0.1f);

    // A tree naming the first six only: the range goes back to the whole
    // (announced), the detector is already Classic (not announced).
    host.changes.clear();
    tree.removeChild (tree.getChildWithProperty ("id", "detector"), nullptr);
    tree.removeChild (tree.getChildWithProperty ("id", "low"), nullptr);
    tree.removeChild (tree.getChildWithProperty ("id", "high"), nullptr);
    restore (processor, toBlob (tree));
    ASSERT_EQ (host.changes.size(), 2u);
    std::vector<std::pair<int, float>> announced;
    for (const auto& change : host.changes)
        announced.emplace_back (change.index, change.normalised);
    std::sort (announced.begin(), announced.end());
    EXPECT_EQ (announced, (std::vector<std::pair<int, float>> { { 7, 0.0f }, { 8, 1.0f } }));
}

// A blob cut short after k whole children: those k are applied; of the rest,
// the first six keep their present values and the newer three take what an
// older project means (as the cut blob cannot say whether it had them).
TEST (State, CutShortBlobRestoresWhatItHolds)
{
    VelmoraProcessor first;
    setUnusualValues (first);
    setPlain (first, "detector", 0.0f);   // Adaptive, so that "left out" shows
    const auto blob = save (first);
    const auto full = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    ASSERT_EQ (full.getNumChildren(), numParameters);

    for (int whole = 0; whole <= numParameters; ++whole)
    {
        SCOPED_TRACE (whole);
        auto cut = blob.getSize();
        for (int i = whole; i < numParameters; ++i)
            cut -= toBlob (full.getChild (i)).getSize();

        VelmoraProcessor second;
        second.setStateInformation (blob.getData(), (int) cut);
        EXPECT_EQ (childIds (second.apvts.state), juce::StringArray (idOrder, numParameters));

        for (int i = 0; i < numParameters; ++i)
        {
            const auto* id = idOrder[i];
            const auto& definition = kov::params::definitionOf (id);
            const float leftOut = kov::exactlyEqual (definition.unnamedValue, kov::params::keepPresentValue)
                                      ? definition.defaultValue   // the second instance's present value
                                      : definition.unnamedValue;
            EXPECT_EQ (plain (second, id), i < whole ? plain (first, id) : leftOut) << id;
        }
    }
}
