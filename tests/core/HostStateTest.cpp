/*
 * Checks that the processor's saved state survives a trip through the host's blob and that damaged
 * blobs are refused. The usual path is to save one instance, parse the blob into a tree, edit that
 * tree or the raw bytes, restore the result, then compare live values, slot trees and a freshly
 * saved blob. Saving again after a restore is the strongest check, because it covers the live
 * state, both slots and the extra properties at once. Each test builds its own processors, so no
 * state passes from one test to the next.
 */
#include "StateTestSupport.h"

#include "tests/support/HangWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace tsn::testing;

namespace
{
constexpr int noChange = -1;

// A changed instance: every parameter moved, B live with its own edits, a program,
// mappings and a shown preset.
void changeEverything(TessaronDelayAudioProcessor& p)
{
    // Slot A must get its values before the switch, since leaving a slot is what stores it. The
    // second round of moves then belongs to B.
    moveEveryParameter(p, 3);
    p.setActiveSlot(true);
    moveEveryParameter(p, 4);
    // Set after the bulk move, which would otherwise overwrite it.
    setValue(p, "a_time", 321.0f);
    setController(p, controllerChild(17, "mix"));
    // The accented letter is two bytes in UTF-8. The reader refuses raw UTF-8 in a blob, so this
    // name round-trips only if the writer escapes it.
    p.shownPreset.setUserName(juce::CharPointer_UTF8("Dub \xc3\xa9tude"));
}

// A processor ready to render. The member is constructed before the constructor body runs, so
// preparing it there is valid even though it is declared below.
struct Prepared
{
    Prepared() { p.prepareToPlay(48000.0, 256); }
    TessaronDelayAudioProcessor p;
};

// Processing still works: noise in gives finite, audible output.
void expectProcesses(TessaronDelayAudioProcessor& p)
{
    // Needs a prepared processor. 4096 samples in steps of 256 make 16 blocks, the size given to
    // prepareToPlay.
    auto buffer = noise(2, 4096, 8);
    render(p, buffer, 256);
    EXPECT_TRUE(allFinite(buffer));
    // Silence is finite too, so the peak over both channels must also exceed 0.001, about -60
    // dBFS.
    EXPECT_GT(buffer.getMagnitude(0, 4096), 0.001f);
}
} // namespace

TEST(HostState, NewInstanceWritesTheStandardWrapperAndRestoresAsNew)
{
    TessaronDelayAudioProcessor first, second;
    const auto blob = blobOf(first);

    // Fatal on purpose: the lines below read bytes 4 to 7 and subtract 9 from an unsigned size,
    // which would wrap on a shorter blob.
    ASSERT_GT(blob.getSize(), 9u);
    const auto* bytes = static_cast<const unsigned char*>(blob.getData());
    EXPECT_EQ(std::memcmp(bytes, "VC2!", 4), 0);
    // The frame costs 9 bytes: 4 of magic, 4 of little-endian length and a closing zero that the
    // length leaves out. 100 bytes of text give a 109-byte blob with 100 in the length field.
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes + 4), blob.getSize() - 9);
    EXPECT_EQ(bytes[blob.getSize() - 1], 0);

    const auto xml = xmlOf(blob);
    // rfind with position 0 can match only at the very start, so this is a prefix test that does
    // not search the rest of the text.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS ", 0), 0u) << xml.substr(0, 80);
    EXPECT_EQ(xml.find('\n'), std::string::npos);

    const auto tree = treeOf(blob);
    EXPECT_EQ(tree.getProperty("slotIsB").toString(), "0");
    EXPECT_EQ(tree.getProperty("program").toString(), "0");
    EXPECT_EQ(tree.getProperty("tsnDspRev").toString(), "2");
    EXPECT_FALSE(tree.hasProperty("tmrlShownPreset"));
    EXPECT_FALSE(tree.hasProperty("tmrlShownPresetCheck"));
    // The slot chunks are the last two children, at indices 55 and 56, behind the 55 children of
    // the live state.
    const int n = tree.getNumChildren();
    ASSERT_EQ(n, 57);
    EXPECT_TRUE(tree.getChild(n - 2).hasType("tsnSlotA"));
    EXPECT_TRUE(tree.getChild(n - 1).hasType("tsnSlotB"));

    restore(second, blob);
    EXPECT_EQ(allValues(second), allValues(first));
    EXPECT_FALSE(second.activeSlotIsB.load());
    EXPECT_EQ(second.getCurrentProgram(), 0);
    EXPECT_EQ(second.dspRevision.load(), 2);
    EXPECT_TRUE(second.getSlotTree(false).isEquivalentTo(first.getSlotTree(false)));
    EXPECT_TRUE(second.getSlotTree(true).isEquivalentTo(first.getSlotTree(true)));
    // Index -1 with an empty name means that no preset is shown. The restore is still counted
    // below, so the counter tells of restores and not of presets.
    EXPECT_EQ(second.shownPreset.read().programIndex, -1);
    EXPECT_EQ(second.shownPreset.read().userName, "");
    EXPECT_EQ(second.shownPreset.restoreCount.load(), 1);
}

