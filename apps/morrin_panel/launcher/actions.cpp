/*
 * Turns a chosen search result into a value that says what to do. hit_run starts nothing itself:
 * it hands back an app index, shell lines, a window or a power request, and a web result gets its
 * address from web_search_url. The remaining helpers stand alone, and nothing here keeps state
 * between calls.
 */
#include <algorithm>

#include "apps/appdb/appdb.hpp"
#include "apps/appdb/defaults.hpp"
#include "apps/morrin_panel/launcher/launcher.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/uri/uri.hpp"

namespace morrin_panel {

std::string web_search_url(const Launcher_Settings& s, std::string_view query) {
    std::string q = uri::percent_encode(query, {.space_plus = true});
    const std::string& e = s.search_engine;
    if (e == "kagi") return "https://kagi.com/search?q=" + q;
    if (e == "brave") return "https://search.brave.com/search?q=" + q;
    if (e == "google") return "https://www.google.com/search?q=" + q;
    if (e == "custom") {
        std::string url = s.search_url;
        // Only the first "%s" is replaced: "find?q=%s&l=en" with the query "a b" gives
        // "find?q=a+b&l=en". An address without one gets the query at its end.
        if (std::size_t at = url.find("%s"); at != std::string::npos) return url.replace(at, 2, q);
        return url + q;
    }
    return "https://duckduckgo.com/?q=" + q;
}

bool opens_web(const appdb::App_List& apps) {
    for (const std::string& id : appdb::type_app_ids(apps, "x-scheme-handler/https"))
        if (appdb::app_for_id(apps, id)) return true;
    return false;
}

void remember_recent(std::vector<std::string>& recent, std::string_view id) {
    if (id.empty()) return;
    // Erasing first moves a known id to the front instead of listing it twice.
    std::erase(recent, id);
    recent.insert(recent.begin(), std::string(id));
    if (recent.size() > recent_max) recent.resize(recent_max);
}

Hit_Run hit_run(const Hit& hit, const Launcher_Settings& s, std::size_t app_count) {
    switch (hit.kind) {
        case Hit_Kind::App:
            if (hit.app < 0 || std::size_t(hit.app) >= app_count) return std::monostate{};
            return Run_Launch{hit.app};
        case Hit_Kind::File:
            return Run_Shell{{"xdg-open " + spawn::sh_quote(hit.text)}};
        case Hit_Kind::Window:
            return Run_Focus{hit.window};
        case Hit_Kind::System:
            // Actions 1 and 2 run at once, 3 to 5 ask first; 0 falls through to the settings
            // program.
            if (hit.action >= 1 && hit.action <= 5) return Run_Power{hit.action, hit.action >= 3};
            if (hit.page.empty()) return Run_Shell{{"tanvo-settings"}};
            return Run_Shell{{"tanvo-settings --page=" + spawn::sh_quote(hit.page)}};
        case Hit_Kind::Emoji:
        case Hit_Kind::Calc: {
            std::string word = spawn::sh_quote(hit.text);
            // The text is printf's argument, not its format, so a "%" in it is copied unchanged.
            return Run_Shell{{"printf %s " + word + " | wl-copy", "notify-send -t 2500 'Copied to clipboard' " + word}};
        }
        case Hit_Kind::Command:
            return Run_Shell{{hit.text}};
        case Hit_Kind::Web:
            return Run_Shell{{"xdg-open " + spawn::sh_quote(web_search_url(s, hit.text))}};
    }
    return std::monostate{};
}

std::string open_place_line(int place, std::string_view home) {
    constexpr std::string_view places[] = {"Documents", "Downloads", "Pictures"};
    // Places count from 1, so 2 reads places[1], "Downloads".
    if (place < 1 || place > 3) return {};
    return "xdg-open " + spawn::sh_quote(std::string(home) + "/" + std::string(places[place - 1]));
}

std::string ellipsize(std::string_view text, std::size_t n) {
    std::size_t i = 0, points = 0;
    while (i < text.size() && points < n) {
        // Continuation bytes (10xxxxxx) go with their lead byte, so a cut never splits a
        // character: "añb" with n = 2 gives "añ…".
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        ++points;
    }
    if (i >= text.size()) return std::string(text);
    return std::string(text.substr(0, i)) + "…";
}

}  // namespace morrin_panel
