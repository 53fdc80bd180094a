// The media bin panel: its tabs, the media cards with a thumbnail out of each filmstrip and
// the import's progress, the sounds tab's frame, the title and shape cards and the stickers.
#include "apps/veska_clips/view/bin.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <format>

#include "apps/veska_clips/board/board.hpp"
#include "apps/veska_clips/look/look.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/videocore/look/looks.hpp"
#include "veska/input/drag.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_clips {

// Builds the bin panel from State: bin_view opens the panel and its tab bar, then hands over to
// one of three tab functions, which add their cards and rows to the scope that is open at the
// time. Input leaves as messages, or as drags carrying a kind and a number; the search box alone
// is bound straight to a State field. Each container, row or scroll must be closed by one `end`,
// innermost first, and sticker_cell leaves its own open for the caller. Keys tell siblings apart,
// so cards and rows made in loops take theirs from an id or index plus a base.
const std::array<std::string_view, 80> STICKERS{
    "\U0001F602", "\U0001F60D", "\U0001F60E", "\U0001F914", "\U0001F631", "\U0001F62D", "\U0001F973", "\U0001F634",
    "\U0001F92F", "\U0001F621", "\U0001F644", "\U0001F607", "\U0001F929", "\U0001F97A", "\U0001F62C", "\U0001F923",
    "\U0001F44D", "\U0001F44E", "\U0001F44F", "\U0001F64C", "\U0001F44B", "\u270C\uFE0F", "\U0001F91E", "\U0001F4AA",
    "\U0001F440", "\U0001F64F", "\U0001F449", "\U0001F448", "\U0001F446", "\U0001F447", "\U0001FAF6", "\U0001F91D",
    "\u2764\uFE0F", "\U0001F494", "\U0001F4AF", "\U0001F525", "\u2728",     "\u2B50",     "\U0001F31F", "\U0001F4A5",
    "\U0001F4AB", "\U0001F4A2", "\U0001F4A4", "\U0001F4AC", "\u2753",     "\u2757",     "\u2705",     "\u274C",
    "\U0001F389", "\U0001F382", "\U0001F381", "\U0001F3C6", "\U0001F3B5", "\U0001F4F8", "\U0001F3AC", "\u23F0",
    "\U0001F4A1", "\U0001F4B0", "\U0001F680", "\U0001F308", "\u2600\uFE0F", "\U0001F319", "\u26A1",     "\u2744\uFE0F",
    "\U0001F436", "\U0001F431", "\U0001F984", "\U0001F438", "\U0001F414", "\U0001F996", "\U0001F355", "\U0001F354",
    "\U0001F37F", "\U0001F369", "\u2615",     "\U0001F37A", "\u26BD",     "\U0001F3AE", "\U0001F697", "\u2708\uFE0F"};

