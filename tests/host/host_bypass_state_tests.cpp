// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// The host's bypass and the project data a host hands back, through the real
// VST3 and LV2 builds: one bypass control that crossfades; damaged or
// crafted projects (the private data JUCE's VST3 wrapper used to append to
// the plug-in's state among them) that load quickly and never crash; and
// projects saved before the detector and the focus range existed, which load
// as they sounded then.
#include "host_support.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>

namespace
{
using namespace velmora_host;
using Clock = std::chrono::steady_clock;

juce::AudioBuffer<float> noise (int length, unsigned seed)
{
    juce::AudioBuffer<float> buffer (2, length);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.3f, 0.3f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, dist (rng));
    return buffer;
}

// With delta on and no cut yet, the plug-in outputs exact silence until its
// first analysis hop (sample 255); a bypass switched on before the first
// block then shows its ramp alone: output = input x v, v rising linearly to
// 1 over 10 ms (480 samples at 48 kHz), then the input exactly.
void expectBypassRamp (juce::AudioPluginInstance& plugin, juce::AudioProcessorParameter& hostBypass,
                       juce::AudioProcessorParameter& delta)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 64, rampLength = 480;
    plugin.enableAllBuses();
    plugin.prepareToPlay (rate, blockSize);
    delta.setValueNotifyingHost (1.0f);
    hostBypass.setValueNotifyingHost (1.0f);

    const auto input = noise (2048, 21);
    auto output = input;
    process (plugin, output, blockSize);

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < 255; ++i)
        {
            const float expected = input.getSample (c, i) * (float) (i + 1) / (float) rampLength;
            ASSERT_NEAR (output.getSample (c, i), expected, 1e-5f) << "channel " << c << " sample " << i;
        }
        for (int i = rampLength; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i)) << "channel " << c << " sample " << i;
    }
    plugin.releaseResources();
}

using Bytes = std::vector<uint8_t>;
const char privateDataMagic[] = "JUCEPrivateData";
constexpr size_t magicLength = sizeof (privateDataMagic) - 1;

void appendInt64 (Bytes& bytes, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes.push_back ((uint8_t) (value >> (8 * i)));
}

// A component state as a build whose wrapper kept a bypass of its own saved
// it: the plug-in's blob, 8 zero bytes, the wrapper's private value tree,
// its length as 8 bytes, and the magic text.
Bytes withPrivateData (const Bytes& pluginBlob, const Bytes& privateTree, uint64_t claimedLength)
{
    Bytes bytes = pluginBlob;
    appendInt64 (bytes, 0);
    bytes.insert (bytes.end(), privateTree.begin(), privateTree.end());
    appendInt64 (bytes, claimedLength);
    bytes.insert (bytes.end(), privateDataMagic, privateDataMagic + magicLength);
    return bytes;
}

