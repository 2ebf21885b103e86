// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// What the editor draws and where: palette and fonts, knob geometry, the
// meter's ballistics, the spectrum frame with its thresholds and focus range,
// and the window's layout, checked on images rendered without a display.

#include "editor_test_support.h"

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <cmath>
#include <limits>

using editor_test::isCopper;
using editor_test::pixelNear;
using editor_test::render;

namespace
{
// Returns the shared palette by reference, so each probe compares against the colours as they
// stand when it runs.
const auto& theme() { return kov::ui::mutableTheme(); }

// Width of `text` in pixels at the font's height. JUCE 8 measures it through GlyphArrangement and
// earlier versions ask the Font itself. The font test compares only ratios between these widths.
float widthOf (const juce::Font& font, const juce::String& text)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringWidth (font, text);
#else
    return font.getStringWidthFloat (text);
#endif
}

// Float pi for the rotary angles. The default sweep used below runs from 1.2 pi to 2.8 pi.
constexpr float pi = juce::MathConstants<float>::pi;

// Pushes a steady sine at a band's centre through the engine for `seconds`.
void feedSine (kov::ResonanceSuppressor& engine, kov::Telemetry& telemetry, double hz, double seconds,
               double rate = 44100.0)
{
    // Truncated sample count: 0.5 s at 44100 Hz gives 22050 samples.
    const int n = (int) (seconds * rate);
    // The phase is computed from i each time, so it does not drift over long runs. The amplitude
    // is 0.5, about -6 dBFS.
    for (int i = 0; i < n; ++i)
        engine.pushSample (0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
    // Telemetry is published once, after the last sample. The view sees only the engine's final
    // readings, not those of the hops in between.
    telemetry.publish (engine.readings());
}

// Pushes `samples` zeros. The tests use 256 for a single hop and 44100 for one second at 44.1 kHz.
void feedSilence (kov::ResonanceSuppressor& engine, kov::Telemetry& telemetry, int samples)
{
    for (int i = 0; i < samples; ++i)
        engine.pushSample (0.0f);
    // As with feedSine, one snapshot of the readings taken at the end.
    telemetry.publish (engine.readings());
}

// Quiet noise under a steady sine: every band's level lies on the display's
// scale, below its caption, and one band stands out.
void feedSineOverNoise (kov::ResonanceSuppressor& engine, kov::Telemetry& telemetry, double hz, double seconds,
                        double rate = 44100.0)
{
    // The fixed seed gives the same noise on every run, so the pixel expectations that depend on
    // it stay repeatable.
    juce::Random random (7);
    // Same truncation as in feedSine.
    const int n = (int) (seconds * rate);
    // The sine has amplitude 0.03. The noise is 0.005 * (nextFloat - 0.5), which lies in [-0.0025,
    // 0.0025) because nextFloat returns [0, 1).
    for (int i = 0; i < n; ++i)
        engine.pushSample (0.03f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate) +
                           0.005f * (random.nextFloat() - 0.5f));
    // Published once, after the whole run.
    telemetry.publish (engine.readings());
}

// The teal of a threshold mark, over whatever it is drawn on.
bool isTeal (juce::Colour c) { return c.getGreen() > c.getRed() + 40 && c.getBlue() > c.getRed() + 30; }

// Takes a double so that fractional band indices, such as 10.5, reach kov::bandCentreHz for the
// axis interpolation checks.
double centreHz (double band) { return kov::bandCentreHz (band); }
}   // namespace

//==============================================================================
// Palette and fonts
TEST (EditorTheme, SharedInstanceStartsAsTheDefaultPaletteAndStaysPut)
{
    // `first` is a reference to the shared instance. `fresh` is a new palette from the factory,
    // used as the baseline.
    auto& first = kov::ui::mutableTheme();
    const auto fresh = kov::ui::obsidianTheme();

    // Two calls return the same address, so every caller shares one palette object.
    EXPECT_EQ (&first, &kov::ui::mutableTheme());
    // Compares the shared palette with a fresh one. It matches only while no earlier test in this
    // process has changed it.
    EXPECT_EQ (first.background, fresh.background);
    EXPECT_EQ (first.accent, fresh.accent);
    EXPECT_EQ (first.smallSize, fresh.smallSize);
    // Pins the exact ARGB of background and accent as literal values, independent of the factory.
    EXPECT_EQ (first.background.getARGB(), 0xff0c0c0eu);
    EXPECT_EQ (first.accent.getARGB(), 0xffe8b24cu);
    // The geometry cases below bear this out: the knob stroke is 0.16 times the radius, for
    // example 0.16 * 54 = 8.64.
    EXPECT_FLOAT_EQ (first.knobArcRatio, 0.16f);

    // Every colour of the palette is opaque.
    for (auto c : { fresh.background, fresh.surface, fresh.surfaceRaised, fresh.track, fresh.outline, fresh.accent,
                    fresh.accentBright, fresh.accentDeep, fresh.teal, fresh.textPrimary, fresh.textSecondary,
                    fresh.textMuted, fresh.danger })
        EXPECT_EQ (c.getAlpha(), 0xff) << editor_test::hex (c);
}

