/*
 * Checks user presets from end to end: the adapter made by the processor captures parameter
 * values, the text goes to a file, and loading brings the values back. The fixture keeps all of
 * this inside a scratch folder, and its members depend on the order in which they are declared.
 * Most tests record every parameter as exact bits, load or refuse a preset, and compare again, so
 * an unwanted change to any parameter shows. Presets carry normalised values, while setValue takes
 * the parameter's own units.
 */
#include "ProcessorTestSupport.h"

#include "presets/Adapter.h"
#include "presets/AtomicWrite.h"
#include "presets/PresetFormat.h"
#include "presets/PresetNames.h"
#include "tests/presets/ScratchFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <map>
#include <thread>

using namespace tsn::testing;
using presets_test::ScopedHomes;
using presets_test::ScratchFolder;
using tamrel::presets::Preset;
using tamrel::presets::Result;

namespace
{
using Values = std::map<std::string, std::uint32_t>; // id -> bits of the normalised value

// The order counts, because this list is compared directly with the adapter's excluded ids. The
// tests also use it to leave these three out of what a preset may change.
const std::vector<std::string> sessionIds { "bypass", "mixLock", "killDry" };

// Every parameter by id, as the bits of its normalised value: compares exactly.
Values allValues(TessaronDelayAudioProcessor& p)
{
    Values values;
    // A parameter without an id cannot be a key and is passed over. The map is sorted by id, so
    // two instances compare regardless of parameter order.
    for (auto* parameter : p.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
            values[withId->getParameterID().toStdString()] = std::bit_cast<std::uint32_t>(withId->getValue());
    return values;
}

// Counts what the host hears while a preset loads.
struct HostEars : juce::AudioProcessorListener
{
    // Keyed by parameter index and overwritten on each call, so it holds the last value the host
    // was told and not how often it was told.
    std::map<int, float> changed;
    // Begin and end both add to one counter, so a single complete gesture would already give 2.
    // The tests expect 0.
    int gestures = 0;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override { changed[index] = value; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++gestures; }
};

// A processor on a message thread whose preset folders lie in a scratch folder: the
// account's data folder under a fake home, and a different XDG_DATA_HOME in the role of
// a sandboxed host's.
class UserPresetAdapterTest : public ::testing::Test
{
protected:
    // Members are built from top to bottom and destroyed in reverse. The message manager and the
    // redirected home folders must exist before the processor and its adapter, and stay until both
    // are gone.
    const juce::ScopedJuceInitialiser_GUI gui;
    ScratchFolder scratch;
    ScopedHomes homes { scratch / "home", scratch / "home", scratch / "sandbox-data" };
    TessaronDelayAudioProcessor p;
    // The adapter keeps a pointer to the processor, so it has to come after it and must not
    // outlive it. Each test gets its own copy, which it may change freely.
    tamrel::presets::Adapter adapter = p.makeUserPresetAdapter();

    std::string accountFolder() const { return scratch / "home/.local/share/Tamrel Audio/Presets/Belvarine Delay"; }

    std::string presetPath(const std::string& name) const
    {
        // The file name comes from fileStemFor and not from the raw preset name, so the test
        // writes to the name the preset code itself would choose.
        return accountFolder() + "/" + tamrel::presets::fileStemFor(name) + ".tmpreset";
    }

    // Writes the preset the way the save action does and returns its path.
    std::string save(const Preset& preset)
    {
        std::string text;
        // EXPECT is used because a function that returns a value cannot contain ASSERT. After a
        // failure the path is still returned, and the test goes on to fail at the load.
        EXPECT_EQ(tamrel::presets::serialize(preset, text).code, 0);
        const auto path = presetPath(preset.name);
        EXPECT_TRUE(tamrel::files::writeTextFileAtomic(path, text));
        return path;
    }

    // Every covered parameter at a random value off its default; switches at 0 or 1.
    void scramble(std::uint32_t seed)
    {
        // A fixed seed gives the same values on each run, so a failure can be repeated. Only
        // covered parameters move; the session switches stay where the test left them.
        juce::Random random(seed);
        for (auto* parameter : tamrel::presets::coveredParameters(adapter))
            parameter->setValueNotifyingHost(parameter->isBoolean() ? (random.nextBool() ? 1.0f : 0.0f)
                                                                    : random.nextFloat());
    }

    Preset presetWith(std::vector<std::pair<std::string, float>> params, std::string name = "Hand Made")
    {
        // The product code has to equal the adapter's, or applying the preset would be refused
        // before a single value is looked at. The last member, the extras, stays empty.
        return Preset { "Zd4k", std::move(name), std::move(params), {} };
    }
};

} // namespace

TEST_F(UserPresetAdapterTest, DescribesThisProductsPresets)
{
    EXPECT_EQ(adapter.processor, &p);
    EXPECT_EQ(adapter.product, "Zd4k");
    EXPECT_EQ(adapter.folder, "Belvarine Delay");
    EXPECT_EQ(adapter.excludedIds, sessionIds);
    EXPECT_EQ(adapter.shown, &p.shownPreset);
    EXPECT_TRUE(adapter.explicitDirectories.empty());
    // An empty std::function converts to false, so this one line shows that all four optional
    // hooks are unset by default.
    EXPECT_FALSE(adapter.beforeLoad || adapter.afterLoad || adapter.addExtras || adapter.applyExtras);

    const auto store = adapter.makeStore();
    EXPECT_EQ(store.product, "Zd4k");
    // The order is part of the check: the account's folder comes first and the sandbox's own data
    // folder second.
    EXPECT_THAT(store.directories,
                ::testing::ElementsAre(accountFolder(),
                                       scratch / "sandbox-data/Tamrel Audio/Presets/Belvarine Delay"));

    // All parameters but the session ones, in the order the host sees them.
    std::vector<std::string> expected;
    // The expected list is built from the processor's own parameters, so it need not be kept by
    // hand. The cast to a reference throws if a parameter has no id, which fails the test at once.
    for (auto* parameter : p.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID&>(*parameter).getParameterID().toStdString();
        if (std::find(sessionIds.begin(), sessionIds.end(), id) == sessionIds.end())
            expected.push_back(id);
    }
    std::vector<std::string> covered;
    for (auto* parameter : tamrel::presets::coveredParameters(adapter))
        covered.push_back(parameter->getParameterID().toStdString());
    // That is 55 parameters less the three session ones. The fixed count would also notice a
    // parameter that vanished from both lists at the same time.
    EXPECT_EQ(covered.size(), 52u);
    EXPECT_EQ(covered, expected);
}

TEST_F(UserPresetAdapterTest, MixLockKeepsOnlyTheMix)
{
    // The function is fetched once and called after each change of the lock. It must therefore
    // read the switch at the time of the call and not remember its state from when the adapter was
    // made.
    const auto& skip = adapter.skipOnLoad;
    ASSERT_TRUE(skip);
    setValue(p, "mixLock", 0.0f);
    EXPECT_FALSE(skip("mix"));
    setValue(p, "mixLock", 1.0f);
    EXPECT_TRUE(skip("mix"));
    for (const char* other : { "mixLock", "a_level", "Mix", "" })
        EXPECT_FALSE(skip(other)) << other;
}

TEST_F(UserPresetAdapterTest, CapturedFileLoadsBackToTheSameValuesAndShowsItsName)
{
    scramble(7);
    setValue(p, "mixLock", 0.0f);
    const auto saved = allValues(p);
    const auto captured = tamrel::presets::capturePreset(adapter, "Warm Tape");
    ASSERT_EQ(captured.params.size(), 52u);
    EXPECT_EQ(captured.product, "Zd4k");
    EXPECT_EQ(captured.name, "Warm Tape");
    const auto path = save(captured);

    // Into a fresh instance: every covered value arrives bit for bit.
    TessaronDelayAudioProcessor other;
    other.shownPreset.showProgram(0);
    const auto otherAdapter = other.makeUserPresetAdapter();
    // The second instance finds the file because both look in the same redirected folders. Nothing
    // but the file passes between them.
    const auto listed = otherAdapter.makeStore().list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "Warm Tape");

