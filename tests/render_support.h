// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers for the velmora-render tests: a scratch folder, audio files made
// and read back with JUCE's own readers and writers, and the built tool run
// as a separate process with its output captured.

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

// Newer JUCE 8 releases make writers from a set of options and deprecate
// the older call; JUCE 7 and early JUCE 8 have only the older one.
#if __has_include(<juce_audio_formats/format/juce_AudioFormatWriterOptions.h>)
 #define VELMORA_JUCE_HAS_WRITER_OPTIONS 1
#else
 #define VELMORA_JUCE_HAS_WRITER_OPTIONS 0
#endif

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace render_test
{

inline const char* toolPath() { return VELMORA_RENDER_PATH; }

//==============================================================================
struct Audio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    juce::String formatName;
    int bits = 0;
    bool isFloat = false;

    int channels() const { return samples.getNumChannels(); }
    int length() const { return samples.getNumSamples(); }
};

inline Audio readAudio (const juce::File& file)
{
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();

    Audio audio;
    std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read " << file.getFullPathName();
        return audio;
    }

    audio.sampleRate = reader->sampleRate;
    audio.formatName = reader->getFormatName();
    audio.bits = (int) reader->bitsPerSample;
    audio.isFloat = reader->usesFloatingPointData;
    audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return audio;
}

enum class Kind
{
    wav,
    aiff,
    flac
};

inline void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bits,
                        Kind kind = Kind::wav)
{
    std::unique_ptr<juce::AudioFormat> format;
    switch (kind)
    {
        case Kind::wav: format = std::make_unique<juce::WavAudioFormat>(); break;
        case Kind::aiff: format = std::make_unique<juce::AiffAudioFormat>(); break;
        case Kind::flac: format = std::make_unique<juce::FlacAudioFormat>(); break;
    }

    file.deleteFile();
    file.getParentDirectory().createDirectory();
    auto fileStream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (fileStream->openedOk()) << file.getFullPathName();
#if VELMORA_JUCE_HAS_WRITER_OPTIONS
    // The writer takes the stream when it is made.
    std::unique_ptr<juce::OutputStream> stream (std::move (fileStream));
    const auto options = juce::AudioFormatWriterOptions()
                             .withSampleRate (sampleRate)
                             .withNumChannels (samples.getNumChannels())
                             .withBitsPerSample (bits);
    auto writer = format->createWriterFor (stream, options);
    ASSERT_NE (writer, nullptr);
#else
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (fileStream.get(), sampleRate, (unsigned int) samples.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    fileStream.release();   // the writer owns it now
#endif
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
}

//==============================================================================
// Signals. Fixed seeds: every run of the tests sees the same samples.
inline juce::AudioBuffer<float> noise (int channels, int length, float rms, unsigned seed)
{
    std::mt19937 generator (seed);
    std::normal_distribution<float> normal (0.0f, rms);
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, normal (generator));
    return buffer;
}

inline void addSine (juce::AudioBuffer<float>& buffer, double hz, float amplitude, double sampleRate, int from = 0)
{
    for (int i = from; i < buffer.getNumSamples(); ++i)
    {
        const auto x = (float) (amplitude *
                                std::sin (2.0 * juce::MathConstants<double>::pi * hz * (i - from) / sampleRate));
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.addSample (c, i, x);
    }
}

// Mean power of one channel at `hz` over [from, to), measured with the
// Goertzel recurrence on Hann-windowed frames of 4096 samples.
inline double powerAt (const juce::AudioBuffer<float>& buffer, int channel, double hz, double sampleRate, int from,
                       int to)
{
    constexpr int frame = 4096;
    const double coefficient = 2.0 * std::cos (2.0 * juce::MathConstants<double>::pi * hz / sampleRate);
    double total = 0.0;
    int frames = 0;

    for (int start = from; start + frame <= to; start += frame / 2)
    {
        double s1 = 0.0, s2 = 0.0;
        for (int n = 0; n < frame; ++n)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * n / (frame - 1));
            const double s = buffer.getSample (channel, start + n) * w + coefficient * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        total += s1 * s1 + s2 * s2 - coefficient * s1 * s2;
        ++frames;
    }

    return frames > 0 ? total / frames : 0.0;
}

inline double decibels (double powerRatio) { return 10.0 * std::log10 (powerRatio); }

inline float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return std::numeric_limits<float>::infinity();

    float largest = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return largest;
}

//==============================================================================
// A folder of its own for each test, removed afterwards.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        // The process id keeps test programs that run side by side apart.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("velmora-render-test-" + juce::String ((int) ::getpid()), "", false);
        folder.createDirectory();
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File operator() (const juce::String& relative) const { return folder.getChildFile (relative); }
    const juce::File& get() const { return folder; }

    // Every file and folder under the folder, hidden ones included, with
    // its size and a hash of its bytes.
    std::map<juce::String, std::string> snapshot() const
    {
        std::map<juce::String, std::string> files;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        {
            const auto& file = entry.getFile();
            juce::MemoryBlock bytes;
            if (! file.isDirectory())
                file.loadFileAsData (bytes);
            const std::string_view view (static_cast<const char*> (bytes.getData()), bytes.getSize());
            files[file.getRelativePathFrom (folder)] = std::to_string (bytes.getSize()) + ":" +
                                                       std::to_string (std::hash<std::string_view> {}(view));
        }
        return files;
    }

