// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// Using the window: typing into a knob's box, double-clicking a knob, the two
// toggles in both directions, the preset box, the detector's choice, and
// dragging and resetting the focus range's edges on the band display.

#include "editor_test_support.h"

#include "Parameters.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "Presets.h"

#include <thread>
#include <vector>

namespace
{
// Each test gets a fresh processor and editor. The accessors below find controls by their position
// among the editor's children (knobs 0 to 3, preset box 4, delta 5, bypass 6, band display 7,
// detector box 11), and a reference dynamic_cast throws std::bad_cast when a position holds
// another type, so reordering the editor's children shows up here first.
class EditorInteraction : public ::testing::Test
{
protected:
    VelmoraProcessor processor;
    // Declared after the processor so it is destroyed first, while the processor it was built on
    // still exists.
    std::unique_ptr<VelmoraEditor> editor;

    void SetUp() override { editor = std::make_unique<VelmoraEditor> (processor); }

    kov::ui::LabeledKnob& knob (int index)
    {
        return dynamic_cast<kov::ui::LabeledKnob&> (*editor->getChildComponent (index));
    }
    juce::ComboBox& presetBox() { return dynamic_cast<juce::ComboBox&> (*editor->getChildComponent (4)); }
    juce::TextButton& deltaButton() { return dynamic_cast<juce::TextButton&> (*editor->getChildComponent (5)); }
    juce::TextButton& bypassButton() { return dynamic_cast<juce::TextButton&> (*editor->getChildComponent (6)); }
    SpectrumView& spectrum() { return dynamic_cast<SpectrumView&> (*editor->getChildComponent (7)); }
    juce::ComboBox& detectorBox() { return dynamic_cast<juce::ComboBox&> (*editor->getChildComponent (11)); }

    // Reads the parameter's stored value in its own units, such as percent, not the normalized 0
    // to 1 value.
    float plain (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }

    // Converts a plain value to the normalized form and sets it with host notification, the same
    // route host automation takes.
    void setPlain (const char* id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // The slider's text box is taken to be its first Label child; throwing fails the test instead
    // of reaching the end with nothing to return.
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
        // An ASSERT only leaves this helper, so the calling test carries on and then fails on its
        // own checks.
        ASSERT_NE (ed, nullptr);
        ed->setText (text, true);
        ed->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        // Waits, with 2000 as pumpUntil's limit, until pressing return has closed the box's
        // editor, so the text has been committed before the test reads it.
        editor_test::pumpUntil ([&] { return box.getCurrentTextEditor() == nullptr; }, 2000);
    }
};

// One typing case: which knob, its parameter, the text typed, the plain value expected afterwards
// and the text the box should then show.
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

// The percent sign in "73.5%" is accepted and 73.5 stored even though 73% is shown; "250" and "-5"
// end at 100 and 0.
INSTANTIATE_TEST_SUITE_P (
    Values, EditorTyping,
    ::testing::Values (TypedCase { 0, "depth", "42", 42.0f, "42%" },
                       TypedCase { 1, "sens", "73.5%", 73.5f, "73%" },        // the box shows whole percent
                       TypedCase { 2, "sharpness", "250", 100.0f, "100%" },   // clamped to the range
                       TypedCase { 3, "mix", "-5", 0.0f, "0%" }));

// Sens is moved too so the last check can show that a double-click on depth leaves other knobs
// alone; depth's default is 55.
TEST_F (EditorInteraction, DoubleClickReturnsAKnobToItsDefault)
{
    setPlain ("depth", 10.0f);
    setPlain ("sens", 90.0f);
    auto& depth = knob (0);
    ASSERT_NEAR (depth.getSlider().getValue(), 10.0, 1e-4);

    // Built by hand with a click count of 2 and the slider as both event and original component,
    // then handed straight to the slider.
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

// Toggle parameters sit at 0 or 1, so 0.5 splits on from off; the change is waited for because it
// may reach the parameter only once messages are pumped.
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

// The value is set from another thread and joined before pumping, so the button can only pick the
// change up through the message loop, as under real host automation.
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

// Instances are named by parameter id, so failures read as delta or bypass.
INSTANTIATE_TEST_SUITE_P (Buttons, EditorToggles,
                          ::testing::Values (ToggleCase { "delta", 5 }, ToggleCase { "bypass", 6 }),
                          [] (const auto& test) { return std::string (test.param.id); });

// Item ids run from 1 because a ComboBox treats id 0 as no selection; item i is preset i.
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

// Out-of-order picks check that each preset's values replace those of the one before and that the
// program number follows.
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
    // Clearing the box changes no program, so program 4 stays current.
    EXPECT_EQ (processor.getCurrentProgram(), 4);
}

// Depth at normalized 0.25 is 25 plain; had opening the editor loaded program 2 again, depth would
// no longer read 25.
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
    // Still item 3, program 2, after the processor moved to program 0.
    EXPECT_EQ (box.getSelectedId(), 3);
}