    Preset loaded;
    const auto result = tamrel::presets::loadPreset(otherAdapter, listed[0].path, loaded);
    ASSERT_EQ(result.code, 0) << result.message;
    // Full equality covers the name, the product and each number, so the text form must keep
    // floats exactly and in order.
    EXPECT_EQ(loaded, captured);

    // Start from the saved values and put in the second instance's own session switches, since a
    // preset does not carry them. The comparison then turns on the 52 covered parameters.
    auto expected = saved;
    const auto untouched = allValues(other);
    for (const auto& id : sessionIds)
        expected[id] = untouched.at(id);
    EXPECT_EQ(allValues(other), expected);

    // Saving again writes the same file.
    std::string first, second;
    // The first text comes from the captured preset and the second from the instance that loaded
    // it. Equal text means that no value drifts when presets are loaded and saved repeatedly.
    ASSERT_EQ(tamrel::presets::serialize(captured, first).code, 0);
    ASSERT_EQ(tamrel::presets::serialize(tamrel::presets::capturePreset(otherAdapter, "Warm Tape"), second).code, 0);
    EXPECT_EQ(first, second);

    const auto shown = other.shownPreset.read();
    EXPECT_EQ(shown.userName, "Warm Tape");
    EXPECT_EQ(shown.programIndex, 0); // a user preset changes only the name
    EXPECT_EQ(path, listed[0].path);
}

