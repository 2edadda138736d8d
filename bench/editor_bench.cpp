// What an open, animating editor costs the audio thread: processBlock's time per block with
// no editor, then with the editor open while the message thread runs its frame loop and
// paints what each frame asks for at 2x, as a window does. Both states alternate round by
// round in one process (closed-open, then open-closed, so drift falls on both sides); the
// audio thread is pinned to a CPU of its own and the message thread to another. Each round
// gives the median of its blocks; the median and the best of the rounds are reported, and the
// median of the pairs' differences (a pair's two rounds run under the same load), by wall
// time and by the audio thread's own CPU time.
// The frame costs come first: the first paint with cold art, steady frames and a full
// repaint, painted into an image the way the window's peer paints. `--frames-only` and
// `--first-paint` skip the rounds, `--rounds-only` the frame costs.

#include "core/TessaronDelayAudioProcessor.h"
#include "editor/TessaronDelayAudioProcessorEditor.h"
#include "family/art/Store.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksPerRound = 1500;
constexpr int roundPairs = 12;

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

// The plug-in formats' wrappers (VST3, LV2) and the Standalone's window hold the editor as a
// child of a component of their own, which the peer paints.
struct HostWrapper : juce::Component
{
    explicit HostWrapper(juce::Component& editor)
    {
        setSize(editor.getWidth(), editor.getHeight());
        addAndMakeVisible(editor);
    }
};

// A window repaints into the image its peer keeps, so steady frames are painted into one
// retained image rather than a fresh snapshot each time. The X11 peer renders into an ARGB
// shared-memory image and clears each region it repaints, opaque component or not.
struct RetainedFrame
{
    juce::Image image;

    // Paints `editor` as its window does, through the component that holds it, if any.
    void paint(juce::Component& editor, const juce::RectangleList<int>& area, float scale)
    {
        auto& c = editor.getParentComponent() != nullptr ? *editor.getParentComponent() : editor;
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

// The CPUs this process may run on.
std::vector<int> allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set))
                cpus.push_back(c);
    return cpus;
}

bool pinThisThread(int cpu)
{
    if (cpu < 0)
        return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof(set), &set) == 0;
}

struct RoundTimes
{
    double wall = 0.0, cpu = 0.0;
    int frames = 0;
    double seconds = 0.0; // of the timed blocks
};

// A window's frame loop on the message thread: the frame step at the display's rate and the
// repaint of what the stage asked for, painted at 2x into the window's retained image.
struct AnimatedEditor
{
    std::unique_ptr<juce::AudioProcessorEditor> made;
    TessaronDelayAudioProcessorEditor* editor = nullptr;
    std::unique_ptr<HostWrapper> host;
    RetainedFrame window;
    int frames = 0;

    explicit AnimatedEditor(TessaronDelayAudioProcessor& processor) : made(processor.createEditor())
    {
        made->setSize(1240, 840);
        host = std::make_unique<HostWrapper>(*made);
        editor = dynamic_cast<TessaronDelayAudioProcessorEditor*>(made.get());
        if (editor != nullptr)
            editor->showing = [] { return true; };
        window.paint(*made, juce::RectangleList<int>(made->getLocalBounds()), 2.0f);
    }

    // A freshly opened stage glides to the engine's values for a second or two, repainting
    // all of itself; the rounds measure the steady frames after that, so the glide is run
    // through on frames that end now, then the whole window is painted once.
    void settle()
    {
        if (editor == nullptr)
            return;
        const double now = juce::Time::getMillisecondCounterHiRes() / 1000.0;
        constexpr int glideFrames = 240;
        for (int i = glideFrames; i > 0; --i)
            editor->onVBlank(now - 0.0126 * i);
        window.paint(*made, juce::RectangleList<int>(made->getLocalBounds()), 2.0f);
    }

    void frame()
    {
        if (editor == nullptr)
            return;
        const int before = editor->stage.repaintCount();
        editor->onVBlank(juce::Time::getMillisecondCounterHiRes() / 1000.0);
        if (editor->stage.repaintCount() == before)
            return;
        ++frames;
        auto area = editor->stage.pendingRepaint();
        area.offsetAll(editor->stage.getPosition());
        window.paint(*editor, area, 2.0f);
    }

    // Frames for a while, until `done`.
    template <class Done>
    void run(Done&& done)
    {
        while (! done())
        {
            const auto next = juce::Time::getMillisecondCounterHiRes() + 16.0;
            frame();
            juce::MessageManager::getInstance()->runDispatchLoopUntil(
                std::max(1, static_cast<int>(next - juce::Time::getMillisecondCounterHiRes())));
        }
    }
};

