#pragma once

// Helpers shared by the toolkit's window tests: a private home folder, a
// stand-in processor and editor with the product's size limits, and message
// loop pumping.

#include "tests/support/StubProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>

// Readable failure messages for sizes and rectangles.
namespace juce
{
inline void PrintTo(const Point<int>& p, std::ostream* os) { *os << p.toString(); }
inline void PrintTo(const Rectangle<int>& r, std::ostream* os) { *os << r.toString(); }
inline void PrintTo(const Rectangle<float>& r, std::ostream* os) { *os << r.toString(); }
} // namespace juce

namespace uitest
{

// Where the product's editor keeps its size in the settings.
inline const juce::String widthKey = "editor.TessaronDelay.width";
inline const juce::String heightKey = "editor.TessaronDelay.height";

// Points HOME and XDG_CONFIG_HOME at fresh temporary folders and puts the old
// values back afterwards. Build it before any settings handle exists.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        // mkdtemp: test processes run side by side and must not share a folder.
        auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                           .getChildFile("loomkit-ui-XXXXXX").getFullPathName().toStdString();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort(); // never fall back to a real folder
        root = juce::File(pattern);
        home = root.getChildFile("home");
        home.createDirectory();
        config = root.getChildFile("config");
        for (const char* name : { "HOME", "XDG_CONFIG_HOME" })
            if (const char* old = std::getenv(name))
                saved[name] = old;
        setConfigHome(config.getFullPathName());
        ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        for (const char* name : { "HOME", "XDG_CONFIG_HOME" })
        {
            if (const auto it = saved.find(name); it != saved.end())
                ::setenv(name, it->second.c_str(), 1);
            else
                ::unsetenv(name);
        }
        root.deleteRecursively();
    }

    static void setConfigHome(const juce::String& path) { ::setenv("XDG_CONFIG_HOME", path.toRawUTF8(), 1); }

    juce::File settingsFile() const { return config.getChildFile("Tamrel Audio").getChildFile("TamrelUI.settings"); }
    juce::File lockFile() const { return settingsFile().getSiblingFile("TamrelUI.settings.lock"); }

    // The value stored under `key` in the file on disk, or nothing.
    std::optional<juce::String> stored(const juce::String& key) const
    {
        auto xml = juce::parseXMLIfTagMatches(settingsFile(), "PROPERTIES");
        if (xml == nullptr)
            return std::nullopt;
        for (auto* e : xml->getChildWithTagNameIterator("VALUE"))
            if (e->getStringAttribute("name") == key)
                return e->getStringAttribute("val");
        return std::nullopt;
    }

    // The editor size stored in the file on disk, or nothing.
    std::optional<juce::Point<int>> storedEditorSize() const
    {
        const auto w = stored(widthKey), h = stored(heightKey);
        if (!w || !h)
            return std::nullopt;
        return juce::Point<int>(w->getIntValue(), h->getIntValue());
    }

    // Writes a settings file as another process would have left it.
    void write(const std::map<juce::String, juce::String>& values) const
    {
        juce::XmlElement doc("PROPERTIES");
        for (const auto& [key, value] : values)
        {
            auto* e = doc.createNewChildElement("VALUE");
            e->setAttribute("name", key);
            e->setAttribute("val", value);
        }
        settingsFile().getParentDirectory().createDirectory();
        settingsFile().replaceWithText(doc.toString());
    }

    juce::File root, home, config;

private:
    std::map<std::string, std::string> saved;
};

using StubProcessor = testsupport::StubProcessor;

// An editor with the product's limits: 1000 x 680 to 1860 x 1260, 1240 : 840.
class SizedEditor : public juce::AudioProcessorEditor
{
public:
    explicit SizedEditor(juce::AudioProcessor& p) : juce::AudioProcessorEditor(p)
    {
        setResizeLimits(1000, 680, 1860, 1260);
        getConstrainer()->setFixedAspectRatio(1240.0 / 840.0);
        setSize(1240, 840);
    }
};

inline void pumpFor(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

// Runs the message loop until `done` holds or `timeoutMs` passed; returns `done()`.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (!done() && juce::Time::getMillisecondCounterHiRes() < until)
        pumpFor(10);
    return done();
}

} // namespace uitest
