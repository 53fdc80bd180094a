// Shared fixtures: repositories in the test's private HOME with cheap keys.
#pragma once

#include "apps/backupcore/backupcore.hpp"

#include <filesystem>
#include <string>

namespace backupcore::test {

inline const Kdf_Params cheap_kdf{64, 1, 4};
inline const std::string password = "correct horse battery";

// A folder under HOME (as root, testkit::root_only_home's), empty.
std::string fresh_dir(const std::string& name);
// A new repository with one password key file, unlocked, its index loaded; small
// chunk sizes unless told otherwise.
Repo_Ptr make_repo(const std::string& folder, bool small_chunks = true);
Repo_Ptr reopen(const std::string& folder);
void write_text(const std::string& path, std::string_view text);
std::string read_text(const std::string& path);
Bytes pseudo_random(std::size_t n, std::uint64_t seed);
void flip_byte(const std::string& path, std::int64_t offset);  // negative: from the end

}  // namespace backupcore::test
