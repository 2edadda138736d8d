/*
 * Drives the complete processor the way a host would and checks the answers, published values and
 * audio that come back. A typical test sets parameters, runs a buffer through render in blocks and
 * then compares samples, often against a second processor that differs in one setting. Values
 * normally go in through setValue; writing to raw instead bypasses the parameter object, which
 * lets a test plant fractions or non-finite numbers. The order of setting and preparing matters:
 * Prepared is already prepared when a test changes its parameters, while the tests about starting
 * levels set them first.
 */
#include "ProcessorTestSupport.h"

#include "editor/TessaronDelayAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace juce
{
// JUCE defines this function but leaves it out of its public headers, so it is declared here. The
// namespace and parameter list have to match the library's own, or the test program does not link.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

using namespace tsn::testing;
using Published = tsn::TessaronEngine::Published;

namespace
{
// NaN compares unequal even to itself, so the tests store it and then check the value or sound it
// is replaced by.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Runs the messages that are already queued and returns how many there were. It must be called on
// the message thread while the message manager still exists.
int drainMessages()
{
    // Passing true makes the call return false on an empty queue instead of waiting for a message.
    // The limit of 1000 ends the loop even if handling a message keeps posting another one.
    int n = 0;
    while (n < 1000 && juce::dispatchNextMessageOnSystemQueue(true))
        ++n;
    return n;
}

// Both engines repeating within the first 50 ms, only the wet signal heard.
const std::vector<std::pair<const char*, float>> shortTimes {
    { "a_sync", 0 }, { "a_time", 40 }, { "b_sync", 0 }, { "b_time", 25 }, { "mix", 100 }
};

// A processor prepared at 48 kHz with the given layout.
struct Prepared
{
    // The layout is set before prepareToPlay so that preparation sees the final channel counts.
    // The block size is only what the processor is told to expect; a test may still render longer
    // blocks.
    explicit Prepared(int blockSize = 512,
                      juce::AudioProcessor::BusesLayout busLayout = layout(juce::AudioChannelSet::stereo(),
                                                                           juce::AudioChannelSet::stereo()))
    {
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow. A refused layout is therefore reported, but the test goes on.
        EXPECT_TRUE(p.setBusesLayout(busLayout));
        p.prepareToPlay(48000.0, blockSize);
    }

    TessaronDelayAudioProcessor p;
};
} // namespace

TEST(TessaronDelayAudioProcessor, AnswersTheHostsQuestions)
{
    TessaronDelayAudioProcessor p;
    EXPECT_EQ(p.getName(), "Belvarine Delay");
    EXPECT_DOUBLE_EQ(p.getTailLengthSeconds(), 10.0);
    EXPECT_FALSE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_EQ(p.getLatencySamples(), 0);
    EXPECT_FALSE(p.supportsDoublePrecisionProcessing());
    EXPECT_TRUE(p.hasEditor());
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_FALSE(p.activeSlotIsB.load());
    EXPECT_EQ(p.dspRevision.load(), 2);
    EXPECT_EQ(p.getTotalNumInputChannels(), 2);
    EXPECT_EQ(p.getTotalNumOutputChannels(), 2);

    ASSERT_NE(p.getBypassParameter(), nullptr);
    // The pointers are compared, not the values: the host's bypass switch has to be the very
    // parameter held in the tree, so that both always agree.
    EXPECT_EQ(p.getBypassParameter(), p.parameters.getParameter("bypass"));

    // The undo interface is looked up by a cast from the processor, so the processor class has to
    // derive publicly from it for callers that only know the base type.
    auto* owner = dynamic_cast<tamrel::GuardedUndoOwner*>(&p);
    ASSERT_NE(owner, nullptr);
    EXPECT_NE(owner->guardedUndo(), nullptr);
}

TEST(TessaronDelayAudioProcessor, AcceptsMonoOrStereoOnEachSideOnly)
{
    using Set = juce::AudioChannelSet;
    // Each side must carry one or two channels. The last four rows change one side at a time to
    // six channels or none, so a check that looked at only the input or only the output would
    // fail.
    const struct
    {
        Set in, out;
        bool accepted;
    } cases[] = {
        { Set::mono(), Set::mono(), true },          { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), true },        { Set::stereo(), Set::stereo(), true },
        { Set::create5point1(), Set::stereo(), false }, { Set::stereo(), Set::create5point1(), false },
        { Set::stereo(), Set::disabled(), false },   { Set::disabled(), Set::stereo(), false },
    };
    TessaronDelayAudioProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE((c.in.getDescription() + " -> " + c.out.getDescription()).toStdString());
        EXPECT_EQ(p.checkBusesLayoutSupported(layout(c.in, c.out)), c.accepted);
    }
}

