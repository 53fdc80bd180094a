// displays.conf: for each set of connected screens, how the user last arranged them. A
// head of free lines, then sections of a "[name]" header and output lines, each one
// compositor output command ("output KEY enable mode 1920x1080@60Hz position 0 0 scale
// 1.00"). The compositor applies a fitting section by itself when screens come and go;
// the settings program records the current arrangement and reorders and removes
// sections; the shell lists and applies them.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/screens/outputs.hpp"

namespace screens {

// Views into the parsed text: valid while it lives.
struct Profile {
    std::string_view name;                // between the brackets, trimmed
    std::vector<std::string_view> lines;  // the body, verbatim
};
struct Profiles {
    std::vector<std::string_view> head;  // the lines before the first header
    std::vector<Profile> list;
};
struct Profile_Screen {
    std::string_view name;  // a connector name or a screen key
    bool enabled = false;
};

Profiles parse_profiles(std::string_view text);
// The screens a section's output lines cover, in order of first mention; a screen is on
// when any of its lines enables it.
std::vector<Profile_Screen> profile_screens(const Profile& p);
// The same screens with the same on and off states, whatever else differs.
bool same_layout(const Profile& a, const Profile& b);
// The same, with every name that stands for a screen of `outs` (a connector name, a stable
// or an identification key) taken as that screen.
bool same_layout(const Profile& a, const Profile& b, std::span<const Output> outs);
// The output lines of a section, trimmed, in order: the commands that apply it.
std::vector<std::string> profile_commands(const Profile& p);

// The text with section `index` first; unchanged, byte for byte, for an index past the end.
std::string move_to_top(std::string_view text, std::size_t index);
// The text without section `index` (rewritten even when there is no such section).
std::string remove_profile(std::string_view text, std::size_t index);

// "output KEY enable mode WxH@RHz position X Y scale S[ transform T][ mirror output M]" or
// "output KEY disable" for each screen, positions as given. The rate keeps its millihertz.
std::vector<std::string> layout_lines(std::span<const Output> outs);
// "Built-in display + DELL U2720Q": the labels of the screens that are on; "No screens".
std::string layout_name(std::span<const Output> outs);
// The file text with the arrangement of `outs` recorded first: positions made to start at
// 0 0, the section of the same screens replaced (keeping its name, which may be the
// user's, whichever way it names the screens), the head and the other sections kept.
std::string record_layout(std::string_view text, std::span<const Output> outs);

}  // namespace screens
