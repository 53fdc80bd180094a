// The diagnostic modes: the application list, the self-test's synthetic frames and the
// compositor's lists as the panel parses them.
#include <cstdio>

#include "apps/appdb/appdb.hpp"
#include "apps/morrin_panel/core/lists.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/loop/loop.hpp"

namespace morrin_panel {

namespace {

// `s` padded with spaces to `n` code points.
std::string padded(std::string_view s, std::size_t n) {
    std::size_t points = 0;
    // UTF-8 continuation bytes have 10 as their top two bits, so only the other bytes count: "é"
    // is two bytes but one point.
    for (char c : s) points += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // A string of n or more points comes back whole. The test also keeps the unsigned subtraction
    // from wrapping round to a huge pad.
    return std::string(s) + std::string(points < n ? n - points : 0, ' ');
}

const char* yes(bool b) {
    return b ? "true" : "false";
}

// Holds the pointer at (640, 22) for six frames, presses in frame 3 and releases in frame 4. The
// messages go through update as in the real loop, so a single counted click takes the state from 0
// to 1, and only that gives exit status 0.
int selftest(Panel& p, morrin::Window& w, const std::function<std::vector<Msg>(bool& began)>& frame) {
    p.checks.selftest = true;
    int state = 0;
    constexpr std::size_t left = std::size_t(morrin::Mouse_Button::Left);
    for (int n = 0; n < 6; ++n) {
        morrin::window_clear_frame(w);
        morrin::Input& in = w.input;
        w.had_events = true;
        // The deltas come from the old position, so they must be worked out before it is
        // overwritten.
        in.mouse_delta[0] += 640 - in.mouse_pos[0];
        in.mouse_delta[1] += 22 - in.mouse_pos[1];
        in.mouse_pos = {640, 22};
        in.mouse_physical_moved = true;
        if (n == 3) {
            in.mouse_buttons[left] = true;
            in.mouse_pressed[left] = true;
            in.mouse_click_count[left] = 1;
        } else if (n == 4) {
            // The release gets a frame of its own, so the widgets see the button down in one frame
            // and up in the next.
            in.mouse_buttons[left] = false;
            in.mouse_released[left] = true;
        }
        bool began = false;
        std::vector<Msg> msgs = frame(began);
        std::fprintf(stderr, "selftest frame %d: frame_begin=%s msgs=%zu\n", n, yes(began), msgs.size());
        for (const Msg& m : msgs) state = update(p, state, m);
    }
    std::fprintf(stderr, "selftest RESULT: clicks=%d (expected 1)\n", state);
    p.checks.selftest = false;
    return state == 1 ? 0 : 1;
}

}  // namespace

std::string in_quotes(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        // Plain char may be signed, and bytes from 0x80 up would then be negative and pass the
        // test for control characters below 0x20.
        auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (u < 0x20 || u == 0x7f) {
            char buf[8];
            // The byte 0x1b becomes \x1b: four characters and the terminator, which fit in the
            // buffer.
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The scan has to come before the list is read. An entry with an empty icon path isn't counted as
// resolved and prints as "(monogram)".
int list_apps() {
    appdb::scan_apps(app_icon_px);
    auto list = appdb::apps();
    std::size_t with_icons = 0;
    for (const appdb::App& a : list->apps) with_icons += !a.icon_path.empty();
    std::fprintf(stderr, "apps: %zu entries, %zu with resolved icons\n", list->apps.size(), with_icons);
    for (const appdb::App& a : list->apps)
        std::fprintf(stderr, "  %s icon=%s %s\n", padded(a.name, 28).c_str(),
                     padded(a.icon_path.empty() ? "(monogram)" : "✓", 20).c_str(), a.exec.c_str());
    return 0;
}

int list_clipboard() {
    Clip_State c;
    load_clip_index(c);
    std::fputs(clip_listing(c).c_str(), stdout);
    return 0;
}

// Any mode but "selftest" and "treetest" ends in the workspace listing. Only the self-test can
// return a failure; a listing returns 0 even when it is empty.
int diagnostic_mode(Panel& p, std::string_view mode, morrin::Window& w,
                    const std::function<std::vector<Msg>(bool& began)>& frame) {
    if (mode == "selftest") return selftest(p, w, frame);
    // Copied before the fetches, so the number printed is the descriptor as it stood when the mode
    // began.
    int fd = p.ipc.conn.fd;
    if (mode == "treetest") {
        std::vector<Window> windows = fetch_windows(p, false);
        std::fprintf(stderr, "treetest: ipc_fd=%d, %zu windows\n", fd, windows.size());
        for (const Window& win : windows)
            std::fprintf(stderr, "  id=%lld app=%s ws=? focused=%s %s\n", static_cast<long long>(win.id),
                         in_quotes(win.app_id).c_str(), yes(win.focused), in_quotes(win.title).c_str());
    } else {
        std::vector<Workspace> list = fetch_workspaces(p);
        std::fprintf(stderr, "ipctest: ipc_fd=%d, %zu workspaces\n", fd, list.size());
        for (const Workspace& ws : list)
            std::fprintf(stderr, "  num=%lld name=%s focused=%s visible=%s\n", static_cast<long long>(ws.num),
                         in_quotes(ws.name).c_str(), yes(ws.focused), yes(ws.visible));
    }
    return 0;
}

}  // namespace morrin_panel
