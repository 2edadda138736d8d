// Draws the editor's art: the "family" and "beldeck" sets, the family logo and the font
// licence, and writes the resource tables that compile them into the plug-in.
//
//   belvarine_artgen <font folder> <output folder>
//   belvarine_artgen --preview <output folder> <picture folder>   (pictures to look at)
//
// The font folder holds Archivo-300.ttf, Archivo-400.ttf, Archivo-600.ttf and OFL.txt.
#include "ArtPlan.h"
#include "ContractWriter.h"
#include "DeckPainter.h"
#include "GlowField.h"
#include "ImageWriter.h"
#include "KnobPainter.h"
#include "PartPainter.h"
#include "Preview.h"
#include "TableEmitter.h"

#include <atomic>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

using namespace artgen;

namespace
{
struct Output
{
    std::mutex lock;
    std::vector<std::pair<TableEmitter*, TableEmitter::Entry>> files;
    ContractWriter::Means familyMeans, deckMeans;
    juce::Colour deckMean;
    std::vector<juce::String> errors;

    void add(TableEmitter& table, const juce::String& file, juce::MemoryBlock bytes)
    {
        const std::scoped_lock held(lock);
        files.push_back({ &table, { file, std::move(bytes) } });
    }

    void fail(const juce::String& message)
    {
        const std::scoped_lock held(lock);
        errors.push_back(message);
    }
};

void runAll(std::vector<std::function<void()>>& tasks)
{
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> threads;
    const auto count = std::max(1u, std::min(std::thread::hardware_concurrency(), 16u));
    for (unsigned i = 0; i < count; ++i)
        threads.emplace_back([&]
        {
            for (size_t t; (t = next++) < tasks.size();)
                tasks[t]();
        });
    for (auto& t : threads)
        t.join();
}

juce::Colour meanOf(const juce::Image& image)
{
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    double sum[3] = {};
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
        {
            const auto c = data.getPixelColour(x, y);
            sum[0] += c.getRed();
            sum[1] += c.getGreen();
            sum[2] += c.getBlue();
        }
    const double n = (double) data.width * data.height;
    return juce::Colour((juce::uint8) ArtPlan::roundEven(sum[0] / n), (juce::uint8) ArtPlan::roundEven(sum[1] / n),
                        (juce::uint8) ArtPlan::roundEven(sum[2] / n));
}

// The pointer and its light must stay inside their cells: the store cuts exactly one cell.
bool cellsAreClean(const KnobSpec& k, int tag, const juce::Image& cap, const GreyImage& light)
{
    const juce::Image::BitmapData data(cap, juce::Image::BitmapData::readOnly);
    const auto cell = k.cell[(size_t) tag];
    for (int f = 0; f < k.frames; ++f)
    {
        const auto o = KnobPainter::cellOrigin(k, tag, f);
        for (int y = 0; y < cell.y; ++y)
            for (int x = 0; x < cell.x; ++x)
            {
                const bool edge = x == 0 || y == 0 || x == cell.x - 1 || y == cell.y - 1;
                if (edge && (data.getPixelColour(o.x + x, o.y + y).getAlpha() != 0 || light.at(o.x + x, o.y + y) > 2))
                    return false;
            }
    }
    return true;
}

void knobTasks(std::vector<std::function<void()>>& tasks, Output& out, TableEmitter& table, const KnobSpec& k,
               ContractWriter::Means& means)
{
    const juce::String base = "knob" + juce::String(k.px);
    for (int t = 0; t < 2; ++t)
    {
        const juce::String tag = masterTags[(size_t) t];
        tasks.push_back([&out, &table, &means, k, t, base, tag]
        {
            const auto body = KnobPainter::body(k, t, false);
            if (t == 0)
            {
                const std::scoped_lock held(out.lock);
                means[k.px] = KnobPainter::meanColour(body, k);
            }
            out.add(table, base + "_body_" + tag + ".png", ImageWriter::png(body));
            const auto cap = KnobPainter::cap(k, t, false);
            const auto light = KnobPainter::light(k, t);
            if (! cellsAreClean(k, t, cap, light))
                out.fail(base + " at " + tag + ": the pointer leaves its cell");
            out.add(table, base + "_cap_" + tag + ".png", ImageWriter::png(cap));
            out.add(table, base + "_light_" + tag + ".png", ImageWriter::greyPng(light));
            if (k.dim)
            {
                out.add(table, base + "_bodydim_" + tag + ".png", ImageWriter::png(KnobPainter::body(k, t, true)));
                out.add(table, base + "_capdim_" + tag + ".png", ImageWriter::png(KnobPainter::cap(k, t, true)));
            }
        });
    }
}

bool readFont(const juce::File& folder, const juce::String& name, juce::MemoryBlock& bytes)
{
    return folder.getChildFile(name).loadFileAsData(bytes) && bytes.getSize() > 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && juce::String(argv[1]) == "--preview")
    {
        // belvarine_artgen --preview <art output folder> <picture folder>
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        return Preview::write(ArtPlan(), cwd.getChildFile(argv[2]), cwd.getChildFile(argv[3])) ? 0 : 1;
    }
    if (argc != 3)
    {
        std::cerr << "usage: belvarine_artgen <font folder> <output folder>\n"
                     "       belvarine_artgen --preview <output folder> <picture folder>\n";
        return 2;
    }
    const juce::File fonts(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    const juce::File root(juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]));
    if (! root.createDirectory())
    {
        std::cerr << "art: cannot create " << root.getFullPathName() << "\n";
        return 1;
    }

    juce::MemoryBlock light, regular, semibold, licence;
    if (! readFont(fonts, "Archivo-300.ttf", light) || ! readFont(fonts, "Archivo-400.ttf", regular)
        || ! readFont(fonts, "Archivo-600.ttf", semibold) || ! fonts.getChildFile("OFL.txt").loadFileAsData(licence))
    {
        std::cerr << "art: the Archivo fonts are missing in " << fonts.getFullPathName() << " (run scripts/setup)\n";
        return 1;
    }

    const ArtPlan plan;
    TableEmitter family(root, "TamrelFamilyArt", "family");
    TableEmitter beldeck(root, "TamrelFamilyArt_beldeck", "beldeck");
    Output out;
    family.add("Archivo-400.ttf", regular);
    family.add("Archivo-600.ttf", semibold);
    beldeck.add("Archivo-300.ttf", light);
    beldeck.add("belvarine.json", ContractWriter::faderGeometry(plan));

    std::vector<std::function<void()>> tasks;
    const DeckPainter painter(plan);
    for (int t = 0; t < 2; ++t)
    {
        const juce::String tag = masterTags[(size_t) t];
        tasks.push_back([&, t, tag]
        {
            const auto deck = painter.deck(t);
            if (t == 0)
            {
                const std::scoped_lock held(out.lock);
                out.deckMean = meanOf(deck);
            }
            out.add(beldeck, "deck_" + tag + ".jpg", ImageWriter::jpeg(deck, 0.93f));
        });
        for (auto& c : plan.crops)
            tasks.push_back([&, t, tag, c]
            {
                if (c.light)
                    out.add(beldeck, c.name + "_" + tag + ".png",
                            ImageWriter::greyPng(GlowField::crop(c.glow, c.px[(size_t) t], masterScales[(size_t) t])));
                else
                    out.add(beldeck, c.name + "_" + tag + ".png", ImageWriter::png(painter.stateCrop(c, t)));
            });
        tasks.push_back([&, t, tag]
        {
            out.add(family, "lamp_body_" + tag + ".png", ImageWriter::png(PartPainter::lampBody(plan, t)));
            out.add(family, "lamp_light_" + tag + ".png", ImageWriter::greyPng(PartPainter::lampLight(plan, t)));
            out.add(family, "headkey_body_" + tag + ".png", ImageWriter::png(PartPainter::headKey(plan, t, false)));
            out.add(family, "headkey_hover_" + tag + ".png", ImageWriter::png(PartPainter::headKey(plan, t, true)));
            out.add(beldeck, "fader_cap_" + tag + ".png", ImageWriter::png(PartPainter::faderCap(plan, t)));
            out.add(beldeck, "fader_light_" + tag + ".png", ImageWriter::greyPng(PartPainter::faderLight(plan, t)));
        });
    }
    for (auto& k : plan.familyKnobs)
        knobTasks(tasks, out, family, k, out.familyMeans);
    for (auto& k : plan.deckKnobs)
        knobTasks(tasks, out, beldeck, k, out.deckMeans);
    runAll(tasks);

    for (auto& [table, entry] : out.files)
        table->add(entry.file, std::move(entry.bytes));
    family.add("contract.json", ContractWriter::family(plan, out.familyMeans));
    beldeck.add("contract.json", ContractWriter::beldeck(plan, out.deckMeans, out.deckMean));

    // The logo: drawn with the semibold face, then grown to its fixed size.
    const auto typeface = juce::Typeface::createSystemTypefaceFor(semibold.getData(), semibold.getSize());
    auto logo = ImageWriter::png(PartPainter::logo(plan, typeface));
    if (! ImageWriter::padPng(logo, (size_t) plan.logoBytes, "Comment"))
        out.fail("the logo does not fit in " + juce::String(plan.logoBytes) + " bytes (" + juce::String((int) logo.getSize()) + ")");

    if (family.size() != 51 || beldeck.size() != 109)
        out.fail("set sizes " + juce::String(family.size()) + " and " + juce::String(beldeck.size()) + ", expected 51 and 109");
    for (auto& e : out.errors)
        std::cerr << "art: " << e << "\n";
    if (! out.errors.empty())
        return 1;

    // The logo and the font licence, outside the two sets.
    const auto extras = root.getChildFile("extras");
    extras.createDirectory();
    const auto logoFile = extras.getChildFile("logo.png"), licenceFile = extras.getChildFile("Archivo-OFL.txt");
    juce::String source;
    source << "// Generated by the art generator: the family logo and the font licence. Do not edit.\n"
           << "#include \"TamrelArtExtras.h\"\n\n"
           << "asm(\".section .rodata.TamrelArtExtras,\\\"a\\\",@progbits\\n\"\n"
           << TableEmitter::blob(logoFile, "tamrel_logo_png", logo.getSize(), TableEmitter::hashOf(logo))
           << TableEmitter::blob(licenceFile, "tamrel_font_licence", licence.getSize(), TableEmitter::hashOf(licence))
           << "    \".previous\\n\");\n";
    juce::String header;
    header << "// Generated by the art generator: the family logo and the font licence. Do not edit.\n"
           << "#pragma once\n\n"
           << "namespace tamrel::detail\n{\n"
           << "// The family logo: a " << plan.logoSize.x << " x " << plan.logoSize.y << " RGBA PNG.\n"
           << "__attribute__((visibility(\"hidden\"))) extern const unsigned char logoPngData[] asm(\"tamrel_logo_png\");\n"
           << "inline constexpr int logoPngSize = " << (int) logo.getSize() << ";\n"
           << "} // namespace tamrel::detail\n\n"
           << "namespace tamrel::family::art\n{\n"
           << "// The SIL Open Font License of the embedded Archivo typeface, as UTF-8 text.\n"
           << "__attribute__((visibility(\"hidden\"))) extern const char fontLicence[] asm(\"tamrel_font_licence\");\n"
           << "inline constexpr int fontLicenceSize = " << (int) licence.getSize() << ";\n"
           << "} // namespace tamrel::family::art\n";

    if (! family.write() || ! beldeck.write() || ! logoFile.replaceWithData(logo.getData(), logo.getSize())
        || ! licenceFile.replaceWithData(licence.getData(), licence.getSize())
        || ! root.getChildFile("TamrelArtExtras.h").replaceWithText(header)
        || ! root.getChildFile("TamrelArtExtras.cpp").replaceWithText(source))
    {
        std::cerr << "art: cannot write into " << root.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
