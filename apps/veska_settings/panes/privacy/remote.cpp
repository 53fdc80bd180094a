// The remote-access section's state and messages: the read of the server's state, the
// choices written to remote.conf, the service commands, the password handed to the
// server's password mode, and joining and leaving a fleet.
#include "apps/veska_settings/panes/privacy/remote.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <format>
#include <thread>

#include "apps/conf/conf.hpp"
#include "apps/veska_settings/settings.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "sys/files/small_file.hpp"
#include "sys/secret/secret.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_settings {

namespace {

using conf::trim;

// Restarted, not only started: a server already running (always so on an enrolled machine)
// reads the switch at its start, and would go on listening on this machine alone.
constexpr std::string_view start_line =
    "systemctl --user daemon-reload; systemctl --user enable tanvo-remote.service; "
    "systemctl --user restart tanvo-remote.service";
constexpr std::string_view restart_line = "systemctl --user restart tanvo-remote.service";
constexpr std::string_view stop_line = "systemctl --user disable --now tanvo-remote.service";
constexpr std::size_t small_max = 1u << 20;


std::string host_name() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return std::string(trim(name));
}

bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

struct Password_Input {
    std::string user, password;
    Password_Input(std::string u, std::string p) : user(std::move(u)), password(std::move(p)) {}
    Password_Input(Password_Input&& o) noexcept : user(std::move(o.user)), password(std::move(o.password)) {
        secret::wipe(o.password);
    }
    Password_Input& operator=(Password_Input&&) = delete;
    ~Password_Input() { secret::wipe(password); }
};

struct Leave_Input {
    std::string key, marker;
    bool on = false;
};

Cmd ask(std::string_view line) {
    return veska::job<Msg>(remote_ask_job, std::string(line), {});
}

Cmd restart_if_running(const Remote_State& rs) {
    return rs.remote.running ? ask(restart_line) : Cmd{};
}

void replace(const State& s, const std::vector<std::string_view>& keys, std::string_view block) {
    std::string path = s.conf_dir + "/remote.conf";
    std::error_code ec;
    std::filesystem::create_directories(s.conf_dir, ec);
    if (auto r = conf::replace_keys(path, keys, block); !r)
        std::fprintf(stderr, "tanvo-settings: couldn't save %s: %s\n", path.c_str(), files::error_text(r.error()).c_str());
}

void conf_save(const State& s) {
    replace(s, {"enabled", "user", "output", "unattended"}, remote_conf_block(s.privacy.remote.remote));
}

// Runs a program with its streams on /dev/null, the environment given: whether it exited with 0.
bool run_argv(std::vector<std::string> argv, std::optional<std::vector<std::string>> environment,
              spawn::Input input = spawn::Input::Null, std::string_view bytes = {}, int out_fd = -1) {
    spawn::Options o;
    o.argv = std::move(argv);
    o.env = std::move(environment);
    o.input = input;
    o.input_bytes = std::string(bytes);
    o.out = o.err = out_fd >= 0 ? spawn::Output::Fd : spawn::Output::Null;
    o.out_fd = o.err_fd = out_fd;
    auto r = spawn::run(o);
    secret::wipe(o.input_bytes);
    if (o.env)
        for (std::string& e : *o.env) secret::wipe(e);
    return r && r->exit.exited && r->exit.code == 0;
}

void post_join(veska::Job& job, bool waiting, std::string note) {
    veska::job_post(job, Msg{Rd_Join_State{waiting, carry(std::move(note))}});
}

}  // namespace

Fleet_Join_Input::~Fleet_Join_Input() {
    secret::wipe(code);
}
Fleet_Join_Input::Fleet_Join_Input(Fleet_Join_Input&& o) noexcept
    : hub(std::move(o.hub)),
      code(std::move(o.code)),
      name(std::move(o.name)),
      marker(std::move(o.marker)),
      log(std::move(o.log)),
      wait_s(o.wait_s) {
    secret::wipe(o.code);
}
Fleet_Join_Input& Fleet_Join_Input::operator=(Fleet_Join_Input&& o) noexcept {
    if (this != &o) {
        secret::wipe(code);
        hub = std::move(o.hub), code = std::move(o.code), name = std::move(o.name);
        marker = std::move(o.marker), log = std::move(o.log), wait_s = o.wait_s;
        secret::wipe(o.code);
    }
    return *this;
}

