// The shell's client of the shell services daemon (org.tanvo.Shell1 at /org/tanvo/Shell1,
// one interface per module). One services thread owns the session-bus connection: it
// follows the daemon as it comes and goes, keeps a working snapshot of its properties,
// carries out the loop's requests and posts snapshots and the daemon's signals to the
// loop. The loop never waits on it: requests go into a bounded channel, results come back
// as messages. Signals are believed only from the current owner of the daemon's name.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/tanvo_shell/core/channel.hpp"
#include "apps/tanvo_shell/core/msg.hpp"
#include "dbus/connection.hpp"
#include "veska/run/job.hpp"

namespace tanvo_shell {

using Services_Link = Channel<Service_Request>;

// The nine interfaces read and followed, in this order.
inline constexpr std::array<std::string_view, 9> services_ifaces = {
    "org.tanvo.Shell1.Audio",     "org.tanvo.Shell1.Brightness",    "org.tanvo.Shell1.Power",
    "org.tanvo.Shell1.Media",     "org.tanvo.Shell1.Notifications", "org.tanvo.Shell1.Network",
    "org.tanvo.Shell1.Bluetooth", "org.tanvo.Shell1.Radios",        "org.tanvo.Shell1.Badges"};
inline constexpr std::string_view error_unavailable = "org.tanvo.Shell1.Error.Unavailable";
// The most bytes the packed names and values of one secrets answer may take.
inline constexpr std::size_t secrets_max_bytes = 16384;

// On the loop thread. Each does nothing without a link and never blocks; a full channel
// drops the request with one line on standard error.
void services_send(Services_Link* link, Service_Request_Kind kind, bool on = false, double value = 0,
                   std::string_view text = {}, std::uint32_t id = 0, std::string_view text2 = {});
// Provide_Secrets: the names and values (the same count) packed, each followed by a zero
// byte. Refused (false, nothing sent) when a name or value holds a zero byte or they
// take more than `secrets_max_bytes`; the packed copy is wiped on every path.
bool services_send_secrets(Services_Link* link, std::uint32_t id, std::span<const std::string_view> names,
                           std::span<const std::string_view> values);
// Answer_Pairing: accept or decline, with the PIN or passkey typed (empty when none),
// carried as a secret.
void services_send_pairing(Services_Link* link, std::uint32_t id, bool accept, std::string_view typed);

// The services thread's working record.
struct Pump {
    veska::Job* job = nullptr;  // posts go to its mailbox; without one, into `posted`
    Services_Link* link = nullptr;
    dbus::Connection* conn = nullptr;
    Services_Snapshot snap;
    bool dirty = false;  // `snap` changed since the last post
    std::string owner;   // the unique name owning org.tanvo.Shell1; empty: none known
    bool watch_secrets = false, watch_pairing = false;
    std::vector<Msg> posted;
};

void pump_send(Pump& p, Msg m);

// Value rules: through up to 64 variants. A string field changes only for a string; a
// number is a u8, i32, u32, i64 or f64, anything else 0.
void set_str(std::string& field, const dbus::Value& v);
double num(const dbus::Value& v);
// Applies one properties dictionary of one interface to `snap` and marks it changed; a
// value that is no dictionary changes nothing.
void pump_apply(Pump& p, std::string_view iface, const dbus::Value& props);
// One notification structure "(ussssssasysxbb)"; false (and `out` zeroed) for anything
// that is not a structure of at least 13 fields led by a u32 other than 0.
bool read_notification(const dbus::Value& v, Notification& out);
// Posts a deep copy of `snap` when it changed.
void pump_post(Pump& p);
// Clears `snap` to nothing known, marking it changed when it held anything.
void pump_forget(Pump& p);
// The daemon went: ends the prompts and the list (when it had answered), forgets it.
void pump_gone(Pump& p);

// Bus handlers; `user` is the pump.
void on_properties_changed(dbus::Connection& c, const dbus::Message& m, void* user);
void on_owner_changed(dbus::Connection& c, const dbus::Message& m, void* user);
void on_secrets_requested(dbus::Connection& c, const dbus::Message& m, void* user);
void on_secrets_cancelled(dbus::Connection& c, const dbus::Message& m, void* user);
void on_pairing_requested(dbus::Connection& c, const dbus::Message& m, void* user);
void on_pairing_cancelled(dbus::Connection& c, const dbus::Message& m, void* user);
void on_pairing_failed(dbus::Connection& c, const dbus::Message& m, void* user);
void on_notification_added(dbus::Connection& c, const dbus::Message& m, void* user);
void on_notification_updated(dbus::Connection& c, const dbus::Message& m, void* user);
void on_notification_removed(dbus::Connection& c, const dbus::Message& m, void* user);
void on_name_owner(dbus::Connection& c, const dbus::Message* reply, dbus::Error e, void* user);
void on_notifications_list(dbus::Connection& c, const dbus::Message* reply, dbus::Error e, void* user);
void on_inhibitors(dbus::Connection& c, const dbus::Message* reply, dbus::Error e, void* user);

// Requests. One batch: level requests (volume, brightness, input volume) keep only the
// newest of each kind and run last, in that order; the others keep their order.
std::vector<Service_Request> batch_order(std::vector<Service_Request> batch);
void batch_run(Pump& p, std::vector<Service_Request> batch);
// The a{ss} of a packed secrets buffer: names and values up to their zero bytes; a last
// pair without its closing zero byte is left out.
dbus::Dict secrets_dict(std::span<const std::uint8_t> packed);

// The services thread: the job's data is a `std::shared_ptr<Services_Link>` that it takes
// over. Runs until the job's stop flag.
void services_work(veska::Job& job);
// The job's data for `services_work`.
veska::Job_Data services_job_data(const std::shared_ptr<Services_Link>& link);

}  // namespace tanvo_shell
