// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later

// `cmake --install` into a folder of the test's own, the way a package is
// made: every file in its place and nothing else, a desktop entry and manual
// pages that their own tools accept, and an LV2 bundle that lv2_validate and
// lilv read as a Linux host would.

#include "system_support.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

using namespace velmora_system;

TEST (Install, PutsEveryFileInItsPlaceAndNothingElse)
{
    Scratch scratch;
    const auto root = scratch / "root";
    ASSERT_EQ (installInto (root, scratch, true), 0);

    std::set<std::string> expected {
        "usr/bin/velmora",
        "usr/bin/velmora-render",
        "usr/lib/vst3/KOV VELMORA.vst3/Contents/" VELMORA_ARCHITECTURE "-linux/KOV VELMORA.so",
        "usr/lib/lv2/velmora.lv2/manifest.ttl",
        "usr/lib/lv2/velmora.lv2/dsp.ttl",
        "usr/lib/lv2/velmora.lv2/ui.ttl",
        "usr/lib/lv2/velmora.lv2/velmora.so",
        "usr/share/man/man1/velmora.1.gz",
        "usr/share/man/man1/velmora-render.1.gz",
        "usr/share/applications/dev.kovaudio.velmora.desktop",
        "usr/share/icons/hicolor/scalable/apps/velmora.svg",
        "usr/share/doc/velmora/README.md",
        "usr/share/doc/velmora/LICENSE",
        "usr/share/doc/velmora/copyright",
        "usr/share/doc/velmora/changelog.gz",
    };
    // JUCE 8 describes the VST3's classes in the bundle, as the VST3 SDK
    // asks, for hosts that scan without loading the module.
#if VELMORA_JUCE_MAJOR >= 8
    expected.insert ("usr/lib/vst3/KOV VELMORA.vst3/Contents/Resources/moduleinfo.json");
#endif
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator (root))
        if (entry.is_regular_file())
            found.insert (fs::relative (entry.path(), root).string());
    EXPECT_EQ (found, expected);

    // Programs can be run, plug-ins are not programs.
    for (const auto* program : { "usr/bin/velmora", "usr/bin/velmora-render" })
        EXPECT_NE (fs::status (root / program).permissions() & fs::perms::owner_exec, fs::perms::none) << program;
    EXPECT_EQ (fs::status (root / "usr/lib/lv2/velmora.lv2/velmora.so").permissions() & fs::perms::owner_exec,
               fs::perms::none);

    const auto version = run ({ (root / "usr/bin/velmora-render").string(), "--version" }, {}, scratch / "version");
    EXPECT_EQ (version.exitCode, 0);
    EXPECT_EQ (version.out.rfind ("velmora-render ", 0), 0u) << version.out;

    // The desktop entry, as the desktop's own checker reads it.
    const auto desktop = run ({ "desktop-file-validate",
                                (root / "usr/share/applications/dev.kovaudio.velmora.desktop").string() },
                              {}, scratch / "desktop");
    EXPECT_EQ (desktop.exitCode, 0) << desktop.out << desktop.err;
    EXPECT_EQ (desktop.out + desktop.err, "");

    // Both manual pages render, with no complaint from the formatter.
    for (const auto* page : { "velmora", "velmora-render" })
    {
        SCOPED_TRACE (page);
        const auto man = run ({ "man", "--warnings", "-l",
                                (root / "usr/share/man/man1" / (std::string (page) + ".1.gz")).string() },
                              { { "MANWIDTH", "80" }, { "MANPAGER", "cat" }, { "PAGER", "cat" } }, scratch / page);
        EXPECT_EQ (man.exitCode, 0) << man.err;
        EXPECT_EQ (man.err, "");
        for (const auto* section : { "NAME", "SYNOPSIS", "DESCRIPTION", "SEE ALSO" })
            EXPECT_NE (man.out.find (section), std::string::npos) << section;
    }
    const auto renderPage = run ({ "man", "-l", (root / "usr/share/man/man1/velmora-render.1.gz").string() },
                                 { { "MANWIDTH", "80" }, { "MANPAGER", "cat" }, { "PAGER", "cat" } },
                                 scratch / "render-page");
    for (const auto* section : { "OPTIONS", "EXIT STATUS", "EXAMPLES", "FILES" })
        EXPECT_NE (renderPage.out.find (section), std::string::npos) << section;
}

