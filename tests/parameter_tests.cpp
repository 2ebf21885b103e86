// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// One row per parameter in host index order. defaultPlain is checked against the raw value the
// processor reads, and defaultNormalised against the host's 0 to 1 value; for the ranges, 20 Hz
// sits at 0 and 20 kHz at 1.
struct ParameterRow
{
    const char* id;
    const char* name;
    float defaultPlain;
    float defaultNormalised;
    const char* label;
};

// clang-format off
const ParameterRow parameterTable[] = {
    { "depth", "Depth", 55.0f, 0.55f, "" },
    { "sens", "Sensitivity", 50.0f, 0.5f, "" },
    { "sharpness", "Sharpness", 55.0f, 0.55f, "" },
    { "mix", "Mix", 100.0f, 1.0f, "" },
    { "delta", "Delta Listen", 0.0f, 0.0f, "" },
    { "bypass", "Bypass", 0.0f, 0.0f, "" },
    { "detector", "Detector", 0.0f, 0.0f, "" },
    { "low", "Low", 20.0f, 0.0f, "" },
    { "high", "High", 20000.0f, 1.0f, "" },
};
// clang-format on

// Where a frequency sits on the host's 0 to 1 scale: equal ratios, equal
// distances, 20 Hz to 20 kHz.
float normalisedHz (float hz) { return std::log (hz / 20.0f) / std::log (1000.0f); }
}   // namespace

// The host indices are fixed: the first six as every saved project and
// automation lane knows them, the three added since after them.
TEST (Parameters, NineInHostOrderWithNamesDefaultsAndLabels)
{
    VelmoraProcessor processor;
    const auto& params = processor.getParameters();
    // ASSERT, not EXPECT, because the loop below indexes params[0] to params[8] and would read
    // past a shorter list.
    ASSERT_EQ (params.size(), 9);

    for (int i = 0; i < 9; ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE (row.id);
        // ASSERT_NE stops this row before a failed cast could be dereferenced.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), row.id);
        EXPECT_EQ (p->getParameterIndex(), i);
        // The limit of 100 is longer than any name in the table, so a name is never shortened
        // before the comparison.
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getLabel(), row.label);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        // The default is checked three ways: the declared default, the current host value of a
        // fresh processor, and the plain value in the state tree.
        EXPECT_FLOAT_EQ (p->getDefaultValue(), row.defaultNormalised);
        EXPECT_FLOAT_EQ (p->getValue(), row.defaultNormalised);
        EXPECT_EQ (processor.apvts.getRawParameterValue (row.id)->load(), row.defaultPlain);
        EXPECT_EQ (p->getVersionHint(), 1);
    }
    // Index 5 is the "bypass" row of the table.
    EXPECT_EQ (processor.getBypassParameter(), processor.getParameters()[5]);   // the host's bypass is ours
}

TEST (Parameters, PercentRangeIsLinearZeroToHundredOnATenthGrid)
{
    VelmoraProcessor processor;
    for (const char* id : { "depth", "sens", "sharpness", "mix" })
    {
        SCOPED_TRACE (id);
        auto* p = processor.apvts.getParameter (id);
        const auto& range = p->getNormalisableRange();
        EXPECT_EQ (range.start, 0.0f);
        EXPECT_EQ (range.end, 100.0f);
        // An exact float comparison, which holds only if the range stores the same 0.1f literal.
        EXPECT_EQ (range.interval, 0.1f);
        EXPECT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);

        // On the linear 0 to 100 range, a host value of 0.5 gives 0 + 0.5 x 100 = 50.
        p->setValueNotifyingHost (0.5f);
        EXPECT_EQ (processor.apvts.getRawParameterValue (id)->load(), 50.0f);
        EXPECT_EQ (p->getCurrentValueAsText(), "50%");
    }
}

// The text drops the fraction rather than rounding: 54.9 shows as "54%" and 99.9 as "99%".
TEST (Parameters, ValueTextTruncatesToWholePercent)
{
    VelmoraProcessor processor;
    auto* depth = processor.apvts.getParameter ("depth");
    const std::pair<float, const char*> cases[] = {
        { 0.0f, "0%" }, { 55.0f, "55%" }, { 54.9f, "54%" }, { 99.9f, "99%" }, { 100.0f, "100%" },
    };
    for (const auto& [plain, text] : cases)
        EXPECT_EQ (depth->getText (depth->convertTo0to1 (plain), 1024), text) << plain;
}

