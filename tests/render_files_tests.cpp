// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// velmora-render against the files engineers actually have, and the ones
// that go wrong: every container it takes, damaged and crafted files made
// here byte by byte, pipes, interruptions and batches with bad members. The
// tool runs as a process, time-bounded, with its memory measured.

#include "render_support.h"

#include "DemoSignal.h"

#include <sndfile.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>

using namespace render_test;

namespace
{
constexpr double rate = 48000.0;
using Bytes = std::vector<uint8_t>;

// Little- and big-endian integers, for headers written by hand.
void le (Bytes& b, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back (i < 8 ? (uint8_t) (value >> (8 * i)) : (uint8_t) 0);
}

void be (Bytes& b, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        b.push_back (i < 8 ? (uint8_t) (value >> (8 * i)) : (uint8_t) 0);
}

void text (Bytes& b, const char* s) { b.insert (b.end(), s, s + std::strlen (s)); }

// A PCM WAV file: `claimedDataBytes` is what its data chunk says it holds,
// `data` what follows.
// `formatTag` is 1 for integers, 3 for floating point.
Bytes wav (int channels, int bits, const Bytes& data, int64_t claimedDataBytes = -1, const Bytes& chunkBeforeData = {},
           int formatTag = 1)
{
    const int blockAlign = channels * ((bits + 7) / 8);
    Bytes body;
    text (body, "WAVEfmt ");
    le (body, 16, 4);
    le (body, (uint64_t) formatTag, 2);
    le (body, (uint64_t) channels, 2);
    le (body, (uint64_t) rate, 4);
    le (body, (uint64_t) (rate * blockAlign), 4);
    le (body, (uint64_t) blockAlign, 2);
    le (body, (uint64_t) bits, 2);
    body.insert (body.end(), chunkBeforeData.begin(), chunkBeforeData.end());
    text (body, "data");
    le (body, (uint64_t) (claimedDataBytes >= 0 ? claimedDataBytes : (int64_t) data.size()), 4);
    body.insert (body.end(), data.begin(), data.end());

    Bytes file;
    text (file, "RIFF");
    le (file, body.size(), 4);
    file.insert (file.end(), body.begin(), body.end());
    return file;
}

// An RF64 file: the data chunk's size is the placeholder 0xFFFFFFFF, and the
// ds64 chunk gives the real sizes, claiming `claimedFrames` frames.
Bytes rf64 (int channels, int bits, const Bytes& data, uint64_t claimedFrames)
{
    const int blockAlign = channels * ((bits + 7) / 8);
    Bytes fmt;
    le (fmt, 1, 2);
    le (fmt, (uint64_t) channels, 2);
    le (fmt, (uint64_t) rate, 4);
    le (fmt, (uint64_t) (rate * blockAlign), 4);
    le (fmt, (uint64_t) blockAlign, 2);
    le (fmt, (uint64_t) bits, 2);

    const uint64_t riffSize = 4 + (8 + 28) + (8 + fmt.size()) + 8 + data.size();
    Bytes file;
    text (file, "RF64");
    le (file, 0xffffffff, 4);
    text (file, "WAVEds64");
    le (file, 28, 4);
    le (file, riffSize, 8);
    le (file, claimedFrames * (uint64_t) blockAlign, 8);
    le (file, claimedFrames, 8);
    le (file, 0, 4);   // no table
    text (file, "fmt ");
    le (file, fmt.size(), 4);
    file.insert (file.end(), fmt.begin(), fmt.end());
    text (file, "data");
    le (file, 0xffffffff, 4);
    file.insert (file.end(), data.begin(), data.end());
    return file;
}

// A CAF file of big-endian integers: the desc chunk, then the data chunk
// with its 4-byte edit count.
Bytes caf (int channels, int bits, const Bytes& data)
{
    Bytes file;
    text (file, "caff");
    be (file, 1, 2);
    be (file, 0, 2);
    text (file, "desc");
    be (file, 32, 8);
    double sampleRate = rate;
    uint64_t rateBits = 0;
    std::memcpy (&rateBits, &sampleRate, sizeof (rateBits));
    be (file, rateBits, 8);
    text (file, "lpcm");
    be (file, 0, 4);   // flags: big-endian integers
    be (file, (uint64_t) (channels * bits / 8), 4);
    be (file, 1, 4);
    be (file, (uint64_t) channels, 4);
    be (file, (uint64_t) bits, 4);
    text (file, "data");
    be (file, data.size() + 4, 8);
    be (file, 0, 4);
    file.insert (file.end(), data.begin(), data.end());
    return file;
}

// A LIST chunk of text tags, as WAV files carry after their audio.
Bytes listChunk()
{
    Bytes tag;
    text (tag, "ISFTVelmora tests, a tag long enough to be cut in the middle");
    tag.push_back (0);
    Bytes list;
    text (list, "LIST");
    le (list, 4 + 8 + (tag.size() - 4), 4);
    text (list, "INFO");
    list.insert (list.end(), tag.begin(), tag.begin() + 4);
    le (list, tag.size() - 4, 4);
    list.insert (list.end(), tag.begin() + 4, tag.end());
    return list;
}

// An AIFF file with a COMM chunk as given.
Bytes aiff (int channels, int bits, uint32_t frames, const Bytes& data)
{
    Bytes comm;
    be (comm, (uint64_t) channels, 2);
    be (comm, frames, 4);
    be (comm, (uint64_t) bits, 2);
    comm.insert (comm.end(), { 0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0 });   // 48000 as an 80-bit float

    Bytes body;
    text (body, "AIFFCOMM");
    be (body, comm.size(), 4);
    body.insert (body.end(), comm.begin(), comm.end());
    text (body, "SSND");
    be (body, data.size() + 8, 4);
    be (body, 0, 8);
    body.insert (body.end(), data.begin(), data.end());

    Bytes file;
    text (file, "FORM");
    be (file, body.size(), 4);
    file.insert (file.end(), body.begin(), body.end());
    return file;
}

Bytes noiseBytes (size_t count, unsigned seed)
{
    std::mt19937 rng (seed);
    Bytes b (count);
    for (auto& x : b)
        x = (uint8_t) (rng() >> 24);
    return b;
}

// Quiet noise as `count` PCM words of `wordBytes` bytes, far below full scale
// (8-bit words are unsigned, as WAV has them).
Bytes quietWords (size_t count, int wordBytes, bool bigEndian, unsigned seed)
{
    std::mt19937 rng (seed);
    Bytes b;
    for (size_t i = 0; i < count; ++i)
    {
        const int value = (int) (rng() % 512) - 256;
        if (wordBytes == 1)
            b.push_back ((uint8_t) (128 + value / 16));
        else if (bigEndian)
            be (b, (uint64_t) (int64_t) value, wordBytes);
        else
            le (b, (uint64_t) (int64_t) value, wordBytes);
    }
    return b;
}

void writeBytes (const juce::File& file, const Bytes& bytes)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size())) << file.getFullPathName();
}