RoundTimes round(TessaronDelayAudioProcessor& processor, bool editorOpen, int audioCpu)
{
    std::unique_ptr<AnimatedEditor> open;
    if (editorOpen)
    {
        open = std::make_unique<AnimatedEditor>(processor);
        open->settle();
        const auto until = juce::Time::getMillisecondCounterHiRes() + 100.0;
        open->run([until] { return juce::Time::getMillisecondCounterHiRes() >= until; });
        open->frames = 0;
    }

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random(7);
    std::vector<double> times, cpuTimes;
    times.reserve(blocksPerRound);
    cpuTimes.reserve(blocksPerRound);
    std::atomic<bool> finished { false };

    const auto started = juce::Time::getHighResolutionTicks();
    std::thread audio([&] {
        pinThisThread(audioCpu);
        for (int block = 0; block < blocksPerRound; ++block)
        {
            // Bursts of noise, so the stage's lamps keep moving.
            const float level = (block / 24) % 2 == 0 ? 0.25f : 0.02f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample(ch, i, (random.nextFloat() * 2.0f - 1.0f) * level);
            const auto cpuStart = threadMicros();
            const auto start = juce::Time::getHighResolutionTicks();
            processor.processBlock(buffer, midi);
            const auto end = juce::Time::getHighResolutionTicks();
            cpuTimes.push_back(threadMicros() - cpuStart);
            times.push_back(juce::Time::highResolutionTicksToSeconds(end - start) * 1e6);
        }
        finished = true;
    });

    if (open != nullptr)
        open->run([&finished] { return finished.load(); });
    else
        while (! finished)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(16);
    audio.join();
    const double seconds = millisSince(started) / 1000.0;
    const int frames = open != nullptr ? open->frames : 0;
    open.reset();
    return { median(times), median(cpuTimes), frames, seconds };
}

