// The editor's windows as regions: the top bar, the media bin beside the viewer, the
// timeline board below them and the status line; the help window's frame. The regions'
// contents come with the views of each.
#include "apps/veska_clips/view/view.hpp"
#include "apps/veska_clips/core/msg.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_clips {

namespace {

using veska::Align;
using veska::Axis;
using veska::Space_Token;
using veska::Ui;

Msg tl_samples_msg(const veska::Ev<veska::Pointer_Samples>& e) {
    return msg::Tl_Samples{samples_of(e.value)};
}

void region(Ui& ui, std::string_view name, const veska::Container_Opts& o, std::uint64_t key) {
    veska::Node n = veska::container(ui, o, key);
    veska::set_name(ui.tree, n, name);
    veska::end(ui);
}

void main_view(State& s, Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    veska::container(
        ui, {.gap = Space_Token::xs, .padding = Space_Token::xs, .align = Align::Stretch, .flex = 1, .bg = th.color.bg},
        1);
    region(ui, "Top bar", {.height = 44, .bg = th.color.surface, .radius = 6}, 2);
    veska::container(ui, {.axis = Axis::Row, .gap = Space_Token::xs, .align = Align::Stretch, .flex = 3}, 3);
    region(ui, "Media", {.width = 330, .bg = th.color.surface, .radius = 6}, 4);
    region(ui, "Viewer", {.flex = 1, .bg = th.color.surface_variant, .radius = 6}, 5);
    veska::end(ui);
    veska::Node board = veska::container(ui, {.flex = 2, .bg = th.color.surface, .radius = 6}, 6);
    veska::set_name(ui.tree, board, "Timeline");
    veska::pointer_samples(ui, board, veska::handler_fn<Msg>(tl_samples_msg), true);
    veska::end(ui);
    veska::container(ui, {.padding = Space_Token::xs, .height = 24}, 7);
    if (!s.notice.empty()) veska::text(ui, s.notice, {.muted = true, .nowrap = true});
    veska::end(ui);
    veska::end(ui);
}

void help_view(State&, Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    region(ui, "Clips Help", {.flex = 1, .bg = th.color.bg}, 1);
}

}  // namespace

void view(State& s, veska::Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    if (ui.tree.theme_asked.name != s.theme.name) {
        veska::Theme t = s.theme;
        veska::theme_finish(t, nullptr);
        veska::tree_theme(ui.tree, t, veskatheme::tanvo_a11y());
    }
    if (ui.surface_tag == help_tag)
        help_view(s, ui);
    else
        main_view(s, ui);
}

}  // namespace veska_clips
