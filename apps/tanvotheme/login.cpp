/*
 * Supplies the login screens' fixed colours and theme, their clock and date texts, and a view that
 * draws a picture fitted to its box. The palette and the 12- or 24-hour choice are function
 * statics, computed on first use and kept for the process. The clock path runs from the settings
 * file through that choice to strftime, while pictures are looked up in the image cache when drawn
 * and placed by fit_picture.
 */
#include "apps/tanvotheme/login.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "apps/conf/conf.hpp"
#include "morrin/draw.hpp"
#include "morrin/image.hpp"
#include "sys/files/small_file.hpp"
#include "veska/theme/theme_seed.hpp"

namespace tanvotheme {

morrin::Color srgb(std::uint32_t rgb, float alpha) {
    return veska::rgb(rgb & 0xFFFFFF, alpha);
}

const Login_Palette& login_palette() {
    static const Login_Palette p{
        .glass = srgb(0x241F1B, 204 / 255.0f),
        .hairline = srgb(0xF5ECD9, 38 / 255.0f),
        .field_bg = srgb(0x18130F, 184 / 255.0f),
        .field_border = srgb(0xF5ECD9, 58 / 255.0f),
        .fg = srgb(0xF4EFE6),
        .muted = srgb(0xC3B9AB),
        .faint = srgb(0xF2ECE0, 140 / 255.0f),
        .danger = srgb(0xFF6B6B),
    };
    return p;
}

morrin::Theme login_theme(std::uint32_t accent, morrin::Color on_accent, morrin::Color selection) {
    const Login_Palette& p = login_palette();
    morrin::Theme t;
    t.bg = srgb(0x0E0C0A);
    t.surface = p.glass;
    t.surface_hi = srgb(0x21242B);
    t.border = p.hairline;
    t.fg = p.fg;
    t.fg_muted = p.muted;
    t.accent = srgb(accent);
    t.on_accent = on_accent;
    t.accent_soft = selection;
    t.success = srgb(0x2EA043);
    t.warning = srgb(0xD29922);
    t.danger = p.danger;
    t.radius_sm = 4;
    t.radius_md = 12;
    t.radius_lg = 18;
    t.radius_xl = 22;
    t.radius_full = 9999;
    t.space_xs = 4;
    t.space_sm = 8;
    t.space_md = 12;
    t.space_lg = 16;
    t.space_xl = 24;
    t.text_xs = 11;
    t.text_sm = 13;
    t.text_md = 15;
    t.text_lg = 22;
    t.text_xl = 24;
    t.text_2xl = 78;
    return t;
}

bool clock_24h_of(std::string_view text) {
    bool h24 = true;
    conf::each_setting(text, conf::Dialect{}, [&](std::string_view key, std::string_view value) {
        if (key == "clock_24h") h24 = !(value == "0" || value == "false" || value == "no");
    });
    return h24;
}

bool clock_24h() {
    // The file is read once, so a changed setting shows only after the process restarts.
    static const bool h24 = [] {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return true;
        bool ok = false;
        std::string text =
            files::read_small_file(std::string(home) + "/.config/tanvo/datetime.conf", conf::settings_file_max, &ok);
        return ok ? clock_24h_of(text) : true;
    }();
    return h24;
}

Clock_Texts clock_texts(bool h24, const std::tm* local) {
    if (!local) return {"--:--", ""};
    char buf[96];
    // %l pads a one-digit hour with a space, so " 9:07 PM" has to be trimmed. The text is copied
    // out before the buffer is reused for the date.
    std::size_t n = std::strftime(buf, 32, h24 ? "%H:%M" : "%l:%M %p", local);
    Clock_Texts out;
    out.time = std::string(conf::trim(std::string_view(buf, n)));
    n = std::strftime(buf, sizeof buf, "%A, %e %B", local);
    out.date.assign(buf, n);
    // %e pads the same way: "Tuesday,  5 March" loses one of its two spaces here.
    for (std::size_t at; (at = out.date.find("  ")) != std::string::npos;) out.date.erase(at, 1);
    return out;
}

Clock_Texts clock_texts_now() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    return clock_texts(clock_24h(), localtime_r(&now, &local) ? &local : nullptr);
}

float login_scale(float height) {
    // A height of 1080 gives 1.2, while 2160 would give 2.4 and is held to 2.2.
    return std::clamp(height / 900.0f, 1.0f, 2.2f);
}

Fitted fit_picture(float w, float h, morrin::Rect box, Fit fit) {
    Fitted out{.box = box};
    // An empty picture or box would divide by zero below, so it gets the untouched box and the
    // full texture range.
    if (w <= 0 || h <= 0 || box.w <= 0 || box.h <= 0) return out;
    float pic = w / h, room = box.w / box.h;
    if (fit == Fit::Cover) {
        if (pic > room) {  // wider: crop the sides
            // A 2:1 picture in a square box keeps half its width, so u runs from 0.25 to 0.75. The
            // box itself stays whole.
            float keep = room / pic;
            out.uv0[0] = (1 - keep) / 2;
            out.uv1[0] = 1 - out.uv0[0];
        } else {
            float keep = pic / room;
            out.uv0[1] = (1 - keep) / 2;
            out.uv1[1] = 1 - out.uv0[1];
        }
    } else if (pic > room) {
        // A 2:1 picture in a 100 × 100 box becomes 100 × 50 and moves down by 25. The texture
        // range stays full.
        out.box.h = box.w / pic;
        out.box.y = box.y + (box.h - out.box.h) / 2;
    } else {
        out.box.w = box.h * pic;
        out.box.x = box.x + (box.w - out.box.w) / 2;
    }
    return out;
}

morrin::View picture(std::string path, std::array<float, 2> size, Fit fit) {
    // The closure owns the path because it draws after this function has returned.
    morrin::View_Canvas c{.draw = [path = std::move(path), fit](const morrin::Canvas_Painter& p) {
        // A file that does not decode is tried once, not on every frame.
        static std::set<std::string> undecodable;
        if (undecodable.contains(path)) return;
        const morrin::Image_Entry* e = morrin::image_cache_get(*p.r, path);
        if (!e) {
            // The set is shared by all pictures, so a path that failed once stays blank for the
            // rest of the process, even if the file is replaced.
            undecodable.insert(path);
            return;
        }
        Fitted f = fit_picture(float(e->width), float(e->height), p.bounds, fit);
        morrin::batch_push_image(*p.r, e->dset, {f.box.x, f.box.y}, {f.box.w, f.box.h}, f.uv0, f.uv1, {1, 1, 1, 1},
                                 0);
    }};
    c.size = size;
    c.min = size;
    return morrin::View{std::move(c)};
}

}  // namespace tanvotheme