namespace {

using veska::Ui;
using videocore::Import_Step;
using videocore::Media_Kind;
using videocore::Title_Style;

// The card is the picture area plus its padding of 4 on both sides: 124 + 8 = 132. The area is
// 16:9: 124 × 9 / 16 = 69.75. preview_place works in the same area, so these change together.
constexpr float card_w = 132, area_w = 124, area_h = 69.75f;

// The value is the index of the picked segment in bin_view's `tabs`: 0 Media, 1 Sounds, 2 Titles.
Msg tab_msg(const veska::Ev<std::int64_t>& e) {
    return msg::Bin_Tab_Pick{int(e.value)};
}

Msg dropped_msg(const veska::Ev<veska::Drop>& e) {
    return msg::Dropped{e.value, false};
}

// Where a style's picture sits: its width as a share of the area's, its x and y as shares,
// and whether x is its left edge (else its centre); y is always its centre.
struct Place {
    float width, x, y;
    bool left;
};
// Indexed by the number of the Title_Style, so the rows must stay in the enum's order. A style
// numbered 17 or above is placed by row 0 until the table and the bound in preview_place both
// grow. Row 1 is the only one placed by its left edge.
constexpr Place PREVIEW_PLACES[17] = {
    {0.66f, 0.5f, 0.5f, false},  {0.62f, 0.07f, 0.8f, true},  {0.94f, 0.5f, 0.5f, false}, {0.76f, 0.5f, 0.84f, false},
    {0.5f, 0.42f, 0.38f, false}, {0.5f, 0.45f, 0.4f, false},  {0.8f, 0.55f, 0.48f, false}, {0.4f, 0.5f, 0.5f, false},
    {0.5f, 0.5f, 0.4f, false},   {0.5f, 0.5f, 0.4f, false},   {0.5f, 0.5f, 0.5f, false},   {0.5f, 0.5f, 0.5f, false},
    {0.5f, 0.5f, 0.5f, false},   {0.5f, 0.5f, 0.5f, false},   {1, 0.5f, 0.5f, false},      {1, 0.5f, 0.5f, false},
    {0.3f, 0.8f, 0.16f, false}};

// A kind without a case of its own reads as "Video". card_detail words photos itself, since they
// show their size instead of a length.
std::string_view kind_word(Media_Kind k) {
    switch (k) {
    case Media_Kind::Video:
        return "Video";
    case Media_Kind::Audio:
        return "Sound";
    case Media_Kind::Image:
        return "Photo";
    }
    return "Video";
}

// One card: the picture area with the import's progress over it, then the name and the detail
// line. The card node takes the click, context, double-click and drag, all of which carry the
// media's id rather than its place in the list.
void media_card(State& s, Ui& ui, const videocore::Media& m) {
    const veska::Theme& th = ui.tree.theme;
    Item* item = nullptr;
    // A media can be without an entry in s.items. `item` then stays null, the card shows no strip
    // or progress, and card_detail falls back to the plain kind and length.
    if (const auto it = s.items.find(m.id); it != s.items.end()) item = it->second.get();
    // The key comes from the media's id, so a card keeps its key when others are added or removed
    // before it. The base keeps it apart from the placeholders media_tab puts in the same wrap.
    veska::Node card = veska::container(ui,
                                        {.gap = veska::Space{3},
                                         .padding = veska::Space{4},
                                         .align = veska::Align::Stretch,
                                         .width = card_w,
                                         .bg = m.id == s.bin_pick ? th.color.primary_container : th.color.surface_high,
                                         .radius = 8},
                                        0x10000 + m.id);
    veska::clickable(ui, card,
                     {.on_click = box(msg::Bin_Pick{m.id}),
                      .label = m.name,
                      .on_context = box(msg::Bin_Menu{m.id}),
                      .on_double_click = box(msg::Bin_Add{m.id})});
    veska::draggable(ui, card, DRAG_MEDIA, m.id, 1, nullptr, nullptr, {}, nullptr);

    // A Stack, so that the picture or the music icon and the progress bar share one area instead
    // of following each other.
    veska::container(ui,
                     {.axis = veska::Axis::Stack,
                      .align = veska::Align::Center,
                      .justify = veska::Justify::Center,
                      .width = area_w,
                      .height = area_h,
                      .bg = veska::rgb(0x181b20),
                      .radius = 5},
                     1);
    // The strip is used only once it has cells and can be drawn. Until then a sound shows the
    // music icon and other kinds show the dark background.
    if (item && item->thumbs.count > 0 && veska::image_drawable(item->strip)) {
        // The strip is one image holding a grid of equal cells, and thumb_cell picks the one that
        // stands for the media. With cells of 160 × 90, column 2 and row 1 give a source rectangle
        // starting at (320, 90).
        const Thumb_Cell c = thumb_cell(item->thumbs.count);
        const float tw = float(item->thumbs.w), tht = float(item->thumbs.h);
        veska::image(ui, &item->strip,
                     {.width = area_w,
                      .height = area_h,
                      .radius = 5,
                      .label = "Its first pictures",
                      .source = {float(c.col) * tw, float(c.row) * tht, tw, tht},
                      .key = 1});
    } else if (m.kind == Media_Kind::Audio) {
        veska::container(ui, {.align = veska::Align::Center, .justify = veska::Justify::Center, .width = area_w,
                              .height = area_h},
                         2);
        veska::icon(ui, veska::Icon::Music, {.size = 30, .key = 1});
        veska::end(ui);
    }
    // Nothing is drawn while the step is still Probe; the bar starts with the step after it. This
    // relies on Import_Step's values being in the order the import goes through them.
    if (item && !item->done && item->step > Import_Step::Probe) {
        const bool proxy = item->step == Import_Step::Proxy;
        veska::container(ui, {.padding = veska::Space{6}, .justify = veska::Justify::End, .width = area_w,
                              .height = area_h},
                         3);
        // Only the proxy step has a percentage to show, 40 becoming 0.4; for the other steps the
        // value is 0 and the flag `!proxy` is set instead. The width is the area less the
        // container's padding of 6 on both sides.
        veska::progress(ui, proxy ? float(item->percent) / 100.f : 0.f, step_word(item->step), area_w - 12, 0, !proxy,
                        1);
        veska::end(ui);
    }
    veska::end(ui);
    veska::text(ui, m.name, {.size = 12, .nowrap = true, .ellipsis = veska::Ellipsis::Middle, .key = 2});
    veska::text(ui, card_detail(m, item),
                {.size = 11, .muted = true, .nowrap = true, .ellipsis = veska::Ellipsis::End, .key = 3});
    veska::end(ui);
}

void media_tab(State& s, Ui& ui) {
    // An import with media 0 has no media to draw a card for, so it gets a placeholder below. A
    // stale one gets none.
    const bool reading = std::any_of(s.imports.begin(), s.imports.end(),
                                     [](const auto& j) { return j && j->media == 0 && !j->stale; });
    // Both lists must be empty: with a first import already under way, the hint to add something
    // would be out of place.
    if (s.project.media->empty() && s.imports.empty()) {
        veska::text(ui, "Drag videos, photos and music in from Files, or click Add.", {.muted = true, .key = 1});
        return;
    }
    veska::container(ui, {.axis = veska::Axis::Wrap, .gap = veska::Space{8}}, 2);
    for (const videocore::Media& m : *s.project.media) media_card(s, ui, m);
    if (reading) {
        const veska::Theme& th = ui.tree.theme;
        for (const auto& j : s.imports) {
            // The same test as in `reading` above, turned round; the two have to agree, or the
            // wrap is searched for placeholders that aren't drawn.
            if (!j || j->media != 0 || j->stale) continue;
            // There is no media id to make a key from yet, so the job's address serves: it is
            // unique among the jobs alive and doesn't change when the list shifts.
            veska::container(ui,
                             {.gap = veska::Space{6},
                              .padding = veska::Space{4},
                              .align = veska::Align::Center,
                              .justify = veska::Justify::Center,
                              .width = card_w,
                              .height = area_h + 40,
                              .bg = th.color.surface_high,
                              .radius = 8},
                             0x20000 + reinterpret_cast<std::uintptr_t>(j.get()));
            veska::spinner(ui, 20, "Reading", 1);
            veska::text(ui, "Reading\u2026", {.size = 12, .muted = true, .key = 2});
            veska::end(ui);
        }
    }
    veska::end(ui);
}

Msg snd_every_msg(const veska::Ev<bool>& e) {
    return msg::Snd_Every{e.value};
}
// The submitted text is dropped on purpose: the box is bound to s.snd_query, so the message needs
// to carry nothing.
Msg snd_search_msg(const veska::Ev<std::string_view>&) {
    return msg::Snd_Search{};
}
Msg snd_key_msg(const veska::Ev<veska::Key_Press>& e) {
    return msg::Snd_Key{e.value};
}

// The folder downloads go to: the one chosen, else "Music/Sound Effects" in the home folder.
std::string downloads_folder(const State& s) {
    // A chosen folder is returned as it stands, with nothing appended.
    if (!s.sounds_folder.empty()) return s.sounds_folder;
    const char* home = std::getenv("HOME");
    // getenv gives null when HOME is unset, and a std::string can't be made from null, hence the
    // empty text in its place.
    return std::string(home ? home : "") + "/Music/Sound Effects";
}

// The search box, the licence box and the bottom row stay put while the results and the user's own
// sounds scroll between them. That is why this tab opens its own scroll and bin_view gives it a
// plain container.
void sounds_tab(State& s, Ui& ui) {
    veska::text_input(ui, {.value = &s.snd_query,
                           .placeholder = "Search sound effects",
                           .on_submit = veska::handler_fn<Msg>(snd_search_msg),
                           .label = "Search sound effects",
                           .on_key = veska::handler_fn<Msg>(snd_key_msg),
                           .key = 1});
    veska::checkbox(ui, s.snd_every, "Show all licences", veska::handler_fn<Msg>(snd_every_msg), {.key = 2});
    if (s.snd_every)
        veska::text(ui, "NC: not on videos that make money \u00b7 SA: yours must share alike", {.size = 11, .key = 3});
    veska::scroll(ui, {.gap = veska::Space{4}, .flex = 1}, 4);
    // One line of status at most: a search under way wins over a status text, and the hint shows
    // only with no results and snd_last empty. The results loop below runs in all cases, so rows
    // already in snd_results stay listed during a new search.
    if (s.snd_searching) {
        veska::row(ui, {.gap = veska::Space{6}, .align = veska::Align::Center}, 1);
        veska::spinner(ui, 16, "Searching", 1);
        veska::text(ui, "Searching\u2026", {.muted = true, .key = 2});
        veska::end(ui);
    } else if (!s.snd_status.empty()) {
        veska::text(ui, s.snd_status, {.muted = true, .key = 2});
    } else if (s.snd_results.empty() && s.snd_last.empty()) {
        veska::text(ui,
                    "Search for any sound: a door, rain, a crowd cheering, a whoosh. Click one to hear it; drag it "
                    "onto the timeline to use it.",
                    {.muted = true, .key = 3});
    }
    // Rows are numbered by their place in snd_results, not by their place on screen. With result 1
    // hidden by its licence, results 0 and 2 are still rows 0 and 2, so the row in a message or
    // drag finds the right result.
    for (std::size_t i = 0; i < s.snd_results.size(); ++i) {
        const videocore::Sound_Result& r = s.snd_results[i];
        if (!s.snd_every && !licence_shown(r.licence)) continue;
        snd_row(s, ui, std::int64_t(i), r.title, r.licence,
                std::format("{} \u00b7 {}", clock(r.length, false, 30), r.creator), true);
    }
    if (!s.mine.empty()) {
        veska::text(ui, "My sounds", {.weight = veska::Font_Weight::Semibold, .key = 5});
        // The user's sounds continue the numbering after all results, hidden ones included: with
        // 20 results, the third of them is row 22. One row number therefore tells both lists
        // apart, but it shifts when the number of results changes.
        for (std::size_t k = 0; k < s.mine.size(); ++k) {
            const std::string& path = s.mine[k];
            const std::size_t slash = path.rfind('/');
            // The title is what follows the last slash, or the whole path when there is none.
            // Unknown is only a filler here: snd_row shows no licence when `found` is false.
            snd_row(s, ui, std::int64_t(s.snd_results.size() + k),
                    slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1),
                    videocore::Licence::Unknown, {}, false);
        }
    }
    veska::end(ui);
    veska::row(ui, {.gap = veska::Space{6}, .align = veska::Align::Center}, 5);
    veska::Node service = veska::button(ui, "Sounds found with Openverse", box(msg::Snd_Openverse{}),
                                        {.variant = veska::Button_Variant::Ghost, .size = veska::Button_Size::Small,
                                         .key = 1});
    veska::tooltip(ui, service, std::format("{}: openly licensed sounds from Freesound and others", SOUND_SERVICE));
    veska::Node folder = veska::button(ui, "Folder", box(msg::Snd_Folder{}),
                                       {.variant = veska::Button_Variant::Outline,
                                        .icon = veska::Icon::Folder,
                                        .size = veska::Button_Size::Small,
                                        .key = 2});
    veska::tooltip(ui, folder, std::format("Downloads go in {}: choose another", downloads_folder(s)));
    veska::end(ui);
}

