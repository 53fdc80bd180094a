// The shell's table of installed applications, built whole on a job thread and handed to
// the loop thread: the application database's list, and the external applets found in
// the same folders (desktop entries with X-Tanvo-Applet=true).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apps/appdb/appdb.hpp"
#include "veska/run/job.hpp"

namespace tanvo_shell {

struct Applet_Entry {
    std::string name;  // the entry's Name, else its id
    std::string exec;  // the Exec line without field codes
    friend bool operator==(const Applet_Entry&, const Applet_Entry&) = default;
};
using Applet_Table = std::map<std::string, Applet_Entry, std::less<>>;

struct App_Db {
    std::shared_ptr<const appdb::App_List> list;
    Applet_Table applets;  // by desktop id
};

// The applets under the application folders, in their order: the first folder that has
// a file of an id decides, also when that file is no applet; three folder levels down.
Applet_Table scan_applets(const std::vector<std::string>& dirs);

// The folders that show changes to `dirs`: for each, the nearest folder that exists (the
// path itself, else its parent, and so on), once each; never the root, so a path only the
// root would show is left out.
std::vector<std::string> watch_dirs(const std::vector<std::string>& dirs);

// The job of a scan: the database's scan and the applets, posted as Apps_Scanned.
void apps_scan_work(veska::Job& job);

}  // namespace tanvo_shell
