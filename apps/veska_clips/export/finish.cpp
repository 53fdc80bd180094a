// The end of an export: on success the file is recorded, its credits and chapters files are
// written beside it and the desktop is told (with a way to show the file); on failure the
// user is told it stopped or gets the failure report. When the last job has ended the
// temporary files go and the record is let go.
#include <algorithm>
#include <filesystem>
#include <format>
#include <fstream>

#include "apps/appdb/exec.hpp"
#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/export/export.hpp"
#include "apps/videocore/export/export.hpp"
#include "dbus/connection.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"

namespace veska_clips {

namespace {

// Closes an export from two messages: export_ended settles the outcome for the user, and
// export_job_done counts the jobs down and lets the record go. Export_Ended has to arrive before
// the last Export_Job_Done, as export_ended reads the path, project and trouble from the record
// that export_job_done resets. The desktop notice runs as a job of its own on copied strings, so
// it can wait for a click after the record is gone. Both functions ignore a message whose id is
// not the current record's.
constexpr std::string_view OPENVERSE = "https://openverse.org";

struct Notice_Job {
    std::string path, icon, title;
};

// A path without the extension comes back unchanged, which lets export_ended chain two calls:
// "trip.mp4" becomes "trip", and the ".m4a" call then leaves it alone.
std::string strip(std::string p, std::string_view ext) {
    if (p.size() > 3 && p.ends_with(ext)) p.resize(p.size() - ext.size());
    return p;
}

bool write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffered text, so a failure such as a full disk shows in the stream's
    // state; a test before the close could miss it.
    out.close();
    return bool(out);
}

// Takes microseconds and drops the part below a second: 75'900'000 gives s = 75 and "1:15", while
// 3'725'000'000 gives s = 3725 and "1:02:05".
std::string clock_text(Time t) {
    const std::int64_t s = t / 1'000'000;
    if (t < 3'600'000'000) return std::format("{}:{:02}", s / 60, s % 60);
    return std::format("{}:{:02}:{:02}", s / 3600, (s / 60) % 60, s % 60);
}

// Whether the session bus has a notification server, running or to be started: notify-send
// would otherwise wait for ever for the answer to a notice it could not show.
bool notices_served() {
    auto bus = dbus::connect_session(2000);
    if (!bus || !*bus) return false;
    constexpr std::string_view name = "org.freedesktop.Notifications";
    auto ask = [&](std::string member, std::vector<dbus::Value> body) {
        dbus::Message m = dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            std::move(member), std::move(body));
        dbus::Call_Result r = dbus::call(**bus, m, 2000);
        dbus::close_fds(r.reply);
        return r;
    };
    bool served = false;
    if (auto r = ask("NameHasOwner", {dbus::Value(std::string(name))});
        r.error == dbus::Error::None && !r.reply.body.empty())
        if (const bool* b = dbus::as<bool>(r.reply.body[0])) served = *b;
    // A server that is not running can still be started by the bus on demand, so the activatable
    // names count as well.
    if (!served)
        if (auto r = ask("ListActivatableNames", {}); r.error == dbus::Error::None && !r.reply.body.empty())
            if (auto names = dbus::as_strings(r.reply.body[0])) served = std::ranges::find(*names, name) != names->end();
    dbus::disconnect(*bus);
    return served;
}

// The desktop notification; "Show in Files" asks the file manager to show the file, and the
// file's folder is opened where there is none.
void notice_work(veska::Job& j) {
    auto n = veska::job_take<Notice_Job>(j);
    if (!n || !notices_served()) return;
    spawn::Options o;
    o.argv = {"notify-send", "--app-name=Clips", "--icon=" + n->icon, "--action=show=Show in Files", "--wait",
              n->title, std::filesystem::path(n->path).filename().string()};
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    // With --wait, notify-send stays running until the notice is closed or acted on; the job's
    // stop flag is what can end that wait early.
    o.cancel = &j.stop;
    const auto r = spawn::run(o);
    // notify-send prints the name of the chosen action, so output without "show" means the notice
    // was dismissed or ran out.
    if (!r || r->out.find("show") == std::string::npos) return;
    if (show_in_files(n->path)) return;
    spawn::Options open;
    open.argv = {"xdg-open", std::filesystem::path(n->path).parent_path().string()};
    open.out = open.err = spawn::Output::Null;
    (void)spawn::start_detached(open);
}

}  // namespace

// True means the file manager answered the call without an error. On false, which includes having
// no session bus, notice_work opens the parent folder instead.
bool show_in_files(const std::string& path) {
    auto bus = dbus::connect_session(2000);
    if (!bus || !*bus) return false;
    const std::string uri = appdb::exec_file_uri(path);
    const std::string_view uris[] = {uri};
    dbus::Message m = dbus::method_call("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                        "org.freedesktop.FileManager1", "ShowItems",
                                        {dbus::string_array(uris), dbus::Value(std::string())});
    dbus::Call_Result r = dbus::call(**bus, m, 5000);
    dbus::close_fds(r.reply);
    dbus::disconnect(*bus);
    return r.error == dbus::Error::None;
}