// Get, set, get gives the same bytes: into a fresh instance and back into the same one.
TEST(HostState, ChangedInstanceRoundTripsByteForByte)
{
    TessaronDelayAudioProcessor first;
    changeEverything(first);
    const auto blob = blobOf(first);

    // A fresh instance shows that the blob carries everything by itself; restoring into the first
    // one afterwards shows that leftovers of its own state do not leak into the result.
    TessaronDelayAudioProcessor second;
    restore(second, blob);
    EXPECT_EQ(blobOf(second), blob);
    restore(first, blob);
    EXPECT_EQ(blobOf(first), blob);

    EXPECT_EQ(allValues(second), allValues(first));
    EXPECT_TRUE(second.activeSlotIsB.load());
    EXPECT_EQ(second.shownPreset.read().userName, juce::String(juce::CharPointer_UTF8("Dub \xc3\xa9tude")));
    ASSERT_TRUE(liveController(second).isValid());
    EXPECT_TRUE(liveController(second).isEquivalentTo(controllerChild(17, "mix")));
    // These properties travel in the blob but are taken out of the live tree on restore.
    EXPECT_FALSE(second.parameters.state.hasProperty("tsnDspRev"));
    EXPECT_FALSE(second.parameters.state.hasProperty("tmrlShownUserPreset"));

    // Slot A comes back as it was stored when the switch to B left it.
    second.setActiveSlot(false);
    // Both instances switch, so each stores its B and loads its A. Comparing the blobs afterwards
    // covers the newly stored B as well.
    first.setActiveSlot(false);
    EXPECT_EQ(allValues(second), allValues(first));
    EXPECT_EQ(blobOf(second), blobOf(first));
}

// One property is changed per case, the others keep a new instance's values. Revisions clamp to
// 0..2 and programs to 0..44, so "7" becomes 2 and "99" becomes 44. An absent revision means 0,
// not the current 2.
TEST(HostState, RevisionAndProgramAreClampedAndTheRevisionNeverStaysInTheTree)
{
    const struct
    {
        const char* property;
        const char* text; // nullptr: removed
        int revision, program;
    } cases[] = {
        { "tsnDspRev", nullptr, 0, 0 }, { "tsnDspRev", "7", 2, 0 }, { "tsnDspRev", "-3", 0, 0 },
        { "tsnDspRev", "1", 1, 0 },     { "program", "99", 2, 44 }, { "program", "-5", 2, 0 },
        { "program", "12", 2, 12 },     { "program", nullptr, 2, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.property) + " " + (c.text != nullptr ? c.text : "absent"));
        TessaronDelayAudioProcessor source, p;
        auto tree = treeOf(blobOf(source));
        if (c.text != nullptr)
            tree.setProperty(c.property, c.text, nullptr);
        else
            tree.removeProperty(c.property, nullptr);
        // Starting from program 30 shows that a blob without a program resets it to 0 and does not
        // keep the old one.
        p.setCurrentProgram(30);
        restore(p, blobOfTree(tree));
        EXPECT_EQ(p.dspRevision.load(), c.revision);
        EXPECT_EQ(p.getCurrentProgram(), c.program);
        EXPECT_FALSE(p.parameters.state.hasProperty("tsnDspRev"));
        // The clamped number is what gets saved next: a blob that said "7" is written back as "2".
        EXPECT_EQ(treeOf(blobOf(p)).getProperty("tsnDspRev").toString(), juce::String(c.revision));
    }
}

