// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#include "Renderer.h"

#include "Dither.h"
#include "EngineConstants.h"

#include <cmath>

namespace kov::render
{

// Streams one audio file through the processor, block by block, and gathers the figures the
// summary and the report are made of. `renderFile` applies the job's parameters, bus layout, rate
// and block size, then opens the input and a pending output. Each block is read, metered,
// processed in place, metered again, and its band cuts are taken from the processor's telemetry,
// quantised for integer encodings, then written. `LevelStats` keeps a running peak and sum of
// squares, `CutHistory` keeps the largest cut per time column and is stretched and gap-filled once
// the real length is known, and a pair of `BandLevelMeter`s runs only when a report is asked for.
// The output is committed only after the loop has written some audio and the file has closed.
void LevelStats::add (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* samples = buffer.getReadPointer (c);
        double sum = 0.0;
        // Starting from the running peak lets the peak span every channel and every block.
        float largest = peak;

        for (int i = 0; i < numSamples; ++i)
        {
            // A NaN or infinite sample, or one beyond the input limit,
            // counts as silence, as the processor takes it.
            const float x = std::abs (samples[i]) <= kov::maxInputMagnitude ? samples[i] : 0.0f;
            // Summed in double so a long file's many small squares keep their precision.
            sum += (double) x * (double) x;
            largest = std::max (largest, std::abs (x));
        }

        sumOfSquares += sum;
        peak = largest;
        // Advanced once per channel, so `rms()` divides by samples times channels: a stereo block
        // of 512 adds 1024.
        count += numSamples;
    }
}

// Zeroes every cell and marks no column filled; `note` and `fillGaps` rely on the flags starting
// false.
void CutHistory::reset (int numColumns)
{
    columns = numColumns;
    // One cell per column and band, laid out as `at` reads them.
    maxCutDb.assign ((size_t) (numColumns * numBands), 0.0f);
    filled.assign ((size_t) numColumns, false);
}

void CutHistory::note (int column, int band, float cutDb)
{
    auto& slot = maxCutDb[(size_t) (column * numBands + band)];
    // The first write to an unfilled column replaces the zero left by `reset`, and later writes
    // keep the maximum. `renderFile` sets `filled` only after noting all bands of a block, so
    // every band of a column's first block is written as is.
    slot = filled[(size_t) column] ? std::max (slot, cutDb) : cutDb;
}

void CutHistory::stretchFrom (int used)
{
    // Nothing to spread when no column was used, or when all of them were.
    if (used <= 0 || used >= columns)
        return;

    // A copy is needed because `from` never exceeds `c`, so writing in place would overwrite a
    // source column that a later column still has to read.
    const auto source = maxCutDb;
    const auto sourceFilled = filled;
    for (int c = 0; c < columns; ++c)
    {
        // Maps a column back onto the used range: with 250 used of 1000, column 999 reads column
        // 249 and column 4 reads column 1. The 64-bit product keeps `c * used` from overflowing.
        const int from = (int) ((juce::int64) c * used / columns);
        for (int b = 0; b < numBands; ++b)
            maxCutDb[(size_t) (c * numBands + b)] = source[(size_t) (from * numBands + b)];
        filled[(size_t) c] = sourceFilled[(size_t) from];
    }
}

void CutHistory::fillGaps()
{
    // Going left to right, a run of empty columns copies the column just filled before it, which
    // carries the last filled column forward. An unfilled column 0 has nothing before it and stays
    // at zero.
    for (int c = 1; c < columns; ++c)
        if (! filled[(size_t) c] && filled[(size_t) (c - 1)])
        {
            for (int b = 0; b < numBands; ++b)
                maxCutDb[(size_t) (c * numBands + b)] = maxCutDb[(size_t) ((c - 1) * numBands + b)];
            filled[(size_t) c] = true;
        }
}

namespace
{
// Band levels measured the way the plug-in's classic detector measures them
// (each band's mean bin magnitude, smoothed): an analysis of its own, fed
// the mono mix. Each hop's levels are averaged as power.
class BandLevelMeter
{
public:
    explicit BandLevelMeter (double sampleRate) { analyser->prepare (sampleRate); }

    void add (const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        const int channels = buffer.getNumChannels();
        // At least 1, so a buffer with no channels cannot divide by zero.
        const float norm = (float) std::max (channels, 1);

        for (int i = 0; i < numSamples; ++i)
        {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
                sum += buffer.getSample (c, i);

            // The channel mean is fed to the analysis one sample at a time. New readings are taken
            // only when `push` returns true.
            if (analyser->push (sum / norm))
            {
                const auto& levels = analyser->readings().levelDb;
                for (size_t b = 0; b < levels.size(); ++b)
                    power[b] += std::pow (10.0, (double) levels[b] / 10.0);
                ++hops;
            }
        }
    }

