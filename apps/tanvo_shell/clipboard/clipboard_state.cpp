/*
 * Works out which history entries are shown and how each is described, reading the shell state
 * without changing it. clip_shown ties the rules together: it applies the filter, then looks for
 * the query's words in the same label and detail text the other functions build. Its result holds
 * indices into the current snapshot, so it is valid only until that snapshot is replaced.
 */
#include "apps/tanvo_shell/clipboard/clipboard_state.hpp"

#include <algorithm>
#include <cstdio>

#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "veska/text/font_index.hpp"

namespace tanvo_shell {
namespace {

constexpr std::string_view white = " \t\r\n\f\v";

std::size_t code_points(std::string_view s) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "é", two bytes long,
    // counts as one.
    return std::size_t(std::ranges::count_if(s, [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

std::string size_text(std::int64_t bytes) {
    char buf[48];
    // 1023 gives "1023 bytes", 1536 gives "1.5 KB" and 1048576 gives "1.0 MB".
    if (bytes <= 1023)
        std::snprintf(buf, sizeof buf, "%lld bytes", (long long)bytes);
    else if (bytes <= 1'048'575)
        std::snprintf(buf, sizeof buf, "%.1f KB", double(bytes) / 1024);
    else
        std::snprintf(buf, sizeof buf, "%.1f MB", double(bytes) / 1'048'576);
    return buf;
}

}  // namespace

std::string_view clip_trim(std::string_view s) {
    std::size_t a = s.find_first_not_of(white);
    if (a == std::string_view::npos) return {};
    return s.substr(a, s.find_last_not_of(white) - a + 1);
}

std::uint64_t clip_entry_key(std::string_view id) {
    std::uint64_t h = fnv1a(id);
    // A hash of 0 becomes 1, because events use 0 for "no entry named".
    return h ? h : 1;
}

// The pointer reaches into the snapshot and must not be kept past its replacement.
const Clip_Entry* clip_find(const State& s, std::uint64_t key) {
    if (!s.clip.store) return nullptr;
    for (const Clip_Entry& e : s.clip.store->entries)
        if (clip_entry_key(e.id) == key) return &e;
    return nullptr;
}

std::string clip_label(const Clip_Entry& e) {
    if (e.kind == Clip_Kind::Image) return "Image";
    std::string_view t = clip_trim(e.text);
    return t.empty() ? "(spaces)" : std::string(t);
}

std::string clip_detail(const Clip_Entry& e) {
    switch (e.kind) {
        case Clip_Kind::Text:
            // `text` holds at most the first 600 bytes, so characters can be counted only when the
            // whole item fits; longer items show their size.
            if (e.bytes <= 600) return "Text · " + std::to_string(code_points(e.text)) + " characters";
            return "Text · " + size_text(e.bytes);
        case Clip_Kind::Command:
            return "Command";
        case Clip_Kind::Link: {
            std::string_view t = clip_trim(e.text);
            if (std::size_t p = t.find("://"); p != std::string_view::npos) t.remove_prefix(p + 3);
            return "Link · " + std::string(t.substr(0, t.find_first_of("/?#")));
        }
        case Clip_Kind::Email:
            return "Email address";
        case Clip_Kind::Colour:
            return "Colour";
        case Clip_Kind::Image:
            if (e.width > 0) return "Image · " + std::to_string(e.width) + " × " + std::to_string(e.height);
            return "Image";
    }
    return {};
}

bool clip_filter_keeps(Clip_Filter f, const Clip_Entry& e) {
    switch (f) {
        case Clip_Filter::All:
            return true;
        case Clip_Filter::Pinned:
            return e.pinned;
        case Clip_Filter::Text:
            // Commands, email addresses and colours count as text too.
            return e.kind != Clip_Kind::Link && e.kind != Clip_Kind::Image;
        case Clip_Filter::Links:
            return e.kind == Clip_Kind::Link;
        case Clip_Filter::Images:
            return e.kind == Clip_Kind::Image;
    }
    return true;
}

std::vector<int> clip_shown(const State& s) {
    std::vector<int> out;
    if (!s.clip.store) return out;
    std::vector<std::string> words;
    std::string query = veska::ascii_lower(clip_trim(s.clip_query));
    // For "git  push" the first round takes 0 to 3 and the second starts at 5. There `b` is npos,
    // so substr runs to the end and the loop stops.
    for (std::size_t i = 0; i < query.size();) {
        std::size_t a = query.find_first_not_of(white, i);
        if (a == std::string::npos) break;
        std::size_t b = query.find_first_of(white, a);
        words.push_back(query.substr(a, b - a));
        i = b == std::string::npos ? query.size() : b;
    }
    const auto& entries = s.clip.store->entries;
    // Two passes put pinned entries first without disturbing store order: if only entry 1 of 0, 1,
    // 2 is pinned, the result is 1, 0, 2.
    for (bool pinned : {true, false})
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Clip_Entry& e = entries[i];
            if (e.pinned != pinned || !clip_filter_keeps(s.clip_filter, e)) continue;
            if (!words.empty()) {
                // The detail is searched as well, so "image 640" finds a picture 640 wide. Words
                // may match in any order.
                std::string hay = veska::ascii_lower(clip_label(e) + " " + clip_detail(e));
                if (!std::ranges::all_of(words, [&](const std::string& w) { return hay.find(w) != std::string::npos; }))
                    continue;
            }
            out.push_back(int(i));
        }
    return out;
}

}  // namespace tanvo_shell
