#pragma once

#include "family/art/Curve.h"
#include "family/art/Glow.h"
#include "family/art/ImageLru.h"
#include "family/art/KnobArt.h"
#include "family/art/MasterTags.h"
#include "family/art/Region.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <type_traits>
#include <vector>

namespace tamrel::family::art
{

// The process-wide store of the editor's bitmap art, created on first use and deleted when
// the framework shuts down.
//
// It knows the compiled-in art sets (each a resource table and a JSON contract), decodes
// their master images, keeps baked images in byte-budgeted caches and runs art work on two
// workers. Painters never wait: they ask (ask), draw a stand-in when art is missing, and are
// repainted when the work completes. While a message loop exists, images are decoded only on
// the message thread; workers hand their decodes to it.
//
// Each plug-in instance holds a ProductScope and each open editor an EditorScope: the last
// instance to go empties every cache, the last editor to close drops the big masters.
class Store : public juce::DeletedAtShutdown
{
public:
    ~Store() override;

    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    //==============================================================================
    // Sets, files and contracts

    // A compiled resource table: resource identifiers, their file names and the lookup.
    struct Table
    {
        const char* const* names = nullptr;
        const char* const* files = nullptr;
        int count = 0;
        const char* (*lookup)(const char*, int&) = nullptr;
    };

    struct Set
    {
        juce::String name;
        Table table;
        bool parsed = false;
        bool hasLamp = false, hasHeader = false, hasHeadKey = false;
        float headerHeight = 48.0f;
        std::vector<juce::Point<float>> pits;
        juce::Point<int> headKeySize;
        juce::Rectangle<float> headKeyCell;
        float headKeyEdge = 1.1f;
        std::array<int, 2> headKeyEnds { 16, 16 };
        juce::String headKeyBody, headKeyHover;
        std::map<int, KnobArt> knobs;
        std::map<juce::String, Region> regions;
        std::map<juce::String, std::array<juce::Rectangle<int>, 2>> crops; // per tag
        juce::Point<int> lampSize;
        juce::Point<float> lampCentre;
        float lampRadius = 3.6f;
        juce::String lampBody, lampLight;
        juce::Point<int> frame;
        juce::String deck;
        juce::Colour mean { 0x00000000 };  // filled later from the deck when still 0: read under lock()
        std::map<juce::String, std::pair<const void*, int>> added;
    };

    // Creates the store on first use; callable from any thread.
    static Store& get();
    // The store if it exists, else null.
    static Store* getIfExists() noexcept;

    // The set (its contract read on first use), or null for a name never registered. The
    // pointer lives as long as the store; a parsed set no longer changes, but for its mean
    // colour.
    Set* find(const juce::String& set);
    const Region* region(const juce::String& set, const juce::String& name);
    // The bytes of a file of the set, or null with size 0.
    const char* resource(const Set& set, const juce::String& file, int& size);
    // Registers bytes (which must outlive the store) as a master of a set; the first
    // registration of a base and tag wins.
    void addMaster(const juce::String& set, const juce::String& base, int tag, const void* data, size_t size);
    // Gives a set its resource table unless it has one; its contract is then read on first
    // use. False when the set already had a table.
    bool attachTable(const juce::String& set, const Table& table);
    bool hasTable(const juce::String& set);

    static juce::Point<float> pointOf(const juce::var& value);
    static juce::Rectangle<float> rectfOf(const juce::var& value);
    static juce::Rectangle<int> rectOf(const juce::var& value);

    // The store's one recursive mutex (with priority inheritance).
    juce::CriticalSection& lock() noexcept { return mutex; }

    //==============================================================================
    // Work and waiting painters

    using Work = std::function<void(Store&)>;

    // While current on a thread, masters that are not cached are not decoded: the first
    // missing master's cache key is written to the slot and the request returns nothing.
    class Deferring
    {
    public:
        explicit Deferring(juce::String* slot) noexcept : saved(current()) { current() = slot; }
        ~Deferring() { current() = saved; }
        Deferring(const Deferring&) = delete;
        Deferring& operator=(const Deferring&) = delete;

        static juce::String*& current() noexcept;

    private:
        juce::String* saved;
    };

    // While current on a thread, the prepare calls decode the masters they need and queue
    // nothing: for a window whose device scale is not known yet (masters serve every scale up
    // to 2x).
    class MastersOnly
    {
    public:
        MastersOnly() noexcept : saved(active()) { active() = true; }
        ~MastersOnly() { active() = saved; }
        MastersOnly(const MastersOnly&) = delete;
        MastersOnly& operator=(const MastersOnly&) = delete;

        static bool& active() noexcept;

    private:
        bool saved;
    };

    struct Attempt
    {
        static int& depth() noexcept;
    };

