// The library kept between runs in the data folder: library.tsv (the tracks),
// unplayable.tsv (files without readable sound) and folders.conf (the music folders);
// and the converters between paths and file URIs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "apps/veska_music/library/library.hpp"

namespace veska_music {

// $XDG_DATA_HOME/tanvo/music, else $HOME/.local/share/tanvo/music.
std::string data_dir();
// "<data_dir>/covers-missed": album keys the online cover search found nothing for.
std::string missed_path();
// The keys of that file, one a line.
void missed_load(std::unordered_set<std::string>& missed);
// $XDG_CACHE_HOME/tanvo-music/art, else $HOME/.cache/tanvo-music/art.
std::string art_dir();

// The texts of the files, and the records read back from them. Paths (and art paths) have
// "\" , tab, line feed and carriage return escaped as "\\", "\t", "\n" and "\r"; other
// texts have tabs and line feeds as spaces.
std::string library_text(const std::vector<Track>& tracks);
std::vector<Track> library_parse(std::string_view text);
std::string unplayable_text(const std::vector<Unplayable>& list);
std::vector<Unplayable> unplayable_parse(std::string_view text);

// Whole-file replacement in the data folder; false when the old file stays.
bool library_save(const std::vector<Track>& tracks);
// False when the file could not be read (the tracks are then left as they are).
bool library_load(std::vector<Track>& tracks);
bool unplayable_save(const std::vector<Unplayable>& list);
void unplayable_load(std::vector<Unplayable>& list);

// $TANVO_MUSIC_DIR alone when set; else folders.conf's lines; else $HOME/Music.
void folders_load(std::vector<std::string>& folders);
bool folders_save(const std::vector<std::string>& folders);

// A path with "\\", tab, line feed and carriage return escaped, and back.
std::string path_escaped(std::string_view path);
std::string path_unescaped(std::string_view text);
// A whole file of the data folder: replaced safely (false when the old one stays), read.
bool data_file_save(std::string_view name, std::string_view text);
std::optional<std::string> data_file_read(std::string_view name);

std::string file_uri(std::string_view path);
// The path of a handed-over URI or path (uri::argument_path); empty for another address.
std::string uri_path(std::string_view text);

}  // namespace veska_music