    std::array<double, numBands> meanLevelDb() const
    {
        std::array<double, numBands> result {};
        for (size_t b = 0; b < result.size(); ++b)
            result[b] = hops > 0 ? 10.0 * std::log10 (power[b] / (double) hops + 1.0e-30) : -200.0;
        return result;
    }

private:
    std::unique_ptr<kov::Analysis> analyser = std::make_unique<kov::Analysis>();
    std::array<double, numBands> power {};
    juce::int64 hops = 0;
};

juce::AudioChannelSet channelSetFor (int channels)
{
    // Any count other than 1 asks for stereo; `setBusesLayout` then decides whether that is
    // accepted.
    return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}
}   // namespace

RenderOutcome renderFile (VelmoraProcessor& processor, const RenderJob& job, int blockSize,
                          std::atomic<juce::int64>& samplesDone, const std::atomic<bool>& cancel)
{
    // The status starts as failed, so only the final step marks success.
    RenderOutcome outcome;
    auto& stats = outcome.stats;
    stats.input = job.input.displayName();
    stats.output = job.toStandardOutput ? juce::String ("standard output") : job.output.getFullPathName();
    stats.outputEncoding = job.outputEncoding;
    // Dither is reported only where it can apply, which is an integer output.
    stats.dithered = job.dither && job.outputEncoding.isInteger();

    const double started = juce::Time::getMillisecondCounterHiRes();

    // Applied before describing, so the settings text reflects the values the processor now holds.
    applyParameters (processor, job.parameters);
    stats.settings = describeSettings (processor, job.parameters, blockSize);

    // Returns a copy of the outcome, with whatever stats were gathered so far, marked as failed.
    auto fail = [&outcome] (const juce::String& message) {
        outcome.status = RenderOutcome::Status::failed;
        outcome.error = message;
        return outcome;
    };

    juce::String error;
    auto input = InputFile::open (job.input, error);
    if (input == nullptr)
        return fail (error);

    const int channels = input->getNumChannels();
    const double rate = input->getSampleRate();
    stats.sampleRate = rate;
    stats.numChannels = channels;
    stats.inputFormat = input->describeFormat();

    // The same host contract a plug-in format gives the processor.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSetFor (channels));
    layout.outputBuses.add (channelSetFor (channels));
    if (! processor.setBusesLayout (layout))
        return fail (stats.input + ": the processor refuses " + juce::String (channels) + " channels");

    // Nothing is committed unless the render reaches `commit` below. Every earlier return leaves
    // the pending output uncommitted.
    PendingFile pending (job.output, job.toStandardOutput);
    auto output = OutputFile::create (pending, job.outputEncoding, rate, channels, error);
    if (output == nullptr)
        return fail (error);
    output->copyMetadata (*input);

    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    for (int b = 0; b < numBands; ++b)
        stats.bands[(size_t) b].centreHz = kov::bandCentreHz ((double) b);

    // The report's columns follow the length the header gives; the audio
    // decides in the end.
    const juce::int64 expected = std::max<juce::int64> (1, input->getHeaderLength());
    std::unique_ptr<BandLevelMeter> inputMeter, outputMeter;
    if (job.collectDetail())
    {
        inputMeter = std::make_unique<BandLevelMeter> (rate);
        outputMeter = std::make_unique<BandLevelMeter> (rate);
        // Never more columns than the header has samples: a 300-sample header gets 300 columns,
        // not 1000.
        stats.history.reset ((int) std::min<juce::int64> (reportColumns, expected));
    }

    // One block's worth, cleared once when made and never resized: each
    // block is read into its start and processed as a view of what was read,
    // so no sample that was not read can reach the output.
    juce::AudioBuffer<float> buffer (channels, blockSize);
    buffer.clear();
    // A quantiser only for integer encodings. `integers` is reused from block to block.
    std::unique_ptr<Quantiser> quantiser;
    std::vector<int> integers;
    if (job.outputEncoding.isInteger())
        quantiser = std::make_unique<Quantiser> (job.outputEncoding.bits, job.dither);

    juce::MidiBuffer midi;
    const auto& telemetry = processor.getTelemetry();
    juce::int64 position = 0;
    int lastColumn = 0;

    // Called on every exit after `prepareToPlay`: on cancel, on a write failure and at the normal
    // end.
    auto finishProcessor = [&processor] { processor.releaseResources(); };

    for (;;)
    {
        // Checked before each read, so a cancel takes effect within one block. Relaxed ordering is
        // enough because only the flag itself is read.
        if (cancel.load (std::memory_order_relaxed))
        {
            finishProcessor();
            outcome.status = RenderOutcome::Status::cancelled;
            return outcome;
        }

        // The last block may be shorter than `blockSize`. A result of zero or less ends the loop.
        const int n = input->read (buffer, blockSize);
        if (n <= 0)
            break;

        // Refers to the buffer's channel memory with length `n`, without copying, so processing
        // sees exactly the samples that were read.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, n);

        stats.inputLevel.add (block, n);
        if (inputMeter != nullptr)
            inputMeter->add (block, n);

        // Processed in place: from here on, `block` holds the output.
        processor.processBlock (block, midi);

        stats.outputLevel.add (block, n);
        stats.samplesOverFullScale += countOverFullScale (block, n);
        if (outputMeter != nullptr)
            outputMeter->add (block, n);

        // The cut in force at the end of the block stands for the block.
        const int column = job.collectDetail()
                               ? (int) std::min<juce::int64> (stats.history.columns - 1,
                                                              position * stats.history.columns / expected)
                               : 0;
        // The column comes from the position before this block: with 48000 expected samples and
        // 1000 columns, a block starting at 24000 lands in column 500. The clamp catches audio
        // that runs past the header. `lastColumn` keeps the final block's column for the stretch
        // below.
        lastColumn = column;
        for (int b = 0; b < numBands; ++b)
        {
            const float cut = telemetry.cutDb (b);
            auto& band = stats.bands[(size_t) b];
            // Weighted by the block's length, so a short last block counts only for its share: 3
            // dB over 512 samples adds 1536.
            band.weightedSum += (double) cut * n;
            band.weight += n;
            // The maximum starts at 0, so a negative reading never lowers it.
            band.maxCutDb = std::max (band.maxCutDb, cut);

            if (job.collectDetail())
                stats.history.note (column, b, cut);
        }
        // Set only after every band has been noted, which keeps `note`'s first-write rule working
        // for the whole block.
        if (job.collectDetail())
            stats.history.filled[(size_t) column] = true;

        bool written = false;
        if (quantiser != nullptr)
        {
            quantiser->quantise (block, n, integers);
            // Both write paths report success. A failure stops the render before the position and
            // progress counters advance.
            written = output->writeIntegers (integers, n);
        }
        else
        {
            written = output->writeFloats (block, n);
        }

        if (! written)
        {
            finishProcessor();
            return fail (output->writeFailure());
        }

        position += n;
        // Counts per-channel samples for progress. Relaxed ordering, since it is only a counter.
        samplesDone.fetch_add (n, std::memory_order_relaxed);
    }

    finishProcessor();
    stats.numSamples = position;
    // Asked only after reading has stopped, once the input has shown how far its audio really
    // went.
    stats.shortfall = input->findShortfall();
    stats.metadataDamage = input->findMetadataDamage();

    // An empty input fails, with the header's claim added to the message when there is one.
    if (position == 0)
    {
        juce::String reason = stats.input + ": holds no audio";
        if (stats.shortfall.has_value())
            reason << " (" << stats.shortfall->reason
                   << (stats.shortfall->claimedFrames.has_value()
                           ? "; the header claims " + juce::String (*stats.shortfall->claimedFrames) + " samples"
                           : juce::String())
                   << ")";
        return fail (reason);
    }

    // Close comes first. Commit is not tried if close fails.
    if (! output->close (error) || ! pending.commit (error))
        return fail (error);

    if (job.collectDetail())
    {
        // When the file held less than its header claimed, the columns past `lastColumn` were
        // never reached. With a last column of 249, the first 250 columns are spread over all of
        // them.
        if (position < expected)
            stats.history.stretchFrom (lastColumn + 1);
        // Runs after the stretch. With 48000 samples in 512-sample blocks there are only 94 blocks
        // for 1000 columns: the second block lands in column 10, so columns 1 to 9 take column 0's
        // cuts.
        stats.history.fillGaps();
        // Both meters exist here, because the same `collectDetail()` test created them.
        stats.inputBandLevelDb = inputMeter->meanLevelDb();
        stats.outputBandLevelDb = outputMeter->meanLevelDb();
    }

    // Timed from before the parameters were applied, so opening the files and preparing the
    // processor count too.
    stats.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    outcome.status = RenderOutcome::Status::done;
    return outcome;
}

}   // namespace kov::render
