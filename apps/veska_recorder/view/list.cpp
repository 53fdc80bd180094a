// The list of recordings: the title row, the search over names and kept words (with a
// snippet of the words that matched), the rows, and under the selected one its player card.
#include <algorithm>
#include <format>

#include "apps/veska_recorder/core/state.hpp"
#include "apps/veska_recorder/view/parts.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/list_row.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_recorder {

namespace {

using veska::Align;
using veska::Space_Token;
using veska::Ui;
using view_parts::box;
using BV = veska::Button_Variant;

// Both are counts of bytes, not of characters, and only the outer limits: snippet() pulls each end
// in to a space where it finds one.
constexpr std::size_t before_hit = 30, after_hit = 40;

// Passes on no text, only that it changed: the field is given &s.search, and recordings() reads
// the words from there.
Msg search_edit(const veska::Ev<std::string_view>&) {
    return msg::Search_Edit{};
}
// The position slider sends this as its value changes and seek() when the value is committed, so
// the two messages can be handled differently.
Msg scrub(const veska::Ev<float>& e) {
    return msg::Scrub{e.value};
}
Msg seek(const veska::Ev<float>& e) {
    return msg::Seek{e.value};
}

// A text lower-cased code point by code point, with the offset in the original of every
// byte of the lower-cased copy (and one past its end), so that a hit found in the copy
// is cut from the original even where lower-casing changes the byte length ("İ").
struct Lowered {
    std::string text;
    std::vector<std::size_t> from;
};
// Walks the text one code point at a time. "İa" takes three bytes and becomes "ia" with the
// offsets 0, 2, 3: the "a" at 1 in the copy stands at 2 in the original.
Lowered lowered(std::string_view t) {
    Lowered r;
    for (std::size_t at = 0; at < t.size();) {
        const ostel::ucd::Decoded d = ostel::ucd::decode_lenient(t, at);
        const std::size_t before = r.text.size();
        ostel::ucd::append_utf8(r.text, ostel::ucd::simple_lower(d.cp));
        // Each byte of a lower-cased character gets the offset where the original character
        // starts, however many bytes it now takes.
        r.from.insert(r.from.end(), r.text.size() - before, at);
        // Moves on by at least one byte, so the loop ends even if a decoded size is 0.
        at += std::max<std::size_t>(d.size, 1);
    }
    // Makes the offsets one longer than the text, so search_hit() can look up the end of a hit
    // that reaches the last byte.
    r.from.push_back(t.size());
    return r;
}

// The 64-bit FNV-1a hash of the path. A key made from the path stays with its recording when the
// search hides rows or the index changes.
std::uint64_t row_key(std::string_view path) {
    std::uint64_t h = 14695981039346656037ull;
    // Read as unsigned char, so bytes above 127 in a UTF-8 path aren't sign-extended before the
    // XOR. The product wraps modulo 2^64 by design.
    for (unsigned char c : path) h = (h ^ c) * 1099511628211ull;
    return h;
}

// The card's transcription strip: the running one's progress, a waiting one, or the way to
// its words or to writing them out.
void transcript(const State& s, Ui& ui, const Item& it, std::uint64_t key) {
    // The order of the cases matters: a recording that is running or waiting shows that, even if
    // it already has words. The messages name no recording; the strip is drawn only for the
    // selected one, so the selection tells which is meant.
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, key);
    if (it.path == s.tx_path) {
        veska::progress(ui, float(s.tx_percent) / 100.0f, "Transcribing", 0, 1, s.tx_percent <= 0, 1);
        veska::text(ui, std::format("Transcribing\u2026 {}%", s.tx_percent),
                    {.role = veska::Text_Role::Caption, .muted = true, .tabular = true, .key = 2});
        veska::Node b = veska::button(ui, "Stop", box(msg::Tx_Stop{}),
                                      {.variant = BV::Ghost, .size = veska::Button_Size::Small, .key = 3});
        veska::tooltip(ui, b, "Stop transcribing it");
    } else if (std::ranges::find(s.tx_queue, it.path) != s.tx_queue.end()) {
        veska::text(ui, "Waiting to be transcribed",
                    {.role = veska::Text_Role::Caption, .muted = true, .flex = 1, .key = 4});
        veska::button(ui, "Cancel", box(msg::Tx_Stop{}),
                      {.variant = BV::Ghost, .size = veska::Button_Size::Small, .key = 5});
    } else if (!it.text.empty()) {
        veska::Node b = veska::button(
            ui, "Open Transcription", box(msg::Tx_Open{}),
            {.variant = BV::Secondary, .icon = veska::Icon::File_Text, .size = veska::Button_Size::Small, .key = 6});
        veska::tooltip(ui, b, "What was said in it, in a window of its own: to read, copy or save as text (Ctrl+T)");
    } else {
        // Disabled while s.rec_pause is set, the same condition player() calls busy.
        veska::Node b = veska::button(ui, "Transcribe", box(msg::Transcribe{}),
                                      {.variant = BV::Secondary,
                                       .disabled = s.rec_pause != nullptr,
                                       .icon = veska::Icon::Captions,
                                       .size = veska::Button_Size::Small,
                                       .key = 7});
        veska::tooltip(ui, b,
                       "Write out what's said in it (Ctrl+T) \u2014 here on this computer, nothing is sent anywhere");
    }
    veska::end(ui);
}

