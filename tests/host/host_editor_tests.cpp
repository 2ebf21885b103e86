// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later

// The real VST3's window in a host (JUCE's own VST3 hosting): it opens at
// the size its project was saved with, and a project saved from it keeps
// that size.

#include "host_support.h"

using namespace velmora_host;

namespace
{
// The plug-in's own value tree in a component state (before the wrapper's
// 31-byte trailer), and the state with the tree replaced.
juce::ValueTree treeOf (const juce::MemoryBlock& state)
{
    return juce::ValueTree::readFromData (state.getData(), state.getSize() - 31);
}

juce::MemoryBlock withTree (const juce::MemoryBlock& state, const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    out.write (static_cast<const char*> (state.getData()) + state.getSize() - 31, 31);
    return out.getMemoryBlock();
}
}   // namespace

TEST_F (Vst3, TheWindowOpensAtTheSizeItsProjectWasSavedWith)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const auto state = componentState (*plugin);
    ASSERT_GT (state.getSize(), 31u);
    EXPECT_FALSE (treeOf (state).hasProperty ("editorScale")) << "100 % is saved as before";

    struct Case
    {
        double scale;
        int width, height;
    };
    const Case cases[] = { { 1.5, 1200, 750 }, { 0.75, 600, 375 }, { 2.0, 1600, 1000 }, { 9.0, 1600, 1000 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        auto tree = treeOf (state);
        tree.setProperty ("editorScale", c.scale, nullptr);
        const auto project = withTree (state, tree);

        auto reloaded = load();
        ASSERT_NE (reloaded, nullptr);
        loadComponentState (*reloaded, project.getData(), project.getSize());
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (reloaded->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            EXPECT_EQ (editor->getWidth(), c.width);
            EXPECT_EQ (editor->getHeight(), c.height);
            reloaded->editorBeingDeleted (editor.get());
        }
        EXPECT_NEAR ((double) treeOf (componentState (*reloaded))["editorScale"], juce::jlimit (0.75, 2.0, c.scale),
                     1e-6);
    }
}

// A host's content scale (VST3's, as a host on a high-density screen sends
// it) enlarges the whole window by that much, on top of its own size.
TEST_F (Vst3, TheHostsContentScaleEnlargesTheWindow)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    ASSERT_EQ (editor->getWidth(), 800);
    editor->setScaleFactor (2.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (editor->getWidth(), 1600);
    EXPECT_EQ (editor->getHeight(), 1000);
    plugin->editorBeingDeleted (editor.get());
}
