// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later

// The installed LV2 in a real Ardour 7, headless (ardour7-lua with its
// Dummy backend): its nine parameters are automatable controls with the
// ranges, defaults and kinds the bundle declares; the values set there
// ("Surgical" on the knobs, the classic detector, a focus range of 300 Hz
// to 8 kHz) survive a save and reload of the session; its factory presets
// are listed in program order; and audio bounced
// through it there is what velmora-render makes of the same input at the
// same values.

#include "system_support.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <regex>
#include <tuple>

using namespace velmora_system;

namespace
{
// Interleaved samples of a whole file.
struct Sound
{
    int channels = 0;
    std::vector<float> samples;
    size_t frames() const { return channels > 0 ? samples.size() / (size_t) channels : 0; }
};

Sound readSound (const fs::path& file)
{
    Sound sound;
    SF_INFO info {};
    SNDFILE* f = sf_open (file.c_str(), SFM_READ, &info);
    if (f == nullptr)
    {
        ADD_FAILURE() << "cannot read " << file;
        return sound;
    }
    sound.channels = info.channels;
    sound.samples.resize ((size_t) (info.frames * info.channels));
    sf_readf_float (f, sound.samples.data(), info.frames);
    sf_close (f);
    return sound;
}

// The largest difference between two files over frames [from, to).
float largestDifference (const Sound& a, const Sound& b, size_t from, size_t to)
{
    if (a.channels != b.channels || a.frames() != b.frames() || to > a.frames())
        return INFINITY;
    float largest = 0.0f;
    for (size_t i = from * (size_t) a.channels; i < to * (size_t) a.channels; ++i)
        largest = std::max (largest, std::abs (a.samples[i] - b.samples[i]));
    return largest;
}

// The plug-in's state as hosts keep it: its bytes as the framework's
// base-64 text, "<size>.<characters>", each character six bits, lowest
// first.
std::vector<uint8_t> fromBase64 (const std::string& text)
{
    static const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto dot = text.find ('.');
    std::vector<uint8_t> bytes (dot == std::string::npos ? 0 : (size_t) std::strtoul (text.c_str(), nullptr, 10));
    size_t bit = 0;
    for (size_t i = dot + 1; dot != std::string::npos && i < text.size(); ++i)
    {
        const auto value = alphabet.find (text[i]);
        if (value == std::string::npos)
            continue;
        for (size_t b = 0; b < 6; ++b, ++bit)
            if ((value >> b & 1u) != 0 && bit / 8 < bytes.size())
                bytes[bit / 8] = (uint8_t) (bytes[bit / 8] | 1u << (bit % 8));
    }
    return bytes;
}

// The parameter values in the plug-in's state blob, by ID: its "PARAM"
// children's "id" texts and "value" doubles. The blob is the framework's
// binary value tree: a type name, the properties (name, length, typed
// value), the children.
std::map<std::string, double> savedValues (const std::vector<uint8_t>& blob)
{
    size_t at = 0;
    const auto text = [&] {
        std::string s;
        while (at < blob.size() && blob[at] != 0)
            s += (char) blob[at++];
        ++at;
        return s;
    };
    const auto count = [&] {
        const size_t n = at < blob.size() ? blob[at++] & 0x7fu : 0;
        uint32_t value = 0;
        for (size_t i = 0; i < n && at < blob.size(); ++i)
            value |= (uint32_t) blob[at++] << (8 * i);
        return (size_t) value;
    };

    std::map<std::string, double> values;
    const auto tree = [&] (const auto& self) -> void {
        const auto type = text();
        std::string id;
        double value = std::nan ("");
        for (size_t p = count(); p > 0 && at < blob.size(); --p)
        {
            const auto name = text();
            const auto length = count();
            const auto end = std::min (blob.size(), at + length);
            if (name == "id" && length > 1 && blob[at] == 5)   // text
                id.assign (blob.begin() + (long) at + 1, blob.begin() + (long) end - 1);
            if (name == "value" && length == 9 && blob[at] == 4 && end == at + 9)   // a double
                std::memcpy (&value, blob.data() + at + 1, 8);
            at = end;
        }
        if (type == "PARAM" && ! id.empty())
            values[id] = value;
        for (size_t c = count(); c > 0 && at < blob.size(); --c)
            self (self);
    };
    tree (tree);
    return values;
}

void writeText (const fs::path& file, const std::string& text)
{
    fs::create_directories (file.parent_path());
    std::ofstream (file) << text;
}

const char* const createScript = R"lua(
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
backend:set_device_name ("Pink Noise")
local s = create_session (SESSION, "velmora", 48000)
local t = s:new_audio_track (2, 2, nil, 1, "voice", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local io = t:input ()
io:connect (io:nth (0), "system:capture_1", nil)
io:connect (io:nth (1), "system:capture_2", nil)

-- Three seconds of the backend's pink noise, recorded.
t:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
s:maybe_enable_record (false)
s:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (3000000)
s:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (1000000)
t:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)
for r in t:playlist ():region_list ():iter () do print ("recorded", r:length ():samples ()) end

local p = ARDOUR.LuaAPI.new_plugin (s, URI, ARDOUR.PluginType.LV2, "")
assert (not p:isnil (), "the plug-in was not found")
t:add_processor_by_index (p, 0, nil, true)

-- The factory presets as Ardour lists them.
for info in ARDOUR.LuaAPI.list_plugins ():iter () do
  if info.unique_id == URI then
    for preset in info:get_presets (false):iter () do print ("preset: " .. preset.label) end
  end
end

-- Each of the plug-in's controls as Ardour describes it, set to its value
-- in SETTINGS.
for param in p:to_automatable ():all_automatable_params ():iter () do
  local control = p:to_automatable ():automation_control (param, false)
  local id = string.match (control:name (), "^property%-.*:(%w+)$")
  if id then
    local d = control:desc ()
    print ("automatable", id, d.lower, d.upper, d.normal, d.toggled, d.integer_step)
    if SETTINGS[id] then
      control:set_value (SETTINGS[id], PBD.GroupControlDisposition.NoGroup)
    end
  end
end
ARDOUR.LuaAPI.usleep (500000)
s:save_state ("", false, false, false, false, false)
close_session ()
print ("saved")
)lua";

