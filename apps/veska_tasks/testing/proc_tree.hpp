// A fake /proc and /sys for the samplers' tests: files written under a folder of the test's
// own, and process stat lines with the fields the samplers read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "testkit/testkit.hpp"

namespace veska_tasks::testing {

struct Tree {
    testkit::Temp_Dir dir{"tasks"};
    std::string path(std::string_view name = {}) const { return (dir.path / name).string(); }
    void put(const std::string& name, std::string_view text) const {
        std::filesystem::create_directories((dir.path / name).parent_path());
        std::ofstream(dir.path / name, std::ios::binary) << text;
    }
};

struct Stat {
    std::int64_t pid = 0;
    std::string comm = "x";
    char state = 'S';
    std::int64_t ppid = 1;
    std::uint64_t utime = 0, stime = 0;
    std::int64_t threads = 1;
    std::uint64_t start = 100;
    std::int64_t rss = 10;
    int fields = 50;  // after the name
};
// "pid (comm) S ppid …" with `fields` fields after the name.
inline std::string stat_line(const Stat& s) {
    std::string out = std::to_string(s.pid) + " (" + s.comm + ")";
    for (int f = 3; f < 3 + s.fields; ++f) {
        out += ' ';
        switch (f) {
            case 3: out += s.state; break;
            case 4: out += std::to_string(s.ppid); break;
            case 14: out += std::to_string(s.utime); break;
            case 15: out += std::to_string(s.stime); break;
            case 20: out += std::to_string(s.threads); break;
            case 22: out += std::to_string(s.start); break;
            case 24: out += std::to_string(s.rss); break;
            default: out += '0';
        }
    }
    return out + "\n";
}

}  // namespace veska_tasks::testing
