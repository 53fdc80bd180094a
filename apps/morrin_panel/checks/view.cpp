// The on-screen display of a volume or brightness key: a card near the foot of the output
// with what changed and its level.
#include "morrin/view.hpp"
#include "apps/morrin_panel/bar/bar.hpp"
#include "apps/morrin_panel/checks/checks.hpp"
#include "apps/tanvotheme/theme.hpp"

namespace morrin_panel {

using namespace morrin;

View osd_view(Ctx& ctx, Panel& p) {
    const Theme& t = *ctx.theme;
    const Osd& o = p.checks.osd;
    constexpr float track = 200;
    float level = std::clamp(o.level, 0.f, 1.f);
    std::string what = o.kind == 2 ? "Brightness" : o.muted ? "Volume (muted)" : "Volume";
    View bar = stack(Stack_Direction::Row, {rect(std::max(track * level, 2.f), 6, o.muted ? t.fg_muted : t.accent, 3)});
    View_Stack& b = std::get<View_Stack>(bar.v);
    b.width = track;
    b.bg = t.surface;
    b.radius = 3;
    View osd = card(
        ctx, p, {text(what + "  " + std::to_string(int(o.level * 100 + 0.5f)) + "%", t.fg, t.text_sm), std::move(bar)},
        {.padding = t.space_lg, .align = Cross_Align::Center});
    View_Stack area;
    area.main_align = p.panel_bottom ? Main_Align::Start : Main_Align::End;
    area.cross_align = Cross_Align::Center;
    area.padding = 80;
    area.children = {std::move(osd)};
    return View{std::move(area)};
}

}  // namespace morrin_panel
