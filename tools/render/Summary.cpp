// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Summary.h"

#include "Batch.h"
#include "Parameters.h"

#include <cmath>
#include <limits>

namespace kov::render
{

namespace
{
// Formats a number with a fixed count of decimals; infinities come out as the words "inf" or
// "-inf" rather than as digits.
juce::String fixed (double value, int decimals)
{
    if (! std::isfinite (value))
        return value < 0 ? "-inf" : "inf";
    // Avoids "-0.00" for tiny negative values.
    const double scale = std::pow (10.0, decimals);
    // A value that would round to zero at this precision is set to exact zero first: with 2
    // decimals, -0.004 gives 0.4 < 0.5, so it prints "0.00".
    if (std::abs (value) * scale < 0.5)
        value = 0.0;
    // With no decimals the value is rounded half away from zero to a whole number, so 44099.6
    // prints as "44100" with no decimal point.
    if (decimals <= 0)
        return juce::String ((juce::int64) std::llround (value));
    return juce::String (value, decimals);
}

// Right-aligns text in a column of the given width; text already wider than the width is returned
// whole, not cut.
juce::String padLeft (const juce::String& text, int width)
{
    return juce::String::repeatedString (" ", std::max (0, width - text.length())) + text;
}

juce::String channelsText (int channels)
{
    return channels == 1 ? "mono" : channels == 2 ? "stereo" : juce::String (channels) + " channels";
}

// One decimal, right-aligned in six characters, so columns line up: a linear 0.5 is -6.02 dB and
// gives "  -6.0 dBFS", and silence gives "-200.0 dBFS".
juce::String dbfsText (double linear) { return padLeft (fixed (toDecibels (linear), 1), 6) + " dBFS"; }

// Three ranges set the precision: 12500 gives "12.5 kHz", 1250 gives "1.25 kHz" and 125 gives "125
// Hz".
juce::String frequencyText (double hz)
{
    return hz >= 10000.0  ? fixed (hz / 1000.0, 1) + " kHz"
           : hz >= 1000.0 ? fixed (hz / 1000.0, 2) + " kHz"
                          : fixed (hz, 0) + " Hz";
}

//==============================================================================
// A small JSON writer: objects and arrays written in order, numbers with a
// fixed number of decimals, non-finite numbers as null. A name's bytes that
// are not UTF-8 are held as U+DC80 to U+DCFF (see Names.h) and written as
// the escapes "\udc80" to "\udcff", which a JSON reader takes back as those
// code points (Python's json and surrogateescape give the bytes back).
class JsonWriter
{
public:
    // Grows as calls are made; it is complete only once the outermost object has been closed.
    juce::String text;

    void beginObject() { open ('{'); }
    void endObject() { close ('}'); }
    void beginArray() { open ('['); }
    void endArray() { close (']'); }

    // Writes the separator and indent for a new member, then the quoted name. It sets pendingKey
    // so that the next value stays on this line instead of getting its own separator.
    void key (const juce::String& name)
    {
        separate();
        text << quote (name) << ": ";
        pendingKey = true;
    }

    void string (const juce::String& value) { valueToken (quote (value)); }
    void boolean (bool value) { valueToken (value ? "true" : "false"); }
    void null() { valueToken ("null"); }
    void integer (juce::int64 value) { valueToken (juce::String (value)); }

    void number (double value, int decimals)
    {
        if (! std::isfinite (value))
            null();
        else
            valueToken (fixed (value, decimals));
    }

    static juce::String quote (const juce::String& value)
    {
        juce::String out ("\"");
        for (auto c : value)
        {
            switch (c)
            {
                case '"': out << "\\\""; break;
                case '\\': out << "\\\\"; break;
                case '\n': out << "\\n"; break;
                case '\r': out << "\\r"; break;
                case '\t': out << "\\t"; break;
                default:
                    if (c < 0x20 || (c >= 0xd800 && c <= 0xdfff))
                        out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                    else
                        out << juce::String::charToString (c);
            }
        }
        return out + "\"";
    }

private:
    // The bracket is written as a value, so it follows a pending key or gets its own comma and
    // newline. A new level is then pushed, marked as having no members yet.
    void open (char bracket)
    {
        valueToken (juce::String::charToString ((juce::juce_wchar) bracket));
        first.push_back (true);
    }

    // An empty level closes right after its opening bracket, as "{}" or "[]". Otherwise the
    // bracket goes on a new line. The level is popped before indent() runs, so the bracket lines
    // up with the line that opened it.
    void close (char bracket)
    {
        const bool empty = first.back();
        first.pop_back();
        if (! empty)
            text << "\n" << indent();
        text << juce::String::charToString ((juce::juce_wchar) bracket);
    }

    // At top level, with no open bracket, nothing is written. Inside a level, a comma follows any
    // earlier member, then a newline and the indent for the current depth.
    void separate()
    {
        if (first.empty())
            return;
        if (! first.back())
            text << ",";
        first.back() = false;
        text << "\n" << indent();
    }

