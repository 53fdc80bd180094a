#include "apps/tanvo_shell/core/comp_jobs.hpp"

#include <cstdio>
#include <string_view>

#include "apps/compipc/compipc.hpp"

namespace tanvo_shell {

namespace {

// A command counts as taken only when the compositor answers that it succeeded.
bool command_taken(std::string_view text) {
    auto c = compipc::connect();
    return c && compipc::command(*c, text).has_value();
}

}  // namespace

void log_out_work(veska::Job&) {
    if (!command_taken("exit")) std::fputs("tanvo-shell: the compositor didn't take Log out\n", stderr);
}

void reload_work(veska::Job&) {
    if (!compipc::reload()) std::fputs("tanvo-shell: the compositor didn't reload\n", stderr);
}

}  // namespace tanvo_shell
