// Test media made at test time with ffmpeg, the records that name them, Python (numpy) run
// as the reference beside the media and mix code, and a UTF-8 check of made names.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "apps/videocore/model/project.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace videocore::fixtures {

// ffmpeg -y -v error ARGS... OUT; true when it made the file.
inline bool ffmpeg_make(const std::vector<std::string>& args, const std::filesystem::path& out) {
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-y", "-v", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(out.string());
    const auto r = testkit::run(argv, {}, std::chrono::minutes(3));
    return r.status == 0 && std::filesystem::exists(out);
}

// The standard output of a tool that succeeded; nullopt otherwise.
inline std::optional<std::string> tool_out(std::vector<std::string> argv) {
    return spawn::output_of(std::move(argv), std::chrono::minutes(2));
}

// A media record for a file as the import fills it.
inline Media media_at(const std::filesystem::path& p, Media_Kind kind, Time duration, std::int64_t w = 0,
                      std::int64_t h = 0) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    Media m;
    m.id = 1;
    m.path = p.string();
    m.kind = kind;
    m.duration = duration;
    m.width = w;
    m.height = h;
    m.has_audio = kind != Media_Kind::Image;
    m.size = st.st_size;
    m.mtime = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return m;
}

// Runs a Python script (numpy available) with arguments; its exit status and output.
inline testkit::Run_Result python(const std::filesystem::path& dir, const std::string& script,
                                  std::vector<std::string> args) {
    const auto file = dir / "reference.py";
    std::ofstream(file) << script;
    std::vector<std::string> argv{"python3", file.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testkit::run(argv, {}, std::chrono::minutes(2));
}

inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether the text is UTF-8 throughout (a U+FFFD in it written as such).
inline bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto d = ostel::ucd::decode_strict(s, i);
        if (d.cp == 0xFFFD && !s.substr(i).starts_with("\xEF\xBF\xBD")) return false;
        i += d.size;
    }
    return true;
}

}  // namespace videocore::fixtures
