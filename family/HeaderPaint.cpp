#include "family/Header.h"

namespace tamrel::family
{

void Header::paint(juce::Graphics&) {}
void Header::prepareLampAt(float) {}

} // namespace tamrel::family
