/*
 * Finds out what arguments a desktop entry gives its program by really running the command line
 * from open_commands in a shell. A temporary folder put first on PATH holds a script under the
 * program's name that prints its own words, and the captured output is split back into a list.
 * source_entry only builds the path of an entry in the source tree.
 */
#include "apps/appdb/testing/entry_argv.hpp"

#include <sys/stat.h>

#include <fstream>

#include "apps/appdb/appdb.hpp"
#include "apps/appdb/exec.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace appdb_testing {

std::vector<std::string> entry_argv(const std::string& entry, const std::string& file) {
    const auto app = appdb::parse_desktop(entry, false);
    if (!app) return {};
    const std::vector<std::string> lines = appdb::open_commands(*app, {file});
    const auto words = appdb::exec_words(app->exec_raw);
    if (lines.size() != 1 || !words || words->empty()) return {};
    // The program the line starts, in a folder first on PATH: it prints its words.
    testkit::Temp_Dir bin;
    // The shell searches PATH only for a name without a slash, so this relies on Exec naming a
    // bare program.
    const std::string program = (bin.path / (*words)[0].text).string();
    // printf repeats its format for each argument, ending each with a NUL, so spaces and line
    // breaks inside an argument survive.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\"\n";
    ::chmod(program.c_str(), 0755);
    const std::string path = bin.path.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    spawn::Options o{.argv = spawn::sh_argv(lines[0]),
                     .env = spawn::env_with(std::vector<std::string>{"PATH=" + path}),
                     .out = spawn::Output::Capture};
    auto r = spawn::run(o, std::chrono::seconds(30));
    if (!r || !r->exit.exited || r->exit.code != 0) return {};
    std::vector<std::string> out;
    for (std::size_t at = 0; at < r->out.size();) {
        const std::size_t nul = r->out.find('\0', at);
        if (nul == std::string::npos) break;
        out.push_back(r->out.substr(at, nul - at));
        at = nul + 1;
    }
    // The script's $0 is its full path in the temporary folder, so the name from the Exec line is
    // put back.
    if (!out.empty()) out[0] = (*words)[0].text;
    return out;
}

std::string source_entry(const std::string& package, const std::string& id) {
    return (testkit::source_dir() / "apps" / package / "data" / (id + ".desktop")).string();
}

}  // namespace appdb_testing