TEST_F(UserPresetAdapterTest, LoadingTellsTheHostOfEveryChangeWithoutGestures)
{
    scramble(11);
    const auto path = save(tamrel::presets::capturePreset(adapter, "Scrambled"));
    // Without this reset the parameters would already hold the preset's values, and the load would
    // have no change to report.
    p.setCurrentProgram(0); // everything back to its default

    // The listener is added after scrambling and resetting, so it hears the load alone. It is
    // removed again before the checks because it is a local object.
    HostEars ears;
    p.addListener(&ears);
    Preset loaded;
    EXPECT_EQ(tamrel::presets::loadPreset(adapter, path, loaded).code, 0);
    p.removeListener(&ears);

    EXPECT_EQ(ears.gestures, 0);
    int differing = 0;
    // Only parameters that ended away from their default had to change, so only they must have
    // been reported. The reported value has to equal the one now held, exactly.
    for (auto* parameter : tamrel::presets::coveredParameters(adapter))
        if (parameter->getValue() != parameter->getDefaultValue())
        {
            ++differing;
            ASSERT_TRUE(ears.changed.count(parameter->getParameterIndex())) << parameter->getParameterID();
            EXPECT_EQ(ears.changed[parameter->getParameterIndex()], parameter->getValue());
        }
    // Keeps the loop from passing on nothing. A few switches may land on their default by chance,
    // so the limit lies below the full 52.
    EXPECT_GT(differing, 40);
}

TEST_F(UserPresetAdapterTest, AppliesMissingClampedAndSessionValuesByTheRules)
{
    setValue(p, "bypass", 1.0f);
    setValue(p, "killDry", 1.0f);
    setValue(p, "mixLock", 0.0f);
    // Moved off its default because the preset below leaves it out. The later return to the
    // default is then a visible result of loading.
    setValue(p, "a_level", -10.0f);
    const auto before = allValues(p);
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // A preset built by other code than the reader may hold anything.
    const auto preset = presetWith({ { "a_feedback", 1.5f },
                                     { "b_feedback", -0.2f },
                                     { "a_on", 0.7f },
                                     { "b_on", 0.3f },
                                     { "a_drive", notANumber },
                                     { "b_drive", inf },
                                     { "mix", 0.25f },
                                     { "a_feedback", 0.1f }, // a repeat: the first one counts
                                     { "bypass", 0.0f },
                                     { "killDry", 0.0f },
                                     { "mixLock", 1.0f },
                                     { "unknown", 0.5f } });
    // Success is expected even though the list holds an unknown id, a repeat and session ids. Such
    // entries are passed over and do not make the load fail.
    const auto result = tamrel::presets::applyPreset(adapter, preset);
    ASSERT_EQ(result.code, 0) << result.message;

    const auto value = [&](const char* id) { return parameter(p, id).getValue(); };
    // 1.5 is limited to 1 and the later 0.1 for the same id is ignored; -0.2 for engine B becomes
    // 0. The switches snap to the nearer end: 0.7 gives 1 and 0.3 gives 0.
    EXPECT_EQ(value("a_feedback"), 1.0f);
    EXPECT_EQ(value("b_feedback"), 0.0f);
    EXPECT_EQ(value("a_on"), 1.0f);
    EXPECT_EQ(value("b_on"), 0.0f);
    EXPECT_EQ(value("a_drive"), parameter(p, "a_drive").getDefaultValue());
    EXPECT_EQ(value("b_drive"), parameter(p, "b_drive").getDefaultValue());
    EXPECT_FLOAT_EQ(value("mix"), 0.25f);
    EXPECT_EQ(value("a_level"), parameter(p, "a_level").getDefaultValue()); // absent: default
    // The preset tried to turn bypass and killDry off and mixLock on. All three must still have
    // the bits they had before the load.
    for (const auto& id : sessionIds)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(value(id.c_str())), before.at(id)) << id;

    // The raw values are checked as well as the normalised ones, so the NaN and the infinity in
    // the preset have not reached them.
    for (auto* each : p.getParameters())
    {
        const auto& ranged = dynamic_cast<juce::RangedAudioParameter&>(*each);
        EXPECT_TRUE(std::isfinite(raw(p, ranged.getParameterID()).load())) << ranged.getParameterID();
    }
}