void player(State& s, Ui& ui, const Item& it, std::uint64_t key) {
    const veska::Theme& th = ui.tree.theme;
    // At least 1, so a recording of 0 frames doesn't make the shares below divide by zero.
    const std::int64_t total = std::max<std::int64_t>(it.frames, 1);
    const bool busy = s.rec_pause != nullptr;
    veska::column(ui,
                  {.gap = Space_Token::sm,
                   .padding = Space_Token::md,
                   .align = Align::Stretch,
                   .bg = th.color.surface_variant,
                   .radius = th.radius.lg},
                  key);
    // The shares 0 and 1 put the whole length inside the range, so no bar is drawn as cut off. The
    // division is done in double because a float holds whole numbers exactly only up to
    // 16,777,216, which a frame count can pass.
    view_parts::shape(s, ui, 1, float(double(s.play_pos) / double(total)), 0, 1);
    veska::row(ui, {.align = Align::Center}, 2);
    // The slider runs in frames divided by rate, so the values in Scrub and Seek are in that unit
    // and not in frames.
    veska::slider(ui, float(double(s.play_pos) / double(rate)), 0, float(double(total) / double(rate)),
                  veska::handler_fn(scrub),
                  {.flex = 1, .label = "Position", .disabled = busy, .on_commit = veska::handler_fn(seek), .key = 1});
    veska::end(ui);
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 3);
    veska::Node play = veska::button(ui, s.playing ? "Pause" : "Play", box(msg::Play_Toggle{}),
                                     {.variant = BV::Primary,
                                      .disabled = busy,
                                      .icon = s.playing ? veska::Icon::Pause : veska::Icon::Play,
                                      .key = 1});
    veska::tooltip(ui, play, s.playing ? "Pause (Space)" : "Play (Space)");
    veska::text(ui, std::format("{} / {}", length_text(s.play_pos), length_text(it.frames)),
                {.role = veska::Text_Role::Caption, .muted = true, .tabular = true, .flex = 1, .key = 2});
    // Renaming, trimming and binning are also held back while this very recording is being
    // transcribed. One that only waits in the queue keeps them.
    const bool file_busy = busy || it.path == s.tx_path;
    struct File_Button {
        const char* label;
        Msg message;
        veska::Icon icon;
        bool disabled;
        const char* tip;
    } files[] = {
        {"Rename", msg::Rename_Open{}, veska::Icon::Pencil, file_busy, "Rename (F2)"},
        {"Trim", msg::Trim_Open{}, veska::Icon::Scissors, file_busy || s.trimming,
         "Trim: cut off the start or the end"},
        {"Move to the Rubbish Bin", msg::Bin_Item{}, veska::Icon::Trash, file_busy || s.binning,
         "Move to the Rubbish Bin (Delete)"},
    };
    // Keys 1 and 2 of this row belong to the play button and the time, so the three file buttons
    // get 3, 4 and 5.
    std::uint64_t k = 3;
    for (const File_Button& f : files) {
        veska::Node b = veska::button(
            ui, f.label, box(f.message),
            {.variant = BV::Ghost, .disabled = f.disabled, .icon = f.icon, .icon_only = true, .key = k++});
        veska::tooltip(ui, b, f.tip);
    }
    veska::end(ui);
    transcript(s, ui, it, 4);
    veska::end(ui);
}

