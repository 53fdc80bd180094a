// The paint bounds check (`VESKA_DEBUG_BOUNDS`): a repaint of a node clears only its
// paint bounds, so whatever it draws outside them is left behind stale when it changes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "veska/paint/paint.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

namespace {

// Walks one node's draw commands, works out the box each drawing command covers, trims it by the
// clip in force and reports boxes that reach past the node's paint bounds. Text has to be measured
// through the tree's text engine first; the other boxes come straight from the command. Faults
// collect in the tree's `bounds_faults`, which is both the record and the filter that stops a
// build site from being reported twice for one command kind. The names are looked up by variant
// index, so their order must follow the alternatives of `Draw_Cmd`.
constexpr std::string_view cmd_names[] = {
    "Draw_Rect",      "Draw_Shadow",   "Draw_Backdrop", "Draw_Text",       "Draw_Icon",      "Draw_Wave",
    "Draw_Line",      "Draw_Image",    "Draw_Canvas",   "Draw_Theme_Icon", "Draw_Clip_Push", "Draw_Clip_Pop",
    "Draw_Glow_Push", "Draw_Glow_Pop", "Draw_Layer",    "Draw_Cells",      "Draw_Typeset",
};
// Only the count is checked here: two alternatives swapped in `Draw_Cmd` would still compile and
// print each other's names.
static_assert(std::size(cmd_names) == std::variant_size_v<Draw_Cmd>);

// Null counts as an empty string, because `strcmp` must not be given a null pointer.
bool same_text(const char* a, const char* b) {
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

// File and function names are compared as text, since equal names may sit at different addresses.
// The cheap number tests run first.
bool same_site(const std::source_location& a, const std::source_location& b) {
    return a.line() == b.line() && a.column() == b.column() && same_text(a.file_name(), b.file_name()) &&
           same_text(a.function_name(), b.function_name());
}

// Tests every pointer that `text_box` goes on to use, so a further engine call there needs its own
// test added here.
bool engine_ready(const Tree& t) {
    return t.text && t.text_ops && t.text_ops->ready && t.text_ops->ready(t.text) && t.text_ops->lines &&
           t.text_ops->line_height;
}

// The box a text command covers, laid out as the render step lays it out; zero when it
// cannot be measured.
Rect text_box(const Tree& t, const Draw_Text& c) {
    // Written as a negated range so that a NaN size is refused too. The zero box returned here is
    // later skipped for having no area.
    if (c.str.empty() || !(c.size > 0 && c.size <= 4096) || !engine_ready(t)) return {};
    float wrap = std::max(c.wrap_w, 0.0f);
    Text_Lines_Summary lines =
        t.text_ops->lines(t.text, c.str, c.weight, c.mono, c.italic, c.family, c.tabular, c.size, wrap);
    float w = lines.widest;
    // A summary of zero lines still counts as one line high.
    float h = t.text_ops->line_height(t.text, c.mono, c.family, c.size) *
              static_cast<float>(std::max<std::int64_t>(lines.count, 1));
    // Alignment moves the text only when a box width is given. With `box_w` 100 and a widest line
    // of 40, End adds 60 to x and Center adds 30; a line wider than the box moves left instead.
    float x = c.pos.x;
    if (c.box_w > 0 && c.align == Text_Align::End)
        x += c.box_w - w;
    else if (c.box_w > 0 && c.align == Text_Align::Center)
        x += (c.box_w - w) / 2;
    return {x, c.pos.y, w, h};
}

std::string rect_text(Rect r) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "{%g, %g, %g × %g}", double(r.x), double(r.y), double(r.w), double(r.h));
    return buf;
}

}  // namespace

std::string_view draw_cmd_name(std::size_t kind) {
    return kind < std::size(cmd_names) ? cmd_names[kind] : "?";
}

