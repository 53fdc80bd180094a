// Books the tests write: ZIP archives made by python3's zipfile from the files of a case.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "apps/bookcore/archive/zip.hpp"

namespace bookcore::fixtures {

using Files = std::vector<std::pair<std::string, std::string>>;

// The archive of the files in order, "mimetype" stored and the rest deflated.
Bytes zipped(const Files& files);
// The same written here, every member stored: for the fuzz drivers, which cannot start a
// process per input.
Bytes stored_zip(const Files& files);

}  // namespace bookcore::fixtures
