// The weather place of the System pane: weather.conf written whole, and the place found by
// name through a geocoding service or guessed from the internet connection, with curl in a
// job.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <format>

#include "apps/conf/conf.hpp"
#include "apps/json/json.hpp"
#include "apps/veska_settings/settings.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/atomic.hpp"
#include "sys/uri/uri.hpp"

namespace veska_settings {

namespace {

using conf::trim;

// Keeps the weather settings and finds the place they apply to. A search message starts a job that
// fetches JSON with curl, turns it into hits and posts Wx_Found; choosing a hit copies it into the
// pane and saves. The pane state is changed only on the message side, while the job works from its
// own Search_Input. wx_busy holds back a second search while one runs, and wx_gen ties an answer
// to the search that asked for it. Changes to the switch, units, wind or place rewrite the whole
// of weather.conf.
constexpr std::string_view nothing_found =
    "Nothing found for that: try the town and its country (\"york uk\"), or check you're online.";

// Takes the text only if all of it is one finite number. "51.5" passes; "51.5x" fails because
// strtod stops early, and "inf" parses but fails the isfinite test.
std::optional<double> decimal(std::string_view s) {
    std::string t(trim(s));
    if (t.empty()) return std::nullopt;
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old ERANGE would otherwise
    // reject a good number.
    errno = 0;
    double v = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || errno == ERANGE || !std::isfinite(v)) return std::nullopt;
    return v;
}

double real(yyjson_val* obj, const char* key) {
    yyjson_val* v = yyjson_obj_get(obj, key);
    return yyjson_is_num(v) ? yyjson_get_num(v) : 0;
}

// A TANVO_PLACES_URL that is set and not empty replaces the host of every service used here; the
// callers still add their own paths.
std::string base_url(std::string_view fallback) {
    const char* v = std::getenv("TANVO_PLACES_URL");
    return v && *v ? std::string(v) : std::string(fallback);
}

// Blocks until curl ends, so it belongs in a job. curl gives up after 6 seconds; timeout is the
// backstop, ending it at 8 and killing it 2 seconds later. With -f an HTTP error page isn't
// returned as if it were an answer.
std::string fetch(const std::string& url) {
    return capture("timeout -k 2 8 curl -fsS --max-time 6 " + sh_quote(url));
}

struct Search_Input {
    std::string query;
    int gen = 0;
    bool locate = false;
};

Cmd search(System_Pane& w, std::string query, bool locate) {
    w.wx_busy = true;
    w.wx_note.clear();
    // The number goes up before it is copied, so the job carries the same value that wx_gen now
    // holds, and Wx_Found can compare the two.
    Search_Input in{std::move(query), ++w.wx_gen, locate};
    return veska::job<Msg>(weather_search_job, std::move(in), {});
}

// A value on one line of the file: a line break or other control byte from a service's
// answer would start a key of its own.
std::string one_line(std::string_view v) {
    std::string out(v);
    for (char& c : out)
        if ((unsigned char)c < 0x20 || c == 0x7f) c = ' ';
    return out;
}

}  // namespace

// Both must be numbers and within 90 and 180 degrees, limits included. Empty text is not a place,
// so a pane without coordinates can't have its weather on.
bool weather_place_valid(std::string_view lat, std::string_view lon) {
    auto la = decimal(lat), lo = decimal(lon);
    return la && lo && std::fabs(*la) <= 90 && std::fabs(*lo) <= 180;
}

// Writes "weather = true" only when the switch is on and the place is valid, whatever wx_on says
// alone. The other values are written as they stand.
std::string weather_text(const System_Pane& w) {
    return std::format(
        "weather = {}\nweather_place = {}\nweather_lat = {}\nweather_long = {}\nweather_unit = {}\nweather_wind = {}\n",
        w.wx_on && weather_place_valid(w.wx_lat, w.wx_long) ? "true" : "false", one_line(w.wx_place),
        one_line(w.wx_lat), one_line(w.wx_long), w.wx_fahrenheit ? "f" : "c", w.wx_mph ? "mph" : "kmh");
}