TEST (EditorTheme, FontFactoriesGiveTheDefaultFacesAtPixelHeights)
{
    // Pixel heights: getHeight must return the requested 10, 11 and 22 exactly.
    const auto mono = kov::ui::monoFont (10.0f, true);
    EXPECT_EQ (mono.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    EXPECT_TRUE (mono.isBold());
    EXPECT_FLOAT_EQ (mono.getHeight(), 10.0f);

    const auto plain = kov::ui::sansFont (11.0f, false);
    EXPECT_EQ (plain.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_FALSE (plain.isBold());
    EXPECT_FLOAT_EQ (plain.getHeight(), 11.0f);

    const auto title = kov::ui::sansFont (22.0f, true);
    EXPECT_TRUE (title.isBold());
    EXPECT_FLOAT_EQ (title.getHeight(), 22.0f);
}

// The widths below are what separate a real monospaced face from a proportional one.
TEST (EditorTheme, DefaultFacesResolveToRealMonospacedAndProportionalFaces)
{
    // If the platform had no such faces the widths would not differ like this.
    const auto mono = kov::ui::monoFont (20.0f, true);
    // A zero width would mean the font measured nothing, which would make the equality on the next
    // line pass trivially.
    EXPECT_GT (widthOf (mono, "iiiiiiii"), 0.0f);
    // In a monospaced face eight i and eight M have the same width, within 0.01 px.
    EXPECT_NEAR (widthOf (mono, "iiiiiiii"), widthOf (mono, "MMMMMMMM"), 0.01f);

    const auto sans = kov::ui::sansFont (20.0f, false);
    // In a proportional face eight i must be narrower than two thirds of eight M.
    EXPECT_LT (widthOf (sans, "iiiiiiii") * 1.5f, widthOf (sans, "MMMMMMMM"));
}

//==============================================================================
// Knob drawing
struct KnobGeometryCase
{
    // Input area passed to knobGeometry. The remaining fields are the expected results.
    int x, y, w, h;
    // Expected box, radius, centre, stroke, arc radius and body radius.
    float boxX, boxY, boxW, boxH, radius, cx, cy, stroke, arcRadius, bodyRadius;
};

class EditorKnobGeometry : public ::testing::TestWithParam<KnobGeometryCase>
{
};

TEST_P (EditorKnobGeometry, MatchesTheArea)
{
    const auto& c = GetParam();
    // The 200 x 120 case traces as follows. A 6 px inset gives the box (6, 6, 188, 108). The
    // radius is half the smaller side, 54, and the centre is the box centre (100, 60). The stroke
    // is 0.16 * 54 = 8.64. The arc radius is 54 - 8.64 / 2 = 49.68. The body radius is 0.728 * 54
    // = 39.312.
    const auto k = kov::ui::knobGeometry (c.x, c.y, c.w, c.h);

    EXPECT_FLOAT_EQ (k.box.getX(), c.boxX);
    EXPECT_FLOAT_EQ (k.box.getY(), c.boxY);
    EXPECT_FLOAT_EQ (k.box.getWidth(), c.boxW);
    EXPECT_FLOAT_EQ (k.box.getHeight(), c.boxH);
    // Float geometry is compared within 1e-4, because values such as 0.728 * 54 are not exact in
    // binary.
    EXPECT_NEAR (k.radius, c.radius, 1e-4);
    EXPECT_NEAR (k.centre.x, c.cx, 1e-4);
    EXPECT_NEAR (k.centre.y, c.cy, 1e-4);
    EXPECT_NEAR (k.stroke, c.stroke, 1e-4);
    EXPECT_NEAR (k.arcRadius, c.arcRadius, 1e-4);
    EXPECT_NEAR (k.bodyRadius, c.bodyRadius, 1e-4);
}

// In the offset case the box is (16, 26, 100, 288), radius 50, centre (66, 170). At widths of 12
// px or less the box width clamps to 0 instead of going negative: 5 - 12 = -7 becomes 0. The
// radius, stroke, arc and body then all come out 0, while the centre stays at the box origin plus
// half the remaining size.
INSTANTIATE_TEST_SUITE_P (Areas, EditorKnobGeometry,
                          ::testing::Values (
                              // The worked 200 x 120 area.
                              KnobGeometryCase { 0, 0, 200, 120, 6, 6, 188, 108, 54, 100, 60, 8.64f, 49.68f, 39.312f },
                              // Taller than wide, offset: a circle of the smaller side, centred.
                              KnobGeometryCase { 10, 20, 112, 300, 16, 26, 100, 288, 50, 66, 170, 8.0f, 46.0f, 36.4f },
                              // The depth knob's slider: 200 x 152 less its 16 px value box.
                              KnobGeometryCase { 0, 0, 200, 136, 6, 6, 188, 124, 62, 100, 68, 9.92f, 57.04f, 45.136f },
                              // 12 px or less: nothing left to draw.
                              KnobGeometryCase { 0, 0, 12, 80, 6, 6, 0, 68, 0, 6, 40, 0, 0, 0 },
                              KnobGeometryCase { 0, 0, 5, 5, 6, 6, 0, 0, 0, 6, 6, 0, 0, 0 }));

TEST (EditorKnobDrawing, HalfWayKnobShowsValueArcBodyAndUprightPointer)
{
    // A local look-and-feel, so the drawing is exercised without an editor or a window.
    kov::ui::KovLookAndFeel lnf;
    // The slider is only passed as the component argument; its own value is not used here.
    juce::Slider slider;
    juce::Image image (juce::Image::ARGB, 200, 120, true);
    {
        juce::Graphics g (image);
        // Background first, so that probes where nothing should be drawn can demand an exact match
        // with tolerance 0.
        g.fillAll (theme().background);
        // Position 0.5 of the default 1.2 pi .. 2.8 pi sweep points straight up.
        lnf.drawRotarySlider (g, 0, 0, 200, 120, 0.5f, 1.2f * pi, 2.8f * pi, slider);
    }

    const auto k = kov::ui::knobGeometry (0, 0, 200, 120);
    // With this geometry cx = 100, cy = 60 and a = round(49.68) = 50. The arc probes therefore
    // land at (50, 60), (150, 60) and (100, 110).
    const int cx = (int) k.centre.x, cy = (int) k.centre.y;
    const int a = (int) std::round (k.arcRadius);

    // The angle at position 0.5 is 1.2 pi + 0.5 * 1.6 pi = 2 pi, straight up. The arc's filled
    // part runs from 216 degrees, past nine o'clock at 270, to 360.
    EXPECT_TRUE (pixelNear (image, cx - a, cy, theme().accent, 6)) << "value arc at nine o'clock";
    // Three o'clock is 450 degrees, past the value angle of 360, so it shows only the track.
    EXPECT_TRUE (pixelNear (image, cx + a, cy, theme().track, 6)) << "bare track at three o'clock";
    // The pointer probe is at cy - (int)(0.6 * 39.312) = 60 - 23 = 37.
    EXPECT_TRUE (pixelNear (image, cx, cy - (int) (0.6f * k.bodyRadius), theme().accentBright, 6))
        << "pointer, upright";
    // Body probe at 60 + 19 = 79. The body colour is given as a literal, with tolerance 2.
    EXPECT_TRUE (pixelNear (image, cx, cy + (int) (0.5f * k.bodyRadius), juce::Colour (0xff2e2e32), 2)) << "body";
    // At 60 + 23 = 83, the mirror of the pointer probe. The body colour there shows the pointer is
    // drawn only on the value side.
    EXPECT_TRUE (pixelNear (image, cx, cy + (int) (0.6f * k.bodyRadius), juce::Colour (0xff2e2e32), 2))
        << "no pointer below";
    // Six o'clock, 180 degrees, lies in the gap between the sweep's end at 144 degrees (2.8 pi
    // wrapped) and its start at 216.
    EXPECT_TRUE (pixelNear (image, cx, cy + a, theme().background, 0)) << "the gap at six o'clock stays empty";
    // (3, 3) lies inside the 6 px inset, so nothing may touch it.
    EXPECT_TRUE (pixelNear (image, 3, 3, theme().background, 0)) << "nothing in the 6 px margin";
}

TEST (EditorKnobDrawing, EmptyAndFullKnobsDifferOnlyWhereTheValueArcRuns)
{
    kov::ui::KovLookAndFeel lnf;
    juce::Slider slider;
    // Each call draws into a fresh image with the same background. The two results differ only by
    // the slider position.
    auto draw = [&] (float pos) {
        juce::Image image (juce::Image::ARGB, 200, 120, true);
        juce::Graphics g (image);
        g.fillAll (theme().background);
        lnf.drawRotarySlider (g, 0, 0, 200, 120, pos, 1.2f * pi, 2.8f * pi, slider);
        return image;
    };
    // Position 0 puts the value angle at the sweep's start, 216 degrees, so no value arc is drawn.
    const auto empty = draw (0.0f);
    // Position 1 ends the value arc at 2.8 pi, which wraps to 144 degrees.
    const auto full = draw (1.0f);
    const auto k = kov::ui::knobGeometry (0, 0, 200, 120);
    const int cx = (int) k.centre.x, cy = (int) k.centre.y, a = (int) std::round (k.arcRadius);

    // Twelve o'clock, 360 degrees, is past the empty knob's value angle but inside the full knob's
    // arc.
    EXPECT_TRUE (pixelNear (empty, cx, cy - a, theme().track, 6));
    EXPECT_TRUE (pixelNear (full, cx, cy - a, theme().accent, 6));
    // Three o'clock, 450 degrees, is covered only by the full knob's arc.
    EXPECT_TRUE (pixelNear (empty, cx + a, cy, theme().track, 6));
    EXPECT_TRUE (pixelNear (full, cx + a, cy, theme().accent, 6));
}

//==============================================================================
// Level meter
struct MeterTargetCase
{
    // Linear peak, as published by the audio thread.
    float peak;
    // Expected meter target in 0..1.
    float target;
};

class EditorMeterTarget : public ::testing::TestWithParam<MeterTargetCase>
{
};

TEST_P (EditorMeterTarget, IsLinearInDecibelsFromMinus60ToFullScale)
{
    // Worked values: 0.5 is -6.02 dB, and (60 - 6.02) / 60 = 0.89966. 0.1 is -20 dB, giving 40 /
    // 60 = 2/3. 0.001 is exactly -60 dB and gives 0.
    EXPECT_NEAR (kov::ui::MeterComponent::targetForPeak (GetParam().peak), GetParam().target, 1e-4);
}

// Everything below -60 dB maps to 0, and so do zero, negative peaks and NaN. Peaks above full
// scale, such as 4.0 (+12 dB), clamp to 1.
INSTANTIATE_TEST_SUITE_P (Peaks, EditorMeterTarget,
                          ::testing::Values (MeterTargetCase { 1.0f, 1.0f }, MeterTargetCase { 0.5f, 0.89966f },
                                             MeterTargetCase { 0.1f, 2.0f / 3.0f }, MeterTargetCase { 0.001f, 0.0f },
                                             MeterTargetCase { 1.0e-6f, 0.0f }, MeterTargetCase { 0.0f, 0.0f },
                                             MeterTargetCase { -0.5f, 0.0f },
                                             MeterTargetCase { std::numeric_limits<float>::quiet_NaN(), 0.0f },
                                             MeterTargetCase { 4.0f, 1.0f }));

TEST (EditorMeter, RisesAtOnceAndFallsAFifthOfTheWayPerTick)
{
    kov::Telemetry levels;
    // The meter reads the input peak from `levels`. It takes a fresh value only when timerCallback
    // runs, which this test calls by hand.
    kov::ui::MeterComponent meter (levels, kov::ui::MeterComponent::input, "IN");
    EXPECT_EQ (meter.getDisplayLevel(), 0.0f);

    // publishPeaks sets both peaks at once. Passing the current output peak back leaves that side
    // unchanged.
    levels.publishPeaks (1.0f, levels.outputPeakLevel());
    meter.timerCallback();
    // The rise is instant: one tick takes the display from 0 straight to the target of 1.
    EXPECT_FLOAT_EQ (meter.getDisplayLevel(), 1.0f);

    levels.publishPeaks (0.0f, levels.outputPeakLevel());
    // Toward a silent target each tick keeps four fifths: 1 becomes 0.8, 0.64, 0.512 and then
    // 0.4096.
    for (float expected : { 0.8f, 0.64f, 0.512f, 0.4096f })
    {
        meter.timerCallback();
        EXPECT_NEAR (meter.getDisplayLevel(), expected, 1e-6);
    }

    // Instant rise from wherever it is.
    levels.publishPeaks (0.5f, levels.outputPeakLevel());
    meter.timerCallback();
    // From 0.4096, a 0.5 peak (target 0.89966) is reached in a single tick, with no ramp up.
    EXPECT_NEAR (meter.getDisplayLevel(), 0.89966f, 1e-4);

    // Checks the step function on its own: a target above the current level is taken at once.
    EXPECT_FLOAT_EQ (kov::ui::MeterComponent::nextDisplayLevel (0.2f, 0.7f), 0.7f);
}

TEST (EditorMeter, EachModeReadsItsOwnPeak)
{
    kov::Telemetry levels;
    kov::ui::MeterComponent in (levels, kov::ui::MeterComponent::input, "IN");
    kov::ui::MeterComponent out (levels, kov::ui::MeterComponent::output, "OUT");

    // The input peak is set to 1 first, then the output to 0.1. Each call passes the other side's
    // current value back so it is kept.
    levels.publishPeaks (1.0f, levels.outputPeakLevel());
    levels.publishPeaks (levels.inputPeakLevel(), 0.1f);
    in.timerCallback();
    out.timerCallback();
    EXPECT_FLOAT_EQ (in.getDisplayLevel(), 1.0f);
    // The output meter reads only its own peak: 0.1 is -20 dB, which maps to 2/3.
    EXPECT_NEAR (out.getDisplayLevel(), 2.0f / 3.0f, 1e-5);
}

TEST (EditorMeter, TimerPollsThePublishedPeakOnItsOwn)
{
    kov::Telemetry levels;
    kov::ui::MeterComponent meter (levels, kov::ui::MeterComponent::output, "OUT");
    // No timerCallback call here. The display can change only when pumping lets the meter's own
    // timer fire, and pumpUntil gives up after 2000 ms.
    levels.publishPeaks (levels.inputPeakLevel(), 1.0f);

    EXPECT_TRUE (editor_test::pumpUntil ([&] { return meter.getDisplayLevel() >= 1.0f; }, 2000));
}

TEST (EditorMeter, PaintsTrackWhenSilentAndColouredBarsByLevel)
{
    kov::Telemetry levels;
    kov::ui::MeterComponent in (levels, kov::ui::MeterComponent::input, "IN");
    kov::ui::MeterComponent out (levels, kov::ui::MeterComponent::output, "OUT");
    // The editor's meter size. The bar area is then (2, 2, 20, 363), so the bar spans y 2 to 365.
    in.setSize (24, 382);
    out.setSize (24, 382);

    // Bar area (2, 2, 20, 363); probe its middle column.
    auto silent = render (in);
    // Silent meters draw the bare track along the whole column, at y 20 and at y 360.
    EXPECT_TRUE (pixelNear (silent, 12, 20, theme().track, 0));
    EXPECT_TRUE (pixelNear (silent, 12, 360, theme().track, 0));

    levels.publishPeaks (1.0f, levels.outputPeakLevel());
    levels.publishPeaks (levels.inputPeakLevel(), 1.0f);
    in.timerCallback();
    out.timerCallback();
    auto fullIn = render (in);
    auto fullOut = render (out);
    // At full scale the whole bar, for input and output alike, is in the danger colour.
    EXPECT_TRUE (pixelNear (fullIn, 12, 20, theme().danger, 0));
    EXPECT_TRUE (pixelNear (fullIn, 12, 360, theme().danger, 0));
    EXPECT_TRUE (pixelNear (fullOut, 12, 200, theme().danger, 0));

    // One tick down from full: 0.8, no longer in danger. The bar top lies at
    // 365 - 0.8 * 363 = 74.6.
    levels.publishPeaks (0.0f, levels.outputPeakLevel());
    levels.publishPeaks (levels.inputPeakLevel(), 0.0f);
    in.timerCallback();
    out.timerCallback();
    auto fallingIn = render (in);
    auto fallingOut = render (out);
    // Below full scale the colours differ: the input bar is teal and the output bar accent.
    EXPECT_TRUE (pixelNear (fallingIn, 12, 200, theme().teal, 0));
    EXPECT_TRUE (pixelNear (fallingOut, 12, 200, theme().accent, 0));
    // Just above the bar top at 74.6 the column still shows track; just below it, bar colour.
    EXPECT_TRUE (pixelNear (fallingIn, 12, 70, theme().track, 0));
    EXPECT_TRUE (pixelNear (fallingIn, 12, 80, theme().teal, 0));

    // The caption sits in the bottom 15 px, below the track.
    int captionPixels = 0;
    // Rows 367 to 381 are the 15 caption rows below the track, which ends at 365.
    for (int y = 367; y < 382; ++y)
        for (int x = 0; x < 24; ++x)
            captionPixels += fallingIn.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    // Anything drawn there raises the alpha above 0. The caption has to leave more than five such
    // pixels.
    EXPECT_GT (captionPixels, 5);
}

TEST (EditorMeter, TinyMetersDrawNoBarOutsideTheirBounds)
{
    kov::Telemetry levels;
    // The peak is published before the meter exists, and its first tick reads it.
    levels.publishPeaks (1.0f, levels.outputPeakLevel());
    kov::ui::MeterComponent meter (levels, kov::ui::MeterComponent::input, "IN");
    meter.timerCallback();

    // Heights 12 and 0 leave no room for a bar area. Those renders only have to complete without
    // drawing out of bounds.
    for (int h : { 20, 12, 0 })
    {
        meter.setSize (24, h);
        auto image = render (meter);   // must not draw a negative-height bar
        if (h == 20)
        {
            // At height 20 the top inset of 2 plus the 17 px below the bar (382 - 363 - 2) leave a
            // 1 px bar area at y 2. The tolerance of 40 allows for a partly covered pixel.
            EXPECT_TRUE (pixelNear (image, 12, 2, theme().danger, 40)) << "a 1 px bar area";
        }
    }
}

//==============================================================================
// Spectrum view
TEST (EditorSpectrum, GeometryAtTheEditorsSize)
{
    // For the editor's spectrum panel the numbers are these. An 8 px margin each side leaves 664
    // px for 22 slots, each 664 / 22 = 30.18 px wide. The bar takes 0.72 of its slot. The height
    // 150 less 16 gives 134 usable px, with the baseline at 142.
    const auto geo = SpectrumView::geometryFor (680.0f, 150.0f);
    EXPECT_NEAR (geo.slotWidth, 664.0f / 22.0f, 1e-4);
    EXPECT_NEAR (geo.barWidth, 0.72f * 664.0f / 22.0f, 1e-4);
    EXPECT_FLOAT_EQ (geo.usableHeight, 134.0f);
    EXPECT_FLOAT_EQ (geo.baseline, 142.0f);
    ASSERT_EQ (geo.numGridLines, 3);
    // Grid lines at the truncated quarters of 150: 37.5 becomes 37, then 75, and 112.5 becomes
    // 112.
    EXPECT_EQ (geo.gridY[0], 37);
    EXPECT_EQ (geo.gridY[1], 75);
    EXPECT_EQ (geo.gridY[2], 112);
    // Bars start at the left edge of their slot: barX(21) = 8 + 21 * 30.18 = 641.8.
    EXPECT_FLOAT_EQ (geo.barX (0), 8.0f);
    EXPECT_NEAR (geo.barX (21), 641.8f, 0.05f);

    // The grid runs from x = 6 to w - 6, so at width 12 it would have no length and none is drawn.
    // At 13 all three lines appear.
    EXPECT_EQ (SpectrumView::geometryFor (12.0f, 150.0f).numGridLines, 0);
    EXPECT_EQ (SpectrumView::geometryFor (13.0f, 150.0f).numGridLines, 3);
}

class EditorSpectrumFrame : public ::testing::Test
{
protected:
    // The focus range lives in this processor's parameters. The view reads it, not the engine.
    VelmoraProcessor processor;   // its tree state holds the focus range
    kov::ResonanceSuppressor engine;
    // Filled only by the feed helpers, so each test controls exactly which readings the view
    // draws.
    kov::Telemetry telemetry;   // what the processor would publish of the engine's hops
    // Declared after the processor and telemetry it refers to, so both exist before the view is
    // built.
    SpectrumView view { telemetry, processor.apvts };

    // Must match the size geometryFor is given for `geo`. Otherwise the column probes miss the
    // bars.
    void SetUp() override { view.setSize (680, 150); }

    // As a host sets it; the view reads it on its next frame.
    void setRange (float lowHz, float highHz)
    {
        // Each edge is set from a frequency in Hz through its parameter's convertTo0to1, as a host
        // would set the normalised value.
        for (auto [id, hz] : { std::pair { "low", lowHz }, { "high", highHz } })
        {
            auto* p = processor.apvts.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (hz));
        }
        // Runs the view's timer step by hand so the new range is read before the next render,
        // without pumping.
        view.timerCallback();
    }

    // The view's geometry at the size set in SetUp, recomputed here to place the probes.
    const SpectrumView::Geometry geo = SpectrumView::geometryFor (680.0f, 150.0f);

    // Middle of a band's bar: for band 0, 8 + 21.73 / 2 = 18.87, which truncates to column 18.
    int columnCentre (int band) const { return (int) (geo.barX (band) + geo.barWidth * 0.5f); }

    // Scans every row of the column's centre for the copper of a cut.
    bool columnHasCopper (const juce::Image& image, int band) const
    {
        for (int y = 0; y < 150; ++y)
            if (isCopper (image.getPixelAt (columnCentre (band), y)))
                return true;
        return false;
    }
};

TEST_F (EditorSpectrumFrame, EmptyBarsShowPanelGridAndCaptionOnly)
{
    engine.prepare (44100.0, 1);
    // 256 silent samples make one hop. Levels sit far below -60 dB and nothing is cut, so the
    // frame is drawn with empty bars.
    feedSilence (engine, telemetry, 256);   // one hop: every level near -120 dB, no cut
    ASSERT_LT (telemetry.levelDb (5), -60.0f);

    const auto image = render (view);
    // The grid colour is the track colour at alpha 0x99, blended over the panel surface.
    const auto grid = theme().surface.overlaidWith (theme().track.withAlpha ((juce::uint8) 0x99));

    for (int y : { 37, 75, 112 })
    {
        // Each grid line is 1 px thick: the rows just above and below it show the bare surface,
        // exactly.
        EXPECT_TRUE (pixelNear (image, 300, y, grid, 1)) << "grid line at " << y;
        EXPECT_TRUE (pixelNear (image, 300, y - 1, theme().surface, 0));
        EXPECT_TRUE (pixelNear (image, 300, y + 1, theme().surface, 0));
    }
    // Probed on the lines clear of the range edges' handles, which sit half-way down.
    for (int y : { 37, 112 })
    {
        // The probes at x 4 and 675 lie outside the grid's span of 6 to w - 6.
        EXPECT_TRUE (pixelNear (image, 4, y, theme().surface, 0)) << "grid starts at x = 6";
        EXPECT_TRUE (pixelNear (image, 675, y, theme().surface, 0)) << "grid ends at w - 6";
    }
    EXPECT_TRUE (pixelNear (image, 4, 60, theme().surface, 0)) << "panel";
    // At y 140, just above the baseline, a band with no level shows the panel.
    EXPECT_TRUE (pixelNear (image, columnCentre (10), 140, theme().surface, 0)) << "no level bar";
    // The panel's rounded corner leaves the image's corner pixel fully transparent.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "rounded corner";

    // Counts pixels in the top-left area that differ from the surface by more than 20. Caption
    // text produces such pixels.
    int captionPixels = 0;
    for (int y = 6; y < 20; ++y)
        for (int x = 10; x < 200; ++x)
            captionPixels += editor_test::distance (image.getPixelAt (x, y), theme().surface) > 20 ? 1 : 0;
    EXPECT_GT (captionPixels, 30) << "caption at the top left";
}

TEST_F (EditorSpectrumFrame, BeforeTheFirstHopEveryBarIsFullAndUncut)
{
    // No engine feed and no publish: the untouched telemetry draws every bar at full height, with
    // no cut.
    const auto image = render (view);
    // The level bar colour is textMuted at alpha 0xd9 over the surface. Comparing at y 30 and y
    // 135 shows the bar spans the height.
    const auto levelBar = theme().surface.overlaidWith (theme().textMuted.withAlpha ((juce::uint8) 0xd9));

    for (int band = 0; band < 22; ++band)
    {
        EXPECT_TRUE (pixelNear (image, columnCentre (band), 30, levelBar, 1)) << "band " << band;
        EXPECT_TRUE (pixelNear (image, columnCentre (band), 135, levelBar, 1)) << "band " << band;
        EXPECT_FALSE (columnHasCopper (image, band)) << "band " << band;
    }

    // Between two bars: the 28 % gap of the slot shows the panel.
    const int gapX = (int) (geo.barX (4) + geo.barWidth + 0.14f * geo.slotWidth);
    EXPECT_TRUE (pixelNear (image, gapX, 100, theme().surface, 0));
}

TEST_F (EditorSpectrumFrame, CopperShowsInExactlyTheBandsThatAreCut)
{
    engine.prepare (44100.0, 1);
    // These are the same four values as the other sine tests. The comment in the line above
    // explains the choice.
    engine.setParameters (100.0f, 20.0f, 55.0f, 100.0f);   // tolerant: only the sine and its skirts are cut
    const int resonant = 11;
    // A sine at band 11's centre frequency, for 0.5 s at the default 44.1 kHz.
    feedSine (engine, telemetry, kov::bandCentreHz (resonant), 0.5);

    // Preconditions, not the check itself: if the engine cuts less, the pixel assertions below
    // would not apply.
    ASSERT_GT (telemetry.cutDb (resonant), 2.0f);
    ASSERT_GT (telemetry.levelDb (resonant), -50.0f);

    const auto image = render (view);
    int cutBands = 0, uncutBands = 0;

    for (int band = 0; band < 22; ++band)
    {
        const float cut = telemetry.cutDb (band);
        // Only bands cut clearly (over 2 dB) and loud enough (over -50 dB) are checked for copper.
        // Bands cut between 0.1 and 2 dB are left unchecked either way.
        if (cut > 2.0f && telemetry.levelDb (band) > -50.0f)
        {
            ++cutBands;
            // The copper hangs from the top of the level bar, capped in accentBright.
            const float top = geo.baseline -
                              juce::jlimit (0.0f, 1.0f, (telemetry.levelDb (band) + 60.0f) / 60.0f) * geo.usableHeight;
            // Four rows under the top lies inside the copper that hangs down from it.
            EXPECT_TRUE (isCopper (image.getPixelAt (columnCentre (band), (int) top + 4))) << "band " << band;
            // The cap sits on the first whole row at or below the top. The tolerance of 40 absorbs
            // antialiasing.
            EXPECT_TRUE (pixelNear (image, columnCentre (band), (int) std::ceil (top), theme().accentBright, 40))
                << "cap, band " << band;
        }
        else if (cut < 0.1f)
        {
            ++uncutBands;
            EXPECT_FALSE (columnHasCopper (image, band)) << "band " << band;
        }
    }

    EXPECT_GE (cutBands, 1);
    // The cut has to stay local: at least ten bands must be practically uncut (under 0.1 dB).
    EXPECT_GE (uncutBands, 10);
}

TEST_F (EditorSpectrumFrame, SilentBandsThatAreStillCutShowOnlyTheCapOnTheBaseline)
{
    // With sens at 100 the tolerated excess is below zero: in silence every
    // level sits at the mean, far under -60 dB, and every band is cut a little.
    engine.prepare (44100.0, 1);
    // Differs from the other tests only in the second value, 100 instead of 20.
    engine.setParameters (100.0f, 100.0f, 55.0f, 100.0f);
    // One second of silence at 44.1 kHz, long enough for the cut to settle at a small nonzero
    // value in every band.
    feedSilence (engine, telemetry, 44100);
    ASSERT_LT (telemetry.levelDb (7), -60.0f);
    ASSERT_GT (telemetry.cutDb (7), 1.0f);

    const auto image = render (view);
    for (int band = 0; band < 22; ++band)
    {
        const int x = columnCentre (band);
        // With no level to hang from, the cap lies exactly on the baseline row, 142.
        EXPECT_TRUE (pixelNear (image, x, 142, theme().accentBright, 0)) << "cap on the baseline, band " << band;
        // Rows 140 and 146 stay bare surface: the cap is thin and no copper body is drawn.
        EXPECT_TRUE (pixelNear (image, x, 140, theme().surface, 0)) << "nothing above it, band " << band;
        EXPECT_TRUE (pixelNear (image, x, 146, theme().surface, 0)) << "nothing below it, band " << band;
        EXPECT_FALSE (columnHasCopper (image, band)) << "band " << band;
    }
}

//==============================================================================
// Spectrum view: the threshold marks and the focus range
TEST (EditorSpectrumAxis, BandCentresSitMidBarAndTheRangesEndsAtTheViewsEdges)
{
    // Same 680 x 150 geometry as the editor's panel.
    const auto geo = SpectrumView::geometryFor (680.0f, 150.0f);

    // A fractional band index lies as far between two bars' middles.
    for (double band : { 0.0, 1.0, 7.0, 10.5, 20.25, 21.0 })
        EXPECT_NEAR (geo.xOfFrequency (centreHz (band)), 8.0 + (band + 0.36) * geo.slotWidth, 1e-3) << band;

    const struct
    {
        double hz;
        float x;
    } ends[] = { { 20.0, 0.0f },      { 20000.0, 680.0f }, { 5.0, 0.0f },
                 { 96000.0, 680.0f }, { -1.0, 0.0f },      { std::numeric_limits<double>::quiet_NaN(), 0.0f } };
    for (const auto& e : ends)
        EXPECT_EQ (geo.xOfFrequency (e.hz), e.x) << e.hz << " Hz";

    // Exactly the range's ends at and beyond the view's edges.
    for (double x : { 0.0, -40.0, -std::numeric_limits<double>::infinity() })
        EXPECT_EQ (geo.frequencyAtX (x), 20.0) << x;
    // At or right of the width, including infinity, it reads exactly 20 kHz.
    for (double x : { 680.0, 700.0, std::numeric_limits<double>::infinity() })
        EXPECT_EQ (geo.frequencyAtX (x), 20000.0) << x;
}

TEST (EditorSpectrumAxis, RisesSmoothlyAndInvertsAtAnySize)
{
    // Down to 10 px wide, where each bar slot is a fraction of a pixel.
    for (float width : { 680.0f, 300.0f, 40.0f, 10.0f })
    {
        SCOPED_TRACE (width);
        const auto geo = SpectrumView::geometryFor (width, 150.0f);

        // No jumps: 3000 steps of equal ratio from 20 Hz to 20 kHz.
        float lastX = geo.xOfFrequency (20.0);
        for (int i = 1; i <= 3000; ++i)
        {
            // Steps of equal ratio 1000^(1/3000) cover 20 Hz to 20 kHz in 3000 steps.
            const double hz = 20.0 * std::pow (1000.0, i / 3000.0);
            const float x = geo.xOfFrequency (hz);
            // Each step must move strictly right, so the mapping never stalls or runs backwards.
            ASSERT_GT (x, lastX) << hz;
            // No single step may jump more than 2 % of the width. Otherwise a seam between bands
            // would show.
            ASSERT_LT (x - lastX, 0.02f * width) << hz;
            lastX = x;
        }

        for (int i = 1; i < 100; ++i)
        {
            const double x = (double) width * i / 100.0;
            // The mapping round-trips: x to frequency and back lands within 0.1 % of the width.
            EXPECT_NEAR (geo.xOfFrequency (geo.frequencyAtX (x)), x, 1e-3 * width) << x;
        }
    }
}

struct MarkCase
{
    // Threshold level in dB as the telemetry reports it.
    float db;
    // Expected height fraction, or nullopt when no mark is drawn.
    std::optional<float> fraction;
};

// Prints the case as its dB value, so a failing parameter is named readably.
static void PrintTo (const MarkCase& c, std::ostream* os) { *os << c.db << " dB"; }

class EditorSpectrumMark : public ::testing::TestWithParam<MarkCase>
{
};

TEST_P (EditorSpectrumMark, FollowsTheBarsScaleAndDropsWhatIsOffIt)
{
    const auto mark = SpectrumView::markFraction (GetParam().db);
    // A mark must be present exactly when the case expects one, before any value is compared.
    ASSERT_EQ (mark.has_value(), GetParam().fraction.has_value());
    if (mark)
    {
        EXPECT_NEAR (*mark, *GetParam().fraction, 1e-6);
    }
}

// The mark follows the bars' scale, (dB + 60) / 60: -30 dB gives 0.5 and -59.4 gives 0.01. Levels
// at 0 dB or above, including infinity, clamp to 1. -60 dB and below, minus infinity and NaN give
// no mark.
INSTANTIATE_TEST_SUITE_P (Levels, EditorSpectrumMark,
                          ::testing::Values (MarkCase { -30.0f, 0.5f }, MarkCase { -59.4f, 0.01f },
                                             MarkCase { 0.0f, 1.0f }, MarkCase { 6.0f, 1.0f },
                                             MarkCase { std::numeric_limits<float>::infinity(), 1.0f },
                                             MarkCase { -60.0f, std::nullopt }, MarkCase { -90.0f, std::nullopt },
                                             MarkCase { -std::numeric_limits<float>::infinity(), std::nullopt },
                                             MarkCase { std::numeric_limits<float>::quiet_NaN(), std::nullopt }));

TEST_F (EditorSpectrumFrame, AdaptiveDetectorMarksEachBandsThresholdAndWhereItsCutsSit)
{
    engine.prepare (44100.0, 1);
    // The adaptive detector publishes per-band thresholds and filter centres, which the view draws
    // as marks.
    engine.setDetector (kov::Detector::adaptive);
    engine.setParameters (100.0f, 20.0f, 55.0f, 100.0f);
    const int resonant = 11;
    // The sine over quiet noise lifts every band onto the display's scale. Their thresholds are
    // then above -60 dB and get a mark.
    feedSineOverNoise (engine, telemetry, centreHz (resonant), 0.5);
    ASSERT_GT (telemetry.cutDb (resonant), 2.0f);

    const auto image = render (view);
    int marked = 0;
    for (int band = 0; band < 22; ++band)
    {
        SCOPED_TRACE (band);
        // Bands whose threshold is off the scale get no mark and are skipped.
        const auto mark = SpectrumView::markFraction (telemetry.thresholdDb (band));
        if (! mark)
            continue;

        // A 2 px tick across the bar at the threshold's height, and teal
        // nowhere else in the column.
        ++marked;
        // Row of the threshold in the bars' coordinates. A fraction of 0.5 gives round(142 - 67) =
        // 75.
        const int row = (int) std::round (geo.baseline - *mark * geo.usableHeight);
        int tealRows = 0;
        for (int y = 0; y < 150; ++y)
            if (isTeal (image.getPixelAt (columnCentre (band), y)))
            {
                ++tealRows;
                // Teal rows have to lie within 1.5 of row - 0.5, that is, on the two rows at and
                // just above the computed row.
                EXPECT_NEAR (y, row - 0.5, 1.5);
            }
        // Exactly two teal rows in the column: the tick is 2 px, and teal appears nowhere else.
        EXPECT_EQ (tealRows, 2);
    }
    // Allows a few bands whose threshold falls off the scale.
    EXPECT_GE (marked, 18);

    // Under the resonant band's baseline, a copper mark at its filter's frequency.
    const float filterX = geo.xOfFrequency (telemetry.centreHz (resonant));
    // Five rows below the baseline, in the strip under the bars.
    EXPECT_TRUE (isCopper (image.getPixelAt ((int) filterX, (int) geo.baseline + 5)));
    for (int band : { 2, 5, 18 })
        if (telemetry.cutDb (band) < 0.1f)
        {
            // Only bands that are really uncut are checked, so nothing hangs on how the cut
            // spreads to neighbouring bands.
            EXPECT_FALSE (isCopper (image.getPixelAt (columnCentre (band), (int) geo.baseline + 5))) << band;
        }
}

TEST_F (EditorSpectrumFrame, ClassicDetectorDrawsNoThresholdOrFilterMarks)
{
    engine.prepare (44100.0, 1);
    // Same signal and settings as the adaptive test. Only the detector differs.
    engine.setDetector (kov::Detector::classic);
    engine.setParameters (100.0f, 20.0f, 55.0f, 100.0f);
    feedSineOverNoise (engine, telemetry, centreHz (11), 0.5);
    ASSERT_GT (telemetry.cutDb (11), 2.0f);
    // Shows that the missing marks below are due to the detector choice, not to thresholds off the
    // scale.
    ASSERT_TRUE (SpectrumView::markFraction (telemetry.thresholdDb (11)).has_value())
        << "a threshold the adaptive detector would have marked";

    const auto image = render (view);
    int teal = 0, copperBelowBaseline = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 680; ++x)
        {
            teal += isTeal (image.getPixelAt (x, y)) ? 1 : 0;
            // Counts copper only below the baseline, where filter marks would go. Copper in the
            // bars above is allowed.
            copperBelowBaseline += y > (int) geo.baseline && isCopper (image.getPixelAt (x, y)) ? 1 : 0;
        }
    EXPECT_EQ (teal, 0);
    EXPECT_EQ (copperBelowBaseline, 0);
}

