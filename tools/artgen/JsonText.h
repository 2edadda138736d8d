#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace artgen
{

// A small JSON writer with exact control over number text, for the contracts.
class JsonText
{
public:
    static juce::String number(double v);
    static juce::String string(const juce::String& s);
    static juce::String array(const std::vector<juce::String>& items);
    static juce::String object(const std::vector<std::pair<juce::String, juce::String>>& members, int indent = 0);
    static juce::String point(double x, double y) { return array({ number(x), number(y) }); }
    static juce::String rect(double x, double y, double w, double h) { return array({ number(x), number(y), number(w), number(h) }); }
};

} // namespace artgen
