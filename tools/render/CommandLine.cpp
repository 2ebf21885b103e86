// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include "Exactly.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace kov::render
{

namespace
{
// Parses velmora-render's arguments into Options and sets a processor from the chosen parameters.
// parseCommandLine walks the arguments once, left to right, checking values against the processor
// passed in (parameter ranges, program names), so it needs a processor even just to parse; it
// stops at the first error, which fail keeps. applyParameters resets every parameter to its
// default before applying a choice, and describeSettings reads back what the processor then holds.
// usageText builds the help from the same parameters and programs, so its ranges and defaults
// match what the parser accepts.
juce::String quoted (const juce::String& text) { return "'" + text + "'"; }

// Keeps only letters and digits, lower-cased: "Soft Air 2" becomes "softair2", so "--preset
// soft-air-2" matches it.
juce::String simplifiedName (const juce::String& name)
{
    juce::String result;
    for (auto c : name)
        if (juce::CharacterFunctions::isLetterOrDigit (c))
            result += juce::CharacterFunctions::toLowerCase (c);
    return result;
}

// Gives "0 'name', 1 'name', ..." for the unknown-preset error.
juce::String programList (juce::AudioProcessor& processor)
{
    juce::StringArray names;
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        names.add (juce::String (i) + " '" + processor.getProgramName (i) + "'");
    return names.joinIntoString (", ");
}

juce::String formatPlain (double value)
{
    return std::abs (value - std::round (value)) < 1.0e-9 ? juce::String ((juce::int64) std::llround (value))
                                                          : juce::String (value, 3).trimCharactersAtEnd ("0");
}
}   // namespace

std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    // strtod also takes "inf", "nan" and hexadecimal forms; none of them is a
    // value a user means here.
    for (auto c : trimmed)
        if (! (juce::CharacterFunctions::isDigit (c) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return std::nullopt;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    // errno is cleared first so an ERANGE left by an earlier call is not taken for this one.
    errno = 0;
    const double value = std::strtod (utf8.c_str(), &end);

    // The whole text must be consumed: "1-2" passes the character filter, but strtod stops at the
    // second sign, so it is refused; "1e999" overflows and is refused by ERANGE.
    if (end != utf8.c_str() + utf8.size() || errno == ERANGE || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

// A linear search over the ranged parameters only; gives nullptr when no parameter has the id,
// which callers treat as nothing to set.
juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (withId->getParameterID() == id)
                return withId;

    return nullptr;
}

std::optional<int> findProgram (juce::AudioProcessor& processor, const juce::String& nameOrIndex)
{
    const int count = processor.getNumPrograms();

    // All-digit text is an index, so a preset whose whole name is digits can only be reached by
    // its number.
    if (nameOrIndex.trim().containsOnly ("0123456789") && nameOrIndex.trim().isNotEmpty())
    {
        const int index = nameOrIndex.trim().getIntValue();
        // At most three digits and below the program count: "7" can be an index, "0007" never,
        // though its value is 7.
        if (nameOrIndex.trim().length() <= 3 && index < count)
            return index;
        return std::nullopt;
    }

    const auto wanted = simplifiedName (nameOrIndex);
    // A name with no letter or digit, such as "--", simplifies to nothing and matches no preset.
    if (wanted.isEmpty())
        return std::nullopt;

    // The first program whose simplified name matches wins, so two names differing only in
    // punctuation or case resolve to the lower index.
    for (int i = 0; i < count; ++i)
        if (simplifiedName (processor.getProgramName (i)) == wanted)
            return i;

    return std::nullopt;
}

void applyParameters (juce::AudioProcessor& processor, const ParameterChoice& choice)
{
    // Everything starts from the parameters' defaults, so a processor that
    // rendered before with other settings behaves like a fresh one.
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());

    // The program is set after the defaults and before the typed values, so a typed value
    // overrides the preset's.
    if (choice.program.has_value())
        processor.setCurrentProgram (*choice.program);

    // values is indexed like continuousParameterIds; an id the processor lacks is skipped
    // silently.
    for (size_t i = 0; i < continuousParameterIds.size(); ++i)
        if (choice.values[i].has_value())
            if (auto* parameter = findParameter (processor, continuousParameterIds[i]))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (*choice.values[i]));

    // Delta is always set, off unless asked, so a preset cannot leave it on.
    if (auto* delta = findParameter (processor, kov::params::delta))
        delta->setValueNotifyingHost (choice.delta ? 1.0f : 0.0f);

    // Plain values go through convertTo0to1: a detector index, or a frequency in Hz, becomes the
    // parameter's normalised value.
    for (const auto& [id, value] : { std::pair { kov::params::detector, choice.detector },
                                     { kov::params::low, choice.lowHz },
                                     { kov::params::high, choice.highHz } })
        if (value.has_value())
            if (auto* parameter = findParameter (processor, id))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (*value));

    // Bypass is forced off last, after the program, so every render is processed.
    if (auto* bypass = findParameter (processor, kov::params::bypass))
        bypass->setValueNotifyingHost (0.0f);
}

