// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioFiles.h"

#include "Exactly.h"
#include "Names.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kov::render
{

namespace fs = std::filesystem;

namespace
{

std::atomic<int> pendingCounter { 0 };

// A temporary file name nobody else uses: the process id and a counter.
juce::String uniqueSuffix() { return juce::String ((int) ::getpid()) + "-" + juce::String (++pendingCounter); }

juce::String systemError (int code) { return juce::String (std::strerror (code)); }

// Why a write failed, from the system's error code, in plain words for the
// causes a user can act on.
juce::String writeFailureCause (int code)
{
    switch (code)
    {
        case ENOSPC: return "the disk is full";
        case EDQUOT: return "the disk quota is used up";
        case EFBIG: return "the file is larger than the file system allows";
        case EROFS: return "the file system is read-only";
        case EIO: return "the disk reported an input/output error";
        default: return systemError (code);
    }
}

// Whether a system error code is one a write to a file can end with; an
// encoder that fails on its own leaves errno as it found it.
bool isWriteError (int code)
{
    return code == ENOSPC || code == EDQUOT || code == EFBIG || code == EROFS || code == EIO || code == EPIPE;
}

// Closes `fd` after flushing it to the disk; false with `cause` set if
// either fails (a full disk can first show here, on file systems that
// allocate late).
bool syncAndClose (int fd, juce::String& cause)
{
    bool ok = true;
    if (::fsync (fd) != 0 && errno != EINVAL && errno != EROFS)
    {
        cause = writeFailureCause (errno);
        ok = false;
    }
    if (::close (fd) != 0 && ok)
    {
        cause = writeFailureCause (errno);
        ok = false;
    }
    return ok;
}

// Writes all of `size` bytes, through interruptions by signals; false (with
// errno set) on failure.
bool writeAll (int fd, const char* data, size_t size)
{
    for (size_t done = 0; done < size;)
    {
        const auto wrote = ::write (fd, data + done, size - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += (size_t) wrote;
    }
    return true;
}

struct ContainerMapping
{
    Container container;
    int major;
};

// The containers with one major format each (two for WAV). Ogg holds either
// Vorbis or Opus, so its codec decides, apart from this table.
const ContainerMapping majors[] = {
    { Container::wav, SF_FORMAT_WAV },   { Container::wav, SF_FORMAT_WAVEX }, { Container::rf64, SF_FORMAT_RF64 },
    { Container::w64, SF_FORMAT_W64 },   { Container::aiff, SF_FORMAT_AIFF }, { Container::caf, SF_FORMAT_CAF },
    { Container::flac, SF_FORMAT_FLAC }, { Container::mp3, SF_FORMAT_MPEG },
};

// libsndfile's format word for an encoding.
int formatWord (const OutputEncoding& encoding)
{
    if (encoding.container == Container::ogg)
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    if (encoding.container == Container::opus)
        return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    if (encoding.container == Container::mp3)
        return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;

    int major = SF_FORMAT_WAV;
    for (const auto& m : majors)
        if (m.container == encoding.container)
        {
            major = m.major;
            break;
        }

    const int subtype = encoding.bits == 16   ? SF_FORMAT_PCM_16
                        : encoding.bits == 24 ? SF_FORMAT_PCM_24
                        : encoding.bits == 64 ? SF_FORMAT_DOUBLE
                                              : SF_FORMAT_FLOAT;
    return major | subtype;
}

// The input containers, from libsndfile's format word; anything else is
// refused, even where libsndfile could read it.
std::optional<Container> containerOfFormat (int format)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    const int subtype = format & SF_FORMAT_SUBMASK;

    if (major == SF_FORMAT_OGG)
        return subtype == SF_FORMAT_OPUS ? Container::opus : Container::ogg;

    for (const auto& m : majors)
        if (m.major == major)
            return m.container;

    return std::nullopt;
}

// libsndfile's own name for a major format or a subtype.
std::optional<juce::String> formatInfoName (int format)
{
    SF_FORMAT_INFO info {};
    info.format = format;
    if (sf_command (nullptr, SFC_GET_FORMAT_INFO, &info, sizeof (info)) == 0 && info.name != nullptr)
        return juce::String (info.name);
    return std::nullopt;
}

juce::String majorName (int format) { return formatInfoName (format & SF_FORMAT_TYPEMASK).value_or ("this format"); }

// Bytes per frame of the uncompressed encodings, for lengths given in bytes.
int bytesPerSample (int subtype)
{
    switch (subtype)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW: return 1;
        case SF_FORMAT_PCM_16: return 2;
        case SF_FORMAT_PCM_24: return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: return 4;
        case SF_FORMAT_DOUBLE: return 8;
        default: return 0;
    }
}

// A whole decimal number at the start of `text` (after spaces), if one is
// there: "4000 (should be 3960)" gives 4000, "0xFFFFFFFF" nothing.
std::optional<juce::int64> wholeNumber (const juce::String& text)
{
    const auto rest = text.trimStart();
    const auto digits = rest.initialSectionContainingOnly ("0123456789");
    if (digits.isEmpty() || digits.length() > 18 || juce::CharacterFunctions::isLetterOrDigit (rest[digits.length()]))
        return std::nullopt;
    return digits.getLargeIntValue();
}

// The whole number in `line` right after `label`, if any.
std::optional<juce::int64> numberAfter (const juce::String& line, const juce::String& label)
{
    const int at = line.indexOf (label);
    if (at < 0)
        return std::nullopt;
    return wholeNumber (line.substring (at + label.length()));
}

// One line of libsndfile's log, read as "name : value", with the value the
// library found instead where it disagrees: "data : 4000 (should be 3960)".
struct LogLine
{
    juce::String name;
    std::optional<juce::int64> value, shouldBe;

    explicit LogLine (const juce::String& line)
    {
        const auto trimmed = line.trim();
        const int colon = trimmed.indexOf (" :");
        if (colon <= 0)
            return;
        name = trimmed.substring (0, colon).trim();
        value = wholeNumber (trimmed.substring (colon + 2));
        shouldBe = numberAfter (trimmed, "(should be");
    }

    // A chunk whose size runs past the end of the file.
    bool claimsMoreThanThere() const { return value.has_value() && shouldBe.has_value() && *value > *shouldBe; }
};

// A chunk's name as it may be printed: four or so plain characters, or "?".
juce::String printableChunkName (const juce::String& name)
{
    juce::String out;
    for (auto c : name.substring (0, 12))
        out += (c > 0x20 && c < 0x7f) ? juce::String::charToString (c) : juce::String ("?");
    return out.isEmpty() ? juce::String ("?") : out;
}
}   // namespace

