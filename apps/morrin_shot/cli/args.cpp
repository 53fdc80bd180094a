/*
 * Turns the words of the command line into one Plan without acting on it. A first pass refuses
 * unknown words and missing values, so the later passes need not check for them. The choice then
 * goes by rank, not by word order: the overlay, a window by id, then help or a quick capture.
 */
#include "apps/morrin_shot/cli/args.hpp"

#include <algorithm>

namespace morrin_shot {

std::string_view mode_word(Mode m) {
    switch (m) {
        case Mode::Region:
            return "region";
        case Mode::Window:
            return "window";
        case Mode::Display:
            return "display";
    }
    // Reached only by a value outside the enum.
    return "region";
}

Plan parse_args(std::span<const std::string_view> args) {
    constexpr std::string_view words[] = {"-h",      "--help", "--window", "-o",       "region",    "window",
                                          "display", "--copy", "--save",   "--record", "--overlay", "overlay"};
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (std::ranges::find(words, args[i]) == std::end(words)) return Run_Usage{std::string(args[i])};
        if (args[i] == "--window" || args[i] == "-o") {
            if (i + 1 == args.size()) return Run_Usage{.missing = std::string(args[i])};
            ++i;
        }
    }
    auto any = [&](std::string_view w) {
        for (std::string_view a : args)
            if (a == w) return true;
        return false;
    };
    if (any("--overlay") || any("overlay")) return Run_Overlay{.record = any("--record")};

    Run_Window window;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-o") window.path = args[i + 1];
        if (args[i] == "--window") window.id = args[i + 1];
    }
    // The id decides: -o without --window does not make a window capture.
    if (!window.id.empty()) return window;
    if (args.empty()) return Run_Overlay{};

    Run_Quick quick;
    bool have_mode = false;
    for (std::string_view a : args) {
        if (a == "-h" || a == "--help") return Run_Usage{};
        if (a == "region" || a == "window" || a == "display") {
            quick.mode = a == "region" ? Mode::Region : a == "window" ? Mode::Window : Mode::Display;
            have_mode = true;
        }
        // The last delivery word wins, as does the last mode.
        if (a == "--copy") quick.delivery = Delivery::Copy;
        if (a == "--save") quick.delivery = Delivery::Save;
    }
    // A delivery alone, such as "--copy", names nothing to capture, so it opens the overlay and
    // the delivery is dropped.
    if (!have_mode) return Run_Overlay{};
    return quick;
}

}  // namespace morrin_shot
