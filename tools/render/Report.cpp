// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Report.h"

#include "Names.h"
#include "Theme.h"

#include <cmath>

namespace kov::render
{

namespace
{
// Draws the render report as a fixed-size RGB image and writes it out as a PNG. `drawReport`
// paints the background and the header lines, then two panels in turn. `drawHeatMap` maps the
// `CutHistory` columns onto the heat map's pixel columns, using `ReportLayout` for the rows and
// `cutColour` for the colours. `drawLevels` draws each band's input and output level as a pair of
// bars on a 48 dB scale topped by the loudest level, with the mean cut above each pair. Every
// drawing step reads the shared theme's palette.
constexpr float fullScaleCutDb = kov::maxCutDb;
// The span of the level chart. Levels more than this far below the top sit on its bottom edge.
constexpr double levelRangeDb = 48.0;

juce::String shortFrequency (double hz)
{
    // 12500 Hz gives "12.5k", 1250 Hz gives "1.25k" and 440.4 Hz gives "440".
    if (hz >= 10000.0)
        return juce::String (hz / 1000.0, 1) + "k";
    if (hz >= 1000.0)
        return juce::String (hz / 1000.0, 2) + "k";
    return juce::String ((int) std::lround (hz));
}

// A tick step that puts at most about ten labels on the time axis.
double timeStep (double duration)
{
    // The first step that gives at most ten ticks: a 45 s file gets 5 s steps. Beyond 36000 s,
    // 7200 is returned, however many ticks that makes.
    for (double step :
         { 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0 })
        if (duration / step <= 10.0)
            return step;
    return 7200.0;
}

juce::String timeLabel (double seconds, double step)
{
    // Shown as minutes and seconds for minute steps or from 600 s on: 754 s gives "12:34". Minutes
    // do not roll into hours, so 3725 s gives "62:05".
    if (step >= 60.0 || seconds >= 600.0)
    {
        const auto whole = (int) std::lround (seconds);
        return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
    }
    // Sub-second steps keep one decimal ("1.5 s"); other steps are rounded to whole seconds.
    return (step < 1.0 ? juce::String (seconds, 1) : juce::String ((int) std::lround (seconds))) + " s";
}

// Any count other than 1 reads as stereo.
juce::String channelsText (int channels) { return channels == 1 ? "mono" : "stereo"; }

void drawPanel (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& caption)
{
    const auto& t = kov::ui::mutableTheme();
    g.setColour (t.surface);
    g.fillRoundedRectangle (area.toFloat(), t.cornerRadius);
    g.setColour (t.outline);
    // The outline is inset by half a pixel so the 1-pixel line falls on pixel centres.
    g.drawRoundedRectangle (area.toFloat().reduced (0.5f), t.cornerRadius, 1.0f);

    g.setColour (t.textSecondary);
    g.setFont (kov::ui::monoFont (t.captionSize, true));
    g.drawText (caption, area.getX() + 16, area.getY() + 10, 400, 18, juce::Justification::centredLeft, false);
}

void drawHeatMap (juce::Graphics& g, const ReportLayout& layout, const RenderStats& stats)
{
    const auto& t = kov::ui::mutableTheme();
    const auto& history = stats.history;
    const auto area = layout.heatMap;
    const int width = area.getWidth();

    // The whole map is painted in the zero-cut colour first, so only cells with a cut need
    // drawing.
    g.setColour (cutColour (0.0f));
    g.fillRect (area);

    // Each pixel column shows the largest cut of the stretches it covers.
    if (history.columns > 0)
    {
        for (int x = 0; x < width; ++x)
        {
            // Columns map onto pixels: with 1000 columns over 968 pixels, pixel 30 covers columns
            // 30 and 31. With fewer columns than pixels, neighbouring pixels repeat the same
            // column.
            const int first = x * history.columns / width;
            // At least one column per pixel, even where the integer ranges round to nothing.
            const int last = std::max (first + 1, (x + 1) * history.columns / width);

            for (int b = 0; b < numBands; ++b)
            {
                float cut = 0.0f;
                for (int c = first; c < last && c < history.columns; ++c)
                    cut = std::max (cut, history.at (c, b));

                // Zero cuts are skipped, since the background already shows them.
                if (cut > 0.0f)
                {
                    g.setColour (cutColour (cut));
                    const auto row = layout.bandRow (b);
                    g.fillRect (area.getX() + x, row.getY(), 1, row.getHeight());
                }
            }
        }
    }

    // Band centres up the left side.
    g.setFont (kov::ui::monoFont (t.smallSize, true));
    g.setColour (t.textMuted);
    for (int b = 0; b < numBands; ++b)
    {
        const auto row = layout.bandRow (b);
        // Labels sit in a 52-pixel box that ends 8 pixels left of the map.
        g.drawText (shortFrequency (stats.bands[(size_t) b].centreHz), area.getX() - 60, row.getY(), 52,
                    row.getHeight(), juce::Justification::centredRight, false);
    }
    g.drawText ("Hz", area.getX() - 60, area.getY() - 18, 52, 14, juce::Justification::centredRight, false);

    // Time along the bottom.
    const double duration = stats.durationSeconds();
    // Without a duration, the time axis gets no ticks.
    if (duration > 0.0)
    {
        const double step = timeStep (duration);
        for (int i = 0;; ++i)
        {
            const double seconds = step * i;
            // The small tolerance keeps a tick that falls on the end: 0.1 × 30 comes out slightly
            // above 3.0.
            if (seconds > duration + 1.0e-9)
                break;
            const int x = layout.timeToX (seconds, duration);
            g.setColour (t.track);
            g.fillRect (x, area.getBottom(), 1, 5);
            g.setColour (t.textMuted);
            g.drawText (timeLabel (seconds, step), x - 40, area.getBottom() + 6, 80, 14, juce::Justification::centred,
                        false);
        }
    }

    g.setColour (t.outline);
    g.drawRect (area.expanded (1), 1);

    // Colour scale on the right.
    const auto legend = layout.legend;
    for (int y = 0; y < legend.getHeight(); ++y)
    {
        // The top pixel row shows the full-scale cut and the bottom row shows none, linearly in
        // between.
        const float cut = fullScaleCutDb * (float) (legend.getHeight() - 1 - y) / (float) (legend.getHeight() - 1);
        g.setColour (cutColour (cut));
        g.fillRect (legend.getX(), legend.getY() + y, legend.getWidth(), 1);
    }
    g.setColour (t.outline);
    g.drawRect (legend.expanded (1), 1);

    g.setColour (t.textMuted);
    // Ticks every 6 dB, placed by the same mapping as the strip. If full scale is not a multiple
    // of 6, the last tick sits below the top.
    for (int db = 0; db <= (int) fullScaleCutDb; db += 6)
    {
        const int y = legend.getBottom() - 1 -
                      (int) std::lround ((float) ((legend.getHeight() - 1) * db) / fullScaleCutDb);
        g.drawText (juce::String (db), legend.getRight() + 6, y - 7, 40, 14, juce::Justification::centredLeft, false);
    }
    g.drawText ("dB cut", legend.getX() - 14, legend.getY() - 18, 60, 14, juce::Justification::centredLeft, false);
}

void drawLevels (juce::Graphics& g, const ReportLayout& layout, const RenderStats& stats)
{
    const auto& t = kov::ui::mutableTheme();
    const auto chart = layout.levelChart;

    // 0 dB is the loudest input band, rounded up to a 6 dB step.
    double top = -1.0e9;
    // Input and output levels both count toward the top of the scale.
    for (double level : stats.inputBandLevelDb)
        top = std::max (top, level);
    for (double level : stats.outputBandLevelDb)
        top = std::max (top, level);
    // Rounded up to a 6 dB step: a loudest level of -14.2 dB puts the top at -12 dB.
    top = std::ceil (top / 6.0) * 6.0;

    // Clamps to the 48 dB window and maps it linearly onto the chart height: with the top at -12
    // dB, a level of -36 dB sits halfway up.
    auto levelToY = [&] (double db) {
        const double clipped = juce::jlimit (top - levelRangeDb, top, db);
        return chart.getBottom() -
               (int) std::lround ((clipped - (top - levelRangeDb)) / levelRangeDb * chart.getHeight());
    };

    g.setFont (kov::ui::monoFont (t.smallSize, true));
    // Grid lines every 12 dB, labelled relative to the top.
    for (int db = 0; db <= (int) levelRangeDb; db += 12)
    {
        const int y = levelToY (top - db);
        g.setColour (t.track.withAlpha ((juce::uint8) 0x99));
        g.fillRect (chart.getX(), y, chart.getWidth(), 1);
        g.setColour (t.textMuted);
        g.drawText (db == 0 ? juce::String ("0 dB") : "-" + juce::String (db), chart.getX() - 60, y - 7, 52, 14,
                    juce::Justification::centredRight, false);
    }

    for (int b = 0; b < numBands; ++b)
    {
        const auto slot = layout.levelSlot (b);
        // The slot is split into two bars with a 2-pixel gap between them.
        const int barWidth = (slot.getWidth() - 2) / 2;

        const int inY = levelToY (stats.inputBandLevelDb[(size_t) b]);
        const int outY = levelToY (stats.outputBandLevelDb[(size_t) b]);

        g.setColour (t.teal);
        // Each bar runs from its level down to the chart's bottom edge.
        g.fillRect (slot.getX(), inY, barWidth, chart.getBottom() - inY);
        g.setColour (t.accent);
        g.fillRect (slot.getX() + barWidth + 2, outY, barWidth, chart.getBottom() - outY);

        g.setColour (t.textMuted);
        g.drawText (shortFrequency (stats.bands[(size_t) b].centreHz), slot.getX() - 8, chart.getBottom() + 4,
                    slot.getWidth() + 16, 14, juce::Justification::centred, false);

        // The band's mean cut above its pair, where there is one to speak of.
        const double meanCut = stats.bands[(size_t) b].meanCutDb();
        // The threshold keeps a value that would print as "-0.0" off the chart.
        if (meanCut >= 0.05)
        {
            g.setColour (t.accentBright);
            // Placed 16 pixels above the taller bar of the pair.
            g.drawText ("-" + juce::String (meanCut, 1), slot.getX() - 8, std::min (inY, outY) - 16,
                        slot.getWidth() + 16, 14, juce::Justification::centred, false);
        }
    }

    // Legend, top right of the panel.
    const int legendY = layout.levelPanel.getY() + 14;
    // The three keys are laid out left to right, 104 pixels apart, together taking 312 of the 330
    // pixels.
    int x = layout.levelPanel.getRight() - 330;
    auto key = [&] (juce::Colour colour, const juce::String& text) {
        g.setColour (colour);
        g.fillRect (x, legendY + 2, 10, 10);
        g.setColour (t.textSecondary);
        g.drawText (text, x + 14, legendY, 100, 14, juce::Justification::centredLeft, false);
        x += 104;
    };
    key (t.teal, "INPUT");
    key (t.accent, "OUTPUT");
    key (t.accentBright, "MEAN CUT dB");
}
}   // namespace

//==============================================================================
juce::Rectangle<int> ReportLayout::bandRow (int band) const
{
    // Rows are flipped: band 0 sits at the bottom, band numBands-1 at the top, each `rowHeight`
    // tall.
    return { heatMap.getX(), heatMap.getY() + (numBands - 1 - band) * rowHeight, heatMap.getWidth(), rowHeight };
}

int ReportLayout::timeToX (double seconds, double duration) const
{
    if (duration <= 0.0)
        return heatMap.getX();
    // The ratio is clamped and scaled to width - 1, so the end of the file lands on the last
    // pixel. Halfway across 968 pixels is 0.5 × 967 = 483.5, which rounds to pixel 484.
    return heatMap.getX() + (int) std::lround (juce::jlimit (0.0, 1.0, seconds / duration) * (heatMap.getWidth() - 1));
}

juce::Rectangle<int> ReportLayout::levelSlot (int band) const
{
    // Integer division, so any leftover pixels at the right of the chart go unused.
    const int slotWidth = levelChart.getWidth() / numBands;
    // A 6-pixel margin on each side separates neighbouring bands.
    const int barArea = slotWidth - 12;
    return { levelChart.getX() + band * slotWidth + 6, levelChart.getY(), barArea, levelChart.getHeight() };
}

juce::Colour cutColour (float cutDb)
{
    const auto& t = kov::ui::mutableTheme();
    // Clamped, so cuts beyond full scale take the brightest colour and negative cuts take the
    // background.
    const float position = juce::jlimit (0.0f, 1.0f, cutDb / fullScaleCutDb);

    // The gradient is laid from 0 to 1 so that `position` can index it directly. Stops at 0.2 and
    // 0.6 add the deep and middle copper: a cut at 60% of full scale gets `t.accent`.
    juce::ColourGradient scale (t.background, 0.0f, 0.0f, t.accentBright, 1.0f, 0.0f, false);
    scale.addColour (0.2, t.accentDeep);
    scale.addColour (0.6, t.accent);
    return scale.getColourAtPosition (position);
}

juce::Image drawReport (const RenderStats& stats)
{
    const auto& t = kov::ui::mutableTheme();
    const ReportLayout layout;

    // Created cleared, then filled with the background.
    juce::Image image (juce::Image::RGB, ReportLayout::width, ReportLayout::height, true);
    juce::Graphics g (image);
    g.fillAll (t.background);

    // Header: name, what was rendered, with what.
    g.setColour (t.textPrimary);
    g.setFont (kov::ui::sansFont (t.titleSize, true));
    g.drawText ("VELMORA", 32, 18, 400, 28, juce::Justification::centredLeft, false);

    g.setColour (t.accent);
    g.setFont (kov::ui::monoFont (t.smallSize + 1.0f, true));
    g.drawText ("RESONANCE REPORT", ReportLayout::width - 432, 18, 400, 28, juce::Justification::centredRight, false);

    // `stats.input` is a display name; only its last path component is shown.
    const juce::String fileLine = visibleName (juce::File::createFileWithoutCheckingPath (stats.input).getFileName()) +
                                  "   " + juce::String ((int) std::lround (stats.sampleRate)) + " Hz " +
                                  channelsText (stats.numChannels) + "   " + juce::String (stats.durationSeconds(), 2) +
                                  " s";
    g.setColour (t.textSecondary);
    g.setFont (kov::ui::sansFont (t.smallSize + 1.0f, false));
    g.drawText (fileLine, 32, 48, ReportLayout::width - 64, 14, juce::Justification::centredLeft, true);
    g.setColour (t.textMuted);
    // Too long a settings line is cut short with an ellipsis rather than overflowing.
    g.drawText (stats.settings.toText(), 32, 62, ReportLayout::width - 64, 14, juce::Justification::centredLeft, true);

    // Each panel is drawn before its contents, so the contents paint over the panel fill.
    drawPanel (g, layout.cutPanel, "CUT OVER TIME");
    drawHeatMap (g, layout, stats);

    drawPanel (g, layout.levelPanel, "BAND LEVELS, MEAN OVER THE FILE");
    drawLevels (g, layout, stats);

    return image;
}

bool writePng (const juce::File& target, const juce::Image& image, juce::String& error)
{
    juce::MemoryOutputStream encoded;
    juce::PNGImageFormat png;
    // Encoding happens entirely in memory, so a failed encode touches no file.
    if (! png.writeImageToStream (image, encoded))
    {
        error = target.getFullPathName() + ": the image could not be encoded";
        return false;
    }

    PendingFile pending (target);
    // Commit is tried only after the whole image has been written to the pending file.
    return pending.writeWhole (encoded.getData(), encoded.getDataSize(), error) && pending.commit (error);
}

}   // namespace kov::render
