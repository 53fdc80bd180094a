// Shut down, restart and sleep through logind on the system bus: which it offers, and
// asking for one.
#pragma once

#include <string_view>

#include "apps/veska_greeter/core/state.hpp"
#include "dbus/connection.hpp"
#include "veska/run/job.hpp"

namespace veska_greeter {

// Whether logind answers the question ("CanPowerOff"…) with "yes" or "challenge".
bool can_do(dbus::Connection& c, std::string_view question);
// Posts one Power_Ready when the bus answers.
void power_query_work(veska::Job& job);
// Carries out the job's Power_Act; posts nothing.
void power_do_work(veska::Job& job);

}  // namespace veska_greeter
