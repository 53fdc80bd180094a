// The inspector of a title clip: one section for its group of styles — the words titles,
// the blur and pixelate patches, the shapes and the colour card — each control sending the
// `Fx_Set` field of its row; the words typed into the title box send `Title_Text`.
#include <algorithm>
#include <format>
#include <vector>

#include "apps/veska_clips/look/look.hpp"
#include "apps/veska_clips/view/bin.hpp"
#include "apps/veska_clips/view/inspector_rows.hpp"
#include "apps/videocore/look/looks.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_clips {

namespace {

using namespace insp;
using F = Fx_Field;
using veska::Ui;
using videocore::Title;
using videocore::Title_Style;

// Turns a title clip's present values into rows of controls, and each use of a control into a
// message; the clip itself is passed as const and isn't changed here. title_sections is the way
// in: it picks one section by the title's style, and that section adds its rows from the small
// helpers above it. Selects and swatches report an index, so the order of their lists is part of
// what the message means. The title box differs: it works on s.title_doc through a pointer, and
// its message carries no words.
Msg words_msg(const veska::Ev<std::int64_t>&) {
    return msg::Title_Text{};
}
Msg pick_msg(const veska::Ev<std::int64_t>& e) {
    return msg::Fx_Set{Fx_Field(e.tag), float(e.value), true};
}

// Drops the alpha and paints fully opaque, so a see-through colour still gets a solid swatch.
veska::Color color_of(const videocore::Rgba& c) {
    return {c[0], c[1], c[2], 1};
}

// A row of colour swatches on a field; the one equal to `current` (alpha aside) is ringed.
void swatches_of(Ui& ui, std::string_view label, std::span<const videocore::Rgba> colours,
                 const videocore::Rgba& current, F field) {
    const veska::Theme& th = ui.tree.theme;
    veska::column(ui, {.gap = veska::Space{3}}, row_key(field));
    veska::text(ui, label, {.size = 12, .key = 1});
    veska::container(ui, {.axis = veska::Axis::Wrap, .gap = veska::Space{5}}, 2);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const videocore::Rgba& c = colours[i];
        // The comparison is exact, so a current colour that isn't in this list leaves every swatch
        // with the thin outline.
        const bool on = c[0] == current[0] && c[1] == current[1] && c[2] == current[2];
        const veska::Node sw = veska::container(ui,
                                                {.width = 22,
                                                 .height = 22,
                                                 .bg = color_of(c),
                                                 .radius = 11,
                                                 .border = on ? th.color.primary : th.color.outline,
                                                 .border_width = on ? 3.f : 1.f},
                                                1 + i);
        // Sends the position in the list, not the colour: the third swatch sends 2, though its
        // label ends in 3. Reordering a palette changes which colour an index stands for.
        veska::clickable(ui, sw,
                         {.on_click = veska::box_msg(Msg(msg::Fx_Set{field, float(i), true})),
                          .label = std::format("{} {}", label, i + 1)});
        // Closes the swatch; the two ends after the loop close the wrapping box and the column.
        // Leaving one out would nest the following rows inside this one.
        veska::end(ui);
    }
    veska::end(ui);
    veska::end(ui);
}

// Finds a style's place in word_styles(), which is the index the Style select works with, not the
// enum's own value. A style outside that list gives 0, so the select still has a valid entry.
std::size_t style_index(Title_Style st) {
    const auto styles = word_styles();
    const auto at = std::ranges::find(styles, st);
    return at == styles.end() ? 0 : std::size_t(at - styles.begin());
}

// Takes the position from picture_now rather than from the title, so the sliders show what that
// key holds for the clip. Both run from 0 to 1.
void position_rows(const State& s, Ui& ui, const videocore::Clip& c) {
    const videocore::Key at = picture_now(s, c);
    slider_row(ui, "Across", F::T_Pos_X, cut_pct(at.pos[0]), at.pos[0], 0, 1);
    slider_row(ui, "Up and down", F::T_Pos_Y, cut_pct(at.pos[1]), at.pos[1], 0, 1);
}

