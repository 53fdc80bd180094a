// What a program of the desktop is started with to open a file, as the launcher and Open
// With start it: for the programs' tests that each opens what its entry hands over.
#pragma once

#include <string>
#include <vector>

namespace appdb_testing {

// The arguments (the program's name first) that the desktop entry at `entry` gets to open
// `file`: its Exec line expanded by appdb (a file URI for %u or %U) and run by /bin/sh as
// the launcher runs it, the program replaced by one that prints what it was given. Empty
// when the entry can't be read or takes no files.
std::vector<std::string> entry_argv(const std::string& entry, const std::string& file);

// The entry of one of the desktop's programs in the source tree ("tanvo-paint" →
// apps/veska_paint/data/tanvo-paint.desktop): `package` is the folder under apps/.
std::string source_entry(const std::string& package, const std::string& id);

// A file name with a space and a letter past ASCII in it, for the cases above.
inline constexpr const char* awkward_name = "caf\u00e9 au lait";

}  // namespace appdb_testing