std::string credits_text(const videocore::Project& p) {
    std::vector<std::string> taken;
    // Going by the clips rather than the media list leaves out sounds that were imported but not
    // placed. A credit shared by several clips is listed once, at its first use.
    for (const videocore::Clip& c : *p.clips) {
        const videocore::Media* m = videocore::find_media(p, c.media);
        if (!m || m->licence == videocore::Licence::Unknown || m->licence == videocore::Licence::CC0 ||
            m->licence == videocore::Licence::PDM || m->credit.empty())
            continue;
        if (std::ranges::find(taken, m->credit) == taken.end()) taken.push_back(m->credit);
    }
    if (taken.empty()) return {};
    std::string out = "Sounds used in this video:\n\n";
    for (const std::string& c : taken) out += c + "\n";
    return out + std::format("\nSounds found with Openverse ({}).\n", OPENVERSE);
}

// Marker times are made relative to the span, which includes its start but not its end: with from
// at 60 s and a length of 30 s, a marker at 90 s is left out. Unnamed markers are skipped.
std::string chapters_text(const videocore::Project& p, Time from, Time length) {
    std::string out;
    bool first = true;
    for (const videocore::Marker& m : *p.markers) {
        if (m.name.empty() || m.at < from || m.at >= from + length) continue;
        Time t = m.at - from;
        // The list has to open at 0:00. A first marker 4 s into the span is moved to 0:00; one at
        // 15 s keeps "0:15" and gets a "0:00 Start" line before it.
        if (first) {
            if (t <= 9'999'999)
                t = 0;
            else
                out += "0:00 Start\n";
            first = false;
        }
        out += std::format("{} {}\n", clock_text(t), m.name);
    }
    return out;
}

Cmd export_ended(State& s, msg::Export_Ended& m) {
    Export_Job* e = s.export_job.get();
    if (!e || e->id != m.id) return {};
    e->phase = Export_Phase::Done;
    if (!m.ok) {
        // The record's own trouble wins, as it is the first one a stage met. A cancel with no
        // trouble recorded is the user's stop and gets a short notice; a cancel with one, as after
        // a failed read-back, still opens the report. The message's trouble counts only when
        // neither is set.
        Trouble t = e->trouble;
        if (e->cancel.load() && t == Trouble::Unknown) return say(s, "The export was stopped.");
        if (!e->cancel.load() && t == Trouble::Unknown) t = m.trouble;
        // Kept in the state, so it outlasts this record.
        if (t == Trouble::Graphics_Encoder) s.export_cpu = true;
        s.report_detail = std::move(m.detail);
        s.report_open = true;
        s.report_trouble = t;
        s.report_details = false;
        return {};
    }
    s.last_export = e->path;
    const bool picture = e->preset == Export_As::GIF || e->preset == Export_As::Still;
    std::string chapters_name;
    if (!picture) {
        // A credits file that can't be written is passed over silently, as the export itself has
        // succeeded.
        if (const std::string text = credits_text(e->project); !text.empty())
            (void)write_text(strip(strip(e->path, ".mp4"), ".m4a") + " credits.txt", text);
        if (const std::string text = chapters_text(e->project, e->from, e->length); !text.empty()) {
            const std::string file = videocore::with_ext(e->path, "") + " chapters.txt";
            // The name is set only after a successful write, so the notice below can't point to a
            // file that isn't there.
            if (write_text(file, text)) chapters_name = std::filesystem::path(file).filename().string();
        }
    }
    Cmd out = veska::job<Msg>(notice_work,
                              Notice_Job{e->path, picture ? "image-x-generic" : "video-x-generic",
                                         e->preset == Export_As::Still ? "Saved" : "Exported"},
                              {});
    // Returns early, so the chapters notice takes the place of the processor notice when both
    // would apply.
    if (!chapters_name.empty())
        return veska::batch(std::move(out),
                            say(s, std::format("Its chapters are beside it, in {}: paste them into YouTube's description.",
                                               chapters_name)));
    if (e->cpu && !picture && e->preset != Export_As::Sound_Only)
        return veska::batch(std::move(out), say(s, "Exported on the processor this time, as the graphics card's "
                                                   "encoder stopped last time."));
    return out;
}

void export_job_done(State& s, std::int64_t id) {
    Export_Job* e = s.export_job.get();
    if (!e || e->id != id) return;
    // The other job may still be using the record, so nothing is freed until the count reaches
    // zero.
    if (--e->jobs_left > 0) return;
    std::error_code ec;
    std::filesystem::remove(e->sound_path, ec);
    if (!e->cancel.load()) std::filesystem::remove(e->log_path, ec);
    // The GPU canvases are held as plain handles, so they must be destroyed here, before the reset
    // drops the record that lists them.
    export_frames_free(*e);
    {
        std::lock_guard lock(e->mu);
        e->frames_ready.clear();
    }
    s.export_job.reset();
}

namespace handle {

Cmd on(State& s, msg::Export_Ended& m) {
    return export_ended(s, m);
}
Cmd on(State& s, msg::Export_Job_Done& m) {
    export_job_done(s, m.id);
    return {};
}

}  // namespace handle

}  // namespace veska_clips