TEST(TessaronDelayAudioProcessor, SlotsStartAsSeparateCopiesOfTheDefaults)
{
    TessaronDelayAudioProcessor p;
    // A juce::ValueTree is a handle to shared data, and copying the handle does not copy the
    // contents. Two slots could look equal here and still be one tree, which is why the test goes
    // on to change one of them.
    auto a = p.getSlotTree(false);
    auto b = p.getSlotTree(true);
    ASSERT_TRUE(a.isValid());
    ASSERT_TRUE(b.isValid());
    EXPECT_TRUE(a.isEquivalentTo(b));
    EXPECT_TRUE(a.isEquivalentTo(p.parameters.copyState()));

    // getChild returns a handle to the same node, so this writes into slot A itself. Slot B and
    // the live state must not follow. The number only has to differ from that parameter's default.
    a.getChild(0).setProperty("value", 0.25, nullptr);
    EXPECT_FALSE(a.isEquivalentTo(b));
    EXPECT_TRUE(b.isEquivalentTo(p.parameters.copyState()));
}

TEST(TessaronDelayAudioProcessor, HoldsOneFallbackPerParameterWithItsDefault)
{
    TessaronDelayAudioProcessor p;
    const auto& fallbacks = p.getFallbacks();
    // Adding or removing a parameter changes this count. It is fatal on a mismatch because the
    // loop below uses the same index for the fallbacks and for the host's parameter list.
    ASSERT_EQ(fallbacks.size(), 55u);
    for (size_t i = 0; i < fallbacks.size(); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p.getParameters()[static_cast<int>(i)]);
        ASSERT_NE(ranged, nullptr);
        SCOPED_TRACE(ranged->getParameterID().toStdString());
        // Pointer equality shows that the entry refers to the live raw value and not to a copy,
        // and that the fallbacks keep the host's parameter order.
        EXPECT_EQ(fallbacks[i].first, p.parameters.getRawParameterValue(ranged->getParameterID()));
        EXPECT_FLOAT_EQ(fallbacks[i].second, ranged->convertFrom0to1(ranged->getDefaultValue()));
    }
    // The loop only compares the fallbacks with the parameters' own defaults, so it would still
    // pass if both were wrong together. This fixed value ties one of them down.
    EXPECT_FLOAT_EQ(fallbacks[2].second, 500.0f); // a_time
}

TEST(TessaronDelayAudioProcessor, ConstructsWithoutAMessageManagerAndLeavesThePumpStopped)
{
    // The message manager is one object for the whole process. If an earlier test created it,
    // neither the stopped timer nor the final null check would say anything about this processor.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        GTEST_SKIP() << "another test left a message manager behind";

    auto p = std::make_unique<TessaronDelayAudioProcessor>();
    ASSERT_NE(p->midiLearn.getPump(), nullptr);
    EXPECT_FALSE(p->midiLearn.getPump()->isTimerRunning());
    EXPECT_EQ(p->midiLearn.status, "Nothing received");
    p.reset();
    // Checked after destruction as well, because neither the constructor nor the destructor may
    // bring a message manager into being.
    EXPECT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
}

