// What an open, animating editor costs the audio thread: processBlock's time per block
// with no editor, then with the editor open while the message thread keeps repainting it
// at 2x (a full frame every 16 ms) and running its timers. Rounds alternate so that the
// machine's drift falls on both sides; the best median of each side is compared, by wall
// time and by the audio thread's own CPU time.
// With a display (DISPLAY set) the editor is put on the desktop so its frame loop runs
// from the display; without one it is repainted into an image.

#include "core/TessaronDelayAudioProcessor.h"
#include "editor/TessaronDelayAudioProcessorEditor.h"
#include "family/art/Store.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksPerRound = 3000;
constexpr int rounds = 8;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The audio thread's own CPU time: a shared machine's other work preempts the thread but is
// not counted, while what the editor costs it through caches and memory still is.
double threadMicros()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) * 1e-3;
}

struct BlockTimes
{
    double wall = 1e30;
    double cpu = 1e30;
};

BlockTimes round(TessaronDelayAudioProcessor& processor, bool editorOpen)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    if (editorOpen)
    {
        editor.reset(processor.createEditor());
        editor->setSize(1240, 840);
        if (auto* product = dynamic_cast<TessaronDelayAudioProcessorEditor*>(editor.get()))
            product->showing = [] { return true; };
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        {
            editor->addToDesktop(juce::ComponentPeer::windowIsTemporary);
            editor->setVisible(true);
        }
    }

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random(7);
    std::vector<double> times, cpuTimes;
    times.reserve(blocksPerRound);
    cpuTimes.reserve(blocksPerRound);
    std::atomic<bool> finished { false };

    std::thread audio([&] {
        for (int block = 0; block < blocksPerRound; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample(ch, i, (random.nextFloat() * 2.0f - 1.0f) * 0.25f);
            const auto cpuStart = threadMicros();
            const auto start = juce::Time::getHighResolutionTicks();
            processor.processBlock(buffer, midi);
            const auto end = juce::Time::getHighResolutionTicks();
            cpuTimes.push_back(threadMicros() - cpuStart);
            times.push_back(juce::Time::highResolutionTicksToSeconds(end - start) * 1e6);
        }
        finished = true;
    });

    while (! finished)
    {
        if (editor != nullptr)
        {
            if (auto* product = dynamic_cast<TessaronDelayAudioProcessorEditor*>(editor.get()))
                product->onVBlank(juce::Time::getMillisecondCounterHiRes() / 1000.0);
            const auto frame = editor->createComponentSnapshot(editor->getLocalBounds(), true, 2.0f);
            juce::ignoreUnused(frame);
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil(16);
    }
    audio.join();
    editor.reset();
    return { median(times), median(cpuTimes) };
}
// A window repaints into the image its peer keeps, so steady frames are painted into one
// retained image rather than a fresh snapshot each time. The X11 peer renders into an ARGB
// shared-memory image and clears each region it repaints, opaque component or not.
struct RetainedFrame
{
    juce::Image image;

    void paint(juce::Component& c, const juce::RectangleList<int>& area, float scale)
    {
        const auto size = (c.getLocalBounds().toFloat() * scale).getSmallestIntegerContainer();
        if (image.getWidth() != size.getWidth() || image.getHeight() != size.getHeight())
            image = juce::Image(juce::Image::ARGB, size.getWidth(), size.getHeight(), true, juce::SoftwareImageType());
        juce::RectangleList<int> dirty;
        for (const auto& r : area)
            dirty.add((r.toFloat() * scale).getSmallestIntegerContainer());
        for (const auto& r : dirty)
            image.clear(r);
        juce::Graphics g(image);
        g.reduceClipRegion(dirty);
        g.addTransform(juce::AffineTransform::scale(scale));
        c.paintEntireComponent(g, true);
    }
};

double millisSince(juce::int64 start)
{
    return juce::Time::highResolutionTicksToSeconds(juce::Time::getHighResolutionTicks() - start) * 1000.0;
}

