// An app's screenshots: downloaded once into the store's cache folder, kept there until
// neither written nor read for 30 days, and decoded in the sandboxed picture decoder.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace veska {
struct Job;
}

namespace veska_store {

inline constexpr int shot_side_max = 1200;
inline constexpr std::chrono::hours shot_keep{24 * 30};

// "$XDG_CACHE_HOME/tanvo-store/shots", else "$HOME/.cache/tanvo-store/shots".
std::string shots_dir();
// The cached file of a URL: the folder and the 64-bit FNV-1a of its bytes, "%016x.img".
std::string shot_path(std::string_view url);
// Whether curl may be handed the URL: http or https only, so no other scheme and no
// option ("-o…") reaches it.
bool shot_url_ok(std::string_view url);
// Deletes the cache's regular files neither written nor read since `keep` ago.
void shots_prune(std::chrono::system_clock::duration keep = shot_keep);
// Job work (data: the URL as a std::string): posts one `Shot_Ready`, its picture null when
// the download or the decoding failed.
void shot_work(veska::Job& job);

}  // namespace veska_store