Bytes privateTreeWithBypass (bool on)
{
    juce::ValueTree tree (privateDataMagic);
    tree.setProperty ("Bypass", on, nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    auto* d = static_cast<const uint8_t*> (out.getData());
    return Bytes (d, d + out.getDataSize());
}

Bytes compressedInt (uint32_t value)
{
    return { 4, (uint8_t) value, (uint8_t) (value >> 8), (uint8_t) (value >> 16), (uint8_t) (value >> 24) };
}

bool parametersAreSane (juce::AudioPluginInstance& plugin)
{
    for (auto* p : plugin.getParameters())
        if (! (p->getValue() >= 0.0f && p->getValue() <= 1.0f))
            return false;
    return true;
}

bool processesFinite (juce::AudioPluginInstance& plugin)
{
    auto audio = noise (512, 3);
    process (plugin, audio, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            if (! std::isfinite (audio.getSample (c, i)))
                return false;
    return true;
}

struct Vst3State : Vst3
{
    void SetUp() override
    {
        source = load();
        ASSERT_NE (source, nullptr);
        // Every parameter away from its default.
        const std::pair<const char*, float> settings[] = {
            { "Depth", 0.123f },
            { "Sensitivity", 0.9f },
            { "Sharpness", 0.05f },
            { "Mix", 0.5f },
            { "Delta Listen", 1.0f },
            { "Detector", 1.0f },
            { "Low", normalisedHz (300.0f) },
            { "High", normalisedHz (8000.0f) },
        };
        for (const auto& [name, value] : settings)
            parameterNamed (*source, name)->setValueNotifyingHost (value);
        const auto state = componentState (*source);
        auto* d = static_cast<const uint8_t*> (state.getData());
        fullState = Bytes (d, d + state.getSize());
        ASSERT_GT (fullState.size(), 31u);
        pluginBlob = Bytes (fullState.begin(), fullState.end() - 31);
    }

    void expectSourceValues (juce::AudioPluginInstance& plugin)
    {
        for (auto* name :
             { "Depth", "Sensitivity", "Sharpness", "Mix", "Delta Listen", "Bypass", "Detector", "Low", "High" })
            EXPECT_EQ (parameterNamed (plugin, name)->getCurrentValueAsText(),
                       parameterNamed (*source, name)->getCurrentValueAsText())
                << name;
    }

    std::unique_ptr<juce::AudioPluginInstance> source;
    Bytes fullState, pluginBlob;
};
}   // namespace

//==============================================================================
TEST_F (Vst3, TheHostSeesOneBypassAndItIsThePlugInsOwn)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");

    int bypasses = 0;
    for (auto* p : plugin->getParameters())
        bypasses += p->getName (100) == "Bypass" ? 1 : 0;
    EXPECT_EQ (bypasses, 1);
    EXPECT_EQ (plugin->getParameters().size(), 10);   // the nine and the host's program parameter
}

TEST_F (Vst3, TheHostsBypassCrossfades)
{
    auto plugin = load (48000.0, 64);
    ASSERT_NE (plugin, nullptr);
    ASSERT_NE (plugin->getBypassParameter(), nullptr);
    expectBypassRamp (*plugin, *plugin->getBypassParameter(), *parameterNamed (*plugin, "Delta Listen"));
}

// LV2's wrapper always adds its `enabled` port, which hosts use as their
// bypass; it reaches the plug-in's crossfade. The plug-in's own Bypass stays
// a parameter of its own that the port does not override.
TEST_F (Lv2, TheHostsBypassCrossfadesAndTheOwnBypassStaysTheUsers)
{
    auto plugin = load (48000.0, 64);
    ASSERT_NE (plugin, nullptr);
    auto* hostBypass = plugin->getBypassParameter();
    ASSERT_NE (hostBypass, nullptr);
    expectBypassRamp (*plugin, *hostBypass, *parameterNamed (*plugin, "Delta Listen"));

    hostBypass->setValueNotifyingHost (0.0f);
    juce::AudioProcessorParameter* own = nullptr;
    for (auto* p : plugin->getParameters())
        if (p != hostBypass && p->getName (100) == "Bypass")
            own = p;
    ASSERT_NE (own, nullptr);

    plugin->prepareToPlay (48000.0, 64);
    own->setValueNotifyingHost (1.0f);
    const auto input = noise (2048, 8);
    auto output = input;
    process (*plugin, output, 64);
    EXPECT_EQ (own->getValue(), 1.0f);
    for (int i = 480; i < input.getNumSamples(); ++i)
        ASSERT_EQ (output.getSample (0, i), input.getSample (0, i)) << i;
}

//==============================================================================
// The wrapper keeps nothing of its own any more: its trailer is empty.
TEST_F (Vst3State, TheWrappersTrailerHoldsNoPrivateData)
{
    Bytes expectedTrailer (16, 0);
    expectedTrailer.insert (expectedTrailer.end(), privateDataMagic, privateDataMagic + magicLength);
    EXPECT_TRUE (std::equal (expectedTrailer.begin(), expectedTrailer.end(), fullState.end() - 31));

    auto reloaded = load();
    ASSERT_NE (reloaded, nullptr);
    loadComponentState (*reloaded, fullState.data(), fullState.size());
    expectSourceValues (*reloaded);
}

