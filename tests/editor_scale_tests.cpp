// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later

// The window at any size from 75 % to 200 %: the whole picture scales as
// one, every control at its rectangle times the scale, and at 100 % the
// picture is the one the fixed 800 x 500 window drew, to the pixel.

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "editor_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// The fixed window's picture, as it drew before the window could be sized
// (a fresh instance, before any audio), for the JUCE it is built with: each
// version draws text its own way.
juce::File referencePicture()
{
    const auto version = juce::SystemStats::getJUCEVersion().fromFirstOccurrenceOf ("v", false, false);
    return juce::File (VELMORA_TEST_DATA_DIR).getChildFile ("editor-100-juce-" + version + ".png");
}
}   // namespace

TEST (EditorScale, AtFullSizeThePictureIsTheFixedWindowsToThePixel)
{
    VelmoraProcessor processor;
    VelmoraEditor editor (processor);
    ASSERT_EQ (editor.getWidth(), 800);
    const auto picture = editor_test::render (editor);

    if (std::getenv ("VELMORA_WRITE_EDITOR_REFERENCE") != nullptr)
    {
        referencePicture().deleteFile();
        juce::FileOutputStream out (referencePicture());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
        GTEST_SKIP() << "wrote " << referencePicture().getFullPathName();
    }

    if (! referencePicture().existsAsFile())
        GTEST_SKIP() << "no picture of the fixed window drawn by this JUCE: " << referencePicture().getFullPathName();
    const auto reference = juce::ImageFileFormat::loadFrom (referencePicture());
    ASSERT_TRUE (reference.isValid()) << referencePicture().getFullPathName();
    ASSERT_EQ (reference.getBounds(), picture.getBounds());
    int differing = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            differing += picture.getPixelAt (x, y).getARGB() != reference.getPixelAt (x, y).getARGB() ? 1 : 0;
    EXPECT_EQ (differing, 0);
}