struct RangeCase
{
    float low, high;
    // Inclusive band span expected to stay unshaded.
    int firstInside, lastInside;   // bands left unshaded; none when first > last
};

// Names each case by its range in Hz.
static void PrintTo (const RangeCase& c, std::ostream* os) { *os << c.low << " to " << c.high << " Hz"; }

// The spectrum frame fixture with a parameter added: each case gets its own processor, view and
// telemetry.
class EditorSpectrumRange : public EditorSpectrumFrame, public ::testing::WithParamInterface<RangeCase>
{
};

TEST_P (EditorSpectrumRange, ShadesExactlyTheBandsOutsideIt)
{
    // Before the first hop every bar stands full: one colour to compare.
    const auto bar = theme().surface.overlaidWith (theme().textMuted.withAlpha ((juce::uint8) 0xd9));
    const auto& c = GetParam();
    // Sets both edges and runs the view's timer step once, so the render sees the new range.
    setRange (c.low, c.high);
    const auto image = render (view);

    for (int band = 0; band < 22; ++band)
    {
        // Below the edges' handles, which sit half-way down.
        const auto pixel = image.getPixelAt (columnCentre (band), 110);
        // Bands inside the span must match the bar within 1. A firstInside greater than lastInside
        // makes this false for every band, so all of them are checked as shaded.
        if (band >= c.firstInside && band <= c.lastInside)
            EXPECT_TRUE (pixelNear (image, columnCentre (band), 110, bar, 1)) << "band " << band;
        else
            EXPECT_LT (pixel.getPerceivedBrightness(), 0.6f * bar.getPerceivedBrightness())
                << "band " << band << ": " << editor_test::hex (pixel);
    }
}