// Projects saved while the wrapper kept a bypass of its own carry its private
// tree after the plug-in's state; they load with their values, and crafted
// trailers (which made the wrapper's unbounded reader crash, hang or exhaust
// memory) return at once. A trailer whose length does not fit the state
// hands the plug-in the whole state, so its values still load.
TEST_F (Vst3State, ProjectsWithTheWrappersPrivateDataLoadAndCraftedOnesReturnQuickly)
{
    const auto tree = privateTreeWithBypass (true);
    const auto oldProject = withPrivateData (pluginBlob, tree, tree.size());

    struct Case
    {
        std::string name;
        Bytes bytes;
        bool keepsValues;   // the plug-in's own values load as saved
    };
    std::vector<Case> cases;
    cases.push_back ({ "a project saved with the wrapper's own bypass", oldProject, true });
    for (const uint64_t length : { (uint64_t) tree.size() + 1, (uint64_t) oldProject.size(), (uint64_t) 0xffffffffu,
                                   (uint64_t) 1 << 32, (uint64_t) 0x7fffffffffffffff, ~(uint64_t) 0,
                                   ~(uint64_t) 0 - 1030 })   // the last: the wrapper claims 1000 bytes too many
        cases.push_back ({ "an oversized private-data length " + std::to_string (length),
                           withPrivateData (pluginBlob, tree, length), true });
    {
        Bytes huge (privateDataMagic, privateDataMagic + magicLength + 1);   // the tree's type name
        const auto count = compressedInt (0x7fffffff);
        huge.insert (huge.end(), count.begin(), count.end());
        huge.insert (huge.end(), { 'B', 0, 1, 2 });
        cases.push_back (
            { "a private tree with a huge property count", withPrivateData (pluginBlob, huge, huge.size()), true });
    }
    {
        Bytes array (privateDataMagic, privateDataMagic + magicLength + 1);
        array.insert (array.end(), { 1, 1, 'B', 'y', 'p', 'a', 's', 's', 0, 5, 7 });   // one property: a var array
        const auto count = compressedInt (0x7fffffff);
        array.insert (array.end(), count.begin(), count.end());
        cases.push_back (
            { "a private tree with a huge array count", withPrivateData (pluginBlob, array, array.size()), true });
    }
    for (size_t i = pluginBlob.size(); i < oldProject.size(); ++i)
    {
        auto flipped = oldProject;
        flipped[i] ^= 0xff;
        cases.push_back ({ "byte " + std::to_string (i) + " flipped", flipped, false });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        const auto started = Clock::now();
        loadComponentState (*plugin, c.bytes.data(), c.bytes.size());
        EXPECT_LT (Clock::now() - started, std::chrono::seconds (2));
        if (c.keepsValues)
            expectSourceValues (*plugin);
        EXPECT_TRUE (parametersAreSane (*plugin));
        plugin->prepareToPlay (48000.0, 512);
        EXPECT_TRUE (processesFinite (*plugin));
    }
}

// Both damaged at once: a trailer whose length claims 1000 bytes more than
// the host handed over, behind a tree whose property claims 900 bytes of
// text where 10 follow. The wrapper must not pass the larger count on, or
// the reader follows the property off the end of the host's buffer (the
// address sanitizer sees it).
TEST_F (Vst3State, ADamagedTreeBehindADamagedTrailerIsReadWithinTheHostsBytes)
{
    Bytes tree { 'P', 'A', 'R', 'A', 'M', 'E', 'T', 'E', 'R', 'S', 0, 1, 1, 'x', 0, 2, 0x84, 0x03 };   // 900
    tree.push_back (5);                                                                                // text
    tree.insert (tree.end(), 10, 'a');
    const auto project = withPrivateData (tree, {}, ~(uint64_t) 0 - 1030);

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    std::vector<juce::String> before;
    for (auto* p : plugin->getParameters())
        before.push_back (p->getName (64) == "Detector" ? "Classic" : p->getCurrentValueAsText());
    loadComponentState (*plugin, project.data(), project.size());
    std::vector<juce::String> after;
    for (auto* p : plugin->getParameters())
        after.push_back (p->getCurrentValueAsText());
    // The tree names no parameter: it loads as a project from before the
    // detector existed would, the classic detector and the rest unchanged.
    EXPECT_EQ (after, before);
    plugin->prepareToPlay (48000.0, 512);
    EXPECT_TRUE (processesFinite (*plugin));
}

