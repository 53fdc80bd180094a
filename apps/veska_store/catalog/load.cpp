// The whole catalogue: the Debian and Flathub apps merged into one list, with popularity.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <format>

#include "apps/veska_store/catalog/catalog.hpp"
#include "apps/veska_store/search/search.hpp"
#include "apps/veska_store/state/trace.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/small_file.hpp"
#include "sys/prefix/prefix.hpp"

namespace veska_store {

namespace {

// Makes ids with and without the suffix compare equal: "org.example.Paint.desktop" and
// "org.example.Paint" both give "org.example.Paint". The result is a view into the argument, so it
// lasts as long as that string does.
std::string_view without_desktop(std::string_view id) {
    if (id.ends_with(".desktop")) id.remove_suffix(8);
    return id;
}

// Name and homepage host ("www." dropped); empty without a homepage.
std::string same_key(const App& a) {
    // The empty result tells merge() to skip this key; otherwise two apps that share a name and
    // both lack a homepage would count as the same one.
    if (a.homepage.empty()) return {};
    std::string_view host = a.homepage;
    if (std::size_t s = host.find("://"); s != std::string_view::npos) host.remove_prefix(s + 3);
    host = host.substr(0, host.find('/'));
    if (host.starts_with("www.")) host.remove_prefix(4);
    return ostel::ucd::lower_case(a.name + "|" + std::string(host));
}

// Name and the id's last "."-part.
std::string short_key(const App& a) {
    // The suffix has to go before the last dot is looked up, or the part after it would be
    // "desktop". An app named Paint with the id "org.example.Paint.desktop" gives "paint|paint".
    std::string_view id = without_desktop(a.id);
    if (std::size_t dot = id.rfind('.'); dot != std::string_view::npos) id.remove_prefix(dot + 1);
    return ostel::ucd::lower_case(a.name + "|" + std::string(id));
}

// Adds a Flathub entry to one already in the list. The ref, version and verification come from
// Flathub outright; the fields passed to take() are filled only where `into` has none. Name, id,
// summary, keywords and categories stay those of `into`, and `from` is left moved-from.
void fold(App& into, App&& from) {
    into.has |= source_bit(Source::Flathub);
    into.ref = std::move(from.ref);
    into.flat_version = std::move(from.flat_version);
    into.verified_by = std::move(from.verified_by);
    auto take = [](auto& to, auto& v) {
        if (to.empty()) to = std::move(v);
    };
    take(into.developer, from.developer);
    take(into.license, from.license);
    take(into.homepage, from.homepage);
    take(into.screenshots, from.screenshots);
    take(into.description, from.description);
    // An icon path beginning with '/' replaces a missing icon or a bare icon name, but not a path
    // that is already there.
    if ((into.icon.empty() || !into.icon.starts_with('/')) && from.icon.starts_with('/')) into.icon = std::move(from.icon);
    into.langs = std::max(into.langs, from.langs);
}

}  // namespace

// Puts the Debian apps in first, then tries to match each Flathub app to an entry in three steps,
// strictest first: the id, then name and homepage host, then name and last part of the id. An app
// that matches nothing is appended. The maps hold positions in cat.apps, which stay valid because
// entries are added at the end and none is removed here.
Catalog merge(std::vector<App> deb, std::vector<App> flat) {
    Catalog cat;
    cat.apps.reserve(deb.size() + flat.size());
    cat.by_id.reserve(deb.size() + flat.size());
    std::unordered_map<std::string, std::int64_t> same, shorts;
    same.reserve(deb.size());
    shorts.reserve(deb.size());
    for (auto& a : deb) {
        auto at = static_cast<std::int64_t>(cat.apps.size());
        // The keys are taken before the app is moved into the list. Where two Debian apps share a
        // key, both stay listed and the map points at the later one.
        cat.by_id[std::string(without_desktop(a.id))] = at;
        if (std::string k = same_key(a); !k.empty()) same[k] = at;
        shorts[short_key(a)] = at;
        cat.apps.push_back(std::move(a));
    }
    for (auto& a : flat) {
        std::int64_t target = -1;
        // A match by id is taken even if the entry already has Flathub as a source, so a repeated
        // Flathub id folds into the same entry and the later ref replaces the earlier.
        if (auto it = cat.by_id.find(std::string(without_desktop(a.id))); it != cat.by_id.end()) {
            target = it->second;
        } else {
            std::int64_t found = -1;
            if (std::string k = same_key(a); !k.empty())
                if (auto s = same.find(k); s != same.end()) found = s->second;
            if (found < 0)
                if (auto s = shorts.find(short_key(a)); s != shorts.end()) found = s->second;
            // The looser keys may join one Flathub app to a Debian entry, not two: a second fold
            // would overwrite the first one's ref. The second app gets an entry of its own
            // instead.
            if (found >= 0 && !cat.apps[static_cast<std::size_t>(found)].has_source(Source::Flathub)) target = found;
        }
        if (target >= 0) {
            fold(cat.apps[static_cast<std::size_t>(target)], std::move(a));
            continue;
        }
        cat.by_id[std::string(without_desktop(a.id))] = static_cast<std::int64_t>(cat.apps.size());
        cat.apps.push_back(std::move(a));
    }
    // The indexes are built last because they describe the finished list, by position; folding or
    // appending afterwards would leave them out of step.
    index_search_text(cat);
    index_letters(cat);
    index_bonus(cat);
    return cat;
}

// Gives one sentence for Debian and one for Flathub when the list is empty, and nothing when it
// holds an app. For Flathub a fetch under way comes before an error, and an error is shown only if
// no catalogue was read.
std::vector<std::string> empty_reasons(const Catalog& cat, std::string_view flathub_err, bool flathub_busy) {
    std::vector<std::string> out;
    if (!cat.apps.empty()) return out;
    if (cat.deb_files == 0)
        out.push_back(std::format("Debian's apps are listed from the app data that apt fetches with the package lists "
                                  "once the \u201cappstream\u201d package is installed; none is in {} yet. To get "
                                  "it: sudo apt install appstream, then sudo apt update.",
                                  DEP11_DIRS[0]));
    else
        out.push_back("Debian's app data on this computer lists no apps.");
    if (flathub_busy)
        out.push_back("Flathub's catalogue is being fetched\u2026");
    else if (!cat.flathub_read && !flathub_err.empty())
        out.emplace_back(flathub_err);
    else if (!cat.flathub_read)
        out.push_back("Flathub's catalogue isn't on this computer: the store fetches it when it starts online.");
    else
        out.push_back("Flathub's catalogue on this computer lists no apps.");
    return out;
}

// The environment variable replaces the default path; set but empty, it counts as unset.
std::string popularity_path() {
    const char* env = std::getenv("TANVO_STORE_POPULARITY");
    return env && *env ? env : prefix::data("store/popularity.tsv");
}

// Reads lines of the form source, tab, name, tab, count, and turns the counts into figures on a
// log scale. Malformed lines and unknown sources are skipped, and a repeated name keeps its last
// count. Apps without a matching line keep the figures they had.
void popularity_apply(Catalog& cat, std::string_view table) {
    std::unordered_map<std::string, std::int64_t> deb, flat;
    deb.reserve(4096);
    flat.reserve(4096);
    while (!table.empty()) {
        std::size_t nl = table.find('\n');
        std::string_view line = table.substr(0, nl);
        // A last line without a newline empties the table, which ends the loop after that line has
        // been handled.
        table = nl == std::string_view::npos ? std::string_view{} : table.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty() || line.starts_with('#')) continue;
        std::size_t t1 = line.find('\t');
        if (t1 == std::string_view::npos) continue;
        std::size_t t2 = line.find('\t', t1 + 1);
        // Exactly two tabs are required, so a line with a fourth field is dropped rather than read
        // in part.
        if (t2 == std::string_view::npos || line.find('\t', t2 + 1) != std::string_view::npos) continue;
        std::string_view source = line.substr(0, t1), name = line.substr(t1 + 1, t2 - t1 - 1),
                         count = line.substr(t2 + 1);
        std::int64_t n = 0;
        auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
        // The number must fill the whole field: "12x" stops early and is refused, and a value too
        // large for 64 bits sets ec.
        if (ec != std::errc{} || end != count.data() + count.size() || count.empty()) continue;
        if (source == "deb")
            deb[std::string(name)] = n;
        else if (source == "flathub")
            flat[std::string(name)] = n;
    }
    // The logarithm keeps a few huge counts from pressing the rest towards 0: with a maximum of
    // 9999, a count of 99 gives ln 100 / ln 10000 = 0.5. The maximum passed in is at least 1, so
    // the divisor is not 0.
    auto figure = [](std::int64_t c, std::int64_t m) {
        // A negative count reads as none: ln of a value at or below 0 has no figure.
        double v = std::log(double(std::max<std::int64_t>(c, 0)) + 1) / std::log(double(m) + 1);
        return static_cast<float>(v);
    };
    // The maxima need a full pass of their own before a figure is computed. They cover just the
    // apps in the catalogue, so a popular package that is not listed doesn't lower the others'
    // figures.
    std::int64_t max_deb = 1, max_flat = 1;
    for (const auto& a : cat.apps) {
        if (!a.pkg.empty())
            if (auto it = deb.find(a.pkg); it != deb.end()) max_deb = std::max(max_deb, it->second);
        if (!a.ref.empty())
            if (auto it = flat.find(std::string(flatpak_id(a.ref))); it != flat.end())
                max_flat = std::max(max_flat, it->second);
    }
    for (auto& a : cat.apps) {
        if (!a.pkg.empty())
            if (auto it = deb.find(a.pkg); it != deb.end()) a.pop_deb = figure(it->second, max_deb);
        if (!a.ref.empty())
            if (auto it = flat.find(std::string(flatpak_id(a.ref))); it != flat.end())
                a.pop_flat = figure(it->second, max_flat);
    }
    // merge() built the bonus before these figures existed, so it is built again.
    index_bonus(cat);
}