void weather_save(State& s) {
    std::string path = s.conf_dir + "/weather.conf";
    if (auto r = files::write_atomic(path, weather_text(s.system)); !r)
        std::fprintf(stderr, "tanvo-settings: %s couldn't be written: %s\n", path.c_str(),
                     files::error_text(r.error()).c_str());
}

// Turns the last word of a search into something to look for in a country's name. Unknown words
// come back in lower case, which weather_geo_hits relies on because it lowers only its own side of
// the comparison.
std::string weather_hint(std::string_view hint) {
    std::string h = ostel::ucd::lower_case(hint);
    if (h == "usa" || h == "us") return "united states";
    if (h == "aus") return "australia";
    if (h == "uk" || h == "gb") return "united kingdom";
    static constexpr std::pair<std::string_view, std::string_view> two[] = {
        {"nz", "new zealand"}, {"de", "germany"}, {"fr", "france"}, {"es", "spain"},
        {"nl", "netherlands"}, {"ie", "ireland"}, {"ca", "canada"}};
    for (const auto& [code, name] : two)
        if (h == code) return std::string(name);
    return h;
}

// Hits that match the hint come first, and both groups keep the service's order. The hint may be
// part of the country or region name, or the whole country code. An empty hint matches nothing, so
// the order stays as it came.
std::vector<Wx_Hit> weather_geo_hits(std::string_view answer, std::string_view hint) {
    json::Doc doc(answer);
    yyjson_val* results = yyjson_obj_get(doc.root(), "results");
    std::vector<Wx_Hit> first, rest;
    std::size_t idx, max;
    yyjson_val* r;
    yyjson_arr_foreach(results, idx, max, r) {
        if (!yyjson_is_obj(r)) continue;
        std::string name = json::str(r, "name"), country = json::str(r, "country"), region = json::str(r, "admin1");
        std::string code = json::str(r, "country_code");
        // A region named like the town would only repeat it: Vienna in Vienna, Austria becomes
        // "Vienna — Austria".
        if (region == name) region.clear();
        Wx_Hit hit{std::format("{} — {}{}{}", name, region, region.empty() ? "" : ", ", country),
                   std::format("{:.4f}", real(r, "latitude")), std::format("{:.4f}", real(r, "longitude")), name};
        bool matches =
            !hint.empty() && (ostel::ucd::lower_case(country).find(hint) != std::string::npos ||
                              ostel::ucd::lower_case(json::str(r, "admin1")).find(hint) != std::string::npos ||
                              ostel::ucd::lower_case(code) == hint);
        (matches ? first : rest).push_back(std::move(hit));
    }
    for (Wx_Hit& h : rest) first.push_back(std::move(h));
    return first;
}

// Reads either of two answer shapes and gives one hit or none. The first has latitude and
// longitude as numbers; the second has them in one string, so "51.5,-0.12" is cut at the comma
// into "51.5" and "-0.12".
std::vector<Wx_Hit> weather_ip_hits(std::string_view answer, bool second) {
    json::Doc doc(answer);
    yyjson_val* root = doc.root();
    std::string city = json::str(root, "city");
    if (!yyjson_is_obj(root) || city.empty()) return {};
    std::string region = json::str(root, "region");
    if (!second)
        return {{std::format("{} — {}, {}", city, region, json::str(root, "country_name")),
                 std::format("{:.4f}", real(root, "latitude")), std::format("{:.4f}", real(root, "longitude")), city}};
    std::string loc = json::str(root, "loc");
    std::size_t comma = loc.find(',');
    if (comma == std::string::npos || comma == 0) return {};
    return {{std::format("{} — {}, {}", city, region, json::str(root, "country")), loc.substr(0, comma),
             loc.substr(comma + 1), city}};
}

// The name must already be percent-encoded, as it goes into the query unchanged.
std::string weather_geo_url(std::string_view encoded_name) {
    return base_url("https://geocoding-api.open-meteo.com") +
           std::format("/v1/search?name={}&count=8&language=en&format=json", encoded_name);
}

std::string weather_ip_url(bool second) {
    return second ? base_url("https://ipinfo.io") + "/json" : base_url("https://ipapi.co") + "/json/";
}

