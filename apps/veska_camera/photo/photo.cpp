/*
 * Saves a frame as a JPEG file and plays the shutter sound. photo_save makes the folder, has
 * reserve_name claim a dated name by creating an empty file, encodes the pixels and writes the
 * bytes over that file. From the claim on, each failure has to unlink the empty file before it
 * returns, or the file would stay behind and use up a name. The time comes in as an argument, so
 * that a caller can fix the name in advance.
 */
#include "apps/veska_camera/photo/photo.hpp"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <format>
#include <unistd.h>

#include "sys/files/atomic.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/picture/image.hpp"

namespace veska_camera {

namespace {

constexpr const char* shutter_path = "/usr/share/sounds/freedesktop/stereo/camera-shutter.oga";

}  // namespace

std::int64_t wall_now() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

std::string dated_stem(std::string_view base, std::int64_t now) {
    // The division drops the fraction, so two moments within one second give the same stem;
    // reserve_name then tells them apart by number.
    std::time_t secs = std::time_t(now / 1'000'000'000);
    std::tm t{};
    ::localtime_r(&secs, &t);
    return std::format("{} {:04}-{:02}-{:02} {:02}.{:02}.{:02}", base, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                       t.tm_hour, t.tm_min, t.tm_sec);
}

std::expected<std::string, Name_Error> reserve_name(const std::string& dir, std::string_view base, std::string_view ext,
                                                    std::int64_t now) {
    std::string stem = dated_stem(base, now);
    for (int i = 1; i <= 99; ++i) {
        std::string name = i == 1 ? std::format("{}{}", stem, ext) : std::format("{} {}{}", stem, i, ext);
        int fd = ::open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        // Only a taken name is worth another number. Any other error, such as a missing write
        // permission, would most likely meet the next name too, so it ends the search.
        if (errno != EEXIST) return std::unexpected(Name_Error::Failed);
    }
    return std::unexpected(Name_Error::None_Free);
}

Photo_Result photo_save(std::span<const std::uint8_t> rgba, int w, int h, const std::string& dir, std::int64_t now) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Whether the folder is there decides, not the result of the call before, so a folder that
    // already existed counts as well.
    if (!std::filesystem::is_directory(dir, ec)) return {"", std::format("{} couldn't be made", dir)};
    auto name = reserve_name(dir, "Photo", ".jpg", now);
    if (!name)
        return {"", name.error() == Name_Error::None_Free ? "there's no name free for it" : "it couldn't be saved"};
    std::string final_path = dir + "/" + *name;
    auto jpeg = veska::image_encode_jpeg(rgba, w, h, 92);
    if (!jpeg) {
        ::unlink(final_path.c_str());
        return {"", "it couldn't be written \u2014 is the disk full?"};
    }
    std::string_view bytes(reinterpret_cast<const char*>(jpeg->data()), jpeg->size());
    // Through a hidden sibling in the same folder, renamed over the reserved name.
    auto written = files::write_atomic(final_path, bytes);
    if (!written) {
        ::unlink(final_path.c_str());
        if (written.error().step == files::Write_Step::Rename) return {"", "it couldn't be saved"};
        return {"", "it couldn't be written \u2014 is the disk full?"};
    }
    return {final_path, ""};
}

bool shutter_sound() {
    for (const char* player : {"pw-play", "paplay"}) {
        if (spawn::find_in_path(player).empty()) continue;
        spawn::Options o{.argv = {player, shutter_path}};
        o.out = spawn::Output::Null;
        o.err = spawn::Output::Null;
        if (spawn::start_detached(o)) return true;
    }
    return false;
}

}  // namespace veska_camera
