/*
 * Lets tests of the art store and its components run without a display or built-in resources.
 * Files made in memory are registered as a table with the store, which fetches their bytes through
 * a lookup function. Images can be encoded into such files, and components can sit on a fake
 * window that records repaint requests. Work that arrives through messages is let through by the
 * pump functions, which must be called on the message thread.
 */
#pragma once

#include "family/art/Store.h"
#include "tests/support/DrainMessages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <string>

namespace arttest
{

using testsupport::drainMessages;

// Runs the message loop until the condition holds or the time is up; true when it held.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0. The loop runs in slices of 2 ms, so the wait ends soon after the condition
    // turns true.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    }
    return true;
}

// Runs the loop for a fixed time, which suits a check that something does not happen.
inline void pumpFor(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

// Resource tables made by a test: files registered under a set are served by one lookup.
class FakeTables
{
public:
    // The returned table only points into the entry kept here for the set. Making the same set
    // again rebuilds those lists, so a table from an earlier call must no longer be used. Other
    // sets are not disturbed, because a map leaves its entries in place as it grows.
    static tamrel::family::art::Store::Table make(const std::string& set, const std::map<std::string, std::string>& files)
    {
        auto& t = tables()[set];
        t.ids.clear();
        t.files.clear();
        for (auto& [file, bytes] : files)
        {
            // The set name is part of the id, so two sets can hold files of the same name: x.png
            // in set a becomes a:x.png.
            const auto id = set + ":" + file;
            store()[id] = bytes;
            t.ids.push_back(id);
            t.files.push_back(file);
        }
        t.idPointers.clear();
        t.filePointers.clear();
        // Pointers are taken only once all strings are in place. Adding to a vector can move its
        // strings and leave earlier c_str() pointers dangling.
        for (size_t i = 0; i < t.ids.size(); ++i)
        {
            t.idPointers.push_back(t.ids[i].c_str());
            t.filePointers.push_back(t.files[i].c_str());
        }
        return { t.idPointers.data(), t.filePointers.data(), (int) t.ids.size(), &lookup };
    }

    // Registers the set with the store.
    static void attach(const std::string& set, const std::map<std::string, std::string>& files)
    {
        tamrel::family::art::Store::get().attachTable(set, make(set, files));
    }

private:
    struct Entry
    {
        std::vector<std::string> ids, files;
        std::vector<const char*> idPointers, filePointers;
    };

    // Held inside a function, the map is made on first use and shared by all sources that include
    // this header. It lasts until the program ends, which the pointers handed out depend on.
    static std::map<std::string, Entry>& tables()
    {
        static std::map<std::string, Entry> t;
        return t;
    }

    static std::map<std::string, std::string>& store()
    {
        static std::map<std::string, std::string> s;
        return s;
    }

    // An unknown id gives a null pointer and size 0. Found bytes are not copied, so the pointer
    // holds until the same id is registered with other contents.
    static const char* lookup(const char* id, int& size)
    {
        const auto it = store().find(id);
        if (it == store().end())
        {
            size = 0;
            return nullptr;
        }
        size = (int) it->second.size();
        return it->second.data();
    }
};

inline std::string encodePng(const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    // The length is passed along because the encoded bytes contain zeros, at which a plain C
    // string would end.
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

// JPEG loses detail and has no alpha, so decoded pixels should be compared with a tolerance.
inline std::string encodeJpeg(const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat format;
    format.setQuality(0.9f);
    format.writeImageToStream(image, out);
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

inline juce::Image filled(juce::Image::PixelFormat format, int w, int h, juce::Colour colour)
{
    juce::Image image(format, w, h, true, juce::SoftwareImageType());
    image.clear(image.getBounds(), colour);
    return image;
}

// A window-less peer, so components count as on screen without a display.
class FakePeer : public juce::ComponentPeer
{
public:
    explicit FakePeer(juce::Component& c) : juce::ComponentPeer(c, 0) {}

    void* getNativeHandle() const override { return nullptr; }
    void setVisible(bool) override {}
    void setTitle(const juce::String&) override {}
    void setBounds(const juce::Rectangle<int>& r, bool) override { bounds = r; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal(juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal(juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    void setMinimised(bool) override {}
    // JUCE counts a component on the desktop as showing only while its peer is not minimised, so
    // this must stay false.
    bool isMinimised() const override { return false; }
    void setFullScreen(bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon(const juce::Image&) override {}
    // The point is relative to the window, so the position is dropped before the test.
    bool contains(juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains(p); }
    juce::ComponentPeer::OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop(bool) override { return false; }
    void toFront(bool) override {}
    void toBehind(juce::ComponentPeer*) override {}
    bool isFocused() const override { return true; }
    void grabFocus() override {}
    // Only notes the request; nothing is painted. Tests can count the calls or look at the areas
    // in the order they came.
    void repaint(const juce::Rectangle<int>& area) override
    {
        ++repaints;
        areas.push_back(area);
    }
    void performAnyPendingRepaintsNow() override {}
    void setAlpha(float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }
    void textInputRequired(juce::Point<int>, juce::TextInputTarget&) override {}

    int repaints = 0;
    std::vector<juce::Rectangle<int>> areas;

private:
    juce::Rectangle<int> bounds;
};

// A component on a fake desktop window.
class OnScreen : public juce::Component
{
public:
    explicit OnScreen(int w = 100, int h = 100)
    {
        setBounds(0, 0, w, h);
        setVisible(true);
        // Calls createNewPeer() from the constructor, so a version overridden in a derived class
        // would not be used yet.
        addToDesktop(0);
    }
    ~OnScreen() override { removeFromDesktop(); }

    // The cast holds because createNewPeer() makes only FakePeer objects. It needs the component
    // to be on the desktop, as getPeer() is null otherwise.
    FakePeer& peer() { return *static_cast<FakePeer*>(getPeer()); }

protected:
    // JUCE takes ownership of the peer and deletes it when the component leaves the desktop.
    juce::ComponentPeer* createNewPeer(int, void*) override { return new FakePeer(*this); }
};

} // namespace arttest