// The revision reaches the sound: ping-pong on a stereo input crosses the taps below
// revision 1 and sums to mono from 1 on, so a left-only input differs.
TEST(HostState, RestoredRevisionSelectsTheEngineBehaviour)
{
    // Renders the same noise through a new instance at the given revision, so the revision is the
    // one thing that differs between two calls.
    const auto renderAt = [](int revision) {
        Prepared prepared;
        setValue(prepared.p, "routing", 1.0f);
        // Fully wet, so that the unchanged dry signal does not take part in the comparison.
        setValue(prepared.p, "mix", 100.0f);
        auto tree = treeOf(blobOf(prepared.p));
        // The revision is put into a blob and restored, which tests the whole way from saved
        // property to sound.
        tree.setProperty("tsnDspRev", revision, nullptr);
        restore(prepared.p, blobOfTree(tree));
        juce::AudioBuffer<float> buffer(2, 48000);
        // A new AudioBuffer is not zeroed. Without this the right channel would hold arbitrary
        // samples and the input would not be left-only.
        buffer.clear();
        auto left = noise(1, 48000, 6);
        buffer.copyFrom(0, 0, left, 0, 0, 48000);
        render(prepared.p, buffer, 256);
        return buffer;
    };
    const auto old = renderAt(0);
    const auto current = renderAt(1);
    // Keeps the largest difference over both channels, since a change of routing may show more on
    // one side than on the other.
    float apart = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        apart = std::max(apart, maxDifference(old.getReadPointer(ch), current.getReadPointer(ch), 48000));
    EXPECT_GT(apart, 0.01f);
}

// Non-finite text in a blob heals to the default, in the live tree and in both slots,
// and the next blob carries none.
TEST(HostState, NonFiniteValuesHealToTheirDefaults)
{
    // "1e39" is finite as a double but beyond the float maximum of about 3.4e38, so it turns
    // infinite only when narrowed. A check made on the double alone would let it through.
    for (const char* text : { "nan", "inf", "-inf", "1e39", "-1e39", "NaN" })
    {
        SCOPED_TRACE(text);
        TessaronDelayAudioProcessor source, p;
        setValue(source, "a_time", 900.0f);
        setValue(source, "mix", 70.0f);
        auto tree = treeOf(blobOf(source));
        setParamText(tree, "a_time", text, true);
        setParamText(tree, "mix", text, true);

        restore(p, blobOfTree(tree));
        // The defaults are 500 and 22, distinct from the 900 and 70 the source had before its text
        // was replaced.
        EXPECT_FLOAT_EQ(raw(p, "a_time").load(), 500.0f);
        EXPECT_FLOAT_EQ(raw(p, "mix").load(), 22.0f);
        for (bool slotB : { false, true })
            EXPECT_NEAR(static_cast<double>(paramChild(p.getSlotTree(slotB), "a_time").getProperty("value")), 500.0, 1e-3);

        const auto xml = xmlOf(blobOf(p));
        // This searches the whole text, so a parameter id or property name containing these
        // letters would fail it too.
        EXPECT_EQ(xml.find("nan"), std::string::npos);
        EXPECT_EQ(xml.find("inf"), std::string::npos);
    }
}

// A raw value that went non-finite is written as the default; the live value itself
// is left to the block processing's own healing.
TEST(HostState, WritingHealsCopiesOnly)
{
    TessaronDelayAudioProcessor p;
    setValue(p, "a_feedback", 90.0f);
    // Stored straight into the atomic, because going through the parameter could clamp or reject
    // the value before the test begins.
    raw(p, "a_feedback").store(std::numeric_limits<float>::quiet_NaN());
    // getSlotTree gives a handle to the processor's own slot data, so this plants the infinity in
    // the stored slot itself. The last check reads it back there.
    p.getSlotTree(true).getChildWithProperty("id", "b_level").setProperty("value", std::numeric_limits<double>::infinity(), nullptr);

    const auto tree = treeOf(blobOf(p));
    // 38 is the default; the 90 set earlier is not remembered.
    EXPECT_NEAR(static_cast<double>(paramChild(tree, "a_feedback").getProperty("value")), 38.0, 1e-4);
    // A slot chunk is a wrapper whose first child is the stored parameter tree.
    const auto storedB = tree.getChildWithName("tsnSlotB").getChild(0);
    EXPECT_NEAR(static_cast<double>(paramChild(storedB, "b_level").getProperty("value")), -3.0, 1e-4);
    EXPECT_TRUE(std::isinf(static_cast<double>(p.getSlotTree(true).getChildWithProperty("id", "b_level").getProperty("value"))));
}