//==============================================================================
const std::vector<ContainerInfo>& containers()
{
    static const std::vector<ContainerInfo> all {
        { Container::wav, "WAV", "wav", ".wav", false },       { Container::rf64, "RF64", "rf64", ".rf64", false },
        { Container::w64, "Wave64", "w64", ".w64", false },    { Container::aiff, "AIFF", "aiff", ".aiff", false },
        { Container::caf, "CAF", "caf", ".caf", false },       { Container::flac, "FLAC", "flac", ".flac", false },
        { Container::ogg, "Ogg Vorbis", "ogg", ".ogg", true }, { Container::opus, "Opus", "opus", ".opus", true },
        { Container::mp3, "MP3", "mp3", ".mp3", true },
    };
    return all;
}

const ContainerInfo& infoOf (Container container)
{
    for (const auto& info : containers())
        if (info.container == container)
            return info;
    return containers().front();
}

std::optional<Container> containerForExtension (const juce::String& extension)
{
    const auto e = extension.toLowerCase().trimCharactersAtStart (".");
    if (e == "aif" || e == "aifc")
        return Container::aiff;
    if (e == "oga")
        return Container::ogg;
    if (e == "wave")
        return Container::wav;
    for (const auto& info : containers())
        if (e == info.key)
            return info.container;
    return std::nullopt;
}

std::optional<Container> containerNamed (const juce::String& key)
{
    const auto k = key.trim().toLowerCase();
    for (const auto& info : containers())
        if (k == info.key)
            return info.container;
    if (k == "aif")
        return Container::aiff;
    return std::nullopt;
}

juce::String OutputEncoding::describe() const
{
    const juce::String name = infoOf (container).name;
    if (infoOf (container).lossy)
        return name;
    return name + ", " + juce::String (bits) + (bits >= 32 ? "-bit float" : "-bit");
}

std::vector<int> bitsFor (Container container)
{
    if (infoOf (container).lossy)
        return { 0 };
    if (container == Container::flac)
        return { 16, 24 };
    return { 16, 24, 32, 64 };
}

int defaultBitsFor (Container container)
{
    if (infoOf (container).lossy)
        return 0;
    return container == Container::flac || container == Container::aiff ? 24 : 32;
}

bool canWrite (const OutputEncoding& encoding, double sampleRate, int channels, juce::String& error)
{
    // The encoders take only some rates, which libsndfile's own check does
    // not know about.
    const auto rateIn = [sampleRate] (std::initializer_list<double> rates) {
        return std::find (rates.begin(), rates.end(), sampleRate) != rates.end();
    };
    const char* rule = nullptr;
    if (encoding.container == Container::opus && ! rateIn ({ 8000, 12000, 16000, 24000, 48000 }))
        rule = "Opus takes 8, 12, 16, 24 or 48 kHz";
    else if (encoding.container == Container::mp3 &&
             ! rateIn ({ 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 }))
        rule = "MP3 takes 8 to 48 kHz";
    else if (encoding.container == Container::ogg && sampleRate > 200000.0)
        rule = "the Vorbis encoder takes at most 200 kHz";
    else if (encoding.container == Container::flac && sampleRate > 655350.0)
        rule = "FLAC takes at most 655350 Hz";

    if (rule != nullptr)
    {
        error = "cannot write " + encoding.describe() + " at " + juce::String (sampleRate) + " Hz (" + rule + ")";
        return false;
    }

    SF_INFO info {};
    info.samplerate = (int) sampleRate;
    info.channels = channels;
    info.format = formatWord (encoding);

    if (! kov::exactlyEqual ((double) info.samplerate, sampleRate) || sf_format_check (&info) == 0)
    {
        error = "cannot write " + encoding.describe() + " at " + juce::String (sampleRate) + " Hz";
        return false;
    }
    return true;
}

