// Where the stage's baked images come from and how they are let go.
#include "stage/EchoStageDisplay.h"

#include "stage/LampSprites.h"

void EchoStageDisplay::rebuildBackground()
{
    background = bakeBackground();
    ++bakes;
}

juce::Image EchoStageDisplay::atmosphereFor(juce::Colour lightColour)
{
    ++bakes;
    return bakeAtmosphere(lightColour);
}

void EchoStageDisplay::setAtmosphere(juce::Image image)
{
    atmosphere = std::move(image);
}

void EchoStageDisplay::setOutgoingAtmosphere(juce::Image image)
{
    outgoingAtmosphere = std::move(image);
}

void EchoStageDisplay::dropOutgoingAtmosphere()
{
    outgoingAtmosphere = {};
}

void EchoStageDisplay::rebuildSprite(Lane& lane, int machine)
{
    const int size = std::max(spriteSize, 192);
    const auto colour = machineLight(machine);
    for (int part = 0; part < spritePartCount; ++part)
        lane.sprites[static_cast<size_t>(part)] = tsn::stage::bakeLampPart(part, colour, size);
    ++bakes;
    lane.spriteCharacter = machine;
    lane.spriteSize = size;
    lane.spriteLight = colour;
}

void EchoStageDisplay::releaseImages()
{
    background = {};
    atmosphere = {};
    outgoingAtmosphere = {};
    for (auto& lane : lanes)
        for (auto& sprite : lane.sprites)
            sprite = {};
}
