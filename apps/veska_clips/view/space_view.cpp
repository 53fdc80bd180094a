// The Free Up Space dialog: how much the media cache uses, how much clearing frees, and
// the button that clears it.
#include <format>

#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/view/view.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_clips {

// Turns two sizes, all the cache holds and the part that can go, into one sentence, and builds the
// dialog round it from the same two numbers in State. The total is tested first, as an empty cache
// has nothing freeable either and would otherwise get the "all for this project" words. With 900
// in total and 700 freeable, the 200 between them is named as kept; when the two are equal that
// bracket is left out.
std::string space_words(std::int64_t total, std::int64_t freeable) {
    if (total == 0) return "It isn't using any space at the moment.";
    if (freeable == 0)
        return std::format("It's using {}, all for this project, so there's nothing to clear.", bytes_words(total));
    std::string kept;
    if (total - freeable >= 1) kept = std::format(" ({} this project uses is kept)", bytes_words(total - freeable));
    return std::format("It's using {}. Clearing frees {}{}: if you open those videos again, their copies are made again.",
                       bytes_words(total), bytes_words(freeable), kept);
}

void space_dialog(State& s, veska::Ui& ui) {
    const auto box = [](Msg m) { return veska::box_msg(std::move(m)); };
    if (!veska::dialog(ui, s.space_open, box(msg::Space_Close{}), "Free Up Space", {.width = 460, .key = 0x5110}))
        return;
    veska::text(ui,
                "Clips keeps a copy of each video you bring in that's quick to play and scrub, with its sound, so your "
                "projects open straight away again.",
                {.key = 1});
    veska::text(ui, space_words(s.space_total, s.space_freeable), {.muted = s.space_total == 0, .key = 2});
    // Decides the whole button row: with something to free there is Cancel and Clear, otherwise a
    // lone Close.
    const bool freeable = s.space_freeable >= 1;
    buttons_row(ui, 3);
    // The default role moves with the choice, so exactly one button has it in either case.
    veska::button(ui, freeable ? "Cancel" : "Close", box(msg::Space_Close{}),
                  {.variant = freeable ? veska::Button_Variant::Outline : veska::Button_Variant::Primary,
                   .is_default = !freeable,
                   .key = 1});
    // While clearing runs only the label changes; the key stays 2, so it remains the same button
    // in the tree.
    if (freeable)
        veska::button(ui,
                      s.space_clearing ? std::string("Clearing\u2026")
                                       : std::format("Clear {}", bytes_words(s.space_freeable)),
                      box(msg::Space_Clear{}), {.is_default = true, .key = 2});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_clips
