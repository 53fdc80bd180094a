// The sound applet and its pop-up. The icon font is not bundled: the glyphs are characters
// the panel's text font has.
#include <cstdio>

#include "apps/morrin_panel/bar/bar.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/tanvotheme/theme.hpp"
#include "morrin/widget.hpp"
#include "morrin/widgets.hpp"

namespace morrin_panel {

using namespace morrin;

namespace {

// id_applet ties two functions together: applet_volume gives it to the bar button, and
// audio_overlay passes it to anchor_card to place the card. The sliders need ids that differ from
// each other as both can be on the card at once.
constexpr Widget_ID id_applet = 0x52C00024, id_out_slider = 0x4D100001, id_in_slider = 0x4D100002;

const char* volume_glyph(const Sound_State& s) {
    return s.muted ? "♪×" : s.vol <= 0 ? "♪" : s.vol < 0.5f ? "♪›" : "♪»";
}

// The fraction is cut off, not rounded: 0.375 shows as 37. `format` must take exactly one int,
// with "%%" for the percent sign.
std::string percent(float v, const char* format) {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, int(v * 100));
    return buf;
}

Button_Style small_button(const Theme& t, float font) {
    return {.bg = t.surface, .fg = t.fg, .radius = t.radius_sm, .padding = {8, 4}, .font_size = font};
}

// stack returns a general View, so the alignment has to be set on the View_Stack inside it.
View row_of(std::vector<View> children) {
    View r = stack(Stack_Direction::Row, std::move(children), 8);
    std::get<View_Stack>(r.v).cross_align = Cross_Align::Center;
    return r;
}

// The message carries the device's name, as the description is only for display. The key leaves
// out the default mark, so it stays the same when the default changes, and its prefix keeps a sink
// and a source of the same name apart.
View device_row(Ctx& ctx, const Audio_Device& d, bool is_default, Kind kind, const char* key) {
    std::string label = is_default ? "● " + d.description : d.description;
    return menu_row(ctx, std::move(label), Msg{.kind = kind, .name = d.name}, false, std::string(key) + d.name);
}

}  // namespace

std::vector<View> applet_volume(Ctx& ctx, Panel& p) {
    const Theme& t = *ctx.theme;
    const Sound_State& s = p.sound;
    Color fg = p.audio_open ? t.accent : t.fg_muted;
    std::vector<View> content;
    if (p.playing.show_in_bar && p.playing.status == "Playing" && !p.playing.title.empty())
        content.push_back(text(mp_trunc(p.playing.title, 28) + "  ", t.fg_muted, t.text_xs));
    // The muted colour takes precedence over the open card's accent on the glyph, while the
    // percentage keeps showing whether the card is open.
    content.push_back(text(volume_glyph(s), s.muted ? t.danger : fg, t.text_md));
    content.push_back(text(percent(s.vol, " %d%%"), fg, t.text_xs));
    if (s.mic_active) content.push_back(text("  ● mic", t.success, t.text_xs));
    // The message is picked from the current state, so the same button opens a closed card and
    // closes an open one.
    View v = bar_button(ctx, p, id_applet, std::move(content), p.audio_open,
                        Msg{.kind = p.audio_open ? Kind::Audio_Close : Kind::Audio_Open},
                        "Sound — scroll: volume · middle-click: mute");
    // The button carries a single message for its click, so the wheel and the middle button are
    // read from the input here, and only while the pointer is over the applet.
    if (hovered(ctx, id_applet)) {
        float wheel = ctx.input->scroll[1];
        // Only the direction is sent: a scroll of 3 still gives one nudge of 1.
        if (wheel != 0) send(ctx, Msg{.kind = Kind::Audio_Nudge, .num = wheel > 0 ? 1 : -1});
        if (ctx.input->mouse_pressed[std::size_t(Mouse_Button::Middle)]) send(ctx, Msg{.kind = Kind::Audio_Mute});
    }
    return {std::move(v)};
}