// `least` is the sliders' lower end, which keeps the area from being dragged to nothing: patches
// and shapes pass 0.02, the colour card 0.05.
void size_rows(Ui& ui, const Title& t, float least) {
    slider_row(ui, "Width", F::T_Width, round_pct(t.area[0]), t.area[0], least, 1);
    slider_row(ui, "Height", F::T_Height, round_pct(t.area[1]), t.area[1], least, 1);
}

// Shared by the colour card and the spotlight. Any animation but None shows as "Fades". It has a
// field of its own because the lists differ: "Just there" is 1 here, 3 for the other shapes and 2
// for words.
void spot_anim_row(Ui& ui, const Title& t) {
    static constexpr std::string_view comes[] = {"Fades", "Just there"};
    choice_row(ui, "Comes and goes", comes, t.anim == videocore::Title_Anim::None ? 1 : 0, F::T_Spot_Anim);
}

void hide_section(const State& s, Ui& ui, const videocore::Clip& c, const Title& t) {
    heading(ui, "Hides what's under it", 100);
    static constexpr std::string_view how[] = {"Blur", "Pixelate"};
    // The kind of patch is the title's style itself. Both kinds lead title_sections back to this
    // section, so switching between them keeps the same rows.
    choice_row(ui, "How", how, t.style == Title_Style::Pixelate ? 1 : 0, F::T_Hide_Kind);
    size_rows(ui, t, 0.02f);
    slider_row(ui, "Strength", F::T_Amount, round_pct(t.amount), t.amount, 0, 1);
    position_rows(s, ui, c);
    keys_row(s, ui, c, 60);
    follow_row(s, ui, c, 64);
    note(ui,
         "Drag it over a name or a face in the viewer, its corners to size it; then Follow Something keeps it there "
         "as the picture moves.",
         101, 12);
}

void card_section(const State& s, Ui& ui, const videocore::Clip& c, const Title& t) {
    heading(ui, "Colour card", 100);
    swatches_of(ui, "Colour", CARD_COLOURS, t.color, F::T_Card_Colour);
    static constexpr std::string_view blends[] = {"No", "Across", "Down", "Out"};
    // The enum value is used directly as the index, so the labels must stay in the order of Blend.
    choice_row(ui, "Blend into another", blends, std::int64_t(t.blend), F::T_Blend);
    // The second colour matters only with a blend. It is read from box_color, which title_section
    // shows as the bubble's fill; the separate field T_Card_To is needed because an index here
    // counts in CARD_COLOURS, not TITLE_COLOURS.
    if (t.blend != videocore::Blend::None) swatches_of(ui, "\u2026into", CARD_COLOURS, t.box_color, F::T_Card_To);
    size_rows(ui, t, 0.05f);
    position_rows(s, ui, c);
    spot_anim_row(ui, t);
    note(ui,
         "Words go over it: add a title at the same time and it goes on the track above. Made smaller, it's a bar "
         "behind a name.",
         101, 12);
}

