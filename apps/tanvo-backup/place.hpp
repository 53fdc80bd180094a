// Whether backups may go to a chosen folder, and how to find the place again: a drive by
// its file system's UUID, a network share by its address, anything else by its path.
// Folders inside the Home being backed up and the disk the computer runs from are refused.
#pragma once

#include <string>
#include <string_view>

namespace backuptool {

struct Place {
    std::string why;    // empty: backups may go there
    std::string mount;  // the folder that holds the backups folder
    std::string drive;  // the file system's UUID, for a drive
    std::string path;   // the folder, for a folder or share
    std::string uri;    // a share's address, when it has one
    std::string name;   // what the user sees
    std::string folder;  // the backups folder inside `mount`
    bool has = false;    // it holds backups already
};

// The chosen folder (a backups folder itself, or where one goes) and the home folder
// (may be empty). Reads the mount table, /dev/disk and /sys under the system root.
Place look_place(std::string_view chosen, std::string_view home);

}  // namespace backuptool