View audio_overlay(Ctx& ctx, Panel& p, std::int32_t width, std::int32_t height) {
    const Theme& t = *ctx.theme;
    const Sound_State& s = p.sound;
    constexpr float card_w = 320;
    std::vector<View> kids;
    kids.push_back(text("Sound", t.fg, t.text_lg));
    Slider_Range slider{.width = 200};
    kids.push_back(row_of({button(ctx, volume_glyph(s), Msg{.kind = Kind::Audio_Mute}, 0, small_button(t, t.text_md)),
                           flex(slider_simple<Msg>(
                               ctx, s.vol, [](float v) { return Msg{.kind = Kind::Audio_Volume, .volume = v}; },
                               id_out_slider, slider)),
                           text(percent(s.vol, "%d%%"), t.fg_muted, t.text_xs)}));
    // An empty status leaves out the whole section; a player with a status but no title is shown
    // as "Unknown".
    if (!p.playing.status.empty()) {
        kids.push_back(text("Now playing", t.fg_muted, t.text_xs));
        std::string title = p.playing.title.empty() ? "Unknown" : mp_trunc(p.playing.title, 34);
        Button_Style b = small_button(t, t.text_sm);
        View shown{View_Text{.str = std::move(title), .color = t.fg, .size = t.text_sm, .max_width = 120,
                             .overflow = Text_Overflow::Ellipsis}};
        kids.push_back(row_of({flex(std::move(shown)),
                               button(ctx, "Previous", Msg{.kind = Kind::Media_Previous}, 0, b),
                               button(ctx, p.playing.status == "Playing" ? "Pause" : "Play",
                                      Msg{.kind = Kind::Media_Play_Pause}, 0, b),
                               button(ctx, "Next", Msg{.kind = Kind::Media_Next}, 0, b)}));
    }
    kids.push_back(text("Output device", t.fg_muted, t.text_xs));
    for (const Audio_Device& d : s.sinks)
        kids.push_back(device_row(ctx, d, d.name == s.default_sink, Kind::Audio_Sink, "sink:"));
    // The heading waits for the first profile that passes the filter and is added once for all
    // cards, so it never stands above an empty list.
    bool mode_title = false;
    for (const Audio_Card& c : s.cards)
        for (const Card_Profile& pr : c.profiles) {
            if (!pr.available || pr.name == "off" || pr.name == "pro-audio") continue;
            if (!mode_title) kids.push_back(text("Output mode", t.fg_muted, t.text_xs));
            mode_title = true;
            std::string label = pr.product.empty() ? pr.description : pr.product + " — " + pr.description;
            // Compared with the profile's own card, so two cards can each have a marked row.
            if (pr.name == c.active) label = "● " + label;
            // Profile names can repeat from card to card, so both the message and the row's key
            // hold the card's name as well.
            kids.push_back(menu_row(ctx, std::move(label), Msg{.kind = Kind::Audio_Profile, .name = c.name, .text = pr.name},
                                    false, "prof:" + c.name + ":" + pr.name));
        }
    // With no source listed, the input heading, mute button, slider and device rows are all left
    // out.
    if (!s.sources.empty()) {
        kids.push_back(s.mic_active ? text("Input (in use)", t.success, t.text_lg) : text("Input", t.fg, t.text_lg));
        Button_Style mic = small_button(t, t.text_md);
        // `mic` is a copy of the style, so the warning colour stays on this button.
        if (s.src_muted) mic.fg = t.danger;
        kids.push_back(row_of({button(ctx, s.src_muted ? "Mic ×" : "Mic", Msg{.kind = Kind::Audio_Source_Mute}, 0, mic),
                               flex(slider_simple<Msg>(
                                   ctx, s.src_vol,
                                   [](float v) { return Msg{.kind = Kind::Audio_Source_Volume, .volume = v}; },
                                   id_in_slider, slider)),
                               text(percent(s.src_vol, "%d%%"), t.fg_muted, t.text_xs)}));
        kids.push_back(text("Input device", t.fg_muted, t.text_xs));
        for (const Audio_Device& d : s.sources)
            kids.push_back(device_row(ctx, d, d.name == s.default_source, Kind::Audio_Source, "src:"));
    }
    kids.push_back(button(ctx, "Advanced (pavucontrol)…", Msg{.kind = Kind::Pinned_Launch, .name = "pavucontrol"}, 0,
                          {.bg = t.surface_hi, .fg = t.fg_muted, .radius = t.radius_sm, .padding = {12, 8},
                           .font_size = t.text_xs, .width = card_w - 24, .text_align = Cross_Align::Start}));
    View_Stack card = popup_card(t, p, card_w);
    // The children are moved in last, once every optional section has had its chance to add rows.
    card.children = std::move(kids);
    return anchor_card(ctx, p, id_applet, p.audio_x, p.audio_rect, card_w, View{std::move(card)}, width, height);
}

}  // namespace morrin_panel
