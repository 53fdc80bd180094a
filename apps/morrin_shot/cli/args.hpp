// morrin-shot's command line: which of its roads a run takes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace morrin_shot {

enum class Mode : std::uint8_t { Region, Window, Display };
enum class Delivery : std::uint8_t { None, Copy, Save };

inline constexpr std::string_view usage =
    "usage: morrin-shot [region|window|display] [--copy|--save] | --window ID [-o PATH] | [--overlay [--record]] | "
    "--help";

// The full-screen overlay; `record` chooses its recording flavour.
struct Run_Overlay {
    bool record = false;
    bool operator==(const Run_Overlay&) const = default;
};
// One window by its compositor id into a file; an empty path: the tool's own file.
struct Run_Window {
    std::string id, path;
    bool operator==(const Run_Window&) const = default;
};
// A capture taken at once; without a delivery it is copied and opened in the editor.
struct Run_Quick {
    Mode mode = Mode::Region;
    Delivery delivery = Delivery::None;
    bool operator==(const Run_Quick&) const = default;
};
// The usage: asked for, for a word the command line does not know (`unknown`), or for an
// option given as the last word without its value (`missing`).
struct Run_Usage {
    std::string unknown;
    std::string missing;
    bool operator==(const Run_Usage&) const = default;
};
using Plan = std::variant<Run_Overlay, Run_Window, Run_Quick, Run_Usage>;

// The arguments after the program's name, compared as exact words; the first word it does
// not know (not the value of --window or -o), or --window or -o without a value, gives the
// usage.
Plan parse_args(std::span<const std::string_view> args);
// The word the command line takes for a mode ("region", "window", "display").
std::string_view mode_word(Mode m);

}  // namespace morrin_shot
