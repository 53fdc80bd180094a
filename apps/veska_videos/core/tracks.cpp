// Tracks as users see them: their labels with language names from a built-in table, the
// user's languages for the helper's subtitle choice, and cycling through the subtitle or
// sound tracks by key.
#include <algorithm>
#include <format>

#include "apps/veska_videos/core/state.hpp"
#include "apps/veska_videos/player/player.hpp"
#include "apps/veska_videos/store/store.hpp"

namespace veska_videos {

namespace {

// Codes are in lower case, and `other` is empty where a language has no further code. Lookups
// compare exactly, so callers must bring the code into lower case first.
struct Language {
    std::string_view two, three, other, name;
};
// The first matching row wins. "nob" and "fil" stand in the `other` column, so they give a label
// but don't match when language_of() is called without `others`.
constexpr Language languages[] = {
    {"en", "eng", "", "English"},       {"fr", "fra", "fre", "French"},       {"de", "deu", "ger", "German"},
    {"es", "spa", "", "Spanish"},       {"it", "ita", "", "Italian"},         {"pt", "por", "", "Portuguese"},
    {"nl", "nld", "dut", "Dutch"},      {"sv", "swe", "", "Swedish"},         {"no", "nor", "nob", "Norwegian"},
    {"da", "dan", "", "Danish"},        {"fi", "fin", "", "Finnish"},         {"is", "isl", "ice", "Icelandic"},
    {"pl", "pol", "", "Polish"},        {"cs", "ces", "cze", "Czech"},        {"sk", "slk", "slo", "Slovak"},
    {"hu", "hun", "", "Hungarian"},     {"ro", "ron", "rum", "Romanian"},     {"bg", "bul", "", "Bulgarian"},
    {"el", "ell", "gre", "Greek"},      {"ru", "rus", "", "Russian"},         {"uk", "ukr", "", "Ukrainian"},
    {"hr", "hrv", "", "Croatian"},      {"sr", "srp", "", "Serbian"},         {"sl", "slv", "", "Slovenian"},
    {"tr", "tur", "", "Turkish"},       {"ar", "ara", "", "Arabic"},          {"he", "heb", "", "Hebrew"},
    {"fa", "fas", "per", "Persian"},    {"hi", "hin", "", "Hindi"},           {"bn", "ben", "", "Bengali"},
    {"ta", "tam", "", "Tamil"},         {"te", "tel", "", "Telugu"},          {"ur", "urd", "", "Urdu"},
    {"th", "tha", "", "Thai"},          {"vi", "vie", "", "Vietnamese"},      {"id", "ind", "", "Indonesian"},
    {"ms", "msa", "may", "Malay"},      {"tl", "tgl", "fil", "Filipino"},     {"zh", "zho", "chi", "Chinese"},
    {"ja", "jpn", "", "Japanese"},      {"ko", "kor", "", "Korean"},          {"cy", "cym", "wel", "Welsh"},
    {"ga", "gle", "", "Irish"},         {"gd", "gla", "", "Scottish Gaelic"}, {"ca", "cat", "", "Catalan"},
    {"eu", "eus", "baq", "Basque"},     {"gl", "glg", "", "Galician"},        {"et", "est", "", "Estonian"},
    {"lv", "lav", "", "Latvian"},       {"lt", "lit", "", "Lithuanian"},      {"sq", "sqi", "alb", "Albanian"},
    {"mk", "mkd", "mac", "Macedonian"}, {"bs", "bos", "", "Bosnian"},         {"af", "afr", "", "Afrikaans"},
    {"sw", "swa", "", "Swahili"},       {"la", "lat", "", "Latin"},           {"eo", "epo", "", "Esperanto"},
};

// Changes ASCII letters alone and does not ask the locale; the bytes of other UTF-8 characters
// pass through untouched.
std::string lower(std::string_view t) {
    std::string out(t);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::string upper(std::string_view t) {
    std::string out(t);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// The result is a view into the argument's storage and must not outlive it. For " DE " the first
// kept index is 1 and the last 2, which gives a length of 2.
std::string_view trim(std::string_view t) {
    const std::size_t a = t.find_first_not_of(" \t\r\n\f\v");
    if (a == std::string_view::npos) return {};
    return t.substr(a, t.find_last_not_of(" \t\r\n\f\v") - a + 1);
}

// The code cut at its first separator when that is not its first character.
std::string_view cut_at(std::string_view code, std::string_view separators) {
    // "pt-br" is cut at index 2 to "pt"; "_x" has its separator at index 0 and stays whole,
    // because cutting there would leave nothing. The result views the argument's storage.
    const std::size_t at = code.find_first_of(separators);
    return at == std::string_view::npos || at == 0 ? code : code.substr(0, at);
}

// The table's row of a two- or three-letter code (with `others`, the second three-letter
// codes too, matched by length).
const Language* language_of(std::string_view code, bool others) {
    // The pointer leads into the constant table and stays valid; null means that no row has the
    // code.
    for (const Language& l : languages)
        if ((code.size() == 3 && l.three == code) || (code.size() == 2 && l.two == code) ||
            (others && !l.other.empty() && code.size() == l.other.size() && l.other == code))
            return &l;
    return nullptr;
}

// A replaced track stays in the list but is left out of cycling and of the numbering. The map's
// keys are the ids of the tracks replaced.
bool shown(const State& s, const Track& t) {
    return !s.replaced.contains(t.id);
}

}  // namespace

// Puts the label together from language and title, falls back to the number, and adds the marks in
// brackets at the end. A Sub track "en" with forced set gives "English (forced)".
std::string track_label(const Track& t, int number) {
    const std::string code = lower(trim(t.lang));
    std::string name;
    // These three codes stand for no known language, so they are treated like an empty one and the
    // title or number takes over.
    if (!code.empty() && code != "und" && code != "unk" && code != "zxx") {
        // Cut for the lookup alone: "en-us" finds the row of "en", while a code without a row is
        // shown in full in capitals.
        const Language* l = language_of(cut_at(code, "-_"), true);
        name = l ? std::string(l->name) : upper(t.lang);
    }
    std::string title(trim(t.title));
    if (t.external && title.empty()) title = std::string(file_name(t.external_filename));
    std::string label = name;
    // A title that merely repeats the language's name or code is dropped, whatever its case, so
    // "English" on an "en-US" track isn't shown twice.
    if (!title.empty() && lower(title) != lower(name) && lower(title) != lower(t.lang))
        label += (label.empty() ? "" : " \u2014 ") + title;
    if (label.empty()) label = std::format("Track {}", number);
    std::string marks;
    const auto mark = [&](std::string_view m) { marks += (marks.empty() ? "" : ", ") + std::string(m); };
    // Searched in the finished label, so a title such as "English SDH" already counts as the mark.
    const std::string low = lower(label);
    if (t.hearing_impaired && low.find("sdh") == std::string::npos) mark("SDH");
    if (t.forced && low.find("forced") == std::string::npos) mark("forced");
    // Mono and stereo get no mark. 6 and 8 channels have their usual names, and 4 reads "4
    // channels".
    if (t.kind == Track_Kind::Audio && t.channels >= 3)
        mark(t.channels == 6 ? "5.1" : t.channels == 8 ? "7.1" : std::format("{} channels", t.channels));
    return marks.empty() ? label : std::format("{} ({})", label, marks);
}

void user_languages_add(std::vector<std::string>& out, std::string_view entry) {
    // Must be a string and not a view: cut_at() returns a view into the temporary from lower(),
    // which is gone after this statement.
    const std::string code(cut_at(lower(entry), "_.@-"));
    // "C.UTF-8" has become "c" by now. These locales name no language, so they add nothing.
    if (code.empty() || code == "c" || code == "posix") return;
    // Keeps the order in which the languages came and skips empty codes and those already there.
    const auto add = [&](std::string_view c) {
        if (!c.empty() && std::ranges::find(out, c) == out.end()) out.emplace_back(c);
    };
    // Without the `other` column a code like "fil" is not widened to its row's codes and is added
    // as it stands below. "fra" matches and adds fr, fra and fre.
    if (const Language* l = language_of(code, false)) {
        add(l->two);
        add(l->three);
        add(l->other);
    } else {
        out.push_back(code);
    }
}

void default_sub(State& s) {
    // An empty list returns before the flag is set, so the first list with tracks is the one that
    // counts.
    if (s.default_sub_done || s.tracks_chosen || s.tracks.empty()) return;
    // Set before the search, so a list without a default subtitle uses up the one try as well.
    s.default_sub_done = true;
    const Track* pick = nullptr;
    for (const Track& t : s.tracks) {
        if (t.kind != Track_Kind::Sub) continue;
        // Returns even if a default was already found earlier in the list, since a subtitle is
        // showing.
        if (t.selected) return;
        if (t.is_default && !pick) pick = &t;
    }
    // Just a request: `sid` is left alone, and `tracks_chosen` too, as this is not the user's
    // choice.
    if (pick) player_send(s, {"set", "sid", std::to_string(pick->id)});
}

// Steps to the next track of the kind, wrapping at the end. The current id is not changed here but
// by the helper's report, so a second call before that report asks for the same track again.
Cmd cycle(State& s, Track_Kind kind) {
    std::vector<std::int64_t> ids;
    // 0 stands for off. Sound has no such entry, so cycling never turns it off this way.
    if (kind == Track_Kind::Sub) ids.push_back(0);
    for (const Track& t : s.tracks)
        if (t.kind == kind && shown(s, t)) ids.push_back(t.id);
    const bool subs = kind == Track_Kind::Sub;
    // Less than two candidates leave nothing to change to: for subtitles that is "off" alone, for
    // sound a single track or none.
    if (ids.size() < 2) return note(s, subs ? "No subtitles" : "No other sound");
    const std::int64_t now = subs ? s.sid : s.aid;
    // An unknown current id counts as the first candidate, so subtitles then go to the first track
    // and not to off.
    std::size_t at = 0;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == now) at = i;
    // With the candidates 0, 1 and 3 and 3 showing, the index goes from 2 back to 0, which is off.
    const std::int64_t next = ids[(at + 1) % ids.size()];
    player_send(s, {"set", subs ? "sid" : "aid", next == 0 ? std::string("no") : std::to_string(next)});
    // From here on default_sub() leaves the user's choice alone.
    s.tracks_chosen = true;
    if (next == 0) return note(s, "Subtitles off");
    // Counts from 1 over the shown tracks of this kind, so a replaced track leaves no gap in the
    // numbers.
    int number = 0;
    for (const Track& t : s.tracks) {
        if (t.kind != kind || !shown(s, t)) continue;
        ++number;
        if (t.id == next) return note(s, std::format("{}: {}", subs ? "Subtitles" : "Sound", track_label(t, number)));
    }
    return {};
}

}  // namespace veska_videos