namespace
{
// The statements an RDF reader finds in a Turtle file, as sordi writes them
// out (N-Triples: every name in full), by subject and predicate.
class Triples
{
public:
    Triples (const fs::path& ttl, const Scratch& scratch)
    {
        const auto read = run ({ "sordi", ttl.string() }, {}, scratch / ("sordi-" + ttl.filename().string()));
        EXPECT_EQ (read.exitCode, 0) << read.err;
        std::istringstream lines (read.out);
        for (std::string line; std::getline (lines, line);)
        {
            const auto first = line.find (' '), second = line.find (' ', first + 1);
            if (second == std::string::npos || line.size() < second + 3)
                continue;
            statements.emplace (std::pair { line.substr (0, first), line.substr (first + 1, second - first - 1) },
                                line.substr (second + 1, line.size() - second - 3));   // without " ."
        }
    }

    std::vector<std::string> objects (const std::string& subject, const std::string& predicate) const
    {
        std::vector<std::string> found;
        const auto [from, to] = statements.equal_range ({ subject, predicate });
        for (auto it = from; it != to; ++it)
            found.push_back (it->second);
        std::sort (found.begin(), found.end());
        return found;
    }

    // The one object, or "" where there is none or more than one.
    std::string object (const std::string& subject, const std::string& predicate) const
    {
        const auto found = objects (subject, predicate);
        return found.size() == 1 ? found.front() : "";
    }

private:
    std::multimap<std::pair<std::string, std::string>, std::string> statements;
};

const std::string lv2Core = "http://lv2plug.in/ns/lv2core#";
const std::string rdfs = "http://www.w3.org/2000/01/rdf-schema#";

std::string uri (const std::string& text) { return "<" + text + ">"; }
std::string literal (const std::string& text) { return "\"" + text + "\""; }
std::string integer (int value)
{
    return literal (std::to_string (value)) + "^^<http://www.w3.org/2001/XMLSchema#integer>";
}
}   // namespace

