// Stand-ins for outside programs in tests: each writes its name and arguments, one line a
// call, to one log, and is found first on PATH while the record lives.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace morrin_panel_test {

struct Shims {
    testkit::Temp_Dir dir;
    testkit::Env_Guard env;
    std::filesystem::path log = dir.path / "calls.log";
    explicit Shims(std::initializer_list<const char*> names) {
        for (const char* n : names) add(n, "");
        const char* path = std::getenv("PATH");
        env.set("PATH", dir.path.string() + ":" + (path ? path : "/usr/bin:/bin"));
    }
    // `then`: more shell lines the stand-in runs after writing its line (its output, say).
    void add(const char* name, const std::string& then) {
        std::filesystem::path f = dir.path / name;
        std::ofstream(f) << "#!/bin/sh\necho \"" << name << " $*\" >> '" << log.string() << "'\n" << then << "\n";
        std::filesystem::permissions(f, std::filesystem::perms::owner_all);
    }
    std::string calls() const {
        std::ifstream f(log);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // Waits for a call line holding `text`.
    bool wait_call(const std::string& text) const {
        return testkit::wait_for([&] { return calls().find(text) != std::string::npos; },
                                 std::chrono::milliseconds(10000));
    }
};

}  // namespace morrin_panel_test
