#include "Renderer.h"

#include <cmath>

namespace kov::render
{

void LevelStats::add (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* samples = buffer.getReadPointer (c);
        double sum = 0.0;
        float largest = peak;

        for (int i = 0; i < numSamples; ++i)
        {
            const float x = samples[i];
            sum += (double) x * (double) x;
            largest = std::max (largest, std::abs (x));
        }

        sumOfSquares += sum;
        peak = largest;
        count += numSamples;
    }
}

void CutHistory::reset (int numColumns)
{
    columns = numColumns;
    maxCutDb.assign ((size_t) (numColumns * numBands), 0.0f);
    filled.assign ((size_t) numColumns, false);
}

void CutHistory::note (int column, int band, float cutDb)
{
    auto& slot = maxCutDb[(size_t) (column * numBands + band)];
    slot = filled[(size_t) column] ? std::max (slot, cutDb) : cutDb;
}

void CutHistory::fillGaps()
{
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
// Band levels measured the way the plug-in measures them: an engine of its
// own, fed the mono mix, that only analyses (it filters no channel). Each
// hop's levels are averaged as power.
class BandLevelMeter
{
public:
    explicit BandLevelMeter (double sampleRate)
    {
        analyser->prepare (sampleRate, 0);
    }

    void add (const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        const int channels = buffer.getNumChannels();
        const float norm = (float) std::max (channels, 1);

        for (int i = 0; i < numSamples; ++i)
        {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
                sum += buffer.getSample (c, i);

            analyser->pushSample (sum / norm);

            if (analyser->getHopCounter() == 0)
            {
                for (int b = 0; b < numBands; ++b)
                    power[(size_t) b] += std::pow (10.0, (double) analyser->getDisplayLevelDb (b) / 10.0);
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
    std::unique_ptr<kov::ResonanceSuppressor> analyser = std::make_unique<kov::ResonanceSuppressor>();
    std::array<double, numBands> power {};
    juce::int64 hops = 0;
};

juce::AudioChannelSet channelSetFor (int channels)
{
    return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}
} // namespace

RenderOutcome renderFile (VelmoraProcessor& processor, const RenderJob& job, int blockSize,
                          std::atomic<juce::int64>& samplesDone, const std::atomic<bool>& cancel)
{
    RenderOutcome outcome;
    auto& stats = outcome.stats;
    stats.input = job.input;
    stats.output = job.output;
    stats.outputEncoding = job.outputEncoding;

    const double started = juce::Time::getMillisecondCounterHiRes();

    applyParameters (processor, job.parameters);
    stats.settings = describeSettings (processor, job.parameters, blockSize);

    auto fail = [&outcome] (const juce::String& message)
    {
        outcome.status = RenderOutcome::Status::failed;
        outcome.error = message;
        return outcome;
    };

    auto opened = openInput (job.input);
    if (opened.reader == nullptr)
        return fail (opened.error);

    auto& reader = *opened.reader;
    const int channels = (int) reader.numChannels;
    stats.sampleRate = reader.sampleRate;
    stats.numChannels = channels;
    stats.numSamples = reader.lengthInSamples;

    // The same host contract a plug-in format gives the processor.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSetFor (channels));
    layout.outputBuses.add (channelSetFor (channels));
    if (! processor.setBusesLayout (layout))
        return fail (job.input.getFullPathName() + ": the processor refuses " + juce::String (channels) + " channels");

    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (reader.sampleRate, blockSize);
    processor.prepareToPlay (reader.sampleRate, blockSize);

    for (int b = 0; b < numBands; ++b)
        stats.bands[(size_t) b].centreHz = processor.suppressor.getBandFrequency (b);

    PendingFile pending (job.output);
    juce::String error;
    auto writer = createWriter (pending.openStream (error), job.outputEncoding, reader.sampleRate, channels);
    if (writer == nullptr)
    {
        processor.releaseResources();
        return fail (error.isNotEmpty() ? error
                                        : job.output.getFullPathName() + ": cannot write " + formatName (job.outputEncoding.format)
                                              + " at " + juce::String (reader.sampleRate) + " Hz with "
                                              + juce::String (job.outputEncoding.bits) + " bits");
    }

    std::unique_ptr<BandLevelMeter> inputMeter, outputMeter;
    if (job.collectDetail)
    {
        inputMeter = std::make_unique<BandLevelMeter> (reader.sampleRate);
        outputMeter = std::make_unique<BandLevelMeter> (reader.sampleRate);
        stats.history.reset ((int) std::min<juce::int64> (reportColumns, std::max<juce::int64> (1, reader.lengthInSamples)));
    }

    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    const juce::int64 total = reader.lengthInSamples;

    for (juce::int64 position = 0; position < total;)
    {
        if (cancel.load (std::memory_order_relaxed))
        {
            writer.reset();
            processor.releaseResources();
            outcome.status = RenderOutcome::Status::cancelled;
            return outcome;
        }

        const int n = (int) std::min<juce::int64> (blockSize, total - position);
        buffer.setSize (channels, n, false, false, true);

        if (! reader.read (&buffer, 0, n, position, true, true))
        {
            writer.reset();
            processor.releaseResources();
            return fail (job.input.getFullPathName() + ": reading failed at sample " + juce::String (position));
        }

        stats.inputLevel.add (buffer, n);
        if (inputMeter != nullptr)
            inputMeter->add (buffer, n);

        processor.processBlock (buffer, midi);

        stats.outputLevel.add (buffer, n);
        if (outputMeter != nullptr)
            outputMeter->add (buffer, n);

        // The cut in force at the end of the block stands for the block.
        const int column = job.collectDetail ? (int) (position * stats.history.columns / std::max<juce::int64> (total, 1)) : 0;
        for (int b = 0; b < numBands; ++b)
        {
            const float cut = processor.suppressor.getCutDb (b);
            auto& band = stats.bands[(size_t) b];
            band.weightedSum += (double) cut * n;
            band.weight += n;
            band.maxCutDb = std::max (band.maxCutDb, cut);

            if (job.collectDetail)
                stats.history.note (column, b, cut);
        }
        if (job.collectDetail)
            stats.history.filled[(size_t) column] = true;

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
        {
            writer.reset();
            processor.releaseResources();
            return fail (job.output.getFullPathName() + ": writing failed (is the disk full?)");
        }

        position += n;
        samplesDone.fetch_add (n, std::memory_order_relaxed);
    }

    processor.releaseResources();
    writer.reset();   // finishes the file (headers, FLAC stream info)

    if (! pending.commit (error))
        return fail (error);

    if (job.collectDetail)
    {
        stats.history.fillGaps();
        stats.hasBandLevels = true;
        stats.inputBandLevelDb = inputMeter->meanLevelDb();
        stats.outputBandLevelDb = outputMeter->meanLevelDb();
    }

    stats.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    outcome.status = RenderOutcome::Status::done;
    return outcome;
}

} // namespace kov::render
