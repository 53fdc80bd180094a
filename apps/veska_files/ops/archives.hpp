// Archives taken apart and made as transfer jobs: extraction into a hidden folder inside
// the destination, the results put in place under free names; compression into a hidden
// part beside the new archive, moved to its name at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/ops/transfer.hpp"

struct archive;  // libarchive's reader

namespace veska_files {

// libarchive's passphrase callback (`data` an Arc_Pass) for one reading under a job: the
// job's password question, a new one after each password that didn't open the member;
// none once the user declined or the job is gone (`gave_up`). The last password lives in
// `buffer`, zeroed when replaced or freed.
struct Arc_Pass {
    std::int64_t job = 0;
    const std::string* archive = nullptr;
    secret::Bytes buffer;
    std::int64_t asked = 0;
    bool gave_up = false;
};
const char* arc_pass_cb(archive*, void* data);

// start_transfer with what an archive job carries besides its sources.
Cmd start_transfer_with(State& s, FS_Op op, const std::vector<std::string>& srcs, const std::string& dst,
                        Conflict_Policy policy, std::string label, Transfer_Extra extra);

// The first free name for `name` in `folder`: the name itself, then "stem 2.ext",
// "stem 3.ext", … (a file keeps its whole archive extension: "photos 2.tar.gz"; a
// folder's name is numbered whole).
std::string numbered_path(const std::string& folder, std::string_view name, bool is_dir);

// One archive taken apart into `dst` (the job's progress, flags and questions under `job`;
// 0: no job record). `inner` picks members (paths relative to `inner_dir`; none: all).
// The note is empty on success, else the words of what went wrong; `placed` is the path
// of what was put in place (the last picked member; the one item or the folder made).
struct Extracted {
    bool stopped = false;
    std::string note, placed;
};
Extracted extract_one(std::int64_t job, const std::string& archive, const std::string& dst,
                      const std::string& inner_dir, const std::vector<std::string>& inner);

// What came out into `tmp` put in `dst`: its one item moved out under a free name, or the
// folder itself renamed after the archive's stem. Picked members are moved out one by
// one from `tmp`/`inner_dir`. `err` is empty on success.
struct Delivered {
    std::string err, placed;
};
Delivered arc_deliver(const std::string& tmp, const std::string& dst, const std::string& archive);
Delivered arc_deliver_picked(const std::string& tmp, const std::string& dst, const std::string& inner_dir,
                             const std::vector<std::string>& inner);

// The job bodies: ends the job once.
void run_extract(const Transfer_Args& a);
void run_compress(const Transfer_Args& a);

// The archive kinds' extensions, by Arc_Format.
inline constexpr std::string_view ARC_FORMAT_EXT[] = {".zip", ".zip", ".7z", ".tar.gz", ".tar.xz", ".tar.zst",
                                                      ".tar.bz2"};

}  // namespace veska_files