TEST(HostState, BooleansSnapOutOfRangeClampsMissingTakeDefaultsExtraStay)
{
    TessaronDelayAudioProcessor source, p;
    auto tree = treeOf(blobOf(source));
    // The switches snap at the middle, with the middle counting as on: 0.7 and 0.5 give 1, 0.3
    // gives 0.
    setParamText(tree, "a_on", "0.7");
    setParamText(tree, "b_reverse", "0.3");
    setParamText(tree, "freeze", "0.5");
    setParamText(tree, "a_time", "99999");
    setParamText(tree, "mix", "-50");
    setParamText(tree, "routing", "17");
    // Text without digits parses as 0. That is a finite number within range, so it stays 0 and is
    // not replaced by the default of 38.
    setParamText(tree, "a_feedback", "not a number");
    tree.removeChild(tree.getChildWithProperty("id", "b_time"), nullptr);
    juce::ValueTree extra("PARAM");
    extra.setProperty("id", "zz_future", nullptr).setProperty("value", 3, nullptr);
    // Placed among the known parameters and not at the end, so the reader must match children by
    // id and not by position.
    tree.addChild(extra, 5, nullptr);
    auto storedA = tree.getChildWithName("tsnSlotA").getChild(0);
    storedA.removeChild(storedA.getChildWithProperty("id", "b_feedback"), nullptr);

    // Values unlike the defaults, so that anything left over from before the restore would show.
    setValue(p, "b_time", 900.0f);
    setValue(p, "b_feedback", 90.0f);
    restore(p, blobOfTree(tree));

    for (const auto* id : { "a_on", "b_reverse", "freeze" })
    {
        SCOPED_TRACE(id);
        const float value = parameter(p, id).getValue();
        // Exact comparison is intended: a snapped switch is exactly 0 or 1, and the raw value must
        // agree with the normalised one.
        EXPECT_TRUE(value == 0.0f || value == 1.0f) << value;
        EXPECT_EQ(raw(p, id).load(), value);
    }
    EXPECT_EQ(parameter(p, "a_on").getValue(), 1.0f);
    EXPECT_EQ(parameter(p, "b_reverse").getValue(), 0.0f);
    EXPECT_EQ(parameter(p, "freeze").getValue(), 1.0f);
    EXPECT_FLOAT_EQ(raw(p, "a_time").load(), 4000.0f);
    EXPECT_FLOAT_EQ(raw(p, "mix").load(), 0.0f);
    EXPECT_FLOAT_EQ(raw(p, "routing").load(), 3.0f);
    EXPECT_FLOAT_EQ(raw(p, "a_feedback").load(), 0.0f);
    EXPECT_FLOAT_EQ(raw(p, "b_time").load(), 375.0f); // not the 900 this instance had

    const auto written = treeOf(blobOf(p));
    // An unknown parameter is carried along and written out again with its value unchanged.
    EXPECT_EQ(paramChild(written, "zz_future").getProperty("value").toString(), "3");
    EXPECT_EQ(static_cast<double>(paramChild(written, "a_on").getProperty("value")), 1.0);

    // Slot A was stored without b_feedback: switching to it loads the default.
    p.setActiveSlot(true);
    p.setActiveSlot(false);
    EXPECT_FLOAT_EQ(raw(p, "b_feedback").load(), 25.0f);
}

