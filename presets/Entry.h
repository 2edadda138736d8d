#pragma once

#include <string>

namespace tamrel::presets
{

// One listed preset file.
struct Entry
{
    std::string name; // as stored in the file's name line
    std::string path; // full path, UTF-8

    bool operator==(const Entry&) const = default;
};

} // namespace tamrel::presets
