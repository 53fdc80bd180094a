// For tests: the ways another program leaves a file a window shows, as backup and sync tools
// do (a `touch`, the same bytes written again in place, or by rename with the old time) and
// as a real change of the same size and time does (by rename, or in place with the old time
// put back, as a FAT stick's two-second times do by themselves).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace textfile::testing {

// The file's modification (and access) time, whole seconds; false when it can't be set.
inline bool set_time(const std::filesystem::path& p, std::int64_t sec) {
    const timespec times[2] = {{sec, 0}, {sec, 0}};
    return ::utimensat(AT_FDCWD, p.c_str(), times, 0) == 0;
}

enum class Way : std::uint8_t { Touch, Same_In_Place, Same_By_Rename, Other_Same_Size, Other_In_Place };

// Leaves `file`, which holds `bytes` with the time `old_sec`, as `way` does, through a
// temporary sibling for the renames; a time that changes becomes `new_sec`. What the file
// holds after.
inline std::string rewrite(const std::filesystem::path& file, std::string_view bytes, Way way,
                           std::int64_t old_sec = 1'000'000'000, std::int64_t new_sec = 1'500'000'000) {
    const auto write = [](const std::filesystem::path& p, std::string_view b) {
        std::ofstream(p, std::ios::binary | std::ios::trunc) << b;
    };
    std::string now(bytes);
    switch (way) {
        case Way::Touch:
            set_time(file, new_sec);
            break;
        case Way::Same_In_Place:
            write(file, bytes);
            set_time(file, new_sec);
            break;
        case Way::Other_In_Place:
            if (!now.empty()) now[0] = now[0] == 'F' ? 'G' : 'F';
            write(file, now);
            set_time(file, old_sec);
            break;
        case Way::Same_By_Rename:
        case Way::Other_Same_Size: {
            if (way == Way::Other_Same_Size && !now.empty()) now[0] = now[0] == 'F' ? 'G' : 'F';
            const std::filesystem::path tmp = file.parent_path() / ".rewrite.tmp";
            write(tmp, now);
            set_time(tmp, old_sec);
            std::filesystem::rename(tmp, file);
            break;
        }
    }
    return now;
}

}  // namespace textfile::testing
