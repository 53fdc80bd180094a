// The Open With chooser and the run question, drawn from the window's fields that
// openwith.cpp keeps.
#include <format>

#include "apps/appdb/appdb.hpp"
#include "apps/veska_files/openwith/openwith.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/list_row.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_files {

namespace {

constexpr std::uint64_t run_key = 0xD1A1'0000'0009ull, open_with_key = 0xD1A1'0000'000Aull;

// The message carries no text: the input edits `ow_filter` in the window directly, and the handler
// of this message finds it there.
Msg filter_changed(const veska::Ev<std::string_view>&) {
    return Msg(msg::Open_With_Filter{});
}
// The -1 is what the Open button sends too, so Return in the filter and the button act alike. A
// double click sends its own row number instead.
Msg filter_submit(const veska::Ev<std::string_view>&) {
    return Msg(msg::Open_With_Launch{-1});
}
Msg always(const veska::Ev<bool>& ev) {
    return Msg(msg::Open_With_Always{ev.value});
}
Msg trust(const veska::Ev<bool>& ev) {
    return Msg(msg::Run_Trust{ev.value});
}

// A path such as "/" may have no last part, and the captions need something to show.
std::string last_part_of(std::string_view path) {
    const std::string_view b = base_name(path);
    return b.empty() ? std::string(".") : std::string(b);
}

// The first character of a name (a letter upper-cased), for a tile without an icon.
std::string initial(std::string_view name) {
    if (name.empty()) return "?";
    // Counts the bytes of one UTF-8 character: continuation bytes have the form 10xxxxxx. For "é",
    // bytes C3 A9, A9 & C0 is 80, so both bytes are taken; cutting after the first would leave
    // invalid text.
    std::size_t n = 1;
    while (n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) ++n;
    std::string out(name.substr(0, n));
    // Only ASCII letters are raised: "maps" gives "M", while "é" stays as it is.
    if (out[0] >= 'a' && out[0] <= 'z') out[0] = char(out[0] - 'a' + 'A');
    return out;
}

}  // namespace

// An empty `ow_mime` means the type isn't known yet, and the caption says so until it is.
std::string open_with_caption(const Window& w) {
    return std::format("{} \u00b7 {}", last_part_of(w.ow_target), w.ow_mime.empty() ? "finding its type\u2026" : w.ow_mime);
}

// Words the question for the front of the queue. With an empty queue everything is empty, and
// run_dialog takes the empty title as nothing to ask.
Run_Words run_words(const State& s) {
    const Window& w = *s.win;
    if (w.run_queue.empty()) return {};
    const Run_Ask& a = w.run_queue.front();
    const std::string shown = !a.name.empty() ? a.name : last_part_of(a.path);
    const std::string folder = folder_label(parent_of(a.path), s.home, s.bin_files);
    Run_Words r;
    // The title uses the entry's own name if it has one, but a launcher's body names the file. A
    // launcher called "Notes" at /srv/x.desktop asks about “Notes” in the title and tells of
    // “x.desktop” below, so both can be compared.
    r.title = std::format("{} \u201c{}\u201d?", a.kind == Open_Kind::Launcher ? "Launch" : "Run", shown);
    switch (a.kind) {
        case Open_Kind::Script:
            r.body = std::format("\u201c{}\u201d in {} is a script. Running it can change anything your account can. "
                                 "Open it to read what it does, or run it if you trust where it came from.",
                                 shown, folder);
            break;
        case Open_Kind::Launcher:
            r.body = std::format("\u201c{}\u201d in {} isn't one of your installed apps. A launcher can run any "
                                 "command, so only launch it if you trust where it came from.",
                                 last_part_of(a.path), folder);
            break;
        default:
            r.body = std::format("\u201c{}\u201d in {} is a program. Only run programs from people you trust.", shown,
                                 folder);
    }
    // The front entry is the one being asked about, so a queue of three says 2 more.
    if (w.run_queue.size() >= 2) r.count = std::format("{} more waiting after this one.", w.run_queue.size() - 1);
    return r;
}

// Draws the question and keeps no answer itself: the buttons and the tick box send messages, and
// the next drawing reads the window again.
void run_dialog(State& s, veska::Ui& ui, bool open) {
    const Run_Words words = run_words(s);
    // Closing the dialog sends the same answer as Cancel, so dismissing it doesn't run anything.
    // When it returns false nothing was opened, hence no end() before the return.
    if (!veska::dialog(ui, open && !words.title.empty(), veska::box_msg(Msg(msg::Run_Answer{Run_Action::Cancel})),
                       words.title, {.width = 480, .key = run_key}))
        return;
    const Window& w = *s.win;
    // Needs a queue with an entry, which a non-empty title implies.
    const Open_Kind kind = w.run_queue.front().kind;
    veska::column(ui, {.gap = veska::Space_Token::md, .align = veska::Align::Stretch}, 1);
    veska::text(ui, words.body, {.key = 1});
    veska::checkbox(ui, w.run_trust, "Don't ask again for this file", veska::handler_fn(trust), {.key = 2});
    if (!words.count.empty()) veska::text(ui, words.count, {.role = veska::Text_Role::Caption, .muted = true, .key = 3});
    veska::end(ui);
    veska::row(ui, {.gap = veska::Space_Token::sm, .justify = veska::Justify::End}, 3);
    // For a script the default is Open, which shows its text; for the other kinds it is Cancel.
    // Run and Launch are not marked as default, so starting a program takes a deliberate choice.
    const bool script = kind == Open_Kind::Script;
    veska::button(ui, "Cancel", veska::box_msg(Msg(msg::Run_Answer{Run_Action::Cancel})),
                  {.variant = veska::Button_Variant::Ghost, .is_default = !script, .key = 1});
    if (script)
        veska::button(ui, "Open", veska::box_msg(Msg(msg::Run_Answer{Run_Action::Open})),
                      {.variant = veska::Button_Variant::Outline, .is_default = true, .key = 2});
    veska::button(ui, kind == Open_Kind::Launcher ? "Launch" : "Run",
                  veska::box_msg(Msg(msg::Run_Answer{Run_Action::Run})),
                  {.variant = veska::Button_Variant::Primary, .key = 3});
    veska::end(ui);
    veska::end(ui);
}

