#include "apps/tanvo_shell/taskbar/pin_edit.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

#include "apps/appdb/appdb.hpp"

namespace tanvo_shell {

// The one writer of pins.conf. Every write is numbered on the loop thread; a job writes
// only while it holds the lock and only when no newer list was written before it, and
// skips its work when a newer one is already waiting.
struct Pins_Writer {
    std::mutex lock;
    std::uint64_t written = 0;            // the number of the list on disk; under `lock`
    std::atomic<std::uint64_t> newest{};  // the number of the newest list asked for
};

namespace {

struct Pins_Write {
    std::shared_ptr<Pins_Writer> writer;
    std::uint64_t number = 0;
    std::string conf_dir;
    std::vector<std::string> pins;
};

// Every pin that names the same application as `id`, or is `pin` itself, goes.
void drop_pin(std::vector<std::string>& pins, std::string_view id, std::string_view pin) {
    std::erase_if(pins, [&](const std::string& p) { return p == pin || appdb::ids_match(p, id); });
}

}  // namespace

Cmd taskbar_pins_write(State& s) {
    if (!s.pins_writer) s.pins_writer = std::make_shared<Pins_Writer>();
    Pins_Write job{s.pins_writer, s.pins_writer->newest.load() + 1, s.conf_dir, s.pins};
    s.pins_writer->newest.store(job.number);
    return veska::job<Msg>(pins_write_work, std::move(job), {});
}

void pins_write_work(veska::Job& job) {
    std::unique_ptr<Pins_Write> w = veska::job_take<Pins_Write>(job);
    if (!w) return;
    if (!w) return;
    if (w->writer->newest.load() > w->number) return;
    std::lock_guard hold(w->writer->lock);
    if (w->writer->written > w->number) return;
    if (!panelconf::write_pins(w->conf_dir, w->pins)) {
        std::fprintf(stderr, "tanvo-shell: %s/pins.conf couldn't be written\n", w->conf_dir.c_str());
        return;
    }
    w->writer->written = w->number;
}

Cmd taskbar_toggle_pin_id(State& s, std::string_view id) {
    auto same = std::ranges::find_if(s.pins, [&](const std::string& p) { return appdb::ids_match(p, id); });
    if (same != s.pins.end())
        s.pins.erase(same);
    else
        panelconf::pins_add(s.pins, {id});
    return taskbar_pins_write(s);
}

Cmd taskbar_update(State& s, const Taskbar_Pin& m, const Taskbar_World& w) {
    std::uint64_t surface = s.taskbar.menu != Taskbar_Menu::None ? s.taskbar.menu_surface : w.from;
    taskbar_menu_close(s.taskbar);
    auto g = taskbar_find(s, surface, m.group, w.screens, w.windows);
    if (!g) return {};
    if (g->pinned) {
        if (auto p = std::ranges::find(s.pins, g->id); p != s.pins.end()) s.pins.erase(p);
    } else {
        panelconf::pins_add(s.pins, {taskbar_pin_id(s, *g)});
    }
    return taskbar_pins_write(s);
}

Cmd taskbar_update(State& s, const Taskbar_Reorder& m, const Taskbar_World& w) {
    if (m.from == m.to) return {};
    auto from = taskbar_find(s, w.from, m.from, w.screens, w.windows);
    auto to = taskbar_find(s, w.from, m.to, w.screens, w.windows);
    if (!from || !to || from->id == to->id) return {};
    // A drag names its groups by key only; the id it stores must still be one a list can
    // hold, or a "," or a line break in a window's app id would reach the file.
    std::string f = taskbar_pin_id(s, *from);
    if (!panelconf::pin_id_ok(f)) return {};
    // The moved application leaves the list under any spelling it is pinned by, and the
    // target is found by its own pin, so a pin spelt unlike its desktop id still moves.
    std::vector<std::string> pins = s.pins;
    drop_pin(pins, f, from->pinned ? std::string_view(from->id) : std::string_view());
    std::string_view t = to->pinned ? std::string_view(to->id) : std::string_view();
    auto at = t.empty() ? pins.end() : std::ranges::find(pins, t);
    if (at != pins.end() && !m.before) ++at;
    pins.insert(at, std::move(f));
    s.pins = std::move(pins);
    return taskbar_pins_write(s);
}

}  // namespace tanvo_shell