    // A value that follows a key stays on the key's line; any other value, such as an array
    // element, starts its own line through separate().
    void valueToken (const juce::String& token)
    {
        if (pendingKey)
            pendingKey = false;
        else
            separate();
        text << token;
    }

    // Two spaces per open object or array.
    juce::String indent() const { return juce::String::repeatedString ("  ", (int) first.size()); }

    // One flag per open object or array, true until its first member is written; the stack depth
    // also sets the indent.
    std::vector<bool> first;
    bool pendingKey = false;
};

// Peak and RMS use two decimals. Because toDecibels floors at silenceDb, silence is written as
// -200 rather than null.
void writeLevel (JsonWriter& json, const char* name, const LevelStats& level)
{
    json.key (name);
    json.beginObject();
    json.key ("peakDbfs");
    json.number (toDecibels (level.peak), 2);
    json.key ("rmsDbfs");
    json.number (toDecibels (level.rms()), 2);
    json.endObject();
}
// Values are keyed by parameter id, in the order of settings.values. An empty preset name is
// written as null. The delta parameter becomes a boolean (plain above 0.5), the detector becomes
// its lower-case text, and every other value is a number with one decimal.
void writeSettings (JsonWriter& json, const SettingsDescription& settings)
{
    json.key ("settings");
    json.beginObject();
    json.key ("preset");
    if (settings.presetName.isNotEmpty())
        json.string (settings.presetName);
    else
        json.null();
    for (const auto& value : settings.values)
    {
        json.key (value.id);
        if (value.id == kov::params::delta)
            json.boolean (value.plain > 0.5f);
        else if (value.id == kov::params::detector)
            json.string (value.text.toLowerCase());
        else
            json.number (value.plain, 1);
    }
    json.key ("block");
    json.integer (settings.blockSize);
    json.endObject();
}
}   // namespace

// Anything not above 1e-10, including zero, exact 1e-10 and negative values, gives -200. Otherwise
// it is 20·log10: 1.0 gives 0 and 0.1 gives -20.
double toDecibels (double linear) { return linear > silenceLinear ? 20.0 * std::log10 (linear) : silenceDb; }

//==============================================================================
juce::String summaryText (const RenderStats& stats)
{
    juce::String out;
    out << stats.input << " (" << stats.inputFormat << ")\n"
        << "  -> " << stats.output << " (" << stats.outputEncoding.describe() << (stats.dithered ? ", TPDF dither" : "")
        << ")\n";

    out << "  " << fixed (stats.sampleRate, 0) << " Hz " << channelsText (stats.numChannels) << ", "
        << fixed (stats.durationSeconds(), 3) << " s; rendered in " << fixed (stats.wallSeconds, 3) << " s, "
        << fixed (stats.timesRealTime(), 1) << "x real time\n";

    out << "  " << stats.settings.toText() << "\n";

    out << "            peak         RMS\n";
    out << "  input   " << dbfsText (stats.inputLevel.peak) << "  " << dbfsText (stats.inputLevel.rms()) << "\n";
    out << "  output  " << dbfsText (stats.outputLevel.peak) << "  " << dbfsText (stats.outputLevel.rms()) << "\n";
    // The note says whether samples over 0 dBFS were clipped or kept, going by the output
    // encoding's clipsOverFullScale().
    if (stats.samplesOverFullScale > 0)
        out << "  " << stats.samplesOverFullScale << " output samples over 0 dBFS"
            << (stats.outputEncoding.clipsOverFullScale() ? " (clipped)\n" : " (kept: float output)\n");
    else
        out << "  no output sample over 0 dBFS\n";
    if (stats.shortfall.has_value())
        out << "  WARNING: " << stats.shortfall->describe (stats.numSamples) << "\n";
    if (stats.metadataDamage.has_value())
        out << "  WARNING: " << metadataDamageText (*stats.metadataDamage) << "\n";

    out << "  band    centre   mean cut    max cut\n";
    // The bar draws two '#' per dB of mean cut, capped at 18 dB: 3.2 dB gives lround(6.4) = 6
    // marks, and 25 dB gives 36.
    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = stats.bands[(size_t) b];
        const auto bar = juce::String::repeatedString ("#",
                                                       (int) std::lround (std::min (band.meanCutDb(), 18.0) * 2.0));
        out << "  " << padLeft (juce::String (b), 4) << padLeft (frequencyText (band.centreHz), 10)
            << padLeft (fixed (band.meanCutDb(), 2), 8) << " dB" << padLeft (fixed (band.maxCutDb, 2), 8) << " dB  "
            << bar << "\n";
    }

    // A default-constructed File means no report was asked for, so the line is left out.
    if (stats.report != juce::File())
        out << "  report  " << stats.report.getFullPathName() << "\n";

    return out;
}