//==============================================================================
StandardInputCopy::~StandardInputCopy()
{
    if (file != juce::File())
        removeFile (file);
}

bool StandardInputCopy::make (const std::atomic<bool>& cancel, juce::String& error)
{
    file = temporaryFolder().getChildFile ("velmora-stdin-" + uniqueSuffix());
    const int out = ::open (bytesOfName (file).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0)
    {
        error = "standard input: cannot make a temporary copy in " + file.getParentDirectory().getFullPathName() +
                " (" + systemError (errno) + ")";
        file = juce::File();
        return false;
    }

    std::vector<char> chunk (1 << 16);
    bool ok = true;
    for (;;)
    {
        if (cancel.load())
        {
            ok = false;
            break;
        }

        pollfd waiting { STDIN_FILENO, POLLIN, 0 };
        const int ready = ::poll (&waiting, 1, 100);
        if (ready < 0 && errno != EINTR)
        {
            error = "standard input: cannot be read (" + systemError (errno) + ")";
            ok = false;
            break;
        }
        if (ready <= 0)
            continue;

        const auto got = ::read (STDIN_FILENO, chunk.data(), chunk.size());
        if (got == 0)
            break;
        if (got < 0)
        {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            error = "standard input: cannot be read (" + systemError (errno) + ")";
            ok = false;
            break;
        }

        if (! writeAll (out, chunk.data(), (size_t) got))
        {
            error = "standard input: cannot make a temporary copy (" + systemError (errno) + ")";
            ok = false;
            break;
        }
    }

    ::close (out);
    if (! ok)
    {
        removeFile (file);
        file = juce::File();
    }
    return ok;
}

//==============================================================================
// A CAF file cut short, seen through libsndfile's virtual I/O with the size
// of its data chunk, the last one, replaced by what the file really holds.
// The size its header claims is kept, for the short-file warning.
struct InputFile::CutCafView
{
    int fd = -1;
    sf_count_t length = 0, position = 0;
    sf_count_t sizeAt = 0;                                    // where the data chunk's 8-byte size is
    unsigned char size[8] {};                                 // big-endian, as CAF has it
    juce::int64 claimedDataBytes = 0, presentDataBytes = 0;   // without the 4-byte edit count

    ~CutCafView()
    {
        if (fd >= 0)
            ::close (fd);
    }

    // Walks the chunks of the file on `descriptor` (taken over): a view when
    // its data chunk runs past the end, else null.
    static std::unique_ptr<CutCafView> find (int descriptor, sf_count_t fileLength)
    {
        auto view = std::make_unique<CutCafView>();
        view->fd = descriptor;
        view->length = fileLength;

        sf_count_t at = 8;   // after "caff", version and flags
        for (int chunks = 0; chunks < 100000 && at + 12 <= fileLength; ++chunks)
        {
            unsigned char header[12] {};
            if (::pread (descriptor, header, sizeof (header), (off_t) at) != (ssize_t) sizeof (header))
                break;
            uint64_t declared = 0;
            for (int i = 4; i < 12; ++i)
                declared = (declared << 8) | header[i];

            const auto left = (uint64_t) (fileLength - at - 12);
            if (std::memcmp (header, "data", 4) == 0)
            {
                if (declared <= left || declared > (uint64_t) std::numeric_limits<juce::int64>::max() || left < 4)
                    break;
                view->sizeAt = at + 4;
                for (int i = 0; i < 8; ++i)
                    view->size[i] = (unsigned char) (left >> (8 * (7 - i)));
                view->claimedDataBytes = (juce::int64) declared - 4;
                view->presentDataBytes = (juce::int64) left - 4;
                return view;
            }
            if (declared > left)
                break;
            at += 12 + (sf_count_t) declared;
        }
        return nullptr;
    }

    static sf_count_t fileLength (void* self) { return static_cast<CutCafView*> (self)->length; }

    static sf_count_t seek (sf_count_t offset, int whence, void* self)
    {
        auto& view = *static_cast<CutCafView*> (self);
        const auto to = whence == SEEK_CUR   ? view.position + offset
                        : whence == SEEK_END ? view.length + offset
                                             : offset;
        view.position = std::max<sf_count_t> (0, to);
        return view.position;
    }