//==============================================================================
// Detector choice
TEST_F (EditorInteraction, ChoosingInTheDetectorBoxSetsTheParameter)
{
    // Item 1 is Adaptive and item 2 Classic, and Adaptive is what a fresh instance shows.
    auto& box = detectorBox();
    ASSERT_EQ (box.getText(), "Adaptive");

    box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (plain ("detector"), kov::params::classicDetector);

    box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (plain ("detector"), kov::params::adaptiveDetector);
}

TEST_F (EditorInteraction, HostChangesOfTheDetectorShowInItsBox)
{
    auto* param = processor.apvts.getParameter ("detector");
    auto& box = detectorBox();

    // Normalized 1 is the classic detector and 0 the adaptive one, as the texts waited for show.
    std::thread host ([param] { param->setValueNotifyingHost (1.0f); });
    host.join();
    EXPECT_TRUE (editor_test::pumpUntil ([&] { return box.getText() == "Classic"; }, 2000));

    std::thread back ([param] { param->setValueNotifyingHost (0.0f); });
    back.join();
    EXPECT_TRUE (editor_test::pumpUntil ([&] { return box.getText() == "Adaptive"; }, 2000));
}

//==============================================================================
// Focus range on the band display
namespace
{
// What a host hears of the two range parameters: gestures and values, in order.
class HostLog : public juce::AudioProcessorParameter::Listener
{
public:
    // Holds references to the two parameters, so a log must not outlive the state it was built
    // from; its listeners are removed in the destructor.
    explicit HostLog (juce::AudioProcessorValueTreeState& state)
        : low (*state.getParameter ("low")), high (*state.getParameter ("high"))
    {
        low.addListener (this);
        high.addListener (this);
    }
    ~HostLog() override
    {
        low.removeListener (this);
        high.removeListener (this);
    }

    // One entry per event, runs of values as one: "low begin", "low value", "low end".
    std::vector<std::string> events;

    void parameterValueChanged (int index, float) override { add (index, "value"); }
    void parameterGestureChanged (int index, bool starting) override { add (index, starting ? "begin" : "end"); }

private:
    // Gesture entries are always added, but a value entry equal to the previous entry is dropped,
    // so begin, value, value, value, end logs as "low begin", "low value", "low end"; any index
    // other than low's is logged as high.
    void add (int index, const char* what)
    {
        const auto entry = std::string (index == low.getParameterIndex() ? "low " : "high ") + what;
        if (events.empty() || events.back() != entry || entry.find ("value") == std::string::npos)
            events.push_back (entry);
    }

    juce::AudioProcessorParameter& low;
    juce::AudioProcessorParameter& high;
};

class EditorRange : public EditorInteraction
{
protected:
    // Layout of a 680 by 150 view, used to turn frequencies into x positions; the tests rely on it
    // matching the band display's own layout.
    const SpectrumView::Geometry geo = SpectrumView::geometryFor (680.0f, 150.0f);

    // Builds an event at x on the band display with y fixed at 100; downX is where the press began
    // and dragged marks events after movement.
    juce::MouseEvent at (float x, int clicks = 1, float downX = 0.0f, bool dragged = false)
    {
        auto& view = spectrum();
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, 100.0f }, juce::ModifierKeys(),
                                 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &view, &view, now, { downX, 100.0f }, now, clicks,
                                 dragged);
    }

    // Press at `from`, move through `via` and release at the last of them.
    void drag (float from, const std::vector<float>& via)
    {
        auto& view = spectrum();
        view.mouseDown (at (from, 1, from));
        float last = from;
        for (float x : via)
        {
            view.mouseDrag (at (x, 1, from, true));
            last = x;
        }
        view.mouseUp (at (last, 1, from, true));
    }

    // Replays what a real double-click delivers: a single press and release, a second pair with
    // click count 2, then the double-click call.
    void doubleClick (float x)
    {
        auto& view = spectrum();
        view.mouseDown (at (x, 1, x));
        view.mouseUp (at (x, 1, x));
        view.mouseDown (at (x, 2, x));
        view.mouseUp (at (x, 2, x));
        view.mouseDoubleClick (at (x, 2, x));
    }
};

