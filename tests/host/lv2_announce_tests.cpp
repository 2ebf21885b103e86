// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later

// What an LV2 host that keeps no values of its own hears after it restores a
// project. Such a host shows the plug-in's parameters from the patch:Set
// messages the plug-in writes to its control output; it hears nothing
// else. This host speaks the C interface directly (the installed bundle's
// binary, opened and run as a DAW would), so every message is seen as sent.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
class Urids
{
public:
    LV2_URID map (const char* uri)
    {
        const auto [it, added] = ids.emplace (uri, (LV2_URID) ids.size() + 1);
        if (added)
            uris.push_back (uri);
        return it->second;
    }
    std::string unmap (LV2_URID id) const { return id >= 1 && id <= uris.size() ? uris[id - 1] : std::string(); }

    LV2_URID_Map feature { this,
                           [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<Urids*> (h)->map (uri); } };

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

// The plug-in's state as JUCE's LV2 wrapper keeps it: its blob as the
// framework's base-64 text.
struct StateToRestore
{
    Urids* urids;
    std::string text;
};

const void* retrieve (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
{
    auto* state = static_cast<StateToRestore*> (handle);
    const auto name = state->urids->unmap (key);
    if (name != VELMORA_LV2_URI ":StateString")
        return nullptr;   // only the state itself, no program
    *size = state->text.size() + 1;
    *type = state->urids->map (LV2_ATOM__String);
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return state->text.c_str();
}

// A blob naming the given values (and no others).
std::string blobText (const std::map<std::string, double>& values)
{
    juce::ValueTree tree ("PARAMETERS");
    for (const auto& [id, value] : values)
        tree.appendChild (juce::ValueTree ("PARAM", { { "id", juce::String (id) }, { "value", value } }), nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock().toBase64Encoding().toStdString();
}
}   // namespace

// A fresh instance, its values at their defaults, restores a project that
// names every parameter; some values differ from the defaults and some do
// not. In the next block the plug-in announces all nine, each at its
// restored value, so the host's controls show the project and not nothing.
TEST (Lv2Announce, AfterARestoreEveryParameterIsAnnouncedAtItsRestoredValue)
{
    const std::string bundle = VELMORA_LV2_BUNDLE;
    void* library = dlopen ((bundle + "/velmora.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << dlerror();
    const auto entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
    ASSERT_NE (entry, nullptr);
    const LV2_Descriptor* descriptor = nullptr;
    for (uint32_t i = 0; (descriptor = entry (i)) != nullptr; ++i)
        if (std::strcmp (descriptor->URI, VELMORA_LV2_URI) == 0)
            break;
    ASSERT_NE (descriptor, nullptr);

    Urids urids;
    constexpr int32_t blockSize = 512;
    const int32_t sequenceSize = 65536;
    const auto atomInt = urids.map (LV2_ATOM__Int);
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &blockSize },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &blockSize },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), atomInt, &sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    LV2_Handle plugin = descriptor->instantiate (descriptor, 48000.0, (bundle + "/").c_str(), features);
    ASSERT_NE (plugin, nullptr);

    // Ports as the bundle numbers them: four audio, the control input and
    // output, latency, free-wheeling, enabled.
    std::array<std::vector<float>, 4> audio;
    for (uint32_t p = 0; p < 4; ++p)
    {
        audio[p].assign (blockSize, 0.0f);
        descriptor->connect_port (plugin, p, audio[p].data());
    }
    LV2_Atom_Sequence input {};
    input.atom.size = sizeof (LV2_Atom_Sequence_Body);
    input.atom.type = urids.map (LV2_ATOM__Sequence);
    std::vector<uint64_t> outputStorage ((size_t) sequenceSize / sizeof (uint64_t));
    auto* output = reinterpret_cast<LV2_Atom_Sequence*> (outputStorage.data());
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    descriptor->connect_port (plugin, 4, &input);
    descriptor->connect_port (plugin, 5, output);
    descriptor->connect_port (plugin, 6, &latency);
    descriptor->connect_port (plugin, 7, &freeWheeling);
    descriptor->connect_port (plugin, 8, &enabled);
    descriptor->activate (plugin);

    // Each block's announcements: parameter name, value.
    const auto runBlock = [&] {
        output->atom.size = (uint32_t) sequenceSize - (uint32_t) sizeof (LV2_Atom);
        output->atom.type = urids.map (LV2_ATOM__Chunk);
        descriptor->run (plugin, blockSize);
        std::map<std::string, float> announced;
        const auto object = urids.map (LV2_ATOM__Object), set = urids.map (LV2_PATCH__Set);
        const auto property = urids.map (LV2_PATCH__property), value = urids.map (LV2_PATCH__value);
        const auto urid = urids.map (LV2_ATOM__URID), real = urids.map (LV2_ATOM__Float);
        // Events follow the sequence's body, each padded to 8 bytes; an
        // object's properties follow its body likewise.
        const auto padded = [] (uint32_t size) { return (size + 7u) & ~7u; };
        const auto* bytes = reinterpret_cast<const uint8_t*> (&output->body);
        for (uint32_t at = sizeof (LV2_Atom_Sequence_Body); at + sizeof (LV2_Atom_Event) <= output->atom.size;)
        {
            const auto* event = reinterpret_cast<const LV2_Atom_Event*> (bytes + at);
            at += (uint32_t) sizeof (LV2_Atom_Event) + padded (event->body.size);
            if (event->body.type != object)
                continue;
            const auto* message = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (message->body.otype != set)
                continue;
            std::string name;
            const LV2_Atom* number = nullptr;
            const auto* properties = reinterpret_cast<const uint8_t*> (&message->body);
            for (uint32_t p = sizeof (LV2_Atom_Object_Body); p + sizeof (LV2_Atom_Property_Body) <= message->atom.size;)
            {
                const auto* prop = reinterpret_cast<const LV2_Atom_Property_Body*> (properties + p);
                p += (uint32_t) sizeof (LV2_Atom_Property_Body) + padded (prop->value.size);
                if (prop->key == property && prop->value.type == urid)
                    name = urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (&prop->value)->body);
                if (prop->key == value && prop->value.type == real)
                    number = &prop->value;
            }
            if (! name.empty() && number != nullptr)
                announced[name.substr (name.rfind (':') + 1)] = reinterpret_cast<const LV2_Atom_Float*> (number)->body;
        }
        return announced;
    };
    runBlock();
    runBlock();   // whatever the plug-in had to say on its own is said

    const std::map<std::string, double> project { { "depth", 90 },   { "sens", 50 }, { "sharpness", 55 },
                                                  { "mix", 100 },    { "delta", 0 }, { "bypass", 0 },
                                                  { "detector", 1 }, { "low", 20 },  { "high", 8000 } };
    const auto* state = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
    ASSERT_NE (state, nullptr);
    StateToRestore toRestore { &urids, blobText (project) };
    EXPECT_EQ (state->restore (plugin, retrieve, &toRestore, 0, features), LV2_STATE_SUCCESS);

    const auto announced = runBlock();
    std::map<std::string, double> heard;
    for (const auto& [name, value] : announced)
        heard[name] = value;
    EXPECT_EQ (heard, project);

    descriptor->deactivate (plugin);
    descriptor->cleanup (plugin);
    dlclose (library);
}
