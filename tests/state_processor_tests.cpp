// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// Factory programs and saved state, driven through VelmoraProcessor the way a
// host drives them, with a listener standing in for the host's notifications.
#include "PluginProcessor.h"
#include "Presets.h"
#include "value_tree_bytes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <cstring>
#include <vector>

namespace
{
const char* const parameterIds[] = { "depth", "sens", "sharpness", "mix", "delta", "bypass" };
const char* const idOrder[] = { "bypass", "delta", "depth", "mix", "sens", "sharpness" };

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

// Moves every parameter away from its default and from every preset.
void setUnusualValues (VelmoraProcessor& p)
{
    setPlain (p, "depth", 12.3f);
    setPlain (p, "sens", 0.0f);
    setPlain (p, "sharpness", 99.9f);
    setPlain (p, "mix", 40.0f);
    setPlain (p, "delta", 1.0f);
    setPlain (p, "bypass", 1.0f);
}

// The values a processor at setUnusualValues has once `changes` are applied;
// `keep` leaves a parameter as it was.
constexpr float keep = -1.0f;

std::vector<float> unusualValuesWith (VelmoraProcessor& p, const std::vector<float>& changes)
{
    setUnusualValues (p);
    auto values = allValues (p);
    for (size_t i = 0; i < values.size(); ++i)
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

TEST (Programs, RecallSetsTheFourKnobsAndLeavesDeltaAndBypass)
{
    for (int index = 0; index < 5; ++index)
    {
        SCOPED_TRACE (index);
        VelmoraProcessor processor;
        setUnusualValues (processor);
        HostListener host (processor);

        processor.setCurrentProgram (index);

        const auto& row = presetTable[index];
        EXPECT_EQ (plain (processor, "depth"), row.depth);
        EXPECT_EQ (plain (processor, "sens"), row.sens);
        EXPECT_EQ (plain (processor, "sharpness"), row.sharpness);
        EXPECT_EQ (plain (processor, "mix"), row.mix);
        EXPECT_EQ (plain (processor, "delta"), 1.0f);
        EXPECT_EQ (plain (processor, "bypass"), 1.0f);
        EXPECT_EQ (processor.getCurrentProgram(), index);

        // Host-notifying sets of the four, in preset order, with no gesture,
        // and the program index already in place when the host hears of them.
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
TEST (State, FreshBlobIs244BytesOfSixParamChildrenInIdOrder)
{
    VelmoraProcessor processor;
    juce::MemoryBlock block;
    block.setSize (1000);   // whatever the host's block held is replaced
    block.fillWith (0x5a);
    processor.getStateInformation (block);

    ASSERT_EQ (block.getSize(), 244u);
    EXPECT_EQ (std::memcmp (block.getData(), "PARAMETERS", 11), 0);

    const auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());
    EXPECT_EQ (tree.getType().toString(), "PARAMETERS");
    EXPECT_EQ (tree.getNumProperties(), 0);
    ASSERT_EQ (tree.getNumChildren(), 6);

    const double values[] = { 0, 0, 55, 100, 50, 55 };
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE (i);
        const auto child = tree.getChild (i);
        EXPECT_EQ (child.getType().toString(), "PARAM");
        EXPECT_EQ (child.getNumChildren(), 0);
        ASSERT_EQ (child.getNumProperties(), 2);
        EXPECT_EQ (child.getPropertyName (0).toString(), "id");
        EXPECT_EQ (child.getPropertyName (1).toString(), "value");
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
    EXPECT_EQ (host.changes.size(), 6u);
    EXPECT_EQ (host.gestures, 0);
    EXPECT_EQ (save (second), blob);
}

TEST (State, ProgramIndexIsNotSaved)
{
    VelmoraProcessor first;
    first.setCurrentProgram (3);
    const auto blob = save (first);
    EXPECT_EQ (blob.getSize(), 244u);

    VelmoraProcessor second;
    restore (second, blob);
    EXPECT_EQ (plain (second, "depth"), 45.0f);
    EXPECT_EQ (plain (second, "sens"), 50.0f);
    EXPECT_EQ (plain (second, "sharpness"), 40.0f);
    EXPECT_EQ (plain (second, "mix"), 100.0f);
    EXPECT_EQ (second.getCurrentProgram(), 0);
}

// Restoring hand-made trees into an instance whose values are all away from
// their defaults.
struct RestoreCase
{
    const char* name;
    juce::ValueTree tree;
    std::vector<float> expected;   // depth, sens, sharpness, mix, delta, bypass; keep = as before
    std::vector<const char*> childOrder;
};

TEST (State, RestoredTreeReplacesTheStateAndIsLimitedToTheRanges)
{
    const std::vector<RestoreCase> cases = {
        { "only mix",
          makeTree ("PARAMETERS", { param ("mix", 40.0) }),
          { keep, keep, keep, 40, keep, keep },
          { "mix", "bypass", "delta", "depth", "sens", "sharpness" } },
        { "depth without value takes its default",
          makeTree ("PARAMETERS", { param ("depth", {}), param ("sens", 20.0) }),
          { 55, 20, keep, keep, keep, keep },
          { "depth", "sens", "bypass", "delta", "mix", "sharpness" } },
        { "out of range and off grid",
          makeTree ("PARAMETERS", { param ("depth", 250.0), param ("sens", -5.0), param ("sharpness", 12.34),
                                    param ("mix", 54.97), param ("delta", 0.2), param ("bypass", 7.0) }),
          { 100, 0, 12.3f, 55, 0, 1 },
          { "depth", "sens", "sharpness", "mix", "delta", "bypass" } },
        { "foreign root and unknown child",
          makeTree ("SomethingElse", { param ("gain", 3.0), param ("sens", 80.0), juce::ValueTree ("NOTE") }),
          { keep, 80, keep, keep, keep, keep },
          { "sens", "bypass", "delta", "depth", "mix", "sharpness" } },
        { "integer and text values",
          makeTree ("PARAMETERS", { param ("depth", 30), param ("mix", "75"), param ("delta", false) }),
          { 30, keep, keep, 75, 0, keep },
          { "depth", "mix", "delta", "bypass", "sens", "sharpness" } },
    };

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

        for (int i = 0; i < 6; ++i)
        {
            const auto child = saved.getChildWithProperty ("id", parameterIds[i]);
            EXPECT_EQ ((float) (double) child["value"], expected[(size_t) i]) << parameterIds[i];
        }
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
        std::vector<float> expected;   // depth, sens, sharpness, mix, delta, bypass; keep = as before
    };
    std::vector<Case> cases;

    {
        Case c { "names that are not valid UTF-8", {}, { 30, keep, keep, 40, keep, keep } };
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
        Case c { "a foreign root with unknown children and properties", {}, { keep, keep, 12.3f, keep, keep, keep } };
        auto& w = c.blob;
        w.text ("Preset").count (1).text ("author").var ("someone").count (3);
        w.text ("NOTE").count (0).count (1).text ("NOTE").count (1).text ("text").var ("deep").count (0);
        paramChild (w, "gain", 3.0);
        w.text ("PARAM").count (3).text ("id").var ("sharpness").text ("value").var (12.34).text ("colour").var ("red");
        w.count (1).text ("EXTRA").count (0).count (0);
        cases.push_back (std::move (c));
    }
    {
        Case c { "40,000 junk properties and a value of 1e30", {}, { 100, keep, keep, 20, keep, keep } };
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
        Case c { "a parameter named twice, and values that are no numbers", {}, { 70, 50, 0, 0, keep, 0 } };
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

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VelmoraProcessor processor;
        const auto expected = unusualValuesWith (processor, c.expected);

        processor.setStateInformation (c.blob.bytes.data(), (int) c.blob.bytes.size());
        const auto live = allValues (processor);
        EXPECT_EQ (live, expected);

        const auto blob = save (processor);
        EXPECT_EQ (blob.getSize(), 244u);
        const auto saved = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
        EXPECT_EQ (saved.getType().toString(), "PARAMETERS");
        EXPECT_EQ (saved.getNumProperties(), 0);
        ASSERT_EQ (saved.getNumChildren(), 6);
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

    // One value different: exactly that parameter is announced.
    restore (processor, toBlob (makeTree ("PARAMETERS", { param ("sharpness", 10.0) })));
    ASSERT_EQ (host.changes.size(), 1u);
    EXPECT_EQ (host.changes[0].index, 2);
    EXPECT_FLOAT_EQ (host.changes[0].normalised, 0.1f);
}

TEST (State, CutShortBlobRestoresWhatItHolds)
{
    VelmoraProcessor first;
    setUnusualValues (first);
    const auto blob = save (first);

    // Cut where the fourth child begins: the first three (bypass, delta,
    // depth) are whole, the rest missing.
    const auto full = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    auto cut = blob.getSize();
    for (int i = 3; i < 6; ++i)
        cut -= toBlob (full.getChild (i)).getSize();

    VelmoraProcessor second;
    second.setStateInformation (blob.getData(), (int) cut);
    EXPECT_EQ (childIds (second.apvts.state),
               juce::StringArray ("bypass", "delta", "depth", "mix", "sens", "sharpness"));
    EXPECT_EQ (plain (second, "bypass"), 1.0f);
    EXPECT_EQ (plain (second, "delta"), 1.0f);
    EXPECT_EQ (plain (second, "depth"), plain (first, "depth"));
    EXPECT_EQ (plain (second, "mix"), 100.0f);
    EXPECT_EQ (plain (second, "sens"), 50.0f);
    EXPECT_EQ (plain (second, "sharpness"), 55.0f);
}
