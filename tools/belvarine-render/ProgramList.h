#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <string_view>
#include <vector>

namespace tsn::render
{

// The processor's host programs, as the host sees them: a count and a name for each.
class ProgramList
{
public:
    explicit ProgramList(juce::AudioProcessor& processor);

    const std::vector<std::string>& names() const noexcept { return programNames; }

    struct Resolved
    {
        bool ok = false;
        int index = 0;
        std::string error;
    };

    // A program by its index, or by its name in any case.
    Resolved resolve(std::string_view text) const;

private:
    std::vector<std::string> programNames;
};

} // namespace tsn::render