// A trailing "%" is ignored, "150" clamps to 100 and "-3" clamps to 0.
TEST (Parameters, TextToValueTakesTheLeadingNumberAndClamps)
{
    VelmoraProcessor processor;
    auto* depth = processor.apvts.getParameter ("depth");
    const std::pair<const char*, float> cases[] = {
        { "75%", 75.0f }, { "42", 42.0f }, { "42.5", 42.5f }, { "150", 100.0f }, { "-3", 0.0f },
    };
    for (const auto& [text, plain] : cases)
        EXPECT_NEAR (depth->convertFrom0to1 (depth->getValueForText (text)), plain, 1e-4f) << text;
}

TEST (Parameters, PlainValuesSnapToTheTenthGrid)
{
    VelmoraProcessor processor;
    auto* depth = processor.apvts.getParameter ("depth");
    // 54.97 is not on the tenth grid and snaps to the nearest step, 55.0, which also shows as
    // "55%".
    depth->setValueNotifyingHost (depth->convertTo0to1 (54.97f));
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("depth")->load(), 55.0f);
    EXPECT_EQ (depth->getCurrentValueAsText(), "55%");
}

TEST (Parameters, SwitchesAreExactlyZeroOrOneWithFrameworkTexts)
{
    VelmoraProcessor processor;
    for (const char* id : { "delta", "bypass" })
    {
        SCOPED_TRACE (id);
        auto* p = processor.apvts.getParameter (id);
        auto* raw = processor.apvts.getRawParameterValue (id);
        EXPECT_EQ (p->getCurrentValueAsText(), "Off");
        // 0.8 is above the middle, so the switch reads exactly 1 (On); 0.3 below reads exactly 0.
        p->setValueNotifyingHost (0.8f);
        EXPECT_EQ (raw->load(), 1.0f);
        EXPECT_EQ (p->getCurrentValueAsText(), "On");
        p->setValueNotifyingHost (0.3f);
        EXPECT_EQ (raw->load(), 0.0f);
        // Parsing ignores case: "on" gives 1 and "FALSE" gives 0.
        EXPECT_EQ (p->getValueForText ("on"), 1.0f);
        EXPECT_EQ (p->getValueForText ("FALSE"), 0.0f);
    }
}

// The bypass parameter is the host's bypass (one control in the host, and
// the host's button gets the crossfade); switching it changes no other
// parameter.
TEST (Parameters, OwnBypassIsTheHostBypass)
{
    VelmoraProcessor processor;
    ASSERT_EQ (processor.getBypassParameter(), processor.apvts.getParameter ("bypass"));
    processor.getBypassParameter()->setValueNotifyingHost (1.0f);
    EXPECT_EQ (processor.apvts.getRawParameterValue ("bypass")->load(), 1.0f);
    processor.getBypassParameter()->setValueNotifyingHost (0.0f);
    EXPECT_EQ (processor.apvts.getRawParameterValue ("bypass")->load(), 0.0f);
    // Bypass was switched on and off above, and delta is still at its default of 0.
    EXPECT_EQ (processor.apvts.getRawParameterValue ("delta")->load(), 0.0f);
}

// The detector: two choices, whose plain values are their indices, at the
// two ends of the host's scale. A host value between them goes to the
// nearer.
TEST (Parameters, DetectorIsAChoiceOfAdaptiveOrClassic)
{
    VelmoraProcessor processor;
    auto* detector = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter ("detector"));
    ASSERT_NE (detector, nullptr);
    EXPECT_EQ (detector->choices, juce::StringArray ("Adaptive", "Classic"));
    // Going through the base class checks what the host sees: two steps, one per choice, discrete
    // but not boolean.
    const juce::AudioProcessorParameter& asHostSeesIt = *detector;
    EXPECT_EQ (asHostSeesIt.getNumSteps(), 2);
    EXPECT_TRUE (asHostSeesIt.isDiscrete());
    EXPECT_FALSE (asHostSeesIt.isBoolean());
    auto* raw = processor.apvts.getRawParameterValue ("detector");

    struct Row
    {
        float normalised;
        float plain;
        const char* text;
    };
    // 0.3 is nearer 0 and lands on Adaptive, while 0.7 is nearer 1 and lands on Classic. The last
    // row returns to 0 to check that switching back works.
    const Row rows[] = {
        { 0.0f, 0.0f, "Adaptive" }, { 0.3f, 0.0f, "Adaptive" }, { 0.7f, 1.0f, "Classic" },
        { 1.0f, 1.0f, "Classic" },  { 0.0f, 0.0f, "Adaptive" },   // and back
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.normalised);
        detector->setValueNotifyingHost (row.normalised);
        EXPECT_EQ (raw->load(), row.plain);
        EXPECT_EQ (detector->getIndex(), (int) row.plain);
        EXPECT_EQ (detector->getCurrentValueAsText(), row.text);
    }

    // getValueForText gives host values, so Classic, at the top end, parses to 1.
    const std::pair<const char*, float> parses[] = { { "Classic", 1.0f }, { "Adaptive", 0.0f } };
    for (const auto& [text, normalised] : parses)
        EXPECT_EQ (asHostSeesIt.getValueForText (text), normalised) << text;
}

