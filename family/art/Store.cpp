/*
 * Turns the JSON contracts of the art sets into typed data and manages the life of the one store
 * that holds them. Sets come from the constructor, attachTable and addMaster; find has a set's
 * contract read when it is first asked for. parse gets the text through resource and fills the Set
 * with the small converters at the top, which answer missing or malformed members with zeros or
 * defaults instead of failing. Threads share the map of sets, so access to it takes the mutex.
 */
#include "family/art/Store.h"

#include "TamrelFamilyArt.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace tamrel::family::art
{
namespace
{
// Only JSON numbers count: the framework would read "48" or true as a number too, where a
// malformed member must take its default.
bool isNumber(const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble();
}

// An array whose first `count` elements are numbers.
bool numbers(const juce::var& v, int count)
{
    // Elements past the count are not looked at: [1, 2, "x"] passes for a count of 2.
    if (! v.isArray() || v.size() < count)
        return false;
    for (int i = 0; i < count; ++i)
        if (! isNumber(v[i]))
            return false;
    return true;
}

// Numbers from a contract: a hostile one may hold anything, so conversions saturate.
double numberOf(const juce::var& v)
{
    if (! isNumber(v))
        return 0.0;
    const double d = (double) v;
    return std::isfinite(d) ? d : 0.0;
}

// The clamp comes before the cast because converting an out-of-range double to int is undefined.
// 12.9 gives 12, -12.9 gives -12 and 1e12 gives 2147483647.
int truncated(const juce::var& v)
{
    const double d = numberOf(v);
    constexpr double lo = (double) std::numeric_limits<int>::min(), hi = (double) std::numeric_limits<int>::max();
    return (int) std::clamp(std::trunc(d), lo, hi);
}

int rounded(const juce::var& v)
{
    const double d = numberOf(v);
    constexpr double lo = (double) std::numeric_limits<int>::min(), hi = (double) std::numeric_limits<int>::max();
    return (int) std::clamp(std::nearbyint(d), lo, hi); // halves to even
}

juce::Point<int> roundedPoint(const juce::var& v)
{
    if (! numbers(v, 2))
        return {};
    return { rounded(v[0]), rounded(v[1]) };
}

// [300, -4, 12.7] gives channels 255, 0 and 12; with fewer than three numbers the fallback is
// used.
juce::Colour opaque(const juce::var& v, juce::Colour fallback)
{
    if (! numbers(v, 3))
        return fallback;
    auto channel = [&](int i) { return (juce::uint8) std::clamp(truncated(v[i]), 0, 255); };
    return juce::Colour(channel(0), channel(1), channel(2));
}

// A number or an object gives an empty name, not its printed form.
juce::String text(const juce::var& v)
{
    return v.isString() ? v.toString() : juce::String();
}

// The framework's JSON reader recurses per nesting level: refuse text nested deeper than any
// contract needs before it can exhaust the stack.
bool shallow(const char* text, int size, int maxDepth)
{
    // The outermost bracket is depth 1, so with a limit of 32 the 33rd open level is refused.
    // Brackets inside strings do not count, and an escaped quote does not end a string.
    int depth = 0;
    bool inString = false, escaped = false;
    for (int i = 0; i < size; ++i)
    {
        const char c = text[i];
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}

KnobArt::Master masterOf(const juce::var& v)
{
    KnobArt::Master m;
    m.size = truncated(v["size"]);
    m.cols = std::max(1, truncated(v["cols"]));
    m.cell = roundedPoint(v["cell"]);
    if (auto* at = v["at"].getArray())
        for (auto& p : *at)
            m.at.push_back(roundedPoint(p));
    return m;
}

KnobArt knobOf(const juce::var& v)
{
    KnobArt k;
    k.px = truncated(v["px"]);
    k.frames = truncated(v["frames"]);
    k.frame = (float) numberOf(v["frame"]);
    k.body = text(v["body"]);
    k.cap = text(v["cap"]);
    k.light = text(v["light"]);
    if (const auto& centre = v["centre"]; numbers(centre, 2))
        k.centre = Store::pointOf(centre);
    if (const float r = (float) numberOf(v["radius"]); r > 0.0f)
        k.radius = r;
    k.mean = opaque(v["mean"], k.mean);
    const auto& dim = v["dim"];
    if (dim.isObject())
    {
        k.bodyDim = text(dim["body"]);
        k.capDim = text(dim["cap"]);
    }
    const auto& m = v["masters"];
    // Slot t belongs to masterTag[t]; a tag absent from the contract leaves its slot at the
    // default.
    for (size_t t = 0; t < masterTag.size(); ++t)
        if (const auto& tag = m[masterTag[t]]; ! tag.isVoid())
            k.masters[t] = masterOf(tag);
    return k;
}

Region regionOf(const juce::var& v)
{
    Region r;
    r.type = text(v["type"]);
    r.rect = Store::rectOf(v["rect"]);
    // The position in this list is the state mask, so an entry that is not a string is added as an
    // empty name: skipping it would shift the later states.
    if (auto* states = v["states"].getArray())
        for (auto& s : *states)
            r.states.add(text(s));
    if (auto* lights = v["lights"].getArray())
        for (auto& l : *lights)
            r.lights.push_back({ text(l["file"]), Store::rectOf(l["rect"]) });
    if (auto* keys = v["keys"].getArray())
        for (auto& k : *keys)
            r.keys.push_back(Store::rectfOf(k));
    // A single face under "key" joins the same list, after those of "keys".
    if (const auto& key = v["key"]; ! key.isVoid())
        r.keys.push_back(Store::rectfOf(key));
    // All or nothing: [10, "x", 30] gives no seats at all, so a seat cannot end up at the wrong
    // index.
    if (const auto& seats = v["seats"]; numbers(seats, seats.size()))
        for (auto& s : *seats.getArray())
            r.seats.push_back((float) numberOf(s));
    r.seatY = (float) numberOf(v["seatY"]);
    r.r = (float) numberOf(v["r"]);
    r.cap = Store::pointOf(v["cap"]);
    r.centre = Store::pointOf(v["centre"]);
    return r;
}
} // namespace

//==============================================================================
Store::Store()
{
    // The caches got their budgets, the curve its tables and the timer stands stopped; the
    // family set is registered before anyone can see the store.
    const juce::ScopedLock held(mutex);
    auto& family = sets["family"];
    if (family.table.lookup == nullptr)
    {
        family.name = "family";
        family.table = { TamrelFamilyArt::namedResourceList, TamrelFamilyArt::originalFilenames,
                         TamrelFamilyArt::namedResourceListSize, &TamrelFamilyArt::getNamedResource };
        family.parsed = false;
    }
}

Store::~Store()
{
    {
        // The lock is let go before the wait below: a running job that needs it, for example in
        // find, could not finish otherwise.
        const juce::ScopedLock held(mutex);
        closing = true;
        for (auto& p : parked)
            queued.erase(p.key);
        parked.clear();
    }
    if (pool != nullptr)
    {
        // Running jobs are not interrupted; this call waits up to 30000 ms for them. The pool goes
        // first because its jobs work on the other members.
        pool->removeAllJobs(false, 30000);
        pool.reset();
    }
    drainTimer.stopTimer();
    instance().store(nullptr);
}

juce::CriticalSection& Store::creationLock()
{
    static juce::CriticalSection lock;
    return lock;
}

std::atomic<Store*>& Store::instance() noexcept
{
    static std::atomic<Store*> store { nullptr };
    return store;
}

Store& Store::get()
{
    // The pointer is atomic and published only once the store is complete, so a thread that
    // sees it without the lock sees a finished store.
    if (auto* existing = instance().load(std::memory_order_acquire))
        return *existing;

    const juce::ScopedLock created(creationLock());
    // Another thread may have made the store while this one waited for the lock.
    if (auto* existing = instance().load(std::memory_order_acquire))
        return *existing;

    auto* store = new Store();
    instance().store(store, std::memory_order_release);
    return *store;
}

Store* Store::getIfExists() noexcept
{
    return instance().load(std::memory_order_acquire);
}

//==============================================================================
Store::Set* Store::find(const juce::String& name)
{
    const juce::ScopedLock held(mutex);
    const auto it = sets.find(name);
    if (it == sets.end())
        return nullptr;
    // Parsing runs with the mutex held, so a second thread waits and then gets a complete set.
    // parse takes the mutex again through resource, which works because it is recursive. Map nodes
    // do not move, so the returned pointer stays good when other sets are added.
    if (! it->second.parsed)
        parse(it->second);
    return &it->second;
}

const Region* Store::region(const juce::String& set, const juce::String& name)
{
    const auto* s = find(set);
    if (s == nullptr)
        return nullptr;
    const auto it = s->regions.find(name);
    return it == s->regions.end() ? nullptr : &it->second;
}

// Bytes registered by addMaster are looked for before the table, so they win over a compiled file
// of the same name.
const char* Store::resource(const Set& set, const juce::String& file, int& size)
{
    Table table;
    {
        const juce::ScopedLock held(mutex);
        const auto it = set.added.find(file);
        if (it != set.added.end())
        {
            size = it->second.second;
            return static_cast<const char*>(it->second.first);
        }
        table = set.table;
    }
    // Tables are immutable: the scan needs no lock.
    if (table.files != nullptr && table.lookup != nullptr && table.names != nullptr)
        for (int i = 0; i < table.count; ++i)
            if (table.files[i] != nullptr && std::strcmp(table.files[i], file.toRawUTF8()) == 0)
            {
                int bytes = 0;
                // The file name only finds the index; the lookup takes the resource identifier at
                // that index.
                const char* data = table.lookup(table.names[i], bytes);
                size = data != nullptr ? bytes : 0;
                return data;
            }
    size = 0;
    return nullptr;
}

void Store::addMaster(const juce::String& setName, const juce::String& base, int tag, const void* data, size_t size)
{
    // The upper limit is the largest int, because the size is stored as one.
    if (data == nullptr || size == 0 || size > 2147483647u || tag < 0 || tag >= (int) masterTag.size())
        return;
    const auto* b = static_cast<const uint8_t*>(data);
    // The caller gives no file name, so the first four bytes choose the ending: .png for a PNG
    // signature, .jpg for anything else.
    const bool png = size >= 4 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G';
    const juce::String name = base + "_" + masterTag[(size_t) tag];

    const juce::ScopedLock held(mutex);
    auto& set = sets[setName];
    if (set.name.isEmpty())
    {
        set.name = setName;
        if (set.table.lookup == nullptr)
            set.parsed = true; // only added masters: no contract to read
    }
    // Both endings are tested, so the same base and tag in the other format also counts as taken.
    if (set.added.count(name + ".png") != 0 || set.added.count(name + ".jpg") != 0)
        return;
    set.added[name + (png ? ".png" : ".jpg")] = { data, (int) size };
}

bool Store::attachTable(const juce::String& setName, const Table& table)
{
    const juce::ScopedLock held(mutex);
    auto& set = sets[setName];
    if (set.table.lookup != nullptr)
        return false;
    set.name = setName;
    set.table = table;
    // addMaster may have marked the set as parsed while it had no table; clearing the flag makes
    // the next find read the contract.
    set.parsed = false;
    return true;
}

bool Store::hasTable(const juce::String& setName)
{
    const juce::ScopedLock held(mutex);
    // A lookup through find adds no empty set for an unknown name, as the square brackets would.
    const auto it = sets.find(setName);
    return it != sets.end() && it->second.table.lookup != nullptr;
}

juce::Point<float> Store::pointOf(const juce::var& v)
{
    if (! numbers(v, 2))
        return {};
    return { (float) numberOf(v[0]), (float) numberOf(v[1]) };
}

juce::Rectangle<float> Store::rectfOf(const juce::var& v)
{
    if (! numbers(v, 4))
        return {};
    return { (float) numberOf(v[0]), (float) numberOf(v[1]), (float) numberOf(v[2]), (float) numberOf(v[3]) };
}

// Fractions are cut, not rounded: [10.9, 4, 20.5, 8] gives 10, 4, 20, 8.
juce::Rectangle<int> Store::rectOf(const juce::var& v)
{
    if (! numbers(v, 4))
        return {};
    return { truncated(v[0]), truncated(v[1]), truncated(v[2]), truncated(v[3]) };
}

void Store::parse(Set& set)
{
    set.parsed = true; // first, so a contract that fails to read is never read again
    int size = 0;
    const char* bytes = resource(set, "contract.json", size);
    // After an early return the set stays usable with its defaults: no knobs, no regions and a
    // mean of alpha 0.
    if (bytes == nullptr || size <= 0 || ! shallow(bytes, size, 32))
        return;
    const auto contract = juce::JSON::parse(juce::String::fromUTF8(bytes, size));
    if (! contract.isObject())
        return;

    if (auto* knobs = contract["knobs"].getDynamicObject())
        for (auto& member : knobs->getProperties())
        {
            // Entries are filed under their px value, not their member name, so a later one of the
            // same size replaces an earlier one. An entry without a positive size and frame count
            // is dropped.
            auto k = knobOf(member.value);
            if (k.px >= 1 && k.frames >= 1)
                set.knobs[k.px] = std::move(k);
        }

    if (const auto& lamp = contract["lamp"]; ! lamp.isVoid())
    {
        set.hasLamp = true;
        set.lampSize = roundedPoint(lamp["size"]);
        set.lampCentre = pointOf(lamp["centre"]);
        set.lampRadius = (float) numberOf(lamp["r"]);
        set.lampBody = text(lamp["body"]);
        set.lampLight = text(lamp["light"]);
    }

    if (const auto& key = contract["headkey"]; ! key.isVoid())
    {
        set.hasHeadKey = true;
        set.headKeySize = roundedPoint(key["size"]);
        set.headKeyCell = rectfOf(key["cell"]);
        set.headKeyEdge = (float) numberOf(key["edge"]);
        // Two numbers replace the default ends of 16 and 16; anything else keeps them.
        if (const auto& ends = key["ends"]; numbers(ends, 2))
            set.headKeyEnds = { truncated(ends[0]), truncated(ends[1]) };
        set.headKeyBody = text(key["body"]);
        set.headKeyHover = text(key["hover"]);
    }

    if (const auto& header = contract["header"]; ! header.isVoid())
    {
        set.hasHeader = true;
        set.headerHeight = (float) numberOf(header["h"]);
        if (auto* pits = header["pits"].getArray())
            for (auto& p : *pits)
                set.pits.push_back(pointOf(p));
    }

    set.frame = roundedPoint(contract["frame"]);
    set.deck = text(contract["deck"]);
    // Without a colour in the contract the mean keeps alpha 0, which makes Rebake's drawHeld use
    // its own dark colour.
    set.mean = opaque(contract["mean"], set.mean);

    // Index 0 holds the x2 rectangle and index 1 the x36 one; a missing or malformed one is empty.
    if (auto* crops = contract["crops"].getDynamicObject())
        for (auto& member : crops->getProperties())
            set.crops[member.name.toString()] = { rectOf(member.value["x2"]), rectOf(member.value["x36"]) };

    if (auto* regions = contract["regions"].getDynamicObject())
        for (auto& member : regions->getProperties())
            set.regions[member.name.toString()] = regionOf(member.value);
}

} // namespace tamrel::family::art