juce::String usageText (juce::AudioProcessor& processor)
{
    // The parameter lines come from the parameters themselves: their
    // ranges and defaults are the plug-in's.
    juce::String parameterLines;
    // Only percent parameters are listed from the processor; the detector and frequency lines are
    // written into the text by hand.
    for (const auto& definition : kov::params::all)
        if (auto* parameter = definition.kind != kov::params::Kind::percent ? nullptr
                                                                            : findParameter (processor, definition.id))
        {
            const auto& range = parameter->getNormalisableRange();
            // Each name is padded to 24 columns so these lines line up with the hand-written ones
            // around them.
            parameterLines << ("  --" + juce::String (definition.id) + " V").paddedRight (' ', 24)
                           << definition.description << ";\n"
                           << juce::String::repeatedString (" ", 24) << formatPlain (range.start) << " to "
                           << formatPlain (range.end) << ", default "
                           << formatPlain (parameter->convertFrom0to1 (parameter->getDefaultValue())) << "\n";
        }

    auto text = juce::String (R"(velmora-render: run audio files through the Velmora resonance suppressor.

Usage:
  velmora-render [options] INPUT [-o OUTPUT]
  velmora-render [options] INPUT... -o FOLDER
  velmora-render [options] - -o -          (standard input to standard output)
  velmora-render --demo FOLDER

Inputs are WAV, RF64, Wave64, AIFF, CAF, FLAC, Ogg Vorbis, Opus or MP3
files, mono or stereo; '-' reads standard input. A file that holds less
audio than its header claims is rendered as far as it goes, with a warning.
The output keeps the input's sample rate and channel count, and its
broadcast-WAV and other metadata where its format can hold them. Its format
follows its name: .wav, .rf64, .w64, .aiff, .caf, .flac, .ogg, .opus or
.mp3. Without -o, each output is written beside its input as
NAME.velmora.wav (or the format --format names). With several inputs, -o
and --report name folders; a new folder is made only inside an existing one.

Sound:
  --preset NAME|INDEX   start from a factory preset (see the list below)
@PARAMETERS@  --detector adaptive|classic
                        what a band is judged against: the material's own
                        spectrum around it (default) or the mean of all bands
  --low HZ, --high HZ   cut only between these frequencies, 20 to 20000
                        (default: the whole range)
  --delta               write only what is removed
  --block N             host block size in samples, 1 to 65536 (default 512)

Files:
  -o, --output PATH     output file, folder (several inputs), or - for
                        standard output
  --bits 16|24|32|64    output sample format: 16 or 24-bit integers, 32 or
                        64-bit float (default: 32-bit float; FLAC and AIFF 24)
  --no-dither           round 16 and 24-bit output instead of adding TPDF
                        dither
  --format, --type, -t F
                        format of outputs the tool names itself and of
                        standard output: wav, rf64, w64, aiff, caf, flac, ogg,
                        opus or mp3 (default wav)
  --report FILE.png     draw the cut over time and the band levels (a folder
                        when there are several inputs)
  --demo FOLDER         synthesise a test signal, render it and write the
                        input, output, delta and report into FOLDER
  -j, --jobs N          files rendered at once (default: one per core)

Feedback:
  --json                print the summary as JSON
  -q, --quiet           no progress bar and no text summary
  -h, --help            show this text
  --version             show the version

Every input is checked before anything is rendered; one that cannot be read
is reported and the others are rendered. With standard output as the output,
the summary goes to standard error.

Exit codes: 0 done; 1 an input could not be read or rendered, or held less
audio than its header claims; 2 bad command line; 130 interrupted.

Factory presets (--preset NAME or INDEX):
)");

    // The marker sits at the start of a line, and each generated line ends with a newline, so the
    // hand-written --detector line follows on its own line.
    text = text.replace ("@PARAMETERS@", parameterLines);
    // Programs are listed with their indices, which --preset also accepts.
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        text << "  " << i << "  " << processor.getProgramName (i) << "\n";
    return text;
}

