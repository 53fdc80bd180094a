// Remote access, the Privacy pane's "Letting others in" section: the RDP server
// `tanvo-remote` (the user service tanvo-remote.service), its user, password, screen and
// consent, who is connected, and this machine's membership in a remote-support fleet
// (the relay agent's user service tanvo-agentd.service).
//
// The server, its service and the fleet agent change outside this program, so the pane
// keeps no idea of its own of their state: a job reads everything into one `Remote`, again
// every three seconds while the pane is shown. remote.conf holds the choices; the server's
// password mode writes remote/auth. Secrets never reach a command line: the password goes
// to the server's password mode in that one child's environment, the join code to the
// enrolment program on its standard input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "apps/veska_settings/base.hpp"
#include "veska/edit/text_edit.hpp"

namespace veska_settings {

// This machine's own answer to whether fleet support may get in unasked: `Unsaid` while
// remote.conf has no `fleet_unattended` (support then has to be let in, whatever the
// fleet wishes, until the user here decides).
enum class Fleet_Ask : std::uint8_t { Unsaid, Ask, No_Ask };
enum class Rd_Field : std::uint8_t { Unattended, Fleet_Unattended };
enum class Join_Field : std::uint8_t { Hub, Code, Name };

// What one read found.
struct Remote {
    bool read = false;       // from a finished read
    bool installed = false;  // `tanvo-remote` is on PATH
    bool on = false;         // `enabled` of remote.conf
    bool running = false;    // the service is active
    std::string user;        // the login name: of remote/auth, else remote.conf, else USER
    bool has_pw = false;     // remote/auth holds a hash
    bool unattended = false;
    std::string output;   // the connector shown; empty for the main screen
    std::string address;  // this machine's first address
    bool connected = false;
    std::string peer;  // who is connected
    std::string hub;   // the fleet's address
    bool enrolled = false;
    Fleet_Ask fleet_ask = Fleet_Ask::Unsaid;
    bool agent_line = false;             // autostart.conf still starts the fleet agent
    friend bool operator==(const Remote&, const Remote&) = default;
};

inline veska::Text secret_text() {
    veska::Text t;
    t.secret = true;
    return t;
}

inline constexpr std::int64_t remote_tick_ms = 3000;
inline constexpr std::int64_t remote_user_settle_ms = 500;

struct Remote_State {
    Remote remote;
    int gen = 0;          // the read loop's generation: raised on entering the pane
    int user_settle = 0;  // raised by every keystroke in the name field
    bool user_editing = false;  // typed and not saved yet
    veska::Text user_text;
    bool pw_open = false;
    veska::Text pw_text = secret_text();
    bool fixed = false;   // the enrolled machine's repair ran since the pane was shown
    bool join_open = false, join_waiting = false;
    std::string join_note;
    veska::Text join_hub_text, join_code_text = secret_text(), join_name_text;
    bool leave_ask = false;
};

struct Rd_State {
    Carried snap = 0;  // Remote
    int gen = 0;
};
struct Rd_Poll {
    int gen = 0;
};
struct Rd_On {
    bool on = false;
};
struct Rd_Set {
    Rd_Field field = Rd_Field::Unattended;
    bool on = false;
};
struct Rd_Screen {
    int index = 0;  // 0 the main screen, i the i-th screen
};
struct Rd_User {};
struct Rd_User_Settle {
    int settle = 0;
};
struct Rd_Pw {
    bool open = false;
};
struct Rd_Pw_Set {};
struct Rd_Disconnect {};
struct Rd_Join {
    bool open = false;
};
struct Rd_Leave {
    bool ask = false;
};
struct Rd_Leave_Do {};
struct Rd_Join_Field {
    Join_Field field = Join_Field::Hub;
};
struct Rd_Join_Do {};
struct Rd_Join_State {
    bool waiting = false;
    Carried note = 0;  // std::string
};

// The section's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_REMOTE_MSGS(X) \
    X(Rd_State, remote_update) \
    X(Rd_Poll, remote_update) \
    X(Rd_On, remote_update) \
    X(Rd_Set, remote_update) \
    X(Rd_Screen, remote_update) \
    X(Rd_User, remote_update) \
    X(Rd_User_Settle, remote_update) \
    X(Rd_Pw, remote_update) \
    X(Rd_Pw_Set, remote_update) \
    X(Rd_Disconnect, remote_update) \
    X(Rd_Join, remote_update) \
    X(Rd_Leave, remote_update) \
    X(Rd_Leave_Do, remote_update) \
    X(Rd_Join_Field, remote_update) \
    X(Rd_Join_Do, remote_update) \
    X(Rd_Join_State, remote_update)
// clang-format on

// ---- reading ----

// The state as the settings folder, the runtime folder (empty: none) and the machine show
// it; `installed`, `running` and `address` are left to the caller.
Remote remote_read_files(const std::string& conf_dir, const std::string& runtime_dir);
// The first address of "hostname -I".
std::string remote_first_address(std::string_view hostname_i);
// remote.conf's block of the section's own four keys.
std::string remote_conf_block(const Remote& r);

// ---- the jobs ----

// The join job's input; the code is wiped when it goes.
struct Fleet_Join_Input {
    std::string hub, code, name, marker, log;
    int wait_s = 180;  // how long the fleet's approval is waited for
    ~Fleet_Join_Input();
    Fleet_Join_Input() = default;
    Fleet_Join_Input(Fleet_Join_Input&&) noexcept;
    Fleet_Join_Input& operator=(Fleet_Join_Input&&) noexcept;
};
// The enrolment program: "tanvo-enroll" on PATH, else ~/zvo-remote/tanvo-enroll when it
// exists, else "tanvo-enroll".
std::string enroll_bin();
// The command line of the repair an enrolled machine needs after a read, or empty.
std::string remote_repair_line(const Remote& r, const std::string& conf_dir);

// A new read generation, a read job and the first `Rd_Poll` 3000 ms later.
Cmd remote_start(State& s);
void remote_read_job(veska::Job& job);
// Runs its carried command line and posts nothing.
void remote_ask_job(veska::Job& job);
void remote_password_job(veska::Job& job);
void remote_leave_job(veska::Job& job);
// Enrols this machine (input: a carried `Fleet_Join_Input`) and posts `Rd_Join_State`.
void fleet_join_job(veska::Job& job);
Cmd remote_update(State& s, Msg& m);
// The section's rows and dialogs; the Privacy pane's view calls it where the section stands.
void remote_view(State& s, veska::Ui& ui);
// Writes the user name still waiting for its pause.
void remote_flush(State& s);

}  // namespace veska_settings
