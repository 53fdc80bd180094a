/*
 * Writes changes of the bars to their files in the order they were made. bar_change_job queues a
 * change on the writer shared through the state and returns a job; bar_changes_work, run by that
 * job, drains the queue and hands each change to bar_change_run, which picks the writing by the
 * change's type. bar_patch_write and bar_option_write sit in front: they can alter the loaded bar,
 * then queue the matching change of the file.
 */
#include "apps/tanvo_shell/bars/bar_jobs.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "apps/tanvo_shell/bars/bars.hpp"

namespace tanvo_shell {

// The one writer of the bar files and panels.conf: the changes not yet carried out, in the
// order they were made, and the lock a job holds while it carries them out.
struct Bar_Writer {
    // Held just for a push or a pop, so queueing a change doesn't wait for a file to be written.
    std::mutex queue_lock;
    std::deque<Bar_Change> queue;
    // Held from the first pop to the last write. With the queue's lock alone, two jobs could pop
    // changes A and B and write B first.
    std::mutex write_lock;
};

namespace {

constexpr std::size_t bar_file_max = 1 << 20;

void say(const char* format, const std::string& what) {
    std::fprintf(stderr, format, what.c_str());
}

// The patch job: the bar's file as it is now, with the patch applied, written back whole.
bool patch_file(const Bar_Patch& p) {
    // The id becomes part of a path, so its name is checked before the path is built.
    if (!panelconf::bar_name_ok(p.id)) return false;
    std::string path = p.conf_dir + "/panels/" + p.id + ".conf";
    struct stat st{};
    // A patch changes an existing bar; a file that is gone is a failure and isn't created anew.
    if (::stat(path.c_str(), &st) != 0) return false;
    bool ok = true;
    std::string text = files::read_small_file(path, bar_file_max, &ok);
    // Going on after a failed read would write the bar back without the settings it had.
    if (!ok) return false;
    panelconf::Bar bar = panelconf::parse_bar(p.id, text);
    panelconf::apply_pairs(bar, panelconf::parse_pairs(p.text));
    return panelconf::write_bar(p.conf_dir, bar);
}

bool patch_run(const Bar_Patch& p) {
    if (patch_file(p)) return true;
    say("tanvo-shell: the bar %s couldn't be saved\n", p.id);
    return false;
}

struct Run {
    bool operator()(const Bar_Patch& p) const { return patch_run(p); }
    bool operator()(const Bar_Key_Write& w) const {
        if (conf::replace_keys(w.path, {w.key}, w.block)) return true;
        say("tanvo-shell: %s couldn't be written\n", w.path);
        return false;
    }
    // The && leaves the source's file alone when the destination's write failed; if the second
    // write fails, the applet stands in both files.
    bool operator()(const Bar_Move& m) const { return patch_run(m.to) && patch_run(m.from); }
    bool operator()(const Panel_Add& a) const {
        if (panelconf::add_bar(a.conf_dir, a.shape, a.outputs)) return true;
        std::fprintf(stderr, "tanvo-shell: the new panel couldn't be saved\n");
        return false;
    }
    bool operator()(const Panel_Remove& r) const {
        if (panelconf::remove_bar(r.conf_dir, r.id)) return true;
        say("tanvo-shell: panels.conf couldn't be saved without %s\n", r.id);
        return false;
    }
};

}  // namespace

bool bar_change_run(const Bar_Change& change) {
    return std::visit(Run{}, change);
}

veska::Cmd<Msg> bar_change_job(State& s, Bar_Change change) {
    if (!s.bar_writer) s.bar_writer = std::make_shared<Bar_Writer>();
    {
        std::lock_guard hold(s.bar_writer->queue_lock);
        s.bar_writer->queue.push_back(std::move(change));
    }
    // The job gets its own share of the writer, which keeps the queue and its locks alive as long
    // as the job needs them.
    return veska::job<Msg>(bar_changes_work, std::shared_ptr<Bar_Writer>(s.bar_writer), {});
}

void bar_changes_work(veska::Job& job) {
    std::unique_ptr<std::shared_ptr<Bar_Writer>> data = veska::job_take<std::shared_ptr<Bar_Writer>>(job);
    if (!data) return;
    if (!data || !*data) return;
    Bar_Writer& w = **data;
    std::lock_guard writing(w.write_lock);
    while (true) {
        std::optional<Bar_Change> next;
        {
            std::lock_guard hold(w.queue_lock);
            // An earlier job may have written this job's change already; an empty queue is a
            // normal end.
            if (w.queue.empty()) return;
            next = std::move(w.queue.front());
            w.queue.pop_front();
        }
        // The result is dropped on purpose of order: a failed change has printed its line, and
        // those after it still run.
        bar_change_run(*next);
    }
}

veska::Cmd<Msg> bar_patch_write(State& s, panelconf::Bar& bar, std::string_view text, bool apply) {
    if (apply) panelconf::apply_pairs(bar, panelconf::parse_pairs(text));
    return bar_change_job(s, Bar_Patch{s.conf_dir, bar.name, std::string(text)});
}

veska::Cmd<Msg> bar_option_write(State& s, std::uint64_t surface, std::string_view key, std::string_view value,
                                 std::span<const veska::Screen> screens) {
    auto place = bar_of_surface(s, surface, screens);
    if (!place) return {};
    // The same bar for every screen it shows on: the record in `bars`.
    panelconf::Bar* bar = nullptr;
    // The place holds a const pointer, so the record that may be changed is found again by its
    // address.
    for (panelconf::Bar& b : s.bars)
        if (&b == place->bar) bar = &b;
    if (!bar) return {};
    if (value.empty())
        panelconf::remove_option(*bar, key);
    else
        panelconf::set_option(*bar, key, value);
    // For "weather.show" and "icon" the block is "weather.show = icon" and a line end.
    std::string block = value.empty() ? std::string() : std::string(key) + " = " + std::string(value) + "\n";
    return bar_change_job(s,
                          Bar_Key_Write{s.panels_dir + "/" + bar->name + ".conf", std::string(key), std::move(block)});
}

}  // namespace tanvo_shell
