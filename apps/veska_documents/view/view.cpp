// The window: the toolbar, the start page or the column of pages (each page a white box
// of whole device pixels holding its picture once drawn), the password question and the
// toasts. Every action leaves as a message.
#include <cmath>
#include <cstdio>

#include "apps/veska_documents/core/state.hpp"
#include "veska/input/input.hpp"
#include "veska/paint/picture.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/theme/theme_seed.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_documents {

veska::Theme paper_theme(const veska::Theme& window) {
    const veska::Color white{1, 1, 1, 1}, ink{0.01033f, 0.01033f, 0.01033f, 1};
    const veska::Color accent = window.color.primary[3] > 0 ? window.color.primary : window.seed[3] > 0 ? window.seed : ink;
    return veska::theme_on_ground(window, white, ink, "paper", accent);
}

namespace {

using namespace veska;

constexpr std::uint64_t pages_key = 0x5041474553000001;

Msg_Box m(Msg msg) { return box_msg(std::move(msg)); }

Msg wheel_turned(const Ev<Scroll>& ev) {
    const Scroll& w = ev.value;
    return msg::Wheel{{w.delta.x, w.delta.y}, w.mods.has(Mod::Ctrl), {w.pos.x, w.pos.y}};
}
Msg pointer_held(const Ev<Pointer_Samples>&) { return msg::View_Moved{}; }
Msg password_submitted(const Ev<std::string_view>&) { return msg::Password_Try{}; }
Msg find_submitted(const Ev<std::string_view>&) { return msg::Find_Run{}; }
Msg go_submitted(const Ev<std::string_view>&) { return msg::Go_Do{}; }
// Shift+Enter in the find field goes back a hit; the other keys it is shown do nothing.
Msg find_key(const Ev<Key_Press>& ev) {
    return msg::Find_Step{ev.value.key == Key::Enter && ev.value.mods.has(Mod::Shift) ? -1 : 0};
}

void shortcuts(Ui& ui) {
    const struct {
        const char* keys;
        Msg msg;
    } table[] = {
        {"Ctrl+O", msg::Pick{}},
        {"Ctrl+Plus", msg::Zoom_Step{1.1f}},
        {"Ctrl+Shift+Plus", msg::Zoom_Step{1.1f}},
        {"Ctrl+Minus", msg::Zoom_Step{1 / 1.1f}},
        {"Ctrl+0", msg::Zoom_Rule{Zoom_Set::Fit_Width}},
        {"Page_Down", msg::Scroll_Keys{1}},
        {"Page_Up", msg::Scroll_Keys{-1}},
        {"Down", msg::Scroll_Keys{0.1f}},
        {"Up", msg::Scroll_Keys{-0.1f}},
        {"Home", msg::Go_Top{}},
        {"End", msg::Go_End{}},
        {"Ctrl+W", msg::Ask_Close{}},
        {"Ctrl+Q", msg::Ask_Close{}},
    };
    for (const auto& k : table) shortcut(ui, k.keys, m(k.msg));
}

// Shortcuts that need an open document, and some of them a search.
void document_shortcuts(State& s, Ui& ui) {
    if (!s.doc) return;
    shortcut(ui, "Ctrl+F", m(msg::Find_Open{}));
    shortcut(ui, "Ctrl+G", m(msg::Go_Open{}));
    if (s.find_open) shortcut(ui, "Escape", m(msg::Find_Close{}));
    if (!s.hits.empty()) {
        shortcut(ui, "F3", m(msg::Find_Step{1}));
        shortcut(ui, "Shift+F3", m(msg::Find_Step{-1}));
    }
}

void tool(Ui& ui, std::string_view label, Icon icon, Msg msg, bool disabled, std::string_view tip,
          std::optional<bool> pressed = std::nullopt) {
    Node b = button(ui, label, m(std::move(msg)),
                    {.variant = Button_Variant::Ghost, .disabled = disabled, .icon = icon, .icon_only = true,
                     .pressed = pressed});
    tooltip(ui, b, tip);
}

void toolbar(State& s, Ui& ui) {
    const Theme& th = ui.tree.theme;
    row(ui, {.gap = Space_Token::sm, .padding = Space_Token::sm, .align = Align::Center, .height = toolbar_h,
             .bg = th.color.surface});
    tool(ui, "Open a file", Icon::Folder_Open, msg::Pick{}, false, "Open a file\u2026  (Ctrl+O)");
    if (s.doc)
        tool(ui, "Look through it", Icon::Search, msg::Find_Open{}, false, "Look through it  (Ctrl+F)", s.find_open);
    column(ui, {.flex = 1});
    const std::string name = s.doc ? s.doc->path.substr(s.doc->path.rfind('/') + 1) : std::string();
    text(ui, name, {.role = Text_Role::Label, .nowrap = true, .ellipsis = Ellipsis::Middle});
    end(ui);
    const bool none = !s.doc;
    if (s.doc) {
        const std::string where =
            "Page " + std::to_string(s.page + 1) + " of " + std::to_string(s.doc->pages.size());
        tooltip(ui, button(ui, where, m(msg::Go_Open{}), {.variant = Button_Variant::Ghost, .size = Button_Size::Small}),
                "Go to a page  (Ctrl+G)");
        char zoom[32];
        std::snprintf(zoom, sizeof zoom, "%d%%", static_cast<int>(std::lround(s.shown_scale * 100)));
        text(ui, zoom, {.role = Text_Role::Caption, .muted = true, .nowrap = true});
    }
    tool(ui, "Zoom out", Icon::Zoom_Out, msg::Zoom_Step{1 / 1.1f}, none, "Zoom out  (Ctrl+\u2212)");
    tool(ui, "Zoom in", Icon::Zoom_In, msg::Zoom_Step{1.1f}, none, "Zoom in  (Ctrl++)");
    tool(ui, "Fit the width", Icon::Maximize_2, msg::Zoom_Rule{Zoom_Set::Fit_Width}, none, "Fit the width  (Ctrl+0)");
    end(ui);
}

void find_bar(State& s, Ui& ui) {
    if (!s.doc || !s.find_open) return;
    row(ui, {.gap = Space_Token::xs, .padding = 6, .align = Align::Center, .height = find_bar_h});
    // The field takes the focus, its text selected, on the pass the bar first shows.
    const bool first = !s.find_shown;
    s.find_shown = true;
    text_input(ui, {.value = &s.find_text,
                    .placeholder = "Look through this document",
                    .on_submit = handler_fn(find_submitted),
                    .flex = 1,
                    .on_cancel = m(msg::Find_Close{}),
                    .on_key = handler_fn(find_key),
                    .focus = first});
    std::string status;
    if (s.finding) {
        status = "Looking\u2026";
    } else if (!s.found_for.empty()) {
        status = s.hits.empty() ? std::string("Not found")
                                : std::to_string(s.hit + 1) + " of " + std::to_string(s.hits.size());
    }
    column(ui, {.align = Align::Center, .width = 90});
    text(ui, status, {.role = Text_Role::Caption, .muted = true, .nowrap = true});
    end(ui);
    const bool none = s.hits.empty();
    tool(ui, "The one before", Icon::Chevron_Up, msg::Find_Step{-1}, none, "The one before  (Shift+Enter)");
    tool(ui, "The next", Icon::Chevron_Down, msg::Find_Step{1}, none, "The next  (Enter)");
    tool(ui, "Stop looking", Icon::X, msg::Find_Close{}, false, "Stop looking  (Escape)");
    end(ui);
}

void start_page(State& s, Ui& ui) {
    const Theme& th = ui.tree.theme;
    column(ui, {.gap = Space_Token::md, .align = Align::Center, .justify = Justify::Center, .flex = 1});
    text(ui, "Documents", {.role = Text_Role::Headline});
    if (!s.opening.empty()) {
        text(ui, "Opening\u2026", {.muted = true});
    } else {
        text(ui, "Read PDF files here.", {.muted = true});
        button(ui, "Open a file\u2026", m(msg::Pick{}));
    }
    if (!s.open_err.empty()) text(ui, s.open_err, {.color = th.color.danger});
    end(ui);
}

void pages(State& s, Ui& ui) {
    const Doc& d = *s.doc;
    const Theme paper_look = paper_theme(ui.tree.theme);
    const float ds = std::max(s.ui_scale, 1.0f);
    const float cw = content_width(d.pages, s.shown_scale, s.view_w);
    Node area = scroll(ui,
                       {.axis = Axis::Column,
                        .gap = page_gap,
                        .padding = column_pad,
                        .align = Align::Center,
                        .width = s.view_w,
                        .height = s.view_h,
                        .content_width = cw > s.view_w ? cw : 0},
                       pages_key);
    pointer_area(ui, area, {.on_scroll = handler_fn(wheel_turned)});
    pointer_samples(ui, area, handler_fn(pointer_held), false);
    const Color paper{1, 1, 1, 1};
    const float z = s.shown_scale;
    for (std::size_t i = 0; i < d.pages.size(); ++i) {
        const auto [pw, ph] = picture_size(d.pages[i], s.shown_scale, ds);
        const float w = float(pw) / ds, h = float(ph) / ds;
        theme_area(ui, container(ui, {.axis = Axis::Stack, .width = w, .height = h, .bg = paper}, i + 1), paper_look);
        const auto sh = s.shown.find(static_cast<int>(i));
        const auto pic = sh == s.shown.end() ? s.pictures.end() : s.pictures.find(sh->second);
        if (pic != s.pictures.end())
            image(ui, pic->second.get(),
                  {.width = w, .height = h, .label = "Page " + std::to_string(i + 1), .fit = Image_Fit::Stretch,
                   .key = 1});
        // The find hits over the picture, the current one stronger.
        std::uint64_t box_key = 100;
        for (std::size_t k = 0; k < s.hits.size(); ++k) {
            const Hit& hit = s.hits[k];
            if (hit.page != static_cast<int>(i)) continue;
            const auto& r = hit.rect;
            const bool current = static_cast<int>(k) == s.hit;
            container(ui,
                      {.width = std::max((r[2] - r[0]) * z, 1.0f),
                       .height = std::max((r[3] - r[1]) * z, 1.0f),
                       .bg = {1.0f, 0.3467f, 0.0116f, current ? 0.55f : 0.25f},
                       .radius = 2,
                       .offset = {r[0] * z, r[1] * z}},
                      box_key++);
            end(ui);
        }
        const auto c = s.contents.find(static_cast<int>(i));
        const Page_Contents* pc = c == s.contents.end() ? nullptr : c->second.get();
        // The selected letters, as runs along their lines.
        if (const Letters sel = page_letters(s, static_cast<int>(i)); sel.ok && pc) {
            const std::span<const Rect> letters(pc->text.boxes);
            for (const Rect& r : merge_boxes(letters.subspan(std::size_t(sel.from), std::size_t(sel.to - sel.from + 1)))) {
                container(ui,
                          {.width = (r[2] - r[0]) * z,
                           .height = (r[3] - r[1]) * z,
                           .bg = {0.0685f, 0.2789f, 0.7605f, 0.32f},
                           .offset = {r[0] * z, r[1] * z}},
                          box_key++);
                end(ui);
            }
        }
        // The fields to fill in, each a box over its place.
        if (pc) {
            const std::vector<std::size_t> order = fields_in_order(pc->fields);
            Color field_bg = ui.tree.theme.color.primary;
            field_bg[3] = 0.14f;
            for (std::size_t n = 0; n < order.size(); ++n) {
                const Field& f = pc->fields[order[n]];
                const Rect& r = f.rect;
                container(ui,
                          {.width = std::max((r[2] - r[0]) * z, 8.0f),
                           .height = std::max((r[3] - r[1]) * z, 8.0f),
                           .bg = field_bg,
                           .radius = 2,
                           .offset = {r[0] * z, r[1] * z}},
                          2000 + n);
                end(ui);
            }
        }
        end(ui);
    }
    end(ui);
    // The offset is the state's: the view follows it, and takes the scroll bar's moves back
    // (a drag of the bar sends pointer samples, whose message brings the view here). A held
    // jump is given until the column has been laid out, whatever the area says meanwhile.
    const Scroll_State* st = ui.tree.scrolls.find(area);
    if (s.hold_page >= 0) {
        // Until the list, laid out at this scale, takes the offset whole (a few passes at
        // most: one that stops short of it keeps it held).
        scroll_to(ui, area, {s.offset[0], s.offset[1]});
        const Scroll_State* now = ui.tree.scrolls.find(area);
        const bool laid_out = now && now->viewport.y > 0 && now->content.y > 0;
        if (laid_out) {
            if (std::abs(now->offset.y - s.offset[1]) <= 0.5f || ++s.hold_passes >= 3)
                s.hold_page = -1;
            else
                queue_msg(ui, m(msg::View_Moved{}));  // another pass, once laid out anew
        }
    } else if (st) {
        const std::array<float, 2> now{st->offset.x, st->offset.y};
        if (now != s.applied && std::abs(now[1] - s.applied[1]) > 0.5f) {
            // Moved by its scroll bar: the pages now in view are asked for.
            s.offset = now;
            queue_msg(ui, m(msg::View_Moved{}));
        } else if (now != s.offset) {
            scroll_to(ui, area, {s.offset[0], s.offset[1]});
        }
    } else {
        scroll_to(ui, area, {s.offset[0], s.offset[1]});
    }
    s.applied = s.offset;
    if (st) top_follow(s);
}

void password_question(State& s, Ui& ui) {
    if (!dialog(ui, s.locked_helper != nullptr, m(msg::Password_Cancel{}), "This PDF has a password")) return;
    const Theme& th = ui.tree.theme;
    const std::string name = s.locked_path.substr(s.locked_path.rfind('/') + 1);
    text(ui, "\u201C" + name + "\u201D is locked. Its password opens it.");
    text_input(ui, {.value = &s.password,
                    .placeholder = "Password",
                    .on_submit = handler_fn(password_submitted),
                    .password = true,
                    .focus = true});
    if (s.password_wrong) text(ui, "That isn't its password.", {.color = th.color.danger});
    row(ui, {.gap = Space_Token::sm, .justify = Justify::End});
    button(ui, "Cancel", m(msg::Password_Cancel{}), {.variant = Button_Variant::Ghost});
    button(ui, "Open", m(msg::Password_Try{}), {.is_default = true});
    end(ui);
    end(ui);
}

void go_question(State& s, Ui& ui) {
    const bool open = s.doc && s.go_open;
    const bool first = open && !s.go_shown;
    s.go_shown = open;
    if (!dialog(ui, open, m(msg::Go_Close{}), "Go to a page", {.width = 340})) return;
    const Theme& th = ui.tree.theme;
    text(ui, "A page from 1 to " + std::to_string(s.doc->pages.size()) + ".", {.muted = true});
    const std::string now = std::to_string(s.page + 1);
    text_input(ui, {.value = &s.go_text, .placeholder = now, .on_submit = handler_fn(go_submitted), .label = "Page",
                    .focus = first});
    if (!s.go_err.empty()) text(ui, s.go_err, {.role = Text_Role::Caption, .color = th.color.danger});
    row(ui, {.gap = Space_Token::sm, .justify = Justify::End});
    button(ui, "Cancel", m(msg::Go_Close{}), {.variant = Button_Variant::Ghost});
    button(ui, "Go", m(msg::Go_Do{}), {.is_default = true});
    end(ui);
    end(ui);
}

}  // namespace

void view(State& s, Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    if (ui.tree.theme_asked.name != s.theme.name) {
        Theme t = s.theme;
        theme_finish(t, nullptr);
        tree_theme(ui.tree, t);
    }
    // Pictures that left the cache leave the tree (and their textures) before they are freed.
    for (const auto& img : s.leaving) image_forget(ui.tree, img.get());
    s.leaving.clear();
    shortcuts(ui);
    document_shortcuts(s, ui);
    if (!s.find_open) s.find_shown = false;
    const Theme& th = ui.tree.theme;
    column(ui, {.align = Align::Stretch, .width = s.window[0], .height = s.window[1], .bg = th.color.bg});
    toolbar(s, ui);
    find_bar(s, ui);
    if (s.doc)
        pages(s, ui);
    else
        start_page(s, ui);
    end(ui);
    password_question(s, ui);
    go_question(s, ui);
    for (const Toast& t : s.toasts) toast(ui, t.text, m(msg::Toast_Done{t.id}), {.key = static_cast<std::uint64_t>(t.id)});
}

}  // namespace veska_documents
