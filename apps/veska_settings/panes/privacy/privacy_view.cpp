// The Privacy and Sharing pane's rows: "What you copy", "What you've opened", the remote
// access section, and the questions before anything is forgotten.
#include <format>

#include "apps/veska_settings/settings.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_settings {

namespace {

using veska::Align;
using veska::Button_Variant;
using veska::Space_Token;
using veska::Text_Role;
using veska::Ui;

constexpr std::string_view MAX_LABELS[] = {"50", "100", "200", "500"};
constexpr std::string_view FORGET_LABELS[] = {"Never", "A week", "A month", "Three months"};
constexpr std::string_view KEEP_LABELS[] = {"A day", "A week", "A month", "Until cleared"};
constexpr std::string_view COPY_LINE = "Everything you copy is kept, so you can reach it again with Super+V.";
constexpr std::string_view APPS_LINE = "The start menu and the search put the apps you started lately first.";
constexpr std::string_view UNTOUCHED = "The files and apps themselves aren't touched; only the list of them goes.";

Msg on_toggle(const veska::Ev<bool>& ev) {
    return Msg{Priv_Set{Priv_Field(ev.tag), ev.value ? 1 : 0}};
}
Msg on_choice(const veska::Ev<std::int64_t>& ev) {
    return Msg{Priv_Set{Priv_Field(ev.tag), int(ev.value)}};
}
Msg priv_clipboard(const veska::Ev<bool>& ev) {
    return Msg{Priv_Private{ev.value}};
}
Msg priv_keep(const veska::Ev<std::int64_t>& ev) {
    return Msg{Opened_Keep{int(ev.value)}};
}
Msg priv_opened(const veska::Ev<bool>& ev) {
    return Msg{Opened_Recent{ev.value}};
}

// The keep choice showing `days`: its own, else the nearest of a day, a week and a month.
int keep_index(int days) {
    for (int i = 0; i < 4; ++i)
        if (OPENED_KEEP[i] == days) return i;
    static constexpr int limited[] = {1, 7, 30};
    return nearest(limited, days < 2 ? 1 : days);
}

std::string copy_line(const Clip_State& c) {
    if (!c.on) return "Nothing you copy is kept. The applet shows only what is on the clipboard now.";
    if (c.paused) return "Paused: nothing new is being kept. What was already there is still there.";
    if (!c.counted) return std::string(COPY_LINE);
    if (c.kept == 0) return std::format("{} Nothing yet.", COPY_LINE);
    if (c.kept == 1) return std::format("{} One entry so far.", COPY_LINE);
    return std::format("{} {} entries so far.", COPY_LINE, c.kept);
}

std::string apps_line(const Opened_State& o) {
    if (!o.counted) return std::string(APPS_LINE);
    if (o.apps == 0) return std::format("{} None are listed.", APPS_LINE);
    if (o.apps == 1) return std::format("{} One is listed.", APPS_LINE);
    return std::format("{} {} are listed.", APPS_LINE, o.apps);
}

void clear_button(const State& s, Ui& ui, int key, std::string_view title, std::string_view desc, Msg click,
                  bool nothing) {
    row_open(s, ui, key, title, desc);
    veska::button(ui, "Clear", boxed(std::move(click)),
                  {.variant = Button_Variant::Secondary, .disabled = nothing, .access_name = title});
    veska::end(ui);
}

// The two buttons at the end of a question.
void answers(Ui& ui, std::string_view keep, Msg keep_msg, std::string_view go, Msg go_msg) {
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 9);
    veska::spacer(ui, 0, 1);
    veska::button(ui, keep, boxed(std::move(keep_msg)), {.variant = Button_Variant::Ghost, .key = 2});
    veska::button(ui, go, boxed(std::move(go_msg)), {.variant = Button_Variant::Danger, .key = 3});
    veska::end(ui);
}

void copy_section(State& s, Ui& ui) {
    const Clip_State& c = s.privacy.clip;
    section_open(ui, "What you copy", 1);
    row_open(s, ui, 1901, "Remember what you copy", copy_line(c));
    veska::toggle(ui, c.on, "Remember what you copy", veska::handler_fn(on_toggle),
                  {.hide_label = true, .tag = std::uint64_t(Priv_Field::Clip_On)});
    veska::end(ui);
    row_open(s, ui, 1902, "Private for now",
             "Stop keeping copies until you switch this back. The same switch as the one in the clipboard itself.");
    veska::toggle(ui, c.paused, "Private for now", veska::handler_fn(priv_clipboard),
                  {.disabled = !c.on, .hide_label = true});
    veska::end(ui);
    row_open(s, ui, 1903, "How many to keep", "Once there are this many, the oldest drop off. Pinned entries stay.");
    veska::segmented(ui, nearest(CLIP_MAX, c.max_entries), MAX_LABELS, veska::handler_fn(on_choice),
                     {.label = "How many to keep", .tag = std::uint64_t(Priv_Field::Clip_Max)});
    veska::end(ui);
    std::string forget =
        c.forget_after_days < 1
            ? std::string("Entries stay until the list is full and the oldest drop off.")
            : std::format("Anything copied more than {} days ago is forgotten. Pinned entries stay.",
                          c.forget_after_days);
    row_open(s, ui, 1904, "Forget after", forget);
    veska::segmented(ui, nearest(CLIP_FORGET, c.forget_after_days), FORGET_LABELS, veska::handler_fn(on_choice),
                     {.label = "Forget after", .tag = std::uint64_t(Priv_Field::Clip_Forget)});
    veska::end(ui);
    clear_button(s, ui, 1905, "Clear what's been copied", clip_clear_line(c), Msg{Priv_Clear{true}},
                 c.counted && c.kept == c.pinned);
    veska::end(ui);
    veska::end(ui);
}

