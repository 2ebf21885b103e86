#pragma once

// Reading inputs and writing outputs for velmora-render: clear messages for
// every way a file can be wrong, and outputs that appear only when complete.

#include <juce_audio_formats/juce_audio_formats.h>

#include "CommandLine.h"

#include <atomic>
#include <memory>

namespace kov::render
{

// WAV, AIFF and FLAC.
juce::AudioFormatManager& audioFormats();

struct OpenedInput
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String error;   // one line, naming the file; empty when opened
};

// Opens an input for reading (never for writing) and checks that it holds
// mono or stereo audio.
OpenedInput openInput (const juce::File& file);

// What an output file will hold.
struct OutputEncoding
{
    OutputFormat format = OutputFormat::wav;
    int bits = 32;
};

// The format follows the file name (.flac or .wav); `bits` is checked
// against it. Anything but .wav and .flac is refused.
bool resolveOutputEncoding (const juce::File& target, std::optional<int> bits, OutputEncoding& encoding, juce::String& error);

juce::String formatName (OutputFormat format);

// Two paths that name the same file (through "..", symbolic links or hard
// links) compare equal.
bool isSameFile (const juce::File& a, const juce::File& b);

// A file written under a temporary name beside its target and renamed over
// it only by commit(). Destroying it uncommitted deletes what was written,
// so an error or an interruption never leaves a partial file behind.
class PendingFile
{
public:
    explicit PendingFile (const juce::File& target);
    ~PendingFile();

    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

    const juce::File& getTarget() const noexcept { return target; }
    const juce::File& getTemporary() const noexcept { return temporary; }

    // A stream onto the temporary file, or null with `error` set. Write
    // failures, including those of the final flush, are remembered and make
    // commit() fail.
    std::unique_ptr<juce::OutputStream> openStream (juce::String& error);

    // Renames the finished temporary file over the target.
    bool commit (juce::String& error);

private:
    juce::File target, temporary;
    std::shared_ptr<std::atomic<bool>> writeFailed;
    bool committed = false;
};

// A writer for `encoding` onto `stream` (which it takes over), or null.
std::unique_ptr<juce::AudioFormatWriter> createWriter (std::unique_ptr<juce::OutputStream> stream, const OutputEncoding& encoding,
                                                       double sampleRate, int numChannels);

// Writes a whole buffer as a finished file (through a PendingFile).
bool writeAudioFile (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate,
                     const OutputEncoding& encoding, juce::String& error);

// Writes a PNG (through a PendingFile).
bool writePng (const juce::File& target, const juce::Image& image, juce::String& error);

} // namespace kov::render
