// Text the compositor types, read by X programs through Xwayland: xterm writing what it
// reads to a file, and a reader of the test's own that takes keys by the core protocol.
#include "comp/ipc/ipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

namespace seat_inject_x_test {

using namespace comptest;
using namespace comp;

namespace {

// The X display of the compositor's Xwayland (the X server starts on the first connection).
std::string x_display(const Comp& comp) {
    const std::string mark = "XWayland on DISPLAY=";
    if (!comp.wait_log(mark, 30000)) return {};
    const std::string log = comp.log();
    const std::size_t at = log.find(mark) + mark.size();
    return log.substr(at, log.find_first_of(" ,\n", at) - at);
}

std::uint32_t lower(std::uint32_t sym) {
    return sym >= 'A' && sym <= 'Z' ? sym + 32 : sym;
}
std::uint32_t upper(std::uint32_t sym) {
    return sym >= 'a' && sym <= 'z' ? sym - 32 : sym;
}

// A window that reads keys as a program of the core protocol does: through the keyboard
// mapping the server gives it (fetched again at each change) and the Shift bit of each key
// event, with the protocol's rule for a key of one letter (its small letter unshifted, its
// capital shifted).
struct Core_Reader {
    xcb_connection_t* c = nullptr;
    xcb_window_t window = 0;
    xcb_keycode_t min_code = 8;
    std::uint8_t per_code = 0;
    std::vector<xcb_keysym_t> map;
    std::string text;  // printable ASCII and Return as LF

    ~Core_Reader() {
        if (c) xcb_disconnect(c);
    }
    // Connects (which starts the X server) and, once the compositor's window manager is
    // connected to it (windows made before are not managed), opens the window.
    bool open(const Comp& comp, const std::string& display) {
        c = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c) || !comp.wait_log("XWayland ready on DISPLAY=", 30000)) return false;
        const xcb_setup_t* setup = xcb_get_setup(c);
        min_code = setup->min_keycode;
        xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
        window = xcb_generate_id(c);
        const std::uint32_t values[] = {0x336699, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_FOCUS_CHANGE};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                          values);
        const char cls[] = "reader\0Reader\0";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof cls - 1,
                            cls);
        xcb_map_window(c, window);
        return refresh() && xcb_flush(c) > 0;
    }
    bool refresh() {
        const xcb_setup_t* setup = xcb_get_setup(c);
        const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        auto* r = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
        if (!r) return false;
        per_code = r->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
        map.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(r));
        std::free(r);
        return true;
    }
    // The X server's input focus: none, the root's, this window or another's.
    xcb_window_t focus() {
        auto* r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        const xcb_window_t w = r ? r->focus : xcb_window_t(XCB_NONE);
        std::free(r);
        return w;
    }
    bool focused() { return focus() == window; }
    bool another_focused() {
        const xcb_window_t w = focus();
        return w != XCB_NONE && w != XCB_INPUT_FOCUS_POINTER_ROOT && w != window &&
               w != xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    void take(xcb_keycode_t code, bool shifted) {
        const std::size_t at = std::size_t(code - min_code) * per_code;
        if (per_code == 0 || at + per_code > map.size()) return;
        xcb_keysym_t first = map[at], second = per_code > 1 ? map[at + 1] : 0;
        if (second == 0) {
            second = upper(first);
            first = lower(first);
        }
        const xcb_keysym_t sym = shifted ? second : first;
        if (sym >= 0x20 && sym < 0x7f) text += char(sym);
        if (sym == 0xff0d) text += '\n';
    }
    // Reads what has come.
    void pump() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const std::uint8_t type = e->response_type & 0x7f;
            if (type == XCB_MAPPING_NOTIFY &&
                reinterpret_cast<xcb_mapping_notify_event_t*>(e)->request == XCB_MAPPING_KEYBOARD)
                refresh();
            if (type == XCB_KEY_PRESS) {
                auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
                take(k->detail, k->state & XCB_MOD_MASK_SHIFT);
            }
            std::free(e);
        }
    }
};

std::string file_text(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// "id:N" of the focused window with that application id; empty when it isn't.
std::string focused_id(int fd, const std::string& app_id) {
    Json j(query(fd, ZVO_MSG_GET_WINDOWS));
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) {
        if (str(w, "app_id") == app_id && boolean(w, "focused")) return "id:" + std::to_string(num(w, "id"));
    }
    return {};
}

const std::string typed = "abc ABC >~|{} Hello World, ABC > 1!", dictated = "Hello World, ABC > 1!";

}  // namespace

// Capitals and symbols typed by the seat word and by dictation arrive in an X program as
// typed: the keymap they are typed in is one Xwayland takes, and a capital comes shifted.
TEST(SeatInjectX, TypedTextReachesXProgramsAsTyped) {
    auto comp = start_comp();
    ASSERT_TRUE(comp);
    Conn conn = dial(*comp);
    ASSERT_EQ(run(conn.fd, "ws-layout 1 floating"), ok);
    const std::string display = x_display(*comp);
    ASSERT_FALSE(display.empty()) << comp->log();

    Core_Reader reader;
    ASSERT_TRUE(reader.open(*comp, display)) << comp->log();
    std::string reader_id;
    ASSERT_TRUE(
        testkit::wait_for([&] { return !(reader_id = focused_id(conn.fd, "Reader")).empty() && reader.focused(); },
                          std::chrono::seconds(30)))
        << comp->log();
    ASSERT_EQ(run(conn.fd, "seat type-in " + reader_id + " " + hex_of(typed + "\n")), ok);
    EXPECT_TRUE(testkit::wait_for([&] {
        reader.pump();
        return reader.text.size() >= typed.size() + 1;
    })) << reader.text;
    EXPECT_EQ(reader.text, typed + "\n");
    reader.text.clear();
    ASSERT_EQ(run(conn.fd, "dictate-type " + hex_of(dictated)), ok);
    ASSERT_EQ(run(conn.fd, "seat key-in focused Return"), ok);
    EXPECT_TRUE(testkit::wait_for([&] {
        reader.pump();
        return reader.text.size() >= dictated.size() + 1;
    })) << reader.text;
    EXPECT_EQ(reader.text, dictated + "\n");

    // xterm, which reads keys through Xlib's keyboard extension, writes each line to a file.
    const std::filesystem::path file = comp->dir.path / "typed.txt";
    auto xterm = testkit::spawn({"xterm", "-fn", "fixed", "-e", "sh", "-c", "cat > '" + file.string() + "'"},
                                {.env = {"DISPLAY=" + display}, .log = comp->dir.path / "xterm.log"});
    ASSERT_TRUE(xterm) << xterm.error();
    std::string xterm_id;
    // Focused by the compositor, and so by the X server.
    ASSERT_TRUE(testkit::wait_for(
        [&] { return !(xterm_id = focused_id(conn.fd, "XTerm")).empty() && reader.another_focused(); },
        std::chrono::seconds(30)))
        << comp->log() << xterm->log_text();
    ASSERT_EQ(run(conn.fd, "seat type-in " + xterm_id + " " + hex_of(typed + "\n")), ok);
    ASSERT_EQ(run(conn.fd, "dictate-type " + hex_of(dictated)), ok);
    ASSERT_EQ(run(conn.fd, "seat key-in focused Return"), ok);
    const std::string both = typed + "\n" + dictated + "\n";
    EXPECT_TRUE(testkit::wait_for([&] { return file_text(file).size() >= both.size(); }, std::chrono::seconds(20)))
        << file_text(file);
    EXPECT_EQ(file_text(file), both);
    (void)xterm->stop();
}

}  // namespace seat_inject_x_test