// The window's own costs on the message thread: the first paint with cold art, a steady
// frame (the frame step and the repaint of the stage it asks for) and a full repaint.
void frameCosts(TessaronDelayAudioProcessor& processor, bool firstPaintOnly)
{
    // The display connection (loading the X libraries, opening the display) is made once per
    // process by the first window or display query, not by each editor that opens: it is
    // measured on its own.
    auto start = juce::Time::getHighResolutionTicks();
    juce::ignoreUnused(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay());
    const double display = millisSince(start);

    tamrel::family::art::Store::get().trim();
    start = juce::Time::getHighResolutionTicks();
    std::unique_ptr<juce::AudioProcessorEditor> made(processor.createEditor());
    auto& editor = dynamic_cast<TessaronDelayAudioProcessorEditor&>(*made);
    editor.showing = [] { return true; };
    juce::ignoreUnused(editor.createComponentSnapshot(editor.getLocalBounds(), true, 2.0f));
    const double firstPaint = millisSince(start);
    if (firstPaintOnly)
    {
        std::printf("  display connection, once  %8.2f ms\n", display);
        std::printf("  first paint, cold art, 2x %8.2f ms (target under 250 ms)\n", firstPaint);
        return;
    }

    double t = 10.0;
    for (int i = 0; i < 80; ++i) // past the reveal
        editor.onVBlank(t += 0.0126);

    // A playing session: the engines' activity moves every frame, so the stage animates.
    using Published = tsn::TessaronEngine::Published;
    auto& engine = const_cast<tsn::TessaronEngine&>(processor.getEngine());
    int repainted = 0;
    RetainedFrame window1, window2;
    const auto steady = [&](float scale, bool playing) {
        std::vector<double> times;
        for (int i = 0; i < 200; ++i)
        {
            if (playing)
            {
                engine.setPublished(Published::activityA, 0.3f + 0.2f * std::sin(0.37f * static_cast<float>(i)));
                engine.setPublished(Published::activityB, 0.25f + 0.2f * std::cos(0.23f * static_cast<float>(i)));
            }
            const int before = editor.stage.repaintCount();
            start = juce::Time::getHighResolutionTicks();
            editor.onVBlank(t += 0.0126);
            if (editor.stage.repaintCount() != before)
            {
                // What the stage asked for, as the peer would repaint it.
                ++repainted;
                auto area = editor.stage.pendingRepaint();
                area.offsetAll(editor.stage.getPosition());
                (scale > 1.5f ? window2 : window1).paint(editor, area, scale);
            }
            times.push_back(millisSince(start));
        }
        return median(times);
    };
    const double idle1 = steady(1.0f, false);
    const double idle2 = steady(2.0f, false);
    repainted = 0;
    const double frame1 = steady(1.0f, true);
    const double frame2 = steady(2.0f, true);

    std::vector<double> full;
    for (int i = 0; i < 30; ++i)
    {
        start = juce::Time::getHighResolutionTicks();
        window2.paint(editor, juce::RectangleList<int>(editor.getLocalBounds()), 2.0f);
        full.push_back(millisSince(start));
    }

    std::printf("editor window, message thread\n");
    std::printf("  display connection, once  %8.2f ms\n", display);
    std::printf("  first paint, cold art, 2x %8.2f ms (target under 250 ms)\n", firstPaint);
    std::printf("  steady frame, idle, 1x    %8.3f ms (target under 2 ms)\n", idle1);
    std::printf("  steady frame, idle, 2x    %8.3f ms (target under 5 ms)\n", idle2);
    std::printf("  steady frame, playing, 1x %8.3f ms (target under 2 ms; %d of 400 frames repainted the stage)\n",
                frame1, repainted);
    std::printf("  steady frame, playing, 2x %8.3f ms (target under 5 ms)\n", frame2);
    std::printf("  full repaint, 2x          %8.2f ms (target under 16 ms)\n", median(full));
}

} // namespace

int main(int argc, char** argv)
{
    // Installs the framework's lenient X error handler, as in a standalone app: a bare X
    // server with no window manager has no WM_PROTOCOLS atom.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    const juce::ScopedJuceInitialiser_GUI gui;
    TessaronDelayAudioProcessor processor;
    processor.prepareToPlay(sampleRate, blockSize);
    const juce::String option = argc > 1 ? juce::String(argv[1]) : juce::String();
    frameCosts(processor, option == "--first-paint");
    if (option == "--frames-only" || option == "--first-paint")
        return 0;

    BlockTimes closed, open;
    const auto keepBest = [](BlockTimes& best, BlockTimes t) {
        best.wall = std::min(best.wall, t.wall);
        best.cpu = std::min(best.cpu, t.cpu);
    };
    for (int r = 0; r < rounds; ++r)
    {
        keepBest(closed, round(processor, false));
        keepBest(open, round(processor, true));
    }
    processor.releaseResources();

    std::printf("processBlock, 48 kHz, %d samples, median of %d blocks, best of %d rounds\n", blockSize,
                blocksPerRound, rounds);
    std::printf("                           wall time   audio thread CPU time\n");
    std::printf("  editor closed            %8.1f us   %8.1f us\n", closed.wall, closed.cpu);
    std::printf("  editor open, animating   %8.1f us   %8.1f us\n", open.wall, open.cpu);
    std::printf("  difference               %+7.2f %%    %+7.2f %% (target within 3 %%)\n",
                (open.wall / closed.wall - 1.0) * 100.0, (open.cpu / closed.cpu - 1.0) * 100.0);
    return 0;
}