TEST_F(UserPresetAdapterTest, MixLockHoldsTheMixThroughALoad)
{
    setValue(p, "mix", 40.0f);
    const float mixBefore = parameter(p, "mix").getValue();
    setValue(p, "mixLock", 1.0f);
    // The second value shows that the preset really was applied, so the unchanged mix is due to
    // the lock and not to a refused load.
    ASSERT_EQ(tamrel::presets::applyPreset(adapter, presetWith({ { "mix", 0.9f }, { "a_feedback", 0.8f } })).code, 0);
    EXPECT_EQ(parameter(p, "mix").getValue(), mixBefore);
    EXPECT_FLOAT_EQ(parameter(p, "a_feedback").getValue(), 0.8f);

    setValue(p, "mixLock", 0.0f);
    ASSERT_EQ(tamrel::presets::applyPreset(adapter, presetWith({ { "mix", 0.9f } })).code, 0);
    EXPECT_FLOAT_EQ(parameter(p, "mix").getValue(), 0.9f);
}

TEST_F(UserPresetAdapterTest, RefusedPresetsChangeNothing)
{
    // Values off their defaults matter here: a refused load that still reset the parameters would
    // go unnoticed if they were at their defaults already.
    scramble(3);
    p.shownPreset.showProgram(0);
    const auto before = allValues(p);

    const auto valid = tamrel::presets::capturePreset(adapter, "Good");
    std::string text;
    ASSERT_EQ(tamrel::presets::serialize(valid, text).code, 0);
    auto otherProduct = valid;
    otherProduct.product = "Ab12";
    std::string otherText;
    ASSERT_EQ(tamrel::presets::serialize(otherProduct, otherText).code, 0);
    auto flipped = text;
    // The search text is nine characters long, so adding 9 lands on the first character of the
    // stored value. Flipping one bit there damages the value but leaves the length of the file as
    // it was.
    flipped[text.find("p a_time ") + 9] ^= 0x01; // checksum no longer matches
    auto newer = text;
    // The first 15 characters are replaced by a text of the same length, so only the header
    // changes. The answer must be code 10 for a newer format, not 8 for damage.
    newer.replace(0, 15, "TAMREL-PRESET 2");

    struct Case
    {
        const char* file;
        std::string bytes;
        int code;
        const char* message;
    };
    // The binary case passes its length of 11 because the data contains zero bytes, which would
    // otherwise end the string early. The huge one is a single byte over 1048576, so it tests the
    // limit right at its edge.
    const std::vector<Case> cases {
        { "Other.tmpreset", otherText, 9, "This preset belongs to a different plugin." },
        { "Flipped.tmpreset", flipped, 8, "The preset file is damaged." },
        { "Truncated.tmpreset", text.substr(0, text.size() / 2), 8, "The preset file is damaged." },
        { "Empty.tmpreset", "", 8, "This is not a Tamrel preset." },
        { "Binary.tmpreset", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11), 8, "The preset file is damaged." },
        { "Newer.tmpreset", newer, 10, "This preset was saved by a newer version of the plugin." },
        { "Huge.tmpreset", std::string(1048577, 'x'), 7, "That file is too large to be a preset." },
    };
    for (const auto& c : cases)
    {
        const auto path = accountFolder() + "/" + c.file;
        presets_test::writeFile(path, c.bytes);
        // A fresh preset for each case, so comparing it with an empty one afterwards proves that a
        // refused file leaves no partly read data behind.
        Preset loaded;
        const auto result = tamrel::presets::loadPreset(adapter, path, loaded);
        EXPECT_EQ(result.code, c.code) << c.file;
        EXPECT_EQ(result.message, c.message) << c.file;
        EXPECT_EQ(loaded, Preset {}) << c.file;
    }

    // Files that are not this store's own, and a preset of another product handed over directly.
    presets_test::writeFile(scratch / "elsewhere/Good.tmpreset", text);
    presets_test::writeFile(accountFolder() + "/Good.tmpreset", text);
    // The text is valid, so the contents are not the reason for refusal. One path lies in another
    // folder, one names no file, and the last leads to a real file but goes through a parent
    // folder. All three get the same answer.
    for (const auto& path : { scratch / "elsewhere/Good.tmpreset", accountFolder() + "/Missing.tmpreset",
                              accountFolder() + "/../Belvarine Delay/Good.tmpreset" })
    {
        Preset loaded;
        const auto result = tamrel::presets::loadPreset(adapter, path, loaded);
        EXPECT_EQ(result.code, 6) << path;
        EXPECT_EQ(result.message, "That is not one of this plugin's presets.");
    }
    // Applying a preset directly skips the reader, so the product has to be checked here again and
    // gives the same code as the file did.
    const auto direct = tamrel::presets::applyPreset(adapter, otherProduct);
    EXPECT_EQ(direct.code, 9);
    EXPECT_EQ(direct.message, "This preset belongs to a different plugin.");

    // Compared once after all the refusals, so a change caused by any of them would show here. The
    // shown preset must not have moved either.
    EXPECT_EQ(allValues(p), before);
    const auto shown = p.shownPreset.read();
    EXPECT_EQ(shown.programIndex, 0);
    EXPECT_TRUE(shown.userName.isEmpty());
}

