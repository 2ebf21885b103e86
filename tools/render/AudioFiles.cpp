#include "AudioFiles.h"

#include <filesystem>
#include <system_error>

#if JUCE_WINDOWS
 #include <process.h>
 #define VELMORA_GETPID _getpid
#else
 #include <unistd.h>
 #define VELMORA_GETPID getpid
#endif

namespace kov::render
{

namespace fs = std::filesystem;

namespace
{
// Passes everything on to a file stream and remembers any failure,
// including one of the last flush when the stream is closed.
class CheckedFileStream : public juce::OutputStream
{
public:
    CheckedFileStream (std::unique_ptr<juce::FileOutputStream> inner, std::shared_ptr<std::atomic<bool>> failed)
        : stream (std::move (inner)), writeFailed (std::move (failed)) {}

    ~CheckedFileStream() override
    {
        stream->flush();
        noteStatus();
    }

    void flush() override
    {
        stream->flush();
        noteStatus();
    }

    bool setPosition (juce::int64 position) override
    {
        const bool ok = stream->setPosition (position);
        if (! ok)
            writeFailed->store (true);
        return ok;
    }

    juce::int64 getPosition() override { return stream->getPosition(); }

    bool write (const void* data, size_t numBytes) override
    {
        const bool ok = stream->write (data, numBytes);
        if (! ok)
            writeFailed->store (true);
        return ok;
    }

private:
    void noteStatus()
    {
        if (stream->getStatus().failed())
            writeFailed->store (true);
    }

    std::unique_ptr<juce::FileOutputStream> stream;
    std::shared_ptr<std::atomic<bool>> writeFailed;
};

fs::path toPath (const juce::File& file)
{
    return fs::u8path (file.getFullPathName().toStdString());
}

std::atomic<int> pendingCounter { 0 };
} // namespace

juce::AudioFormatManager& audioFormats()
{
    struct Formats
    {
        Formats()
        {
            manager.registerFormat (new juce::WavAudioFormat(), true);
            manager.registerFormat (new juce::AiffAudioFormat(), false);
            manager.registerFormat (new juce::FlacAudioFormat(), false);
        }

        juce::AudioFormatManager manager;
    };

    static Formats formats;
    return formats.manager;
}

OpenedInput openInput (const juce::File& file)
{
    OpenedInput result;
    const auto path = file.getFullPathName();

    if (file.isDirectory())
    {
        result.error = path + ": is a folder, not an audio file";
        return result;
    }

    if (! file.existsAsFile())
    {
        result.error = path + ": no such file";
        return result;
    }

    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk())
    {
        result.error = path + ": cannot be read (" + stream->getStatus().getErrorMessage() + ")";
        return result;
    }

    if (stream->getTotalLength() == 0)
    {
        result.error = path + ": is empty";
        return result;
    }

    // Each format is asked in turn; a reader takes the stream only if it
    // recognises the file.
    for (int i = 0; i < audioFormats().getNumKnownFormats(); ++i)
    {
        stream->setPosition (0);
        if (auto* reader = audioFormats().getKnownFormat (i)->createReaderFor (stream.get(), false))
        {
            stream.release();
            result.reader.reset (reader);
            break;
        }
    }

    if (result.reader == nullptr)
    {
        result.error = path + ": not a readable WAV, AIFF or FLAC file";
        return result;
    }

    const auto channels = (int) result.reader->numChannels;
    if (channels != 1 && channels != 2)
    {
        result.error = path + ": has " + juce::String (channels) + " channels; only mono and stereo files can be rendered";
        result.reader.reset();
        return result;
    }

    if (! (result.reader->sampleRate > 0.0) || result.reader->lengthInSamples < 0)
    {
        result.error = path + ": has no valid sample rate or length";
        result.reader.reset();
        return result;
    }

    return result;
}

juce::String formatName (OutputFormat format)
{
    return format == OutputFormat::flac ? "FLAC" : "WAV";
}

