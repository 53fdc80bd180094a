/*
 * Runs the settings program for its index, parses the tab-separated lines into entries and ranks
 * them against a query. The index keeps the printed text beside the entries, which are views into
 * it, so the text must outlive the entries and the icon names in the results. Ranking scores panes
 * first and then settings into Hit records, sorts them by group and score, and turns the front of
 * that list into results.
 */
#include "apps/launchsearch/settings.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "apps/conf/conf.hpp"
#include "apps/launchsearch/search.hpp"
#include "apps/settingsindex/settingsindex.hpp"
#include "sys/spawn/spawn.hpp"

extern char** environ;

namespace launchsearch {

using conf::trim;

using settingsindex::loose_prefix;
using settingsindex::word_cost;

namespace {

// Separators are skipped on both sides before the end test, so trailing ones do not count either:
// "wi-fi" equals "wi fi ".
bool loose_equal(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (true) {
        while (i < a.size() && settingsindex::loose_sep(a[i])) ++i;
        while (j < b.size() && settingsindex::loose_sep(b[j])) ++j;
        if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
        if (a[i++] != b[j++]) return false;
    }
}

std::size_t code_points(std::string_view s) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é", two bytes long,
    // counts once.
    return std::size_t(std::ranges::count_if(s, [](char c) { return (std::uint8_t(c) & 0xc0) != 0x80; }));
}
// The byte length of the first `n` code points.
std::size_t first_points(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t seen = 0; i < s.size(); ++i) {
        if ((std::uint8_t(s[i]) & 0xc0) != 0x80) {
            // Stops at the lead byte of the next code point, so a cut here never splits one: for
            // "aé b" and n = 2 the result is 3. A shorter text gives its whole length.
            if (seen == n) break;
            ++seen;
        }
    }
    return i;
}

struct Hit {
    std::size_t index;
    int score;
    // Compared before the score, lower first: 0 pane title, 1 setting title equal or a prefix, 2
    // pane by page, section or words, 3 other settings.
    std::uint8_t group;
};

}  // namespace

std::vector<Settings_Entry> parse_settings_index(std::string_view text) {
    std::vector<Settings_Entry> out;
    out.reserve(256);
    bool header = false;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!header) {
            if (trim(line).empty()) continue;
            // The header must match exactly once a carriage return is off; only blank lines may
            // come before it.
            if (line != settings_header) return {};
            header = true;
            continue;
        }
        // Fields not present stay empty, and text after a seventh field is dropped.
        std::array<std::string_view, 7> f{};
        std::size_t n = 0;
        while (n < 7) {
            std::size_t tab = line.find('\t');
            f[n++] = line.substr(0, tab);
            if (tab == std::string_view::npos) break;
            line = line.substr(tab + 1);
        }
        // Too few fields or an unknown first field skips the line without giving up the rest. Both
        // kinds share the page, title and section columns; a pane then has icon and hint, a
        // setting its search words.
        if (f[0] == "pane" && n >= 6)
            out.push_back({Setting_Kind::Pane, f[1], f[2], f[3], f[4], f[5], {}});
        else if (f[0] == "setting" && n >= 5)
            out.push_back({Setting_Kind::Setting, f[1], f[2], f[3], {}, {}, f[4]});
    }
    return out;
}

std::unique_ptr<Settings_Index> run_settings_index(const std::string& bin, std::int64_t changed, std::int64_t size) {
    auto index = std::make_unique<Settings_Index>();
    index->bin = bin;
    index->changed = changed;
    index->size = size;
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        // Inherited display variables are dropped, so the WAYLAND_DISPLAY added after the loop is
        // the only one the program sees.
        std::string_view v = *e;
        if (v.starts_with("WAYLAND_DISPLAY=") || v.starts_with("WAYLAND_SOCKET=") || v.starts_with("DISPLAY="))
            continue;
        env.emplace_back(v);
    }
    env.emplace_back("WAYLAND_DISPLAY=/nonexistent/tanvo-settings-index");
    spawn::Options o{.argv = {"timeout", "-k", "2", "5", bin, "--index"},
                     .env = std::move(env),
                     .out = spawn::Output::Capture,
                     .err = spawn::Output::Capture,
                     .new_group = true};
    // timeout ends the program at 5 s and kills it at 7; the runner's own limit only
    // guards against a timeout that cannot run.
    auto r = spawn::run(o, std::chrono::seconds(15));
    // A run ended by timeout also lands here, since timeout then exits with a non-zero code.
    if (!r || !r->exit.exited || r->exit.code != 0) {
        index->failed = true;
        return index;
    }
    // The text moves to its final place before parsing, because the entries point into it. Parsing
    // first could leave them dangling, as moving a short string copies its characters.
    index->text = std::move(r->out);
    index->entries = parse_settings_index(index->text);
    return index;
}

int match_name(std::string_view name, std::string_view query) {
    if (loose_equal(name, query)) return 100;
    if (loose_prefix(name, query)) return 90;
    // Tries the query at the start of each later word: "li" fits "night light" after the blank and
    // scores 70. In a run of blanks only the last one counts as a word start.
    for (std::size_t p = 0; p + 1 < name.size(); ++p)
        if (settingsindex::word_sep(name[p]) && name[p + 1] != ' ' && loose_prefix(name.substr(p + 1), query))
            return 70;
    return 0;
}

