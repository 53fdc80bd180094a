// Until its controls are written, the pane shows its rows as the settings index lists
// them, and its loads and jobs do nothing.
#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

Cmd accounts_start(State& s) {
    return veska::job<Msg>(accounts_read_job, gen_data(++s.accounts.acc_gen), {});
}
void accounts_read_job(veska::Job&) {}
Cmd accounts_update(State&, Msg&) {
    return {};
}
void accounts_view(State& s, veska::Ui& ui) {
    index_rows_view(s, ui, Pane::Accounts);
}
void accounts_flush(State&) {}

}  // namespace veska_settings
