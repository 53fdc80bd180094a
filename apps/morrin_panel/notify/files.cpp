// The runtime files: the toast file the host writes for the other panels, and the
// do-not-disturb flag every panel follows. Only in the user's runtime folder, written whole
// through a private temporary and a rename, never through a link planted at the name.
#include <charconv>
#include <cstdio>

#include "apps/morrin_panel/core/state.hpp"
#include "apps/morrin_panel/notify/notify.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace morrin_panel {

namespace {

constexpr std::size_t toast_file_cap = 1u << 20;

std::optional<std::string> runtime_file(const char* name) {
    std::string dir = xdg::runtime_dir();
    if (dir.empty()) return std::nullopt;
    return dir + "/" + name;
}

void write_private(const std::string& path, std::string_view text) {
    (void)files::write_atomic(path, text, {.mode = 0600, .follow_link = false});
}

std::string one_line(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return out;
}

std::int64_t integer(std::string_view s) {
    std::int64_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

}  // namespace

std::optional<std::string> notif_toasts_path() {
    return runtime_file("tanvo-notif-toasts");
}

std::optional<std::string> dnd_path() {
    return runtime_file("tanvo-dnd");
}

std::string toast_file_text(const Panel& p) {
    std::string out;
    for (const Notif* n : shown_toasts(p)) {
        char head[96];
        std::snprintf(head, sizeof head, "%u\t%d\t%lld\t%lld\t", n->id, n->urgency, (long long)n->time_ms,
                      (long long)n->timeout_ms);
        out += head;
        out += one_line(n->app_name) + "\t" + one_line(n->summary) + "\t" + one_line(n->body) + "\n";
    }
    return out;
}

std::vector<Notif> parse_toast_file(std::string_view text) {
    std::vector<Notif> out;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        std::vector<std::string_view> f;
        for (std::size_t at = 0; at <= line.size() && f.size() < 7;) {
            std::size_t tab = line.find('\t', at);
            if (tab == std::string_view::npos || f.size() == 6) tab = line.size();
            f.push_back(line.substr(at, tab - at));
            at = tab + 1;
        }
        // The body is the seventh field; anything after a seventh tab is not part of it.
        if (f.size() < 7) continue;
        if (std::size_t tab = f[6].find('\t'); tab != std::string_view::npos) f[6] = f[6].substr(0, tab);
        out.push_back({.id = std::uint32_t(integer(f[0])),
                       .app_name = std::string(f[4]),
                       .summary = std::string(f[5]),
                       .body = std::string(f[6]),
                       .urgency = int(integer(f[1])),
                       .time_ms = integer(f[2]),
                       .timeout_ms = integer(f[3]),
                       .toast = true,
                       .popped = true});
    }
    return out;
}

void notif_publish(Panel& p) {
    if (!p.notif.hosting || (p.notif_output != "focused" && p.notif_output != "all")) return;
    if (auto path = notif_toasts_path()) write_private(*path, toast_file_text(p));
}

void dnd_publish(const Panel& p) {
    if (auto path = dnd_path()) write_private(*path, p.dnd ? "1" : "0");
}

bool read_dnd_file(Panel& p) {
    auto path = dnd_path();
    if (!path) return false;
    auto bytes = files::read_file_bytes(*path, 16);
    if (!bytes) return false;
    bool on = !bytes->empty() && (*bytes)[0] == '1';
    if (on == p.dnd) return false;
    p.dnd = on;
    p.dirty = true;
    return true;
}

}  // namespace morrin_panel
