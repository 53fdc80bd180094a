/*
 * Starts the read and its 3000 ms poll under the generation in the shared state; other messages
 * change nothing.
 */
#include "apps/veska_settings/panes/remote.hpp"

#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

Cmd remote_start(State& s) {
    return read_and_poll<Rd_Poll>(s.privacy.remote.gen, remote_read_job, 3000);
}
void remote_read_job(veska::Job&) {}
Cmd remote_update(State&, Msg&) {
    return {};
}
void remote_flush(State&) {}

}  // namespace veska_settings