TEST(TessaronDelayAudioProcessor, WithAMessageLoopRunsThePumpAndMakesTheEditor)
{
    // Declared first so that it is destroyed last: the processor, its timer and the editor need
    // the message manager for as long as they live.
    const juce::ScopedJuceInitialiser_GUI gui;
    auto p = std::make_unique<TessaronDelayAudioProcessor>();
    auto* pump = p->midiLearn.getPump();
    ASSERT_NE(pump, nullptr);
    EXPECT_TRUE(pump->isTimerRunning());
    EXPECT_EQ(pump->getTimerInterval(), 10);

    {
        // The inner scope destroys the editor before the processor is reset below, since an editor
        // refers to its processor.
        std::unique_ptr<juce::AudioProcessorEditor> editor(p->createEditor());
        ASSERT_NE(dynamic_cast<TessaronDelayAudioProcessorEditor*>(editor.get()), nullptr);
        EXPECT_EQ(editor->getWidth(), 1240);
        EXPECT_EQ(editor->getHeight(), 840);

        // Painting at half scale gives a 620 by 420 image, which is quicker to scan. The pixel
        // near the corner is taken as background, and the first pixel of another colour ends both
        // loops.
        const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 0.5f);
        const auto corner = image.getPixelAt(2, 2);
        bool drewText = false;
        for (int y = 0; y < image.getHeight() && !drewText; ++y)
            for (int x = 0; x < image.getWidth() && !drewText; ++x)
                drewText = image.getPixelAt(x, y) != corner;
        EXPECT_TRUE(drewText);
    }

    // Destroyed off the message thread, the pump's deletion is posted to the loop.
    std::thread([&p] { p.reset(); }).join();
    // The join has finished by now, so whatever the destructor posted is already in the queue. At
    // least one message must be found, and it has to run while the message manager is still there.
    EXPECT_GE(drainMessages(), 1);
}

TEST(TessaronDelayAudioProcessor, SnapshotsAreTakenFromTheRawValues)
{
    TessaronDelayAudioProcessor p;
    // These values go straight into the raw atomics, so no range or step corrects them first. That
    // is how a switch can hold 0.6 and a choice 2.5, and the snapshot has to cope with both.
    const struct
    {
        const char* suffix;
        float value;
    } rawValues[] = {
        { "on", 0.6f },        { "sync", 0.5f },      { "time", 123.5f },    { "division", 2.5f },
        { "timeMode", 0.49f }, { "feedback", 120.0f }, { "character", 2.5f }, { "age", 45.0f },
        { "noise", 0.4f },     { "filterType", 1.5f }, { "filterFreq", 1234.0f }, { "filterRes", 50.0f },
        { "drive", 30.0f },    { "diffuse", 70.0f },   { "pitch", -7.25f },   { "pitchMode", 0.5f },
        { "depth", -40.0f },   { "pan", 60.0f },       { "width", 150.0f },   { "level", -6.5f },
        { "reverse", 1.0f },
    };
    for (const auto& r : rawValues)
        raw(p, tsn::param::engineId(1, r.suffix)).store(r.value);

    // The snapshot does three kinds of conversion: switches compare against 0.5, choices round to
    // the nearest index, and percentages become fractions, so a feedback of 120 reads as 1.2.
    // Times, frequencies, pitch and level pass through unchanged.
    const auto b = p.snapshotEngine(1);
    EXPECT_TRUE(b.on);
    EXPECT_FALSE(b.sync); // not above 0.5
    EXPECT_FLOAT_EQ(b.time, 123.5f);
    EXPECT_EQ(b.division, 3); // halves away from zero
    EXPECT_EQ(b.timeMode, 0);
    EXPECT_FLOAT_EQ(b.feedback, 1.2f);
    EXPECT_EQ(b.character, 3);
    EXPECT_FLOAT_EQ(b.age, 0.45f);
    EXPECT_FALSE(b.noise);
    EXPECT_EQ(b.filterType, 2);
    EXPECT_FLOAT_EQ(b.filterFreq, 1234.0f);
    EXPECT_FLOAT_EQ(b.filterRes, 0.5f);
    EXPECT_FLOAT_EQ(b.drive, 0.3f);
    EXPECT_FLOAT_EQ(b.diffuse, 0.7f);
    EXPECT_FLOAT_EQ(b.pitch, -7.25f);
    // The same raw 0.5 gives 1 here but false for sync above, because this is a choice that rounds
    // and sync is a switch that must exceed 0.5.
    EXPECT_EQ(b.pitchMode, 1);
    EXPECT_FLOAT_EQ(b.depth, -0.4f);
    EXPECT_FLOAT_EQ(b.pan, 0.6f);
    EXPECT_FLOAT_EQ(b.width, 1.5f);
    EXPECT_FLOAT_EQ(b.level, -6.5f);
    EXPECT_TRUE(b.reverse);

    // Engine A still reads its own defaults.
    const auto a = p.snapshotEngine(0);
    // Only ids of engine index 1 were written, so a mix-up of the two engines would show in these
    // values. The defaults are converted too: 38 percent reads as 0.38.
    EXPECT_FLOAT_EQ(a.time, 500.0f);
    EXPECT_EQ(a.division, 13);
    EXPECT_FLOAT_EQ(a.feedback, 0.38f);
    EXPECT_FLOAT_EQ(a.depth, 0.25f);
}

