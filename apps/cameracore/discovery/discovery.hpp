// Finding the cameras: the Video4Linux capture nodes and the modes each offers, or the
// test source TANVO_CAMERA_SOURCE names in their place.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/cameracore/modes/modes.hpp"

namespace cameracore {

// The calls discovery makes to the system, so that a scripted kernel can stand in.
// `ioctl` answers as the system call does (-1 with errno set on failure).
struct Sys {
    std::function<bool(const std::string& path)> exists;
    std::function<int(const std::string& path)> open;  // read-write, non-blocking; -1 on failure
    std::function<int(int fd, unsigned long request, void* arg)> ioctl;
    std::function<void(int fd)> close;
};
// The machine's own.
Sys system_sys();

// What TANVO_CAMERA_SOURCE asks for.
enum class Source_Kind : std::uint8_t { Scan, None, Test };
Source_Kind source_kind(std::optional<std::string_view> value);

// The cameras in the order of their node numbers (0 to 63), or the test camera, or none.
std::vector<Device> devices_list(const Sys& sys, std::optional<std::string_view> source);
// The same with the machine's nodes and TANVO_CAMERA_SOURCE.
std::vector<Device> devices_list();

// One node probed: nullopt when it is no usable camera or has no mode.
std::optional<Device> device_read(const Sys& sys, const std::string& path);

// A fixed, NUL-padded text field of a kernel record: the bytes up to the first NUL, or
// the whole field.
std::string cstr(std::span<const unsigned char> field);

}  // namespace cameracore