// Random damage to such a project, in the plug-in's own state or in the
// wrapper's trailer: every load returns promptly and leaves a working
// plug-in. VELMORA_HOST_FUZZ_LOADS sets the count.
//
// Each load damages one of the two, or both.
TEST_F (Vst3State, FuzzedProjectsLoadWithoutACrash)
{
    const auto tree = privateTreeWithBypass (false);
    const auto project = withPrivateData (pluginBlob, tree, tree.size());
    const char* fromEnvironment = std::getenv ("VELMORA_HOST_FUZZ_LOADS");
    const int loads = fromEnvironment != nullptr ? std::atoi (fromEnvironment) : 1000;

    std::mt19937 rng (20261213);
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const auto started = Clock::now();
    auto slowest = Clock::duration::zero();

    for (int n = 0; n < loads; ++n)
    {
        auto bytes = project;
        const int damage = (int) (rng() % 4);
        const auto where = rng() % 3;   // the plug-in's state, the trailer, or both
        const size_t from = where == 1 ? pluginBlob.size() : 0, to = where == 0 ? pluginBlob.size() : bytes.size();
        for (int k = 0, flips = 1 + (int) (rng() % 3); k < flips; ++k)
        {
            const auto at = from + rng() % (to - from);
            if (damage == 0)
                bytes[at] ^= (uint8_t) (1u << (rng() % 8));   // one bit
            else if (damage == 1)
                bytes[at] = (uint8_t) rng();   // one byte
            else if (damage == 2)
                bytes[at] = (uint8_t) (rng() % 2 == 0 ? 0xff : 0x00);
        }
        if (damage == 3)
            bytes.resize (from + rng() % (to - from));   // cut short

        const auto before = Clock::now();
        loadComponentState (*plugin, bytes.data(), bytes.size());
        slowest = std::max (slowest, Clock::now() - before);
        ASSERT_TRUE (parametersAreSane (*plugin)) << "load " << n;
    }

    plugin->prepareToPlay (48000.0, 512);
    EXPECT_TRUE (processesFinite (*plugin));
    EXPECT_LT (slowest, std::chrono::seconds (2));
    std::printf ("%d fuzzed project loads in %.1f s, the slowest %.1f ms\n", loads,
                 std::chrono::duration<double> (Clock::now() - started).count(),
                 std::chrono::duration<double, std::milli> (slowest).count());
}

