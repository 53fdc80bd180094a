#include "apps/veska_store/search/search.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ostel/ucd/ucd.hpp"

namespace veska_store {

const std::array<Category, 10> CATEGORIES = {{
    {"Audio & Video", {"AudioVideo", "Audio", "Video"}},
    {"Development", {"Development"}},
    {"Education", {"Education"}},
    {"Games", {"Game"}},
    {"Graphics", {"Graphics"}},
    {"Internet", {"Network"}},
    {"Office", {"Office"}},
    {"Science", {"Science"}},
    {"System", {"System", "Settings"}},
    {"Utilities", {"Utility"}},
}};

using veska::Icon;
const std::array<Icon, 10> CATEGORY_ICONS = {Icon::Video,  Icon::Code,      Icon::Book_Open, Icon::Gamepad_2,
                                             Icon::Palette, Icon::Network, Icon::File_Text, Icon::Activity,
                                             Icon::Settings, Icon::Settings_2};

namespace {

bool separator(unsigned char c) { return c < 128 && !(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z'); }

bool hump(std::string_view written, std::size_t p) {
    if (p == 0 || p >= written.size()) return false;
    char a = written[p - 1], b = written[p];
    return a >= 'a' && a <= 'z' && b >= 'A' && b <= 'Z';
}

bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

struct Hit {
    std::int64_t index, score;
};

}  // namespace

Match word_match(std::string_view text, std::string_view word, std::string_view written) {
    if (word.empty()) return Match::None;
    bool humps = !written.empty() && written.size() == text.size();
    Match best = Match::None;
    std::size_t from = 0;
    while (true) {
        std::size_t p = text.find(word, from);
        if (p == std::string_view::npos) break;
        std::size_t end = p + word.size();
        bool start = p == 0 || separator(static_cast<unsigned char>(text[p - 1])) || (humps && hump(written, p));
        bool stop = end == text.size() || separator(static_cast<unsigned char>(text[end])) || (humps && hump(written, end));
        Match m = !start ? Match::Inside : stop ? Match::Word : Match::Start;
        best = std::max(best, m);
        if (best == Match::Word) break;
        from = p + 1;
    }
    return best;
}

namespace {

// The texts an app is scored by: its own, or its pieces of the catalogue's search text,
// which lie together where a pass over that text has just found a word.
struct Texts {
    std::string_view name, name_lc, summary_lc, kw_lc, cat_lc, id_lc, all_lc, pkg;
};

std::int64_t texts_score(const Texts& a, std::span<const std::string> words) {
    std::int64_t total = 0;
    for (const std::string& w : words) {
        // Every rule below finds the word, or its stem for five letters and more, in one of
        // the texts: where none holds it, none scores (most apps, for most words typed).
        const std::string_view needle =
            w.size() >= 5 ? std::string_view(w).substr(0, w.size() - 2) : std::string_view(w);
        if (!a.all_lc.empty() && a.all_lc.find(needle) == std::string_view::npos &&
            a.pkg.find(needle) == std::string_view::npos)
            return -1;
        bool long3 = w.size() >= 3;
        bool cat_word = long3 && word_match(a.cat_lc, w) == Match::Word;
        std::int64_t s = 0;
        if (a.name_lc == w) {
            s = 100;
        } else if (a.name_lc.starts_with(w)) {
            s = 80;
        } else {
            Match name = word_match(a.name_lc, w, a.name);
            if (name == Match::Word) {
                s = 75;
            } else if (name == Match::Start) {
                s = cat_word ? 70 : 65;
            } else if (name == Match::Inside) {
                s = cat_word ? 70 : word_match(a.kw_lc, w) == Match::Word ? 45 : 35;
            } else if (cat_word) {
                s = 70;
            } else if (Match kw = word_match(a.kw_lc, w); kw != Match::None) {
                s = kw == Match::Word ? 45 : 30;
            } else if (Match sum = word_match(a.summary_lc, w); sum != Match::None) {
                s = sum == Match::Word ? 30 : 20;
            } else if (std::string_view stem = std::string_view(w).substr(0, w.size() - 2);
                       w.size() >= 5 && (a.name_lc.find(stem) != std::string_view::npos ||
                                         a.kw_lc.find(stem) != std::string_view::npos ||
                                         a.summary_lc.find(stem) != std::string_view::npos)) {
                s = 15;
            } else if (a.pkg.find(w) != std::string_view::npos) {
                s = 10;
            } else if (a.id_lc.find(w) != std::string_view::npos) {
                s = 10;
            } else {
                return -1;
            }
        }
        total += s;
    }
    return total;
}

}  // namespace

std::int64_t app_score(const App& a, std::span<const std::string> words) {
    return texts_score({a.name, a.name_lc, a.summary_lc, a.kw_lc, a.cat_lc, a.id_lc, a.all_lc, a.pkg}, words);
}

std::int64_t app_bonus(const App& a) {
    std::int64_t s = a.deb_installed || a.flat_installed ? 5 : 0;
    s += static_cast<std::int64_t>(std::max(0.75 * double(a.pop_deb), double(a.pop_flat)) * 60);
    return s + std::min<std::int64_t>(a.langs, 60) / 6;
}

void index_bonus(Catalog& cat) {
    cat.search_bonus.clear();
    cat.search_bonus.reserve(cat.apps.size());
    // Popularity is 0 to 1 and translations count at most 10: what falls outside (a figure
    // read from a damaged table, a translation count far below zero) is added app by app.
    for (const App& a : cat.apps) {
        const std::int64_t b = app_bonus(a);
        if (b < INT32_MIN || b > INT32_MAX) {
            cat.search_bonus.clear();
            return;
        }
        cat.search_bonus.push_back(static_cast<std::int32_t>(b));
    }
}

namespace {

constexpr char first_letter = '!', last_letter = '~';

// App i's texts in the catalogue's search text.
Texts catalog_texts(const Catalog& cat, std::size_t i) {
    const std::string_view text = cat.search_text;
    const auto& n = cat.search_lengths[i];
    std::size_t at = i ? std::size_t{cat.search_ends[i - 1]} + 1 : 0;
    const std::size_t all = n[0] + n[1] + n[2] + n[3] + n[4] + 5;
    // The written name is read from the app only where it has a hump: elsewhere it finds
    // no more word starts than the lower-cased one.
    const bool humps = i < cat.search_humps.size() && cat.search_humps[i];
    Texts t{.name = humps ? std::string_view(cat.apps[i].name) : std::string_view(), .all_lc = text.substr(at, all)};
    for (std::string_view* piece : {&t.name_lc, &t.summary_lc, &t.kw_lc, &t.cat_lc, &t.id_lc}) {
        const std::size_t k = std::size_t(piece - &t.name_lc);
        *piece = text.substr(at, n[k]);
        at += n[k] + 1;
    }
    t.pkg = text.substr(at + 1, cat.search_ends[i] - at - 1);
    return t;
}

bool letters_indexed(const Catalog& cat) {
    return cat.letter_apps == cat.apps.size() &&
           cat.letter_starts.size() == std::size_t(last_letter - first_letter) + 2;
}

// `cat` the catalogue of `apps`, whose search text and letters are read where indexed; or none.
std::vector<std::int64_t> search_in(std::span<const App> apps, std::string_view query, const Catalog* cat) {
    const std::string_view text = cat ? std::string_view(cat->search_text) : std::string_view();
    const std::span<const std::uint32_t> ends = cat ? std::span(cat->search_ends) : std::span<const std::uint32_t>();
    std::string q = ostel::ucd::lower_case(ostel::ucd::trim_white_space(query));
    std::vector<std::int64_t> out;
    if (q.empty()) {
        out.reserve(apps.size());
        for (std::size_t i = 0; i < apps.size(); ++i) out.push_back(static_cast<std::int64_t>(i));
        return out;
    }
    std::vector<std::string> words;
    for (std::size_t i = 0; i < q.size();) {
        while (i < q.size() && white(q[i])) ++i;
        std::size_t j = i;
        while (j < q.size() && !white(q[j])) ++j;
        if (j > i) words.emplace_back(q.substr(i, j - i));
        i = j;
    }
    // Kept between searches: a short query matches most of the catalogue, and a fresh list of
    // that size each keystroke costs fresh pages.
    thread_local std::vector<Hit> hits;
    thread_local std::vector<std::uint32_t> starts;
    hits.clear();
    std::int64_t top = 0, bottom = 0;
    // An app whose texts score `s`, with what its installation and popularity add: counted
    // in the catalogue where it is, so that no app record is read.
    const std::span<const std::int32_t> bonus =
        cat && cat->search_bonus.size() == apps.size() ? std::span(cat->search_bonus) : std::span<const std::int32_t>();
    auto add = [&](std::size_t i, std::int64_t s) {
        s += bonus.empty() ? app_bonus(apps[i]) : bonus[i];
        hits.push_back({static_cast<std::int64_t>(i), s});
        top = std::max(top, s);
        bottom = std::min(bottom, s);
    };
    auto score = [&](std::size_t i) {
        if (std::int64_t s = app_score(apps[i], words); s >= 0) add(i, s);
    };
    auto score_in_text = [&](std::size_t i) {
        if (std::int64_t s = texts_score(catalog_texts(*cat, i), words); s >= 0) add(i, s);
    };
    // What `app_score` looks for first in an app's texts, for the word whose piece is longest
    // (found in the fewest apps).
    std::string_view needle;
    for (const std::string& w : words) {
        std::string_view n = w.size() >= 5 ? std::string_view(w).substr(0, w.size() - 2) : std::string_view(w);
        if (n.size() > needle.size()) needle = n;
    }
    const char letter = words.size() == 1 && words[0].size() == 1 ? words[0][0] : '\0';
    if (cat && letter >= first_letter && letter <= last_letter && letters_indexed(*cat)) {
        // One letter alone: the apps it finds and their texts' scores were counted at load.
        const std::size_t k = std::size_t(letter - first_letter);
        for (std::size_t h = cat->letter_starts[k]; h < cat->letter_starts[k + 1]; ++h)
            add(cat->letter_hits[h].app, cat->letter_hits[h].score);
    } else if (cat && ends.size() == apps.size() && cat->search_lengths.size() == apps.size() && needle.size() >= 2) {
        // Only the apps whose texts hold it, in catalogue order as below. No piece holds a
        // line feed, so none is found across two texts.
        for (std::size_t from = 0; from < text.size();) {
            const void* at = memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
            if (!at) break;
            const std::size_t p = std::size_t(static_cast<const char*>(at) - text.data());
            const std::size_t i = static_cast<std::size_t>(std::ranges::upper_bound(ends, p) - ends.begin());
            if (i >= apps.size()) break;
            score_in_text(i);
            from = std::size_t{ends[i]} + 1;
        }
    } else {
        for (std::size_t i = 0; i < apps.size(); ++i) score(i);
    }
    out.resize(hits.size());
    // Best first, in catalogue order among equals. Scores are small whole numbers, so they
    // are counted into place (no comparisons, no buffer per search); a score beyond what
    // the rules give falls back to a stable sort.
    constexpr std::int64_t counted = 1 << 16;
    if (bottom < 0 || top >= counted) {
        std::stable_sort(hits.begin(), hits.end(), [](const Hit& x, const Hit& y) { return x.score > y.score; });
        for (std::size_t i = 0; i < hits.size(); ++i) out[i] = hits[i].index;
        return out;
    }
    starts.assign(static_cast<std::size_t>(top) + 2, 0);
    for (const Hit& h : hits) ++starts[static_cast<std::size_t>(top - h.score) + 1];
    for (std::size_t k = 1; k < starts.size(); ++k) starts[k] += starts[k - 1];
    for (const Hit& h : hits) out[starts[static_cast<std::size_t>(top - h.score)]++] = h.index;
    return out;
}

}  // namespace

std::vector<std::int64_t> search(std::span<const App> apps, std::string_view query) {
    return search_in(apps, query, nullptr);
}

std::vector<std::int64_t> search(const Catalog& cat, std::string_view query) {
    return search_in(cat.apps, query, &cat);
}

void index_letters(Catalog& cat) {
    constexpr std::size_t count = std::size_t(last_letter - first_letter) + 1;
    cat.letter_hits.clear();
    cat.letter_starts.clear();
    cat.letter_apps = 0;
    // Without the search text some app's texts are not indexed, and its score for a letter
    // is not found from the letters it holds.
    if (cat.search_ends.size() != cat.apps.size() || cat.apps.size() > UINT32_MAX) return;
    std::array<std::string, count> words;
    for (std::size_t k = 0; k < count; ++k) words[k] = std::string(1, char(first_letter + k));
    std::array<std::vector<Catalog::Letter_Hit>, count> hits;
    std::size_t total = 0;
    for (std::size_t i = 0; i < cat.apps.size(); ++i) {
        const App& a = cat.apps[i];
        // Only letters the app's texts hold can score (`app_score` looks for them first).
        std::array<bool, count> held{};
        for (const std::string* t : {&a.all_lc, &a.pkg})
            for (char c : *t)
                if (c >= first_letter && c <= last_letter) held[std::size_t(c - first_letter)] = true;
        for (std::size_t k = 0; k < count; ++k) {
            if (!held[k] || (words[k][0] >= 'A' && words[k][0] <= 'Z')) continue;  // a query is lower-cased
            const std::int64_t s = app_score(a, std::span(&words[k], 1));
            if (s < 0) continue;
            hits[k].push_back({static_cast<std::uint32_t>(i), static_cast<std::int32_t>(s)});
            ++total;
        }
    }
    cat.letter_hits.reserve(total);
    cat.letter_starts.reserve(count + 1);
    for (const auto& h : hits) {
        cat.letter_starts.push_back(static_cast<std::uint32_t>(cat.letter_hits.size()));
        cat.letter_hits.insert(cat.letter_hits.end(), h.begin(), h.end());
    }
    cat.letter_starts.push_back(static_cast<std::uint32_t>(cat.letter_hits.size()));
    cat.letter_apps = cat.apps.size();
}

std::int64_t popularity_score(const App& a) {
    double pop = a.pop_flat > 0 ? double(a.pop_flat) : double(a.pop_deb) / 2;
    return static_cast<std::int64_t>(pop * 1000) + std::min<std::int64_t>(a.langs, 80) / 4;
}

std::vector<std::int64_t> explore_picks(std::span<const App> apps, std::size_t n) {
    std::vector<Hit> picks;
    picks.reserve(256);
    for (std::size_t i = 0; i < apps.size(); ++i)
        if (!apps[i].icon.empty() && !apps[i].summary.empty())
            picks.push_back({static_cast<std::int64_t>(i), popularity_score(apps[i])});
    std::stable_sort(picks.begin(), picks.end(), [](const Hit& x, const Hit& y) { return x.score > y.score; });
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < picks.size() && i < n; ++i) out.push_back(picks[i].index);
    return out;
}

bool by_popular(const App& a, const App& b) { return popularity_score(a) > popularity_score(b); }

void relist(const Catalog* cat, Show page, int category, std::string_view query, std::vector<std::int64_t>& list) {
    list.clear();
    if (!cat) return;
    const auto& apps = cat->apps;
    if (!ostel::ucd::trim_white_space(query).empty()) {
        list = search(*cat, query);
        return;
    }
    auto app = [&](std::int64_t i) -> const App& { return apps[static_cast<std::size_t>(i)]; };
    for (std::size_t i = 0; i < apps.size(); ++i) {
        const App& a = apps[i];
        bool in = false;
        if (page == Show::Installed) {
            in = a.deb_installed || a.flat_installed;
        } else if (page == Show::Updates) {
            in = a.deb_upgradable || a.flat_upgradable;
        } else if (page == Show::Category) {
            const Category& c = CATEGORIES[static_cast<std::size_t>(std::clamp(category, 0, 9))];
            for (const auto& have : a.categories)
                for (std::string_view want : c.names)
                    if (!want.empty() && have == want) in = true;
        }
        if (in) list.push_back(static_cast<std::int64_t>(i));
    }
    if (page == Show::Installed) {
        std::stable_sort(list.begin(), list.end(),
                         [&](std::int64_t x, std::int64_t y) { return app(x).name_lc < app(y).name_lc; });
    } else if (page == Show::Updates || page == Show::Category) {
        std::stable_sort(list.begin(), list.end(),
                         [&](std::int64_t x, std::int64_t y) { return by_popular(app(x), app(y)); });
    }
}

}  // namespace veska_store