void heading(Ui& ui, std::string_view words, std::uint64_t key) {
    veska::text(ui, words, {.weight = veska::Font_Weight::Semibold, .key = key});
}

// Three groups in one scroll: titles, shapes and stickers, each in a wrap of its own. The first
// two go through style_cards and differ only in the list they pass.
void titles_tab(State& s, Ui& ui) {
    veska::text(ui, "Click one to put it at the playhead, or drag it onto the timeline.", {.size = 12, .key = 1});
    veska::container(ui, {.axis = veska::Axis::Wrap, .gap = veska::Space{8}}, 2);
    style_cards(s, ui, TITLE_CARDS);
    veska::end(ui);
    heading(ui, "Shapes", 3);
    veska::text(ui,
                "Point at something, ring it, darken the rest round it, or a colour behind words. Drag an arrow's ends "
                "in the picture to point it.",
                {.size = 12, .key = 4});
    veska::container(ui, {.axis = veska::Axis::Wrap, .gap = veska::Space{8}}, 5);
    style_cards(s, ui, SHAPE_CARDS);
    veska::end(ui);
    heading(ui, "Stickers", 6);
    veska::container(ui, {.axis = veska::Axis::Wrap, .gap = veska::Space{4}}, 7);
    for (std::size_t i = 0; i < STICKERS.size(); ++i) {
        // The cell comes back still open, so the `end` below closes the cell, not the wrap. Click
        // and drag both carry the index into STICKERS, so reordering that table changes what an
        // index means.
        const veska::Node cell = sticker_cell(ui, i, 40, 22, msg::Sticker_Add{std::int64_t(i)}, 0x30000 + i);
        veska::draggable(ui, cell, DRAG_STICKER, i, 1, nullptr, nullptr, {}, nullptr);
        veska::end(ui);
    }
    veska::end(ui);
}

}  // namespace