//==============================================================================
namespace
{
// A project saved before the detector and the focus range existed: the
// plug-in's blob as those builds wrote it, six PARAM children in ID order.
Bytes sixParameterBlob()
{
    juce::ValueTree tree ("PARAMETERS");
    const std::pair<const char*, double> values[] = { { "bypass", 0.0 }, { "delta", 0.0 }, { "depth", 70.0 },
                                                      { "mix", 90.0 },   { "sens", 60.0 }, { "sharpness", 75.0 } };
    for (const auto& [id, value] : values)
        tree.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", value } }), nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    auto* d = static_cast<const uint8_t*> (out.getData());
    return Bytes (d, d + out.getDataSize());
}

// An LV2 host's saved state (Turtle text) with the plug-in's own blob, the
// one string literal in it that reads as the plug-in's tree, replaced by
// `blob`; empty unless there is exactly one such literal.
juce::MemoryBlock lv2StateWithBlob (const juce::MemoryBlock& hostState, const Bytes& blob)
{
    const auto text = hostState.toString();
    juce::String result;
    int found = 0, copiedUpTo = 0;
    for (int open = text.indexOfChar ('"'); open >= 0;)
    {
        const int close = text.indexOfChar (open + 1, '"');
        if (close < 0)
            break;
        juce::MemoryBlock decoded;
        if (decoded.fromBase64Encoding (text.substring (open + 1, close)) &&
            juce::ValueTree::readFromData (decoded.getData(), decoded.getSize()).hasType ("PARAMETERS"))
        {
            ++found;
            result << text.substring (copiedUpTo, open + 1)
                   << juce::MemoryBlock (blob.data(), blob.size()).toBase64Encoding();
            copiedUpTo = close;
        }
        open = text.indexOfChar (close + 1, '"');
    }
    if (found != 1)
        return {};
    result << text.substring (copiedUpTo);
    return { result.toRawUTF8(), result.getNumBytesAsUTF8() };
}

// How each format's host hands a project's plug-in blob back.
void loadBlob (Vst3&, juce::AudioPluginInstance& plugin, const Bytes& blob)
{
    loadComponentState (plugin, blob.data(), blob.size());
}

void loadBlob (Lv2&, juce::AudioPluginInstance& plugin, const Bytes& blob)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto state = lv2StateWithBlob (hostState, blob);
    ASSERT_GT (state.getSize(), 0u) << hostState.toString();
    plugin.setStateInformation (state.getData(), (int) state.getSize());
}

// The old project loads as it sounded when it was saved: its six values,
// the classic detector and the whole range, whatever the instance it is
// loaded into held before.
template <class Format>
void expectAnOldProjectLoadsAsClassicOverTheWholeRange (Format& format)
{
    constexpr int blockSize = 512;
    struct Before
    {
        const char* name;
        float detector, lowHz, highHz;
    };
    const Before befores[] = {
        { "a fresh instance (Adaptive)", 0.0f, 20.0f, 20000.0f },
        { "Adaptive, 300 Hz to 8 kHz", 0.0f, 300.0f, 8000.0f },
        { "Classic, 1 kHz to 2 kHz", 1.0f, 1000.0f, 2000.0f },
    };
    const auto blob = sixParameterBlob();

    for (const auto& before : befores)
    {
        SCOPED_TRACE (before.name);
        auto plugin = format.load (48000.0, blockSize);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, blockSize);
        setNamed (*plugin, "Detector", before.detector);
        setNamed (*plugin, "Low", Format::normalisedHz (before.lowHz));
        setNamed (*plugin, "High", Format::normalisedHz (before.highHz));
        setNamed (*plugin, "Depth", 0.2f);
        settle (*plugin, blockSize);

        loadBlob (format, *plugin, blob);
        settle (*plugin, blockSize);

        const std::pair<const char*, float> expected[] = {
            { "Depth", 0.7f },    { "Sensitivity", 0.6f },  { "Sharpness", 0.75f },
            { "Mix", 0.9f },      { "Delta Listen", 0.0f }, { "Bypass", 0.0f },
            { "Detector", 1.0f }, { "Low", 0.0f },          { "High", 1.0f },
        };
        for (const auto& [name, value] : expected)
            EXPECT_NEAR (parameterNamed (*plugin, name)->getValue(), value, 1.0e-6f) << name;
        EXPECT_TRUE (processesFinite (*plugin));
    }
}
}   // namespace

TEST_F (Vst3, AProjectFromBeforeTheDetectorLoadsAsClassicOverTheWholeRange)
{
    expectAnOldProjectLoadsAsClassicOverTheWholeRange (*this);
}

TEST_F (Lv2, AProjectFromBeforeTheDetectorLoadsAsClassicOverTheWholeRange)
{
    expectAnOldProjectLoadsAsClassicOverTheWholeRange (*this);
}