const char* const reloadScript = R"lua(
AudioEngine:set_backend ("None (Dummy)", "", "")
local s = load_session (SESSION, "velmora")
assert (s, "the session did not load")
local t = s:route_by_name ("voice"):to_track ()
local p = t:nth_plugin (0)
assert (not p:isnil (), "the plug-in did not come back")
print ("reloaded", p:display_name ())
local length = 0
for r in t:playlist ():region_list ():iter () do length = r:length ():samples () end
-- Through the track's processors up to and including the plug-in.
local bounced = t:bounce_range (0, length, ARDOUR.InterThreadInfo (), p, true, "bounced", false)
print ("bounced", bounced:length ():samples ())
close_session ()
)lua";

// The values set in Ardour: "Surgical" on the knobs, the classic detector,
// a focus range of 300 Hz to 8 kHz; and the same for velmora-render.
const std::map<std::string, double> settings { { "depth", 90 },   { "sens", 75 }, { "sharpness", 90 },
                                               { "mix", 100 },    { "delta", 0 }, { "bypass", 0 },
                                               { "detector", 1 }, { "low", 300 }, { "high", 8000 } };
const std::vector<std::string> renderOptions { "--preset", "Surgical", "--detector", "classic",
                                               "--low",    "300",      "--high",     "8000" };

// How Ardour describes each control: its range and default, a toggle, whole
// numbers only.
struct Description
{
    double lower, upper, normal;
    bool toggled, integer;
    bool operator== (const Description& o) const
    {
        return std::tie (lower, upper, normal, toggled, integer) ==
               std::tie (o.lower, o.upper, o.normal, o.toggled, o.integer);
    }
};