// The order of low and high does not matter: 5000 to 1000 shades the same bands as 1000 to 5000. A
// narrow span such as 2000 to 2100 can leave a single band, 12. A span holding no band leaves
// every band shaded.
INSTANTIATE_TEST_SUITE_P (Ranges, EditorSpectrumRange,
                          ::testing::Values (RangeCase { 20.0f, 20000.0f, 0, 21 },   // the full range shades nothing
                                             RangeCase { 1000.0f, 5000.0f, 9, 16 },
                                             RangeCase { 5000.0f, 1000.0f, 9, 16 },   // low above high: the same range
                                             RangeCase { 2000.0f, 2100.0f, 12, 12 }, RangeCase { 20.0f, 1000.0f, 0, 8 },
                                             RangeCase { 5000.0f, 20000.0f, 17, 21 },
                                             RangeCase { 15000.0f, 20000.0f, 1, 0 }));

TEST_F (EditorSpectrumFrame, EdgesStandWholeAtTheViewsEndsAndTheShadeStaysInsideThePanel)
{
    auto image = render (view);
    // At the default full range the edges sit at the view's ends, and their handles at x 1 and 678
    // differ from the panel by more than 80.
    for (int x : { 1, 678 })
        EXPECT_GT (editor_test::distance (image.getPixelAt (x, 70), theme().surface), 80) << "handle at " << x;
    // With nothing outside the range the side margins stay bare surface.
    for (int x : { 6, 673 })
        EXPECT_TRUE (pixelNear (image, x, 120, theme().surface, 0)) << "unshaded margin at " << x;

    // Moving the edges inward shades the margins between each edge and the view's end.
    setRange (1000.0f, 5000.0f);
    image = render (view);
    for (int x : { 6, 673 })
        EXPECT_LT (image.getPixelAt (x, 120).getPerceivedBrightness(), theme().surface.getPerceivedBrightness())
            << "shaded margin at " << x;
    // Even with shading, the four corners stay transparent: the shade is clipped to the rounded
    // panel.
    for (auto corner :
         { juce::Point<int> (0, 0), juce::Point<int> (679, 0), juce::Point<int> (0, 149), juce::Point<int> (679, 149) })
        EXPECT_EQ (image.getPixelAt (corner.x, corner.y).getAlpha(), 0) << corner.toString();
}