    static sf_count_t read (void* into, sf_count_t count, void* self)
    {
        auto& view = *static_cast<CutCafView*> (self);
        const auto got = ::pread (view.fd, into, (size_t) std::max<sf_count_t> (0, count), (off_t) view.position);
        if (got <= 0)
            return 0;

        // The new size over the bytes of the old.
        auto* bytes = static_cast<unsigned char*> (into);
        for (sf_count_t i = 0; i < 8; ++i)
        {
            const auto at = view.sizeAt + i - view.position;
            if (at >= 0 && at < got)
                bytes[at] = view.size[i];
        }
        view.position += got;
        return got;
    }

    static sf_count_t write (const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell (void* self) { return static_cast<CutCafView*> (self)->position; }

    static SF_VIRTUAL_IO calls;
};

SF_VIRTUAL_IO InputFile::CutCafView::calls { &CutCafView::fileLength, &CutCafView::seek, &CutCafView::read,
                                             &CutCafView::write, &CutCafView::tell };

//==============================================================================
// What libsndfile carries besides the audio, as read from an input.
struct InputFile::Metadata
{
    static constexpr int historyBytes = 1 << 16;
    using Broadcast = SF_BROADCAST_INFO_VAR (historyBytes);
    using Cart = SF_CART_INFO_VAR (1 << 14);

    std::unique_ptr<Broadcast> broadcast;
    std::unique_ptr<Cart> cart;
    std::unique_ptr<SF_CUES> cues;
    std::unique_ptr<SF_INSTRUMENT> instrument;
    std::vector<std::pair<int, std::string>> strings;

    void readFrom (SNDFILE* handle)
    {
        broadcast = query<Broadcast> (handle, SFC_GET_BROADCAST_INFO);
        cart = query<Cart> (handle, SFC_GET_CART_INFO);
        cues = query<SF_CUES> (handle, SFC_GET_CUE);
        if (cues != nullptr && cues->cue_count == 0)
            cues.reset();
        instrument = query<SF_INSTRUMENT> (handle, SFC_GET_INSTRUMENT);

        for (int type = SF_STR_FIRST; type <= SF_STR_LAST; ++type)
            if (const char* text = sf_get_string (handle, type))
                strings.emplace_back (type, text);
    }

private:
    // One record, zeroed and then filled by libsndfile; null where the file
    // has none.
    template <class Record>
    static std::unique_ptr<Record> query (SNDFILE* handle, int command)
    {
        auto record = std::make_unique<Record>();
        if (sf_command (handle, command, record.get(), (int) sizeof (Record)) != SF_TRUE)
            return nullptr;
        return record;
    }
};

InputFile::~InputFile()
{
    if (file != nullptr)
        sf_close (file);
    file = nullptr;
    cutCaf.reset();
}

std::unique_ptr<InputFile> InputFile::open (const InputSource& source, juce::String& error)
{
    const auto name = source.displayName();
    // Opened without blocking, so that a pipe or a device given by name is
    // never waited on; only then asked what it is.
    const int fd = ::open (bytesOfName (source.file).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        const int code = errno;
        error = name +
                (code == ENOENT ? juce::String (": no such file") : ": cannot be read (" + systemError (code) + ")");
        return {};
    }

    struct stat status
    {
    };
    if (::fstat (fd, &status) != 0 || ! S_ISREG (status.st_mode))
    {
        const bool folder = S_ISDIR (status.st_mode);
        ::close (fd);
        error = name + (folder ? ": is a folder, not an audio file"
                               : ": is not a regular file (a pipe or a device); give '-' to read standard input");
        return {};
    }

    if (status.st_size == 0)
    {
        ::close (fd);
        error = name + ": is empty";
        return {};
    }

    // Back to ordinary blocking reads; a regular file never waits anyway.
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);

    // A CAF file cut short is refused by libsndfile as malformed: its data
    // chunk claims more than is left. A second descriptor is kept to read
    // such a file again with the chunk's size set to what is there.
    char magic[4] {};
    const bool maybeCaf = ::pread (fd, magic, sizeof (magic), 0) == 4 && std::memcmp (magic, "caff", 4) == 0;
    const int spare = maybeCaf ? ::fcntl (fd, F_DUPFD_CLOEXEC, 0) : -1;

    std::unique_ptr<InputFile> input (new InputFile());
    SF_INFO info {};
    SNDFILE* opened = sf_open_fd (fd, SFM_READ, &info, SF_TRUE);
    if (opened == nullptr && spare >= 0)
    {
        const auto libraryError = juce::String (sf_strerror (nullptr));
        input->cutCaf = CutCafView::find (spare, (sf_count_t) status.st_size);
        if (input->cutCaf != nullptr)
        {
            info = {};
            opened = sf_open_virtual (&CutCafView::calls, SFM_READ, &info, input->cutCaf.get());
        }
        if (opened == nullptr)
            input->cutCaf.reset();
        if (opened == nullptr)
        {
            error = name + ": not a readable audio file (" + libraryError.trimCharactersAtEnd (".") + ")";
            return {};
        }
    }
    else if (spare >= 0)
    {
        ::close (spare);
    }

