// A USB drive for the backup tests: a folder under /run/media that a system tree of the
// test's own (TANVO_SYSTEM_ROOT) says is the mounted partition of a USB disk, and a
// systemctl that records what it is asked and fails as it does where no user service
// manager runs.
#pragma once

#include <unistd.h>

#include <expected>
#include <filesystem>
#include <string>

#include "e2e/tests/drive.hpp"

namespace e2e {

struct Usb_Drive {
    std::filesystem::path media;  // the folder under /run/media, removed with the drive
    std::string point;            // where the drive is mounted: media/Ann USB
    std::filesystem::path sys;    // the system tree, for TANVO_SYSTEM_ROOT

    static constexpr const char* uuid = "5E1F-0A2B";
    static constexpr const char* label = "Ann USB";

    Usb_Drive() = default;
    Usb_Drive(Usb_Drive&& o) noexcept : media(std::move(o.media)), point(std::move(o.point)), sys(std::move(o.sys)) {
        o.media.clear();
    }
    Usb_Drive& operator=(Usb_Drive&&) = delete;
    ~Usb_Drive() {
        std::error_code e;
        if (!media.empty()) std::filesystem::remove_all(media, e);
    }
};

// The drive "Ann USB" (sdb1, of uuid 5E1F-0A2B) beside the system disk (sda2), its system
// tree under `place`; why not, where /run/media can't be written here.
inline std::expected<Usb_Drive, std::string> make_usb_drive(const std::filesystem::path& place, std::string_view tag) {
    namespace fs = std::filesystem;
    Usb_Drive d;
    const fs::path media = fs::path("/run/media") / (std::string(tag) + "-" + std::to_string(getpid()));
    std::error_code ec;
    fs::create_directories(media / Usb_Drive::label, ec);
    if (ec) return std::unexpected("no /run/media can be made here: " + ec.message());
    d.media = media;
    d.point = (media / Usb_Drive::label).string();
    d.sys = place / "system";
    auto link = [](const fs::path& at, const std::string& target) {
        fs::create_directories(at.parent_path());
        fs::create_symlink(target, at);
    };
    for (const char* part : {"sda2", "sdb1"}) {
        const std::string disk = std::string(part).substr(0, 3);
        write_file(d.sys / "sys/devices/block" / disk / part / "partition", "1\n");
        link(d.sys / "sys/class/block" / part, "../../devices/block/" + disk + "/" + part);
        write_file(d.sys / "dev" / part, "");
    }
    link(d.sys / "dev/disk/by-uuid" / Usb_Drive::uuid, "../../sdb1");
    link(d.sys / "dev/disk/by-label/Ann\\x20USB", "../../sdb1");
    std::string escaped;
    for (char c : d.point) escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
    write_file(d.sys / "proc/self/mountinfo",
               "20 1 8:2 / / rw - ext4 /dev/sda2 rw\n21 20 8:17 / " + escaped + " rw - vfat /dev/sdb1 rw\n");
    return d;
}

// A folder for the front of PATH whose systemctl appends its arguments, one call a line, to
// `log` and fails as it does where no user service manager runs, or with `works` does
// what it is asked.
inline std::filesystem::path recording_systemctl(const std::filesystem::path& place, const std::filesystem::path& log,
                                                 bool works = false) {
    namespace fs = std::filesystem;
    const fs::path shims = place / "shims";
    write_file(shims / "systemctl",
               "#!/bin/sh\necho \"$*\" >> '" + log.string() + "'\n" +
                   (works ? "exit 0\n" : "echo 'Failed to connect to bus: No medium found' >&2\nexit 1\n"));
    fs::permissions(shims / "systemctl", fs::perms::owner_all, fs::perm_options::add);
    return shims;
}

}  // namespace e2e
