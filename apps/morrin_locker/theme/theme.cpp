#include "apps/morrin_locker/theme/theme.hpp"

#include <charconv>
#include <cstdlib>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"

namespace morrin_locker {

std::uint32_t accent_of(std::string_view text) {
    std::uint32_t found = tanvotheme::login_default_accent;
    bool decided = false;
    conf::each_setting(text, conf::Dialect{}, [&](std::string_view key, std::string_view value) {
        if (decided || key != "accent") return;
        if (value.starts_with('#')) value.remove_prefix(1);
        if (value.size() != 6) {
            decided = true;
            return;
        }
        std::uint32_t v = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + 6, v, 16);
        if (ec == std::errc{} && end == value.data() + 6) {
            found = v;
            decided = true;
        }
    });
    return found;
}

std::uint32_t read_accent() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return tanvotheme::login_default_accent;
    bool ok = false;
    std::string text =
        files::read_small_file(std::string(home) + "/.config/tanvo/appearance.conf", conf::settings_file_max, &ok);
    return ok ? accent_of(text) : tanvotheme::login_default_accent;
}

morrin::Color accent_col() {
    static const morrin::Color c = tanvotheme::srgb(read_accent());
    return c;
}

morrin::Color accent_dark_col() {
    return tanvotheme::srgb(0x06101F);
}

const morrin::Theme& tanvo_theme() {
    static const morrin::Theme t = [] {
        morrin::Theme th = tanvotheme::login_theme(read_accent(), accent_dark_col(), tanvotheme::srgb(0x3B82F6, 89 / 255.0f));
        th.accent = accent_col();
        return th;
    }();
    return t;
}

}  // namespace morrin_locker
