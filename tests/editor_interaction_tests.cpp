// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// Using the window: typing into a knob's box, double-clicking a knob, the two
// toggles in both directions, and the preset box.

#include "editor_test_support.h"

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "Presets.h"

#include <thread>

namespace
{
class EditorInteraction : public ::testing::Test
{
protected:
    VelmoraProcessor processor;
    std::unique_ptr<VelmoraEditor> editor;

    void SetUp() override { editor = std::make_unique<VelmoraEditor> (processor); }

    kov::ui::LabeledKnob& knob (int index)
    {
        return dynamic_cast<kov::ui::LabeledKnob&> (*editor->getChildComponent (index));
    }
    juce::ComboBox& presetBox() { return dynamic_cast<juce::ComboBox&> (*editor->getChildComponent (4)); }
    juce::TextButton& deltaButton() { return dynamic_cast<juce::TextButton&> (*editor->getChildComponent (5)); }
    juce::TextButton& bypassButton() { return dynamic_cast<juce::TextButton&> (*editor->getChildComponent (6)); }

    float plain (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }

    void setPlain (const char* id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    static juce::Label& valueBox (kov::ui::LabeledKnob& k)
    {
        auto& slider = k.getSlider();
        for (auto* c : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (c))
                return *label;

        throw std::runtime_error ("slider has no value box");
    }

    // Types into a knob's box the way a user does: open the box's editor,
    // replace its text, press return.
    static void typeInto (kov::ui::LabeledKnob& k, const juce::String& text)
    {
        auto& box = valueBox (k);
        box.showEditor();
        auto* ed = box.getCurrentTextEditor();
        ASSERT_NE (ed, nullptr);
        ed->setText (text, true);
        ed->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        editor_test::pumpUntil ([&] { return box.getCurrentTextEditor() == nullptr; }, 2000);
    }
};

struct TypedCase
{
    int knobIndex;
    const char* id;
    const char* typed;
    float value;
    const char* shown;
};

class EditorTyping : public EditorInteraction, public ::testing::WithParamInterface<TypedCase>
{
};
}   // namespace

TEST_P (EditorTyping, SetsTheParameterAndShowsItsText)
{
    const auto& c = GetParam();
    auto& k = knob (c.knobIndex);

    typeInto (k, c.typed);

    EXPECT_NEAR (plain (c.id), c.value, 1e-4);
    EXPECT_NEAR (k.getSlider().getValue(), c.value, 1e-4);
    EXPECT_EQ (valueBox (k).getText(), c.shown);
}

INSTANTIATE_TEST_SUITE_P (
    Values, EditorTyping,
    ::testing::Values (TypedCase { 0, "depth", "42", 42.0f, "42%" },
                       TypedCase { 1, "sens", "73.5%", 73.5f, "73%" },        // the box shows whole percent
                       TypedCase { 2, "sharpness", "250", 100.0f, "100%" },   // clamped to the range
                       TypedCase { 3, "mix", "-5", 0.0f, "0%" }));

TEST_F (EditorInteraction, DoubleClickReturnsAKnobToItsDefault)
{
    setPlain ("depth", 10.0f);
    setPlain ("sens", 90.0f);
    auto& depth = knob (0);
    ASSERT_NEAR (depth.getSlider().getValue(), 10.0, 1e-4);

    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), { 100.0f, 60.0f },
                                  juce::ModifierKeys(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &depth.getSlider(),
                                  &depth.getSlider(), juce::Time::getCurrentTime(), { 100.0f, 60.0f },
                                  juce::Time::getCurrentTime(), 2, false);
    depth.getSlider().mouseDoubleClick (click);

    EXPECT_NEAR (plain ("depth"), 55.0f, 1e-4);
    EXPECT_EQ (valueBox (depth).getText(), "55%");
    EXPECT_NEAR (plain ("sens"), 90.0f, 1e-4) << "other knobs untouched";
}

TEST_F (EditorInteraction, HostChangesMoveTheKnobAndItsBox)
{
    setPlain ("mix", 37.0f);
    EXPECT_NEAR (knob (3).getSlider().getValue(), 37.0, 1e-4);
    EXPECT_EQ (valueBox (knob (3)).getText(), "37%");
}

struct ToggleCase
{
    const char* id;
    int childIndex;
};

