// The clipboard history's rules shared by its actions and its view: which entries show in
// which order under the filter and search, how an entry is named in events, and its
// one-line description.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apps/tanvo_shell/clipboard/clipboard_data.hpp"

namespace tanvo_shell {

struct State;

// `s` without the white space at either end.
std::string_view clip_trim(std::string_view s);
// The entry's key in events: FNV-1a of its id, never 0, so a click stays with its entry
// when the list is rebuilt in between.
std::uint64_t clip_entry_key(std::string_view id);
// The held entry with this key; null when none.
const Clip_Entry* clip_find(const State& s, std::uint64_t key);
// "Image", or the text trimmed, or "(spaces)".
std::string clip_label(const Clip_Entry& e);
// "Text · 12 characters", "Link · example.org", "Image · 640 × 480", …
std::string clip_detail(const Clip_Entry& e);
// Whether the filter keeps the entry.
bool clip_filter_keeps(Clip_Filter f, const Clip_Entry& e);
// Indices into the held entries in display order: pinned first, each in store order, those
// the filter keeps whose label and detail hold every word of the query.
std::vector<int> clip_shown(const State& s);

}  // namespace tanvo_shell