// The installed LV2 bundle says what it is: an equaliser, a licence, no
// empty mail address; on each parameter its range and a description,
// percent units on the four knobs and hertz on the focus range's edges,
// toggles on the two switches, and the detector's two choices by name.
// lv2_validate finds no error in it; lilv reads it.
TEST (Install, Lv2BundleIsDescribedAsLinuxHostsExpect)
{
    Scratch scratch;
    const auto root = scratch / "root";
    ASSERT_EQ (installInto (root, scratch), 0);
    const auto bundle = root / "usr/lib/lv2/velmora.lv2";

    std::vector<std::string> validate { "lv2_validate" };
    for (const auto* ttl : { "manifest.ttl", "dsp.ttl", "ui.ttl" })
        validate.push_back ((bundle / ttl).string());
    const auto validated = run (validate, {}, scratch / "validate", 120.0);
    EXPECT_EQ (validated.exitCode, 0) << validated.out << validated.err;
    EXPECT_NE ((validated.out + validated.err).find ("Found 0 errors"), std::string::npos)
        << validated.out << validated.err;

    const auto info = run ({ "lv2info", VELMORA_LV2_URI },
                           { { "LV2_PATH", bundle.parent_path().string() + ":/usr/lib/lv2" } }, scratch / "info");
    EXPECT_EQ (info.exitCode, 0) << info.err;
    EXPECT_NE (info.out.find ("Class:             Equaliser Plugin"), std::string::npos) << info.out;
    EXPECT_NE (info.out.find ("Binary:            file://" + bundle.string() + "/velmora.so"), std::string::npos)
        << info.out;

    const auto dsp = readText (bundle / "dsp.ttl");
    EXPECT_EQ (dsp.find ("foaf:mbox <>"), std::string::npos);
    // The version hosts read while they scan (the manifest) is a release's:
    // x.y.z is minor 2(y + 1), micro 2z, as a minor version of zero or an
    // odd one marks a development build that hosts may hide.
    const Triples manifest (bundle / "manifest.ttl", scratch);
    int major = 0, minor = 0, micro = 0;
    ASSERT_EQ (std::sscanf (VELMORA_VERSION, "%d.%d.%d", &major, &minor, &micro), 3);
    EXPECT_EQ (manifest.object (uri (VELMORA_LV2_URI), uri (lv2Core + "minorVersion")), integer (2 * (minor + 1)));
    EXPECT_EQ (manifest.object (uri (VELMORA_LV2_URI), uri (lv2Core + "microVersion")), integer (2 * micro));
    EXPECT_EQ (dsp.find ("lv2:minorVersion"), std::string::npos) << "a second version in dsp.ttl";
    EXPECT_NE (dsp.find ("doap:revision \"" VELMORA_VERSION "\""), std::string::npos);

    // The factory presets, labelled so that a host that sorts them by name
    // lists them in program order, each recalling its program.
    const char* const presets[] = { "01 Vocal De-Harsh", "02 Gentle Polish", "03 Tame Cymbals", "04 Mix Clarify",
                                    "05 Surgical" };
    for (int i = 0; i < 5; ++i)
    {
        const auto preset = uri (std::string (VELMORA_LV2_URI ":preset") + std::to_string (i + 1));
        EXPECT_EQ (manifest.object (preset, uri (rdfs + "label")), literal (presets[i]));
        const auto state = manifest.object (preset, uri ("http://lv2plug.in/ns/ext/state#state"));
        EXPECT_EQ (manifest.object (state, uri (VELMORA_LV2_URI ":Program")),
                   literal (std::to_string (i)) + "^^<http://www.w3.org/2001/XMLSchema#int>");
    }
    EXPECT_NE (dsp.find ("doap:license <https://spdx.org/licenses/GPL-3.0-or-later>"), std::string::npos);

    const Triples triples (bundle / "dsp.ttl", scratch);
    struct Row
    {
        const char* id;
        const char* label;
        const char* range;   // atom type
        const char* unit;    // "" for none
        int minimum, maximum, defaultValue;
    };
    // clang-format off
    const Row rows[] = {
        { "depth", "Depth", "Float", "pc", 0, 100, 55 },
        { "sens", "Sensitivity", "Float", "pc", 0, 100, 50 },
        { "sharpness", "Sharpness", "Float", "pc", 0, 100, 55 },
        { "mix", "Mix", "Float", "pc", 0, 100, 100 },
        { "delta", "Delta Listen", "Bool", "", 0, 1, 0 },
        { "bypass", "Bypass", "Bool", "", 0, 1, 0 },
        { "detector", "Detector", "Int", "", 0, 1, 0 },
        { "low", "Low", "Float", "hz", 20, 20000, 20 },
        { "high", "High", "Float", "hz", 20, 20000, 20000 },
    };
    // clang-format on
    std::vector<std::string> writable;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        const auto subject = uri (std::string (VELMORA_LV2_URI ":") + row.id);
        writable.push_back (subject);
        EXPECT_EQ (triples.object (subject, uri (rdfs + "label")), literal (row.label));
        EXPECT_EQ (triples.object (subject, uri (rdfs + "range")),
                   uri ("http://lv2plug.in/ns/ext/atom#" + std::string (row.range)));
        EXPECT_EQ (triples.objects (subject, uri ("http://lv2plug.in/ns/extensions/units#unit")),
                   *row.unit == 0 ? std::vector<std::string> {}
                                  : std::vector<std::string> {
                                        uri ("http://lv2plug.in/ns/extensions/units#" + std::string (row.unit)) });
        EXPECT_EQ (triples.object (subject, uri (lv2Core + "minimum")), integer (row.minimum));
        EXPECT_EQ (triples.object (subject, uri (lv2Core + "maximum")), integer (row.maximum));
        EXPECT_EQ (triples.object (subject, uri (lv2Core + "default")), integer (row.defaultValue));
        const auto comment = triples.object (subject, uri (rdfs + "comment"));
        EXPECT_GT (comment.size(), 20u);
        EXPECT_EQ (triples.objects (subject, uri (lv2Core + "scalePoint")).size(),
                   std::string (row.range) == "Float" ? 0u : 2u);
        // The detector decides what a band's excess is measured against;
        // only the classic one measures it against the mean of all bands.
        EXPECT_EQ (comment.find ("mean of all bands") != std::string::npos, std::string (row.id) == "detector")
            << comment;
    }
    std::sort (writable.begin(), writable.end());
    EXPECT_EQ (triples.objects (uri (VELMORA_LV2_URI), uri ("http://lv2plug.in/ns/ext/patch#writable")), writable);

    // Port properties are for ports: none on a parameter (the enumeration
    // and the toggles are said by the ranges and the scale points).
    for (const auto& subject : writable)
        EXPECT_EQ (triples.objects (subject, uri (lv2Core + "portProperty")), std::vector<std::string> {}) << subject;

    std::vector<std::pair<std::string, std::string>> choices;
    for (const auto& point : triples.objects (uri (VELMORA_LV2_URI ":detector"), uri (lv2Core + "scalePoint")))
        choices.emplace_back (triples.object (point, uri (rdfs + "label")),
                              triples.object (point, uri ("http://www.w3.org/1999/02/22-rdf-syntax-ns#value")));
    std::sort (choices.begin(), choices.end());
    EXPECT_EQ (choices, (std::vector<std::pair<std::string, std::string>> { { literal ("Adaptive"), integer (0) },
                                                                            { literal ("Classic"), integer (1) } }));
}