    struct Job
    {
        bool parked = false;
        std::vector<juce::String> wanted;
        static Job*& current() noexcept;
    };

    // Set on a worker when a master request had to be handed to the message thread.
    static bool& wantsMain() noexcept;

    // Queues work under a key; a key already queued (or running, or waiting for its masters)
    // drops the new work. Parked work runs only when the store is quiet.
    void queue(const juce::String& key, Work work, bool park);
    // Repaints the component's area (empty: all of it) at the next completion. Message thread.
    void await(juce::Component& component, juce::Rectangle<int> area);

    // The painter's request: art(store) made at once off screen; on screen, made only from
    // what is ready, else an empty result, the painter registered and a job queued under the
    // missing master's key. pending (when not null) says which.
    template <typename ArtFunction>
    auto ask(juce::Component& component, juce::Rectangle<int> area, ArtFunction art, bool* pending)
        -> std::invoke_result_t<ArtFunction&, Store&>;

    void postDrain();
    // One pass of the message thread's decoding and releasing (see Store.cpp).
    void drainMain();

    // Adds to the editor and instance counts; when one goes down, the check runs on the
    // message thread: no editor and no instance left trims, no editor left drops the
    // editor masters.
    static void holdersChanged(int editorChange, int instanceChange);
    static std::atomic<int>& editorCount() noexcept;
    static std::atomic<int>& instanceCount() noexcept;
    // Empties every image cache and drops the parked jobs.
    void trim();
    int getTrimCount() const noexcept { return trimCount.load(); }

    //==============================================================================
    // Caches, masters, fonts

    ImageLru& spriteCache() noexcept { return sprites; }
    ImageLru& deckCache() noexcept { return decks; }
    ImageLru& masterCache() noexcept { return masters; }

    // Under the mutex: the image already kept under the key, else this one (kept unless empty).
    juce::Image keep(ImageLru& cache, const juce::String& key, const juce::Image& image);
    // The decoded master base_tag of a set, or an empty image (missing, undecodable, or
    // deferred: see Deferring and wantsMain).
    juce::Image master(const Set& set, const juce::String& base, int tag);
    bool hasFile(const Set& set, const juce::String& base, int tag);
    static juce::Image decode(const void* data, size_t size);
    // The image in the type the context draws fastest (cached by source pixel data).
    juce::Image forContext(juce::Graphics& g, const juce::Image& image);
    // A font of the family's Archivo at a height; the default font when the files are missing.
    juce::Font font(float height, bool semibold, float tracking);
    const Curve& curve() const noexcept { return colours; }

    // Masters that cost at least this much are dropped when the last editor closes: the
    // decks and the big filmstrips, which only new bakes need.
    static constexpr size_t editorMasterBytes = 4u << 20;

    //==============================================================================
    // Knob and lamp sprites

    // The set to take knob art of a size from: the named set, else "family", else null.
    Set* setWithKnob(const juce::String& set, int knobSize);
    // The set to take lamp art from: the named set, else "family", else null.
    Set* setWithLamp(const juce::String& set);
    // "|" colour (lowercase hex) ":" strength ":" white ":" keep, amounts in thousandths.
    static juce::String glowKey(const Glow& glow);

    // A knob's body with the cap and light of one position, d x d device pixels; null when
    // the art is missing or not ready.
    juce::Image knobSprite(const juce::String& set, int knobSize, int position, const Glow& glow, int deviceSize,
                           bool dim);
    // A lit lamp, deviceWidth wide; null when the art is missing or not ready.
    juce::Image lampSprite(const juce::String& set, const Glow& glow, int deviceWidth);
    // Queues the making of a knob sprite (decoding its masters at once on the message thread).
    void prepareKnob(const juce::String& set, int knobSize, int position, const Glow& glow, int deviceSize);

    //==============================================================================
    // Decks and patches

    // A crop of the set to light in a patch.
    struct Lit
    {
        juce::String name;
        Glow glow;
    };

    // A re-rendered region of a deck: device pixels, placed at rect in the whole deck.
    struct Patch
    {
        juce::Image image;
        juce::Rectangle<int> rect;
    };

    // The whole deck at a device size; null when unavailable. Single flight per size; each set
    // keeps its three most recently asked sizes.
    juce::Image deck(const juce::String& set, int width, int height);
    // A region of the deck of that device size, re-rendered with lit crops and lifts.
    Patch patch(const juce::String& set, const juce::String& base, const std::vector<Lit>& lits, int width, int height,
                const std::vector<Lift>& lifts);
    // Makes sure the deck of a size and every crop master will be ready.
    void prepareDeck(const juce::String& set, int width, int height);
    // Makes sure one master is decoded for a device scale.
    void prepareMaster(const juce::String& set, const juce::String& base, double scale);
    // The deck sizes a set keeps, oldest first (for tests and diagnostics).
    std::vector<juce::String> recentDeckKeys(const juce::String& set);

