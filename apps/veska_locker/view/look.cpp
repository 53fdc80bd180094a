/*
 * Turns the lock state and a surface's tree into the choices and words the lock screen shows. The
 * functions take their input from State, Status or the tree and hand back plain values, so they
 * need no drawing surface. One of them also writes: shows_prompt records in the shared State that
 * a surface has had the keyboard, which changes its later answers for the other surfaces.
 */
#include "apps/veska_locker/view/look.hpp"

#include <algorithm>
#include <format>

#include "veska/theme/theme_seed.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/widget_text_input.hpp"

namespace veska_locker {

bool shows_prompt(State& s, const veska::Ui& ui) {
    // Set ahead of the preview's return, so a preview with the keyboard records it too; nothing
    // here clears it again.
    if (ui.tree.keyboard_on) s.focus_seen = true;
    if (s.preview) return s.primary;
    return ui.tree.keyboard_on || !s.focus_seen;
}

Line status_line_of(const State& s, bool caps_lock) {
    const veska::Color soft{1, 1, 1, 0.85f}, warn = veska::rgb(0xf2c46b), bad = veska::rgb(0xff9c8f);
    if (s.wait_s > 0) {
        const std::string lead = std::format("{}.", s.notice.empty() ? "Too many tries" : s.notice);
        const std::string wait = std::format("Try again in {} s", s.wait_s);
        // Built from the larger of the two counts so it stays the same while wait_s falls: with
        // wait_from 30 and wait_s 28, the line reads 28 and this still reads 30.
        const std::string said = std::format("{} Try again in {} s", lead, std::max(s.wait_from, s.wait_s));
        return {veska::Icon::Timer, 16, warn, lead + " " + wait, veska::Font_Weight::Medium, said, wait, lead};
    }
    // An open question skips this rule, so a notice, a message or Caps Lock can still take the
    // line.
    if (s.checking && s.asks.text.empty()) return {veska::Icon::Loader_Circle, 16, soft, "Checking…"};
    if (!s.notice.empty()) return {veska::Icon::Circle_Alert, 16, bad, s.notice, veska::Font_Weight::Medium, s.notice};
    if (!s.says.text.empty())
        return s.says.error
                   ? Line{veska::Icon::Circle_Alert, 16, bad, s.says.text, veska::Font_Weight::Regular, s.says.text}
                   : Line{veska::Icon::Info, 16, soft, s.says.text, veska::Font_Weight::Regular, s.says.text};
    if (s.demo_typing || caps_lock) return {veska::Icon::Arrow_Up, 15, soft, "Caps Lock is on"};
    return {};
}

Line status_line_of(const State& s, const veska::Ui& ui) {
    return status_line_of(s, veska::text_inputs(const_cast<veska::Tree&>(ui.tree)).caps_lock);
}

veska::Icon battery_icon(const Status& st) {
    if (st.charging) return veska::Icon::Battery_Charging;
    // 71 is full, 70 and 26 are medium, 25 is low, and so is a negative charge.
    return st.battery > 70    ? veska::Icon::Battery_Full
           : st.battery >= 26 ? veska::Icon::Battery_Medium
                              : veska::Icon::Battery_Low;
}

std::string battery_text(const Status& st) {
    return std::format("{} %", st.battery);
}

std::string wifi_label(const Status& st) {
    return "Wi-Fi: " + st.net_name;
}

std::string notes_text(int notes) {
    return notes == 1 ? std::string("1 notification") : std::format("{} notifications", notes);
}

std::string layout_line_of(const veska::Ui& ui) {
    const veska::Text_Inputs& ti = veska::text_inputs(const_cast<veska::Tree&>(ui.tree));
    return ti.layouts >= 2 ? ti.layout : std::string{};
}

veska::Image* wallpaper_of(const State& s, std::uint64_t surface_tag) {
    // An unknown tag, a screen with no entry and an entry holding a null pointer all fall through
    // to the default. The state keeps ownership of the image returned.
    if (auto sc = s.screens.find(surface_tag); sc != s.screens.end())
        if (auto w = s.walls.find(sc->second); w != s.walls.end() && w->second) return w->second.get();
    if (auto w = s.walls.find(""); w != s.walls.end() && w->second) return w->second.get();
    return nullptr;
}

}  // namespace veska_locker