struct DragCase
{
    const char* name;
    const char* edge;             // which is grabbed: "low", "high" or neither
    std::vector<float> targets;   // in Hz on the view's axis, or beyond its edges
    float low, high;              // afterwards
    float tolerance;              // Hz, for the parameter's 1 Hz grid; 0: exactly
};

// Lets gtest print a failing case by its name.
void PrintTo (const DragCase& c, std::ostream* os) { *os << c.name; }

// Sentinel frequencies, mapped below to x = -40 and 720, outside the 680-pixel-wide view on either
// side.
constexpr float leftOfView = -1.0e9f, rightOfView = 1.0e9f;

class EditorRangeDrag : public EditorRange, public ::testing::WithParamInterface<DragCase>
{
};
}   // namespace

TEST_P (EditorRangeDrag, MovesTheGrabbedEdgeInOneGesture)
{
    const auto& c = GetParam();
    setPlain ("low", 1000.0f);
    setPlain ("high", 5000.0f);

    HostLog log (processor.apvts);
    const std::string edge = c.edge;
    const float lowX = geo.xOfFrequency (1000.0), highX = geo.xOfFrequency (5000.0);
    // With "none" the press lands halfway between the edges in pixels, away from both.
    const float from = edge == "low" ? lowX : edge == "high" ? highX : 0.5f * (lowX + highX);

    std::vector<float> xs;
    for (float hz : c.targets)
        xs.push_back (hz <= leftOfView ? -40.0f : hz >= rightOfView ? 720.0f : geo.xOfFrequency (hz));
    drag (from, xs);

    // Cases that end clamped against the other edge or an end of the range must match exactly; the
    // others allow for the parameter's 1 Hz grid.
    if (c.tolerance > 0.0f)
    {
        EXPECT_NEAR (plain ("low"), c.low, c.tolerance);
        EXPECT_NEAR (plain ("high"), c.high, c.tolerance);
    }
    else
    {
        EXPECT_EQ (plain ("low"), c.low);
        EXPECT_EQ (plain ("high"), c.high);
    }

    // A drag is one gesture: one begin, the values collapsed by HostLog into one entry, and one
    // end; a press between the edges must produce no events at all.
    const std::vector<std::string> expected = edge == "none"
                                                  ? std::vector<std::string> {}
                                                  : std::vector<std::string> { edge + " begin", edge + " value",
                                                                               edge + " end" };
    EXPECT_EQ (log.events, expected);
}

INSTANTIATE_TEST_SUITE_P (
    Drags, EditorRangeDrag,
    ::testing::Values (DragCase { "LowDown", "low", { 700.0f, 500.0f }, 500.0f, 5000.0f, 1.0f },
                       DragCase { "HighUp", "high", { 6000.0f, 8000.0f }, 1000.0f, 8000.0f, 1.0f },
                       DragCase { "LowUpAndBack", "low", { 3000.0f, 2000.0f }, 2000.0f, 5000.0f, 1.0f },
                       // Neither edge passes the other, however far the pointer goes.
                       DragCase { "LowStopsAtHigh", "low", { 3000.0f, 12000.0f }, 5000.0f, 5000.0f, 0.0f },
                       DragCase { "HighStopsAtLow", "high", { 2000.0f, 300.0f }, 1000.0f, 1000.0f, 0.0f },
                       // Off the view's ends: exactly the range's ends.
                       DragCase { "LowToTheLeftEnd", "low", { 400.0f, 20.0f }, 20.0f, 5000.0f, 0.0f },
                       DragCase { "LowPastTheLeftEnd", "low", { 400.0f, leftOfView }, 20.0f, 5000.0f, 0.0f },
                       DragCase { "HighToTheRightEnd", "high", { 9000.0f, 20000.0f }, 1000.0f, 20000.0f, 0.0f },
                       DragCase { "HighPastTheRightEnd", "high", { 9000.0f, rightOfView }, 1000.0f, 20000.0f, 0.0f },
                       // A press away from both edges moves nothing and tells the host nothing.
                       DragCase { "BetweenTheEdges", "none", { 300.0f, 9000.0f }, 1000.0f, 5000.0f, 0.0f }),
    [] (const auto& test) { return std::string (test.param.name); });

