/*
 * Asks the shell daemon over D-Bus what the machine can do and what holds it back, and carries out
 * the user's choice through the daemon or the compositor. The two jobs make the calls; the other
 * functions turn replies into plain values or reasons and take what they need as arguments, so
 * they run without a bus. A failed call does not stop a job from posting its message. An empty
 * reason stands for success, so each failure has to yield some text.
 */
#include "apps/veska_exit/core/power.hpp"

#include <cstdlib>
#include <cstring>

#include "apps/compipc/compipc.hpp"
#include "apps/shellipc/shellipc.hpp"
#include "comp/ipc/ipc.hpp"
#include "veska/run/job.hpp"

namespace veska_exit {

namespace {

// Thirty seconds, given to the action call alone; the two reads name no limit.
constexpr int action_ms = 30000;
constexpr std::string_view power_interface = "org.tanvo.Shell1.Power";

// Whatever is neither Suspend nor Restart becomes PowerOff, Cancel and Log_Out included, so
// do_work has to sort those two out before it calls this.
std::string_view member_of(Choice c) {
    return c == Choice::Suspend ? "Suspend" : c == Choice::Restart ? "Reboot" : "PowerOff";
}

}  // namespace

std::vector<Working> blocking_of(const dbus::Value& reply) {
    std::vector<Working> out;
    // Entries with fewer than four fields are left out, which keeps the reads up to fields[3] in
    // range.
    for (const dbus::Struct* st : shellipc::structs(&reply, 4)) {
        const std::string what = shellipc::text(st->fields[2]), mode = shellipc::text(st->fields[3]);
        // A block on "shutdown:sleep" counts; a block on "idle" or a mere delay of sleep does not.
        // A name that is no string is listed as empty.
        if (shellipc::holds_power_back(what, mode))
            out.push_back({shellipc::text(st->fields[0]), shellipc::text(st->fields[1])});
    }
    return out;
}

msg::Power_Read power_of(const std::optional<dbus::Dict>& props) {
    msg::Power_Read r;
    // With ok false the update step offers every choice, so the unset flags do not hide any tile.
    if (!props) return r;
    r.ok = true;
    r.can_suspend = shellipc::flag(shellipc::property(*props, "CanSuspend"));
    r.can_reboot = shellipc::flag(shellipc::property(*props, "CanReboot"));
    r.can_power_off = shellipc::flag(shellipc::property(*props, "CanPowerOff"));
    return r;
}

std::optional<std::string> test_desktop_guard(const char* harness, const char* test_bus, const char* session_bus) {
    // No value means the call may go ahead. Anything but exactly "1" is an ordinary desktop.
    if (!harness || std::strcmp(harness, "1") != 0) return std::nullopt;
    // Both addresses must be set and not empty, so two missing ones do not pass as equal.
    if (test_bus && *test_bus && session_bus && std::strcmp(test_bus, session_bus) == 0) return std::nullopt;
    return "this is a test desktop without a bus of its own, so nothing was sent";
}

std::string why_not_of(const dbus::Call_Result& r) {
    using dbus::Error;
    switch (r.error) {
        case Error::None:
            return {};
        case Error::No_Address:
        case Error::Bad_Address:
        case Error::Socket:
        case Error::Auth:
            return "there's no session bus";
        case Error::Timeout:
            return "no answer came";
        // From the clearest to the barest: known names get a sentence, then comes the daemon's own
        // text, then the error's name, then a fixed phrase.
        case Error::Remote: {
            const std::string& name = r.reply.error_name;
            if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
                name == "org.freedesktop.DBus.Error.NameHasNoOwner")
                return "the desktop's services (tanvo-shelld) aren't running";
            if (std::string_view text = dbus::error_text(r.reply); !text.empty()) return std::string(text);
            return name.empty() ? "it was refused" : name;
        }
        default:
            return "the session bus said " + std::string(dbus::name(r.error));
    }
}

std::string why_not_of_exit(const std::optional<std::string>& reply) {
    if (!reply) return "the compositor didn't answer";
    // A well-formed reply is not enough: the compositor may have said no.
    if (auto ok = compipc::command_result(*reply); !ok) return "the compositor refused it: " + ok.error();
    return {};
}

void read_work(veska::Job& job) {
    shellipc::Client& client = shellipc::process_client();
    auto props = shellipc::get_all(client, power_interface);
    msg::Power_Read r = power_of(props ? std::optional(std::move(*props)) : std::nullopt);
    dbus::Call_Result inh = shellipc::request(client, power_interface, "Inhibitors");
    // The two calls fail separately: without a list, the flags still go out and working stays
    // empty.
    if (inh.error == dbus::Error::None && !inh.reply.body.empty()) r.working = blocking_of(inh.reply.body[0]);
    veska::job_post(job, Msg{std::move(r)});
}

void do_work(veska::Job& job) {
    // A job without a Choice counts as Cancel, which sends nothing.
    const Choice c = veska::job_peek<Choice>(job.data) ? *veska::job_peek<Choice>(job.data) : Choice::Cancel;
    std::string why_not;
    if (c == Choice::Log_Out) {
        auto reply = compipc::request(comp::ZVO_MSG_COMMAND, "exit");
        why_not = why_not_of_exit(reply ? std::optional(std::move(*reply)) : std::nullopt);
    } else if (c != Choice::Cancel) {
        // Asked before the client is touched, so a refused action sends no call.
        if (auto refused = test_desktop_guard(std::getenv("TQ_HARNESS"), std::getenv("TANVO_EXIT_TEST_BUS"),
                                              std::getenv("DBUS_SESSION_BUS_ADDRESS")))
            why_not = std::move(*refused);
        else
            why_not =
                why_not_of(shellipc::request(shellipc::process_client(), power_interface, member_of(c), {}, action_ms));
    }
    veska::job_post(job, Msg{msg::Done{c, std::move(why_not)}});
}

}  // namespace veska_exit
