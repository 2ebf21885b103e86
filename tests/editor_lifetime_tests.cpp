// SPDX-FileCopyrightText: 2026 KOV
// SPDX-License-Identifier: GPL-3.0-or-later
// Opening and closing the window over and over while audio runs and the host
// automates parameters from its own threads. Meant for the sanitizer build:
// a timer firing on a destroyed view, an attachment update landing on a
// deleted button, or a leaked child shows up there.

#include "editor_test_support.h"

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
class EditorLifetime : public ::testing::Test
{
protected:
    static constexpr int blockSize = 256;
    static constexpr double sampleRate = 48000.0;

    VelmoraProcessor processor;
    std::atomic<bool> running { true };
    std::atomic<int> blocksProcessed { 0 };
    std::thread audio, automation;

    void SetUp() override
    {
        processor.prepareToPlay (sampleRate, blockSize);

        // The host's audio thread: a loud resonance over quiet noise, so every
        // view has something that moves.
        audio = std::thread ([this] {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            juce::Random random (1);
            double phase = 0.0;
            const double step = 2.0 * juce::MathConstants<double>::pi * 2500.0 / sampleRate;

            while (running)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto s = (float) (0.7 * std::sin (phase)) + 0.02f * (random.nextFloat() - 0.5f);
                    phase += step;
                    buffer.setSample (0, i, s);
                    buffer.setSample (1, i, s);
                }
                processor.processBlock (buffer, midi);
                ++blocksProcessed;
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        });

        // The host automating from a thread of its own.
        automation = std::thread ([this] {
            int n = 0;
            while (running)
            {
                processor.apvts.getParameter ("delta")->setValueNotifyingHost ((n % 2) == 0 ? 1.0f : 0.0f);
                processor.apvts.getParameter ("bypass")->setValueNotifyingHost ((n % 3) == 0 ? 1.0f : 0.0f);
                processor.apvts.getParameter ("depth")->setValueNotifyingHost ((float) (n % 10) / 10.0f);
                ++n;
                std::this_thread::sleep_for (std::chrono::milliseconds (3));
            }
        });
    }

    void TearDown() override
    {
        running = false;
        audio.join();
        automation.join();
    }
};
}   // namespace

TEST_F (EditorLifetime, OpeningAndClosingTheEditorRepeatedlyIsSafe)
{
    for (int round = 0; round < 40; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (processor.getActiveEditor(), editor.get());

        // Let the views' timers and the attachments' async updates run; close
        // some windows before a single tick, others after several.
        editor_test::pump (round % 4 == 0 ? 0 : 20 + (round % 5) * 10);
        if (round % 3 == 0)
            editor_test::render (*editor);

        // As every host and plug-in wrapper does: the processor is told
        // before its editor goes (JUCE 8 keeps a plain pointer to it, which
        // only this call clears).
        processor.editorBeingDeleted (editor.get());
        editor.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }

    // Anything that was still queued for the deleted windows is delivered now.
    editor_test::pump (150);
    EXPECT_GT (blocksProcessed.load(), 0);
}

TEST_F (EditorLifetime, LiveViewsFollowTheAudioWhileItRuns)
{
    VelmoraEditor editor (processor);
    auto& in = dynamic_cast<kov::ui::MeterComponent&> (*editor.getChildComponent (8));

    // A 0.7 peak is about -3 dBFS: the input meter climbs past the danger mark.
    EXPECT_TRUE (editor_test::pumpUntil ([&] { return in.getDisplayLevel() > 0.92f; }, 3000));

    // The band holding 2.5 kHz stands out and is being cut.
    int resonant = 0;
    for (int band = 1; band < SpectrumView::numBands; ++band)
        if (std::abs (std::log (kov::bandCentreHz (band) / 2500.0)) <
            std::abs (std::log (kov::bandCentreHz (resonant) / 2500.0)))
            resonant = band;

    EXPECT_TRUE (editor_test::pumpUntil ([&] { return processor.getTelemetry().cutDb (resonant) > 1.0f; }, 3000));
    editor_test::render (editor);
}
