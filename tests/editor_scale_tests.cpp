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
#include <limits>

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

namespace
{
// The twelve controls' rectangles at 100 %, back to front.
const juce::Rectangle<int> rectangles[] = {
    { 258, 240, 200, 168 }, { 24, 414, 214, 62 }, { 250, 414, 214, 62 }, { 476, 414, 214, 62 },
    { 466, 32, 142, 28 },   { 616, 30, 70, 32 },  { 694, 30, 84, 32 },   { 18, 80, 680, 150 },
    { 716, 90, 24, 382 },   { 748, 90, 24, 382 }, { 280, 32, 64, 28 },   { 348, 32, 110, 28 },
};
}   // namespace

// At 75 %, 150 % and 200 % every control sits at its rectangle times the
// scale, and the picture is drawn at the window's size: the title's pixels
// grow with it.
TEST (EditorScale, EveryControlSitsAtItsRectangleTimesTheScale)
{
    const auto titlePixels = [] (const juce::Image& image, float scale) {
        int count = 0;
        for (int y = (int) (28 * scale); y < (int) (58 * scale); ++y)
            for (int x = (int) (20 * scale); x < (int) (200 * scale); ++x)
                count += editor_test::distance (image.getPixelAt (x, y), kov::ui::mutableTheme().textPrimary) < 60 ? 1
                                                                                                                   : 0;
        return count;
    };

    VelmoraProcessor processor;
    VelmoraEditor editor (processor);
    const int atFullSize = titlePixels (editor_test::render (editor), 1.0f);

    for (const float scale : { 0.75f, 1.5f, 2.0f })
    {
        SCOPED_TRACE (scale);
        editor.setSize (juce::roundToInt (800 * scale), juce::roundToInt (500 * scale));
        EXPECT_FLOAT_EQ (editor.getScale(), scale);
        EXPECT_FLOAT_EQ (processor.getEditorScale(), scale);
        for (int i = 0; i < 12; ++i)
        {
            SCOPED_TRACE (i);
            const auto expected = rectangles[i].toFloat() * scale;
            const auto shown = editor.getChildComponent (i)->getBoundsInParent().toFloat();
            EXPECT_NEAR (shown.getX(), expected.getX(), 1.0f);
            EXPECT_NEAR (shown.getY(), expected.getY(), 1.0f);
            EXPECT_NEAR (shown.getRight(), expected.getRight(), 1.0f);
            EXPECT_NEAR (shown.getBottom(), expected.getBottom(), 1.0f);
        }

        const auto picture = editor_test::render (editor);
        EXPECT_EQ (picture.getWidth(), juce::roundToInt (800 * scale));
        const int title = titlePixels (picture, scale);
        EXPECT_GT ((float) title, (float) atFullSize * scale * scale * 0.8f);
        EXPECT_LT ((float) title, (float) atFullSize * scale * scale * 1.25f);
    }
}

// The window's own limits, as its corner handle and a host meet them: from
// 600 x 375 to 1600 x 1000, always 8 : 5.
TEST (EditorScale, SizesStayWithinTheLimitsAndKeepTheProportions)
{
    VelmoraProcessor processor;
    VelmoraEditor editor (processor);
    EXPECT_TRUE (editor.isResizable());
    struct Case
    {
        int width, height, expectedWidth, expectedHeight;
    };
    const Case cases[] = {
        { 3000, 2000, 1600, 1000 }, { 100, 50, 600, 375 },   { 1200, 750, 1200, 750 },
        { 1200, 1000, 1600, 1000 }, { 1000, 500, 800, 500 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        editor.setBoundsConstrained ({ 0, 0, c.width, c.height });
        EXPECT_EQ (editor.getWidth(), c.expectedWidth);
        EXPECT_EQ (editor.getHeight(), c.expectedHeight);
    }
}

// The size travels with the project, beside the parameters; a project
// without it opens at 100 %, and a value from outside is limited to the
// range, or dropped when it is not a number.
TEST (EditorScale, TheSizeIsSavedWithTheProjectAndRestoredWithinItsRange)
{
    VelmoraProcessor first;
    {
        VelmoraEditor editor (first);
        editor.setSize (1200, 750);
    }
    juce::MemoryBlock saved;
    first.getStateInformation (saved);

    VelmoraProcessor second;
    second.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FLOAT_EQ (second.getEditorScale(), 1.5f);
    {
        VelmoraEditor editor (second);
        EXPECT_EQ (editor.getWidth(), 1200);
        EXPECT_EQ (editor.getHeight(), 750);
    }

    struct Case
    {
        const char* name;
        juce::var value;   // void: no property
        float expected;
    };
    const Case cases[] = {
        { "none", juce::var(), 1.0f },
        { "2", 2.0, 2.0f },
        { "5", 5.0, 2.0f },
        { "0.1", 0.1, 0.75f },
        { "-3 as a whole number", -3, 0.75f },
        { "NaN", std::numeric_limits<double>::quiet_NaN(), 1.0f },
        { "infinity", std::numeric_limits<double>::infinity(), 1.0f },
        { "text", "big", 1.0f },
        { "a boolean", true, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto tree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
        tree.removeProperty ("editorScale", nullptr);
        if (! c.value.isVoid())
            tree.setProperty ("editorScale", c.value, nullptr);
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        VelmoraProcessor processor;
        processor.setEditorScale (1.5f);
        processor.setStateInformation (out.getData(), (int) out.getDataSize());
        EXPECT_FLOAT_EQ (processor.getEditorScale(), c.expected);

        // The parameters come back all the same.
        EXPECT_NEAR (processor.apvts.getRawParameterValue ("depth")->load(),
                     first.apvts.getRawParameterValue ("depth")->load(), 1e-6);
    }

    // At 100 % the saved bytes are those of a project from before the window
    // could be sized.
    VelmoraProcessor plain;
    juce::MemoryBlock plainState;
    plain.getStateInformation (plainState);
    EXPECT_FALSE (
        juce::ValueTree::readFromData (plainState.getData(), plainState.getSize()).hasProperty ("editorScale"));
}
