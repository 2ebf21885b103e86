// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later

// The installed LV2 in a real Ardour 7, headless (ardour7-lua with its
// Dummy backend): its six parameters are automatable controls, the
// "Surgical" values set there survive a save and reload of the session, and
// audio bounced through it there is what velmora-render makes of the same
// input at the same values.

#include "system_support.h"

#include <sndfile.h>

#include <cmath>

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

local surgical = { depth = 90, sens = 75, sharpness = 90, mix = 100, delta = 0, bypass = 0 }
for param in p:to_automatable ():all_automatable_params ():iter () do
  local control = p:to_automatable ():automation_control (param, false)
  local id = string.match (control:name (), "^property%-.*:(%w+)$")
  if id then
    print ("automatable", id)
    if surgical[id] then
      control:set_value (surgical[id], PBD.GroupControlDisposition.NoGroup)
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
    const std::string globals = "SESSION = \"" + session.string() + "\"\nURI = \"" VELMORA_LV2_URI "\"\n";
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
    for (const auto* id : { "depth", "sens", "sharpness", "mix", "delta", "bypass" })
        EXPECT_NE (created.out.find (std::string ("automatable ") + id + "\n"), std::string::npos) << id << "\n"
                                                                                                   << created.out;

    // The session keeps the six as controls of their own, the switches as toggles.
    const auto sessionFile = readText (session / "velmora.ardour");
    for (const auto* id : { "depth", "sens", "sharpness", "mix", "delta", "bypass" })
    {
        const auto at = sessionFile.find ("<Controllable name=\"property-" VELMORA_LV2_URI ":" + std::string (id) +
                                          "\"");
        ASSERT_NE (at, std::string::npos) << id;
        const auto tag = sessionFile.substr (at, sessionFile.find ('>', at) - at);
        const bool toggle = tag.find ("flags=\"Toggle\"") != std::string::npos;
        EXPECT_EQ (toggle, std::string (id) == "delta" || std::string (id) == "bypass") << tag;
    }

    const auto reloaded = run ({ "ardour7-lua", (scratch / "reload.lua").string() }, environment, scratch / "reload",
                               180.0);
    ASSERT_NE (reloaded.out.find ("bounced"), std::string::npos) << reloaded.out << reloaded.err;

    // The recorded input and what the plug-in made of it, each as one
    // stereo file; velmora-render on the same input, at "Surgical" and at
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
    ASSERT_EQ (run ({ VELMORA_RENDER, (scratch / "input.wav").string(), "-o", (scratch / "surgical.wav").string(),
                      "--preset", "Surgical", "--quiet" },
                    {}, scratch / "render")
                   .exitCode,
               0);
    ASSERT_EQ (run ({ VELMORA_RENDER, (scratch / "input.wav").string(), "-o", (scratch / "defaults.wav").string(),
                      "--quiet" },
                    {}, scratch / "render-defaults")
                   .exitCode,
               0);

    const auto ardour = readSound (scratch / "ardour.wav");
    const auto surgical = readSound (scratch / "surgical.wav");
    const auto defaults = readSound (scratch / "defaults.wav");
    ASSERT_GT (ardour.frames(), 96000u);

    // In Ardour the plug-in ran before the bounce (on silence) and the
    // region fades in and out over its first and last 64 samples, so the
    // analysis starts from another state; once that has settled (by one
    // second) the two agree until the fade-out, and they are far from the
    // defaults' sound.
    const size_t settled = 48000, beforeFadeOut = ardour.frames() - 1024;
    EXPECT_LT (largestDifference (ardour, surgical, settled, beforeFadeOut), 1.0e-5f);
    EXPECT_GT (largestDifference (ardour, defaults, settled, beforeFadeOut), 1.0e-2f);
}