TEST(HostState, ShownPresetComesBackOnlyWithMatchingParameters)
{
    TessaronDelayAudioProcessor source;
    source.setCurrentProgram(3);
    const auto blob = blobOf(source);
    const auto tree = treeOf(blob);
    EXPECT_EQ(tree.getProperty("tmrlShownPreset").toString(), "3");
    EXPECT_TRUE(tree.hasProperty("tmrlShownPresetCheck"));
    EXPECT_FALSE(tree.hasProperty("tmrlShownUserPreset"));

    TessaronDelayAudioProcessor p;
    restore(p, blob);
    EXPECT_EQ(p.shownPreset.read().programIndex, 3);
    EXPECT_EQ(p.shownPreset.read().userName, "");
    for (const auto* property : { "tmrlShownPreset", "tmrlShownUserPreset", "tmrlShownPresetCheck" })
    {
        EXPECT_FALSE(p.parameters.state.hasProperty(property)) << property;
        EXPECT_FALSE(p.getSlotTree(false).hasProperty(property)) << property;
        EXPECT_FALSE(p.getSlotTree(true).hasProperty(property)) << property;
    }

    // A ValueTree is a shared handle, so a deep copy is needed to keep the original intact for the
    // next variation.
    auto edited = tree.createCopy();
    // The check property still describes the old depth, so it no longer matches and the preset is
    // not shown.
    setParamText(edited, "a_depth", "12");
    restore(p, blobOfTree(edited));
    EXPECT_EQ(p.shownPreset.read().programIndex, -1);
    EXPECT_EQ(p.shownPreset.restoreCount.load(), 2);

    auto unchecked = tree.createCopy();
    // A missing check is treated like a wrong one.
    unchecked.removeProperty("tmrlShownPresetCheck", nullptr);
    restore(p, blobOfTree(unchecked));
    EXPECT_EQ(p.shownPreset.read().programIndex, -1);
}

TEST(HostState, RestoreTellsMidiLearnAndClearsUndo)
{
    TessaronDelayAudioProcessor p;
    p.guardedUndo()->beginNewTransaction("Edit");
    auto& time = parameter(p, "a_time");
    time.beginChangeGesture();
    setValue(p, "a_time", 700.0f);
    time.endChangeGesture();
    // Parameter edits reach the undo manager when they are flushed into the tree. Without this
    // flush, canUndo could still be false here.
    p.parameters.copyState();
    ASSERT_TRUE(p.guardedUndo()->canUndo());

    auto& learn = p.midiLearn;
    // This is 4294967294, two short of the 32-bit wrap, so the restore has to carry the counter
    // past it. The expected result is 2, not 0.
    learn.generation = static_cast<std::uint32_t>(-2);
    // Compared as a difference, so requests made before the restore do not matter.
    const auto resyncs = learn.resyncRequests;
    TessaronDelayAudioProcessor source;
    restore(p, blobOf(source));

    EXPECT_TRUE(learn.defaultChecked);
    EXPECT_EQ(learn.resyncRequests, resyncs + 1);
    EXPECT_EQ(learn.generation, 2u);
    EXPECT_EQ(learn.getPublished(), 2u); // accepting bit clear
    EXPECT_FALSE(p.guardedUndo()->canUndo());
    EXPECT_FALSE(p.guardedUndo()->canRedo());
}

TEST(HostState, MissingOrEmptySlotChunksAreRebuiltFromTheRestoredState)
{
    TessaronDelayAudioProcessor source;
    // Unlike the default of 500, so a slot rebuilt from defaults would be told apart from one
    // rebuilt from the restored state.
    setValue(source, "a_time", 640.0f);
    auto tree = treeOf(blobOf(source));
    tree.removeChild(tree.getChildWithName("tsnSlotA"), nullptr);
    tree.getChildWithName("tsnSlotB").removeAllChildren(nullptr);

    TessaronDelayAudioProcessor p;
    restore(p, blobOfTree(tree));
    for (bool slotB : { false, true })
    {
        const auto slot = p.getSlotTree(slotB);
        ASSERT_TRUE(slot.hasType("PARAMETERS"));
        EXPECT_NEAR(static_cast<double>(paramChild(slot, "a_time").getProperty("value")), 640.0, 0.01);
    }
    // ValueTree's inequality compares identity, not content: two equal trees still differ here
    // unless they share the same data.
    EXPECT_NE(p.getSlotTree(false), p.getSlotTree(true)); // separate trees

    // A chunk holding something other than a parameter tree counts as missing.
    auto foreign = treeOf(blobOf(source));
    auto chunkB = foreign.getChildWithName("tsnSlotB");
    chunkB.removeAllChildren(nullptr);
    chunkB.appendChild(juce::ValueTree("SOMETHING"), nullptr);
    restore(p, blobOfTree(foreign));
    EXPECT_TRUE(p.getSlotTree(true).hasType("PARAMETERS"));
}