void processBlockRounds(TessaronDelayAudioProcessor& processor)
{
    const auto cpus = allowedCpus();
    const int audioCpu = cpus.empty() ? -1 : cpus.back();
    const int messageCpu = cpus.size() > 1 ? cpus.front() : -1;
    const bool messagePinned = pinThisThread(messageCpu);

    std::vector<double> closedWall, closedCpu, openWall, openCpu, pairedWall, pairedCpu;
    int frames = 0;
    double openSeconds = 0.0;
    const auto change = [](double open, double closed) { return (open / closed - 1.0) * 100.0; };
    for (int pair = 0; pair < roundPairs; ++pair)
    {
        const bool openFirst = pair % 2 == 1;
        const auto first = round(processor, openFirst, audioCpu);
        const auto second = round(processor, ! openFirst, audioCpu);
        const auto& open = openFirst ? first : second;
        const auto& closed = openFirst ? second : first;
        closedWall.push_back(closed.wall);
        closedCpu.push_back(closed.cpu);
        openWall.push_back(open.wall);
        openCpu.push_back(open.cpu);
        // The two rounds of a pair run back to back, under the same load.
        pairedWall.push_back(change(open.wall, closed.wall));
        pairedCpu.push_back(change(open.cpu, closed.cpu));
        frames += open.frames;
        openSeconds += open.seconds;
    }

    const auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    std::printf("processBlock, 48 kHz, %d samples: median of %d blocks per round, %d rounds each, alternated\n",
                blockSize, blocksPerRound, roundPairs);
    std::printf("  audio thread on CPU %d, message thread %s%d; editor open: %.0f stage frames a second at 2x\n",
                audioCpu, messagePinned ? "on CPU " : "unpinned, ", messagePinned ? messageCpu : 0,
                openSeconds > 0.0 ? frames / openSeconds : 0.0);
    std::printf("                           wall time            audio thread CPU time\n");
    std::printf("                           median     best      median     best\n");
    std::printf("  editor closed            %7.1f us %7.1f us  %7.1f us %7.1f us\n", median(closedWall), best(closedWall),
                median(closedCpu), best(closedCpu));
    std::printf("  editor open, animating   %7.1f us %7.1f us  %7.1f us %7.1f us\n", median(openWall), best(openWall),
                median(openCpu), best(openCpu));
    std::printf("  difference               %+7.2f %%  %+7.2f %%   %+7.2f %%  %+7.2f %%\n",
                change(median(openWall), median(closedWall)), change(best(openWall), best(closedWall)),
                change(median(openCpu), median(closedCpu)), change(best(openCpu), best(closedCpu)));
    std::printf("  median of the pairs' differences %+7.2f %%           %+7.2f %% (target within 3 %%)\n",
                median(pairedWall), median(pairedCpu));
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
    HostWrapper host(editor);
    juce::ignoreUnused(host.createComponentSnapshot(host.getLocalBounds(), true, 2.0f));
    const double firstPaint = millisSince(start);
    if (firstPaintOnly)
    {
        std::printf("  display connection, once  %8.2f ms\n", display);
        std::printf("  first paint, cold art, 2x %8.2f ms (target under 250 ms)\n", firstPaint);
        return;
    }

    // The opening: the stage's reveal, then its glide to the engine's span and depths, each
    // frame painting what the stage asks for at 2x into the window's retained image.
    double t = 10.0;
    RetainedFrame opening;
    opening.paint(editor, juce::RectangleList<int>(editor.getLocalBounds()), 2.0f);
    std::vector<double> revealing, gliding;
    for (int i = 0; i < 100; ++i)
    {
        const bool inReveal = editor.stage.reveal < 1.0f;
        const int before = editor.stage.repaintCount();
        start = juce::Time::getHighResolutionTicks();
        editor.onVBlank(t += 0.0126);
        if (editor.stage.repaintCount() == before)
            continue;
        auto area = editor.stage.pendingRepaint();
        area.offsetAll(editor.stage.getPosition());
        opening.paint(editor, area, 2.0f);
        (inReveal ? revealing : gliding).push_back(millisSince(start));
    }
    const auto worst = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
    const auto middle = [](const std::vector<double>& v) { return v.empty() ? 0.0 : median(v); };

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

    // The whole window repainted with nothing changed, as when it is uncovered: what the editor
    // keeps of its last paint is copied.
    std::vector<double> full;
    for (int i = 0; i < 30; ++i)
    {
        start = juce::Time::getHighResolutionTicks();
        window2.paint(editor, juce::RectangleList<int>(editor.getLocalBounds()), 2.0f);
        full.push_back(millisSince(start));
    }
    // The same after a change over the whole window, which paints everything again; and the
    // stage's share of that: the window's pixels under the stage cleared and painted again.
    const auto afresh = [&](juce::Component& changed) {
        std::vector<double> times;
        for (int i = 0; i < 30; ++i)
        {
            changed.repaint();
            start = juce::Time::getHighResolutionTicks();
            window2.paint(editor, juce::RectangleList<int>(changed.getBoundsInParent()), 2.0f);
            times.push_back(millisSince(start));
        }
        return median(times);
    };
    const double fullAfresh = afresh(editor);
    const double stageAlone = afresh(editor.stage);

    std::printf("editor window, message thread\n");
    std::printf("  display connection, once  %8.2f ms\n", display);
    std::printf("  first paint, cold art, 2x %8.2f ms (target under 250 ms)\n", firstPaint);
    std::printf("  opening, reveal, 2x       %8.3f ms median, %.3f ms worst of %d frames\n", middle(revealing),
                worst(revealing), static_cast<int>(revealing.size()));
    std::printf("  opening, glide, 2x        %8.3f ms median, %.3f ms worst of %d frames\n", middle(gliding),
                worst(gliding), static_cast<int>(gliding.size()));
    std::printf("  steady frame, idle, 1x    %8.3f ms (target under 2 ms)\n", idle1);
    std::printf("  steady frame, idle, 2x    %8.3f ms (target under 5 ms)\n", idle2);
    std::printf("  steady frame, playing, 1x %8.3f ms (target under 2 ms; %d of 400 frames repainted the stage)\n",
                frame1, repainted);
    std::printf("  steady frame, playing, 2x %8.3f ms (target under 5 ms)\n", frame2);
    std::printf("  full repaint, 2x          %8.2f ms (target under 16 ms)\n", median(full));
    std::printf("  full repaint, afresh, 2x  %8.2f ms (everything painted again)\n", fullAfresh);
    std::printf("  stage repaint, afresh, 2x %8.2f ms\n", stageAlone);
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
    if (option != "--rounds-only")
        frameCosts(processor, option == "--first-paint");
    if (option == "--frames-only" || option == "--first-paint")
        return 0;

    processBlockRounds(processor);
    processor.releaseResources();
    return 0;
}