// The emoji is both the text shown and the label of the clickable. The caller must call `end` once
// for the cell, after adding anything of its own.
veska::Node sticker_cell(Ui& ui, std::size_t index, float side, float emoji_size, Msg on_click, std::uint64_t key) {
    const veska::Node cell = veska::container(ui,
                                              {.align = veska::Align::Center,
                                               .justify = veska::Justify::Center,
                                               .width = side,
                                               .height = side,
                                               .bg = ui.tree.theme.color.surface_high,
                                               .radius = 6},
                                              key);
    veska::clickable(ui, cell, {.on_click = box(std::move(on_click)), .label = STICKERS[index]});
    veska::text(ui, STICKERS[index], {.size = emoji_size, .nowrap = true, .key = 1});
    return cell;
}

Licence_Words licence_words(videocore::Licence l) {
    using L = videocore::Licence;
    // `credit` is for a licence that asks only for the author's name, `bound` for those that limit
    // how the sound or the finished video may be used.
    constexpr veska::Color free{0.042f, 0.386f, 0.153f, 1}, credit{0.644f, 0.328f, 0.023f, 1},
        bound{0.631f, 0.093f, 0.068f, 1};
    switch (l) {
    case L::CC0:
    case L::PDM:
        return {"Free to use", free};
    case L::BY:
        return {"Free \u2014 credit the author", credit};
    case L::BY_SA:
        return {"Credit, share alike", bound};
    case L::BY_NC:
        return {"Not for money-making videos", bound};
    case L::BY_NC_SA:
        return {"Not for money-making; share alike", bound};
    // Both forbid changes, and that decides the wording, whether or not commercial use is allowed
    // as well.
    case L::BY_ND:
    case L::BY_NC_ND:
        return {"Can't be changed", bound};
    case L::Unknown:
        break;
    }
    return {"Licence unknown", free};
}

