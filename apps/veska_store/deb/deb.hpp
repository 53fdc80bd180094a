// A Debian package file opened with the store: what it is, whether it suits this computer
// and how it compares with the installed version.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veska {
struct Job;
}

namespace veska_store {

namespace msg {
struct Deb_Ready;
}

struct Deb_Req {
    std::string path;  // as the store received it
};

// The fields of `dpkg-deb -f` output written into the record (Description's first line is
// the summary, its further lines the description, "." standing for an empty line).
void deb_read_fields(msg::Deb_Ready& d, std::string_view out);
// The full path of the file as the system resolves it once opened (links followed); nullopt
// when it cannot be opened. `deb_full_path` gives the path as given then.
std::optional<std::string> opened_path(std::string_view path);
std::string deb_full_path(std::string_view path);
// Reads the file and asks dpkg; `err` says why a file cannot be shown.
msg::Deb_Ready deb_read(std::string_view path);
// Job work: posts one `Deb_Ready`.
void deb_work(veska::Job& job);
void deb_free(msg::Deb_Ready& d);

}  // namespace veska_store
