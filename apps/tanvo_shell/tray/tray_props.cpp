/*
 * Fetches an item's properties, stores them in its Pump_Item and turns them into the finished
 * Tray_Item the loop draws. on_item_signal or pump_add starts pump_fetch; on_props takes the
 * reply, fills the fields with pump_apply_props and calls pump_post, which picks the icon through
 * pump_icon and posts a fresh record. The flags fetching and refetch keep a burst of change
 * signals down to one call under way and one to follow. Icons come from a file or theme first and
 * from the pixels the item sent second.
 */
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "sys/files/small_file.hpp"
#include "apps/tanvo_shell/core/clock.hpp"
#include "apps/tanvo_shell/tray/tray.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/picture/image_xpm.hpp"
#include "veska/picture/svg/svg.hpp"

namespace tanvo_shell {

namespace {

// Ten seconds, after which a fetch without a reply counts as lost and no longer blocks a new one.
constexpr std::int64_t fetch_lost_ns = 10'000'000'000;

struct Fetch_Ctx {
    Tray_Pump* pump = nullptr;
    std::int64_t item = 0;
};

// p.clock, when set, replaces the monotonic clock, so the ten-second limit can be tried without
// waiting.
std::int64_t now_of(const Tray_Pump& p) {
    return p.clock ? p.clock() : mono_raw_ns();
}

// A value that isn't a string empties the field instead of leaving the old text.
void set_string(std::string& field, const dbus::Value& v) {
    auto s = dbus::as_string(v);
    field = s ? std::string(*s) : std::string();
}

void on_props(dbus::Connection&, const dbus::Message* reply, dbus::Error e, void* user) {
    std::unique_ptr<Fetch_Ctx> ctx(static_cast<Fetch_Ctx*>(user));
    Tray_Pump& p = *ctx->pump;
    Pump_Item* item = pump_find(p, ctx->item);
    if (!item) return;
    // Cleared before either pump_fetch below; otherwise that call would only set refetch and send
    // nothing.
    item->fetching = false;
    if (e == dbus::Error::Remote && !item->freedesktop) {
        // An item that doesn't know the first interface is asked once with the second.
        item->freedesktop = true;
        pump_fetch(p, *item);
        return;
    }
    if (e == dbus::Error::None && reply && !reply->body.empty()) {
        pump_apply_props(*item, reply->body.front());
        pump_post(p, *item);
    }
    // Something changed after the question was sent, so this reply may be out of date; it is shown
    // anyway and one more fetch follows.
    if (item->refetch) pump_fetch(p, *item);
}

// `tail` must be lower case, as only `s` is folded: 'S' (0x53) becomes 's' (0x73), while '.'
// (0x2E) already has the bit and stays as it is.
bool ends_with_nocase(std::string_view s, std::string_view tail) {
    if (s.size() < tail.size()) return false;
    return std::ranges::equal(s.substr(s.size() - tail.size()), tail, [](char a, char b) { return (a | 0x20) == b; });
}

bool regular_file(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The picture of an icon file, within the caps; none when it is no sound picture.
std::optional<veska::Image> icon_file(const Tray_Pump& p, const std::string& path, std::string_view name) {
    auto bytes = files::read_file_bytes(path, icon_file_max_bytes);
    if (!bytes) return std::nullopt;
    if (ends_with_nocase(path, ".svg")) {
        // The tint stands in for the text and highlight colours, which is why pump_request posts
        // items again when it changes.
        veska::Svg_Colors colors{.text = p.tint, .highlight = p.tint, .symbolic = name.ends_with("-symbolic")};
        // 44 is the 22 pixel size at scale 2 that pump_icon asks the theme for.
        return veska::svg_render(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), 44, 44,
                                 &colors);
    }
    if (ends_with_nocase(path, ".xpm")) {
        auto img = veska::image_load_xpm(*bytes);
        if (img && std::int64_t(img->width) * img->height > icon_file_pixels_max) return std::nullopt;
        return img;
    }
    return veska::image_load(*bytes, icon_file_pixels_max);
}

}  // namespace

void pump_fetch(Tray_Pump& p, Pump_Item& item) {
    const std::int64_t now = now_of(p);
    // A second call while one is under way only leaves a note for on_props. Three signals during
    // one fetch thus cause one further fetch, not three.
    if (item.fetching && now - item.fetch_started < fetch_lost_ns) {
        item.refetch = true;
        return;
    }
    item.fetching = true;
    item.refetch = false;
    item.fetch_started = now;
    if (!p.conn) return;
    dbus::Message m = dbus::method_call(item.service, item.path, "org.freedesktop.DBus.Properties", "GetAll",
                                        {dbus::Value(std::string(item.iface()))});
    auto* ctx = new Fetch_Ctx{&p, item.id};
    if (!dbus::call_async(*p.conn, m, on_props, ctx)) delete ctx;
}

void on_item_signal(dbus::Connection&, const dbus::Message& m, void* user) {
    Tray_Pump& p = *static_cast<Tray_Pump*>(user);
    // NewIcon, NewTitle, NewStatus and the like all lead to a full fetch, whatever they carry.
    if (m.member.size() < 3 || !m.member.starts_with("New")) return;
    for (auto& it : p.items)
        if (!it->owner.empty() && it->owner == m.sender && it->path == m.path) pump_fetch(p, *it);
}

// Keeps the largest valid picture of the list, and the first of two with equal area. With 22x22
// and 44x44 on offer the second wins. The result has width 0 or no bytes only if Pixmap starts
// that way and no element is valid.
Pixmap read_pixmap(const dbus::Value& v) {
    Pixmap best;
    auto* a = dbus::as<dbus::Array>(v);
    if (!a) return best;
    std::int64_t best_area = 0;
    for (const dbus::Value& el : a->items) {
        const dbus::Struct* s = dbus::as_struct(el);
        if (!s || s->fields.size() != 3) continue;
        auto* w = std::get_if<std::int32_t>(&s->fields[0]);
        auto* h = std::get_if<std::int32_t>(&s->fields[1]);
        auto bytes = dbus::as_bytes(s->fields[2]);
        if (!w || !h || !bytes) continue;
        if (*w < 1 || *w > pixmap_side_max || *h < 1 || *h > pixmap_side_max) continue;
        std::int64_t area = std::int64_t(*w) * *h;
        // Four bytes per pixel must match exactly: 22x22 is an area of 484 and needs 1936 bytes.
        if (std::int64_t(bytes->size()) != area * 4 || area <= best_area) continue;
        best_area = area;
        best.width = *w;
        best.height = *h;
        best.bytes.assign(bytes->begin(), bytes->end());
    }
    return best;
}

bool pump_apply_props(Pump_Item& item, const dbus::Value& v) {
    auto* dict = dbus::as<dbus::Dict>(v);
    if (!dict) return false;
    // The reply lists the item's properties in full, so everything is reset first; a property the
    // item has dropped would otherwise keep its old value. A reply that is no dictionary returns
    // before this and changes nothing.
    for (std::string* f : {&item.id_text, &item.title, &item.tooltip, &item.status, &item.icon_name,
                           &item.attention_name, &item.theme_path, &item.menu})
        f->clear();
    item.icon_pixmap = {};
    item.attention_pixmap = {};
    item.item_is_menu = false;
    for (const dbus::Dict_Entry& e : dict->entries) {
        auto key = dbus::as_string(e.key);
        if (!key) continue;
        if (*key == "Id")
            set_string(item.id_text, e.value);
        else if (*key == "Title")
            set_string(item.title, e.value);
        else if (*key == "Status")
            set_string(item.status, e.value);
        else if (*key == "IconName")
            set_string(item.icon_name, e.value);
        else if (*key == "AttentionIconName")
            set_string(item.attention_name, e.value);
        else if (*key == "IconThemePath")
            set_string(item.theme_path, e.value);
        else if (*key == "IconPixmap")
            item.icon_pixmap = read_pixmap(e.value);
        else if (*key == "AttentionIconPixmap")
            item.attention_pixmap = read_pixmap(e.value);
        else if (*key == "ItemIsMenu") {
            if (auto* b = dbus::as<bool>(e.value)) item.item_is_menu = *b;
        } else if (*key == "ToolTip") {
            const dbus::Struct* s = dbus::as_struct(e.value);
            // The struct is icon name, pixmaps, title and text. Title "Mail" with text "<b>3</b>
            // new" gives "Mail" and "3 new" on two lines; the break is added only when both are
            // present.
            if (!s || s->fields.size() <= 3) continue;
            std::string title = strip_markup(dbus::as_string(s->fields[2]).value_or(""));
            std::string body = strip_markup(dbus::as_string(s->fields[3]).value_or(""));
            item.tooltip = title + (!title.empty() && !body.empty() ? "\n" : "") + body;
        } else if (*key == "Menu") {
            auto path = dbus::as_object_path(e.value);
            // A bare "/" is a placeholder some items send for having no menu, so it is stored as
            // empty, which the rest of the code reads as none.
            item.menu = path && *path != "/" ? std::string(*path) : std::string();
        }
    }
    return true;
}

std::string strip_markup(std::string_view text) {
    std::string plain;
    bool in_tag = false;
    for (std::size_t i = 0; i < text.size();) {
        ostel::ucd::Decoded d = ostel::ucd::decode_strict(text, i);
        i += d.size;
        if (d.cp == '<') {
            in_tag = true;
        } else if (d.cp == '>') {
            in_tag = false;
        } else if (!in_tag) {
            ostel::ucd::append_utf8(plain, d.cp);
        }
    }
    // Runs after the tags are gone, so an escaped "&lt;b&gt;" survives as visible text. The search
    // resumes behind each hit and never rescans what it just put in.
    auto replace_all = [&](std::string_view from, std::string_view to) {
        std::string out;
        for (std::size_t at = 0;;) {
            std::size_t hit = plain.find(from, at);
            out.append(plain, at, hit == std::string::npos ? std::string::npos : hit - at);
            if (hit == std::string::npos) break;
            out += to;
            at = hit + from.size();
        }
        plain = std::move(out);
    };
    replace_all("&amp;", "&");
    replace_all("&lt;", "<");
    replace_all("&gt;", ">");
    constexpr std::string_view space = " \t\n\r\f\v";
    std::size_t b = plain.find_first_not_of(space);
    if (b == std::string::npos) return {};
    std::size_t e = plain.find_last_not_of(space);
    return plain.substr(b, e - b + 1);
}

void argb_to_rgba(std::span<const std::uint8_t> argb, std::span<std::uint8_t> rgba) {
    // Whole pixels that fit both spans; leftover bytes are ignored.
    const std::size_t n = std::min(argb.size(), rgba.size()) / 4;
    const std::uint8_t* s = argb.data();
    std::uint8_t* d = rgba.data();
    for (std::size_t i = 0; i < n; ++i) {
        // The first byte moves to the end: one rotation of the pixel's word as memory holds it.
        std::uint32_t px;
        std::memcpy(&px, s + 4 * i, 4);
        // Bytes A R G B load on a little-endian machine as 0xBBGGRRAA; rotated right by 8 that is
        // 0xAABBGGRR, stored as R G B A. memcpy is used because the bytes needn't be aligned for a
        // 32-bit word.
        px = std::endian::native == std::endian::little ? std::rotr(px, 8) : std::rotl(px, 8);
        std::memcpy(d + 4 * i, &px, 4);
    }
}

// The name wins over the pixmap, which is used when the name is empty, finds no file or its file
// gives no picture. If both fail, the image has width 0.
veska::Image pump_icon(Tray_Pump& p, std::string_view name, std::string_view theme_path, const Pixmap& pixmap) {
    if (!name.empty()) {
        std::string path;
        if (name.starts_with('/')) {
            path = std::string(name);
        } else if (p.themes_ready) {
            veska::Icon_Lookup l = veska::icon_theme_lookup(p.themes, name, 22, 2, theme_path);
            if (l.ok) path = std::string(l.path);
        }
        // Only a regular file is opened: a FIFO or a device named by a peer would block or
        // stream without end.
        if (!path.empty() && regular_file(path))
            if (auto img = icon_file(p, path, name); img && img->width > 0) return std::move(*img);
    }
    const std::int64_t w = pixmap.width, h = pixmap.height;
    // At the largest sides w * h * 4 is 2^30, well within 64 bits, so the size test can't
    // overflow.
    if (w >= 1 && h >= 1 && w <= 16384 && h <= 16384 && std::int64_t(pixmap.bytes.size()) >= w * h * 4) {
        veska::Image img;
        img.width = int(w);
        img.height = int(h);
        img.pixels.resize(std::size_t(w * h * 4));
        argb_to_rgba(pixmap.bytes, img.pixels);
        img.version = 1;
        return img;
    }
    return {};
}

// Builds a new record each time, so one already handed to the loop isn't changed from this thread.
// An unknown status counts as Active.
void pump_post(Tray_Pump& p, const Pump_Item& item) {
    auto t = std::make_shared<Tray_Item>();
    t->id = item.id;
    t->title = item.title.empty() ? item.id_text : item.title;
    t->app = item.id_text;
    t->tooltip = item.tooltip.empty() ? item.title : item.tooltip;
    t->status = item.status == "NeedsAttention" ? Tray_Status::Needs_Attention
                : item.status == "Passive"      ? Tray_Status::Passive
                                                : Tray_Status::Active;
    const bool attention = t->status == Tray_Status::Needs_Attention;
    if (attention) t->icon = pump_icon(p, item.attention_name, item.theme_path, item.attention_pixmap);
    // Also the fallback for an item that needs attention but whose attention icon gave no picture.
    if (t->icon.width == 0) t->icon = pump_icon(p, item.icon_name, item.theme_path, item.icon_pixmap);
    const std::string& name = attention && !item.attention_name.empty() ? item.attention_name : item.icon_name;
    // A theme icon is named only when the item has no theme path of its own and the lookup
    // succeeds without one, so the loop can find it by name in the current theme.
    if (!name.empty() && item.theme_path.empty() && p.themes_ready &&
        veska::icon_theme_lookup(p.themes, name, 22, 2).ok)
        t->theme_icon = name;
    t->has_menu = !item.menu.empty();
    t->item_is_menu = item.item_is_menu;
    pump_post_msg(p, Msg{Tray_Item_Changed{std::move(t)}});
}

}  // namespace tanvo_shell