// ---- reading ----

Remote remote_read_files(const std::string& conf_dir, const std::string& runtime_dir) {
    Remote r;
    conf::Settings c = conf::read_all(conf_dir + "/remote.conf");
    auto value = [&](std::string_view key) -> std::string {
        auto it = c.find(key);
        return it == c.end() ? std::string() : it->second;
    };
    r.on = value("enabled") == "true";
    r.unattended = value("unattended") == "true";
    if (auto it = c.find("fleet_unattended"); it != c.end())
        r.fleet_ask = it->second == "true" ? Fleet_Ask::No_Ask : Fleet_Ask::Ask;
    r.output = value("output");
    r.hub = value("hub");

    std::string auth = files::read_small_file(conf_dir + "/remote/auth", small_max);
    r.has_pw = auth.find("nthash=") != std::string::npos;
    conf::Settings a = conf::parse_all(auth);
    std::string user;
    if (auto it = a.find("user"); it != a.end()) user = it->second;
    if (user.empty()) user = value("user");
    if (user.empty()) user = xdg::env("USER");
    r.user = std::move(user);
    secret::wipe(auth);

    r.enrolled = exists(conf_dir + "/remote/fleet-enrolled");
    r.agent_line = files::read_small_file(conf_dir + "/autostart.conf", small_max).find("agentd --autostart") !=
                   std::string::npos;
    if (!runtime_dir.empty()) {
        std::string session = files::read_small_file(runtime_dir + "/tanvo-remote.session", small_max);
        if (!session.empty()) {
            r.connected = true;
            r.peer = std::string(trim(std::string_view(session).substr(0, session.find('\n'))));
        }
    }
    return r;
}

std::string remote_first_address(std::string_view hostname_i) {
    std::string_view t = trim(hostname_i);
    if (std::size_t blank = t.find_first_of(" \t"); blank != std::string_view::npos && blank != 0)
        t = t.substr(0, blank);
    return std::string(t.substr(0, t.find('\n')));
}

std::string remote_conf_block(const Remote& r) {
    return std::format("enabled = {}\nuser = {}\noutput = {}\nunattended = {}\n", r.on ? "true" : "false", r.user,
                       r.output, r.unattended ? "true" : "false");
}

std::string remote_repair_line(const Remote& r, const std::string& conf_dir) {
    bool start = r.enrolled && r.installed && r.has_pw && !r.running;
    bool drop_agent = r.enrolled && r.agent_line;
    std::string line;
    if (drop_agent) line = "sed -i '/agentd --autostart/d' " + shell_quote(conf_dir + "/autostart.conf");
    if (start) line += (line.empty() ? "" : "; ") + std::string(start_line);
    return line;
}

std::string enroll_bin() {
    if (program_exists("tanvo-enroll")) return "tanvo-enroll";
    std::string home = home_dir();
    if (!home.empty() && exists(home + "/zvo-remote/tanvo-enroll")) return home + "/zvo-remote/tanvo-enroll";
    return "tanvo-enroll";
}

// ---- the jobs ----

Cmd remote_start(State& s) {
    s.privacy.remote.fixed = false;
    return read_and_poll<Rd_Poll>(s.privacy.remote.gen, remote_read_job, remote_tick_ms);
}

void remote_read_job(veska::Job& job) {
    Remote r = remote_read_files(veskatheme::config_file({"tanvo"}), xdg::runtime_dir());
    r.installed = program_exists("tanvo-remote");
    r.running = run_wait("systemctl --user is-active --quiet tanvo-remote.service");
    r.address = remote_first_address(capture("hostname -I"));
    r.read = true;
    veska::job_post(job, Msg{Rd_State{carry(std::move(r)), job_gen(job)}});
}

void remote_ask_job(veska::Job& job) {
    if (auto line = job_input<std::string>(job)) run_wait(*line);
}