void shape_section(const State& s, Ui& ui, const videocore::Clip& c, const Title& t) {
    heading(ui, "Shape", 100);
    static constexpr std::string_view kinds[] = {"Arrow", "Line", "Box", "Circle", "Spot"};
    // Counts from Arrow, so Arrow gives 0. This relies on the five shape styles standing next to
    // each other in Title_Style, in the order of these labels.
    choice_row(ui, {}, kinds, std::int64_t(t.style) - std::int64_t(Title_Style::Arrow), F::T_Shape_Kind);
    const bool spot = t.style == Title_Style::Spotlight;
    const bool arrow_like = t.style == Title_Style::Arrow || t.style == Title_Style::Line;
    if (spot) {
        slider_row(ui, "How dark round it", F::T_Amount, round_pct(t.amount), t.amount, 0.1f, 1);
    } else {
        swatches_of(ui, "Colour", TITLE_COLOURS, t.color, F::T_Colour);
        // Shows thousandths, with the added half rounding to the nearest: a stroke of 0.0126 gives
        // 13.1 and reads 13. The slider's range of 0.002 to 0.04 reads 2 to 40.
        slider_row(ui, "Thickness", F::T_Stroke, std::format("{}", int(1000 * t.stroke + 0.5f)), t.stroke, 0.002f,
                   0.04f);
        slider_row(ui, "Outline", F::T_Outline, round_pct(t.outline), t.outline, 0, 1);
        if (t.outline > 0) swatches_of(ui, "Outline colour", TITLE_COLOURS, t.outline_color, F::T_Edge);
    }
    // An arrow or a line is set by its two ends, so it gets no width and height.
    if (!arrow_like) size_rows(ui, t, 0.02f);
    position_rows(s, ui, c);
    keys_row(s, ui, c, 60);
    follow_row(s, ui, c, 64);
    if (spot) {
        spot_anim_row(ui, t);
    } else {
        static constexpr std::string_view comes[] = {"Draws itself", "Fades", "Pops", "Just there"};
        using A = videocore::Title_Anim;
        // Translates the animation to its place in `comes`; whatever isn't Fade, Pop or None falls
        // to 0, "Draws itself".
        const std::int64_t picked = t.anim == A::Fade ? 1 : t.anim == A::Pop ? 2 : t.anim == A::None ? 3 : 0;
        choice_row(ui, "Comes and goes", comes, picked, F::T_Shape_Anim);
    }
    note(ui,
         arrow_like ? "Drag its ends in the picture to point it, and its middle to move it."
         : spot     ? "Drag it over what to show, and its corners to size it."
                    : "Drag it round what to show, and its corners to size it.",
         101, 12);
}

// The emoji to pick from, sent as an index into STICKERS. sticker_cell leaves its node open, so
// the loop has to end each cell before it starts the next.
void sticker_grid(Ui& ui) {
    veska::container(ui, {.axis = veska::Axis::Wrap, .gap = veska::Space{3}, .width = 306}, 112);
    for (std::size_t i = 0; i < STICKERS.size(); ++i) {
        sticker_cell(ui, i, 34, 18, msg::Sticker_Pick{std::int64_t(i)}, 1 + i);
        veska::end(ui);
    }
    veska::end(ui);
}

