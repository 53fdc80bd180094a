// Where the user's files go: the XDG base folders, the runtime folder, the system's data and
// settings folders, and the user's own folders of user-dirs.dirs. A folder variable counts
// only when it holds an absolute path; a relative one is ignored, as when it is unset.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace xdg {

// The value of an environment variable; empty when it is unset.
std::string env(const char* name);
// HOME when it is an absolute path; empty otherwise.
std::string home();

// The user's base folders: the variable when it is an absolute path, else the folder under
// HOME; empty when neither says where.
std::string config_home();  // XDG_CONFIG_HOME, else ~/.config
std::string data_home();    // XDG_DATA_HOME, else ~/.local/share
std::string state_home();   // XDG_STATE_HOME, else ~/.local/state
std::string cache_home();   // XDG_CACHE_HOME, else ~/.cache
// XDG_RUNTIME_DIR when it is an absolute path; empty otherwise, never a guessed shared folder
// such as /tmp where another user could plant files.
std::string runtime_dir();

// The system's folders, the most important first: the absolute entries of XDG_DATA_DIRS
// (else /usr/local/share and /usr/share) and of XDG_CONFIG_DIRS (else /etc/xdg).
std::vector<std::string> data_dirs();
std::vector<std::string> config_dirs();

// One of the user's folders as user-dirs.dirs in config_home() names it: `name` is the word
// between "XDG_" and "_DIR" ("PICTURES", "DOWNLOAD"). "$HOME" at its start stands for home();
// a value that is not then an absolute path is ignored. Else home() joined with `fallback`
// ("Pictures"); empty without a home.
std::string user_dir(std::string_view name, std::string_view fallback);
// The same read from the text of a user-dirs.dirs, with `home` for "$HOME"; empty when the
// text names no usable folder.
std::string user_dir_in(std::string_view text, std::string_view name, std::string_view home);

}  // namespace xdg
