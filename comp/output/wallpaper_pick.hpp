// Wallpaper choices as plain data: how a picture is drawn into an output box in each
// mode, and the slideshow's folder picks with their ring of recent names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace comp {

enum Wp_Mode : std::uint8_t { Wp_Fill = 0, Wp_Fit = 1, Wp_Stretch = 2, Wp_Center = 3 };

// Where a picture of w × h lands in a box of W × H: scaled by (sx, sy), its top-left at
// (x, y) (negative when it overflows and is cut).
struct Wp_Placement {
    double sx = 1, sy = 1;
    double x = 0, y = 0;
};
Wp_Placement wp_place(int mode, int W, int H, int w, int h);

// The base names of an output's last 32 folder picks.
struct Wp_Recent {
    char names[32][256];
    int n, head;
};
bool wp_recently_shown(const Wp_Recent& r, std::string_view name);
void wp_recent_push(Wp_Recent& r, std::string_view name);

// A picture file a folder offers: not hidden, with a picture extension (any case).
bool wp_eligible(std::string_view name);
// One uniform pick among the folder's eligible pictures ("folder/name"), skipping those
// in `recent` (when given) and the name `avoid` (when not empty); empty when none is
// left or the folder cannot be read. `rand` gives non-negative numbers.
std::string wp_pick(const std::string& folder, const Wp_Recent* recent, std::string_view avoid,
                    const std::function<int()>& rand);
// The slideshow's pick: avoiding every recent pick, else only `avoid`, else anything; a
// picture found is pushed into the ring.
std::string wp_pick_next(const std::string& folder, Wp_Recent& recent, std::string_view avoid,
                         const std::function<int()>& rand);

// The base name of a path (the whole text when it has no "/").
std::string_view wp_base_name(std::string_view path);

}  // namespace comp