//==============================================================================
// Labelled knob
struct KnobSplitCase
{
    int w, h;
    // Expected label and slider bounds within the knob.
    juce::Rectangle<int> caption, slider;
};

class EditorLabeledKnobSplit : public ::testing::TestWithParam<KnobSplitCase>
{
};

TEST_P (EditorLabeledKnobSplit, CaptionOnTopSliderBelow)
{
    VelmoraProcessor processor;
    // Bound to the real parameter tree by the parameter id "depth".
    kov::ui::LabeledKnob knob (processor.apvts, "depth", "DEPTH");
    knob.setSize (GetParam().w, GetParam().h);

    // Two children, slider first and caption second, matching the z-order checked below.
    ASSERT_EQ (knob.getNumChildComponents(), 2);
    EXPECT_EQ (knob.getChildComponent (0), &knob.getSlider());
    EXPECT_EQ (knob.getChildComponent (1), &knob.getLabel());
    EXPECT_EQ (knob.getLabel().getBounds(), GetParam().caption);
    EXPECT_EQ (knob.getSlider().getBounds(), GetParam().slider);
}

// The caption takes the top 16 px and the slider the rest. The two 16 px results are 200 x 168
// giving a 152 px slider, and 214 x 62 giving 46. At 10 px high the caption takes all 10 and the
// slider gets zero height at y 10.
INSTANTIATE_TEST_SUITE_P (Sizes, EditorLabeledKnobSplit,
                          ::testing::Values (KnobSplitCase { 200, 168, { 0, 0, 200, 16 }, { 0, 16, 200, 152 } },
                                             KnobSplitCase { 214, 62, { 0, 0, 214, 16 }, { 0, 16, 214, 46 } },
                                             KnobSplitCase { 200, 10, { 0, 0, 200, 10 }, { 0, 10, 200, 0 } }));