std::string shorten_hint(std::string_view hint) {
    hint = trim(hint);
    if (code_points(hint) <= 70) return std::string(hint);
    std::size_t dot = hint.find(". ");
    // dot + 1 keeps the full stop and leaves out the blank after it.
    if (dot != std::string_view::npos && dot > 0 && code_points(hint.substr(0, dot + 1)) <= 70)
        return std::string(hint.substr(0, dot + 1));
    // 69 code points leave room for the "…", which makes 70 at most.
    std::string_view head = hint.substr(0, first_points(hint, 69));
    std::size_t blank = head.rfind(' ');
    // A head without a blank is one long word and is cut in the middle.
    std::string cut(blank != std::string_view::npos && blank > 0 ? head.substr(0, blank) : head);
    // Takes one mark off the end per call, so the loop below brings "word, -" down to "word"
    // before the "…" is added.
    auto strip_tail = [&] {
        for (std::string_view t : {" ", ",", ";", ":", "—", "-"})
            if (cut.ends_with(t)) {
                cut.resize(cut.size() - t.size());
                return true;
            }
        return false;
    };
    while (strip_tail()) {
    }
    return cut + "…";
}

std::vector<Settings_Result> settings_results(const std::vector<Settings_Entry>& entries, std::string_view query) {
    std::string_view trimmed = trim(query);
    // Loose comparison skips blanks and hyphens, so a query of nothing else would leave nothing to
    // compare.
    if (trimmed.find_first_not_of("- ") == std::string_view::npos) return {};
    std::string q = lower(trimmed);
    std::vector<std::string_view> words;
    each_word(q, [&](std::string_view w) { words.push_back(w); });
    std::vector<Hit> hits;

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Settings_Entry& pane = entries[i];
        if (pane.kind != Setting_Kind::Pane) continue;
        // Gathered from the settings on this pane's page: their distinct section names, and one
        // line of title and search words for each setting.
        std::vector<std::string> sections, lines;
        for (const Settings_Entry& e : entries) {
            if (e.kind != Setting_Kind::Setting || e.page != pane.page) continue;
            std::string sec = lower(e.section);
            if (std::ranges::find(sections, sec) == sections.end()) sections.push_back(std::move(sec));
            lines.push_back(lower(std::string(e.title) + " " + std::string(e.words)));
        }
        std::string t = lower(pane.title);
        auto in_section = [&](std::string_view w) {
            return std::ranges::any_of(sections, [&](const std::string& s) { return loose_prefix(s, w); });
        };
        if (int score = match_name(t, q)) {
            hits.push_back({i, score, 0});
        } else if (q == pane.page || in_section(q)) {
            hits.push_back({i, 60, 2});
        } else if (q.find(' ') != std::string::npos) {
            // Words that begin neither the title nor a section must all be found in one setting's
            // line. For "display night" and a pane titled "Display", only "night" is left to find.
            std::vector<std::string_view> uncovered;
            for (std::string_view w : words)
                if (!loose_prefix(t, w) && !in_section(w)) uncovered.push_back(w);
            // No word points to the pane itself, so the query is left to the settings loop below.
            if (uncovered.size() == words.size()) continue;
            bool found = uncovered.empty();
            for (std::size_t l = 0; !found && l < lines.size(); ++l)
                found = std::ranges::all_of(uncovered,
                                            [&](std::string_view w) { return word_cost(lines[l], w, true).found; });
            if (found) hits.push_back({i, 50, 2});
        }
    }

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Settings_Entry& e = entries[i];
        if (e.kind != Setting_Kind::Setting) continue;
        std::string t = lower(e.title);
        if (int score = match_name(t, q)) {
            // A whole title or its beginning goes ahead of the weaker pane hits; a match at a
            // later word (70) does not.
            hits.push_back({i, score, std::uint8_t(score >= 90 ? 1 : 3)});
            continue;
        }
        std::string w_lower = lower(e.words);
        int best = 1 << 30;
        bool all = !words.empty();
        for (std::string_view w : words) {
            // The sentinel means the word was found nowhere; one such word rules the setting out.
            int cost = 1 << 30;
            if (word_cost(t, w, false).found)
                cost = 0;
            else if (word_cost(t, w, true).found)
                cost = 3;
            // The search words can lower the cost set by the title, but never raise it.
            if (auto wc = word_cost(w_lower, w, true); wc.found) cost = std::min(cost, wc.cost);
            if (cost == 1 << 30) {
                all = false;
                break;
            }
            best = std::min(best, cost);
        }
        // The cheapest word decides, and costs above 5 count as 5: cost 0 gives 45, cost 3 gives
        // 42, cost 9 gives 40.
        if (all) hits.push_back({i, 45 - std::min(best, 5), 3});
    }

    // The group outranks the score, so a pane with 50 in group 2 comes before a setting with 70 in
    // group 3. Ties keep the order of the index.
    std::ranges::stable_sort(hits, [](const Hit& a, const Hit& b) {
        if (a.group != b.group) return a.group < b.group;
        return a.score > b.score;
    });
    std::vector<Settings_Result> out;
    int panes = 0;
    for (const Hit& h : hits) {
        if (out.size() == 6) break;
        const Settings_Entry& e = entries[h.index];
        if (e.kind == Setting_Kind::Pane) {
            // Further panes are passed over without ending the loop, so settings can still fill
            // the six places.
            if (panes == 3) continue;
            ++panes;
            // Title and page are copied, but the icon stays a view into the index's text.
            out.push_back(
                {true, std::string(e.title), "Settings: " + shorten_hint(e.hint), e.icon, std::string(e.page), {}});
            continue;
        }
        Settings_Result r{false, std::string(e.title), "Settings", {}, std::string(e.page), std::string(e.title)};
        // The first pane with the same page lends its title and icon; without one the detail stays
        // "Settings" and the icon empty.
        for (const Settings_Entry& p : entries)
            if (p.kind == Setting_Kind::Pane && p.page == e.page) {
                r.detail = "Settings › " + std::string(p.title);
                r.icon = p.icon;
                break;
            }
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace launchsearch