    if (opened == nullptr)
    {
        error = name + ": not a readable audio file (" +
                juce::String (sf_strerror (nullptr)).trimCharactersAtEnd (".") + ")";
        return {};
    }

    input->file = opened;
    input->source = source.file;

    const auto container = containerOfFormat (info.format);
    if (! container.has_value())
    {
        error = name + ": " + majorName (info.format) +
                " files are not taken (WAV, RF64, Wave64, AIFF, CAF, FLAC, Ogg Vorbis, Opus or MP3)";
        return {};
    }

    if (info.channels != 1 && info.channels != 2)
    {
        error = name + ": has " + juce::String (info.channels) +
                " channels; only mono and stereo files can be rendered";
        return {};
    }

    if (info.samplerate <= 0 || info.samplerate > 768000)
    {
        error = name + ": has no usable sample rate (" + juce::String (info.samplerate) + " Hz)";
        return {};
    }

    input->container = *container;
    input->sampleRate = (double) info.samplerate;
    input->channels = info.channels;
    input->subtype = info.format & SF_FORMAT_SUBMASK;
    input->bits = input->subtype == SF_FORMAT_PCM_16 ? 16 : input->subtype == SF_FORMAT_PCM_24 ? 24 : 0;
    input->headerFrames = info.frames == SF_COUNT_MAX ? 0 : (juce::int64) info.frames;

    // Integers come in at full scale: -1 to just below 1.
    sf_command (opened, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);

    input->metadata = std::make_unique<Metadata>();
    input->metadata->readFrom (opened);
    return input;
}

juce::String InputFile::describeFormat() const
{
    const juce::String name = infoOf (container).name;
    if (bits != 0 || infoOf (container).lossy)
        return OutputEncoding { container, bits }.describe();
    if (const auto encoding = formatInfoName (subtype))
        return name + ", " + *encoding;
    return name;
}

int InputFile::read (juce::AudioBuffer<float>& buffer, int numFrames)
{
    numFrames = std::min (numFrames, buffer.getNumSamples());
    if (decodingError || numFrames <= 0)
        return 0;

    const auto wanted = (size_t) numFrames * (size_t) channels;
    if (interleaved.size() < wanted)
        interleaved.assign (wanted, 0.0f);

    auto got = (int) std::max<sf_count_t> (0, sf_readf_float (file, interleaved.data(), numFrames));
    if (got < numFrames && sf_error (file) != SF_ERR_NO_ERROR)
    {
        decodingError = true;
        decodingErrorText = juce::String (sf_strerror (file)).trimCharactersAtEnd (".");
        got = recoverBeforeDamage (got, numFrames);
    }

    const int count = got;
    for (int c = 0; c < channels; ++c)
    {
        float* to = buffer.getWritePointer (c);
        for (int i = 0; i < count; ++i)
            to[i] = interleaved[(size_t) (i * channels + c)];
    }

    framesRead += count;
    return count;
}