    // For tests and diagnostics: a copy taken under the mutex.
    struct Counts
    {
        int queued = 0, inFlight = 0, parked = 0, retries = 0, needs = 0, failed = 0, waiters = 0;
    };
    Counts counts();
    bool isFailed(const juce::String& masterKey);

private:
    Store();

    struct Parked
    {
        juce::String key;
        Work work;
    };
    struct Retry
    {
        juce::String key;
        Work work;
        int attempt = 0;
        bool parked = false;
        std::vector<juce::String> wanted;
    };
    struct Need
    {
        juce::String key;
        const void* data = nullptr;
        int size = 0;
        bool parked = false;
    };
    struct Waiter
    {
        juce::Component::SafePointer<juce::Component> component;
        juce::Rectangle<int> area;
    };
    struct Flight
    {
        juce::WaitableEvent done { true };
        juce::Image image;
        bool failed = false;
    };
    struct Native
    {
        juce::ImagePixelData::Ptr source;
        juce::Image converted;
        int type = 0;
        size_t bytes = 0;
    };
    class DrainTimer : public juce::Timer
    {
    public:
        explicit DrainTimer(Store& s) : store(s) {}
        void timerCallback() override { store.drainMain(); }

    private:
        Store& store;
    };

    static juce::CriticalSection& creationLock();
    static std::atomic<Store*>& instance() noexcept;
    static void checkHolders();
    static bool loopExists() noexcept;
    static double now() noexcept;

    void parse(Set& set);
    void run(const juce::String& key, Work work, int attempt, bool parked);
    void runJob(const juce::String& key, const Work& work, int attempt, bool parked);
    void finish(const juce::String& key, bool parked);
    void completed();
    bool quiet() const;
    void deferToMain(const juce::String& key, const void* data, int size);
    juce::Image decodeOnce(const juce::String& key, const void* data, int size);
    // The cached image of a key, else made by one caller while the others wait for it (under a
    // Deferring record a miss only records the key). keep runs under the mutex unless the
    // making had to hand a decode to the message thread: then nothing is kept and the waiters
    // start again. failOnce: a key in the failed set gives nothing.
    juce::Image singleFlight(ImageLru& cache, const juce::String& key, bool failOnce, const std::function<juce::Image()>& make,
                             const std::function<void(const juce::Image&)>& keep);
    void releaseEditorImages();
    // True when the calling painter defers with a recorded miss or the thread handed a decode
    // to the message thread: what was asked for cannot be made now.
    static bool notReady() noexcept;
    int tagFor(const Set& set, const juce::String& base, double ratio);
    void computeMean(Set& set, const juce::Image& master);
    void rememberDeck(const juce::String& set, const juce::String& key);

    std::map<juce::String, Set> sets;
    Curve colours;
    ImageLru sprites { 50331648 }, decks { 67108864 }, masters { 134217728 };
    std::vector<Native> natives; // most recently used first
    size_t nativeBytes = 0;
    static constexpr size_t nativeBudget = 100663296;
    juce::Typeface::Ptr regular, semibold;
    bool fontsLoaded = false;
    std::map<juce::String, std::vector<juce::String>> recentDecks;

    std::vector<Need> needs;
    std::vector<Retry> retries;
    std::vector<Parked> parked;
    int inFlight = 0;
    double lastActivity = 0.0;
    std::set<juce::String> failed, editorMasters, queued;
    std::map<juce::String, std::shared_ptr<Flight>> flights;
    bool closing = false;
    std::vector<Waiter> waiters; // message thread only, outside the mutex

    juce::CriticalSection mutex;
    DrainTimer drainTimer { *this };
    std::atomic<bool> drainPosted { false };
    std::unique_ptr<juce::ThreadPool> pool;
    std::atomic<int> trimCount { 0 };
};

template <typename ArtFunction>
auto Store::ask(juce::Component& component, juce::Rectangle<int> area, ArtFunction art, bool* pending)
    -> std::invoke_result_t<ArtFunction&, Store&>
{
    using Result = std::invoke_result_t<ArtFunction&, Store&>;
    if (component.getPeer() == nullptr)
    {
        // Off screen: make it now, decoding what is missing.
        const Deferring none(nullptr);
        auto result = art(*this);
        if (pending != nullptr)
            *pending = false;
        return result;
    }

    juce::String missing;
    Result result {};
    {
        const Deferring deferring(&missing);
        result = art(*this);
    }
    if (missing.isEmpty())
    {
        if (pending != nullptr)
            *pending = false;
        return result;
    }
    await(component, area);
    queue(missing, [art](Store& store) mutable { (void) art(store); }, false);
    if (pending != nullptr)
        *pending = true;
    return Result {};
}

} // namespace tamrel::family::art
