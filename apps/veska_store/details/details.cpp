/*
 * Looks up version and size details of one app from two sources: apt-cache for the Debian package
 * and flatpak for the Flathub app. `details_work` takes the request from its job and posts the
 * record that `details_lookup` fills, with `field` picking values out of the tools' text and the
 * size functions wording them. The sources are independent, so one that fails or isn't asked for
 * leaves just its own fields unset.
 */
#include "apps/veska_store/details/details.hpp"

#include <charconv>
#include <climits>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "apps/pkgnames/pkgnames.hpp"
#include "apps/veska_store/state/msg.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/run/job.hpp"

namespace veska_store {

using ostel::ucd::trim_white_space;

namespace {

// Standard output of a tool that ran to its end with status 0.
std::optional<std::string> tool_out(std::vector<std::string> argv) {
    // apt-cache has no limit of its own; flatpak is bounded by timeout(1) below.
    return spawn::output_of(std::move(argv), std::chrono::hours(1));
}

}  // namespace

// The digit check comes first because from_chars would accept a leading "-". A number too large
// for 64 bits is caught by `ec`.
std::optional<std::int64_t> parse_i64(std::string_view s) {
    if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string kib_words(std::string_view kib) {
    auto n = parse_i64(kib);
    // Checked before multiplying, as a signed overflow would be undefined.
    if (!n || *n > INT64_MAX / 1024) return {};
    return size_words(*n * 1024);
}

// Returns the first match as a view into `text`, so it is valid only while that text lives.
// Leading blanks are skipped because flatpak indents its lines. The colon must follow the name
// directly, so "Installed" doesn't match "Installed-Size: 5".
std::string_view field(std::string_view text, std::string_view name) {
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::size_t lead = line.find_first_not_of(" \t");
        if (lead == std::string_view::npos) continue;
        line.remove_prefix(lead);
        if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == ':')
            return trim_white_space(line.substr(name.size() + 1));
    }
    return {};
}

// Units are decimal. Kilobytes are cut and not rounded, so 1999 gives "1 kB", while the larger
// units keep one rounded decimal.
std::string size_words(std::int64_t n) {
    char buf[48];
    if (n > 999'999'999)
        std::snprintf(buf, sizeof buf, "%.1f GB", static_cast<double>(n) / 1e9);
    else if (n > 999'999)
        std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(n) / 1e6);
    else if (n > 999)
        std::snprintf(buf, sizeof buf, "%lld kB", static_cast<long long>(n / 1000));
    else
        std::snprintf(buf, sizeof buf, "%lld bytes", static_cast<long long>(n));
    return buf;
}

msg::Details_Ready details_lookup(Details_Req req) {
    msg::Details_Ready d;
    d.id = std::move(req.id);
    // Set whatever the tools answer, so a lookup without any result still counts as finished.
    d.done = true;
    if (!req.pkg.empty() && pkgnames::package_word(req.pkg)) {
        if (auto out = tool_out({"apt-cache", "show", "--no-all-versions", "--", req.pkg})) {
            d.deb_version = field(*out, "Version");
            if (auto n = parse_i64(field(*out, "Size"))) d.deb_download = size_words(*n);
            d.deb_installed = kib_words(field(*out, "Installed-Size"));
        }
    }
    if (!req.flat_id.empty() && pkgnames::flatpak_word(req.flat_id)) {
        // remote-info may need the network, so timeout(1) ends it after 15 seconds. It then exits
        // with a status other than 0, which `tool_out` treats as no answer.
        if (auto out = tool_out({"timeout", "15", "flatpak", "remote-info", "--", "flathub", req.flat_id})) {
            d.flat_version = field(*out, "Version");
            d.flat_download = field(*out, "Download");
            d.flat_installed = field(*out, "Installed");
            d.flat_runtime = field(*out, "Runtime");
            std::string_view date = field(*out, "Date");
            // Keeps the day and drops the time after it; a shorter text is not taken as a date.
            if (date.size() >= 10) d.flat_date = date.substr(0, 10);
        }
    }
    return d;
}

void details_work(veska::Job& job) {
    std::unique_ptr<Details_Req> req = veska::job_take<Details_Req>(job);
    if (!req) return;
    veska::job_post(job, Msg{details_lookup(std::move(*req))});
}

void details_free(msg::Details_Ready& d) { d = msg::Details_Ready{}; }

}  // namespace veska_store
