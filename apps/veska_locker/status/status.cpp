/*
 * Keeps the lock screen's status up to date from the desktop shell's daemon on the session bus.
 * status_work is a job that runs until stopped: it connects, asks for change signals, reads four
 * interfaces into one Status, and posts that Status and the cover picture to the update step when
 * they differ from the last. A signal's content is not used: it only marks the reading as out of
 * date. In the other direction, media presses queued in the shared Media_Link, under its mutex, go
 * out as method calls. A lost connection leads through back_off to a new one.
 */
#include "apps/veska_locker/status/status.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "apps/shellipc/shellipc.hpp"
#include "apps/veska_locker/sys/pictures.hpp"
#include "dbus/connection.hpp"
#include "sys/uri/uri.hpp"
#include "veska/run/job.hpp"

namespace veska_locker {

namespace {

constexpr int get_all_ms = 1000;  // each interface; a hung daemon holds one reading 4 s at most

using shellipc::flag;
using shellipc::property;
using shellipc::text;

// Reads the wake-up off so that the next poll sleeps again instead of returning at once. A
// negative descriptor means that there is none.
void drain_wake(int fd) {
    std::uint64_t n = 0;
    if (fd >= 0) (void)!::read(fd, &n, sizeof n);
}

// Empties the queue in one swap, so the lock is not held while the presses are sent. The swap
// leaves a vector without room, hence the reserve before the lock is released.
std::vector<Media_Button> take_presses(Media_Link& m) {
    std::lock_guard lock(m.mu);
    std::vector<Media_Button> out;
    out.swap(m.cmds);
    m.cmds.reserve(Media_Link::media_room);
    return out;
}

// Up to 12 waits of 250 ms on the wake-up, dropping the presses that come meanwhile;
// false when the job is to stop.
bool back_off(veska::Job& job, Media_Link& m) {
    for (int i = 0; i < 12; ++i) {
        if (veska::job_stopped(job)) return false;
        pollfd p{m.wake_fd, POLLIN, 0};
        // Without a wake-up descriptor the wait is a plain sleep of the same length. A press ends
        // one wait early, so the 12 waits last 3 s at most.
        if (m.wake_fd >= 0 ? ::poll(&p, 1, 250) > 0 : (::usleep(250'000), false)) drain_wake(m.wake_fd);
        (void)take_presses(m);
    }
    return !veska::job_stopped(job);
}

// dirty is the flag in status_work's loop; however many signals arrive before the next reading,
// they cost one reading.
void changed(dbus::Connection&, const dbus::Message&, void* dirty) {
    *static_cast<bool*>(dirty) = true;
}

std::optional<dbus::Dict> get_all(dbus::Connection& c, std::string_view interface) {
    dbus::Message m =
        dbus::method_call(std::string(shellipc::service), std::string(shellipc::object),
                          "org.freedesktop.DBus.Properties", "GetAll", {dbus::Value(std::string(interface))});
    dbus::Call_Result r = dbus::call(c, m, get_all_ms);
    // Comes before the error check, so descriptors in a reply are closed on both paths.
    dbus::close_fds(r.reply);
    if (r.error != dbus::Error::None) return std::nullopt;
    auto d = shellipc::properties_of(std::move(r.reply));
    return d ? std::optional(std::move(*d)) : std::nullopt;
}

Status reading(dbus::Connection& c) {
    auto power = get_all(c, "org.tanvo.Shell1.Power"), net = get_all(c, "org.tanvo.Shell1.Network"),
         notes = get_all(c, "org.tanvo.Shell1.Notifications"), media = get_all(c, "org.tanvo.Shell1.Media");
    // An interface that gave no answer is passed as null, so one failure costs only its own part
    // of the status.
    return status_read(power ? &*power : nullptr, net ? &*net : nullptr, notes ? &*notes : nullptr,
                       media ? &*media : nullptr);
}

void add_match(dbus::Connection& c, std::string rule) {
    dbus::Message m = dbus::method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "AddMatch", {dbus::Value(std::move(rule))});
    dbus::Call_Result r = dbus::call(c, m, shellipc::timeout_ms);
    dbus::close_fds(r.reply);
}

}  // namespace

// Works on the dictionaries alone, with no bus needed. A null one leaves its fields at the
// defaults of Status, and missing or wrongly typed properties are taken as absent.
Status status_read(const dbus::Dict* power, const dbus::Dict* network, const dbus::Dict* notes,
                   const dbus::Dict* media) {
    Status s;
    if (power && flag(property(*power, "BatteryPresent"))) {
        const dbus::Value* p = property(*power, "Percentage");
        const double* pct = p ? dbus::as<double>(*p) : nullptr;  // only a double: that is what the daemon sends
        // Rounds to the nearest whole: 77.6 becomes 78.1 and is cut to 78, and 99.8 is held at
        // 100. The check for finite values comes first because converting a NaN to int is
        // undefined. A battery without a usable percentage shows 0.
        s.battery = pct && std::isfinite(*pct) ? int(std::clamp(*pct + 0.5, 0.0, 100.0)) : 0;
        const std::string state = text(property(*power, "BatteryState"));
        s.charging = state == "charging" || state == "pending-charge" || state == "full";
    }
    if (network) {
        const std::string state = text(property(*network, "State"));
        if (!state.empty() && state != "offline") {
            if (flag(property(*network, "WiredConnected"))) {
                s.net = Net::Wired;
            } else {
                s.net_name = text(property(*network, "WifiNetwork"));
                // Online without a Wi-Fi name is shown as wired, so a connection of another kind
                // still shows as one.
                s.net = s.net_name.empty() ? Net::Wired : Net::Wifi;
            }
        }
    }
    if (notes) {
        const dbus::Value* n = property(*notes, "Count");
        const std::uint32_t* count = n ? dbus::as<std::uint32_t>(*n) : nullptr;
        // Capped while still unsigned, since a count above 2'147'483'647 would not fit an int.
        s.notes = count ? int(std::min<std::uint32_t>(*count, 1'000'000)) : 0;
    }
    if (media) {
        s.player = text(property(*media, "Player"));
        const std::string status = text(property(*media, "Status"));
        s.playing = status == "Playing";
        s.title = text(property(*media, "Title"));
        s.artist = text(property(*media, "Artist"));
        s.art_url = text(property(*media, "ArtUrl"));
        s.can_next = flag(property(*media, "CanGoNext"));
        s.can_prev = flag(property(*media, "CanGoPrevious"));
        // A stopped player, or one without a title, counts as no player. The empty name is also
        // what makes status_work drop presses.
        if (status == "Stopped" || s.title.empty())
            s.player.clear(), s.title.clear(), s.artist.clear(), s.art_url.clear();
    }
    return s;
}

// Only local files give a path; a cover with a web address yields nothing, so the locker fetches
// nothing from the network for it.
std::optional<std::string> cover_path(std::string_view art_url) {
    if (!art_url.starts_with("file://")) return std::nullopt;
    return uri::file_path(art_url);
}

std::string_view media_method(Media_Button b) {
    return b == Media_Button::Previous ? "Previous" : b == Media_Button::Next ? "Next" : "PlayPause";
}

void status_work(veska::Job& job) {
    std::shared_ptr<Media_Link> held;
    // Copies the shared pointer, so the link outlives the job's use of it whatever happens to the
    // other holders.
    if (auto* p = veska::job_peek<std::shared_ptr<Media_Link>>(job.data)) held = *p;
    if (!held) return;
    Media_Link& link = *held;
    // Lives outside the connection loop: after a reconnect, a reading equal to the last one is not
    // posted again.
    std::optional<Status> last;
    while (!veska::job_stopped(job)) {
        auto conn = dbus::connect_session(shellipc::timeout_ms);
        if (!conn) {
            if (!back_off(job, link)) break;
            continue;
        }
        dbus::Connection& c = **conn;
        // Starts true so that the first reading needs no signal. The matches are added before it,
        // so a change that falls between is not lost.
        bool dirty = true;
        add_match(c,
                  "type='signal',sender='org.tanvo.Shell1',interface='org.freedesktop.DBus.Properties',"
                  "member='PropertiesChanged',path='/org/tanvo/Shell1'");
        // The daemon starting or going away changes the status too, without a property signal to
        // tell of it.
        add_match(c, "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.tanvo.Shell1'");
        dbus::on_signal(c, "org.freedesktop.DBus.Properties", "PropertiesChanged", changed, &dirty, shellipc::object);
        dbus::on_signal(c, "org.freedesktop.DBus", "NameOwnerChanged", changed, &dirty);
        while (c.connected && !veska::job_stopped(job)) {
            if (dirty) {
                // Cleared before the reading, not after: a change that arrives while the four
                // calls run then leads to another reading.
                dirty = false;
                Status now = reading(c);
                if (!last || !(now == *last)) {
                    const bool same_art = last && last->art_url == now.art_url;
                    last = now;
                    // The status goes first, because the update step takes a cover only if its
                    // address matches the status it already has. Loading the picture also takes
                    // time, and the text needn't wait for it.
                    veska::job_post(job, Msg{msg::Status_Changed{now}});
                    if (!same_art)
                        if (auto path = cover_path(now.art_url))
                            if (auto img = picture_of(*path, 192, &job.stop))
                                veska::job_post(job, Msg{msg::Art_Ready{now.art_url, std::move(img)}});
                }
            }
            if (!dbus::unrouted(c)) {
                pollfd fds[2] = {{c.fd, POLLIN, 0}, {link.wake_fd, POLLIN, 0}};
                // The timeout brings the loop back to its stop check at least every 5 s on a quiet
                // bus. With one descriptor polled, fds[1].revents keeps the 0 it was set to, so
                // testing it is still right.
                if (::poll(fds, link.wake_fd >= 0 ? 2 : 1, 5000) > 0 && (fds[1].revents & POLLIN))
                    drain_wake(link.wake_fd);
            }
            for (Media_Button b : take_presses(link)) {
                if (!last || last->player.empty()) continue;  // no player known: dropped
                dbus::Message m = dbus::method_call(std::string(shellipc::service), std::string(shellipc::object),
                                                    "org.tanvo.Shell1.Media", std::string(media_method(b)),
                                                    {dbus::Value(last->player)});
                m.flags |= 0x1;  // no reply expected
                (void)dbus::send(c, m);
            }
            // An error here leaves the inner loop, and the outer one disconnects, backs off and
            // connects afresh.
            if (dbus::dispatch(c).error != dbus::Error::None) break;
        }
        dbus::disconnect(*conn);
        if (veska::job_stopped(job) || !back_off(job, link)) break;
    }
}

}  // namespace veska_locker
