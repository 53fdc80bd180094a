// tanvo-nightlight: the night light. Reads power.conf's night-light keys (nightlight.hpp),
// sets every screen's colour temperature through the compositor's gamma-control protocol,
// steps smoothly at the night's edges, follows power.conf as it changes and gives the
// screens back their own colours when it ends (the night light switched off, or a signal).
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <list>
#include <string>
#include <string_view>

#include "apps/background/background.hpp"
#include "apps/background/command_line.hpp"
#include "apps/tanvo-nightlight/nightlight.hpp"
#include "sys/files/small_file.hpp"

namespace wl = platform::wayland::wl;

namespace {

constexpr const char* usage =
    "usage: tanvo-nightlight\n"
    "Warms the screens' colours as power.conf says (nightlight = on, auto or off;\n"
    "nightlight_temp; nightlight_start and nightlight_end for auto) and follows its changes.\n"
    "Ends, giving the screens their own colours back, when the night light is off.\n";

struct Screen {
    platform::wayland::Client_Output* output = nullptr;
    wl::Zwlr_Gamma_Control_V1* control = nullptr;
    std::uint32_t size = 0;  // of each ramp, once the compositor said
    bool failed = false;
    int shown = 0;  // the temperature set, 0 none
};

void on_gamma_size(void* data, wl::Zwlr_Gamma_Control_V1*, std::uint32_t size) {
    static_cast<Screen*>(data)->size = size;
}
void on_failed(void* data, wl::Zwlr_Gamma_Control_V1*) {
    auto& s = *static_cast<Screen*>(data);
    if (!s.failed)
        std::fprintf(stderr, "tanvo-nightlight: the screen %s takes no colour table\n", s.output->name.c_str());
    s.failed = true;
}
const wl::Zwlr_Gamma_Control_V1_Listener gamma_listener{on_gamma_size, on_failed};

bool set_gamma(Screen& s, int kelvin) {
    std::vector<std::uint16_t> table = nightlight::ramps(kelvin, s.size);
    const std::size_t bytes = table.size() * sizeof(std::uint16_t);
    int fd = ::memfd_create("tanvo-nightlight", MFD_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::write(fd, table.data(), bytes) == ssize_t(bytes) && ::lseek(fd, 0, SEEK_SET) == 0;
    if (ok) wl::zwlr_gamma_control_v1_set_gamma(s.control, fd);
    ::close(fd);
    return ok;
}

int minute_now() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&t, &local);
    return local.tm_hour * 60 + local.tm_min;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto end = background::no_arguments(argc, argv, "tanvo-nightlight", usage)) return *end;
    const std::string path = background::settings_path("power.conf");
    nightlight::Plan plan = nightlight::plan_of(files::read_small_file(path, 1 << 20));
    if (plan.mode == nightlight::Mode::Off) return 0;  // nothing to warm; a running one follows the file
    if (!background::sole_instance("nightlight")) return 0;
    auto loop = background::loop_open({.outputs = true}, {path});
    if (!loop) {
        std::fprintf(stderr, "tanvo-nightlight: %s\n", loop.error().c_str());
        return 1;
    }
    auto* manager = platform::wayland::client_bind<wl::Zwlr_Gamma_Control_Manager_V1>(
        *loop->wl, wl::zwlr_gamma_control_manager_v1_interface, 1);
    if (!manager) {
        std::fputs("tanvo-nightlight: the compositor offers no gamma control (wlr-gamma-control)\n", stderr);
        return 1;
    }
    std::list<Screen> screens;
    bool end = false;
    while (!end) {
        // Screens that came get a control; those gone lose theirs.
        auto& outs = loop->wl->outputs;
        std::erase_if(screens, [&](Screen& s) {
            bool here = std::ranges::any_of(outs, [&](const auto& o) { return o.get() == s.output; });
            if (!here) wl::zwlr_gamma_control_v1_destroy(s.control);
            return !here;
        });
        for (const auto& o : outs) {
            if (std::ranges::any_of(screens, [&](const Screen& s) { return s.output == o.get(); })) continue;
            Screen& s = screens.emplace_back(Screen{o.get()});
            s.control = wl::zwlr_gamma_control_manager_v1_get_gamma_control(manager, o->proxy);
            wl::add_listener(s.control, &gamma_listener, &s);
        }
        loop->wl->outputs_changed = false;
        const int kelvin = nightlight::kelvin_at(plan, minute_now());
        for (Screen& s : screens)
            if (s.size >= 2 && !s.failed && s.shown != kelvin && set_gamma(s, kelvin)) s.shown = kelvin;
        // At night the temperature may change by the minute; otherwise only the file changes it.
        background::Woke woke = background::loop_wait(*loop, plan.mode == nightlight::Mode::At_Night ? 20000 : -1);
        if (woke.lost) {
            std::fputs("tanvo-nightlight: the compositor is gone\n", stderr);
            return 1;
        }
        end = woke.stop;
        if (woke.files_changed) {
            plan = nightlight::plan_of(files::read_small_file(path, 1 << 20));
            end = end || plan.mode == nightlight::Mode::Off;
        }
    }
    // Destroying a control gives the screen its own table back.
    for (Screen& s : screens) wl::zwlr_gamma_control_v1_destroy(s.control);
    wl::zwlr_gamma_control_manager_v1_destroy(manager);
    platform::wayland::client_roundtrip(*loop->wl);
    return 0;
}