// Every bad blob is refused whole: the state stays byte for byte what it was, the
// instance still processes, and the next good blob restores.
TEST(HostState, BadBlobsChangeNothingAndLeaveTheInstanceUsable)
{
    TessaronDelayAudioProcessor donor;
    changeEverything(donor);
    const auto good = blobOf(donor);
    const auto goodXml = xmlOf(good);

    // 200000 open elements would exhaust the stack of a parser that recurses without a limit.
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    std::string nestedPlain = "<PARAMETERS>";
    for (int i = 0; i < 40; ++i)
        nestedPlain += "<a>";
    // The framework's parser skips "<?x?>", rolls back to it and skips it again, for ever.
    auto withInstructionXml = goodXml;
    // The search for '>' starts at the root tag, which skips the one that ends the XML
    // declaration. The instruction therefore lands just inside the root element.
    withInstructionXml.insert(withInstructionXml.find('>', withInstructionXml.find("<PARAMETERS")) + 1, "<?x?>y");
    const auto withInstruction = blobAround(withInstructionXml);
    juce::MemoryBlock hangingState;
    // Fatal if the file cannot be read, since an empty block would be refused as well and the case
    // would pass without testing anything.
    ASSERT_TRUE(juce::File(BELVARINE_STATE_CORPUS_DIR "/processing-instruction.state").loadFileAsData(hangingState));

    const struct
    {
        const char* name;
        juce::MemoryBlock blob;
    } cases[] = {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock(good.getData(), 8) },
        { "truncated", juce::MemoryBlock(good.getData(), good.getSize() / 2) },
        { "truncated at the header", juce::MemoryBlock(good.getData(), 12) },
        { "text before the root", blobAround("x" + goodXml) },
        { "nine bytes with a zero text", blobAround("") },
        { "not XML", blobAround("this is not XML at all") },
        { "another plug-in", blobAround("<?xml version=\"1.0\"?> <MYSYNTH gain=\"0.5\"><PARAM id=\"a_time\" value=\"9\"/></MYSYNTH>") },
        { "unclosed", blobAround("<PARAMETERS><PARAM id=\"a_time\" value=\"9\"/>") },
        { "deep nesting", blobAround("<PARAMETERS>" + deep) },
        { "nesting beyond the limit", blobAround(nestedPlain) },
        { "recursive entity", blobAround("<!DOCTYPE p [<!ENTITY e \"&e;&e;\">]><PARAMETERS a=\"&e;\"/>") },
        { "unknown entity", blobAround("<PARAMETERS a=\"&e;\"/>") },
        { "comment", blobAround("<PARAMETERS><!-- </PARAMETERS> --></PARAMETERS>") },
        { "attribute twice", blobAround("<PARAMETERS><PARAM id=\"b_time\" value=\"3\" value=\"22\"/></PARAMETERS>") },
        { "attribute twice through base64", blobAround("<PARAMETERS slotIsB=\"1\" base64:slotIsB=\"AA==\"/>") },
        { "raw UTF-8", blobAround("<PARAMETERS a=\"\xc3\xa9\"/>") },
        { "an instruction followed by text inside an element", withInstruction },
        { "the state that hung the parser", hangingState },
    };
    // A lead byte as the very last byte of the data, with no zero after it.
    auto cutUtf8 = blobAround("<PARAMETERS a=\"\xf0");
    // Drops the closing zero so that 0xf0 is the last byte. It announces a four-byte character,
    // and a decoder that believed it would read three bytes past the end.
    cutUtf8.setSize(cutUtf8.getSize() - 1);
    juce::MemoryBlock wrongMagic = good;
    static_cast<char*>(wrongMagic.getData())[0] = 'X';
    juce::MemoryBlock zeroLength = good;
    juce::MemoryBlock negativeLength = good;
    const std::int32_t zero = 0, negative = -20;
    std::memcpy(static_cast<char*>(zeroLength.getData()) + 4, &zero, 4);
    std::memcpy(static_cast<char*>(negativeLength.getData()) + 4, &negative, 4);

    Prepared prepared;
    auto& p = prepared.p;
    // Non-default values, so a refused blob that reset the parameters would be noticed.
    setValue(p, "a_time", 250.0f);
    setValue(p, "mix", 60.0f);
    const auto before = blobOf(p);

    // The baseline is taken once and reused, so each blob is checked against the state from before
    // the first one.
    const auto check = [&](const char* name, const juce::MemoryBlock& blob) {
        SCOPED_TRACE(name);
        // An endless parse never reaches the expectations below, so a watch spans this scope. It
        // has to be a named object to live until the end of the call.
        const HangWatch watch(name);
        p.setStateInformation(blob.getSize() > 0 ? blob.getData() : nullptr, static_cast<int>(blob.getSize()));
        EXPECT_EQ(blobOf(p), before);
        // A refused blob does not count as a restore.
        EXPECT_EQ(p.shownPreset.restoreCount.load(), 0);
    };
    for (const auto& c : cases)
        check(c.name, c.blob);
    check("cut UTF-8 at the end", cutUtf8);
    check("broken magic", wrongMagic);
    check("length 0", zeroLength);
    check("negative length", negativeLength);

    expectProcesses(p);
    restore(p, good);
    EXPECT_EQ(blobOf(p), good);
    expectProcesses(p);
}