// Low and High: 20 Hz to 20 kHz on a logarithmic scale (its middle at
// 20 Hz x sqrt (1000), about 632 Hz), snapped to whole hertz.
TEST (Parameters, RangeEdgesAreLogarithmicOnAWholeHertzGrid)
{
    VelmoraProcessor processor;
    for (const char* id : { "low", "high" })
    {
        SCOPED_TRACE (id);
        auto* p = processor.apvts.getParameter (id);
        auto* raw = processor.apvts.getRawParameterValue (id);
        const auto& range = p->getNormalisableRange();
        EXPECT_EQ (range.start, 20.0f);
        EXPECT_EQ (range.end, 20000.0f);

        struct Row
        {
            float normalised;
            float plain;
        };
        // A host value t maps to 20 x 1000^t Hz. For example, 1/3 gives 20 x 10 = 200, 0.5 gives
        // about 632.46, which snaps to 632, and 2/3 gives 2000. normalisedHz (440.4) lands between
        // grid points and snaps to 440.
        const Row rows[] = {
            { 0.0f, 20.0f },          { 1.0f / 3.0f, 200.0f },           { 0.5f, 632.0f },
            { 2.0f / 3.0f, 2000.0f }, { normalisedHz (440.4f), 440.0f }, { 1.0f, 20000.0f },
        };
        for (const auto& row : rows)
        {
            p->setValueNotifyingHost (row.normalised);
            EXPECT_EQ (raw->load(), row.plain) << row.normalised;
            // Converting alone must already give the snapped whole hertz, not only the value the
            // processor stores.
            EXPECT_EQ (p->convertFrom0to1 (row.normalised), row.plain) << row.normalised;
        }

        // Plain values snap to the grid and stay in range on the way in.
        const std::pair<float, float> snaps[] = {
            { 300.4f, 300.0f },     { 300.6f, 301.0f }, { 5.0f, 20.0f },
            { 99999.0f, 20000.0f }, { -1.0f, 20.0f },   { 19999.6f, 20000.0f },
        };
        // The value goes in via convertTo0to1 and back out. For example, 300.4 gives 300 and 300.6
        // gives 301, while 5 and -1 clamp to 20, and 99999 and 19999.6 both end at 20000.
        for (const auto& [given, plain] : snaps)
            EXPECT_EQ (p->convertFrom0to1 (p->convertTo0to1 (given)), plain) << given;
    }
}

// "20 Hz", "160 Hz", "1.25 kHz", "20.0 kHz": three figures, as a host or the
// editor shows them; typed text reads back in Hz, or kHz after a "k".
TEST (Parameters, RangeTextsBothWays)
{
    VelmoraProcessor processor;
    auto* low = processor.apvts.getParameter ("low");

    // Three significant figures: 999 stays in Hz, 1000 moves to kHz with two decimals, and 12345
    // rounds to "12.3 kHz".
    const std::pair<float, const char*> texts[] = {
        { 20.0f, "20 Hz" },       { 160.0f, "160 Hz" },     { 999.0f, "999 Hz" },
        { 1000.0f, "1.00 kHz" },  { 1250.0f, "1.25 kHz" },  { 9990.0f, "9.99 kHz" },
        { 10000.0f, "10.0 kHz" }, { 12345.0f, "12.3 kHz" }, { 20000.0f, "20.0 kHz" },
    };
    for (const auto& [plain, text] : texts)
        EXPECT_EQ (low->getText (low->convertTo0to1 (plain), 100), text) << plain;

    // A "k" or "K" multiplies by 1000, and spaces around the text do not matter. "30 kHz" clamps
    // to 20000, and "5", "-300", "Hz" and "" all end at the 20 Hz bottom of the range.
    const std::pair<const char*, float> parses[] = {
        { "1250", 1250.0f },  { "1.25k", 1250.0f },   { "1.25 kHz", 1250.0f }, { "160 Hz", 160.0f },
        { " 8 K ", 8000.0f }, { "20 kHz", 20000.0f }, { "30 kHz", 20000.0f },  { "5", 20.0f },
        { "-300", 20.0f },    { "Hz", 20.0f },        { "", 20.0f },
    };
    for (const auto& [text, plain] : parses)
        EXPECT_EQ (low->convertFrom0to1 (low->getValueForText (text)), plain) << '"' << text << '"';
}
