// Where the stage's baked images come from: the process-wide product image cache, so that
// stages of equal size, scale and light share one copy. Each image is pinned by a lease.
#include "stage/EchoStageDisplay.h"

#include "stage/LampSprites.h"

#include <algorithm>
#include <cmath>

namespace
{

// The machine is enough to identify the colour, because rebuildSprite takes the light from the
// machine number. The part must be a valid index into the part names.
juce::String spriteKey(int machine, int part)
{
    return juce::String("beldeck/lamp-") + juce::String(machine) + "-" + tsn::stage::lampPartNames[static_cast<size_t>(part)];
}

// The centre square of a round sprite that holds everything it draws; the rest is clear.
juce::Image trimmedToRadius(const juce::Image& sprite, float radiusFraction)
{
    // For a 192 pixel sprite and a fraction of 0.2, half is 39 plus 2 spare pixels, so the result
    // is the 82 pixel square starting at 55, 55. The limit of size / 2 keeps the square inside the
    // sprite. The clipped image refers to the sprite's pixels rather than copying them.
    const int size = sprite.getWidth();
    const int half = std::min(size / 2, static_cast<int>(std::ceil(radiusFraction * static_cast<float>(size))) + 2);
    return sprite.getClippedImage({ size / 2 - half, size / 2 - half, 2 * half, 2 * half });
}

} // namespace

// Gives up the leases in a fixed order, lamp sprites first and the background last, instead of
// leaving it to the members' destruction.
EchoStageDisplay::Leases::~Leases()
{
    for (auto lane = sprites.rbegin(); lane != sprites.rend(); ++lane)
        for (auto part = lane->rbegin(); part != lane->rend(); ++part)
            part->release();
    outgoingAtmosphere.release();
    atmosphere.release();
    background.release();
}

// Asks the cache first, then for an image made ahead, and bakes only when neither has one.
void EchoStageDisplay::rebuildBackground()
{
    const juce::String first("beldeck/stage");
    const auto second = layerKey();
    auto lease = productImages->acquire(first, second);
    if (lease.isEmpty())
    {
        auto image = takeAhead(first, second);
        lease = productImages->insert(first, second, image.isValid() ? image : bakeBackground());
        // Counts cache misses, including those met by an image made ahead.
        ++bakes;
    }
    // The image is taken from the lease before the lease is moved away. It is the cache's image,
    // not the local one, that is kept.
    background = lease.image();
    leases.background = std::move(lease);
}

// The colour is part of the key, so each light has its own entry. The lease is returned rather
// than stored, so the caller chooses whether it becomes the current or the outgoing atmosphere.
tsn::face::ProductImages::Lease EchoStageDisplay::atmosphereFor(juce::Colour lightColour)
{
    const juce::String first("beldeck/light");
    const auto second = layerKey() + " light " + juce::String::toHexString(static_cast<int>(lightColour.getARGB()));
    auto lease = productImages->acquire(first, second);
    if (lease.isEmpty())
    {
        auto image = takeAhead(first, second);
        lease = productImages->insert(first, second, image.isValid() ? image : bakeAtmosphere(lightColour));
        ++bakes;
    }
    return lease;
}

void EchoStageDisplay::setAtmosphere(tsn::face::ProductImages::Lease lease)
{
    atmosphere = lease.image();
    leases.atmosphere = std::move(lease);
}

void EchoStageDisplay::setOutgoingAtmosphere(tsn::face::ProductImages::Lease lease)
{
    outgoingAtmosphere = lease.image();
    leases.outgoingAtmosphere = std::move(lease);
}

void EchoStageDisplay::dropOutgoingAtmosphere()
{
    // The stage lets go of its own image before the lease that pins it.
    outgoingAtmosphere = {};
    leases.outgoingAtmosphere.release();
}

// Fetches a lane's complete set of lamp parts for one machine. Either every part comes from the
// cache or the whole set is baked, and the lane ends up holding the leased images in both cases.
void EchoStageDisplay::rebuildSprite(Lane& lane, int machine)
{
    const int size = std::max(spriteSize, 192);
    const auto second = "S " + juce::String(size);
    const auto colour = machineLight(machine);
    std::array<tsn::face::ProductImages::Lease, spritePartCount> found;

    bool all = true;
    // Stops at the first miss, so the parts after it have not been asked for yet.
    for (int part = 0; part < spritePartCount && all; ++part)
    {
        found[static_cast<size_t>(part)] = productImages->acquire(spriteKey(machine, part), second);
        all = !found[static_cast<size_t>(part)].isEmpty();
    }
    if (!all)
    {
        for (int part = 0; part < spritePartCount; ++part)
            lane.sprites[static_cast<size_t>(part)] = tsn::stage::bakeLampPart(part, colour, size);
        ++bakes;
        for (int part = 0; part < spritePartCount; ++part)
        {
            auto& lease = found[static_cast<size_t>(part)];
            if (!lease.isEmpty())
                continue;
            // Parts after the first miss may well be cached, so each is looked up before the fresh
            // bake is inserted.
            lease = productImages->acquire(spriteKey(machine, part), second);
            if (lease.isEmpty())
                lease = productImages->insert(spriteKey(machine, part), second, lane.sprites[static_cast<size_t>(part)]);
        }
    }
    lane.spriteCharacter = machine;
    lane.spriteSize = size;
    lane.spriteLight = colour;

    // The lease slot is found by address, so the lane passed in must be an element of lanes; a
    // copy would be filed under lane 0.
    auto& pinned = leases.sprites[&lane == &lanes[1] ? 1 : 0];
    for (size_t part = 0; part < found.size(); ++part)
    {
        // Replaces a fresh bake by the cache's image, so that the lane draws the copy its lease
        // pins.
        lane.sprites[part] = found[part].image();
        pinned[part] = std::move(found[part]);
    }
    // The lens and its bezel reach 0.196 of the edge from the centre, the halo 0.27.
    lane.trimmed[lensPart] = trimmedToRadius(lane.sprites[lensPart], 0.2f);
    lane.trimmed[topPart] = trimmedToRadius(lane.sprites[topPart], 0.2f);
    lane.trimmed[ringPart] = trimmedToRadius(lane.sprites[ringPart], 0.275f);
}

// Drops the image handles only; the leases are not touched here. The trimmed images need clearing
// as well, because they refer to the same pixels as the sprites.
void EchoStageDisplay::releaseImages()
{
    background = {};
    atmosphere = {};
    outgoingAtmosphere = {};
    for (auto& lane : lanes)
    {
        for (auto& sprite : lane.sprites)
            sprite = {};
        for (auto& sprite : lane.trimmed)
            sprite = {};
    }
    furnitureCache = {};
    for (auto& prepared : preparedSprites)
        prepared.clear();
}