TEST(TessaronDelayAudioProcessor, NonFiniteRawValuesReadAsTheirDefaults)
{
    TessaronDelayAudioProcessor p;
    // Moved away from the default of 500 first. If the snapshot fell back to the last good value
    // instead of the default, it would return 900.
    setValue(p, "a_time", 900.0f);
    raw(p, "a_time").store(notANumber);
    raw(p, "a_feedback").store(inf);
    raw(p, "b_level").store(-inf);
    raw(p, "b_division").store(notANumber);

    const auto a = p.snapshotEngine(0);
    const auto b = p.snapshotEngine(1);
    EXPECT_FLOAT_EQ(a.time, 500.0f);
    EXPECT_FLOAT_EQ(a.feedback, 0.38f);
    EXPECT_FLOAT_EQ(b.level, -3.0f);
    // Engine A's default division is 13 in the test above, so 11 also shows that the fallback
    // belongs to this parameter and is not shared between the engines.
    EXPECT_EQ(b.division, 11);
}

// A "mix" that is not a number sounds exactly like the default mix of 22 %.
TEST(TessaronDelayAudioProcessor, NonFiniteGlobalValuesSoundLikeTheirDefaults)
{
    Prepared healed, reference;
    setValue(reference.p, "mix", 22.0f);
    // The 80 only separates the default from the last valid setting. No block is rendered before
    // the NaN replaces it, so 80 never reaches the audio and leaves no trace in the delay or in a
    // ramp.
    setValue(healed.p, "mix", 80.0f);
    raw(healed.p, "mix").store(notANumber);

    // Both processors get copies of one noise buffer, and the result must match with a difference
    // of exactly zero. That holds only if the replaced value takes the same path as a real 22.
    auto input = noise(2, 4096, 7);
    auto healedOut = input, referenceOut = input;
    render(healed.p, healedOut, 512);
    render(reference.p, referenceOut, 512);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(maxDifference(healedOut.getReadPointer(ch), referenceOut.getReadPointer(ch), 4096), 0.0f);
}

// Every parameter at each end of its range, and as a raw value that is not a number,
// still gives finite output.
TEST(TessaronDelayAudioProcessor, EveryParameterAtItsEndsOrNotANumberGivesFiniteOutput)
{
    // One processor serves every round and is not prepared again between them. A non-finite sample
    // that got into a delay line or filter could therefore also surface in a later round, not just
    // in its own.
    Prepared prepared(256);
    auto& p = prepared.p;
    for (auto* base : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(base);
        ASSERT_NE(ranged, nullptr);
        const auto id = ranged->getParameterID();
        for (int variant = 0; variant < 3; ++variant)
        {
            SCOPED_TRACE(id.toStdString() + " variant " + std::to_string(variant));
            if (variant == 2)
                raw(p, id).store(notANumber);
            else
                ranged->setValueNotifyingHost(variant == 0 ? 0.0f : 1.0f);

            // 1024 samples in blocks of 256 give each setting four blocks. The seed depends on the
            // variant, so the three rounds of a parameter use different noise.
            auto buffer = noise(2, 1024, static_cast<std::uint32_t>(variant + 3), 1.0f);
            render(p, buffer, 256);
            EXPECT_TRUE(allFinite(buffer));
        }
        // Back to the default before the next parameter, which also replaces the NaN in the raw
        // value. Each parameter is thus tried while the others rest at their defaults.
        ranged->setValueNotifyingHost(ranged->getDefaultValue());
    }
}

