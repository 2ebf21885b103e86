// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading inputs and writing outputs for velmora-render, through libsndfile:
// a clear one-line reason for every way a file can be wrong, lengths taken
// from what a file really holds rather than from what its header claims,
// memory bounded by the block size, metadata carried from input to output,
// and outputs that appear only when complete.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

struct sf_private_tag;   // libsndfile's SNDFILE

namespace kov::render
{

// The containers the tool reads and writes.
enum class Container
{
    wav,
    rf64,
    w64,
    aiff,
    caf,
    flac,
    ogg,
    opus,
    mp3
};

struct ContainerInfo
{
    Container container;
    const char* name;        // as the summary names it: "WAV", "Ogg Vorbis"
    const char* key;         // as --format and --type take it: "wav", "ogg"
    const char* extension;   // of the files the tool names itself: ".wav"
    bool lossy;              // no bit depth: Vorbis, Opus, MP3
};

const std::vector<ContainerInfo>& containers();
const ContainerInfo& infoOf (Container);

// The container a file name's extension stands for (".aif" and ".aiff" are
// AIFF, ".oga" Ogg Vorbis), if any.
std::optional<Container> containerForExtension (const juce::String& extension);

// The container --format or --type names ("wav", "flac", "aiff", ...).
std::optional<Container> containerNamed (const juce::String& key);

// What an output file will hold. `bits`: 16 or 24 (integers, dithered unless
// asked otherwise), 32 or 64 (floating point); 0 for the lossy containers.
struct OutputEncoding
{
    Container container = Container::wav;
    int bits = 32;

    bool isInteger() const noexcept { return bits == 16 || bits == 24; }

    // Whether samples beyond full scale are clipped on the way in (integers,
    // and the lossy encoders) rather than kept (floating point).
    bool clipsOverFullScale() const { return isInteger() || infoOf (container).lossy; }
    juce::String describe() const;   // "WAV, 32-bit float", "FLAC, 24-bit", "Opus"
};

// The bit depths a container can be written with, and its default.
std::vector<int> bitsFor (Container);
int defaultBitsFor (Container);

// Checks that `encoding` can be written at this rate with this many
// channels; `error` says why not.
bool canWrite (const OutputEncoding& encoding, double sampleRate, int channels, juce::String& error);

//==============================================================================
// The name an input is given in messages: its full path, or "standard
// input".
struct InputSource
{
    juce::File file;   // what is opened: the file, or standard input's private copy
    bool standardInput = false;

    juce::String displayName() const
    {
        return standardInput ? juce::String ("standard input") : file.getFullPathName();
    }
};

// Standard input, copied to a private temporary file (removed when this is
// destroyed), so that every format can be read and seeked as from a file.
// The copy is interruptible: `cancel` is looked at every 100 ms while
// standard input has nothing to give.
class StandardInputCopy
{
public:
    StandardInputCopy() = default;
    ~StandardInputCopy();

    bool make (const std::atomic<bool>& cancel, juce::String& error);
    const juce::File& getFile() const noexcept { return file; }

private:
    juce::File file;
};

// An input file opened for reading, block by block.
class InputFile
{
public:
    ~InputFile();

    // Opens `source` for reading. Only regular files are opened (a folder, a
    // device or a pipe given by name is refused without being read), and
    // only mono or stereo audio in one of the containers above. Gives null
    // with `error` set to one line naming the file.
    static std::unique_ptr<InputFile> open (const InputSource& source, juce::String& error);

    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return channels; }
    juce::String describeFormat() const;   // "WAV, 16-bit", "AIFF, Signed 8 bit PCM"

    // The length the header gives (for Ogg, Opus and MP3 an estimate).
    juce::int64 getHeaderLength() const noexcept { return headerFrames; }

    // Reads up to `numFrames` frames (at most the buffer's size) into the
    // first channels of `buffer`; gives the number read, 0 at the end of the
    // audio. Reading stops at the end of the data the file really holds, or
    // at the first decoding error.
    int read (juce::AudioBuffer<float>& buffer, int numFrames);

    // After reading to the end: whether the file held less audio than its
    // header claims (cut short, or damaged), and the claimed length where the
    // header says it. `reason` says what was found.
    struct Shortfall
    {
        std::optional<juce::int64> claimedFrames;
        juce::String reason;

        // The reason with both lengths: "...; rendered the 12000 samples it
        // holds of the 48000 its header claims".
        juce::String describe (juce::int64 renderedFrames) const;
    };
    std::optional<Shortfall> findShortfall() const;

    // After reading to the end, when the audio is all there: what is damaged
    // around it ("its LIST chunk is cut short"), if anything.
    std::optional<juce::String> findMetadataDamage() const;