// Reads both sources, merges them and then applies popularity, which needs the merged list. An
// empty flathub_dir means Debian alone.
Catalog catalog_load(const std::string& flathub_dir) {
    Dep11_Read deb = dep11_load();
    std::vector<App> flat;
    bool flathub_read = false;
    std::int64_t refused = deb.refused;
    if (!flathub_dir.empty()) {
        auto xml = read_maybe_gz(flathub_dir + "/appstream.xml.gz");
        // The plain file is tried whenever the compressed one gives no text, whether it is absent
        // or damaged.
        if (!xml) xml = read_maybe_gz(flathub_dir + "/appstream.xml");
        if (xml) flat = appstream_scan(*xml, flathub_dir + "/icons", &refused);
        // Set by the file being read, even if the scan found no apps in it; empty_reasons() words
        // the two cases differently.
        flathub_read = xml.has_value();
    }
    Catalog cat = merge(std::move(deb.apps), std::move(flat));
    cat.refused = refused;
    cat.deb_files = deb.files;
    cat.flathub_read = flathub_read;
    if (refused > 0) trace("left out " + std::to_string(refused) + " catalogue entries whose names are not safe");
    bool ok = false;
    std::string table = files::read_small_file(popularity_path(), std::size_t{64} << 20, &ok);
    // The table is optional: if it can't be read, or the read is refused under the 64 MiB limit,
    // the catalogue is returned without these figures.
    if (ok) popularity_apply(cat, table);
    return cat;
}

}  // namespace veska_store
