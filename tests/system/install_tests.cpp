// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later

// `cmake --install` into a folder of the test's own, the way a package is
// made: every file in its place and nothing else, a desktop entry and manual
// pages that their own tools accept, and an LV2 bundle that lv2_validate and
// lilv read as a Linux host would.

#include "system_support.h"

#include <set>

using namespace velmora_system;

TEST (Install, PutsEveryFileInItsPlaceAndNothingElse)
{
    Scratch scratch;
    const auto root = scratch / "root";
    ASSERT_EQ (installInto (root, scratch, true), 0);

    const std::set<std::string> expected {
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

// The installed LV2 bundle says what it is: an equaliser, percent units on
// the four knobs, toggles on the two switches, a licence, no empty mail
// address; lv2_validate finds no error in it.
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
    EXPECT_NE (dsp.find ("doap:license <https://spdx.org/licenses/GPL-3.0-or-later>"), std::string::npos);
    for (const auto* id : { "depth", "sens", "sharpness", "mix" })
    {
        const auto block = dsp.substr (dsp.find (std::string ("plug:") + id + "\n"));
        const auto end = block.find (" .\n");
        EXPECT_NE (block.substr (0, end).find ("units:unit units:pc"), std::string::npos) << id;
        EXPECT_NE (block.substr (0, end).find ("rdfs:comment"), std::string::npos) << id;
    }
    for (const auto* id : { "delta", "bypass" })
    {
        const auto block = dsp.substr (dsp.find (std::string ("plug:") + id + "\n"));
        EXPECT_NE (block.substr (0, block.find (" .\n")).find ("rdfs:range atom:Bool"), std::string::npos) << id;
    }
}