// A length field larger than the data reads what is there.
TEST(HostState, ALengthBeyondTheDataReadsTheBytesThatAreThere)
{
    TessaronDelayAudioProcessor source, p;
    setValue(source, "a_time", 640.0f);
    auto blob = blobOf(source);
    // The largest positive signed 32-bit value. It is cut to the data present, whereas the
    // negative length in the test above is refused.
    const std::uint32_t huge = 0x7fffffff;
    std::memcpy(static_cast<char*>(blob.getData()) + 4, &huge, 4);
    restore(p, blob);
    EXPECT_NEAR(raw(p, "a_time").load(), 640.0f, 0.01f);
}

// The text the writer produces always passes the reader's plain-form check, whatever
// the user preset name or the mappings hold.
TEST(HostState, EscapedTextInPropertiesRoundTrips)
{
    TessaronDelayAudioProcessor p, q;
    // Holds XML's special characters, a three-byte and a four-byte UTF-8 character, and tab,
    // newline and return. XML turns raw white space of that kind in attributes into spaces, so it
    // survives only as character references.
    const juce::String name(juce::CharPointer_UTF8("<\"a & b\"> 'q' \xe2\x80\x94 \xf0\x9f\x8e\xb9 \t\n\r"));
    p.shownPreset.setUserName(name);
    auto controller = controllerChild(3, "a_time");
    // Sends the same text through a mapping property, a second way for free text to enter the
    // blob.
    controller.setProperty("device", name, nullptr);
    setController(p, controller);

    const auto blob = blobOf(p);
    restore(q, blob);
    EXPECT_EQ(q.shownPreset.read().userName, name);
    EXPECT_EQ(liveController(q).getProperty("device").toString(), name);
    EXPECT_EQ(blobOf(q), blob);
}

// Setting a program and saving the state never interleave: the program applies under
// the state lock, which a second thread finds taken while the host hears the changes.
TEST(HostState, ProgramChangesHoldTheStateLock)
{
    struct Probe : juce::AudioProcessorParameter::Listener
    {
        explicit Probe(TessaronDelayAudioProcessor& processor) : p(processor) {}
        void parameterValueChanged(int, float) override
        {
            // The attempt needs another thread because the lock is re-entrant: the thread that
            // already holds it would get in again. Joining at once keeps the plain counters free
            // of races.
            std::thread([this] {
                if (p.stateLock.tryEnter())
                {
                    // Entered means that nobody held the lock. It must be released again, or the
                    // thread would end while owning it.
                    ++free;
                    p.stateLock.exit();
                }
                else
                    ++held;
            }).join();
        }
        void parameterGestureChanged(int, bool) override {}
        TessaronDelayAudioProcessor& p;
        int free = 0, held = 0;
    };

    TessaronDelayAudioProcessor p;
    Probe probe(p);
    auto& time = parameter(p, "a_time");
    time.addListener(&probe);
    p.setCurrentProgram(1);
    // The probe is destroyed before the processor, which would otherwise keep a pointer to a dead
    // listener.
    time.removeListener(&probe);
    // Guards against an empty pass: if program 1 did not change a_time, the listener would never
    // run and the zero below would prove nothing.
    EXPECT_GT(probe.held, 0);
    EXPECT_EQ(probe.free, 0);
}