    struct Metadata;
    const Metadata& getMetadata() const noexcept { return *metadata; }

private:
    InputFile() = default;

    // What libsndfile's log says of the header: the largest length it gives
    // for the audio, and which chunks run past the end of the file.
    struct HeaderFindings
    {
        std::optional<juce::int64> claimedFrames;
        bool audioCut = false;         // the audio chunk runs past the end
        bool fileCut = false;          // the file's own size runs past the end
        juce::StringArray cutChunks;   // other chunks that run past the end
    };
    HeaderFindings readHeaderLog() const;

    // After a read that met damaged data with `delivered` of `wanted`
    // frames: the frames before the damage that the library dropped, read
    // again into `interleaved`; gives the new count.
    int recoverBeforeDamage (int delivered, int wanted);

    juce::File source;   // what was opened, for reading it again

    struct CutCafView;
    std::unique_ptr<CutCafView> cutCaf;   // set when a cut CAF file is read through it

    sf_private_tag* file = nullptr;
    double sampleRate = 0.0;
    int channels = 0;
    Container container = Container::wav;
    int subtype = 0;
    int bits = 0;   // 16 or 24 for integer data, else 0
    juce::int64 headerFrames = 0;
    juce::int64 framesRead = 0;
    bool decodingError = false;
    juce::String decodingErrorText;
    std::vector<float> interleaved;
    std::unique_ptr<Metadata> metadata;
};

//==============================================================================
// A finished file appears only on commit(): the audio is written under a
// temporary name beside the target (or, for standard output, in the
// temporary folder) and renamed over the target (or copied to standard
// output) once complete. Destroying it uncommitted deletes what was written,
// so an error or an interruption never leaves a partial file behind.
class PendingFile
{
public:
    // `target` is ignored for standard output.
    PendingFile (const juce::File& target, bool standardOutput = false);
    ~PendingFile();

    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

    const juce::File& getTemporary() const noexcept { return temporary; }
    juce::String displayName() const
    {
        return standardOutput ? juce::String ("standard output") : target.getFullPathName();
    }

    // The one-line error for a temporary file that could not be made:
    // the system's `reason`, or the folder that is missing.
    juce::String cannotBeWritten (const juce::String& reason) const;

    // Writes `size` bytes as the whole temporary file (the report), flushed
    // to the disk; false with `error` naming the cause.
    bool writeWhole (const void* data, size_t size, juce::String& error);

    // Renames the finished temporary file over the target, or copies it to
    // standard output.
    bool commit (juce::String& error);

private:
    juce::File target, temporary;
    bool standardOutput = false;
    bool committed = false;
};

// An output file written block by block onto a PendingFile.
class OutputFile
{
public:
    ~OutputFile();

    // Creates the temporary file and writes its header; gives null with
    // `error` set.
    static std::unique_ptr<OutputFile> create (PendingFile& pending, const OutputEncoding& encoding, double sampleRate,
                                               int channels, juce::String& error);

    // What libsndfile can carry of the input's metadata (broadcast-WAV
    // `bext` with its timecode, cart chunk, text tags, cue points,
    // instrument): copied where the output's container holds it. Call before
    // the first write.
    void copyMetadata (const InputFile& from);

    // One block of `numFrames` frames: floating point for the float and lossy
    // encodings, or integers already quantised to the output's bits (the
    // value in the top bits of each 32-bit word).
    bool writeFloats (const juce::AudioBuffer<float>& buffer, int numFrames);
    bool writeIntegers (const std::vector<int>& interleavedSamples, int numFrames);

    // Each write is checked: false when the library or the disk refused any
    // of it, with writeFailure() saying why.
    juce::String writeFailure() const;   // "<output>: writing failed (the disk is full)"

    // Finishes the file (its header, the encoder's last frames), flushes it
    // to the disk and checks that it holds every frame written; false with
    // `error` naming the cause. Then commit the PendingFile.
    bool close (juce::String& error);

private:
    OutputFile() = default;
    bool checkWrite (juce::int64 written, int numFrames);

    PendingFile* pending = nullptr;
    sf_private_tag* file = nullptr;
    int fd = -1;
    OutputEncoding encoding;
    int channels = 0;
    juce::int64 framesWritten = 0;
    juce::String failure;   // why writing failed, once it has
    std::vector<float> interleaved;
};

// Writes a whole buffer as a finished file (the demo's input).
bool writeAudioFile (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate,
                     const OutputEncoding& encoding, juce::String& error);

// Two paths that name the same file (through "..", symbolic links or hard
// links) compare equal.
bool isSameFile (const juce::File& a, const juce::File& b);

}   // namespace kov::render