void remote_password_job(veska::Job& job) {
    auto in = job_input<Password_Input>(job);
    if (!in) return;
    // Only this child's environment holds the password: nothing is set in this program's
    // own, which every other child started meanwhile would inherit.
    std::string var = "ZVO_PASSWORD=" + in->password;
    std::vector<std::string> environment = spawn::env_with(std::span(&var, 1));
    secret::wipe(var);
    if (!run_argv({"tanvo-remote", "--set-password", in->user}, std::move(environment)))
        std::fputs("tanvo-settings: couldn't set the remote desktop password\n", stderr);
    run_wait("systemctl --user try-restart tanvo-remote.service");
}

void remote_leave_job(veska::Job& job) {
    auto in = job_input<Leave_Input>(job);
    if (!in) return;
    std::error_code ec;
    std::filesystem::remove(in->key, ec);
    std::filesystem::remove(in->marker, ec);
    run_wait("systemctl --user disable --now tanvo-agentd.service");
    if (!in->on) run_wait(stop_line);
}

void fleet_join_job(veska::Job& job) {
    auto in = job_input<Fleet_Join_Input>(job);
    if (!in) return;
    std::string bin = enroll_bin();
    if (spawn::find_in_path(bin).empty()) {
        post_join(job, false, "The enrolment tool isn't installed on this machine.");
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(in->log).parent_path(), ec);
    int log = ::open(in->log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The hub's address in the environment, the machine's name as the argument, the code
    // on standard input: nothing secret on a command line, which every user can read.
    std::string hub = "ZVO_HUB_HOST=" + in->hub;
    std::string code = in->code + "\n";
    bool enrolled = run_argv({bin, in->name}, spawn::env_with(std::span(&hub, 1)), spawn::Input::Bytes, code,
                             log >= 0 ? log : -1);
    secret::wipe(code);
    if (log >= 0) ::close(log);
    if (!enrolled) {
        post_join(job, false, "The fleet didn't take it. Its answer is in ~/.cache/tanvo/enroll.log.");
        return;
    }
    for (int i = 0; !exists(in->marker); ++i) {
        if (i >= in->wait_s || veska::job_stopped(job)) {
            post_join(job, false, "Still waiting to be approved. It will join by itself when that happens.");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    run_wait("systemctl --user daemon-reload");
    run_wait("systemctl --user enable --now tanvo-agentd.service");
    run_wait("systemctl --user enable --now tanvo-remote.service");
    post_join(job, false, {});
}

// ---- the update step ----

Cmd remote_update(State& s, Msg& m) {
    Remote_State& rs = s.privacy.remote;
    Remote& r = rs.remote;
    switch (m.kind()) {
        case Msg_Kind::Rd_State: {
            auto& st = std::get<Rd_State>(m);
            auto snap = take_carried<Remote>(st.snap);
            if (!snap || st.gen != rs.gen) return {};
            // A read never overwrites the name being typed.
            std::string typed = rs.user_editing ? r.user : std::string();
            r = std::move(*snap);
            if (rs.user_editing)
                r.user = std::move(typed);
            else if (veska::text_view(rs.user_text) != r.user)
                veska::text_set(rs.user_text, r.user);
            if (rs.fixed) return {};
            std::string line = remote_repair_line(r, s.conf_dir);
            if (line.empty()) return {};
            rs.fixed = true;
            return ask(line);
        }
        case Msg_Kind::Rd_Poll: {
            int gen = std::get<Rd_Poll>(m).gen;
            if (gen != rs.gen || s.pane != Pane::Privacy) return {};
            return veska::batch(veska::job<Msg>(remote_read_job, gen_data(gen), {}),
                                veska::delay<Msg>(remote_tick_ms, Msg{Rd_Poll{gen}}));
        }
        case Msg_Kind::Rd_On:
            r.on = std::get<Rd_On>(m).on;
            conf_save(s);
            return ask(r.on ? start_line : r.enrolled ? restart_line : stop_line);
        case Msg_Kind::Rd_Set: {
            auto& set = std::get<Rd_Set>(m);
            if (set.field == Rd_Field::Fleet_Unattended) {
                // The server reads the key at each support connection: no restart.
                r.fleet_ask = set.on ? Fleet_Ask::No_Ask : Fleet_Ask::Ask;
                replace(s, {"fleet_unattended"}, set.on ? "fleet_unattended = true\n" : "fleet_unattended = false\n");
                return {};
            }
            r.unattended = set.on;
            conf_save(s);
            return restart_if_running(rs);
        }
        case Msg_Kind::Rd_Screen: {
            int index = std::get<Rd_Screen>(m).index;
            const auto& screens = s.windows.screens;
            r.output = index >= 1 && std::size_t(index) <= screens.size() ? screens[std::size_t(index) - 1].name
                                                                           : std::string();
            conf_save(s);
            return restart_if_running(rs);
        }
        case Msg_Kind::Rd_User:
            // Typing has its own counter: the read loop goes on, so who is connected keeps showing.
            rs.user_editing = true;
            r.user = std::string(trim(veska::text_view(rs.user_text)));
            return veska::delay<Msg>(remote_user_settle_ms, Msg{Rd_User_Settle{++rs.user_settle}});
        case Msg_Kind::Rd_User_Settle:
            if (std::get<Rd_User_Settle>(m).settle != rs.user_settle || !rs.user_editing) return {};
            rs.user_editing = false;
            conf_save(s);
            return {};
        case Msg_Kind::Rd_Pw:
            rs.pw_open = std::get<Rd_Pw>(m).open;
            if (rs.pw_open) veska::text_wipe(rs.pw_text);
            return {};
        case Msg_Kind::Rd_Pw_Set: {
            rs.pw_open = false;
            std::string_view user = trim(r.user);
            if (user.empty() || veska::text_view(rs.pw_text).empty()) return {};
            Cmd job = veska::job<Msg>(
                remote_password_job,
                Password_Input(std::string(user), std::string(veska::text_view(rs.pw_text))), {});
            veska::text_wipe(rs.pw_text);
            return job;
        }
        case Msg_Kind::Rd_Disconnect:
            return ask(restart_line);
        case Msg_Kind::Rd_Join:
            rs.join_open = std::get<Rd_Join>(m).open;
            if (rs.join_open) {
                veska::text_set(rs.join_hub_text, r.hub);
                veska::text_wipe(rs.join_code_text);
                veska::text_set(rs.join_name_text, host_name());
                rs.join_note.clear();
            }
            return {};
        case Msg_Kind::Rd_Leave:
            rs.leave_ask = std::get<Rd_Leave>(m).ask;
            return {};
        case Msg_Kind::Rd_Leave_Do:
            rs.leave_ask = false;
            return veska::job<Msg>(
                remote_leave_job,
                Leave_Input{s.conf_dir + "/remote/nostr.sec", s.conf_dir + "/remote/fleet-enrolled", r.on},
                {});
        case Msg_Kind::Rd_Join_Field:
            return {};
        case Msg_Kind::Rd_Join_Do: {
            if (rs.join_waiting) return {};
            std::string hub(trim(veska::text_view(rs.join_hub_text)));
            std::string_view code = trim(veska::text_view(rs.join_code_text));
            std::string name(trim(veska::text_view(rs.join_name_text)));
            if (hub.empty() || code.empty()) {
                rs.join_note = "The address and the code both come from whoever runs the fleet.";
                return {};
            }
            if (name.empty()) name = host_name();
            replace(s, {"hub"}, "hub = " + hub + "\n");
            r.hub = hub;
            rs.join_waiting = true;
            rs.join_note = "Asked. It joins when whoever runs the fleet approves it.";
            Fleet_Join_Input in;
            in.hub = std::move(hub), in.code = std::string(code), in.name = std::move(name);
            in.marker = s.conf_dir + "/remote/fleet-enrolled";
            in.log = home_dir() + "/.cache/tanvo/enroll.log";
            veska::text_wipe(rs.join_code_text);
            return veska::job<Msg>(fleet_join_job, std::move(in), {});
        }
        case Msg_Kind::Rd_Join_State: {
            auto& st = std::get<Rd_Join_State>(m);
            rs.join_waiting = st.waiting;
            rs.join_note = take_carried<std::string>(st.note).value_or(std::string());
            // A note says why the machine isn't in yet: the dialog stays to show it.
            if (!st.waiting && rs.join_note.empty()) rs.join_open = false;
            return {};
        }
        default:
            return {};
    }
}

void remote_flush(State& s) {
    Remote_State& rs = s.privacy.remote;
    if (!rs.user_editing) return;
    rs.user_editing = false;
    conf_save(s);
}

}  // namespace veska_settings
