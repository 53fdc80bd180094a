/*
 * Lists video capture devices by opening each /dev/video node and asking its driver, through ioctl
 * calls, for capabilities, pixel formats, frame sizes and rates. devices_list first lets the
 * source value replace the scan; otherwise it hands the nodes that exist to device_read, which
 * nests the enumerations: format, then size, then fastest rate. System access during a scan goes
 * through a Sys, and each enumeration stops at 64 entries at the latest, so a driver that never
 * refuses an index can't hold it forever.
 */
#include "apps/cameracore/discovery/discovery.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace cameracore {

// O_CLOEXEC keeps an open node from being inherited by a program started meanwhile.
Sys system_sys() {
    return Sys{
        .exists = [](const std::string& path) {
            struct stat st{};
            return ::stat(path.c_str(), &st) == 0;
        },
        .open = [](const std::string& path) { return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); },
        .ioctl = [](int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); },
        .close = [](int fd) { ::close(fd); },
    };
}

// The match is exact: "none" gives no cameras, while "None" or an empty text still scans.
Source_Kind source_kind(std::optional<std::string_view> value) {
    if (!value) return Source_Kind::Scan;
    if (*value == "none") return Source_Kind::None;
    if (value->starts_with("lavfi:")) return Source_Kind::Test;
    return Source_Kind::Scan;
}

std::string cstr(std::span<const unsigned char> field) {
    std::size_t n = 0;
    while (n < field.size() && field[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(field.data()), n);
}

namespace {

constexpr int max_index = 64;

// Repeats a call that a signal interrupted. Any other failure gives false, which the enumeration
// loops take as the end of the list.
bool call(const Sys& sys, int fd, unsigned long request, void* arg) {
    int r;
    do r = sys.ioctl(fd, request, arg);
    while (r == -1 && errno == EINTR);
    return r != -1;
}

// device_read skips a format that gives nullopt here, so a scan never yields Format::Other.
std::optional<Format> format_of(std::uint32_t code) {
    switch (code) {
    case V4L2_PIX_FMT_MJPEG: return Format::MJPEG;
    case V4L2_PIX_FMT_YUYV: return Format::YUYV;
    case V4L2_PIX_FMT_NV12: return Format::NV12;
    case V4L2_PIX_FMT_H264: return Format::H264;
    default: return std::nullopt;
    }
}

struct Size {
    std::uint32_t w, h;
};

std::vector<Size> sizes(const Sys& sys, int fd, std::uint32_t pixel_format) {
    std::vector<Size> out;
    for (std::uint32_t i = 0; i < max_index; ++i) {
        v4l2_frmsizeenum e{};
        e.index = i;
        e.pixel_format = pixel_format;
        if (!call(sys, fd, VIDIOC_ENUM_FRAMESIZES, &e)) break;
        if (e.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            out.push_back({e.discrete.width, e.discrete.height});
            continue;
        }
        // A range: the common sizes that lie in it (its steps are not looked at).
        const auto& s = e.stepwise;
        // A range from 320 × 240 to 1280 × 960 gives 640 × 480 and 1280 × 720; one that holds none
        // of the three adds nothing.
        for (Size c : {Size{640, 480}, Size{1280, 720}, Size{1920, 1080}})
            if (c.w >= s.min_width && c.w <= s.max_width && c.h >= s.min_height && c.h <= s.max_height)
                out.push_back(c);
        break;
    }
    return out;
}

// The fastest rate of one size; 30 when no interval gives a positive one.
float rate(const Sys& sys, int fd, std::uint32_t pixel_format, Size size) {
    float best = 0;
    for (std::uint32_t i = 0; i < max_index; ++i) {
        v4l2_frmivalenum e{};
        e.index = i;
        e.pixel_format = pixel_format;
        e.width = size.w;
        e.height = size.h;
        if (!call(sys, fd, VIDIOC_ENUM_FRAMEINTERVALS, &e)) break;
        // A range's shortest interval is its fastest rate.
        const v4l2_fract& f = e.type == V4L2_FRMIVAL_TYPE_DISCRETE ? e.discrete : e.stepwise.min;
        // An interval is seconds per frame, so the rate is the fraction turned over: 1/30 gives
        // 30, 1001/30000 about 29.97. A zero numerator would divide by zero and is passed over.
        if (f.numerator != 0) {
            float r = float(f.denominator) / float(f.numerator);
            if (r > best) best = r;
        }
        if (e.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
    }
    return best > 0 ? best : 30.0f;
}

}  // namespace

std::optional<Device> device_read(const Sys& sys, const std::string& path) {
    int fd = sys.open(path);
    if (fd < 0) return std::nullopt;
    // Closes the node on every return below; it is set up only after the open succeeded, so -1 is
    // never closed.
    struct Closer {
        const Sys& sys;
        int fd;
        ~Closer() { sys.close(fd); }
    } closer{sys, fd};

    v4l2_capability cap{};
    if (!call(sys, fd, VIDIOC_QUERYCAP, &cap)) return std::nullopt;
    // capabilities covers the whole physical device, device_caps just this node. Without the
    // distinction a webcam's metadata node would pass as a camera.
    std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) return std::nullopt;
    if (cstr(cap.driver) == "v4l2 loopback") return std::nullopt;

    Device dev{.path = path, .name = cstr(cap.card), .modes = {}};
    for (std::uint32_t i = 0; i < max_index; ++i) {
        v4l2_fmtdesc d{};
        d.index = i;
        d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (!call(sys, fd, VIDIOC_ENUM_FMT, &d)) break;
        std::optional<Format> format = format_of(d.pixelformat);
        if (!format) continue;
        for (Size s : sizes(sys, fd, d.pixelformat))
            dev.modes.push_back({.format = *format, .w = s.w, .h = s.h, .fps = rate(sys, fd, d.pixelformat, s)});
    }
    if (dev.modes.empty()) return std::nullopt;
    return dev;
}

std::vector<Device> devices_list(const Sys& sys, std::optional<std::string_view> source) {
    std::vector<Device> out;
    switch (source_kind(source)) {
    case Source_Kind::None: return out;
    case Source_Kind::Test:
        // Test is given only for a value that is present, so the dereference holds. The path keeps
        // its "lavfi:" prefix, by which capture_args recognises the test source.
        out.push_back({.path = std::string(*source),
                       .name = "Test camera",
                       .modes = {{.format = Format::Other, .w = 1280, .h = 720, .fps = 30.0f}}});
        return out;
    case Source_Kind::Scan: break;
    }
    for (int n = 0; n < max_index; ++n) {
        std::string path = "/dev/video" + std::to_string(n);
        // Node numbers can have gaps, so a missing one doesn't end the scan.
        if (!sys.exists(path)) continue;
        if (auto dev = device_read(sys, path)) out.push_back(std::move(*dev));
    }
    return out;
}

std::vector<Device> devices_list() {
    // An unset variable must become nullopt, as a string_view can't be built from a null pointer.
    const char* v = std::getenv("TANVO_CAMERA_SOURCE");
    return devices_list(system_sys(), v ? std::optional<std::string_view>(v) : std::nullopt);
}

}  // namespace cameracore