juce::String totalsText (const std::vector<RenderStats>& all, double wallSeconds)
{
    double audioSeconds = 0.0;
    for (const auto& stats : all)
        audioSeconds += stats.durationSeconds();

    return juce::String (all.size()) + (all.size() == 1 ? " file, " : " files, ") + fixed (audioSeconds, 3) +
           " s of audio in " + fixed (wallSeconds, 3) + " s, " +
           fixed (wallSeconds > 0 ? audioSeconds / wallSeconds : 0.0, 1) + "x real time\n";
}

juce::String summaryJson (const std::vector<RenderStats>& all, double wallSeconds,
                          const juce::StringPairArray& demoFiles, const juce::StringArray& failures)
{
    JsonWriter json;
    json.beginObject();

    // The demo object appears only when pairs were given; its keys are written in the array's
    // order.
    if (demoFiles.size() > 0)
    {
        json.key ("demo");
        json.beginObject();
        for (int i = 0; i < demoFiles.size(); ++i)
        {
            json.key (demoFiles.getAllKeys()[i]);
            json.string (demoFiles.getAllValues()[i]);
        }
        json.endObject();
    }

    // Summed inside the files loop below, so the total's duration covers exactly the files
    // written.
    double audioSeconds = 0.0;

    json.key ("files");
    json.beginArray();
    for (const auto& stats : all)
    {
        audioSeconds += stats.durationSeconds();

        json.beginObject();
        json.key ("input");
        json.string (stats.input);
        json.key ("inputFormat");
        json.string (stats.inputFormat);
        json.key ("output");
        json.string (stats.output);
        json.key ("outputFormat");
        json.string (infoOf (stats.outputEncoding.container).name);
        json.key ("outputBits");
        // Lossy containers report null instead of a bit count.
        if (infoOf (stats.outputEncoding.container).lossy)
            json.null();
        else
            json.integer (stats.outputEncoding.bits);
        json.key ("dither");
        json.boolean (stats.dithered);
        json.key ("samplesOverFullScale");
        json.integer (stats.samplesOverFullScale);
        json.key ("clipped");
        // True only when some samples went over full scale and the encoding clips them; float
        // output keeps them and writes false.
        json.boolean (stats.samplesOverFullScale > 0 && stats.outputEncoding.clipsOverFullScale());
        json.key ("shortfall");
        if (stats.shortfall.has_value())
        {
            json.beginObject();
            json.key ("reason");
            json.string (stats.shortfall->reason);
            json.key ("claimedSamples");
            // A shortfall without a claimed frame count writes null here; renderedSamples is
            // always the count actually rendered.
            if (stats.shortfall->claimedFrames.has_value())
                json.integer (*stats.shortfall->claimedFrames);
            else
                json.null();
            json.key ("renderedSamples");
            json.integer (stats.numSamples);
            json.endObject();
        }
        else
        {
            json.null();
        }
        json.key ("metadataDamage");
        if (stats.metadataDamage.has_value())
            json.string (*stats.metadataDamage);
        else
            json.null();
        json.key ("report");
        if (stats.report != juce::File())
            json.string (stats.report.getFullPathName());
        else
            json.null();
        writeSettings (json, stats.settings);
        json.key ("sampleRate");
        json.number (stats.sampleRate, 0);
        json.key ("channels");
        json.integer (stats.numChannels);
        json.key ("samples");
        json.integer (stats.numSamples);
        json.key ("durationSeconds");
        json.number (stats.durationSeconds(), 4);
        json.key ("renderSeconds");
        json.number (stats.wallSeconds, 4);
        json.key ("timesRealTime");
        json.number (stats.timesRealTime(), 2);
        writeLevel (json, "inputLevel", stats.inputLevel);
        writeLevel (json, "outputLevel", stats.outputLevel);

        json.key ("bands");
        json.beginArray();
        // Writes one object per band in index order, with the centre to two decimals and the cuts
        // to three.
        for (int b = 0; b < numBands; ++b)
        {
            const auto& band = stats.bands[(size_t) b];
            json.beginObject();
            json.key ("band");
            json.integer (b);
            json.key ("centreHz");
            json.number (band.centreHz, 2);
            json.key ("meanCutDb");
            json.number (band.meanCutDb(), 3);
            json.key ("maxCutDb");
            json.number (band.maxCutDb, 3);
            json.endObject();
        }
        json.endArray();

        json.endObject();
    }
    json.endArray();

    json.key ("failed");
    json.beginArray();
    for (const auto& failure : failures)
        json.string (failure);
    json.endArray();

    json.key ("total");
    json.beginObject();
    json.key ("files");
    json.integer ((juce::int64) all.size());
    json.key ("durationSeconds");
    json.number (audioSeconds, 4);
    json.key ("wallSeconds");
    json.number (wallSeconds, 4);
    json.key ("timesRealTime");
    // Matches totalsText: a wall time that is not positive gives 0.
    json.number (wallSeconds > 0.0 ? audioSeconds / wallSeconds : 0.0, 2);
    json.endObject();

    json.endObject();
    // A trailing newline ends the document, so the output is a complete line on a terminal or in a
    // pipe.
    return json.text + "\n";
}

}   // namespace kov::render
