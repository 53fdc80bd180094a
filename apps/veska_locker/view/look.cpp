#include "apps/veska_locker/view/look.hpp"

#include <array>
#include <format>

#include "veska/theme/theme_seed.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/widget_text_input.hpp"

namespace veska_locker {

namespace {

veska::Color srgb(unsigned hex) {
    auto ch = [&](int shift) { return veska::srgb_decode(float((hex >> shift) & 0xff) / 255.f); };
    return {ch(16), ch(8), ch(0), 1};
}

constexpr std::array<std::string_view, 7> day_names = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> month_names = {"January",   "February", "March",    "April",
                                                          "May",       "June",     "July",     "August",
                                                          "September", "October",  "November", "December"};

std::tm local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    if (!localtime_r(&now, &t)) t = {};
    return t;
}

// The first code point of a word, as UTF-8.
std::string_view first_char(std::string_view w) {
    std::size_t n = 1;
    while (n < w.size() && (static_cast<unsigned char>(w[n]) & 0xC0) == 0x80) ++n;
    return w.substr(0, n);
}

}  // namespace

bool shows_prompt(State& s, const veska::Ui& ui) {
    if (ui.tree.keyboard_on) {
        s.focus_seen = true;
        return true;
    }
    return !s.focus_seen;
}

Line status_line_of(const State& s, bool caps_lock) {
    const veska::Color soft{1, 1, 1, 0.85f}, warn = srgb(0xf2c46b), bad = srgb(0xff9c8f);
    if (s.wait_s > 0)
        return {veska::Icon::Timer, 16, warn,
                std::format("{}. Try again in {} s", s.notice.empty() ? "Too many tries" : s.notice, s.wait_s),
                veska::Font_Weight::Medium};
    if (s.checking && s.asks.text.empty()) return {veska::Icon::Loader_Circle, 16, soft, "Checking…"};
    if (!s.notice.empty()) return {veska::Icon::Circle_Alert, 16, bad, s.notice, veska::Font_Weight::Medium};
    if (!s.says.text.empty())
        return s.says.error ? Line{veska::Icon::Circle_Alert, 16, bad, s.says.text}
                            : Line{veska::Icon::Info, 16, soft, s.says.text};
    if (s.demo_typing || caps_lock) return {veska::Icon::Arrow_Up, 15, soft, "Caps Lock is on"};
    return {};
}

Line status_line_of(const State& s, const veska::Ui& ui) {
    return status_line_of(s, veska::text_inputs(const_cast<veska::Tree&>(ui.tree)).caps_lock);
}

veska::Icon battery_icon(const Status& st) {
    if (st.charging) return veska::Icon::Battery_Charging;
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

std::string initials_of(std::string_view name) {
    std::string out;
    std::size_t words = 0;
    for (std::size_t i = 0; i < name.size() && words < 2;) {
        while (i < name.size() && (name[i] == ' ' || name[i] == '\t')) ++i;
        if (i >= name.size()) break;
        std::size_t end = name.find_first_of(" \t", i);
        if (end == name.npos) end = name.size();
        out += first_char(name.substr(i, end - i));
        ++words;
        i = end;
    }
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

std::string clock_text(const std::tm& t) {
    return std::format("{:02}:{:02}", t.tm_hour, t.tm_min);
}

std::string date_text(const std::tm& t) {
    if (t.tm_wday < 0 || t.tm_wday > 6 || t.tm_mon < 0 || t.tm_mon > 11) return {};
    return std::format("{}, {} {}", day_names[std::size_t(t.tm_wday)], t.tm_mday, month_names[std::size_t(t.tm_mon)]);
}

std::string clock_text_now() {
    return clock_text(local_now());
}
std::string date_text_now() {
    return date_text(local_now());
}

veska::Image* wallpaper_of(const State& s, std::uint64_t surface_tag) {
    if (auto sc = s.screens.find(surface_tag); sc != s.screens.end())
        if (auto w = s.walls.find(sc->second); w != s.walls.end() && w->second) return w->second.get();
    if (auto w = s.walls.find(""); w != s.walls.end() && w->second) return w->second.get();
    return nullptr;
}

}  // namespace veska_locker
