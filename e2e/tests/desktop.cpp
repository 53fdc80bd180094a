/*
 * Prepares what a desktop session starts with and reads back what its compositor shows. Fixtures
 * writes the data folder and pictures before the start, and its env() points the session's
 * programs at that folder. The readers ask the running session again on each call, so tests can
 * poll them until a window or layer appears. Absence comes back as nullopt or an empty list, not
 * as a failed assertion.
 */
#include "e2e/tests/desktop.hpp"

#include <fstream>
#include <thread>

#include "comp/ipc/ipc.hpp"

namespace desktoptest {

namespace fs = std::filesystem;
using namespace shelltest;

std::map<std::string, std::string> bar_files() {
    return {{"panels.conf", "version = 3\norder = top\n"},
            {"panels/top.conf",
             "edge = top\nsize = " + std::to_string(bar_size) + "\noutputs = all\nstart = taskbar\nend = clock\n"}};
}

Fixtures::Fixtures() {
    fs::create_directories(data / "applications");
    std::ofstream(data / "applications" / (std::string(sample_id) + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=Toolkit Sample\nIcon=e2e-greet\nExec="
        << (e2e::bin_dir() / "toolkit-sample").string() << "\n";
    e2e::write_icon_fixture(data);
    compipc::Picture p{.w = 48, .h = 48, .px = std::vector<std::uint8_t>(48 * 48 * 4)};
    for (std::size_t i = 0; i < p.px.size(); i += 4)
        for (std::size_t k = 0; k < 4; ++k) p.px[i + k] = std::uint8_t(green[k]);
    e2e::write_png(p, green_icon);
}

std::vector<compipc::Picture> wallpapers(int outputs) {
    std::vector<compipc::Picture> out;
    // A compositor that does not start gives an empty list and a failed capture is left out, so
    // callers must compare the size with `outputs` before pairing pictures with screens by index.
    auto s = start(outputs, {});
    if (!s) return out;
    for (const Screen_Seen& sc : s->screens())
        if (auto p = s->capture(sc.name)) out.push_back(std::move(*p));
    return out;
}

std::optional<Window_Seen> window_of(const Session& s, std::string_view app_id) {
    comptest::Conn ipc = comptest::dial(*s.comp);
    comptest::Json j(comptest::query(ipc.fd, comp::ZVO_MSG_GET_WINDOWS));
    if (!j.doc) return std::nullopt;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) {
        if (comptest::str(w, "app_id") == app_id)
            return Window_Seen{std::uint64_t(comptest::num(w, "id")), comptest::str(w, "output"),
                               std::uint64_t(comptest::num(w, "commits"))};
    }
    return std::nullopt;
}

std::optional<Layer_Seen> launcher_layer(const Session& s, const std::vector<Screen_Seen>& screens) {
    // A bar is ruled out by its size: the layer must match the screen's full width and height, and
    // a bar is only bar_size thick.
    for (const Layer_Seen& l : s.layers())
        for (const Screen_Seen& sc : screens)
            if (l.ns == "tanvo-shell" && l.mapped && l.output == sc.name && l.box.w == sc.rect.w &&
                l.box.h == sc.rect.h)
                return l;
    return std::nullopt;
}

std::optional<compipc::Picture> launcher_found(const Session& s, const std::string& output, bool& found) {
    std::optional<compipc::Picture> last, now;
    found = eventually(
        [&] {
            now = s.capture(output);
            if (!now) return false;
            bool settled = last && last->w == now->w && last->h == now->h &&
                           e2e::count_changed(*last, *now, 0, 0, now->w, now->h, 8) < 200;
            last = now;
            // The count starts below the bar, whose taskbar can hold the same red icon. `last` is
            // already updated here, so a capture without the row still becomes the one the next is
            // compared with.
            if (e2e::count_like(*now, 0, bar_size, now->w, now->h - bar_size, red, 40) < 200) return false;
            if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return settled;
        },
        std::chrono::seconds(60));
    // After a timeout this may be a picture without the row, or nullopt if the last capture
    // failed; it is certain to hold a picture only when `found` is true.
    return now;
}

testkit::Run_Result notify(const std::string& bus_address, const Fixtures& fx, const std::string& summary) {
    return testkit::run({"notify-send", "-i", fx.green_icon.string(), "-t", "3000", summary, "from the desktop test"},
                        {"DBUS_SESSION_BUS_ADDRESS=" + bus_address});
}

}  // namespace desktoptest