// A pointer within 4 px of an edge shows the resize cursor; 20 px inside the range, or far from
// both edges, it does not.
TEST_F (EditorRange, ThePointerTakesTheNearerEdgeAndShowsAResizeCursorOverIt)
{
    setPlain ("low", 1000.0f);
    setPlain ("high", 5000.0f);
    auto& view = spectrum();
    const float lowX = geo.xOfFrequency (1000.0), highX = geo.xOfFrequency (5000.0);

    const struct
    {
        float x;
        bool resize;
    } moves[] = { { lowX, true },    { lowX - 4.0f, true }, { highX + 4.0f, true }, { lowX + 20.0f, false },
                  { 300.0f, false }, { highX, true },       { 2.0f, false },        { 660.0f, false } };
    for (const auto& m : moves)
    {
        view.mouseMove (at (m.x));
        EXPECT_EQ (view.getMouseCursor() == juce::MouseCursor::LeftRightResizeCursor, m.resize) << m.x;
    }

    // Two edges on one spot: the pointer's side picks the one that can follow it.
    setPlain ("high", 1000.0f);
    // The edge keeps where it was taken: pressed 1 px off, it ends 1 px off the pointer.
    drag (lowX + 1.0f, { geo.xOfFrequency (3000.0) + 1.0f });
    // The press 1 px right of the shared spot took high, since low cannot rise past high, and low
    // stayed; the next press 1 px left takes low.
    EXPECT_NEAR (plain ("high"), 3000.0f, 1.0f);
    EXPECT_EQ (plain ("low"), 1000.0f);
    drag (lowX - 1.0f, { geo.xOfFrequency (400.0) - 1.0f });
    EXPECT_NEAR (plain ("low"), 400.0f, 1.0f);
}

// The log is created after the range is set, so only the double-click's own gesture is recorded;
// low returns to 20 Hz and high to 20000 Hz.
TEST_F (EditorRange, DoubleClickReturnsAnEdgeToItsDefaultInOneGesture)
{
    const struct
    {
        const char* edge;
        float defaultHz;
    } edges[] = { { "low", 20.0f }, { "high", 20000.0f } };

    for (const auto& e : edges)
    {
        SCOPED_TRACE (e.edge);
        setPlain ("low", 1000.0f);
        setPlain ("high", 5000.0f);
        const std::string edge = e.edge;
        HostLog log (processor.apvts);

        doubleClick (geo.xOfFrequency (edge == "low" ? 1000.0 : 5000.0));

        EXPECT_EQ (plain (e.edge), e.defaultHz);
        EXPECT_EQ (plain (edge == "low" ? "high" : "low"), edge == "low" ? 5000.0f : 1000.0f) << "the other stays";
        EXPECT_EQ (log.events, (std::vector<std::string> { edge + " begin", edge + " value", edge + " end" }));
    }
}

// The pixel 110 px down at 1500 Hz starts inside the range and unshaded; once low moves to 2500 Hz
// it lies outside and must darken below 60% of its first brightness, showing the view redrew from
// the host's value.
TEST_F (EditorRange, EdgesFollowTheHostsValuesOnTheNextFrame)
{
    auto& view = spectrum();
    const auto brightnessAt1500Hz = [&] {
        const auto image = editor_test::render (*editor);
        const auto bounds = view.getBounds();
        return image.getPixelAt (bounds.getX() + (int) geo.xOfFrequency (1500.0), bounds.getY() + 110)
            .getPerceivedBrightness();
    };
    const float unshaded = brightnessAt1500Hz();
    const float x = geo.xOfFrequency (2500.0);
    // Before the change no edge is at 2500 Hz, so no resize cursor; after it the same position
    // lies on the low edge.
    view.mouseMove (at (x));
    ASSERT_FALSE (view.getMouseCursor() == juce::MouseCursor::LeftRightResizeCursor);

    // Automation from the host's own thread; the view reads it on the message thread.
    auto* low = processor.apvts.getParameter ("low");
    std::thread host ([low] { low->setValueNotifyingHost (low->convertTo0to1 (2500.0f)); });
    host.join();

    EXPECT_TRUE (editor_test::pumpUntil ([&] { return brightnessAt1500Hz() < 0.6f * unshaded; }, 2000));
    view.mouseMove (at (x));
    EXPECT_TRUE (view.getMouseCursor() == juce::MouseCursor::LeftRightResizeCursor);
}