class EditorToggles : public EditorInteraction, public ::testing::WithParamInterface<ToggleCase>
{
protected:
    juce::TextButton& toggle()
    {
        return dynamic_cast<juce::TextButton&> (*editor->getChildComponent (GetParam().childIndex));
    }
};

TEST_P (EditorToggles, ClickingTogglesTheParameter)
{
    const char* id = GetParam().id;
    auto& b = toggle();
    ASSERT_FALSE (b.getToggleState());

    b.triggerClick();
    ASSERT_TRUE (editor_test::pumpUntil ([&] { return plain (id) > 0.5f; }, 2000));
    EXPECT_TRUE (b.getToggleState());

    b.triggerClick();
    ASSERT_TRUE (editor_test::pumpUntil ([&] { return plain (id) < 0.5f; }, 2000));
    EXPECT_FALSE (b.getToggleState());
}

TEST_P (EditorToggles, HostAutomationFromAnotherThreadMovesTheToggle)
{
    auto* param = processor.apvts.getParameter (GetParam().id);
    auto& b = toggle();

    std::thread host ([param] { param->setValueNotifyingHost (1.0f); });
    host.join();
    EXPECT_TRUE (editor_test::pumpUntil ([&] { return b.getToggleState(); }, 2000));

    std::thread hostOff ([param] { param->setValueNotifyingHost (0.0f); });
    hostOff.join();
    EXPECT_TRUE (editor_test::pumpUntil ([&] { return ! b.getToggleState(); }, 2000));
}

INSTANTIATE_TEST_SUITE_P (Buttons, EditorToggles,
                          ::testing::Values (ToggleCase { "delta", 5 }, ToggleCase { "bypass", 6 }),
                          [] (const auto& test) { return std::string (test.param.id); });

TEST_F (EditorInteraction, PresetBoxListsTheFactoryPresetsInProgramOrder)
{
    const auto& presets = Presets::getFactoryPresets();
    auto& box = presetBox();

    ASSERT_EQ (box.getNumItems(), (int) presets.size());
    for (int i = 0; i < box.getNumItems(); ++i)
    {
        EXPECT_EQ (box.getItemId (i), i + 1);
        EXPECT_EQ (box.getItemText (i), presets[(size_t) i].name);
    }

    // A fresh instance is on program 0 while its parameters still hold their defaults.
    EXPECT_EQ (box.getSelectedId(), 1);
    EXPECT_EQ (box.getText(), presets[0].name);
    EXPECT_NEAR (plain ("depth"), 55.0f, 1e-4);
}

TEST_F (EditorInteraction, PickingAPresetSetsTheCurrentProgram)
{
    const auto& presets = Presets::getFactoryPresets();
    auto& box = presetBox();

    for (int index : { 3, 1, 4 })
    {
        box.setSelectedId (index + 1, juce::sendNotificationSync);
        EXPECT_EQ (processor.getCurrentProgram(), index);

        for (const auto& [id, value] : presets[(size_t) index].values)
            EXPECT_NEAR (plain (id.toRawUTF8()), value, 1e-3) << id << " of " << presets[(size_t) index].name;
    }

    // An empty selection calls nothing.
    box.setSelectedId (0, juce::sendNotificationSync);
    EXPECT_EQ (processor.getCurrentProgram(), 4);
}

TEST (EditorOpening, PresetBoxOpensOnTheCurrentProgramWithoutLoadingIt)
{
    VelmoraProcessor processor;
    processor.setCurrentProgram (2);
    processor.apvts.getParameter ("depth")->setValueNotifyingHost (0.25f);   // moved after the recall

    VelmoraEditor editor (processor);
    auto& box = dynamic_cast<juce::ComboBox&> (*editor.getChildComponent (4));

    EXPECT_EQ (box.getSelectedId(), 3);
    EXPECT_EQ (box.getText(), Presets::getFactoryPresets()[2].name);
    EXPECT_EQ (processor.getCurrentProgram(), 2);
    EXPECT_NEAR (processor.apvts.getRawParameterValue ("depth")->load(), 25.0f, 1e-4) << "opening recalled nothing";

    // A program change made elsewhere is not chased by the open window.
    processor.setCurrentProgram (0);
    EXPECT_EQ (box.getSelectedId(), 3);
}