void opened_dialog(State& s, Ui& ui) {
    const Opened_State& o = s.privacy.opened;
    if (o.clear == Opened_List::None) return;
    std::string_view title = "Clear recent apps?", go = "Clear the list", note = UNTOUCHED;
    std::string first;
    switch (o.clear) {
        case Opened_List::Thumbnails:
            title = "Clear thumbnails?", go = "Clear thumbnails";
            first = thumbs_line(o);
            note = "The files themselves aren't touched. Thumbnails are made again when folders are opened.";
            break;
        case Opened_List::Recent_Files:
            title = "Clear recent files?";
            first = recent_line(o);
            break;
        default:
            first = o.apps == 0   ? std::string("None are listed.")
                    : o.apps == 1 ? std::string("One app is listed.")
                                  : std::format("{} apps are listed.", o.apps);
            break;
    }
    if (!veska::dialog(ui, true, boxed(Msg{Opened_Clear{}}), title, {.width = 420, .key = 40})) return;
    veska::text(ui, first, {.role = Text_Role::Body, .key = 1});
    veska::text(ui, note, {.role = Text_Role::Caption, .muted = true, .key = 2});
    answers(ui, "Keep it", Msg{Opened_Clear{}}, go, Msg{Opened_Clear_Do{o.clear}});
    veska::end(ui);
}

void opened_section(State& s, Ui& ui) {
    const Opened_State& o = s.privacy.opened;
    section_open(ui, "What you've opened", 2);
    row_open(s, ui, 1921, "Keep thumbnails for",
             "Small pictures of your files, so folders open quickly. Other apps share them.");
    veska::segmented(ui, keep_index(o.keep_days), KEEP_LABELS, veska::handler_fn(priv_keep),
                     {.label = "Keep thumbnails for"});
    veska::end(ui);
    clear_button(s, ui, 1922, "Clear thumbnails", thumbs_line(o), Msg{Opened_Clear{Opened_List::Thumbnails}},
                 o.counted && o.thumbs == 0);
    row_open(s, ui, 1923, "Remember the files you open",
             o.remember ? "Files and the start menu list them under Recent, and so do other apps."
                        : "Nothing keeps a list of the files you open.");
    veska::toggle(ui, o.remember, "Remember the files you open", veska::handler_fn(priv_opened),
                  {.hide_label = true});
    veska::end(ui);
    clear_button(s, ui, 1924, "Clear recent files", recent_line(o), Msg{Opened_Clear{Opened_List::Recent_Files}},
                 o.counted && o.recent == 0);
    clear_button(s, ui, 1925, "Clear recent apps", apps_line(o), Msg{Opened_Clear{Opened_List::Recent_Apps}},
                 o.counted && o.apps == 0);
    opened_dialog(s, ui);
    veska::end(ui);
    veska::end(ui);
}

void forget_dialog(State& s, Ui& ui) {
    const Clip_State& c = s.privacy.clip;
    if (!veska::dialog(ui, c.clear_ask, boxed(Msg{Priv_Clear{false}}), "Forget what's been copied?",
                       {.width = 420, .key = 41}))
        return;
    veska::text(ui, clip_clear_line(c), {.role = Text_Role::Body, .key = 1});
    veska::text(ui, "There's no getting them back afterwards.", {.role = Text_Role::Caption, .muted = true, .key = 2});
    answers(ui, "Keep them", Msg{Priv_Clear{false}}, "Forget them", Msg{Priv_Clear_Do{}});
    veska::end(ui);
}

}  // namespace

void privacy_view(State& s, Ui& ui) {
    if (!s.privacy.clip.loaded) privacy_load(s);
    copy_section(s, ui);
    if (!s.privacy.opened.loaded) opened_load(s);
    opened_section(s, ui);
    remote_view(s, ui);
    forget_dialog(s, ui);
}

}  // namespace veska_settings