void title_row(const State& s, Ui& ui) {
    veska::row(ui, {.padding = Space_Token::sm, .align = Align::Center}, 1);
    veska::text(ui, "Recordings", {.role = veska::Text_Role::Title, .flex = 1, .key = 1});
    // With no recordings there is nothing to search and the button is left out. The keys are fixed
    // numbers, so the two buttons after it keep 3 and 4 either way.
    if (!s.items.empty()) {
        veska::Node b = veska::button(ui, "Search", s.search_open ? box(msg::Search_Close{}) : box(msg::Search_Open{}),
                                      {.variant = BV::Ghost,
                                       .icon = veska::Icon::Search,
                                       .icon_only = true,
                                       .size = veska::Button_Size::Small,
                                       .pressed = s.search_open,
                                       .key = 2});
        veska::tooltip(ui, b,
                       s.search_open ? "Close the search"
                                     : "Look for a recording by its name, or by what was said in it (Ctrl+F)");
    }
    veska::Node speech = veska::button(ui, "Speech to text", box(msg::Speech_Open{}),
                                       {.variant = BV::Ghost,
                                        .icon = veska::Icon::Captions,
                                        .icon_only = true,
                                        .size = veska::Button_Size::Small,
                                        .key = 3});
    veska::tooltip(ui, speech, "Speech to text: have what's said in recordings written out");
    veska::Node folder = veska::button(
        ui, "Open the folder", box(msg::Open_Folder{}),
        {.variant = BV::Ghost, .icon = veska::Icon::Folder_Open, .size = veska::Button_Size::Small, .key = 4});
    veska::tooltip(ui, folder, "Recordings are kept in your Recordings folder: open it in Files");
    veska::end(ui);
}

}  // namespace

// Lower-cases the query the same way as the names and words it is compared with: "  Budget "
// becomes "budget". Only white space gives an empty query, which matches every recording.
std::string search_query(std::string_view typed) {
    return lowered(ostel::ucd::trim_white_space(typed)).text;
}

// Cuts the hit of q bytes at byte p out of the text with some words around it. With p = 55, q = 6
// and n = 118, the first limits are 25 and 101; a first space at 29 moves the start to 30, and a
// last space at 98 makes that the end.
std::string snippet(std::string_view text, std::size_t p, std::size_t q) {
    const std::size_t n = text.size();
    // p is limited first: with p above n, the unsigned n - p in the next line would wrap to a huge
    // number.
    p = std::min(p, n);
    q = std::min(q, n - p);
    std::size_t start = p >= before_hit ? p - before_hit : 0;
    std::size_t end = p + q + after_hit < n ? p + q + after_hit : n;
    if (start > 0) {
        // Drops the word the limit fell into by starting after the first space before the hit.
        // Without a space it steps back over UTF-8 continuation bytes (10xxxxxx), so the cut
        // doesn't begin inside a character.
        const std::size_t space = text.substr(start, p - start).find(' ');
        if (space != std::string_view::npos)
            start += space + 1;
        else
            while (start > 0 && (std::uint8_t(text[start]) & 0xC0) == 0x80) --start;
    }
    if (p + q + after_hit < n) {
        // The same at the other end: stop at the last space after the hit, or else move forward to
        // the end of the character.
        const std::size_t space = text.substr(p + q, end - (p + q)).rfind(' ');
        if (space != std::string_view::npos)
            end = p + q + space;
        else
            while (end < n && (std::uint8_t(text[end]) & 0xC0) == 0x80) ++end;
    }
    // Works on a copy, as line breaks become spaces to keep the snippet on one line. An ellipsis
    // goes only on a side where text was left out.
    std::string cut(text.substr(start, end - start));
    std::ranges::replace(cut, '\n', ' ');
    return std::format("{}{}{}", start > 0 ? "\u2026" : "", ostel::ucd::trim_white_space(cut), end < n ? "\u2026" : "");
}

