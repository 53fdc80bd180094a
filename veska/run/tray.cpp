/*
 * Keeps the desktop's tray in step with the icons the application declares, and turns tray reports
 * into queued messages. A sync asks the application for its list, removes icons that left it, and
 * builds a candidate for each declared one, which goes to the backend only if it differs from what
 * was last sent. The state kept per tag links both directions: a sync stores the handlers and menu
 * messages there, and a later event looks them up by tag and entry id.
 */
#include "veska/run/tray.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "veska/draw/line_icons.hpp"
#include "veska/run/runtime.hpp"

namespace veska {

namespace {

void queue(Runtime& rt, const Msg_Box& m) {
    // A handler left unset is an empty box, and nothing is queued for it.
    if (!m.empty()) rt.msgs.push_back(m);
}

// Reported not hosted: the gone message once, and again only after a hosted report.
void tray_gone(Runtime& rt, Tray_Live& live) {
    // A fresh entry has `known` false, so a first refusal gets through although `hosted` is
    // already false.
    if (live.known && !live.hosted) return;
    live.known = true;
    live.hosted = false;
    queue(rt, live.on_gone);
}

}  // namespace

// Colour channels are multiplied by the coverage, giving a premultiplied word with alpha in the
// top byte. With a = 128, a channel of 0.5 rounds to 128 and becomes 128 * 128 / 255 = 64.
std::uint32_t tray_pixel(std::uint8_t a, const Color& fg) {
    auto channel = [a](float c) {
        // Tested before the clamp, which would let a NaN through to lround.
        if (std::isnan(c)) c = 1;
        auto v = std::uint32_t(std::lround(std::clamp(c, 0.0f, 1.0f) * 255));
        return v * a / 255;
    };
    return std::uint32_t(a) << 24 | channel(fg[0]) << 16 | channel(fg[1]) << 8 | channel(fg[2]);
}

std::vector<platform::Tray_Pixmap> tray_pixmaps(Icon icon, const Color& fg) {
    auto n = std::size_t(icon);
    // Keeps the index into icon_paths within the table.
    if (icon == Icon::None || n >= icon_count) return {};
    std::vector<platform::Tray_Pixmap> out;
    out.reserve(4);
    for (int size : {16, 22, 32, 44}) {
        // Icon paths are scaled from a 24-unit square: size 16 gives 0.67 and size 44 gives 1.83.
        float scale = float(size) / 24;
        std::vector<std::uint8_t> cover = stroke_coverage(icon_paths[n], size, size, scale, 2 * scale);
        platform::Tray_Pixmap& p = out.emplace_back();
        p.width = p.height = size;
        p.pixels.resize(cover.size());
        for (std::size_t i = 0; i < cover.size(); ++i) p.pixels[i] = tray_pixel(cover[i], fg);
    }
    return out;
}

std::vector<platform::Tray_Item> tray_items(const std::vector<Tray_Item>& src, std::vector<Msg_Box>& msgs,
                                            const Color& fg) {
    std::vector<platform::Tray_Item> out;
    out.reserve(src.size());
    for (const Tray_Item& e : src) {
        // Separators and parents of submenus take a slot too, so ids stay gapless and id - 1 is
        // the message's index. An entry A with children B and C, followed by D, gets the ids A 1,
        // B 2, C 3, D 4.
        msgs.push_back(e.msg);
        platform::Tray_Item& t = out.emplace_back();
        t.id = int(msgs.size());
        t.label = e.label;
        t.pixmaps = tray_pixmaps(e.icon, fg);
        t.checked = e.checked;
        t.disabled = e.disabled;
        t.separator = e.separator;
        // The same `msgs` goes down into the submenu, which keeps ids unique across the whole
        // menu. The recursion fills a vector of its own, so `t` stays valid.
        t.children = tray_items(e.children, msgs, fg);
    }
    return out;
}

void tray_sync(Runtime& rt) {
    if (!rt.app->tray) return;
    platform::Backend& b = *rt.backend;
    rt.tray_items.clear();
    rt.app->tray(rt.app->user, rt.tray_items);
    // Icons missing from the new list go first. Their on_gone is not queued, since the application
    // itself dropped them.
    for (auto it = rt.tray.begin(); it != rt.tray.end();) {
        bool declared = false;
        for (const Tray_Icon& d : rt.tray_items) declared = declared || d.tag == it->first;
        if (declared) {
            ++it;
            continue;
        }
        if (b.tray_remove) b.tray_remove(b, it->first);
        it = rt.tray.erase(it);
    }
    for (const Tray_Icon& d : rt.tray_items) {
        auto [it, fresh] = rt.tray.try_emplace(d.tag);
        Tray_Live& live = it->second;
        std::vector<Msg_Box> msgs;
        // The colour ends up in the pixmaps, so a theme change that alters them makes the
        // candidate differ and the icon is sent again.
        const Color& fg = rt.desktop_theme.color.on_surface;
        platform::Tray_Icon cand{.tag = d.tag,
                                 .title = d.title,
                                 .tooltip = d.tooltip,
                                 .icon_name = d.icon_name,
                                 .pixmaps = tray_pixmaps(d.icon, fg),
                                 .attention = d.attention,
                                 .menu = tray_items(d.menu, msgs, fg)};
        // Handlers and messages are refreshed before the comparison, which does not cover them; a
        // changed message thus takes effect without a call to the backend.
        live.on_click = d.on_click;
        live.on_hosted = d.on_hosted;
        live.on_gone = d.on_gone;
        live.msgs = std::move(msgs);
        if (!fresh && live.sent == cand) continue;  // unchanged: the desktop is not asked again
        bool taken = b.tray_set && b.tray_set(b, &cand);
        // Stored even after a refusal, so an unchanged declaration is not offered again at the
        // next sync.
        live.sent = std::move(cand);
        if (!taken) tray_gone(rt, live);
    }
}

void tray_event(Runtime& rt, const platform::Ev_Tray& e) {
    // Indexed by the event kind, so the order must match the enum's.
    static constexpr const char* kinds[] = {"Hosted", "Gone", "Clicked", "Chosen"};
    if (rt.debug_events)
        std::fprintf(stderr, "veska/events: tray %llu: %s id %u\n", static_cast<unsigned long long>(e.tag),
                     std::size_t(e.kind) < std::size(kinds) ? kinds[std::size_t(e.kind)] : "?", unsigned(e.id));
    auto it = rt.tray.find(e.tag);
    // A report may name an icon that is no longer kept; it is dropped.
    if (it == rt.tray.end()) return;
    Tray_Live& live = it->second;
    switch (e.kind) {
        case platform::Tray_Event::Hosted:
            if (live.known && live.hosted) return;
            live.known = live.hosted = true;
            queue(rt, live.on_hosted);
            return;
        case platform::Tray_Event::Gone: tray_gone(rt, live); return;
        case platform::Tray_Event::Clicked: queue(rt, live.on_click); return;
        case platform::Tray_Event::Chosen:
            // Id 0 is ruled out before the subtraction; with three messages, ids 1 to 3 reach
            // indices 0 to 2.
            if (e.id >= 1 && e.id <= live.msgs.size()) queue(rt, live.msgs[e.id - 1]);
            return;
    }
}

void tray_shutdown(Runtime& rt) {
    platform::Backend& b = *rt.backend;
    // The backend is told while the tags are still in the map, so the clearing has to come after.
    if (b.tray_remove)
        for (auto& [tag, live] : rt.tray) b.tray_remove(b, tag);
    rt.tray.clear();
    rt.tray_items.clear();
}

}  // namespace veska
