// What the camera's update tests share: a state of the test's own (its camera.conf and
// folders in a temporary folder, a canvas host of the reference path) and the commands'
// kinds.
#pragma once

#include <cstring>
#include <fstream>
#include <sstream>

#include "apps/veska_camera/core/state.hpp"
#include "testkit/testkit.hpp"
#include "veska/surface/canvas.hpp"

namespace veska_camera::testing {

using cameracore::Device;
using cameracore::Format;
using cameracore::Mode;
using veska::Cmd_Kind;

inline std::vector<Cmd_Kind> kinds(const veska::Cmd_Core& c) {
    if (c.kind != Cmd_Kind::Batch) return {c.kind};
    std::vector<Cmd_Kind> r;
    for (const veska::Cmd_Core& part : c.cmds)
        for (Cmd_Kind k : kinds(part)) r.push_back(k);
    return r;
}

inline std::string text_of(const std::string& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline Device camera(std::string name, std::string path = "/dev/video0") {
    return Device{std::move(path), std::move(name), {Mode{Format::MJPEG, 4, 2, 30}, Mode{Format::YUYV, 2, 1, 30}}};
}

struct Camera {
    testkit::Temp_Dir tmp;
    veska::Canvas_Host host;
    State s;
    Camera() {
        s.conf_path = (tmp.path / "camera.conf").string();
        s.set.photos_dir = (tmp.path / "Photos").string();
        s.set.videos_dir = (tmp.path / "Videos").string();
        std::filesystem::create_directories(s.set.photos_dir);
        std::filesystem::create_directories(s.set.videos_dir);
        s.set.sound = false;
    }
    Cmd send(Msg m) { return update(s, std::move(m)); }
    // Found with one camera, then the GPU, then a first frame of the live job.
    void live() {
        send(msg::Found{{camera("Cam")}});
        send(msg::Gpu_Ready{veska::Gpu{&host}});
        std::vector<std::uint8_t> frame(std::size_t(s.exchange->w) * std::size_t(s.exchange->h) * 4);
        for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = std::uint8_t(i);
        exchange_publish(*s.exchange, frame);
        send(msg::Frame_New{});
    }
};

}  // namespace veska_camera::testing