// The step that completes the bundle stops the build, naming what it missed,
// when the generator's description is not what it expects; it leaves no
// bundle behind. Each case changes one thing in a copy of the generated one.
TEST (Install, Lv2CompletionStopsOnADescriptionItDoesNotExpect)
{
    Scratch scratch;
    const fs::path generated (VELMORA_JUCE_LV2_BUNDLE);
    ASSERT_TRUE (fs::exists (generated / "dsp.ttl")) << generated;

    struct Case
    {
        const char* name;
        const char* file;       // the file changed
        std::string from, to;   // the change ("" from: none)
        const char* message;    // "" for success
    };
    // clang-format off
    const Case cases[] = {
        { "as generated", "dsp.ttl", "", "", "" },
        { "a choice renamed", "dsp.ttl", "rdfs:label \"Classic\"", "rdfs:label \"Classical\"", "the detector's choices" },
        { "the choices swapped", "dsp.ttl", "rdfs:label \"Adaptive\" ;\n\t\trdf:value 0", "rdfs:label \"Adaptive\" ;\n\t\trdf:value 1",
          "the detector's choices" },
        { "a third choice", "dsp.ttl", "\t\trdfs:label \"Classic\" ;\n\t\trdf:value 1 ;\n\t]",
          "\t\trdfs:label \"Classic\" ;\n\t\trdf:value 1 ;\n\t], [\n\t\trdfs:label \"Other\" ;\n\t\trdf:value 2 ;\n\t]",
          "the detector's choices" },
        { "the detector not an enumeration", "dsp.ttl", "\tlv2:portProperty lv2:enumeration ;\n", "", "the enumeration of detector" },
        { "the detector already whole numbers", "dsp.ttl", "plug:detector\n\ta lv2:Parameter ;\n\trdfs:label \"Detector\" ;\n\trdfs:range atom:Float",
          "plug:detector\n\ta lv2:Parameter ;\n\trdfs:label \"Detector\" ;\n\trdfs:range atom:Int", "the range of detector" },
        { "no upper edge", "dsp.ttl", "plug:high\n", "plug:top\n", "parameter high" },
        { "no lower edge", "dsp.ttl", "plug:low\n", "plug:bottom\n", "parameter low" },
        { "no version", "dsp.ttl", "\tlv2:minorVersion", "\tlv2:otherVersion", "the generated version" },
        { "another release", "dsp.ttl", "doap:revision \"" VELMORA_VERSION "\"", "doap:revision \"0.9.9\"",
          "release " VELMORA_VERSION },
        { "a preset out of program order", "manifest.ttl", ":Program> \"2\"", ":Program> \"7\"",
          "preset 3 with program 2" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto source = scratch / (std::string ("source-") + c.name);
        const auto dest = scratch / (std::string ("dest-") + c.name) / "velmora.lv2";
        fs::create_directories (source);
        fs::create_directories (dest);   // an older bundle, which must go
        for (const auto& entry : fs::directory_iterator (generated))
            fs::copy (entry.path(), source / entry.path().filename());
        auto text = readText (source / c.file);
        if (! c.from.empty())
        {
            const auto at = text.find (c.from);
            ASSERT_NE (at, std::string::npos) << c.from;
            text.replace (at, c.from.size(), c.to);
        }
        std::ofstream (source / c.file, std::ios::binary | std::ios::trunc) << text;

        const auto completed = run ({ VELMORA_CMAKE_COMMAND, "-DSOURCE=" + source.string(), "-DDEST=" + dest.string(),
                                      "-DBINARY=velmora.so", "-DVERSION=" VELMORA_VERSION,
                                      "-DTEXTS=" VELMORA_PARAMETER_TEXTS, "-P", VELMORA_COMPLETE_LV2_SCRIPT },
                                    {}, scratch / (std::string ("complete-") + c.name));
        if (*c.message == 0)
        {
            EXPECT_EQ (completed.exitCode, 0) << completed.err;
            EXPECT_TRUE (fs::exists (dest / "dsp.ttl"));
        }
        else
        {
            EXPECT_NE (completed.exitCode, 0);
            EXPECT_NE (completed.err.find (std::string ("CompleteLv2Bundle: ") + c.message), std::string::npos)
                << completed.err;
            EXPECT_FALSE (fs::exists (dest));
        }
    }
}
