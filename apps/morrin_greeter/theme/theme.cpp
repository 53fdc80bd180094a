/*
 * Finds the wallpaper and accent for an account and turns an accent into a full theme. The
 * account's own files are looked for first, with shared pictures or the default accent as the
 * fallback, so a missing file is not an error. Nothing is cached: each call goes back to the disk.
 */
#include "apps/morrin_greeter/theme/theme.hpp"

#include <charconv>
#include <filesystem>

#include "apps/conf/conf.hpp"
#include "apps/morrin_greeter/util/roots.hpp"
#include "apps/tanvotheme/login.hpp"
#include "sys/files/small_file.hpp"
#include "sys/prefix/prefix.hpp"

namespace morrin_greeter {

// The first file that exists wins, so an account with both a png and a jpg gets the png. The error
// code keeps exists() from throwing, and a path that can't be checked counts as missing.
std::string greeter_wallpaper(std::string_view user) {
    std::error_code ec;
    auto exists = [&](const std::string& p) { return std::filesystem::exists(p, ec); };
    if (!user.empty())
        for (std::string_view ext : {"png", "jpg", "jpeg", "webp"}) {
            std::string p = system_path(greeter_dir) + "/" + std::string(user) + "-wallpaper." + std::string(ext);
            if (exists(p)) return p;
        }
    for (const std::string& p : {prefix::data("greeter/wallpaper.png"), std::string("/etc/tanvo/greeter-wallpaper.png")})
        if (std::string s = system_path(p); exists(s)) return s;
    // Relative to the working directory, and not passed through system_path().
    if (exists("assets/wallpaper.png")) return "assets/wallpaper.png";
    return {};
}

std::uint32_t accent_of(std::string_view text) {
    std::optional<std::uint32_t> found;
    conf::each_setting(text, conf::Dialect{}, [&](std::string_view key, std::string_view value) {
        // Only a valid value sets found, so a malformed accent line does not hide a good one
        // further down.
        if (found || key != "accent") return;
        if (value.starts_with('#')) value.remove_prefix(1);
        std::uint32_t v = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v, 16);
        // from_chars stops at the first character it can't use, so the end is checked as well:
        // "12345G" parses but ends one short, and "FFF" fails on its length.
        if (value.size() == 6 && ec == std::errc{} && end == value.data() + 6) found = v;
    });
    return found.value_or(tanvotheme::login_default_accent);
}

std::uint32_t accent_for_user(std::string_view user) {
    if (user.empty()) return tanvotheme::login_default_accent;
    bool ok = false;
    std::string text =
        files::read_small_file(system_path(greeter_dir) + "/" + std::string(user) + ".conf", 1u << 20, &ok);
    // A failed read gives the default without parsing whatever text came back.
    return ok ? accent_of(text) : tanvotheme::login_default_accent;
}

morrin::Theme tanvo_theme(std::uint32_t accent) {
    // Weighted brightness from 0 to 1. 0x4CBF73 gives about 0.58 and so white text; 0xFFFF00 gives
    // about 0.89 and so dark text.
    float luma = (0.299f * float((accent >> 16) & 0xFF) + 0.587f * float((accent >> 8) & 0xFF) +
                  0.114f * float(accent & 0xFF)) /
                 255;
    morrin::Color on_accent = luma > 0.6f ? tanvotheme::srgb(0x06101F) : tanvotheme::srgb(0xFFFFFF);
    return tanvotheme::login_theme(accent, on_accent, tanvotheme::srgb(accent, 89 / 255.0f));
}

}  // namespace morrin_greeter
