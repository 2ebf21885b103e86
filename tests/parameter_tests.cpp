// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct ParameterRow
{
    const char* id;
    const char* name;
    float defaultPlain;
    float defaultNormalised;
};

// clang-format off
const ParameterRow parameterTable[] = {
    { "depth", "Depth", 55.0f, 0.55f },
    { "sens", "Sensitivity", 50.0f, 0.5f },
    { "sharpness", "Sharpness", 55.0f, 0.55f },
    { "mix", "Mix", 100.0f, 1.0f },
    { "delta", "Delta Listen", 0.0f, 0.0f },
    { "bypass", "Bypass", 0.0f, 0.0f },
};
// clang-format on
}   // namespace

TEST (Parameters, SixInHostOrderWithNamesDefaultsAndNoLabels)
{
    VelmoraProcessor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 6);

    for (int i = 0; i < 6; ++i)
    {
        const auto& row = parameterTable[i];
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), row.id);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FLOAT_EQ (p->getDefaultValue(), row.defaultNormalised);
        EXPECT_FLOAT_EQ (p->getValue(), row.defaultNormalised);
        EXPECT_EQ (processor.apvts.getRawParameterValue (row.id)->load(), row.defaultPlain);
        EXPECT_EQ (p->getVersionHint(), 1);
    }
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
        EXPECT_EQ (range.interval, 0.1f);
        EXPECT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);

        p->setValueNotifyingHost (0.5f);
        EXPECT_EQ (processor.apvts.getRawParameterValue (id)->load(), 50.0f);
        EXPECT_EQ (p->getCurrentValueAsText(), "50%");
    }
}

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
        p->setValueNotifyingHost (0.8f);
        EXPECT_EQ (raw->load(), 1.0f);
        EXPECT_EQ (p->getCurrentValueAsText(), "On");
        p->setValueNotifyingHost (0.3f);
        EXPECT_EQ (raw->load(), 0.0f);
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
    EXPECT_EQ (processor.apvts.getRawParameterValue ("delta")->load(), 0.0f);
}
