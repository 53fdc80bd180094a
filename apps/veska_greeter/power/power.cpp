/*
 * Asks logind over the system bus which power actions it offers, and asks it to carry one out.
 * Each job opens its own connection and closes it again; without a bus it returns quietly, so the
 * query then posts nothing. A question that fails counts as a no.
 */
#include "apps/veska_greeter/power/power.hpp"

#include "apps/veska_greeter/accounts/accounts.hpp"

namespace veska_greeter {

namespace {

dbus::Message logind_call(std::string_view member, std::vector<dbus::Value> body = {}) {
    return dbus::method_call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                             std::string(member), std::move(body));
}

}  // namespace

bool can_do(dbus::Connection& c, std::string_view question) {
    dbus::Message m = logind_call(question);
    dbus::Call_Result r = dbus::call(c, m, 2000);
    if (r.error != dbus::Error::None || r.reply.body.empty()) return false;
    auto s = dbus::as_string(r.reply.body[0]);
    // The match is exact: "challenge", which logind gives when authentication is needed first,
    // counts as offered, while "Yes" does not.
    return s && (*s == "yes" || *s == "challenge");
}

void power_query_work(veska::Job& job) {
    auto bus = dbus::connect_address(system_bus_address(), 2000);
    if (!bus || !*bus) return;
    Power_Can can;
    can.off = can_do(**bus, "CanPowerOff");
    can.reboot = can_do(**bus, "CanReboot");
    can.suspend = can_do(**bus, "CanSuspend");
    veska::job_post(job, Msg{msg::Power_Ready{can}});
    dbus::disconnect(*bus);
}

void power_do_work(veska::Job& job) {
    const Power_Act* act = veska::job_peek<Power_Act>(job.data);
    if (!act || *act == Power_Act::None) return;
    std::string_view member = *act == Power_Act::Off ? "PowerOff" : *act == Power_Act::Reboot ? "Reboot" : "Suspend";
    auto bus = dbus::connect_address(system_bus_address(), 2000);
    if (!bus || !*bus) return;
    // The argument is logind's interactive flag, which lets polkit ask for authentication.
    dbus::Message m = logind_call(member, {dbus::Value(true)});
    (void)dbus::call(**bus, m, 5000);
    dbus::disconnect(*bus);
}

}  // namespace veska_greeter