int InputFile::recoverBeforeDamage (int delivered, int wanted)
{
    // libsndfile gives back nothing of a request that meets damaged MP3 data,
    // though the frames before the damage had been decoded: how much of a
    // damaged file was rendered then hung on the block size. The file is
    // decoded anew up to where this request began, and from there one frame
    // at a time up to the damage, so that the length is the file's own.
    const int fd = ::open (bytesOfName (source).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return delivered;

    SF_INFO info {};
    SNDFILE* again = sf_open_fd (fd, SFM_READ, &info, SF_TRUE);
    if (again == nullptr)
        return delivered;
    sf_command (again, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);

    if (info.channels == channels)
    {
        constexpr sf_count_t chunk = 4096;
        std::vector<float> scratch ((size_t) (chunk * channels));
        auto toSkip = (sf_count_t) (framesRead + delivered);
        while (toSkip > 0)
        {
            const auto n = sf_readf_float (again, scratch.data(), std::min (chunk, toSkip));
            if (n <= 0)
                break;
            toSkip -= n;
        }

        while (toSkip == 0 && delivered < wanted &&
               sf_readf_float (again, interleaved.data() + (size_t) delivered * (size_t) channels, 1) == 1)
            ++delivered;
    }

    sf_close (again);
    return delivered;
}

InputFile::HeaderFindings InputFile::readHeaderLog() const
{
    // libsndfile notes in its log what the header claims and where it
    // disagrees with the file ("data : 192000 (should be 49956)"), and then
    // reads only what is there.
    char logText[16384] {};
    sf_command (file, SFC_GET_LOG_INFO, logText, (int) sizeof (logText) - 1);
    juce::StringArray lines;
    lines.addLines (juce::String::fromUTF8 (logText));

    const juce::int64 frameBytes = bytesPerSample (subtype) * channels;
    HeaderFindings found;
    const auto claim = [&found] (juce::int64 frames) {
        found.claimedFrames = std::max (found.claimedFrames.value_or (0), frames);
    };

    for (const auto& text : lines)
    {
        const LogLine line (text);
        const bool audioChunk = line.name == "data" || line.name == "SSND";
        const bool wholeFile = line.name == "RIFF" || line.name == "RIFX" || line.name == "RF64" ||
                               line.name == "FORM" || line.name == "riff" || line.name == "Riff size";

        if (line.claimsMoreThanThere())
        {
            if (audioChunk)
            {
                found.audioCut = true;
                if (frameBytes == 0 && *line.shouldBe > 0)
                    // Compressed samples in fixed blocks (ADPCM, GSM): the
                    // frames in proportion to the bytes.
                    claim ((juce::int64) ((long double) framesRead * (long double) *line.value /
                                          (long double) *line.shouldBe));
            }
            else if (wholeFile)
                found.fileCut = true;
            else if (found.cutChunks.size() < 3)
                found.cutChunks.addIfNotAlreadyThere (printableChunkName (line.name));
        }
        if (text.contains ("> file length") || text.contains ("returned short count"))
            found.fileCut = true;

        // The lengths the header gives, in bytes of audio or in frames. An
        // RF64 data chunk's size is the placeholder 0xFFFFFFFF (no number),
        // its real size in the ds64 chunk ("Data size", "Frames").
        if (frameBytes > 0 && line.value.has_value())
        {
            const auto bytes = *line.value;
            if (line.name == "data" && (container == Container::wav || container == Container::rf64))
                claim (bytes / frameBytes);
            else if (line.name == "data" && container == Container::w64)
                claim ((bytes - 24) / frameBytes);   // Wave64 counts its 24-byte chunk header
            else if (line.name == "data" && container == Container::caf)
                claim ((bytes - 4) / frameBytes);   // CAF counts its 4-byte edit count
            else if (line.name == "Data size" && container == Container::rf64)
                claim (bytes / frameBytes);
        }
        if (line.name == "Frames" && line.value.has_value() &&
            (container == Container::rf64 || container == Container::aiff))
            claim (*line.value);
        if (auto frames = numberAfter (text, "Frame count read from 'COMM' chunk ("))
            claim (*frames);
    }

    // A cut CAF file read with its data chunk's size made to fit.
    if (cutCaf != nullptr)
    {
        found.audioCut = true;
        if (frameBytes > 0)
            claim (cutCaf->claimedDataBytes / frameBytes);
        else if (cutCaf->presentDataBytes > 0)
            claim ((juce::int64) ((long double) framesRead * (long double) cutCaf->claimedDataBytes /
                                  (long double) cutCaf->presentDataBytes));
    }

    // The containers whose header states the exact length.
    if (! infoOf (container).lossy)
        claim (headerFrames);
    return found;
}

std::optional<InputFile::Shortfall> InputFile::findShortfall() const
{
    const auto found = readHeaderLog();
    auto claimed = found.claimedFrames;

    // A damaged Ogg or MP3 file is measured against the length its header
    // gives, though for these formats it is an estimate.
    if (decodingError && infoOf (container).lossy && headerFrames > 0)
        claimed = std::max (claimed.value_or (0), headerFrames);

    if (decodingError)
        return Shortfall { claimed, "the audio data is damaged (" + decodingErrorText + ")" };
    if (claimed.has_value() && *claimed > framesRead)
        return Shortfall { claimed, "the file is shorter than its header claims" };
    return std::nullopt;
}

std::optional<juce::String> InputFile::findMetadataDamage() const
{
    if (findShortfall().has_value())
        return std::nullopt;

    const auto found = readHeaderLog();
    if (! found.cutChunks.isEmpty())
        return "its " + found.cutChunks.joinIntoString (", ") +
               (found.cutChunks.size() == 1 ? " chunk is cut short" : " chunks are cut short");
    if (found.fileCut)
        return juce::String ("the file ends inside a chunk after its audio");
    return std::nullopt;
}

juce::String InputFile::Shortfall::describe (juce::int64 renderedFrames) const
{
    return reason + "; rendered the " + juce::String (renderedFrames) + " samples it holds" +
           (claimedFrames.has_value() ? " of the " + juce::String (*claimedFrames) + " its header claims"
                                      : juce::String (" (its header gives no length)"));
}

//==============================================================================
PendingFile::PendingFile (const juce::File& targetFile, bool toStandardOutput)
    : target (targetFile), standardOutput (toStandardOutput)
{
    temporary = standardOutput
                    ? temporaryFolder().getChildFile ("velmora-stdout-" + uniqueSuffix())
                    : target.getSiblingFile ("." + target.getFileName() + ".velmora-" + uniqueSuffix() + ".part");
}

PendingFile::~PendingFile()
{
    if (! committed || standardOutput)
        removeFile (temporary);
}

bool PendingFile::writeWhole (const void* data, size_t size, juce::String& error)
{
    const auto path = bytesOfName (temporary);
    ::unlink (path.c_str());
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        error = cannotBeWritten (systemError (errno));
        return false;
    }

    juce::String cause;
    bool ok = writeAll (fd, static_cast<const char*> (data), size);
    if (! ok)
        cause = writeFailureCause (errno);
    ok = syncAndClose (fd, cause) && ok;
    if (! ok)
    {
        error = displayName() + ": writing failed (" + cause + ")";
        ::unlink (path.c_str());
    }
    return ok;
}