// Share-alike, non-commercial, no-derivatives and unknown licences all fail this test, so
// sounds_tab leaves them out until "Show all licences" is ticked.
bool licence_shown(videocore::Licence l) {
    using L = videocore::Licence;
    return l == L::CC0 || l == L::BY || l == L::PDM;
}

std::uint64_t sound_tag(std::int64_t row, std::uint32_t gen) {
    // Row 3 of generation 2 gives 0x200000003. The row goes through 32 bits first, so a negative
    // one can't spread its sign bits over the generation.
    return (std::uint64_t(gen) << 32) | std::uint32_t(row);
}

// Serves both lists of the Sounds tab. `found` adds the licence line and the download button, and
// selects the kind of drag; the click, the double-click and the plus button work by row number
// alone.
void snd_row(State& s, Ui& ui, std::int64_t row, std::string_view title, videocore::Licence licence,
             std::string_view detail, bool found) {
    const veska::Theme& th = ui.tree.theme;
    veska::Node line = veska::row(ui,
                                  {.gap = veska::Space{8},
                                   .padding = veska::Space{6},
                                   .align = veska::Align::Center,
                                   .bg = row == s.snd_row ? th.color.primary_container : th.color.surface_high,
                                   .radius = 6},
                                  0x40000 + std::uint64_t(row));
    veska::clickable(ui, line,
                     {.on_click = box(msg::Snd_Try{row}), .label = title, .on_double_click = box(msg::Snd_Place{row})});
    // The drag kind says which list the row is from, and the generation in the tag lets a drop be
    // matched against the results it was started from.
    veska::draggable(ui, line, found ? DRAG_SOUND : DRAG_FILE, sound_tag(row, s.snd_gen), 1, nullptr, nullptr, {},
                     nullptr);
    // The pending test comes first, so a row that is both pending and being tried shows the
    // spinner. All three share key 1, as they fill the same slot.
    if (row == s.snd_pending)
        veska::spinner(ui, 16, "Fetching", 1);
    else if (row == s.snd_trying)
        veska::icon(ui, veska::Icon::Square, {.size = 16, .color = th.color.primary, .key = 1});
    else
        veska::icon(ui, veska::Icon::Play, {.size = 16, .color = th.color.on_surface_muted, .key = 1});
    veska::container(ui, {.gap = veska::Space{2}, .flex = 1}, 2);
    veska::text(ui, title, {.size = 13, .nowrap = true, .ellipsis = veska::Ellipsis::End, .key = 1});
    if (found) {
        const Licence_Words l = licence_words(licence);
        veska::row(ui, {.gap = veska::Space{6}}, 2);
        veska::text(ui, l.words, {.size = 11, .color = l.color, .nowrap = true, .key = 1});
        veska::text(ui, detail, {.size = 11, .muted = true, .nowrap = true, .ellipsis = veska::Ellipsis::End, .key = 2});
        veska::end(ui);
    }
    veska::end(ui);
    veska::Node place = veska::button(ui, "Put it at the playhead", box(msg::Snd_Place{row}),
                                      {.variant = veska::Button_Variant::Ghost,
                                       .icon = veska::Icon::Plus,
                                       .icon_only = true,
                                       .size = veska::Button_Size::Small,
                                       .key = 3});
    veska::tooltip(ui, place, "Put it on the timeline at the playhead, on a free audio track (or double-click it)");
    if (found) {
        // The bound keeps a row past the results from indexing the vector. The two arms have
        // different types, so the expression makes a new string, which the reference keeps alive
        // to the end of the block.
        const std::string& id = std::size_t(row) < s.snd_results.size() ? s.snd_results[std::size_t(row)].id : "";
        // Downloads are looked up by the result's id, not by row, so the spinner stays with its
        // sound if a new search lists it in another place.
        const auto getting = s.snd_getting.find(id);
        if (getting != s.snd_getting.end()) {
            veska::spinner(ui, 16, "Downloading", 4);
        } else {
            veska::Node get = veska::button(ui, "Download and add to the project", box(msg::Snd_Get{row}),
                                            {.variant = veska::Button_Variant::Ghost,
                                             .icon = veska::Icon::Download,
                                             .icon_only = true,
                                             .size = veska::Button_Size::Small,
                                             .key = 5});
            veska::tooltip(ui, get, "Download it to your sounds folder and add it to the project");
        }
    }
    veska::end(ui);
}

