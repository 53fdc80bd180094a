/*
 * Builds the list of places once and ranks it against a typed query. The first call to cities()
 * reads the system's tables and the built-in rows, and folded() derives matching keys that share
 * its indexes. search_ranked() folds the query, gathers hits by UTC offset, by abbreviation and by
 * text, drops repeats, sorts and cuts; search() copies the places out of those hits. Zone offsets
 * come from offset_now(), whose cache outlives a call and is emptied when the hour of the given
 * instant changes.
 */
#include "apps/worldclock/places.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "apps/worldclock/worldclock.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/small_file.hpp"

namespace worldclock {

namespace {

constexpr std::string_view zoneinfo = "/usr/share/zoneinfo";
// Cached in place of an offset when a zone has no rules; no real count of minutes comes near it.
constexpr std::int64_t failed = INT64_MIN;

// The views point into `text`, which must outlive them. A last line without a newline still
// counts.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.empty() && line.front() != '#') out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

// A table that can't be read becomes empty text, so load_cities() carries on with its other
// sources.
std::string read_table(std::string_view name) {
    bool ok = false;
    std::string text = files::read_small_file(std::string(zoneinfo) + "/" + std::string(name), 1 << 20, &ok);
    return ok ? text : std::string();
}

std::vector<Place> load_cities() {
    std::vector<Place> out;
    std::unordered_map<std::string, std::string> countries;
    countries.reserve(300);
    // Held in a variable because the lines are views into it.
    const std::string iso = read_table("iso3166.tab");
    for (std::string_view line : lines_of(iso)) {
        std::size_t tab = line.find('\t');
        countries[std::string(line.substr(0, tab))] =
            tab == std::string_view::npos ? std::string() : std::string(line.substr(tab + 1));
    }
    const std::string zones = read_table("zone.tab");
    for (std::string_view line : lines_of(zones)) {
        std::vector<std::string_view> fields;
        for (std::size_t at = 0;;) {
            std::size_t tab = line.find('\t', at);
            // substr takes a length: with the first tab at 2 the field has length 2 - 0, and the
            // next one starts at 3.
            fields.push_back(line.substr(at, tab == std::string_view::npos ? tab : tab - at));
            if (tab == std::string_view::npos) break;
            at = tab + 1;
        }
        // Columns 0 and 2 are the country code and the zone name; a shorter row has no zone to
        // offer.
        if (fields.size() < 3) continue;
        auto country = countries.find(std::string(fields[0]));
        out.push_back({zone_city(fields[2]), country == countries.end() ? std::string(fields[0]) : country->second,
                       std::string(fields[2])});
    }
    for (const Place_Row& r : PLACES) {
        std::error_code ec;
        // With the error_code overload a failed check counts as absent and doesn't throw.
        if (std::filesystem::exists(std::string(zoneinfo) + "/" + std::string(r.zone), ec))
            out.push_back({std::string(r.name), std::string(r.detail), std::string(r.zone)});
    }
    return out;
}

// The folded name and detail of every place, made once with the list.
struct Folded {
    // Entry i of both belongs to cities()[i]; search_ranked() walks the three by one index.
    std::vector<std::string> names, details;
};
const Folded& folded() {
    static const Folded f = [] {
        Folded out;
        for (const Place& p : cities()) {
            out.names.push_back(fold(p.name));
            out.details.push_back(fold(p.detail));
        }
        return out;
    }();
    return f;
}

// Matches ASCII blanks only, so trimming can't cut into a multi-byte UTF-8 character.
bool white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
std::string_view trim(std::string_view v) {
    while (!v.empty() && white(v.front())) v.remove_prefix(1);
    while (!v.empty() && white(v.back())) v.remove_suffix(1);
    return v;
}

// A later word (after a blank) of `text` starts with `q`.
bool word_starts(std::string_view text, std::string_view q) {
    // Starts at 1 because a match at the front has a better rank of its own. In "new york", "york"
    // is found at 4, after the blank at 3.
    for (std::size_t at = 1; at < text.size(); ++at)
        if (text[at - 1] == ' ' && text.substr(at).starts_with(q)) return true;
    return false;
}

// Digits only, below `limit`.
bool small_number(std::string_view t, int limit, int& out) {
    // Four digits at most keep the value within 9999, so from_chars can't overflow and its result
    // needs no check.
    if (t.empty() || t.size() > 4 || !std::ranges::all_of(t, [](char c) { return c >= '0' && c <= '9'; })) return false;
    std::from_chars(t.data(), t.data() + t.size(), out);
    return out < limit;
}

std::int64_t wall_ns() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Hits point into this vector, which is const and so keeps its elements where they are.
const std::vector<Place>& cities() {
    static const std::vector<Place> list = load_cities();
    return list;
}

std::string fold(std::string_view text) {
    const std::string lower = ostel::ucd::lower_case(text);
    std::string out;
    out.reserve(lower.size());
    for (std::size_t at = 0; at < lower.size();) {
        ostel::ucd::Decoded d = ostel::ucd::decode_strict(lower, at);
        at += d.size;
        const std::int32_t c = d.cp;
        // Dropped with no blank in their place, so "xi'an" becomes the one word "xian".
        if (c == '\'' || c == '.' || c == 0x2019) continue;
        // A comma with a space after it gives two blanks; word_starts() still finds the word after
        // the second.
        if (c == ',' || c == '-' || c == '_') {
            out += ' ';
        } else if (c == 0xDF) {
            out += "ss";
        } else if ((c >= 0xE0 && c <= 0xE5) || c == 0x101) {
            out += 'a';
        } else if (c == 0xE7) {
            out += 'c';
        } else if ((c >= 0xE8 && c <= 0xEB) || c == 0x113) {
            out += 'e';
        } else if ((c >= 0xEC && c <= 0xEF) || c == 0x12B) {
            out += 'i';
        } else if (c == 0xF1) {
            out += 'n';
        } else if ((c >= 0xF2 && c <= 0xF6) || c == 0xF8 || c == 0x14D) {
            out += 'o';
        } else if ((c >= 0xF9 && c <= 0xFC) || c == 0x16B) {
            out += 'u';
        } else {
            // Letters without a case above pass through: "łódź" loses the accent of its ó but
            // keeps ł and ź.
            ostel::ucd::append_utf8(out, c);
        }
    }
    return out;
}

Offset offset_now(std::string_view zone, std::int64_t now_ns) {
    static std::unordered_map<std::string, std::int64_t> offsets;
    static std::int64_t offsets_at = 0;
    const std::int64_t hour = now_ns / 3'600'000'000'000;
    // A changed hour, later or earlier, empties the whole cache, so a daylight-saving switch shows
    // up in the next hour at the latest.
    if (hour != offsets_at) {
        offsets.clear();
        offsets_at = hour;
    }
    if (auto it = offsets.find(std::string(zone)); it != offsets.end())
        return {it->second == failed ? 0 : it->second, it->second != failed};
    const std::chrono::time_zone* z = find_zone(zone);
    if (!z) {
        // The failure is cached too, or a missing zone would be looked up again by later searches
        // within the hour.
        offsets.emplace(std::string(zone), failed);
        return {};
    }
    // Minutes between the local and the UTC wall clocks, the seconds of each left out.
    const std::int64_t t = now_ns / 1'000'000'000;
    const std::int64_t east = z->get_info(std::chrono::sys_seconds(std::chrono::seconds(t))).offset.count();
    // Rounds towards minus infinity where plain division would round towards zero: -61 gives -2,
    // not -1.
    auto floor_minutes = [](std::int64_t s) { return s >= 0 ? s / 60 : -((-s + 59) / 60); };
    // With a whole-minute offset the seconds of `t` cancel out: 19,800 seconds east gives 330.
    const std::int64_t minutes = floor_minutes(t + east) - floor_minutes(t);
    offsets.emplace(std::string(zone), minutes);
    return {minutes, true};
}

Offset query_offset(std::string_view query) {
    const std::string lowered = ostel::ucd::lower_case(trim(query));
    const std::string_view whole = trim(lowered);
    std::string_view s = whole;
    if (s.starts_with("utc")) s = trim(s.substr(3));
    if (s.starts_with("gmt")) s = trim(s.substr(3));
    // Nothing after the prefix means offset 0, but just for a bare "utc" or "gmt": "utcgmt" also
    // ends up empty here and is refused, as is a blank query.
    if (s.empty()) return {0, whole == "utc" || whole == "gmt"};
    int sign = 0;
    if (s.starts_with('+')) {
        sign = 1, s.remove_prefix(1);
    } else if (s.starts_with('-')) {
        sign = -1, s.remove_prefix(1);
    } else if (s.starts_with("\u2212")) {
        sign = -1, s.remove_prefix(3);
    } else {
        return {};
    }
    s = trim(s);
    std::string_view hours = s, minutes;
    if (std::size_t colon = s.find(':'); colon != std::string_view::npos) {
        hours = s.substr(0, colon);
        minutes = s.substr(colon + 1);
        // Covers "0530:", where the colon follows four digits. The minutes must be taken before
        // `hours` is cut to two.
        if (minutes.empty() && hours.size() == 4) minutes = hours.substr(2), hours = hours.substr(0, 2);
    } else if (s.size() == 4) {
        hours = s.substr(0, 2);
        minutes = s.substr(2);
    }
    int h = 0, m = 0;
    // Hours go up to 14, so "+14" passes and "+15" doesn't.
    if (!small_number(hours, 15, h)) return {};
    if (!minutes.empty() && !small_number(minutes, 60, m)) return {};
    // The sign covers hours and minutes together: "-3:30" gives -210.
    return {sign * (h * 60 + m), true};
}

// Three passes feed one list, and the first to add a place fixes its rank. Their order therefore
// matters: for "utc", a place added by offset at rank 0 can't get -1 from the abbreviations
// afterwards.
std::vector<Hit> search_ranked(std::string_view query, std::int64_t now_ns) {
    const std::string folded_query = fold(query);
    const std::string_view q = trim(folded_query);
    std::vector<Hit> hits;
    if (q.empty()) return hits;
    const std::vector<Place>& all = cities();
    const Folded& f = folded();
    // One place is a name and a zone: the same pair listed twice is one hit, at its first rank.
    std::unordered_set<std::string> keys;
    keys.reserve(64);
    auto add = [&](const Place& p, int rank) {
        if (!keys.insert(p.name + "|" + p.zone).second) return;
        hits.push_back({&p, rank});
    };
    // Takes the raw query because fold() turns "-" into a blank and would lose the sign of
    // "utc-5".
    if (Offset wanted = query_offset(query); wanted.ok)
        for (const Place& p : all)
            if (Offset o = offset_now(p.zone, now_ns); o.ok && o.minutes == wanted.minutes) add(p, 0);
    for (const Abbreviation& a : ABBREVIATIONS)
        if (a.abbreviation == q)
            for (const Place& p : all)
                if (p.name == a.name) add(p, -1);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string_view n = f.names[i], d = f.details[i];
        // -2 stands for no match, as -1 is a real rank.
        int rank = -2;
        // Tested from best to worst, the first match winning: on "new york", "york" gives 1 and
        // "ork" gives 2.
        if (n.starts_with(q))
            rank = 0;
        else if (word_starts(n, q))
            rank = 1;
        else if (n.find(q) != std::string_view::npos)
            rank = 2;
        else if (d.starts_with(q) || word_starts(d, q))
            rank = 3;
        else if (d.find(q) != std::string_view::npos)
            rank = 4;
        if (rank != -2) add(all[i], rank);
    }
    // Names compare unfolded and byte by byte. Places equal in rank and name keep the order they
    // were added in.
    std::ranges::stable_sort(hits, [](const Hit& a, const Hit& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.place->name < b.place->name;
    });
    // Cut after sorting, so what falls off is the worst ranked.
    if (hits.size() > max_hits) hits.resize(max_hits);
    return hits;
}

std::vector<Place> search(std::string_view query, std::int64_t now_ns) {
    std::vector<Place> out;
    for (const Hit& h : search_ranked(query, now_ns)) out.push_back(*h.place);
    return out;
}

std::vector<Place> search(std::string_view query) {
    return search(query, wall_ns());
}

}  // namespace worldclock
