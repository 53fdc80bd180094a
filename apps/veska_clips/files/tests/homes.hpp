// For the project-file tests: a private home with its configuration and data folders, and
// a project saved under it.
#pragma once

#include <filesystem>
#include <string>

#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/videocore/file/file.hpp"
#include "apps/videocore/tests/fixture.hpp"
#include <fstream>
#include <iterator>
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace veska_clips::testing {

// A whole file written, and read back (empty when there is none).
inline void write_file(const std::filesystem::path& p, std::string_view text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}
inline std::string file_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Home {
    testkit::Temp_Dir dir;
    testkit::Env_Guard env;
    Home() {
        env.set("HOME", dir.path.string());
        env.set("XDG_CONFIG_HOME", (dir.path / ".config").string());
        env.set("XDG_DATA_HOME", (dir.path / ".local/share").string());
    }
    std::string at(const std::string& rest) const { return (dir.path / rest).string(); }
};

// A project of `clips` one-second video clips written to `path`.
inline void write_project(const std::string& path, int clips) {
    videocore::Project p = videocore::project_new();
    videocore::Fixture f(p);
    for (int i = 0; i < clips; ++i) f.place_video(0, 1'000'000, i * 1'000'000, false);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    write_file(path, videocore::save_text(p, path).value_or(""));
}

// The message a command's leaf carries (a Delay's), when it is a T.
template <class T>
bool has_delay_of(const Cmd& c) {
    for (const veska::Cmd_Core* leaf : veska_test::cmd_leaves(c.core))
        if (leaf->kind == veska::Cmd_Kind::Delay)
            if (const Msg* m = veska_test::cmd_msg<Msg>(*leaf); m && msg_is<T>(*m)) return true;
    return false;
}
inline bool has_kind(const Cmd& c, veska::Cmd_Kind k) {
    for (const veska::Cmd_Core* leaf : veska_test::cmd_leaves(c.core))
        if (leaf->kind == k) return true;
    return false;
}

}  // namespace veska_clips::testing