// Steps without a case, Probe among them, read as "Reading". The words appear both on the progress
// bar and in front of the card's detail line.
std::string_view step_word(Import_Step step) {
    switch (step) {
    case Import_Step::Thumbs:
        return "Making its strip";
    case Import_Step::Sound:
        return "Reading its sound";
    case Import_Step::Proxy:
        return "Preparing";
    case Import_Step::Done:
        return "Ready";
    default:
        return "Reading";
    }
}

// The checks run from the most serious down: a file that can't be read hides everything else, a
// file that has become shorter comes next, and only then does the import step go before the kind.
std::string card_detail(const videocore::Media& m, const Item* item) {
    if (item && item->missing) return "Couldn't be read";
    // A negative file_length is left out of the comparison. The 100 ms of tolerance passes over
    // small differences: for a 12 s media, a file of 11.95 s isn't mentioned, while one of 11.8 s
    // is.
    if (item && item->file_length >= 0 && item->file_length + 100'000 < m.duration)
        return std::format("Its file is shorter now \u00b7 {}", clock(item->file_length, false, 30));
    std::string kind;
    if (m.kind == Media_Kind::Image)
        kind = std::format("Photo \u00b7 {} \u00d7 {}", m.width, m.height);
    else
        kind = std::format("{} \u00b7 {}", kind_word(m.kind), clock(m.duration, false, 30));
    // Tested by `done`, not by the step, so a media with no item or with a finished import shows
    // its kind alone, as in "Sound · 3:05".
    if (item && !item->done) return std::format("{} \u00b7 {}", step_word(item->step), kind);
    return kind;
}

// Scales the picture to fit both limits, anchors it by its style's shares, then pushes it in from
// the area's edges. The result is in the area's own coordinates, which style_cards uses as an
// offset.
veska::Rect preview_place(Title_Style style, float w, float h) {
    // An image without a size would divide by zero below; it gets an empty rectangle.
    if (w <= 0 || h <= 0) return {};
    const Place& p = PREVIEW_PLACES[std::size_t(style) < 17 ? std::size_t(style) : 0];
    // The height may take at most 80% of the area, 55.8, and the width the style's share; the
    // smaller scale wins, keeping the proportions. For row 0 and a 200 × 50 picture: 55.8 / 50 =
    // 1.116 against 0.66 × 124 / 200 = 0.4092, so it becomes 81.84 × 20.46 at (21.08, 24.645).
    float scale = 0.8f * area_h / h;
    const float by_width = p.width * area_w / w;
    if (!std::isnan(by_width)) scale = std::min(scale, by_width);
    const float pw = w * scale, ph = h * scale;
    float x = p.x * area_w - (p.left ? 0 : pw / 2);
    float y = p.y * area_h - ph / 2;
    // Keeps a margin of 2 from the edges, the right and bottom limits being applied last and so
    // winning. For row 3 and a 400 × 100 picture, y would be 46.81 with a height of 23.56, so the
    // bottom limit moves it up to 44.19.
    x = std::max(x, 2.f);
    y = std::max(y, 2.f);
    x = std::min(x, area_w - 2 - pw);
    y = std::min(y, area_h - 2 - ph);
    return {x, y, pw, ph};
}

// Adds its cards to the scope the caller has open, which titles_tab makes a wrap. The style's
// number serves as card key, drag tag and index into the names and previews, so a style must not
// appear twice in one list.
void style_cards(State& s, Ui& ui, std::span<const Title_Style> styles) {
    const veska::Theme& th = ui.tree.theme;
    for (Title_Style st : styles) {
        const std::size_t k = std::size_t(st);
        // The bound gives a style beyond the table an empty name instead of a read past its end.
        const std::string_view name = k < videocore::TITLE_STYLE_NAMES.size() ? videocore::TITLE_STYLE_NAMES[k] : "";
        veska::Node card = veska::container(
            ui,
            {.gap = veska::Space{3}, .padding = veska::Space{4}, .align = veska::Align::Stretch, .width = card_w,
             .bg = th.color.surface_high, .radius = 8},
            256 + k);
        veska::clickable(ui, card, {.on_click = box(msg::Title_Pick{st}), .label = name});
        veska::draggable(ui, card, DRAG_TITLE, k, 1, nullptr, nullptr, {}, nullptr);
        veska::container(ui,
                         {.axis = veska::Axis::Stack, .width = area_w, .height = area_h,
                          .bg = {0.0931f, 0.1221f, 0.1651f, 1}, .radius = 5},
                         1);
        // A preview that is absent or can't be drawn yet leaves the dark area empty; the card
        // works all the same.
        if (k < s.style_previews.size() && veska::image_drawable(s.style_previews[k])) {
            veska::Image& img = s.style_previews[k];
            const veska::Rect r = preview_place(st, float(img.width), float(img.height));
            veska::container(ui, {.width = r.w, .height = r.h, .offset = {r.x, r.y}}, 1);
            veska::image(ui, &img, {.width = r.w, .height = r.h, .fit = veska::Image_Fit::Contain, .key = 1});
            veska::end(ui);
        }
        veska::end(ui);
        veska::text(ui, name, {.size = 12, .nowrap = true, .ellipsis = veska::Ellipsis::End, .key = 2});
        veska::end(ui);
    }
}

// The tab bar comes first in all tabs, and the body below takes the height that is left through
// its flex of 1. The "Add" button belongs to the Media tab alone.
void bin_view(State& s, Ui& ui, float width, float height) {
    const veska::Theme& th = ui.tree.theme;
    veska::Node panel = veska::container(ui,
                                         {.gap = veska::Space{8},
                                          .padding = veska::Space{8},
                                          .align = veska::Align::Stretch,
                                          .width = width,
                                          .height = height,
                                          .bg = th.color.surface},
                                         4);
    veska::set_name(ui.tree, panel, "Media");
    // The target is the whole panel, so files can be dropped whichever tab is open.
    veska::drop_target(ui, panel, veska::handler_fn<Msg>(dropped_msg), "files", veska::drop_bit(veska::Drop_Position::On),
                       {}, 0);
    veska::row(ui, {.gap = veska::Space{8}, .align = veska::Align::Center}, 1);
    static constexpr std::string_view tabs[] = {"Media", "Sounds", "Titles"};
    veska::segmented(ui, s.bin_tab, tabs, veska::handler_fn<Msg>(tab_msg),
                     {.label = "Media, sounds or titles", .flex = 1, .key = 1});
    if (s.bin_tab == 0)
        veska::button(ui, "Add", box(msg::Add_Media{}),
                      {.variant = veska::Button_Variant::Outline, .icon = veska::Icon::Plus,
                       .size = veska::Button_Size::Small, .key = 2});
    veska::end(ui);
    if (s.bin_tab == 1) {
        veska::container(ui, {.gap = veska::Space{6}, .align = veska::Align::Stretch, .flex = 1}, 3);
        sounds_tab(s, ui);
        veska::end(ui);
    } else {
        // Media and Titles scroll as a whole, so the tab functions only add content and the `end`
        // after them closes this scroll.
        veska::scroll(ui, {.gap = veska::Space{8}, .flex = 1}, 2);
        if (s.bin_tab == 2)
            titles_tab(s, ui);
        else
            media_tab(s, ui);
        veska::end(ui);
    }
    veska::end(ui);
}

}  // namespace veska_clips