// Has three outcomes: nullopt for no match, an empty string for a match with nothing to quote (an
// empty query or a hit in the name), and otherwise a snippet of the words. The query must already
// have gone through search_query(), since only the recording's side is lower-cased here.
std::optional<std::string> search_hit(const Item& it, std::string_view query) {
    if (query.empty()) return std::string();
    if (lowered(it.name).text.find(query) != std::string::npos) return std::string();
    if (it.text.empty()) return std::nullopt;
    const Lowered words = lowered(it.text);
    const std::size_t at = words.text.find(query);
    if (at == std::string::npos) return std::nullopt;
    // Turns the hit's ends in the lower-cased copy into offsets in the original. For "İa b" and
    // the query "b", the hit at 3 gives 4 and 5, so a length of 1.
    const std::size_t from = words.from[at], to = words.from[at + query.size()];
    return snippet(it.text, from, to - from);
}

bool matches_search(const Item& it, std::string_view search) {
    return search_hit(it, search_query(search)).has_value();
}

void view_parts::recordings(State& s, Ui& ui) {
    veska::column(ui, {.align = Align::Stretch, .flex = 1}, 3);
    title_row(s, ui);
    if (s.search_open && !s.items.empty()) {
        veska::row(ui, {.gap = Space_Token::sm, .padding = Space_Token::sm, .align = Align::Center}, 2);
        veska::text_input(ui, {.value = &s.search,
                               .placeholder = "Search recordings and what was said",
                               .on_change = veska::handler_fn(search_edit),
                               .label = "Search recordings",
                               .flex = 1,
                               .on_cancel = box(msg::Search_Close{}),
                               .focus = true,
                               .key = 1});
        veska::end(ui);
    }
    veska::scroll(ui, {.gap = Space_Token::xs, .padding = Space_Token::sm, .align = Align::Stretch, .flex = 1}, 3);
    // Prepared once for all rows. While the search is closed the query is empty, so text left in
    // s.search hides nothing.
    const std::string query = s.search_open ? search_query(veska::text_view(s.search)) : std::string();
    // While a scan is running an empty list may still fill, so the message waits.
    if (s.items.empty() && !s.scanning) {
        veska::column(ui, {.gap = Space_Token::xs, .padding = Space_Token::lg, .align = Align::Center}, 1);
        veska::text(ui, "No recordings yet", {.role = veska::Text_Role::Title, .key = 1});
        veska::text(ui,
                    "Press Record \u2014 or Ctrl+R \u2014 and speak. Each one is kept in Recordings, in your home "
                    "folder.",
                    {.role = veska::Text_Role::Caption, .muted = true, .key = 2});
        veska::end(ui);
    }
    bool shown = false;
    for (std::size_t i = 0; i < s.items.size(); ++i) {
        const Item& it = s.items[i];
        const std::optional<std::string> hit = search_hit(it, query);
        if (!hit) continue;
        shown = true;
        // An empty hit has nothing to quote, so the row shows its date instead of a snippet.
        const std::string detail = hit->empty() ? when_text(it.date, s.now) : *hit;
        const std::string length = length_text(it.frames);
        const bool on = it.path == s.selected;
        const std::uint64_t key = row_key(it.path);
        // The messages carry the index in s.items, not the place among the rows shown: if the
        // search hides the first two, the first row drawn sends 2.
        veska::list_row(ui, it.name,
                        {.on_click = box(msg::Select{std::int64_t(i)}),
                         .icon = veska::Icon::Mic,
                         .detail = detail,
                         .value = length,
                         .selected = on,
                         .on_context = box(msg::Ctx_Open{std::int64_t(i)}),
                         .tag = i,
                         .key = key});
        // Drawn straight after its row, so the card appears under it. A selected recording the
        // search hides gets no card, as the loop has already skipped it.
        if (on) player(s, ui, it, key + 1);
    }
    // Quotes the words as typed, only trimmed, rather than the lower-cased query.
    if (!shown && !query.empty())
        veska::text(
            ui,
            std::format("Nothing found for \u201c{}\u201d", ostel::ucd::trim_white_space(veska::text_view(s.search))),
            {.role = veska::Text_Role::Body, .muted = true, .align = veska::Text_Align::Center, .key = 2});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_recorder