std::ostream& operator<< (std::ostream& out, const Description& d)
{
    return out << d.lower << " to " << d.upper << ", default " << d.normal << (d.toggled ? ", toggled" : "")
               << (d.integer ? ", whole numbers" : "");
}
}   // namespace

TEST (Ardour, AutomatesAndRecallsTheInstalledLv2AndSoundsLikeTheRenderer)
{
    for (const auto* program : { "ardour7-lua", "sox" })
        ASSERT_TRUE (haveProgram (program)) << program << " is needed (the test command installs it)";

    Scratch scratch;
    const auto root = scratch / "root";
    ASSERT_EQ (installInto (root, scratch), 0);

    // Ardour hides its Dummy backend unless its configuration says otherwise.
    writeText (scratch / "config/ardour7/config", R"(<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
)");
    const auto session = scratch / "session";
    std::string globals = "SESSION = \"" + session.string() + "\"\nURI = \"" VELMORA_LV2_URI "\"\nSETTINGS = {";
    for (const auto& [id, value] : settings)
        globals += " " + id + " = " + std::to_string (value) + ",";
    globals += " }\n";
    writeText (scratch / "create.lua", globals + createScript);
    writeText (scratch / "reload.lua", globals + reloadScript);

    fs::create_directories (scratch / "home");
    const std::map<std::string, std::string> environment {
        { "HOME", (scratch / "home").string() },
        { "XDG_CONFIG_HOME", (scratch / "config").string() },
        { "LV2_PATH", (root / "usr/lib/lv2").string() },   // the installed bundle, and only it
    };

    const auto created = run ({ "ardour7-lua", (scratch / "create.lua").string() }, environment, scratch / "create",
                              180.0);
    ASSERT_NE (created.out.find ("saved"), std::string::npos) << created.out << created.err;
    // clang-format off
    const std::map<std::string, Description> expected {
        { "depth", { 0, 100, 55, false, false } },   { "sens", { 0, 100, 50, false, false } },
        { "sharpness", { 0, 100, 55, false, false } }, { "mix", { 0, 100, 100, false, false } },
        { "delta", { 0, 1, 0, true, false } },       { "bypass", { 0, 1, 0, true, false } },
        { "detector", { 0, 1, 0, false, true } },    { "low", { 20, 20000, 20, false, false } },
        { "high", { 20, 20000, 20000, false, false } },
    };
    // clang-format on
    std::map<std::string, Description> described;
    std::vector<std::string> order;
    const std::regex line ("automatable\\s+(\\w+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(true|false)\\s+(true|false)");
    for (std::sregex_iterator it (created.out.begin(), created.out.end(), line), end; it != end; ++it)
    {
        const auto& match = *it;
        order.push_back (match[1].str());
        described[match[1].str()] = { std::strtod (match[2].str().c_str(), nullptr),
                                      std::strtod (match[3].str().c_str(), nullptr),
                                      std::strtod (match[4].str().c_str(), nullptr), match[5].str() == "true",
                                      match[6].str() == "true" };
    }
    EXPECT_EQ (described, expected) << created.out;
    // Listed in the plug-in's own order, the three newer ones last.
    EXPECT_EQ (order, (std::vector<std::string> { "depth", "sens", "sharpness", "mix", "delta", "bypass", "detector",
                                                  "low", "high" }));

    // Ardour sorts presets by name; they come out in program order.
    std::vector<std::string> presets;
    const std::regex presetLine ("preset: ([^\\n]*)");
    for (std::sregex_iterator it (created.out.begin(), created.out.end(), presetLine), end; it != end; ++it)
        presets.push_back ((*it)[1].str());
    EXPECT_EQ (presets, (std::vector<std::string> { "01 Vocal De-Harsh", "02 Gentle Polish", "03 Tame Cymbals",
                                                    "04 Mix Clarify", "05 Surgical" }))
        << created.out;

    // The session keeps the nine as controls of their own, the switches as toggles.
    const auto sessionFile = readText (session / "velmora.ardour");
    for (const auto& [id, description] : expected)
    {
        const auto at = sessionFile.find ("<Controllable name=\"property-" VELMORA_LV2_URI ":" + id + "\"");
        ASSERT_NE (at, std::string::npos) << id;
        const auto tag = sessionFile.substr (at, sessionFile.find ('>', at) - at);
        const bool toggle = tag.find ("flags=\"Toggle\"") != std::string::npos;
        EXPECT_EQ (toggle, description.toggled) << tag;
    }

    const auto reloaded = run ({ "ardour7-lua", (scratch / "reload.lua").string() }, environment, scratch / "reload",
                               180.0);
    ASSERT_NE (reloaded.out.find ("bounced"), std::string::npos) << reloaded.out << reloaded.err;

    // The session keeps the values in the plug-in's own state (Ardour
    // keeps no value of its own for these controls), which names all nine.
    std::vector<fs::path> states;
    for (const auto& entry : fs::recursive_directory_iterator (session / "plugins"))
        if (entry.path().filename() == "state.ttl")
            states.push_back (entry.path());
    ASSERT_EQ (states.size(), 1u);
    std::smatch blob;
    const auto stateText = readText (states.front());
    ASSERT_TRUE (std::regex_search (stateText, blob, std::regex ("\"([0-9]+\\.[^\"]+)\""))) << stateText;
    EXPECT_EQ (savedValues (fromBase64 (blob[1].str())), settings);

    // The recorded input and what the plug-in made of it, each as one
    // stereo file; velmora-render on the same input at the same values, at
    // "Surgical" alone (the adaptive detector over the whole range) and at
    // the defaults.
    fs::path audio;
    for (const auto& entry : fs::recursive_directory_iterator (session / "interchange"))
        if (entry.path().filename() == "audiofiles")
            audio = entry.path();
    ASSERT_FALSE (audio.empty());
    ASSERT_EQ (run ({ "sox", "-M", (audio / "Take1_voice-1%L.wav").string(), (audio / "Take1_voice-1%R.wav").string(),
                      (scratch / "input.wav").string() },
                    {}, scratch / "merge-input")
                   .exitCode,
               0);
    ASSERT_EQ (run ({ "sox", "-M", (audio / "bounced%L.wav").string(), (audio / "bounced%R.wav").string(),
                      (scratch / "ardour.wav").string() },
                    {}, scratch / "merge-output")
                   .exitCode,
               0);
    const std::pair<const char*, std::vector<std::string>> renders[] = {
        { "same", renderOptions },
        { "surgical", { "--preset", "Surgical" } },
        { "defaults", {} },
    };
    for (const auto& [name, options] : renders)
    {
        std::vector<std::string> args { VELMORA_RENDER, (scratch / "input.wav").string(), "-o",
                                        (scratch / (std::string (name) + ".wav")).string(), "--quiet" };
        args.insert (args.end(), options.begin(), options.end());
        ASSERT_EQ (run (args, {}, scratch / (std::string ("render-") + name)).exitCode, 0) << name;
    }

    const auto ardour = readSound (scratch / "ardour.wav");
    const auto same = readSound (scratch / "same.wav");
    const auto surgical = readSound (scratch / "surgical.wav");
    const auto defaults = readSound (scratch / "defaults.wav");
    ASSERT_GT (ardour.frames(), 96000u);

    // In Ardour the plug-in ran before the bounce (on silence) and the
    // region fades in and out over its first and last 64 samples, so the
    // analysis starts from another state; once that has settled (by one
    // second) the two agree until the fade-out, and they are far from the
    // sound of the knobs alone and from the defaults' sound.
    const size_t settled = 48000, beforeFadeOut = ardour.frames() - 1024;
    EXPECT_LT (largestDifference (ardour, same, settled, beforeFadeOut), 1.0e-5f);
    EXPECT_GT (largestDifference (ardour, surgical, settled, beforeFadeOut), 1.0e-2f);
    EXPECT_GT (largestDifference (ardour, defaults, settled, beforeFadeOut), 1.0e-2f);
}
