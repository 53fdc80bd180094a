// Reading a window's location: the listing job, its request, and the two reads of a real
// folder (names only, and whole with sizes and times).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "apps/veska_files/listing/entry.hpp"
#include "veska/run/job.hpp"

namespace veska_files {

// A folder this large (or on a network mount) gets a names-only result first.
inline constexpr std::size_t partial_at = 1500;

struct Load_Request {
    std::int64_t seq = 0;
    std::string path;
    std::int64_t win = 0;
    // When the path is not an existing folder, list this one instead (a window opened on
    // a path that the UI thread did not check); empty: report the error.
    std::string fallback;
};

struct Read_Result {
    std::vector<File_Entry> entries;
    std::string err;  // "Can't read %s: %v"; empty on success
};
// The whole folder, links not followed; stops early (with what it has) when `stop` is set.
Read_Result read_entries(const std::string& folder, const std::atomic<bool>* stop = nullptr);
// Names and folder marks from the directory records alone; false when it cannot be opened.
bool read_names(const std::string& folder, std::vector<File_Entry>& out, const std::atomic<bool>* stop = nullptr);
// The names of the folder's ".hidden" (a regular file, capped, never a FIFO).
std::unordered_set<std::string> hidden_names(const std::string& folder);
// "Permission_Denied", "Not_Exist", …, else the errno's symbol ("ENOTDIR").
std::string error_name(int code);
// The bytes free to an ordinary user on the file system holding the path.
bool disk_usage(const std::string& path, float& used_frac, std::int64_t& total, std::int64_t& avail);

// The listing job: posts Loaded (a partial one first for large or network folders).
void load_work(veska::Job& job);

}  // namespace veska_files