// The commands must come in paint order, because clip pushes and pops are followed on the way.
// `clip` is the clip already in force before the first command.
void bounds_check(Tree& t, const Node_Data& nd, std::span<const Draw_Cmd> cmds, Rect bounds, Rect clip) {
    // Widened by 1, so a slight overshoot is not a fault.
    const Rect allowed = rect_grow(bounds, 1);
    // Clips are saved for eight levels. Deeper pushes are still counted in `depth`, so each pop
    // keeps matching its own push.
    Rect saved[8];
    std::size_t depth = 0;
    Rect current = clip;
    for (const Draw_Cmd& cmd : cmds) {
        Rect r;
        if (const auto* c = std::get_if<Draw_Rect>(&cmd))
            r = c->rect;
        else if (const auto* c = std::get_if<Draw_Backdrop>(&cmd))
            r = c->rect;
        else if (const auto* c = std::get_if<Draw_Image>(&cmd))
            r = c->rect;
        else if (const auto* c = std::get_if<Draw_Canvas>(&cmd))
            r = c->rect;
        else if (const auto* c = std::get_if<Draw_Theme_Icon>(&cmd))
            r = c->rect;
        else if (const auto* c = std::get_if<Draw_Shadow>(&cmd))
            r = rect_grow(c->rect, 1.5f * c->blur + 1);
        else if (const auto* c = std::get_if<Draw_Text>(&cmd))
            r = text_box(t, *c);
        else if (const auto* c = std::get_if<Draw_Icon>(&cmd))
            r = {c->pos.x, c->pos.y, c->size, c->size};
        else if (const auto* c = std::get_if<Draw_Wave>(&cmd))
            r = {c->pos.x, c->pos.y, c->width, 3};
        else if (const auto* c = std::get_if<Draw_Line>(&cmd)) {
            // The ends may come in either order: from (10, 5) to (4, 5) gives the box {4, 5, 6,
            // 0}. Such a flat box gets its area only from the growth by half the line width.
            float x0 = std::min(c->a.x, c->b.x), y0 = std::min(c->a.y, c->b.y);
            Rect box{x0, y0, std::max(c->a.x, c->b.x) - x0, std::max(c->a.y, c->b.y) - y0};
            r = rect_grow(box, c->width / 2);
        } else if (const auto* c = std::get_if<Draw_Clip_Push>(&cmd)) {
            if (depth < std::size(saved)) saved[depth] = current;
            depth += 1;
            current = rect_clip(current, c->rect);
            continue;
        } else if (std::holds_alternative<Draw_Clip_Pop>(cmd)) {
            if (depth > 0 && depth <= std::size(saved)) current = saved[depth - 1];
            if (depth > 0) depth -= 1;
            continue;
        } else {
            // Glows, layers, cells and typeset commands are not measured.
            continue;
        }
        // What the clip cuts off never reaches the screen, so only the remaining part is judged.
        // Empty and NaN sizes both fail the test that follows.
        Rect drawn = rect_clip(r, current);
        if (!(drawn.w > 0) || !(drawn.h > 0)) continue;
        bool inside = drawn.x >= allowed.x && drawn.y >= allowed.y && drawn.x + drawn.w <= allowed.x + allowed.w &&
                      drawn.y + drawn.h <= allowed.y + allowed.h;
        if (inside) continue;
        // The command kind and the build site together identify a fault, so many nodes built at
        // one place give one report per kind.
        std::size_t kind = cmd.index();
        bool known = std::any_of(t.bounds_faults.begin(), t.bounds_faults.end(),
                                 [&](const Bounds_Fault& f) { return f.cmd == kind && same_site(f.loc, nd.loc); });
        if (known) continue;
        t.bounds_faults.push_back({nd.loc, nd.builder, kind, drawn, bounds});
        // `%s` needs a terminated string, which a string view does not promise, hence the copy.
        std::string builder(nd.builder.empty() ? std::string_view("node") : nd.builder);
        std::fprintf(stderr, "veska/bounds: %s built at %s draws a %s at %s, outside the %s a repaint of it clears\n",
                     builder.c_str(), loc_text(nd.loc).c_str(), cmd_names[kind].data(), rect_text(drawn).c_str(),
                     rect_text(bounds).c_str());
    }
}

}  // namespace veska