private:
    juce::File folder;
};

//==============================================================================
struct ToolRun
{
    int exitCode = -1;
    int signal = 0;
    bool timedOut = false;
    long peakMemoryKb = 0;   // the tool's largest resident size
    double seconds = 0.0;
    std::string out, err;
};

// The environment for the tool: the tests' own, without a display, so that
// the tool is seen to need none.
inline std::vector<std::string> toolEnvironment()
{
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string (*e).rfind ("DISPLAY=", 0) != 0)
            variables.emplace_back (*e);
    return variables;
}

class Process
{
public:
    // `input` is the tool's standard input (a file or a FIFO); /dev/null when
    // not given. The descriptors in `closed` (0, 1 or 2) are closed when the
    // tool starts; what it writes to a closed one is not captured.
    Process (const std::vector<std::string>& args, const juce::File& workingFolder, const juce::File& captureFolder,
             const juce::File& input = {}, const std::vector<int>& closed = {})
    {
        startTime = std::chrono::steady_clock::now();
        static std::atomic<int> counter { 0 };
        const auto stem = "velmora-render-" + juce::String ((int) ::getpid()) + "-" + juce::String (++counter);
        outFile = captureFolder.getChildFile (stem + ".out");
        errFile = captureFolder.getChildFile (stem + ".err");

        std::vector<std::string> argv { toolPath() };
        argv.insert (argv.end(), args.begin(), args.end());
        std::vector<char*> argvPointers;
        for (auto& a : argv)
            argvPointers.push_back (a.data());
        argvPointers.push_back (nullptr);

        auto environment = toolEnvironment();
        std::vector<char*> envPointers;
        for (auto& e : environment)
            envPointers.push_back (e.data());
        envPointers.push_back (nullptr);

        // posix_spawn cannot change folder, so a shell does that and then
        // replaces itself with the tool (the pid stays the tool's).
        std::string script = "cd \"$0\" && exec \"$@\"";
        std::vector<std::string> shellArgs { "/bin/sh", "-c", script, workingFolder.getFullPathName().toStdString() };
        shellArgs.insert (shellArgs.end(), argv.begin(), argv.end());
        std::vector<char*> shellPointers;
        for (auto& a : shellArgs)
            shellPointers.push_back (a.data());
        shellPointers.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        const auto inputPath = input == juce::File() ? juce::String ("/dev/null") : input.getFullPathName();
        posix_spawn_file_actions_addopen (&actions, 0, inputPath.toRawUTF8(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 1, outFile.getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen (&actions, 2, errFile.getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644);

        for (int fd : closed)
            posix_spawn_file_actions_addclose (&actions, fd);

        if (posix_spawn (&pid, "/bin/sh", &actions, nullptr, shellPointers.data(), envPointers.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
    }

    ~Process()
    {
        if (pid > 0 && ! waited)
        {
            ::kill (pid, SIGKILL);
            int status = 0;
            ::waitpid (pid, &status, 0);
        }
        outFile.deleteFile();
        errFile.deleteFile();
    }

    bool started() const { return pid > 0; }
    void sendSignal (int sig) { ::kill (pid, sig); }

    // Waits for the tool to end; after `timeoutSeconds` it is killed and the
    // run marked as timed out.
    ToolRun wait (double timeoutSeconds = 600.0)
    {
        ToolRun run;
        int status = 0;
        rusage usage {};
        const auto deadline = startTime + std::chrono::duration<double> (timeoutSeconds);
        while (pid > 0 && ! waited)
        {
            const auto done = ::wait4 (pid, &status, WNOHANG, &usage);
            if (done == pid)
            {
                waited = true;
                break;
            }
            if (done < 0)
                break;
            if (std::chrono::steady_clock::now() > deadline)
            {
                run.timedOut = true;
                ::kill (pid, SIGKILL);
                ::wait4 (pid, &status, 0, &usage);
                waited = true;
                break;
            }
            ::usleep (2000);
        }
        if (waited && ! run.timedOut)
        {
            if (WIFEXITED (status))
                run.exitCode = WEXITSTATUS (status);
            else if (WIFSIGNALED (status))
                run.signal = WTERMSIG (status);
        }
        run.peakMemoryKb = usage.ru_maxrss;
        run.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - startTime).count();
        run.out = outFile.loadFileAsString().toStdString();
        run.err = errFile.loadFileAsString().toStdString();
        return run;
    }

private:
    std::chrono::steady_clock::time_point startTime;
    pid_t pid = -1;
    bool waited = false;
    juce::File outFile, errFile;
};

// Runs the tool in `workingFolder` to the end. Its captured output goes to
// the system's temporary folder, not into the folder under test.
inline ToolRun runTool (const std::vector<std::string>& args, const juce::File& workingFolder,
                        double timeoutSeconds = 600.0, const juce::File& input = {},
                        const std::vector<int>& closed = {})
{
    Process process (args, workingFolder, juce::File::getSpecialLocation (juce::File::tempDirectory), input, closed);
    EXPECT_TRUE (process.started());
    return process.wait (timeoutSeconds);
}

}   // namespace render_test