void open_with_dialog(State& s, veska::Ui& ui, bool open) {
    if (!veska::dialog(ui, open, veska::box_msg(Msg(msg::Open_With_Close{})), "Open With",
                       {.width = 480, .key = open_with_key}))
        return;
    // Not const, unlike in run_dialog, because the text input below is given a pointer to
    // `ow_filter` to edit.
    Window& w = *s.win;
    veska::column(ui, {.gap = veska::Space_Token::md, .align = veska::Align::Stretch}, 1);
    veska::text(ui, open_with_caption(w),
                {.role = veska::Text_Role::Caption,
                 .muted = true,
                 .nowrap = true,
                 .ellipsis = veska::Ellipsis::Middle,
                 .key = 1});
    veska::text_input(ui, {.value = &w.ow_filter,
                           .placeholder = "Search applications",
                           .on_change = veska::handler_fn(filter_changed),
                           .on_submit = veska::handler_fn(filter_submit),
                           .on_cancel = veska::box_msg(Msg(msg::Open_With_Close{})),
                           .focus = true,
                           .key = 2});
    // The list needs the catalogue loaded and at least one row left by the filter. The else branch
    // then tells a search still going on from one that found nothing.
    if (s.apps_ready && s.apps && !w.ow_rows.empty()) {
        veska::scroll(ui, {.gap = veska::Space_Token::xs, .align = veska::Align::Stretch, .height = 252}, 3);
        for (std::size_t r = 0; r < w.ow_rows.size(); ++r) {
            // Two numbers are in play: `r` is the place in the filtered list, which the messages
            // and the cursor use, and `at` is the place in the full catalogue, which finds the app
            // and its icon.
            const std::int64_t at = w.ow_rows[r];
            const appdb::App& app = s.apps->apps[std::size_t(at)];
            auto icon = s.app_icons.find(at);
            veska::Image* img = icon != s.app_icons.end() ? icon->second.get() : nullptr;
            const std::string glyph = initial(app.name);
            const std::string_view name = app.name.empty() ? std::string_view("?") : std::string_view(app.name);
            // A click chooses the row (the tick box can still be set), a double click or Open
            // starts it.
            const veska::Msg_Box pick = veska::box_msg(Msg(msg::Open_With_Pick{std::int64_t(r)}));
            // The key comes from `at`, so an app keeps its identity as the filter moves it: app 7
            // has key 107 in row 0 or row 3. Recommended apps stand first, so with `ow_rec_rows`
            // at 2, rows 0 and 1 are marked "For this type". The letter is passed only when there
            // is no icon.
            const veska::Node row = veska::list_row(
                ui, name,
                {.on_click = pick,
                 .glyph = img ? std::string_view() : std::string_view(glyph),
                 .image = img,
                 .value = std::int64_t(r) < w.ow_rec_rows ? std::string_view("For this type") : std::string_view(),
                 .selected = w.ow_sel.cursor == std::int64_t(r),
                 .variant = veska::Row_Variant::Tiled,
                 .key = 100 + std::uint64_t(at)});
            // Puts the double click on the same node and repeats the single click, so one press
            // chooses and two launch.
            veska::clickable(ui, row,
                             {.on_click = pick,
                              .label = name,
                              .on_double_click = veska::box_msg(Msg(msg::Open_With_Launch{std::int64_t(r)}))});
        }
        veska::end(ui);
    } else {
        // The same height as the list, so the dialog doesn't change size when the apps arrive or
        // the filter matches none.
        veska::column(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center, .height = 252}, 4);
        if (!s.apps_ready) {
            veska::spinner(ui, 16, "Finding applications", 1);
            veska::text(ui, "Finding applications\u2026", {.muted = true, .key = 2});
        } else {
            veska::text(ui, "No application matches", {.muted = true, .key = 3});
        }
        veska::end(ui);
    }
    const std::string tick = std::format("Always use for {}", w.ow_mime.empty() ? std::string("this type") : w.ow_mime);
    // Disabled until the type is known, since there would be nothing to tie the choice to.
    veska::checkbox(ui, w.ow_always, tick, veska::handler_fn(always), {.disabled = w.ow_mime.empty(), .key = 5});
    veska::end(ui);
    veska::row(ui, {.gap = veska::Space_Token::sm, .justify = veska::Justify::End}, 3);
    veska::button(ui, "Cancel", veska::box_msg(Msg(msg::Open_With_Close{})),
                  {.variant = veska::Button_Variant::Ghost, .key = 1});
    // Disabled with no rows, as there is then no application to start. It is the default button,
    // and sends the same message as Return in the filter.
    veska::button(ui, "Open", veska::box_msg(Msg(msg::Open_With_Launch{-1})),
                  {.variant = veska::Button_Variant::Primary, .disabled = w.ow_rows.empty(), .is_default = true, .key = 2});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_files
