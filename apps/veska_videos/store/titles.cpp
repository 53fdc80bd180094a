// Titles made from file names.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <format>
#include <string>
#include <vector>

#include "apps/conf/conf.hpp"
#include "apps/veska_videos/core/state.hpp"
#include "apps/veska_videos/store/store.hpp"

namespace veska_videos {

namespace {

// Turns paths into titles and watch positions into short texts of the time left. pretty_title
// starts from display_name, which cuts the folder and the extension, and keeps words until junk
// knows one as a release tag. Nothing here holds state, but file_name returns a view into the
// caller's text, which has to outlive it.
constexpr std::array<std::string_view, 40> junk_words{
    "2160p",  "1080p", "1080i",  "720p",    "576p",  "480p",  "4k",   "uhd",    "web-dl", "webdl",
    "webrip", "web",   "bluray", "blu-ray", "bdrip", "brrip", "hdtv", "dvdrip", "hdrip",  "x264",
    "x265",   "h264",  "h265",   "h.264",   "h.265", "hevc",  "avc",  "xvid",   "divx",   "aac",
    "ac3",    "dts",   "ddp5.1", "dd5.1",   "hdr",   "hdr10", "dv",   "remux",  "proper", "repack"};

// Compares in lower case without outer brackets and dashes, so "[1080p]" matches "1080p"; entries
// in the list must be lower case. The list's size must equal its entries: a spare one would be
// empty and match a lone dash, which is stripped to nothing.
bool junk(std::string_view word) {
    std::string w(word);
    // std::tolower is undefined for negative values, hence the unsigned char.
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto strip = [](char c) { return c == '[' || c == ']' || c == '(' || c == ')' || c == '-'; };
    while (!w.empty() && strip(w.front())) w.erase(w.begin());
    while (!w.empty() && strip(w.back())) w.pop_back();
    if (std::ranges::find(junk_words, std::string_view(w)) != junk_words.end()) return true;
    // A codec with a group's name joined on, such as "x264-GROUP".
    for (std::string_view joined : {"x264-", "x265-", "h264-", "hevc-"})
        if (w.starts_with(joined)) return true;
    return false;
}

}  // namespace

std::string_view file_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string display_name(std::string_view path) {
    const std::string_view name = file_name(path);
    const std::size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string pretty_title(std::string_view media_title, std::string_view path) {
    const std::string_view title = conf::trim(media_title);
    const std::string base = display_name(path);
    if (!title.empty() && title != file_name(path) && title != base) return std::string(title);
    std::string name = base;
    // A name that has spaces keeps its dots and underscores, as they aren't its word breaks.
    if (name.find(' ') == std::string::npos) {
        std::ranges::replace(name, '.', ' ');
        std::ranges::replace(name, '_', ' ');
    }
    // These views point into name, which must not change from here on.
    std::vector<std::string_view> words;
    std::string_view rest = name;
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(" \t\n\r\f\v");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        // The last word has no space after it; min turns npos into the length left.
        const std::size_t end = std::min(rest.find_first_of(" \t\n\r\f\v"), rest.size());
        words.push_back(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0 && (words[i].starts_with('[') || junk(words[i]))) break;
        if (i > 0) out += ' ';
        out += words[i];
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '-')) out.pop_back();
    // A name such as "- 1080p" leaves nothing after trimming and is shown whole.
    return out.empty() ? base : out;
}

std::string left_name(double at, double duration) {
    // Written this way round, the test catches NaN as well as zero.
    if (!(duration > 0)) return "at " + clock(at);
    // Rounds to the nearest minute: 90 seconds give 2, and under 30 give "Nearly done". 3,900
    // seconds give 65, shown as "1h 05m left".
    const auto minutes = static_cast<std::int64_t>((duration - at) / 60 + 0.5);
    if (minutes < 1) return "Nearly done";
    if (minutes < 60) return std::format("{} min left", minutes);
    return std::format("{}h {:02}m left", minutes / 60, minutes % 60);
}

}  // namespace veska_videos
