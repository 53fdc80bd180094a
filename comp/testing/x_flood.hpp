// Test support for many X windows at once: an X program's display read from the
// compositor's log, a burst of small drawn windows mapped without waiting, and a watch on
// the rest of the desktop meanwhile (a panel's frames and IPC answers, the longest gap of each).
#pragma once

#include "comp/testing/harness.hpp"

#include <xcb/xcb.h>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace comptest {

// The X display the compositor announced ("XWayland on DISPLAY=…"), empty when it announced
// none within 30 s.
std::string x_display_of(const Comp& comp);

// Makes `count` InputOutput windows of w × h with the WM_CLASS `cls` ("instance\0Class\0"),
// maps each and paints it `draws` times, as a busy X program does: everything sent, no reply
// waited for. The windows are in `out`.
void map_drawn_x_windows(xcb_connection_t* c, xcb_screen_t* screen, int count, const std::string& cls,
                         std::vector<xcb_window_t>& out, int w = 60, int h = 40, int draws = 3);

// Maps `count` windows of 60 × 40 one after another, as a program that waits for each to
// show before the next: each made, mapped and waited for until the X server says it is mapped
// (MapNotify, which the window manager's answer to its map request brings). The milliseconds
// from the start at which each was mapped; fewer than `count` when the connection broke or a
// window was not mapped within 30 s. Every other event read meanwhile goes to `seen`, and
// `mapped` hears of each window mapped (its index) at once.
std::vector<double> map_x_windows_in_turn(xcb_connection_t* c, xcb_screen_t* screen, int count, const std::string& cls,
                                          std::vector<xcb_window_t>& out,
                                          const std::function<void(const xcb_generic_event_t*)>& seen = {},
                                          const std::function<void(int)>& mapped = {});

// A panel (a layer surface above the windows, never covered by them) that draws frame after
// frame, and an IPC connection that asks the outputs again and again, each on a thread of its
// own, from start until `stop`: the longest wait for a frame and for an answer.
struct Desktop_Watch {
    std::atomic<bool> stopping = false;
    std::atomic<bool> failed = false;  // the panel or the IPC connection broke
    std::atomic<int> frames = 0, answers = 0;
    std::atomic<long> longest_frame_ms = 0, longest_answer_ms = 0;
    std::thread panel, ipc;
    ~Desktop_Watch() { stop(); }
    // False when the panel drew no first frame.
    bool start(const Comp& comp);
    void stop();
};

}  // namespace comptest