bool resolveOutputEncoding (const juce::File& target, std::optional<int> bits, OutputEncoding& encoding, juce::String& error)
{
    const auto extension = target.getFileExtension().toLowerCase();

    if (extension == ".flac")
    {
        encoding.format = OutputFormat::flac;
        encoding.bits = bits.value_or (24);
        if (encoding.bits != 16 && encoding.bits != 24)
        {
            error = target.getFullPathName() + ": FLAC holds 16 or 24 bits, not " + juce::String (encoding.bits) + " (--bits)";
            return false;
        }
        return true;
    }

    if (extension == ".wav")
    {
        encoding.format = OutputFormat::wav;
        encoding.bits = bits.value_or (32);
        return true;
    }

    error = target.getFullPathName() + ": cannot write " + (extension.isEmpty() ? juce::String ("a file without extension")
                                                                               : juce::String ("'" + extension + "' files"))
          + " (name the output .wav or .flac)";
    return false;
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    std::error_code ec;
    const auto pa = toPath (a), pb = toPath (b);

    if (fs::exists (pa, ec) && fs::exists (pb, ec))
    {
        const bool same = fs::equivalent (pa, pb, ec);
        if (! ec)
            return same;
    }

    const auto ca = fs::weakly_canonical (pa, ec);
    if (ec)
        return a == b;
    const auto cb = fs::weakly_canonical (pb, ec);
    if (ec)
        return a == b;
    return ca == cb;
}

//==============================================================================
PendingFile::PendingFile (const juce::File& targetFile)
    : target (targetFile),
      writeFailed (std::make_shared<std::atomic<bool>> (false))
{
    temporary = target.getSiblingFile ("." + target.getFileName() + ".velmora-" + juce::String ((int) VELMORA_GETPID()) + "-"
                                       + juce::String (++pendingCounter) + ".part");
}

PendingFile::~PendingFile()
{
    if (! committed)
        temporary.deleteFile();
}

std::unique_ptr<juce::OutputStream> PendingFile::openStream (juce::String& error)
{
    temporary.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (temporary);

    if (! stream->openedOk())
    {
        const auto parent = target.getParentDirectory();
        error = target.getFullPathName() + ": cannot be written ("
              + (parent.isDirectory() ? stream->getStatus().getErrorMessage() : juce::String ("no folder ") + parent.getFullPathName())
              + ")";
        stream.reset();
        temporary.deleteFile();
        return {};
    }

    return std::make_unique<CheckedFileStream> (std::move (stream), writeFailed);
}

bool PendingFile::commit (juce::String& error)
{
    if (writeFailed->load())
    {
        error = target.getFullPathName() + ": writing failed (is the disk full?)";
        return false;
    }

    std::error_code ec;
    fs::rename (toPath (temporary), toPath (target), ec);
    if (ec)
    {
        error = target.getFullPathName() + ": cannot be written (" + juce::String (ec.message()) + ")";
        return false;
    }

    committed = true;
    return true;
}

//==============================================================================
std::unique_ptr<juce::AudioFormatWriter> createWriter (std::unique_ptr<juce::OutputStream> stream, const OutputEncoding& encoding,
                                                       double sampleRate, int numChannels)
{
    if (stream == nullptr)
        return {};

    std::unique_ptr<juce::AudioFormat> format;
    int quality = 0;
    if (encoding.format == OutputFormat::flac)
    {
        format = std::make_unique<juce::FlacAudioFormat>();
        quality = 5;   // libFLAC's own default compression level
    }
    else
    {
        format = std::make_unique<juce::WavAudioFormat>();
    }

    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels,
                                                                              encoding.bits, {}, quality));
    if (writer != nullptr)
        stream.release();   // the writer owns it now

    return writer;
}

bool writeAudioFile (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate,
                     const OutputEncoding& encoding, juce::String& error)
{
    PendingFile pending (target);
    auto writer = createWriter (pending.openStream (error), encoding, sampleRate, audio.getNumChannels());

    if (writer == nullptr)
    {
        if (error.isEmpty())
            error = target.getFullPathName() + ": cannot write " + formatName (encoding.format) + " with these settings";
        return false;
    }

    const bool written = writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    writer.reset();

    if (! written)
    {
        error = target.getFullPathName() + ": writing failed (is the disk full?)";
        return false;
    }

    return pending.commit (error);
}

bool writePng (const juce::File& target, const juce::Image& image, juce::String& error)
{
    PendingFile pending (target);
    auto stream = pending.openStream (error);
    if (stream == nullptr)
        return false;

    juce::PNGImageFormat png;
    const bool written = png.writeImageToStream (image, *stream);
    stream.reset();

    if (! written)
    {
        error = target.getFullPathName() + ": the image could not be encoded";
        return false;
    }

    return pending.commit (error);
}

} // namespace kov::render