//==============================================================================
// The knobs as engineers' hands expect them: fine drags, the wheel, the
// keyboard, the value while dragging, and what each control does.
namespace
{
// Event times advance 1 ms per call through a static counter shared by every call, and each press
// is dated 300 ms before its event.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods)
{
    // Each event a moment after the one before (a slider takes two wheel
    // events with the same time for one).
    static juce::int64 tick = 0;
    const auto now = juce::Time::getCurrentTime() + juce::RelativeTime::milliseconds (++tick);
    return {
        juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down,
        now - juce::RelativeTime::milliseconds (300),      1,  false
    };
}
}   // namespace

// 50 px upwards moves a knob a fifth of its range; with Shift, Ctrl or Cmd
// held as the drag starts, a fiftieth. The value shows beside the knob while
// it is dragged, and the drag is one gesture for the host.
TEST_F (EditorInteraction, ModifierDragsAdjustFinelyAndTheValueShowsWhileDragging)
{
    // Depth starts at 55 on a 0 to 100 range: a plain 50 px drag adds a fifth, 20, giving 75; with
    // a modifier it adds a fiftieth, 2, giving 57.
    struct Case
    {
        const char* name;
        juce::ModifierKeys mods;
        float expected;
    };
    const Case cases[] = {
        { "plain", juce::ModifierKeys(), 75.0f },
        { "Shift", juce::ModifierKeys (juce::ModifierKeys::shiftModifier), 57.0f },
        { "Ctrl", juce::ModifierKeys (juce::ModifierKeys::ctrlModifier), 57.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setPlain ("depth", 55.0f);
        auto& slider = knob (0).getSlider();
        const int childrenBefore = editor->getNumChildComponents();
        const juce::Point<float> start { 100.0f, 60.0f }, end { 100.0f, 10.0f };
        // The left button is held for the press and the drags; the release carries only the
        // modifiers, since the button is then up.
        const auto held = c.mods.withFlags (juce::ModifierKeys::leftButtonModifier);
        slider.mouseDown (mouseAt (slider, start, start, held));
        slider.mouseDrag (mouseAt (slider, { 100.0f, 35.0f }, start, held));
        slider.mouseDrag (mouseAt (slider, end, start, held));
        // Counted before the release, while the drag is still in progress.
        EXPECT_EQ (editor->getNumChildComponents(), childrenBefore + 1) << "the value beside the knob";
        slider.mouseUp (mouseAt (slider, end, start, c.mods));
        EXPECT_NEAR (plain ("depth"), c.expected, 0.05f);
    }
}

// The wheel steps a knob up and down by the same amount; with keyboard
// focus the arrow keys do.
TEST_F (EditorInteraction, TheWheelAndTheArrowKeysStepAKnob)
{
    auto& slider = knob (1).getSlider();
    const float before = plain ("sens");
    // Up and down wheel events of equal size must cancel to within 1e-3.
    juce::MouseWheelDetails up {};
    up.deltaY = 0.25f;
    auto down = up;
    down.deltaY = -0.25f;
    const juce::Point<float> at { 100.0f, 30.0f };
    slider.mouseWheelMove (mouseAt (slider, at, at, {}), up);
    const float stepped = plain ("sens");
    EXPECT_GT (stepped, before);
    slider.mouseWheelMove (mouseAt (slider, at, at, {}), down);
    EXPECT_NEAR (plain ("sens"), before, 1e-3f);

    EXPECT_TRUE (slider.getWantsKeyboardFocus());
    EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_GT (plain ("sens"), before);
    // After one step up, two steps down must land below the starting value.
    EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_LT (plain ("sens"), before);
}

// Every control says what it does, in the words its parameter is defined with.
TEST_F (EditorInteraction, EveryControlHasItsParametersDescriptionAsATooltip)
{
    // Each control paired with its parameter id; the tooltip must equal the parameter's
    // description, and more than 10 characters rules out an empty or near-empty text.
    const std::pair<juce::SettableTooltipClient*, const char*> controls[] = {
        { &knob (0).getSlider(), kov::params::depth },
        { &knob (1).getSlider(), kov::params::sens },
        { &knob (2).getSlider(), kov::params::sharpness },
        { &knob (3).getSlider(), kov::params::mix },
        { &deltaButton(), kov::params::delta },
        { &bypassButton(), kov::params::bypass },
        { &detectorBox(), kov::params::detector },
    };
    for (const auto& [control, id] : controls)
    {
        SCOPED_TRACE (id);
        EXPECT_EQ (control->getTooltip(), juce::String (kov::params::definitionOf (id).description));
        EXPECT_GT (control->getTooltip().length(), 10);
    }
    // The preset box has no parameter, so only a nonempty tooltip is required.
    EXPECT_TRUE (presetBox().getTooltip().isNotEmpty());
}
