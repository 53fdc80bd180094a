// Running one of the greeter's job procedures in a test: the messages it posted, in order.
#pragma once

#include <vector>

#include "apps/veska_greeter/core/state.hpp"
#include "veska/run/job.hpp"

namespace veska_greeter::testing {

std::vector<Msg> run_job(void (*work)(veska::Job&), veska::Job_Data data = {});
// The alternatives' names ("Accounts_Ready"…), for comparing whole runs.
std::vector<std::string_view> names(const std::vector<Msg>& msgs);

}  // namespace veska_greeter::testing
