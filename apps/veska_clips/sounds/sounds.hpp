// The sounds tab: the sounds folder's files matching the search words, the online search
// for openly licensed sounds (its answers cached for the day), previews, downloads with
// their credit files, and placing a sound on a free sound track.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_clips/core/msg.hpp"

namespace veska_clips {

// ---- the sounds folder (sounds/folder.cpp) ----
// The chosen folder, else "<HOME>/Music/Sound Effects".
std::string sounds_folder(const State& s);
// Walks the sounds folder for the query's words on a job; its answer fills `mine`.
Cmd snd_mine(State& s, std::string_view query);
// The most files a walk lists.
inline constexpr std::size_t mine_most = 2000;
Cmd snd_folder_picked(State& s, const veska::Files& f);

// ---- asking the service (sounds/search.cpp) ----
// The search service's address: TQ_CLIPS_OPENVERSE when set, else the public one.
std::string search_base();
// Whether plain-http addresses on 127.0.0.1 are taken (only with a test server named).
bool loopback_allowed();
// curl's arguments for one address: https only (http too on the loopback test server),
// redirects only to https, no file over `most_bytes`, `extra` before the address, which
// comes after "--".
std::vector<std::string> curl_argv(const std::string& url, int seconds, std::int64_t most_bytes,
                                   const std::vector<std::string>& extra);
// A result the search keeps: an id, and an https address (or the loopback test server's).
bool result_usable(const videocore::Sound_Result& r);
// A result's title as listed: trimmed, one pass of sound extensions cut, "Sound" when empty.
std::string result_title(std::string_view title);
Cmd snd_search(State& s);
void snd_found(State& s, msg::Snd_Found& m);
// The query in the search box, trimmed.
std::string snd_query_text(const State& s);

// ---- previews, downloads, placing (sounds/fetch.cpp) ----
Cmd snd_try(State& s, std::int64_t row, bool force);
Cmd snd_key(State& s, const veska::Key_Press& k);
Cmd snd_tried(State& s, msg::Snd_Tried& m);
void snd_tick(State& s);
Cmd snd_get(State& s, std::int64_t row, std::shared_ptr<Drop_Group> group);
Cmd snd_got(State& s, msg::Snd_Got& m);
Cmd snd_place(State& s, std::int64_t row);

}  // namespace veska_clips