TEST(TessaronDelayAudioProcessor, MonoInputReachesBothSidesOfTheEngine)
{
    using Set = juce::AudioChannelSet;
    Prepared monoIn(512, layout(Set::mono(), Set::stereo()));
    Prepared stereoIn(512, layout(Set::stereo(), Set::stereo()));
    // The short times matter here: 8192 samples last about 171 ms, while repeats after 25 and 40
    // ms arrive at samples 1200 and 1920. Wet sound is therefore present for most of the
    // comparison.
    for (auto* p : { &monoIn.p, &stereoIn.p })
        for (const auto& [id, value] : shortTimes)
            setValue(*p, id, value);

    // The host hands a mono-input plug-in a buffer whose second channel is only output space.
    auto source = noise(1, 8192, 11);
    juce::AudioBuffer<float> fromMono(2, 8192), fromStereo(2, 8192);
    // A new AudioBuffer holds arbitrary samples. Clearing it leaves the second channel silent, so
    // any sound found there afterwards was put there by the processor.
    fromMono.clear();
    fromMono.copyFrom(0, 0, source, 0, 0, 8192);
    fromStereo.copyFrom(0, 0, source, 0, 0, 8192);
    fromStereo.copyFrom(1, 0, source, 0, 0, 8192);

    render(monoIn.p, fromMono, 512);
    render(stereoIn.p, fromStereo, 512);

    // The engines see the same signal; only the mono-input flag of the engine differs,
    // which changes nothing outside ping-pong.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LT(maxDifference(fromMono.getReadPointer(ch), fromStereo.getReadPointer(ch), 8192), 1e-6f);
    // Two silent outputs would also match. This requires real sound on the right side in the
    // second half of the render.
    EXPECT_GT(fromMono.getMagnitude(1, 4096, 4096), 0.01f);
}

// A one-channel buffer carries the average of the engine's two sides, also when the
// block is longer than the prepared size.
TEST(TessaronDelayAudioProcessor, OneChannelBuffersCarryTheAverageOfBothSides)
{
    using Set = juce::AudioChannelSet;
    Prepared monoOut(64, layout(Set::mono(), Set::mono()));
    Prepared stereoOut(64, layout(Set::mono(), Set::stereo()));
    for (auto* p : { &monoOut.p, &stereoOut.p })
    {
        for (const auto& [id, value] : shortTimes)
            setValue(*p, id, value);
        setValue(*p, "a_pan", -80.0f); // make the two sides differ
    }

    auto source = noise(1, 6000, 5);
    // The first buffer is filled completely by its copy, but the second one has a channel that
    // receives no input and so needs clearing.
    juce::AudioBuffer<float> one(1, 6000), two(2, 6000);
    one.copyFrom(0, 0, source, 0, 0, 6000);
    two.clear();
    two.copyFrom(0, 0, source, 0, 0, 6000);

    render(monoOut.p, one, 1000); // blocks longer than the prepared 64
    render(stereoOut.p, two, 1000);

    float largest = 0.0f, sidesApart = 0.0f;
    for (int i = 0; i < 6000; ++i)
    {
        // The expected sample is worked out from the stereo render: sides of 0.4 and 0.2 must give
        // 0.3 in the one-channel output.
        const float average = (two.getSample(0, i) + two.getSample(1, i)) * 0.5f;
        largest = std::max(largest, std::abs(one.getSample(0, i) - average));
        sidesApart = std::max(sidesApart, std::abs(two.getSample(0, i) - two.getSample(1, i)));
    }
    EXPECT_LT(largest, 1e-6f);
    // If both sides were alike, passing on just the left one would satisfy the average too. The
    // panned engine has to make them differ clearly for the check above to mean something.
    EXPECT_GT(sidesApart, 0.01f);
}

TEST(TessaronDelayAudioProcessor, OneChannelBlockBeforePrepareIsSilent)
{
    // There is no prepareToPlay here on purpose. The buffer starts as noise, so silence can only
    // come from the processor overwriting it, not from leaving it alone.
    TessaronDelayAudioProcessor p;
    auto buffer = noise(1, 300, 2);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(0, 0, 300), 0.0f);
}

TEST(TessaronDelayAudioProcessor, ClampsTheHostTempoAndKeepsTheLastOne)
{
    // The rows run in order on one processor and build on each other. A tempo of 10 is raised to
    // 20 and 1500 is lowered to 999, then 140 has to survive the two rows without a tempo and the
    // NaN row. The last row shows that the lower limit itself is accepted.
    const struct
    {
        bool hasPosition;
        std::optional<double> bpm;
        float expected;
    } steps[] = {
        { true, std::nullopt, 120.0f }, // never reported: 120
        { true, 10.0, 20.0f },
        { true, 1500.0, 999.0f },
        { true, 140.0, 140.0f },
        { true, std::nullopt, 140.0f }, // a position without a tempo keeps the last
        { false, std::nullopt, 140.0f }, // as does no position at all
        { true, std::numeric_limits<double>::quiet_NaN(), 140.0f },
        { true, 20.0, 20.0f },
    };

    Prepared prepared(128);
    TestPlayHead head;
    prepared.p.setPlayHead(&head);
    for (const auto& step : steps)
    {
        head.hasPosition = step.hasPosition;
        head.bpm = step.bpm;
        auto buffer = noise(2, 128);
        render(prepared.p, buffer, 128);
        EXPECT_FLOAT_EQ(published(prepared.p, Published::tempo), step.expected);
    }
    // The play head is declared after the processor and so is destroyed before it. Detaching it
    // keeps the processor from holding a pointer to a dead object.
    prepared.p.setPlayHead(nullptr);
}