TEST (EditorLabeledKnob, IsARotaryKnobWithAnEditableBoxBelowAndItsCaption)
{
    VelmoraProcessor processor;
    // A different parameter and caption from the split test above. The checks below need a known
    // range and default.
    kov::ui::LabeledKnob knob (processor.apvts, "sharpness", "SHARP");
    auto& slider = knob.getSlider();

    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE (slider.isTextBoxEditable());
    // The value box below the slider is 72 x 16, and it is editable.
    EXPECT_EQ (slider.getTextBoxWidth(), 72);
    EXPECT_EQ (slider.getTextBoxHeight(), 16);

    // Range, value and text come from the parameter.
    EXPECT_DOUBLE_EQ (slider.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ (slider.getMaximum(), 100.0);
    EXPECT_NEAR (slider.getValue(), 55.0, 1e-4);
    // The text goes through the parameter's own formatting: 55 reads "55%".
    EXPECT_EQ (slider.getTextFromValue (slider.getValue()), "55%");

    EXPECT_EQ (knob.getLabel().getText(), "SHARP");
    EXPECT_EQ (knob.getLabel().getJustificationType(), juce::Justification::centred);
}

TEST (EditorLabeledKnob, CaptionKeepsItsFaceAndColourAcrossLookAndFeelChanges)
{
    VelmoraProcessor processor;
    kov::ui::LabeledKnob knob (processor.apvts, "mix", "MIX");
    // A different look-and-feel whose label text colour is red. If the caption took its colour
    // from the look-and-feel, this would show.
    juce::LookAndFeel_V2 other;
    other.setColour (juce::Label::textColourId, juce::Colours::red);

    // The loop ends on nullptr, so the knob no longer points at `other` when `other`, declared
    // after it, is destroyed first.
    for (juce::LookAndFeel* lnf :
         { static_cast<juce::LookAndFeel*> (&other), static_cast<juce::LookAndFeel*> (nullptr) })
    {
        knob.setLookAndFeel (lnf);
        const auto font = knob.getLabel().getFont();
        // Monospaced, bold, 12 px under both look-and-feels.
        EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
        EXPECT_TRUE (font.isBold());
        EXPECT_FLOAT_EQ (font.getHeight(), 12.0f);
        // findColour gives a colour set on the label itself precedence over the look-and-feel's,
        // so this stays textSecondary under `other`.
        EXPECT_EQ (knob.getLabel().findColour (juce::Label::textColourId), theme().textSecondary);
    }
}

TEST (EditorLabeledKnob, UnknownParameterLeavesAWorkingUnboundKnob)
{
    VelmoraProcessor processor;
    // The id matches no parameter. The knob must still build, hold a value and paint.
    kov::ui::LabeledKnob knob (processor.apvts, "nope", "NOPE");
    knob.setSize (200, 168);
    knob.getSlider().setValue (3.0);
    // Unbound, the slider has no default to jump back to, so double-click return stays off.
    EXPECT_FALSE (knob.getSlider().isDoubleClickReturnEnabled());
    // Rendering without a crash is the whole check.
    render (knob);
}

//==============================================================================
// Editor window
class EditorWindow : public ::testing::Test
{
protected:
    VelmoraProcessor processor;
    // A fresh editor per test, built on this test's own processor.
    std::unique_ptr<VelmoraEditor> editor { std::make_unique<VelmoraEditor> (processor) };

    // Children by z-order index. The named indices below follow the order the editor adds them.
    juce::Component& child (int index) { return *editor->getChildComponent (index); }
    juce::TextButton& button (int index) { return dynamic_cast<juce::TextButton&> (child (index)); }
    kov::ui::MeterComponent& meter (int index) { return dynamic_cast<kov::ui::MeterComponent&> (child (index)); }

    // Indices 0 to 3 are the four labelled knobs.
    static constexpr int presetIndex = 4, deltaIndex = 5, bypassIndex = 6, spectrumIndex = 7, inIndex = 8, outIndex = 9,
                         detectorCaptionIndex = 10, detectorIndex = 11;
};

struct ChildCase
{
    const char* what;
    juce::Rectangle<int> bounds;
};

TEST_F (EditorWindow, ChildrenInOrderAtTheirRectangles)
{
    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_EQ (editor->getHeight(), 500);

    // Back to front, as they are added.
    const ChildCase expected[] = {
        { "DEPTH", { 258, 240, 200, 168 } }, { "SENS", { 24, 414, 214, 62 } },     { "SHARP", { 250, 414, 214, 62 } },
        { "MIX", { 476, 414, 214, 62 } },    { "preset", { 466, 32, 142, 28 } },   { "DELTA", { 616, 30, 70, 32 } },
        { "BYPASS", { 694, 30, 84, 32 } },   { "spectrum", { 18, 80, 680, 150 } }, { "IN", { 716, 90, 24, 382 } },
        { "OUT", { 748, 90, 24, 382 } },     { "DETECT", { 280, 32, 64, 28 } },    { "detector", { 348, 32, 110, 28 } },
    };

    // After them only the window's corner handle and the tooltips' window,
    // neither showing.
    ASSERT_EQ (editor->getNumChildComponents(), 14);
    // Child 12 is the resize corner and 13 the tooltip window, added after the twelve controls.
    EXPECT_NE (dynamic_cast<juce::ResizableCornerComponent*> (&child (12)), nullptr);
    EXPECT_NE (dynamic_cast<juce::TooltipWindow*> (&child (13)), nullptr);
    // The tooltip window is a child but must not show. The twelve controls all must.
    EXPECT_FALSE (child (13).isVisible());
    for (int i = 0; i < 12; ++i)
    {
        SCOPED_TRACE (expected[i].what);
        EXPECT_EQ (child (i).getBounds(), expected[i].bounds);
        EXPECT_TRUE (child (i).isVisible());
    }

    for (int i = 0; i < 4; ++i)
    {
        // The first four children are labelled knobs whose captions match the expected names.
        auto* knob = dynamic_cast<kov::ui::LabeledKnob*> (&child (i));
        ASSERT_NE (knob, nullptr);
        EXPECT_EQ (knob->getLabel().getText(), expected[i].what);
    }
    EXPECT_NE (dynamic_cast<juce::ComboBox*> (&child (4)), nullptr);
    // The preset box carries an empty component name.
    EXPECT_EQ (child (4).getName(), "");
    EXPECT_EQ (button (deltaIndex).getButtonText(), "DELTA");
    EXPECT_EQ (button (bypassIndex).getButtonText(), "BYPASS");
    EXPECT_NE (dynamic_cast<SpectrumView*> (&child (spectrumIndex)), nullptr);
    EXPECT_NE (dynamic_cast<kov::ui::MeterComponent*> (&child (inIndex)), nullptr);
    EXPECT_NE (dynamic_cast<kov::ui::MeterComponent*> (&child (outIndex)), nullptr);
    EXPECT_EQ (dynamic_cast<juce::Label&> (child (detectorCaptionIndex)).getText(), "DETECT");
    EXPECT_NE (dynamic_cast<juce::ComboBox*> (&child (detectorIndex)), nullptr);

    // Laying out again changes nothing.
    editor->resized();
    // Calling resized() again leaves the depth knob, and by implication the layout, where it was.
    EXPECT_EQ (child (0).getBounds(), expected[0].bounds);
}

TEST_F (EditorWindow, DetectorChoiceSitsInTheHeadersFreeStretchAndOverlapsNothing)
{
    // Between the painted title and the preset box, inside the header.
    const juce::Rectangle<int> stretch { 248, 18, 214, 56 };
    for (int i : { detectorCaptionIndex, detectorIndex })
        EXPECT_TRUE (stretch.contains (child (i).getBounds())) << child (i).getBounds().toString();

    // Every pair of all 14 children, including the corner and the tooltip window, must not
    // intersect.
    for (int i = 0; i < editor->getNumChildComponents(); ++i)
        for (int j = i + 1; j < editor->getNumChildComponents(); ++j)
            EXPECT_FALSE (child (i).getBounds().intersects (child (j).getBounds())) << i << " and " << j;

    auto& box = dynamic_cast<juce::ComboBox&> (child (detectorIndex));
    ASSERT_EQ (box.getNumItems(), 2);
    EXPECT_EQ (box.getItemText (0), "Adaptive");
    EXPECT_EQ (box.getItemText (1), "Classic");
    // With no state loaded, the box shows the detector parameter's default.
    EXPECT_EQ (box.getText(), "Adaptive") << "the parameter's default";

    auto& caption = dynamic_cast<juce::Label&> (child (detectorCaptionIndex));
    EXPECT_EQ (caption.getFont().getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    // The caption uses the theme's caption size, in the monospaced face.
    EXPECT_FLOAT_EQ (caption.getFont().getHeight(), theme().captionSize);
    EXPECT_EQ (caption.findColour (juce::Label::textColourId), theme().textSecondary);
}

TEST_F (EditorWindow, DetectorChoiceIsDrawnLikeThePresetBox)
{
    // Same height, same look-and-feel: their outlines, fills and arrows match
    // pixel for pixel; only the text differs.
    const auto image = render (*editor);
    const auto detector = child (detectorIndex).getBounds();
    const auto preset = child (presetIndex).getBounds();
    // Equal heights let each row of one box be compared with the same row of the other.
    ASSERT_EQ (detector.getHeight(), preset.getHeight());

    // Their rounded corners show the window's glow behind them, which differs.
    int compared = 0;
    // Rows 3 to height - 4 skip the rounded corners. Each row takes the 4 left columns and the 24
    // rightmost.
    for (int y = 3; y < detector.getHeight() - 3; ++y)
        for (int dx = 0; dx < 28; ++dx)
        {
            // The outline and fill at the left, then the arrow's zone at the right.
            const int x = dx < 4 ? dx : detector.getWidth() - 28 + dx;
            const int px = dx < 4 ? dx : preset.getWidth() - 28 + dx;
            const auto a = image.getPixelAt (detector.getX() + x, detector.getY() + y);
            const auto b = image.getPixelAt (preset.getX() + px, preset.getY() + y);
            // ASSERT stops at the first mismatch, so a difference reports one row and column.
            ASSERT_EQ (a.getARGB(), b.getARGB()) << "row " << y << ", column " << dx;
            ++compared;
        }
    // At 28 px high that is rows 3 to 24, so 22 * 28 = 616 pixels compared.
    EXPECT_GT (compared, 500);

    // The arrow is in the palette's copper, as the preset box's is.
    int arrowPixels = 0;
    // Scans the rightmost 28 columns, where the arrow is drawn.
    for (int y = detector.getY(); y < detector.getBottom(); ++y)
        for (int x = detector.getRight() - 28; x < detector.getRight(); ++x)
            arrowPixels += isCopper (image.getPixelAt (x, y)) ? 1 : 0;
    EXPECT_GT (arrowPixels, 5);
}

TEST_F (EditorWindow, EveryChildDrawsWithTheEditorsLookAndFeel)
{
    // The editor's own look-and-feel must be the Kov one. The loop then checks each child inherits
    // that same object.
    auto* lnf = dynamic_cast<kov::ui::KovLookAndFeel*> (&editor->getLookAndFeel());
    ASSERT_NE (lnf, nullptr);
    for (int i = 0; i < editor->getNumChildComponents(); ++i)
        EXPECT_EQ (&child (i).getLookAndFeel(), lnf) << "child " << i;

    EXPECT_EQ (lnf->findColour (juce::TextButton::buttonOnColourId), theme().accent);
    // The highlight is the accent colour at alpha 0x40, about a quarter opacity.
    EXPECT_EQ (lnf->findColour (juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0x40e8b24cu);
    // A slider text box outline of 0, fully transparent.
    EXPECT_EQ (lnf->findColour (juce::Slider::textBoxOutlineColourId).getARGB(), 0u);
}

TEST_F (EditorWindow, BackgroundGlowAndTitlePixels)
{
    // Rendered at the fixed 800 x 500 layout.
    const auto image = render (*editor);

    // Far from the glow and from every child: the plain background.
    for (auto p : { juce::Point<int> (790, 490), juce::Point<int> (5, 495), juce::Point<int> (795, 5),
                    juce::Point<int> (8, 300) })
        EXPECT_TRUE (pixelNear (image, p.x, p.y, theme().background, 0)) << p.toString();

    // Above the spectrum panel, 90 px from the glow's centre: tinted teal.
    const auto glow = image.getPixelAt (400, 60);
    // The glow must raise green above the background's by more than 4, and above the pixel's own
    // red.
    EXPECT_GT (glow.getGreen(), theme().background.getGreen() + 4);
    EXPECT_GT (glow.getGreen(), glow.getRed() + 4);

    // The title is drawn, large and light; the maker tag in copper.
    int titlePixels = 0, tagPixels = 0;
    // The title area spans rows 28 to 57 and columns 20 to 199. Pixels within 60 of textPrimary
    // count as title text.
    for (int y = 28; y < 58; ++y)
        for (int x = 20; x < 200; ++x)
            titlePixels += editor_test::distance (image.getPixelAt (x, y), theme().textPrimary) < 60 ? 1 : 0;
    // The tag sits above the title, in rows 16 to 29.
    for (int y = 16; y < 30; ++y)
        for (int x = 20; x < 80; ++x)
            tagPixels += isCopper (image.getPixelAt (x, y)) ? 1 : 0;
    EXPECT_GT (titlePixels, 100);
    EXPECT_GT (tagPixels, 5);
}

TEST_F (EditorWindow, KnobValueBoxesUseThePaletteWithNoOutline)
{
    const auto image = render (*editor);

    for (int i = 0; i < 4; ++i)
    {
        auto& knob = dynamic_cast<kov::ui::LabeledKnob&> (child (i));
        juce::Label* box = nullptr;
        // The slider's value box is its Label child. If there were several, the last one found
        // would be used.
        for (auto* c : knob.getSlider().getChildren())
            if (auto* l = dynamic_cast<juce::Label*> (c))
                box = l;
        ASSERT_NE (box, nullptr);

        EXPECT_EQ (box->findColour (juce::Label::textColourId), theme().textPrimary) << "knob " << i;
        // An outline with alpha 0 draws no border.
        EXPECT_EQ (box->findColour (juce::Label::outlineColourId).getAlpha(), 0) << "knob " << i;

        // The box's left edge, half-way down, shows the window behind it.
        const auto r = editor->getLocalArea (box, box->getLocalBounds());
        const auto edge = image.getPixelAt (r.getX(), r.getCentreY());
        // The box's edge is within 16 of the window background: whatever fill the box has lets it
        // show through there.
        EXPECT_LT (editor_test::distance (edge, theme().background), 16)
            << "knob " << i << ": " << editor_test::hex (edge);
    }
}

TEST_F (EditorWindow, BypassButtonFillFollowsItsState)
{
    // The bypass button sits at (694, 30, 84, 32), so the probe lands at (702, 46), 8 px in and
    // half-way down.
    const auto bounds = child (bypassIndex).getBounds();
    const int x = bounds.getX() + 8, y = bounds.getCentreY();

    // The look-and-feel tones the fill slightly; allow for that.
    EXPECT_TRUE (pixelNear (render (*editor), x, y, theme().surface, 6));

    // The parameter is set on this thread, as a host would. The toggle is asserted at once,
    // without pumping, so the change must reach the button synchronously.
    processor.apvts.getParameter ("bypass")->setValueNotifyingHost (1.0f);
    ASSERT_TRUE (button (bypassIndex).getToggleState());
    // The wider tolerance of 24 allows for how the look-and-feel tones the on fill. isCopper on
    // the next line checks the hue independently.
    EXPECT_TRUE (pixelNear (render (*editor), x, y, theme().accent, 24));
    EXPECT_TRUE (isCopper (render (*editor).getPixelAt (x, y)));
}

TEST_F (EditorWindow, MetersShowTrackWhenSilentAndDangerAtFullScale)
{
    const auto in = child (inIndex).getBounds();
    const auto out = child (outIndex).getBounds();

    auto silent = render (*editor);
    // Before any audio, both meters show the bare track at their centres.
    EXPECT_TRUE (pixelNear (silent, in.getCentreX(), in.getCentreY(), theme().track, 0));
    EXPECT_TRUE (pixelNear (silent, out.getCentreX(), out.getCentreY(), theme().track, 0));

    // As the audio thread publishes a block's peaks.
    const_cast<kov::Telemetry&> (processor.getTelemetry()).publishPeaks (1.0f, 0.5f);
    // Only the meters' own timers advance the displays. An output peak of 0.5 targets 0.89966,
    // hence the bound of 0.85.
    ASSERT_TRUE (editor_test::pumpUntil (
        [&] { return meter (inIndex).getDisplayLevel() >= 1.0f && meter (outIndex).getDisplayLevel() > 0.85f; }, 2000));

    auto loud = render (*editor);
    // The input at full scale is in danger near its bar's top, at y + 10.
    EXPECT_TRUE (pixelNear (loud, in.getCentreX(), in.getY() + 10, theme().danger, 0));
    // The output at about 0.9 fills past its centre in accent.
    EXPECT_TRUE (pixelNear (loud, out.getCentreX(), out.getCentreY(), theme().accent, 0));
}

TEST_F (EditorWindow, SpectrumPanelAndItsLiveBars)
{
    const auto panel = child (spectrumIndex).getBounds();
    auto image = render (*editor);
    // 4 px in from the panel's left, 60 px down: bare surface.
    EXPECT_TRUE (pixelNear (image, panel.getX() + 4, panel.getY() + 60, theme().surface, 0));

    // The view follows the processor's own engine.
    processor.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block)
    {
        // Four cleared blocks of 512 silent samples each.
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
    // The processor's silence must have reached the telemetry before the bar is probed.
    ASSERT_LT (processor.getTelemetry().levelDb (0), -60.0f);

    image = render (*editor);
    const auto geo = SpectrumView::geometryFor (680.0f, 150.0f);
    // Band 0's bar middle in editor coordinates: 18 + (int)(8 + 10.87) = 36.
    const int x = panel.getX() + (int) (geo.barX (0) + geo.barWidth * 0.5f);
    // At y + 135, just above the baseline, silence leaves no bar, only the panel.
    EXPECT_TRUE (pixelNear (image, x, panel.getY() + 135, theme().surface, 0)) << "silence: empty bars";
}
