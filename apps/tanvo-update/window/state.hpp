// tanvo-update's window: what the upgrade will change, listed as the Updates pane lists what
// is waiting, each package marked as apt reaches it, a bar with apt's progress and the
// result. Two jobs: apt-get's preview of the upgrade, then the helper's run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/apthelper/apthelper.hpp"
#include "veska/run/app.hpp"
#include "veska/theme/theme.hpp"

namespace tanvo_update {

enum class Change : std::uint8_t { Upgrade, Install, Remove };
enum class Step : std::uint8_t { Waiting, Working, Done };
struct Item {
    std::string name;
    Change change = Change::Upgrade;
    Step step = Step::Waiting;
};

// Looking: the preview runs. Installing: the helper runs (the window can't be closed, since
// apt mustn't be stopped halfway). Finished: the result is shown.
enum class Phase : std::uint8_t { Looking, Installing, Finished };

namespace msg {
struct Planned {
    apthelper::Preview preview;
};
// One line of the helper's: the progress it moved to (percent below 0: none), and the
// package apt's installing side names with its words.
struct Progress {
    std::int64_t percent = -1;
    std::string what, package, text;
};
struct Finished {
    apthelper::Outcome outcome;
};
struct Appearance_Changed {};
struct Close {};
}  // namespace msg

using Msg = std::variant<msg::Planned, msg::Progress, msg::Finished, msg::Appearance_Changed, msg::Close>;
using Cmd = veska::Cmd<Msg>;

struct State {
    Phase phase = Phase::Looking;
    std::vector<Item> items;
    std::int64_t percent = 0;
    std::string what;    // what apt does now, in its words
    bool ok = false;     // once finished
    std::string result;  // once finished: the outcome in words
    std::string conf_path;
    veska::Theme theme;
};

// The window's heading for the state.
std::string heading(const State& s);
// A line of apt's installing side about `package` ("libc6:amd64"): the item it names
// marked working, or done once apt says it is installed or removed.
void mark(State& s, std::string_view package, std::string_view text);

State init();
Cmd start(State& s);
Cmd update(State& s, Msg m);
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);
void view(State& s, veska::Ui_Of<Msg> ui);

// The window until it is closed; the exit status (0 when every update was installed).
int run_window();

}  // namespace tanvo_update