TEST_F(UserPresetAdapterTest, LoadsOnlyOnTheMessageThread)
{
    const auto path = save(presetWith({ { "a_feedback", 0.8f } }, "Elsewhere"));
    const auto before = allValues(p);

    Result result;
    Preset loaded;
    // The fixture created the message manager on the test's own thread, so this new thread is not
    // the message thread. The join makes the results written there ready to read here.
    std::thread([&] { result = tamrel::presets::loadPreset(adapter, path, loaded); }).join();
    EXPECT_EQ(result.code, 13);
    EXPECT_EQ(result.message, "Presets must be loaded from the plugin window.");
    EXPECT_EQ(loaded, Preset {});
    EXPECT_EQ(allValues(p), before);
    EXPECT_TRUE(p.shownPreset.read().userName.isEmpty());
}

TEST_F(UserPresetAdapterTest, CallsTheHooksAroundTheValuesInOrder)
{
    std::vector<std::string> calls;
    // The hook records the value of a_feedback at the moment it runs. Finding the old value in the
    // text proves that nothing had been applied yet.
    adapter.beforeLoad = [&] { calls.push_back("before " + std::to_string(parameter(p, "a_feedback").getValue())); };
    adapter.applyExtras = [&](const Preset& preset) { calls.push_back("extras " + preset.extras.at(0).second); };
    adapter.afterLoad = [&] { calls.push_back("after"); };
    // This hook runs during capture, not during loading. The pair it adds is what applyExtras
    // later reads, and at(0) would throw if it had been lost.
    adapter.addExtras = [](Preset& preset) { preset.extras.emplace_back("note", "kept"); };

    const auto captured = tamrel::presets::capturePreset(adapter, "Hooked");
    ASSERT_EQ(captured.extras.size(), 1u);
    auto changed = captured;
    // One value is changed so that the state before and after loading can be told apart; the rest
    // stays as captured.
    for (auto& [id, value] : changed.params)
        if (id == "a_feedback")
            value = 1.0f;
    ASSERT_EQ(tamrel::presets::applyPreset(adapter, changed).code, 0);
    // Read after the load, but the default does not change. Both texts come from std::to_string,
    // so the comparison does not depend on how a float is printed.
    const auto start = std::to_string(parameter(p, "a_feedback").getDefaultValue());
    EXPECT_THAT(calls, ::testing::ElementsAre("before " + start, "extras kept", "after"));
    EXPECT_EQ(parameter(p, "a_feedback").getValue(), 1.0f);
}
