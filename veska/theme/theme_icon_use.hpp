// What a node showing a desktop theme icon keeps.
#pragma once

#include <string>

#include "veska/paint/icon.hpp"

namespace veska {

struct Theme_Icon_Use {
    std::string name;  // an icon name or an absolute path
    std::string dir;   // an extra folder for the lookup; empty for theme_icon nodes
    Icon fallback = Icon::None;
};

}  // namespace veska
