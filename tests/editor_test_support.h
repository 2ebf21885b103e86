// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Shared helpers for the editor tests: a message pump (timers, async
// updates and posted clicks only run when messages are dispatched), and
// rendering a component with its children into an image with no window.

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#if ! JUCE_MODAL_LOOPS_PERMITTED
 #if JUCE_MAC || JUCE_IOS
  #include <CoreFoundation/CoreFoundation.h>
 #elif JUCE_MAJOR_VERSION >= 8
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);   // juce_events, Linux and Windows
}
 #else
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);   // juce_events, Linux and Windows
}
 #endif
#endif

namespace editor_test
{

// Dispatches messages on this (the message) thread until `done` is true or
// `milliseconds` have passed. Returns `done`'s last answer.
inline bool pumpUntil (const std::function<bool()>& done, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;

#if JUCE_MODAL_LOOPS_PERMITTED
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
#elif JUCE_MAC || JUCE_IOS
        CFRunLoopRunInMode (kCFRunLoopDefaultMode, 0.001, true);
#else
 #if JUCE_MAJOR_VERSION >= 8
        const bool dispatched = juce::detail::dispatchNextMessageOnSystemQueue (true);
 #else
        const bool dispatched = juce::dispatchNextMessageOnSystemQueue (true);
 #endif
        if (! dispatched)
            juce::Thread::sleep (1);
#endif
    }

    return true;
}

inline void pump (int milliseconds)
{
    pumpUntil ([] { return false; }, milliseconds);
}

// The component and its visible children, painted at scale 1 into an ARGB image.
inline juce::Image render (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

inline std::string hex (juce::Colour c) { return c.toDisplayString (true).toStdString(); }

// Largest per-channel difference of red, green and blue.
inline int distance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()));
}

inline ::testing::AssertionResult pixelNear (const juce::Image& image, int x, int y, juce::Colour expected,
                                             int tolerance)
{
    const auto actual = image.getPixelAt (x, y);
    if (distance (actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << hex (actual) << ", expected "
                                         << hex (expected) << " within " << tolerance;
}

// True for the copper of a cut: strong red and green over a much weaker blue.
inline bool isCopper (juce::Colour c) { return c.getRed() > 170 && c.getGreen() > 120 && c.getBlue() < 110; }

}   // namespace editor_test