TEST(TessaronDelayAudioProcessor, AnEmptyBlockTouchesNothing)
{
    Prepared prepared(128);
    TestPlayHead head;
    head.bpm = 150.0;
    prepared.p.setPlayHead(&head);
    setValue(prepared.p, "freeze", 1.0f);

    // Hosts may send blocks without samples. The tempo of 150 and the freeze are both waiting at
    // this point, yet the published values must stay at 120 and 0.
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    prepared.p.processBlock(empty, midi);
    EXPECT_FLOAT_EQ(published(prepared.p, Published::tempo), 120.0f);
    EXPECT_FLOAT_EQ(published(prepared.p, Published::freeze), 0.0f);

    // The same settings take effect with the first block that has samples, so the empty block
    // neither used them up nor lost them.
    auto buffer = noise(2, 128);
    render(prepared.p, buffer, 128);
    EXPECT_FLOAT_EQ(published(prepared.p, Published::tempo), 150.0f);
    EXPECT_FLOAT_EQ(published(prepared.p, Published::freeze), 1.0f);
    prepared.p.setPlayHead(nullptr);
}

// The first block after prepare starts at the target levels: no ramp from the old ones.
TEST(TessaronDelayAudioProcessor, FirstBlockAfterPrepareStartsOnTarget)
{
    const struct
    {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
        bool outputIsInput; // else silent
    } cases[] = {
        { "bypass", { { "bypass", 1.0f } }, true },
        { "kill dry at mix 0", { { "killDry", 1.0f }, { "mix", 0.0f } }, false },
        { "output trim down at mix 0", { { "mix", 0.0f }, { "outTrim", -24.0f }, { "killDry", 1.0f } }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TessaronDelayAudioProcessor p;
        for (const auto& [id, value] : c.settings)
            setValue(p, id, value);
        // Parameters come first and preparation second, so preparation can take the current values
        // as its starting levels. With the order reversed the first block could ramp towards them,
        // and the exact silence expected below would fail.
        p.prepareToPlay(48000.0, 256);

        const auto input = noise(2, 256, 9);
        auto buffer = input;
        render(p, buffer, 256);
        for (int ch = 0; ch < 2; ++ch)
        {
            if (c.outputIsInput)
                EXPECT_LT(maxDifference(buffer.getReadPointer(ch), input.getReadPointer(ch), 256), 1e-6f);
            else
                EXPECT_EQ(buffer.getMagnitude(ch, 0, 256), 0.0f);
        }
    }
}

// In Mid/Side engine A is the centre: its pan has no effect there, unlike in Dual.
TEST(TessaronDelayAudioProcessor, MidSideIgnoresPan)
{
    // Every call builds its own processor, so all four renders start from the same state and
    // noise. The routing and the pan are the only things that can make them differ.
    const auto renderWith = [](int routing, float pan) {
        Prepared prepared(512);
        setValue(prepared.p, "routing", static_cast<float>(routing));
        setValue(prepared.p, "a_pan", pan);
        setValue(prepared.p, "mix", 100.0f);
        auto buffer = noise(2, 24000, 4);
        render(prepared.p, buffer, 512);
        return buffer;
    };

    const auto midSidePanned = renderWith(3, -100.0f);
    const auto midSideCentred = renderWith(3, 0.0f);
    const auto dualPanned = renderWith(0, -100.0f);
    const auto dualCentred = renderWith(0, 0.0f);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ(maxDifference(midSidePanned.getReadPointer(ch), midSideCentred.getReadPointer(ch), 24000), 0.0f);
        // The Dual pair is the control: it proves that pan is audible within these 24000 samples,
        // and so that the equality in Mid/Side is not just silence.
        EXPECT_GT(maxDifference(dualPanned.getReadPointer(ch), dualCentred.getReadPointer(ch), 24000), 0.01f);
    }
}