ParseResult parseCommandLine (const juce::StringArray& args, juce::AudioProcessor& processor)
{
    ParseResult result;
    auto& options = result.options;

    // Only the first message is kept, so an error recorded inside takeWholeNumber is not replaced
    // by a later one; the lambda gives a copy of result for callers to return.
    auto fail = [&result] (const juce::String& message) {
        if (result.error.isEmpty())
            result.error = message;
        return result;
    };

    // After "--" every argument is an input, even one starting with "-".
    bool onlyInputsFollow = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // A lone "-" is an input (standard input), not an option.
        if (onlyInputsFollow || ! arg.startsWith ("-") || arg == "-")
        {
            // A second "-" is refused, since standard input can only be read once.
            if (arg == "-" && ! onlyInputsFollow &&
                std::find (options.inputs.begin(), options.inputs.end(), juce::String ("-")) != options.inputs.end())
                return fail ("'-' (standard input) is given twice");
            options.inputs.push_back (arg);
            continue;
        }

        if (arg == "--")
        {
            onlyInputsFollow = true;
            continue;
        }

        // --name=value is the same as --name value.
        auto name = arg;
        std::optional<juce::String> attached;
        // Only long options split at "=", and at its first one: "--report=a=b.png" gives the value
        // "a=b.png", while "-o=x" stays whole and is an unknown option.
        if (arg.startsWith ("--") && arg.contains ("="))
        {
            name = arg.upToFirstOccurrenceOf ("=", false, false);
            attached = arg.fromFirstOccurrenceOf ("=", false, false);
        }

        // An attached value comes first; otherwise the next argument is taken and i advanced past
        // it, even when it starts with "-", so "-o -" works.
        auto takeValue = [&]() -> std::optional<juce::String> {
            if (attached.has_value())
                return attached;
            if (i + 1 < args.size())
                return args[++i];
            return std::nullopt;
        };

        auto needsValue = [&] { return name + " needs a value"; };

        // Goes through parseNumber, so "1e3" is accepted as 1000 and "2.5" refused; both bounds
        // are inclusive. A failure is recorded through fail and the caller returns result.
        auto takeWholeNumber = [&] (int low, int high, const juce::String& what) -> std::optional<int> {
            const auto text = takeValue();
            if (! text.has_value())
            {
                fail (needsValue());
                return std::nullopt;
            }

            const auto number = parseNumber (*text);
            if (! number.has_value() || ! kov::exactlyEqual (*number, std::floor (*number)))
            {
                fail (name + ": " + quoted (*text) + " is not a whole number");
                return std::nullopt;
            }

            if (*number < low || *number > high)
            {
                fail (name + ": " + quoted (*text) + " is out of range (" + what + ")");
                return std::nullopt;
            }

            return (int) *number;
        };

        // Computed before the option branches; its position in continuousParameterIds is also the
        // slot in parameters.values.
        const auto parameterIndex = [&]() -> int {
            for (size_t p = 0; p < continuousParameterIds.size(); ++p)
                if (name == juce::String ("--") + continuousParameterIds[p])
                    return (int) p;
            return -1;
        }();

        if (parameterIndex >= 0)
        {
            const auto text = takeValue();
            if (! text.has_value())
                return fail (needsValue());

            auto* parameter = findParameter (processor, continuousParameterIds[(size_t) parameterIndex]);
            if (parameter == nullptr)
                return fail (name + ": the processor has no such parameter");

            const auto number = parseNumber (*text);
            if (! number.has_value())
                return fail (name + ": " + quoted (*text) + " is not a number");

            const auto& range = parameter->getNormalisableRange();
            // The bounds are the processor parameter's own range, so the command line accepts
            // exactly what the plug-in does.
            if (*number < range.start || *number > range.end)
                return fail (name + ": " + quoted (*text) + " is out of range (" + formatPlain (range.start) + " to " +
                             formatPlain (range.end) + ")");

            // Kept in plain units; applyParameters converts it to the parameter's normalised
            // value.
            options.parameters.values[(size_t) parameterIndex] = (float) *number;
        }
        else if (name == "--preset")
        {
            const auto text = takeValue();
            if (! text.has_value())
                return fail (needsValue());

            const auto program = findProgram (processor, *text);
            if (! program.has_value())
                return fail ("--preset: unknown preset " + quoted (*text) + " (choose " + programList (processor) +
                             ")");

            options.parameters.program = program;
        }
        else if (name == "--detector")
        {
            const auto text = takeValue();
            if (! text.has_value())
                return fail (needsValue());

            // Matched trimmed and ignoring case; the choice's position is stored as the plain
            // value.
            std::optional<float> index;
            for (size_t c = 0; c < kov::params::detectorChoices.size(); ++c)
                if (text->trim().equalsIgnoreCase (kov::params::detectorChoices[c]))
                    index = (float) c;
            if (! index.has_value())
                return fail ("--detector: " + quoted (*text) + " is not a detector (adaptive or classic)");
            options.parameters.detector = index;
        }
        else if (name == "--low" || name == "--high")
        {
            const auto text = takeValue();
            if (! text.has_value())
                return fail (needsValue());

            // These bounds come from the parameter definitions, not from the processor.
            const auto& definition = kov::params::definitionOf (name == "--low" ? kov::params::low : kov::params::high);
            const auto number = parseNumber (*text);
            if (! number.has_value())
                return fail (name + ": " + quoted (*text) + " is not a number of Hz");
            if (*number < definition.minimum || *number > definition.maximum)
                return fail (name + ": " + quoted (*text) + " is out of range (" + formatPlain (definition.minimum) +
                             " to " + formatPlain (definition.maximum) + " Hz)");

            (name == "--low" ? options.parameters.lowHz : options.parameters.highHz) = (float) *number;
        }
        else if (name == "--delta")
        {
            options.parameters.delta = true;
        }
        else if (name == "--block")
        {
            const auto value = takeWholeNumber (1, 65536, "1 to 65536");
            if (! value.has_value())
                return result;
            options.blockSize = *value;
        }
        else if (name == "--bits")
        {
            const auto value = takeWholeNumber (16, 64, "16, 24, 32 or 64");
            if (! value.has_value())
                return result;
            // The range check lets through any whole number from 16 to 64; this one keeps the four
            // sizes, so "20" is refused here.
            if (*value != 16 && *value != 24 && *value != 32 && *value != 64)
                return fail ("--bits: '" + juce::String (*value) + "' is out of range (16, 24, 32 or 64)");
            options.bits = *value;
        }
        else if (name == "--no-dither")
        {
            options.dither = false;
        }
        else if (name == "--format" || name == "--type" || name == "-t")
        {
            const auto text = takeValue();
            if (! text.has_value())
                return fail (needsValue());
            const auto container = containerNamed (*text);
            if (! container.has_value())
            {
                juce::StringArray keys;
                for (const auto& info : containers())
                    keys.add (info.key);
                return fail (name + ": unknown format " + quoted (*text) + " (" + keys.joinIntoString (", ") + ")");
            }
            options.format = container;
        }
        else if (name == "-o" || name == "--output")
        {
            const auto text = takeValue();
            if (! text.has_value() || text->isEmpty())
                return fail (needsValue());
            // -o may appear once; a repeated --report or --demo simply replaces the earlier value.
            if (options.output.has_value())
                return fail (name + " is given twice");
            options.output = *text;
        }
        else if (name == "--report")
        {
            const auto text = takeValue();
            if (! text.has_value() || text->isEmpty())
                return fail (needsValue());
            options.report = *text;
        }
        else if (name == "--demo")
        {
            const auto text = takeValue();
            if (! text.has_value() || text->isEmpty())
                return fail (needsValue());
            options.demoFolder = *text;
        }
        else if (name == "-j" || name == "--jobs")
        {
            const auto value = takeWholeNumber (1, 256, "1 to 256");
            if (! value.has_value())
                return result;
            options.jobs = *value;
        }
        else if (name == "--json")
        {
            options.json = true;
        }
        else if (name == "--quiet" || name == "-q")
        {
            options.quiet = true;
        }
        else if (name == "--help" || name == "-h")
        {
            options.help = true;
        }
        else if (name == "--version")
        {
            options.version = true;
        }
        else
        {
            return fail (quoted (arg) + " is not an option (see --help)");
        }

        // Stops at the first error that any branch recorded.
        if (! result.ok())
            return result;

        // Checked after the flag is set, so "--json=1" is refused.
        if (attached.has_value() && (name == "--delta" || name == "--json" || name == "--quiet" || name == "--help" ||
                                     name == "--version" || name == "--no-dither"))
            return fail (name + " takes no value");
    }

    // Help and version need no inputs, so the checks below are skipped for them.
    if (options.help || options.version)
        return result;

    // --demo makes its own input and output names, so inputs, -o and --report cannot come with it.
    if (options.demoFolder.has_value())
    {
        if (! options.inputs.empty())
            return fail ("--demo makes its own input; no input files are taken with it");
        if (options.output.has_value())
            return fail ("--demo writes into its folder; -o is not taken with it");
        if (options.report.has_value())
            return fail ("--demo writes its own report; --report is not taken with it");
        return result;
    }

    if (options.inputs.empty())
        return fail ("no input files (see --help)");

    return result;
}

juce::String SettingsDescription::toText() const
{
    juce::StringArray parts;
    for (const auto& value : values)
        parts.add (value.id + " " + value.text);

    // The result reads "id text, id text (block N)", with "preset 'name': " put in front when a
    // preset was chosen.
    auto text = parts.joinIntoString (", ") + " (block " + juce::String (blockSize) + ")";
    if (presetName.isNotEmpty())
        text = "preset '" + presetName + "': " + text;
    return text;
}

// Reads the processor's current state, so it shows the values applyParameters left, preset
// included; the ids come in a fixed order and any the processor lacks are left out.
SettingsDescription describeSettings (juce::AudioProcessor& processor, const ParameterChoice& choice, int blockSize)
{
    SettingsDescription description;
    description.blockSize = blockSize;

    if (choice.program.has_value())
        description.presetName = processor.getProgramName (*choice.program);

    namespace P = kov::params;
    for (const auto* id : { P::depth, P::sens, P::sharpness, P::mix, P::delta, P::detector, P::low, P::high })
        if (auto* parameter = findParameter (processor, id))
            description.values.push_back (
                { id, parameter->convertFrom0to1 (parameter->getValue()), parameter->getCurrentValueAsText() });

    return description;
}

}   // namespace kov::render