void title_section(State& s, Ui& ui, const videocore::Clip& c, const Title& t) {
    using A = videocore::Title_Anim;
    if (t.style == Title_Style::Timer) {
        heading(ui, "Timer", 110);
        static constexpr std::string_view counts[] = {"Up from 0:00", "Down to 0:00"};
        choice_row(ui, "Counts", counts, t.count_down ? 1 : 0, F::T_Count);
        switch_row(ui, "Tenths of a second", F::T_Tenths, t.tenths);
        note(ui, "It runs for as long as its clip: drag its ends on the timeline to start and stop it.", 113, 12);
    } else {
        heading(ui, t.style == Title_Style::Sticker ? "Sticker" : "Words", 110);
        // The box is given the address of s.title_doc, which is why this section takes State as
        // non-const. A timer gets no box, since its section offers counting choices instead.
        veska::text_area(ui, &s.title_doc,
                         {.placeholder = "Type the title",
                          .on_change = veska::handler_fn<Msg>(words_msg),
                          .label = "The title's words",
                          .width = 306,
                          .key = 111});
        if (t.style == Title_Style::Sticker) sticker_grid(ui);
    }

    heading(ui, "Style", 114);
    std::vector<std::string_view> names;
    // Names are gathered in the order of word_styles(), the same order style_index searches, so
    // the shown entry and the picked index agree. The name table itself is indexed by the enum
    // value.
    for (Title_Style st : word_styles()) names.push_back(videocore::TITLE_STYLE_NAMES[std::size_t(st)]);
    veska::select(ui, std::int64_t(style_index(t.style)), names, veska::handler_fn<Msg>(pick_msg),
                  {.width = 306, .label = "Style", .tag = std::uint64_t(F::T_Style), .key = row_key(F::T_Style)});
    // Entry 0 is the desktop's font, so an installed family sits one further on: a match at
    // s.fonts[2] selects 3. A title whose font isn't installed, or a list main_view hasn't filled
    // yet, shows entry 0.
    std::vector<std::string_view> fonts{"The desktop's own"};
    std::int64_t font_at = 0;
    for (std::size_t i = 0; i < s.fonts.size(); ++i) {
        fonts.push_back(s.fonts[i]);
        if (s.fonts[i] == t.font) font_at = std::int64_t(i + 1);
    }
    veska::select(ui, font_at, fonts, veska::handler_fn<Msg>(pick_msg),
                  {.width = 306, .label = "Font", .tag = std::uint64_t(F::T_Font), .key = row_key(F::T_Font)});

    slider_row(ui, "Size", F::T_Size, round_pct(t.size), t.size, 0.02f, 0.3f);
    swatches_of(ui, "Colour", TITLE_COLOURS, t.color, F::T_Colour);
    slider_row(ui, "Outline", F::T_Outline, std::format("{}", int(100 * t.outline)), t.outline, 0, 0.15f);
    // A style with a bubble or burst has a fill to colour; one without gets the plain box switch
    // instead. A burst has no tail row.
    if (t.shape != videocore::Title_Shape::None) {
        const bool burst = t.shape == videocore::Title_Shape::Burst;
        swatches_of(ui, burst ? "Burst" : "Bubble", TITLE_COLOURS, t.box_color, F::T_Fill);
        if (!burst) {
            static constexpr std::string_view tails[] = {"\u2199", "\u2198", "\u2196", "\u2197"};
            // The arrows must stay in the order of BUBBLE_TAILS, as the index found there picks
            // the label. An unlisted tail shows the first arrow, down and left.
            const auto at = std::ranges::find(BUBBLE_TAILS, t.tail);
            choice_row(ui, "Its tail points", tails, at == BUBBLE_TAILS.end() ? 0 : at - BUBBLE_TAILS.begin(),
                       F::T_Tail);
        }
    } else {
        switch_row(ui, "Box behind", F::T_Box, t.box);
    }
    slider_row(ui, "Tilt", F::T_Tilt, std::format("{}\u00b0", int(t.tilt)), t.tilt, -30, 30, 1);
    // The flips belong to the clip's look, not to the title, so they are read from c.look.
    switch_row(ui, "Flip left to right", F::Flip_X, c.look.flip_x);
    switch_row(ui, "Flip upside down", F::Flip_Y, c.look.flip_y);
    static constexpr std::string_view lines[] = {"Left", "Middle", "Right"};
    choice_row(ui, "Line up", lines, std::int64_t(t.align), F::T_Align);
    position_rows(s, ui, c);
    keys_row(s, ui, c, 60);
    follow_row(s, ui, c, 64);
    static constexpr std::string_view comes[] = {"Fades", "Slides", "Just there", "Pops", "Types"};
    static constexpr A anims[] = {A::Fade, A::Slide, A::None, A::Pop, A::Typewriter};
    // `comes` and `anims` are parallel: Pop is found at 3, the place of "Pops". An animation
    // missing from the list gives -1, which matches no label, where the other lists fall back to
    // 0.
    const auto anim = std::ranges::find(anims, t.anim);
    choice_row(ui, "Comes and goes", comes, anim == std::end(anims) ? -1 : anim - std::begin(anims), F::T_Anim);
    switch_row(ui, "Shakes", F::T_Shake, t.shake);
    if (t.style == Title_Style::Speech || t.style == Title_Style::Thought || t.style == Title_Style::Bang)
        button(ui, "Find a Sound for It", msg::Snd_For_Title{}, 115, "Looks for a sound effect to go with it, in Sounds");
}

}  // namespace

// Word styles, timers and stickers have no case and take the default. A new style lands there too,
// and if word_styles() lacks it, the Style select shows its first entry.
void title_sections(State& s, Ui& ui, const videocore::Clip& c, const Title& t) {
    switch (t.style) {
        case Title_Style::Blur:
        case Title_Style::Pixelate:
            hide_section(s, ui, c, t);
            break;
        case Title_Style::Colour:
            card_section(s, ui, c, t);
            break;
        case Title_Style::Arrow:
        case Title_Style::Line:
        case Title_Style::Box:
        case Title_Style::Circle:
        case Title_Style::Spotlight:
            shape_section(s, ui, c, t);
            break;
        default:
            title_section(s, ui, c, t);
            break;
    }
}

}  // namespace veska_clips
