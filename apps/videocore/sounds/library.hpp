// The sounds offered to put under a video: the user's sounds folder searched by words in
// file names, the answers of the online sound search (cached for the day) with the credit
// file kept beside each download, and the media files found in folders dropped on the editor.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/videocore/model/project.hpp"

namespace videocore {

// The sound files (".mp3", ".wav", …) of the folder and three levels below whose lowered
// names hold every word of the query, sorted by their lowered paths.
std::vector<std::string> my_sounds(const std::string& folder, std::string_view query);

// "<root>/openverse/YYYYMMDD-<hash>.json": one cache file per query (trimmed and lowered),
// licence option and day (UTC).
std::string search_cache_path(std::string_view root, std::string_view query, bool all_licences,
                              std::time_t now = std::time(nullptr));

// One result of the sound search as the editor shows it.
struct Sound_Result {
    std::string id, title, creator, url, landing;
    Licence licence = Licence::Unknown;
    std::string licence_url, credit;
    Time length = 0;
};
struct Reply {
    std::int64_t result_count = 0;
    std::vector<Sound_Result> results;
};
// The search service's JSON answer (as kept in the cache file); nullopt when it is not one.
std::optional<Reply> reply_parse(std::string_view json);

// The previews cache's file of an online sound, "<root>/previews/<id>-<hash>.mp3": the id's
// letters, digits and dashes for the eye, and a hash of the whole id so that two ids that
// differ only in other characters never share a file.
std::string preview_path(std::string_view root, std::string_view id);

// A text safe as a file name: no quotes, * / : < > ? \ | or control characters, trimmed,
// "Sound" when nothing is left, at most 80 bytes cut at a character boundary.
std::string clean(std::string_view text);
// Where a download is stored: "<folder>/<title> — <creator>.mp3", or " (2)", " (3)", …
// before ".mp3" when the name is taken by another sound; the existing path when the sound
// there has this result's id.
std::string download_name(const std::string& folder, const Sound_Result& r);

// The credit kept beside a downloaded sound, "<sound>.credit".
struct Sound_Credit {
    std::string id, title, creator;
    Licence licence = Licence::Unknown;
    std::string licence_url, source, attribution;
};
std::optional<Sound_Credit> credit_parse(std::string_view json);
std::optional<Sound_Credit> credit_read(const std::string& sound_path);
std::string credit_text(const Sound_Result& r);
bool credit_write(const std::string& sound_path, const Sound_Result& r);

// The media files of dropped paths: folders read to two levels below them in name order,
// other dropped files taken as they are; at most 300.
struct Dropped {
    std::vector<std::string> files;
    int skipped = 0;   // files that are not media
    bool cut = false;  // more than 300 were found
};
inline constexpr std::size_t MAX_DROPPED = 300;
Dropped media_in_folders(const std::vector<std::string>& paths);

}  // namespace videocore