void weather_search_job(veska::Job& job) {
    auto in = job_input<Search_Input>(job);
    if (!in) return;
    std::vector<Wx_Hit> hits;
    if (in->locate) {
        hits = weather_ip_hits(fetch(weather_ip_url(false)), false);
        if (hits.empty()) hits = weather_ip_hits(fetch(weather_ip_url(true)), true);
    } else {
        hits = weather_geo_hits(fetch(weather_geo_url(uri::percent_encode(in->query))), {});
        std::size_t blank = in->query.rfind(' ');
        // The whole text found nothing, so its last word is tried as a country or region. "york
        // uk" is cut at the blank: "york" is searched again, and "uk" becomes "united kingdom" to
        // sort the hits.
        if (hits.empty() && blank != std::string::npos && blank > 0) {
            std::string hint = weather_hint(trim(std::string_view(in->query).substr(blank + 1)));
            std::string name(trim(std::string_view(in->query).substr(0, blank)));
            hits = weather_geo_hits(fetch(weather_geo_url(uri::percent_encode(name))), hint);
        }
    }
    bool ok = !hits.empty();
    // Posted even when nothing was found, since Wx_Found is what clears wx_busy.
    veska::job_post(job, Msg{Wx_Found{in->gen, carry(std::move(hits)), ok}});
}

Cmd weather_update(State& s, Msg& m) {
    System_Pane& w = s.system;
    bool placed = weather_place_valid(w.wx_lat, w.wx_long);
    switch (m.kind()) {
        case Msg_Kind::Wx_On: {
            bool on = std::get<Wx_On>(m).on;
            // Without a valid place the switch stays as it was and the chooser opens instead.
            // Choosing a hit there turns the weather on.
            if (on && !placed) {
                w.wx_picking = true;
                return {};
            }
            w.wx_on = on;
            weather_save(s);
            return {};
        }
        case Msg_Kind::Wx_Units:
            w.wx_fahrenheit = std::get<Wx_Units>(m).f;
            weather_save(s);
            return {};
        case Msg_Kind::Wx_Wind:
            w.wx_mph = std::get<Wx_Wind>(m).mph;
            weather_save(s);
            return {};
        case Msg_Kind::Wx_Pick:
            w.wx_picking = std::get<Wx_Pick>(m).open;
            if (w.wx_picking) {
                veska::text_set(w.wx_search_text, "");
                w.wx_hits.clear();
            }
            return {};
        case Msg_Kind::Wx_Search: {
            std::string query(trim(veska::text_view(w.wx_search_text)));
            if (query.empty() || w.wx_busy) return {};
            return search(w, std::move(query), false);
        }
        case Msg_Kind::Wx_Locate:
            if (w.wx_busy) return {};
            return search(w, {}, true);
        case Msg_Kind::Wx_Found: {
            auto& f = std::get<Wx_Found>(m);
            // The list is taken out of the message before the number is compared, so a late
            // answer's list is claimed too, and then dropped.
            auto hits = take_carried<std::vector<Wx_Hit>>(f.hits);
            if (f.gen != w.wx_gen) return {};
            w.wx_busy = false;
            w.wx_hits = hits ? std::move(*hits) : std::vector<Wx_Hit>{};
            if (!f.ok) w.wx_note = std::string(nothing_found);
            return {};
        }
        case Msg_Kind::Wx_Choose: {
            int i = std::get<Wx_Choose>(m).index;
            // The index comes from a drawn list that may have been replaced or cleared since, so
            // it is checked against the present hits.
            if (i < 0 || std::size_t(i) >= w.wx_hits.size()) return {};
            Wx_Hit& hit = w.wx_hits[std::size_t(i)];
            w.wx_place = std::move(hit.place), w.wx_lat = std::move(hit.lat), w.wx_long = std::move(hit.lon);
            w.wx_on = true;
            w.wx_picking = false;
            w.wx_hits.clear();
            weather_save(s);
            return {};
        }
        default:
            return {};
    }
}

}  // namespace veska_settings