juce::String PendingFile::cannotBeWritten (const juce::String& reason) const
{
    const auto parent = target.getParentDirectory();
    return displayName() + ": cannot be written (" +
           (isFolder (parent) || standardOutput ? reason : "no folder " + parent.getFullPathName()) + ")";
}

bool PendingFile::commit (juce::String& error)
{
    if (standardOutput)
    {
        const int in = ::open (bytesOfName (temporary).c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
        {
            error = "standard output: the rendered audio cannot be read back (" + systemError (errno) + ")";
            return false;
        }

        std::vector<char> chunk (1 << 16);
        bool ok = true;
        for (;;)
        {
            const auto got = ::read (in, chunk.data(), chunk.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
            {
                ok = got == 0;
                break;
            }
            if (! writeAll (STDOUT_FILENO, chunk.data(), (size_t) got))
            {
                error = "standard output: cannot be written (" + writeFailureCause (errno) + ")";
                ok = false;
                break;
            }
        }
        ::close (in);
        committed = ok;
        return ok;
    }

    std::error_code ec;
    fs::rename (pathOf (temporary), pathOf (target), ec);
    if (ec)
    {
        error = target.getFullPathName() + ": cannot be written (" + juce::String (ec.message()) + ")";
        return false;
    }

    committed = true;
    return true;
}

//==============================================================================
OutputFile::~OutputFile()
{
    if (file != nullptr)
        sf_close (file);
    if (fd >= 0)
        ::close (fd);
}

bool OutputFile::checkWrite (juce::int64 written, int numFrames)
{
    // libsndfile's MP3 encoder reports every frame as written even when the
    // disk refused its bytes; its error state says so.
    const int code = errno;
    const int state = sf_error (file);
    if (written == numFrames && state == SF_ERR_NO_ERROR)
    {
        framesWritten += numFrames;
        return true;
    }

    if (state == SF_ERR_SYSTEM || isWriteError (code))
        failure = writeFailureCause (code != 0 ? code : EIO);
    else
        failure = "the " + encoding.describe() + " encoder failed (" +
                  juce::String (sf_strerror (file)).trimCharactersAtEnd (".") + ")";
    return false;
}

juce::String OutputFile::writeFailure() const { return pending->displayName() + ": writing failed (" + failure + ")"; }

std::unique_ptr<OutputFile> OutputFile::create (PendingFile& pending, const OutputEncoding& encoding, double sampleRate,
                                                int channels, juce::String& error)
{
    if (! canWrite (encoding, sampleRate, channels, error))
    {
        error = pending.displayName() + ": " + error;
        return {};
    }

    // The file is opened here and handed to libsndfile, so that it can be
    // flushed to the disk and its closing checked before it counts as
    // written.
    const auto path = bytesOfName (pending.getTemporary());
    ::unlink (path.c_str());
    const int fd = ::open (path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        error = pending.cannotBeWritten (systemError (errno));
        return {};
    }

    SF_INFO info {};
    info.samplerate = (int) sampleRate;
    info.channels = channels;
    info.format = formatWord (encoding);

    errno = 0;
    SNDFILE* opened = sf_open_fd (fd, SFM_WRITE, &info, SF_FALSE);
    if (opened == nullptr)
    {
        const int code = errno;
        error = pending.cannotBeWritten (isWriteError (code)
                                             ? writeFailureCause (code)
                                             : juce::String (sf_strerror (nullptr)).trimCharactersAtEnd ("."));
        ::close (fd);
        ::unlink (path.c_str());
        return {};
    }

    std::unique_ptr<OutputFile> output (new OutputFile());
    output->pending = &pending;
    output->file = opened;
    output->fd = fd;
    output->encoding = encoding;
    output->channels = channels;

    // Samples beyond full scale are clipped, never wrapped round; the tool
    // quantises integers itself, with dither, before they get here. No PEAK
    // chunk: it carries the time of writing, and the same render should give
    // the same bytes.
    sf_command (opened, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_command (opened, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (encoding.container == Container::flac)
    {
        double level = 0.5;   // libFLAC's own default compression, level 5 of 8
        sf_command (opened, SFC_SET_COMPRESSION_LEVEL, &level, sizeof (level));
    }
    return output;
}

void OutputFile::copyMetadata (const InputFile& from)
{
    const auto& m = from.getMetadata();

    // Each call fails quietly where the output's container has no place for
    // what it carries.
    if (m.broadcast != nullptr)
    {
        // libsndfile takes the record up to the end of its coding history,
        // and only so much history: failing that, the first 256 bytes of it.
        const auto fixedPart = offsetof (SF_BROADCAST_INFO, coding_history);
        const auto history = std::min<size_t> (m.broadcast->coding_history_size, InputFile::Metadata::historyBytes);
        if (sf_command (file, SFC_SET_BROADCAST_INFO, m.broadcast.get(), (int) (fixedPart + history)) != SF_TRUE)
        {
            SF_BROADCAST_INFO shorter {};
            std::memcpy (&shorter, m.broadcast.get(), sizeof (shorter));
            shorter.coding_history_size = (uint32_t) std::min<size_t> (history, sizeof (shorter.coding_history));
            sf_command (file, SFC_SET_BROADCAST_INFO, &shorter, (int) sizeof (shorter));
        }
    }
    if (m.cart != nullptr)
        sf_command (file, SFC_SET_CART_INFO, m.cart.get(), (int) sizeof (*m.cart));
    if (m.cues != nullptr)
        sf_command (file, SFC_SET_CUE, m.cues.get(), (int) sizeof (*m.cues));
    if (m.instrument != nullptr)
        sf_command (file, SFC_SET_INSTRUMENT, m.instrument.get(), (int) sizeof (*m.instrument));
    for (const auto& [type, text] : m.strings)
        sf_set_string (file, type, text.c_str());
}

bool OutputFile::writeFloats (const juce::AudioBuffer<float>& buffer, int numFrames)
{
    const auto wanted = (size_t) numFrames * (size_t) channels;
    if (interleaved.size() < wanted)
        interleaved.assign (wanted, 0.0f);

    for (int c = 0; c < channels; ++c)
    {
        const float* from = buffer.getReadPointer (c);
        for (int i = 0; i < numFrames; ++i)
            interleaved[(size_t) (i * channels + c)] = from[i];
    }

    errno = 0;
    return checkWrite (sf_writef_float (file, interleaved.data(), numFrames), numFrames);
}

bool OutputFile::writeIntegers (const std::vector<int>& interleavedSamples, int numFrames)
{
    errno = 0;
    return checkWrite (sf_writef_int (file, interleavedSamples.data(), numFrames), numFrames);
}

bool OutputFile::close (juce::String& error)
{
    // Closing writes the header's lengths and the encoder's last frames.
    errno = 0;
    const int status = sf_close (file);
    const int code = errno;
    file = nullptr;
    if (status != 0)
        failure = isWriteError (code) ? writeFailureCause (code)
                                      : juce::String (sf_error_number (status)).trimCharactersAtEnd (".");

    const int written = fd;
    fd = -1;
    juce::String cause;
    if (! syncAndClose (written, cause) && failure.isEmpty())
        failure = cause;

    // What is on the disk must hold every frame rendered: the file is read
    // back as a reader will see it (for the lossless containers, whose
    // headers give the exact length).
    if (failure.isEmpty() && ! infoOf (encoding.container).lossy)
    {
        SF_INFO info {};
        const int in = ::open (bytesOfName (pending->getTemporary()).c_str(), O_RDONLY | O_CLOEXEC);
        SNDFILE* check = in >= 0 ? sf_open_fd (in, SFM_READ, &info, SF_TRUE) : nullptr;
        if (check == nullptr)
            failure = "the file written cannot be read back";
        else if ((juce::int64) info.frames != framesWritten)
            failure = "the file written holds " + juce::String ((juce::int64) info.frames) + " of the " +
                      juce::String (framesWritten) + " samples rendered";
        if (check != nullptr)
            sf_close (check);
    }

    if (failure.isNotEmpty())
    {
        error = writeFailure();
        return false;
    }
    return true;
}

bool writeAudioFile (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate,
                     const OutputEncoding& encoding, juce::String& error)
{
    PendingFile pending (target);
    auto output = OutputFile::create (pending, encoding, sampleRate, audio.getNumChannels(), error);
    if (output == nullptr)
        return false;

    if (! output->writeFloats (audio, audio.getNumSamples()))
    {
        error = output->writeFailure();
        return false;
    }
    return output->close (error) && pending.commit (error);
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    std::error_code ec;
    const auto pa = pathOf (a), pb = pathOf (b);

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

}   // namespace kov::render