Bytes readBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    auto* d = static_cast<const uint8_t*> (block.getData());
    return Bytes (d, d + block.getSize());
}

//==============================================================================
// Files written and read with libsndfile, the tool's own library, where
// JUCE's readers do not know the container.
struct SoundFile
{
    SF_INFO info {};
    std::vector<float> interleaved;   // as read

    juce::int64 frames() const { return info.channels > 0 ? (juce::int64) interleaved.size() / info.channels : 0; }
    int major() const { return info.format & SF_FORMAT_TYPEMASK; }
    int subtype() const { return info.format & SF_FORMAT_SUBMASK; }
};

SoundFile readSound (const juce::File& file)
{
    SoundFile sound;
    SNDFILE* f = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &sound.info);
    if (f == nullptr)
    {
        ADD_FAILURE() << "cannot read " << file.getFullPathName() << ": " << sf_strerror (nullptr);
        return sound;
    }
    std::vector<float> block (4096 * (size_t) sound.info.channels);
    for (sf_count_t n; (n = sf_readf_float (f, block.data(), 4096)) > 0;)
        sound.interleaved.insert (sound.interleaved.end(), block.begin(), block.begin() + n * sound.info.channels);
    sf_close (f);
    return sound;
}

void writeSound (const juce::File& file, int format, const juce::AudioBuffer<float>& audio, double sampleRate,
                 const std::function<void (SNDFILE*)>& beforeAudio = {})
{
    SF_INFO info {};
    info.samplerate = (int) sampleRate;
    info.channels = audio.getNumChannels();
    info.format = format;
    file.getParentDirectory().createDirectory();
    SNDFILE* f = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    ASSERT_NE (f, nullptr) << file.getFullPathName() << ": " << sf_strerror (nullptr);
    if (beforeAudio)
        beforeAudio (f);
    std::vector<float> interleaved ((size_t) (audio.getNumSamples() * audio.getNumChannels()));
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < audio.getNumChannels(); ++c)
            interleaved[(size_t) (i * audio.getNumChannels() + c)] = audio.getSample (c, i);
    sf_writef_float (f, interleaved.data(), audio.getNumSamples());
    sf_close (f);
}

// A small file system of its own, to fill up: a tmpfs mounted on `folder`
// (which needs root) and unmounted when this goes.
class SmallDisk
{
public:
    SmallDisk (const juce::File& folderToMountOn, const char* size) : folder (folderToMountOn)
    {
        folder.createDirectory();
        const auto options = std::string ("size=") + size;
        if (::mount ("velmora-test", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, options.c_str()) == 0)
            mounted = true;
        else
            reason = std::strerror (errno);
    }