// The repeat lands where the settings put it: free time 100 ms is 4800 samples at 48 kHz.
TEST(TessaronDelayAudioProcessor, PlacesTheFirstRepeatAtTheFreeTime)
{
    Prepared prepared(512);
    auto& p = prepared.p;
    // Everything that could smear or colour the repeat is turned off, and so is engine B. With the
    // mix at 100 and the dry signal removed, the input pulse cannot be mistaken for the peak.
    for (const auto& [id, value] : std::vector<std::pair<const char*, float>> {
             { "a_sync", 0 }, { "a_time", 100 }, { "a_character", 0 }, { "a_age", 0 }, { "a_noise", 0 },
             { "a_drive", 0 }, { "a_diffuse", 0 }, { "a_depth", 0 }, { "b_on", 0 }, { "mix", 100 },
             { "killDry", 1 } })
        setValue(p, id, value);

    // 9600 samples are 200 ms. A second repeat, 4800 samples after the first, would fall just past
    // the end and cannot compete for the peak.
    auto buffer = impulse(2, 9600);
    render(p, buffer, 512);
    const auto* left = buffer.getReadPointer(0);
    int peak = 0;
    for (int i = 1; i < 9600; ++i)
        if (std::abs(left[i]) > std::abs(left[peak]))
            peak = i;
    EXPECT_NEAR(peak, 4800, 2);
    EXPECT_GT(std::abs(left[peak]), 0.3f);
    // The silence is checked only up to sample 4700, which leaves 100 samples for a repeat that
    // spreads slightly ahead of its peak.
    EXPECT_LT(buffer.getMagnitude(0, 0, 4700), 0.01f);
}

TEST(TessaronDelayAudioProcessor, DefaultProgramResetsAllButTheSessionSwitches)
{
    TessaronDelayAudioProcessor p;
    for (const auto& [id, value] : std::vector<std::pair<const char*, float>> {
             { "a_time", 900 }, { "mix", 64 }, { "bypass", 1 }, { "killDry", 1 }, { "routing", 2 } })
        setValue(p, id, value);

    // A negative index is deliberate: it must act like program 0, which is confirmed by the reset
    // values as well as by the reported index.
    p.setCurrentProgram(-3);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "Default");
    EXPECT_FLOAT_EQ(raw(p, "a_time").load(), 500.0f);
    EXPECT_FLOAT_EQ(raw(p, "mix").load(), 22.0f);
    EXPECT_FLOAT_EQ(raw(p, "routing").load(), 0.0f);
    EXPECT_FLOAT_EQ(raw(p, "bypass").load(), 1.0f);
    EXPECT_FLOAT_EQ(raw(p, "killDry").load(), 1.0f);
    EXPECT_EQ(p.shownPreset.read().programIndex, 0);
    EXPECT_EQ(p.shownPreset.programCount.load(), 1);

    // With the lock on, loading the program again must leave the mix at 64, although the same call
    // set it to 22 before.
    setValue(p, "mixLock", 1.0f);
    setValue(p, "mix", 64.0f);
    p.setCurrentProgram(0);
    EXPECT_FLOAT_EQ(raw(p, "mix").load(), 64.0f);
}

TEST(TessaronDelayAudioProcessor, StateRoundTripsIntoASecondInstance)
{
    TessaronDelayAudioProcessor first, second;
    setValue(first, "a_time", 321.0f);
    setValue(first, "routing", 3.0f);
    juce::MemoryBlock blob;
    first.getStateInformation(blob);

    // The tolerance on the time allows for rounding on the way through the normalised value and
    // the stored state. The routing is a whole index and has to arrive unchanged.
    second.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    EXPECT_NEAR(raw(second, "a_time").load(), 321.0f, 0.01f);
    EXPECT_FLOAT_EQ(raw(second, "routing").load(), 3.0f);

    // Bytes that are not a state must be ignored. The time loaded from the valid blob has to
    // remain, not fall back to its default.
    const char junk[] = "not a state";
    second.setStateInformation(junk, sizeof(junk));
    EXPECT_NEAR(raw(second, "a_time").load(), 321.0f, 0.01f);
}