    ~SmallDisk()
    {
        if (mounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    bool mounted = false;
    std::string reason;

private:
    juce::File folder;
};

class RenderFiles : public ::testing::Test
{
protected:
    // The tool's temporary files (copies of standard input and output) go to
    // a folder of this test's own, where nothing else runs.
    void SetUp() override
    {
        const char* previous = std::getenv ("TMPDIR");
        savedTmp = previous != nullptr ? std::optional<std::string> (previous) : std::nullopt;
        dir ("tmp").createDirectory();
        ::setenv ("TMPDIR", dir ("tmp").getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        if (savedTmp.has_value())
            ::setenv ("TMPDIR", savedTmp->c_str(), 1);
        else
            ::unsetenv ("TMPDIR");
    }

    ScratchFolder dir;
    std::optional<std::string> savedTmp;

    ToolRun run (const std::vector<std::string>& args, double timeout = 60.0, const juce::File& input = {})
    {
        return runTool (args, dir.get(), timeout, input);
    }

    // Files the tool left behind: unfinished outputs, or copies of standard
    // input and output in the temporary folder.
    std::vector<juce::String> leftovers() const
    {
        std::vector<juce::String> found;
        for (const auto& entry : juce::RangedDirectoryIterator (dir.get(), true, "*.part", juce::File::findFiles))
            found.push_back (entry.getFile().getFullPathName());
        for (const auto& entry :
             juce::RangedDirectoryIterator (dir ("tmp"), false, "velmora-std*", juce::File::findFiles))
            found.push_back (entry.getFile().getFullPathName());
        return found;
    }
};
}   // namespace

//==============================================================================
// Damaged and crafted files: each is refused with its one-line reason, or
// rendered as far as it really holds audio with a warning, in bounded time
// and memory, and never leaves anything behind but a whole output.
TEST_F (RenderFiles, DamagedFilesAreRefusedOrRenderedAsFarAsTheyGo)
{
    enum class Outcome
    {
        rendered,
        warned,           // short: rendered as far as it goes, exit 1
        metadataWarned,   // the audio complete, the metadata around it damaged: exit 0
        refused
    };
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> make;
        Outcome outcome;
        const char* message;          // in the tool's line on stderr
        juce::int64 framesOut = -1;   // the output's length where it has one
    };

    const auto pcm = quietWords (48000 * 2, 2, false, 1);   // a quarter of a second of 16-bit stereo
    const auto bytesOf = [] (Bytes b) { return [b] (const juce::File& f) { writeBytes (f, b); }; };
    const auto cut = [] (Bytes b, size_t at) {
        b.resize (at);
        return b;
    };
    const auto validFlac = [this] {
        writeSound (dir ("valid.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, noise (2, 48000, 0.1f, 3), rate);
        return readBytes (dir ("valid.flac"));
    }();

    Bytes hugeFlac;
    text (hugeFlac, "fLaC");
    hugeFlac.insert (hugeFlac.end(), { 0x80, 0, 0, 34 });   // the last block: STREAMINFO, 34 bytes
    be (hugeFlac, 4096, 2);
    be (hugeFlac, 4096, 2);
    be (hugeFlac, 0, 6);
    be (hugeFlac, (48000ull << 44) | (1ull << 41) | (15ull << 36) | 0xfffffffffull, 8);   // 2^36 - 1 samples
    be (hugeFlac, 0, 16);

    // A WAV file with its LIST chunk after the audio, whole.
    const auto withList = [&pcm] {
        auto b = wav (2, 16, pcm);
        const auto list = listChunk();
        b.insert (b.end(), list.begin(), list.end());
        const auto riffSize = (uint32_t) (b.size() - 8);
        for (int i = 0; i < 4; ++i)
            b[(size_t) (4 + i)] = (uint8_t) (riffSize >> (8 * i));
        return b;
    }();

    Bytes bext;   // a broadcast chunk claiming 2 GB in an 8.6 KB file
    text (bext, "bext");
    le (bext, 0x7ffffff0, 4);
    const auto bextBody = noiseBytes (8400, 2);
    bext.insert (bext.end(), bextBody.begin(), bextBody.end());

    const std::vector<Case> cases = {
        { "12-bit samples in 16-bit words", bytesOf (wav (1, 12, pcm)), Outcome::rendered, "", 96000 },
        { "7-bit samples in bytes", bytesOf (wav (1, 7, quietWords (1000, 1, false, 2))), Outcome::rendered, "", 1000 },
        { "20-bit samples in 24-bit words", bytesOf (wav (2, 20, quietWords (2000, 3, false, 3))), Outcome::rendered,
          "", 1000 },
        { "0 bits per sample (WAV)", bytesOf (wav (1, 0, pcm)), Outcome::refused, "not a readable audio file" },
        { "0 bits per sample (AIFF)", bytesOf (aiff (1, 0, 100, Bytes (10))), Outcome::refused,
          "not a readable audio file" },
        { "a huge frame (AIFF, 30000 channels)", bytesOf (aiff (30000, 32, 100, Bytes (4))), Outcome::refused,
          "not a readable audio file" },
        { "three channels", bytesOf (wav (3, 16, Bytes (pcm.begin(), pcm.begin() + 6000))), Outcome::refused,
          "has 3 channels" },
        { "cut after the header", bytesOf (cut (wav (2, 16, pcm), 44)), Outcome::refused, "holds no audio" },
        { "cut a quarter in", bytesOf (cut (wav (2, 16, pcm), 44 + 48000)), Outcome::warned,
          "the 12000 samples it holds of the 48000", 12000 },
        { "cut one byte short", bytesOf (cut (wav (2, 16, pcm), 44 + pcm.size() - 1)), Outcome::warned, "of the 48000",
          47999 },
        { "AIFF cut in half", bytesOf (cut (aiff (2, 16, 48000, quietWords (96000, 2, true, 4)), 54 + 96000)),
          Outcome::warned, "of the 48000", 24000 },
        { "FLAC cut in half", bytesOf (cut (validFlac, validFlac.size() / 2)), Outcome::warned,
          "of the 48000 its header claims" },
        { "RF64 whose ds64 claims 1.07 G frames", bytesOf (rf64 (2, 16, pcm, 1070000000)), Outcome::warned,
          "the 48000 samples it holds of the 1070000000 its header claims", 48000 },
        { "RF64 whose ds64 claims 40.8 G frames", bytesOf (rf64 (2, 16, pcm, 40800000000ull)), Outcome::warned,
          "the 48000 samples it holds of the 40800000000 its header claims", 48000 },
        { "RF64 cut a quarter in", bytesOf (cut (rf64 (2, 16, pcm, 48000), 80 + 48000)), Outcome::warned,
          "the 12000 samples it holds of the 48000 its header claims", 12000 },
        { "RF64 whole, its data size only in ds64", bytesOf (rf64 (2, 16, pcm, 48000)), Outcome::rendered, "", 48000 },
        { "WAV with its LIST chunk whole", bytesOf (withList), Outcome::rendered, "", 48000 },
        { "CAF whole", bytesOf (caf (2, 16, quietWords (96000, 2, true, 5))), Outcome::rendered, "", 48000 },
        { "CAF cut a quarter in", bytesOf (cut (caf (2, 16, quietWords (96000, 2, true, 5)), 68 + 48000)),
          Outcome::warned, "the 12000 samples it holds of the 48000 its header claims", 12000 },
        { "CAF cut inside its data chunk's header", bytesOf (cut (caf (2, 16, quietWords (96000, 2, true, 5)), 60)),
          Outcome::refused, "not a readable audio file" },
        { "WAV whose LIST chunk after the audio is cut", bytesOf (cut (withList, withList.size() - 20)),
          Outcome::metadataWarned, "the metadata is damaged (its LIST chunk is cut short); the audio is complete",
          48000 },
        { "WAV cut inside the LIST chunk's header", bytesOf (cut (withList, 44 + pcm.size() + 6)),
          Outcome::metadataWarned, "the metadata is damaged (the file ends inside a chunk after its audio)", 48000 },
        { "a 44-byte WAV header claiming 2 GB", bytesOf (wav (2, 16, {}, 0x7ffffff0)), Outcome::refused,
          "holds no audio" },
        { "a 42-byte FLAC header claiming 2^36 samples", bytesOf (hugeFlac), Outcome::refused, "holds no audio" },
        { "a broadcast chunk claiming 2 GB", bytesOf (wav (1, 16, Bytes (100), -1, bext)), Outcome::refused,
          "not a readable audio file" },
        { "text pretending to be audio", [] (const juce::File& f) { f.replaceWithText ("RIFF? no. Just words."); },
          Outcome::refused, "not a readable audio file" },
        { "an empty file", [] (const juce::File& f) { f.create(); }, Outcome::refused, "is empty" },
        { "a folder", [] (const juce::File& f) { f.createDirectory(); }, Outcome::refused, "is a folder" },
        { "a FIFO nobody writes to",
          [] (const juce::File& f) { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); },
          Outcome::refused, "is not a regular file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = dir ("damaged.wav");
        input.deleteRecursively();
        dir ("out.wav").deleteFile();
        c.make (input);

        const auto result = run ({ "damaged.wav", "-o", "out.wav", "--json" }, 30.0);
        ASSERT_FALSE (result.timedOut);
        ASSERT_EQ (result.signal, 0) << result.err;
        EXPECT_LT (result.peakMemoryKb, 400 * 1024);
        const bool exitsOk = c.outcome == Outcome::rendered || c.outcome == Outcome::metadataWarned;
        EXPECT_EQ (result.exitCode, exitsOk ? 0 : 1) << result.err;
        EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
        if (c.outcome == Outcome::rendered)
            EXPECT_EQ (result.err, "");
        else
            EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << result.err;

        // A short file's warning names both lengths, and so does the JSON.
        juce::var json;
        ASSERT_TRUE (juce::JSON::parse (juce::String (result.out), json).wasOk()) << result.out;
        if (c.outcome == Outcome::warned)
        {
            EXPECT_NE (result.err.find (" samples it holds of the "), std::string::npos) << result.err;
            const auto& shortfall = json["files"][0]["shortfall"];
            EXPECT_TRUE (shortfall["claimedSamples"].isInt() || shortfall["claimedSamples"].isInt64());
            EXPECT_GT ((juce::int64) shortfall["claimedSamples"], (juce::int64) shortfall["renderedSamples"]);
        }
        if (c.outcome == Outcome::rendered || c.outcome == Outcome::metadataWarned)
        {
            EXPECT_TRUE (json["files"][0]["shortfall"].isVoid());
            EXPECT_EQ (json["files"][0]["metadataDamage"].isString(), c.outcome == Outcome::metadataWarned);
        }

        EXPECT_EQ (dir ("out.wav").existsAsFile(), c.outcome != Outcome::refused);
        if (c.framesOut >= 0 && dir ("out.wav").existsAsFile())
        {
            EXPECT_EQ (readSound (dir ("out.wav")).frames(), c.framesOut);
        }
        EXPECT_TRUE (leftovers().empty());
    }

    // Devices are refused by name, without a byte read.
    const auto zero = run ({ "/dev/zero", "-o", "out-zero.wav" }, 10.0);
    EXPECT_EQ (zero.exitCode, 1);
    EXPECT_NE (zero.err.find ("/dev/zero: is not a regular file"), std::string::npos) << zero.err;
}

// A damaged compressed file is rendered up to its damage whatever the block
// size: the length is the number of frames the decoder gave before it, and
// the warning names both lengths.
TEST_F (RenderFiles, ADamagedCompressedFilesLengthDoesNotDependOnTheBlockSize)
{
    const std::pair<const char*, int> kinds[] = {
        { "damaged.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III },
        { "damaged.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },
    };

    for (const auto& [name, format] : kinds)
    {
        SCOPED_TRACE (name);
        writeSound (dir ("good"), format, noise (2, 4 * 48000, 0.1f, 31), rate);
        auto bytes = readBytes (dir ("good"));
        ASSERT_GT (bytes.size(), 8000u);
        const auto garbage = noiseBytes (2000, 32);
        std::copy (garbage.begin(), garbage.end(), bytes.begin() + (long) (bytes.size() / 2));
        writeBytes (dir (name), bytes);

        std::set<juce::int64> lengths;
        for (const char* block : { "64", "512", "666", "4096" })
        {
            const auto result = run ({ name, "-o", "out.wav", "--block", block, "--json" });
            ASSERT_FALSE (result.timedOut);
            EXPECT_EQ (result.exitCode, 1) << result.err;
            EXPECT_NE (result.err.find (" samples it holds of the "), std::string::npos) << result.err;
            juce::var json;
            ASSERT_TRUE (juce::JSON::parse (juce::String (result.out), json).wasOk()) << result.out;
            const auto rendered = (juce::int64) json["files"][0]["samples"];
            EXPECT_EQ (readSound (dir ("out.wav")).frames(), rendered);
            EXPECT_GT (rendered, 0);
            EXPECT_LT (rendered, 4 * 48000);
            lengths.insert (rendered);
        }
        EXPECT_EQ (lengths.size(), 1u);
    }
}

// NaN and infinite input samples count as silence in the levels, as the
// processor takes them: the summary and the JSON hold numbers only, and so
// does a silent file's.
TEST_F (RenderFiles, NonFiniteInputSamplesCountAsSilenceInTheLevels)
{
    struct Case
    {
        const char* name;
        float value;   // put at one sample of quiet noise
        bool silent;   // every other sample silent too
    };
    const Case cases[] = {
        { "one NaN", std::numeric_limits<float>::quiet_NaN(), false },
        { "one +inf", std::numeric_limits<float>::infinity(), false },
        { "one -inf", -std::numeric_limits<float>::infinity(), false },
        { "silence with a NaN", std::numeric_limits<float>::quiet_NaN(), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int frames = 24000;
        auto samples = noise (1, frames, 0.1f, 21);
        if (c.silent)
            samples.clear();
        samples.setSample (0, 1000, c.value);

        double sum = 0.0, peak = 0.0;
        Bytes data;
        for (int i = 0; i < frames; ++i)
        {
            const float x = samples.getSample (0, i);
            uint32_t word = 0;
            std::memcpy (&word, &x, sizeof (word));
            le (data, word, 4);
            if (i != 1000)
            {
                sum += (double) x * x;
                peak = std::max (peak, (double) std::abs (x));
            }
        }
        writeBytes (dir ("odd.wav"), wav (1, 32, data, -1, {}, 3));

        const auto json = run ({ "odd.wav", "-o", "out.wav", "--json" });
        EXPECT_EQ (json.exitCode, 0) << json.err;
        juce::var parsed;
        ASSERT_TRUE (juce::JSON::parse (juce::String (json.out), parsed).wasOk()) << json.out;
        const auto& level = parsed["files"][0]["inputLevel"];
        for (const char* key : { "peakDbfs", "rmsDbfs" })
        {
            ASSERT_TRUE (level[key].isDouble() || level[key].isInt()) << key << ": " << json.out;
            EXPECT_TRUE (std::isfinite ((double) level[key])) << key;
        }
        if (c.silent)
        {
            EXPECT_DOUBLE_EQ ((double) level["peakDbfs"], -200.0);
            EXPECT_DOUBLE_EQ ((double) level["rmsDbfs"], -200.0);
        }
        else
        {
            EXPECT_NEAR ((double) level["peakDbfs"], 20.0 * std::log10 (peak), 0.01);
            EXPECT_NEAR ((double) level["rmsDbfs"], 10.0 * std::log10 (sum / frames), 0.01);
        }

        const auto text = run ({ "odd.wav", "-o", "out.wav" });
        EXPECT_EQ (text.exitCode, 0) << text.err;
        EXPECT_EQ (text.out.find ("inf"), std::string::npos) << text.out;
        EXPECT_EQ (text.out.find ("nan"), std::string::npos) << text.out;
    }
}

// The render's buffer never lends one file's audio to the next: a file
// rendered right after a louder one (on the same processor and thread) is
// exactly its own render alone.
TEST_F (RenderFiles, AFileAfterALouderOneIsExactlyItsOwnRender)
{
    writeAudio (dir ("loud.wav"), noise (2, 30000, 0.5f, 1), rate, 32);
    writeBytes (dir ("quiet12.wav"), wav (2, 12, noiseBytes (4 * 7001, 5)));
    writeBytes (dir ("short.wav"), [] {
        auto b = wav (2, 16, noiseBytes (4 * 9000, 6));
        b.resize (b.size() - 4 * 3000 - 2);
        return b;
    }());

    for (const char* second : { "quiet12.wav", "short.wav" })
    {
        SCOPED_TRACE (second);
        dir ("batch").deleteRecursively();
        const auto batch = run ({ "loud.wav", second, "-o", "batch", "-j", "1", "--quiet" });
        EXPECT_LE (batch.exitCode, 1) << batch.err;
        const auto alone = run ({ second, "-o", "alone.wav", "--quiet" });
        EXPECT_EQ (alone.exitCode, batch.exitCode);

        const auto name = juce::File (dir (second)).getFileNameWithoutExtension() + ".wav";
        EXPECT_EQ (readBytes (dir ("batch").getChildFile (name)), readBytes (dir ("alone.wav")));
    }
}

//==============================================================================
// Ctrl-C and SIGTERM end a run within a second even while it waits on a
// reader that never advances (standard input from a FIFO that the test keeps
// open and never writes), and leave nothing behind.
TEST_F (RenderFiles, InterruptsEndARunThatWaitsOnStandardInput)
{
    const auto fifo = dir ("feed.fifo");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    for (const int signal : { SIGINT, SIGTERM })
    {
        SCOPED_TRACE (signal == SIGINT ? "SIGINT" : "SIGTERM");
        // Opened for reading and writing, so that neither the test nor the
        // tool waits for the other end: the tool's reads simply never return
        // data.
        const int keeper = ::open (fifo.getFullPathName().toRawUTF8(), O_RDWR);
        ASSERT_GE (keeper, 0);

        Process process ({ "-", "-o", "out.wav" }, dir.get(),
                         juce::File::getSpecialLocation (juce::File::tempDirectory), fifo);
        ASSERT_TRUE (process.started());
        std::this_thread::sleep_for (std::chrono::milliseconds (800));
        const auto sent = std::chrono::steady_clock::now();
        process.sendSignal (signal);
        const auto result = process.wait (10.0);
        const double took = std::chrono::duration<double> (std::chrono::steady_clock::now() - sent).count();
        ::close (keeper);

        EXPECT_FALSE (result.timedOut);
        EXPECT_EQ (result.exitCode, 130) << result.err;
        EXPECT_LT (took, 1.0);
        EXPECT_FALSE (dir ("out.wav").exists());
        EXPECT_TRUE (leftovers().empty());
    }
}

// In a pipe, like sox: standard input to standard output, the summary on
// standard error, the audio the same to the bit as a render of the file.
TEST_F (RenderFiles, StandardInputToStandardOutputInAPipe)
{
    writeAudio (dir ("in.wav"), noise (2, 40000, 0.1f, 4), rate, 24);
    ASSERT_EQ (run ({ "in.wav", "-o", "file.wav", "--quiet" }).exitCode, 0);

    const auto script = "cat in.wav | '" + std::string (toolPath()) + "' - -o - 2>summary.txt | cat > piped.wav";
    ASSERT_EQ (std::system (("cd '" + dir.get().getFullPathName().toStdString() + "' && " + script).c_str()), 0);

    EXPECT_EQ (readSound (dir ("piped.wav")).interleaved, readSound (dir ("file.wav")).interleaved);
    EXPECT_NE (dir ("summary.txt").loadFileAsString().indexOf ("standard input"), -1);
    EXPECT_TRUE (leftovers().empty());

    // --type chooses what standard output carries.
    const auto flacScript = "'" + std::string (toolPath()) + "' in.wav -o - --type flac --quiet > piped.flac";
    ASSERT_EQ (std::system (("cd '" + dir.get().getFullPathName().toStdString() + "' && " + flacScript).c_str()), 0);
    EXPECT_EQ (readSound (dir ("piped.flac")).major(), SF_FORMAT_FLAC);
}

//==============================================================================
// One round trip per container: written by libsndfile, rendered into the
// same container, read back with the expected format, bits and length.
// Standard input, output or error closed when the tool starts: nothing
// else takes their numbers, a render to a file goes on as usual, and '-' or
// -o - on a closed one is refused at once as a command line that cannot be
// carried out.
TEST_F (RenderFiles, ClosedStandardStreamsAreNeverMistakenForOthers)
{
    writeAudio (dir ("in.wav"), noise (2, 20000, 0.1f, 41), rate, 24);

    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        std::vector<int> closed;
        int exitCode;
        const char* message;   // on stderr, when it is open
    };
    const Case cases[] = {
        { "-o - with standard output closed",
          { "in.wav", "-o", "-" },
          { 1 },
          2,
          "standard output, which was closed when velmora-render started" },
        { "'-' with standard input closed",
          { "-", "-o", "out.wav" },
          { 0 },
          2,
          "standard input, which was closed when velmora-render started" },
        { "'-' and -o - with all three closed", { "-", "-o", "-" }, { 0, 1, 2 }, 2, "" },
        { "a file with standard output closed", { "in.wav", "-o", "out.wav" }, { 1 }, 0, "" },
        { "a file with standard input closed", { "in.wav", "-o", "out.wav" }, { 0 }, 0, "" },
        { "a file with standard error closed", { "in.wav", "-o", "out.wav", "--json" }, { 2 }, 0, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        dir ("out.wav").deleteFile();
        const auto result = runTool (c.args, dir.get(), 20.0, {}, c.closed);
        ASSERT_FALSE (result.timedOut);
        EXPECT_EQ (result.signal, 0);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.err;
        EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
        EXPECT_EQ (dir ("out.wav").existsAsFile(), c.exitCode == 0);
        if (c.exitCode == 0)
        {
            EXPECT_EQ (readSound (dir ("out.wav")).frames(), 20000);
        }
        EXPECT_TRUE (leftovers().empty());
    }
}

// A full disk fails the file in every output format: exit 1, the cause
// named, and nothing left on the disk.
TEST_F (RenderFiles, AFullDiskFailsTheFileInEveryFormatAndLeavesNothing)
{
    writeAudio (dir ("in.wav"), noise (2, 30 * 48000, 0.3f, 51), rate, 16);

    SmallDisk disk (dir ("small"), "256k");
    if (! disk.mounted)
        GTEST_SKIP() << "a small tmpfs cannot be mounted here to fill up (" << disk.reason << ")";

    for (const char* extension : { ".wav", ".rf64", ".w64", ".aiff", ".caf", ".flac", ".ogg", ".opus", ".mp3" })
    {
        SCOPED_TRACE (extension);
        const auto output = "small/out" + std::string (extension);
        const auto result = run ({ "in.wav", "-o", output, "--quiet" });
        ASSERT_FALSE (result.timedOut);
        EXPECT_EQ (result.exitCode, 1) << result.err;
        EXPECT_NE (result.err.find (output + ": writing failed (the disk is full)"), std::string::npos) << result.err;
        EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << result.err;

        std::vector<juce::String> left;
        for (const auto& entry : juce::RangedDirectoryIterator (dir ("small"), true, "*"))
            left.push_back (entry.getFile().getFileName());
        EXPECT_TRUE (left.empty()) << left.front();
        for (const auto& name : left)
            dir ("small").getChildFile (name).deleteFile();
    }

    // With room, the same render goes through.
    EXPECT_EQ (run ({ "in.wav", "-o", "out.mp3", "--quiet" }).exitCode, 0);
}

// A rate an encoder cannot take is refused with that reason, not taken for
// a failing disk.
TEST_F (RenderFiles, ARateAnEncoderCannotTakeIsRefusedForThatReason)
{
    struct Case
    {
        double sampleRate;
        const char* output;
        const char* message;
    };
    const Case cases[] = {
        { 768000.0, "out.ogg", "cannot write Ogg Vorbis at 768000 Hz (the Vorbis encoder takes at most 200 kHz)" },
        { 705600.0, "out.flac", "cannot write FLAC, 24-bit at 705600 Hz (FLAC takes at most 655350 Hz)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output);
        writeSound (dir ("fast.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, noise (2, 20000, 0.1f, 52), c.sampleRate);
        const auto result = run ({ "fast.wav", "-o", c.output, "--quiet" });
        EXPECT_EQ (result.exitCode, 1) << result.err;
        EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
        EXPECT_EQ (result.err.find ("disk"), std::string::npos) << result.err;
        EXPECT_FALSE (dir (c.output).exists());
        EXPECT_TRUE (leftovers().empty());
    }
}

// Names are bytes: an output's name keeps its input's bytes exactly, UTF-8
// or not; the JSON writes a byte that is not UTF-8 as "\udcXX" (U+DC00 plus
// the byte), and the text shows it as "\xXX".
TEST_F (RenderFiles, NamesKeepTheirBytes)
{
    writeAudio (dir ("good.wav"), noise (2, 4800, 0.1f, 61), rate, 16);
    const auto folder = dir.get().getFullPathName().toStdString() + "/";

    struct Case
    {
        const char* name;
        std::string input;   // bytes
        std::vector<std::string> outputOptions;
        std::string output;           // bytes, the name the tool gives or is given
        std::string inJson, inText;   // how the input's name is written
    };
    const Case cases[] = {
        { "two bytes that are not UTF-8",
          "bad\xff\xfe.wav",
          {},
          "bad\xff\xfe.velmora.wav",
          "bad\\udcff\\udcfe.wav",
          "bad\\xff\\xfe.wav" },
        { "UTF-8", "caf\xc3\xa9.wav", {}, "caf\xc3\xa9.velmora.wav", "caf\xc3\xa9.wav", "caf\xc3\xa9.wav" },
        { "a surrogate written as UTF-8 (not UTF-8)",
          "\xed\xb3\xbf.wav",
          {},
          "\xed\xb3\xbf.velmora.wav",
          "\\udced\\udcb3\\udcbf.wav",
          "\\xed\\xb3\\xbf.wav" },
        { "a cut UTF-8 sequence, and -o named the same way",
          "cut\xc3.wav",
          { "-o", "out\xc3\x28.flac" },
          "out\xc3\x28.flac",
          "cut\\udcc3.wav",
          "cut\\xc3.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::filesystem::copy_file (folder + "good.wav", folder + c.input,
                                    std::filesystem::copy_options::overwrite_existing);

        std::vector<std::string> args { c.input, "--json" };
        args.insert (args.end(), c.outputOptions.begin(), c.outputOptions.end());
        const auto json = run (args);
        EXPECT_EQ (json.exitCode, 0) << json.err;
        EXPECT_TRUE (std::filesystem::is_regular_file (folder + c.output)) << json.err;
        EXPECT_NE (json.out.find ("\"" + folder + c.inJson + "\""), std::string::npos) << json.out;
        // Well-formed otherwise. JSON's grammar allows a lone surrogate
        // escape; JUCE 8's reader refuses one, so they are read as others.
        auto forReading = json.out;
        for (auto at = forReading.find ("\\udc"); at != std::string::npos; at = forReading.find ("\\udc", at))
            forReading.replace (at, 4, "\\u00");
        juce::var parsed;
        EXPECT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (forReading.c_str()), parsed).wasOk()) << json.out;

        std::filesystem::remove (folder + c.output);
        args.erase (args.begin() + 1);
        const auto text = run (args);
        EXPECT_EQ (text.exitCode, 0) << text.err;
        EXPECT_NE (text.out.find (folder + c.inText + " ("), std::string::npos) << text.out;
        EXPECT_TRUE (std::filesystem::is_regular_file (folder + c.output));
        std::filesystem::remove (folder + c.output);
        std::filesystem::remove (folder + c.input);
    }

    // A missing input is named the same way on standard error.
    const auto missing = run ({ "missing\xff.wav" });
    EXPECT_EQ (missing.exitCode, 1);
    EXPECT_NE (missing.err.find (folder + "missing\\xff.wav: no such file"), std::string::npos) << missing.err;
}

TEST_F (RenderFiles, EveryContainerRoundTripsWithTheExpectedBits)
{
    struct Case
    {
        const char* input;
        int inputFormat;
        double sampleRate;
        std::vector<std::string> options;
        const char* output;
        int major, subtype;
        bool exactLength;   // the lossy encoders may pad their last frame
    };
    const Case cases[] = {
        { "pcm16.wav",
          SF_FORMAT_WAV | SF_FORMAT_PCM_16,
          44100,
          { "--bits", "16" },
          "o16.wav",
          SF_FORMAT_WAV,
          SF_FORMAT_PCM_16,
          true },
        { "pcm24.wav",
          SF_FORMAT_WAV | SF_FORMAT_PCM_24,
          48000,
          { "--bits", "24" },
          "o24.wav",
          SF_FORMAT_WAV,
          SF_FORMAT_PCM_24,
          true },
        { "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, {}, "o32.wav", SF_FORMAT_WAV, SF_FORMAT_FLOAT, true },
        { "double.wav",
          SF_FORMAT_WAV | SF_FORMAT_DOUBLE,
          96000,
          { "--bits", "64" },
          "o64.wav",
          SF_FORMAT_WAV,
          SF_FORMAT_DOUBLE,
          true },
        { "in.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 48000, {}, "o.rf64", SF_FORMAT_RF64, SF_FORMAT_FLOAT, true },
        { "in.w64",
          SF_FORMAT_W64 | SF_FORMAT_FLOAT,
          48000,
          { "--bits", "24" },
          "o.w64",
          SF_FORMAT_W64,
          SF_FORMAT_PCM_24,
          true },
        { "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, {}, "o.aiff", SF_FORMAT_AIFF, SF_FORMAT_PCM_24, true },
        { "in.caf",
          SF_FORMAT_CAF | SF_FORMAT_PCM_24,
          48000,
          { "--bits", "16" },
          "o.caf",
          SF_FORMAT_CAF,
          SF_FORMAT_PCM_16,
          true },
        { "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 88200, {}, "o.flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_24, true },
        { "in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, {}, "o.ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS, false },
        { "in.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, {}, "o.opus", SF_FORMAT_OGG, SF_FORMAT_OPUS, false },
        { "in.mp3",
          SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
          44100,
          {},
          "o.mp3",
          SF_FORMAT_MPEG,
          SF_FORMAT_MPEG_LAYER_III,
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input);
        auto audio = noise (2, (int) (0.4 * c.sampleRate) + 7, 0.05f, 9);
        addSine (audio, 2000.0, 0.3f, c.sampleRate);
        writeSound (dir (c.input), c.inputFormat, audio, c.sampleRate);
        const auto input = readSound (dir (c.input));

        std::vector<std::string> args { c.input, "-o", c.output, "--quiet" };
        args.insert (args.end(), c.options.begin(), c.options.end());
        const auto result = run (args);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        const auto output = readSound (dir (c.output));
        EXPECT_EQ (output.major(), c.major);
        EXPECT_EQ (output.subtype(), c.subtype);
        EXPECT_EQ (output.info.samplerate, (int) c.sampleRate);
        EXPECT_EQ (output.info.channels, 2);
        if (c.exactLength)
            EXPECT_EQ (output.frames(), input.frames());
        else
            EXPECT_NEAR ((double) output.frames(), (double) input.frames(), 0.05 * (double) input.frames());
    }

    // Opus takes only its own rates: a 44.1 kHz input is refused before
    // anything is written, and the batch says why.
    writeSound (dir ("cd.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, noise (2, 4410, 0.1f, 1), 44100.0);
    const auto opus = run ({ "cd.wav", "-o", "cd.opus" });
    EXPECT_EQ (opus.exitCode, 1);
    EXPECT_NE (opus.err.find ("cannot write Opus at 44100 Hz"), std::string::npos) << opus.err;
    EXPECT_FALSE (dir ("cd.opus").exists());
}

// Broadcast-WAV metadata (with its timecode) and text tags travel from the
// input to the output.
TEST_F (RenderFiles, BroadcastMetadataAndTagsAreCarriedOver)
{
    SF_BROADCAST_INFO bext {};
    std::strncpy (bext.description, "Scene 12 take 3", sizeof (bext.description));
    std::strncpy (bext.originator, "Field recorder", sizeof (bext.originator));
    // Fixed-width fields, filled to the last byte: no terminating zero.
    std::memcpy (bext.origination_date, "2026-12-13", sizeof (bext.origination_date));
    std::memcpy (bext.origination_time, "10:20:30", sizeof (bext.origination_time));
    bext.time_reference_low = 0x89abcdefu;   // samples since midnight: the timecode
    bext.time_reference_high = 0x1u;
    bext.version = 1;

    writeSound (dir ("take.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, noise (2, 24000, 0.1f, 2), rate, [&] (SNDFILE* f) {
        sf_command (f, SFC_SET_BROADCAST_INFO, &bext, sizeof (bext));
        sf_set_string (f, SF_STR_TITLE, "Kitchen door");
        sf_set_string (f, SF_STR_ARTIST, "Sound team");
    });

    ASSERT_EQ (run ({ "take.wav", "-o", "take-out.wav", "--bits", "24" }).exitCode, 0);

    SF_INFO info {};
    SNDFILE* f = sf_open (dir ("take-out.wav").getFullPathName().toRawUTF8(), SFM_READ, &info);
    ASSERT_NE (f, nullptr);
    SF_BROADCAST_INFO copied {};
    ASSERT_EQ (sf_command (f, SFC_GET_BROADCAST_INFO, &copied, sizeof (copied)), SF_TRUE);
    EXPECT_STREQ (copied.description, "Scene 12 take 3");
    EXPECT_STREQ (copied.originator, "Field recorder");
    EXPECT_EQ (copied.time_reference_low, bext.time_reference_low);
    EXPECT_EQ (copied.time_reference_high, bext.time_reference_high);
    EXPECT_STREQ (sf_get_string (f, SF_STR_TITLE), "Kitchen door");
    EXPECT_STREQ (sf_get_string (f, SF_STR_ARTIST), "Sound team");
    sf_close (f);
}

//==============================================================================
// Output an engineer can trust: clips are counted and warned about, 16-bit
// output is dithered unless asked otherwise.
TEST_F (RenderFiles, ClipsAreCountedAndSixteenBitOutputIsDithered)
{
    // A sawtooth at -0.1 dBFS through "Surgical" comes out above full scale.
    juce::AudioBuffer<float> saw (2, 48000);
    for (int i = 0; i < saw.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            saw.setSample (c, i, 0.9886f * (2.0f * (float) ((i * 220) % 48000) / 48000.0f - 1.0f));
    writeAudio (dir ("saw.wav"), saw, rate, 32);

    for (const auto& [bits, word] : { std::pair { "16", "clipped" }, std::pair { "32", "kept" } })
    {
        SCOPED_TRACE (bits);
        const auto result = run ({ "saw.wav", "-o", std::string ("saw-") + bits + ".wav", "--preset", "Surgical",
                                   "--bits", bits, "--json" });
        EXPECT_EQ (result.exitCode, 0) << result.err;
        const auto json = [&] {
            juce::var v;
            juce::JSON::parse (juce::String (result.out), v);
            return v;
        }();
        const auto over = (juce::int64) json["files"][0]["samplesOverFullScale"];
        EXPECT_GT (over, 0);
        EXPECT_NE (result.err.find ("warning: "), std::string::npos);
        EXPECT_NE (result.err.find (std::to_string (over) + " samples over 0 dBFS, " + word), std::string::npos)
            << result.err;
        EXPECT_EQ ((bool) json["files"][0]["clipped"], std::string (bits) == "16");
    }

    // A sine at -100 dBFS: rounded, it becomes a few steps of a square with
    // an offset; dithered, it stays a sine in noise, centred on zero.
    auto quiet = noise (1, 96000, 0.0f, 1);
    addSine (quiet, 1000.0, 1.0e-5f, rate);
    writeAudio (dir ("quiet.wav"), quiet, rate, 32);
    ASSERT_EQ (run ({ "quiet.wav", "-o", "dithered.wav", "--mix", "0", "--bits", "16", "--quiet" }).exitCode, 0);
    ASSERT_EQ (run ({ "quiet.wav", "-o", "rounded.wav", "--mix", "0", "--bits", "16", "--no-dither", "--quiet" })
                   .exitCode,
               0);

    const auto dithered = readAudio (dir ("dithered.wav")).samples;
    const auto rounded = readAudio (dir ("rounded.wav")).samples;
    const auto distinctValues = [] (const juce::AudioBuffer<float>& b) {
        std::set<float> values (b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples());
        return values.size();
    };
    EXPECT_LE (distinctValues (rounded), 2u);   // the sine is smaller than half a step
    EXPECT_GT (distinctValues (dithered), 2u);
    double mean = 0.0;
    for (int i = 0; i < dithered.getNumSamples(); ++i)
        mean += dithered.getSample (0, i);
    EXPECT_LT (std::abs (mean / dithered.getNumSamples()), 1.0 / 32768.0 / 10.0);
    // The sine is still there, above the noise, at its own frequency.
    EXPECT_GT (powerAt (dithered, 0, 1000.0, rate, 0, 96000), 10.0 * powerAt (dithered, 0, 1400.0, rate, 0, 96000));
}

//==============================================================================
// A batch with bad members: each is reported, the others are rendered, and
// the run ends with 1.
TEST_F (RenderFiles, ABatchRendersWhatItCanAndReportsTheRest)
{
    writeAudio (dir ("a.wav"), noise (2, 4800, 0.1f, 1), rate, 16);
    writeAudio (dir ("b.wav"), noise (1, 4800, 0.1f, 2), rate, 24);
    dir ("garbage.wav").replaceWithText ("not audio");

    const auto result = run ({ "a.wav", "missing.wav", "garbage.wav", "b.wav", "-o", "out", "--json" });
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_TRUE (dir ("out/a.wav").existsAsFile());
    EXPECT_TRUE (dir ("out/b.wav").existsAsFile());
    EXPECT_NE (result.err.find ("missing.wav: no such file"), std::string::npos);
    EXPECT_NE (result.err.find ("garbage.wav: not a readable audio file"), std::string::npos);
    juce::var json;
    juce::JSON::parse (juce::String (result.out), json);
    EXPECT_EQ (json["files"].size(), 2);
    EXPECT_EQ (json["failed"].size(), 2);
}

//==============================================================================
// Many damaged files made from good ones, rendered as one batch: none may
// crash, hang, write a runaway output or leave anything behind. Each input
// is counted as rendered, warned about or refused. VELMORA_RENDER_FUZZ_FILES
// sets how many (default 240).
TEST_F (RenderFiles, GeneratedDamagedFilesNeverCrashHangOrRunAway)
{
    const char* fromEnvironment = std::getenv ("VELMORA_RENDER_FUZZ_FILES");
    const int count = fromEnvironment != nullptr ? std::max (1, std::atoi (fromEnvironment)) : 240;

    // Good files of every container, short, as seeds.
    const std::pair<const char*, int> seeds[] = {
        { "seed.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16 },   { "seed24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24 },
        { "seedf.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT },   { "seed.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 },
        { "seed.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16 }, { "seed.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16 },
        { "seed.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16 },   { "seed.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16 },
        { "seed.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS },   { "seed.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III },
    };
    std::vector<Bytes> seedBytes;
    for (const auto& [name, format] : seeds)
    {
        writeSound (dir (juce::String ("seeds/") + name), format, noise (2, 4000, 0.1f, 3), rate);
        seedBytes.push_back (readBytes (dir (juce::String ("seeds/") + name)));
    }

    std::mt19937 rng (1213);
    std::vector<std::string> args;
    juce::int64 inputBytes = 0;
    for (int n = 0; n < count; ++n)
    {
        const size_t seed = (size_t) n % seedBytes.size();
        auto bytes = seedBytes[seed];
        switch (rng() % 5)
        {
            case 0: bytes.resize (rng() % bytes.size()); break;   // cut anywhere
            case 1:
                for (int k = 0; k < 4; ++k)
                    bytes[rng() % std::min<size_t> (bytes.size(), 64)] = (uint8_t) rng();
                break;   // the header
            case 2:
                for (int k = 0; k < 8; ++k)
                    bytes[rng() % bytes.size()] ^= (uint8_t) (1u << (rng() % 8));
                break;   // anywhere
            case 3:
            {
                const auto at = rng() % std::min<size_t> (bytes.size() - 4, 80);
                for (int k = 0; k < 4; ++k)
                    bytes[at + (size_t) k] = 0xff;
                break;
            }   // a huge length
            default:
            {
                const auto at = rng() % bytes.size();
                bytes.insert (bytes.begin() + (long) at, (size_t) (rng() % 64), (uint8_t) rng());
                break;
            }
        }
        const auto name = "fuzz/f" + std::to_string (n) +
                          juce::File (seeds[seed].first).getFileExtension().toStdString();
        writeBytes (dir (name), bytes);
        inputBytes += (juce::int64) bytes.size();
        args.push_back (name);
    }
    args.insert (args.end(), { "-o", "fuzz-out", "--json", "--block", "256" });

    const auto result = run (args, 600.0);
    ASSERT_FALSE (result.timedOut);
    ASSERT_EQ (result.signal, 0) << result.err.substr (0, 4000);
    EXPECT_TRUE (result.exitCode == 0 || result.exitCode == 1) << result.exitCode;
#if ! defined(__SANITIZE_ADDRESS__)   // the address sanitizer keeps freed memory resident for a while
    EXPECT_LT (result.peakMemoryKb, 200 * 1024);
#endif

    juce::var json;
    ASSERT_TRUE (juce::JSON::parse (juce::String (result.out), json).wasOk()) << result.out.substr (0, 2000);
    int rendered = 0, warned = 0;
    for (int i = 0; i < json["files"].size(); ++i)
    {
        const auto& shortfall = json["files"][i]["shortfall"];
        (shortfall.isVoid() ? rendered : warned) += 1;

        // Every short file is given with both lengths.
        if (! shortfall.isVoid())
        {
            EXPECT_TRUE (shortfall["claimedSamples"].isInt() || shortfall["claimedSamples"].isInt64())
                << json["files"][i]["input"].toString() << ": " << shortfall["reason"].toString();
        }
    }
    const int refused = json["failed"].size();
    EXPECT_EQ (rendered + warned + refused, count);

    // No output is larger than its input could ever decode to, by far: the
    // seeds hold 4000 frames each.
    juce::int64 outputBytes = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (dir ("fuzz-out"), false, "*", juce::File::findFiles))
    {
        const auto frames = readSound (entry.getFile()).frames();
        EXPECT_LE (frames, 40000) << entry.getFile().getFullPathName();
        outputBytes += entry.getFile().getSize();
    }
    EXPECT_TRUE (leftovers().empty());
    std::printf ("%d damaged files (%lld bytes): %d rendered, %d rendered with a warning, %d refused; %.1f s, "
                 "%ld MB at most, %lld bytes written\n",
                 count, (long long) inputBytes, rendered, warned, refused, result.seconds, result.peakMemoryKb / 1024,
                 (long long) outputBytes);
}
