// Remote access in the Privacy pane: what a read makes of the server's files, the service
// commands each change runs, the password and the join code kept off every command line
// and out of every other child's environment, the name field settling without stopping the
// read loop, and the fleet's wish never taken as this machine's answer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sys/files/small_file.hpp"
#include "apps/veska_settings/testing/pane_tree.hpp"

namespace remote_test {

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each shim writes its own /proc/self/cmdline, environ and standard input under SHIM_LOG,
// one set per process; systemctl's is-active answers from the file "active".
constexpr const char* shim_head = R"(#!/bin/sh
n="$SHIM_LOG/$(basename "$0").$$"
cat /proc/$$/cmdline > "$n.cmdline"
cat /proc/$$/environ > "$n.environ"
)";

struct Record {
    std::string program, cmdline, env_text, input;
};

struct Remote_Machine {
    testkit::Temp_Dir dir{"remote"};
    Config_Dir config;
    fs::path bin = dir.path / "bin", log = dir.path / "log", run = dir.path / "run", home = dir.path / "home";
    std::optional<Env> path, shim_log, runtime, home_env;

    void shim(const std::string& name, const std::string& body) {
        fs::path p = bin / name;
        std::ofstream(p) << shim_head << body;
        fs::permissions(p, fs::perms::owner_all);
    }
    Remote_Machine() {
        for (const fs::path& p : {bin, log, run, home}) fs::create_directories(p);
        fs::create_directories(config.tanvo() / "remote");
        shim("systemctl", R"sh(cat > /dev/null
case "$*" in *is-active*) [ -e "$SHIM_LOG/active" ] || exit 3 ;; esac
exit 0
)sh");
        // The password mode as the server has it: the password from ZVO_PASSWORD only.
        shim("tanvo-remote", R"sh(sleep 0.2
[ "$1" = --set-password ] && [ -n "$ZVO_PASSWORD" ] || exit 1
printf 'user=%s\nnthash=%s\n' "${2:-$USER}" "$(printf %s "$ZVO_PASSWORD" | md5sum | cut -c1-32)" \
  > "$XDG_CONFIG_HOME/tanvo/remote/auth"
)sh");
        // The fleet takes the machine for the code "good-code-7301" and refuses any other.
        shim("tanvo-enroll", R"sh(cat > "$n.input"
sleep 0.2
if [ "$(cat "$n.input")" = good-code-7301 ]; then
  echo "asked $ZVO_HUB_HOST for $1"; : > "$XDG_CONFIG_HOME/tanvo/remote/fleet-enrolled"; exit 0
fi
echo "Error: the hub refused the code"; exit 1
)sh");
        path.emplace("PATH", bin.string() + ":" + std::getenv("PATH"));
        shim_log.emplace("SHIM_LOG", log.string());
        runtime.emplace("XDG_RUNTIME_DIR", run.string());
        home_env.emplace("HOME", home.string());
    }
    std::vector<Record> records() const {
        std::vector<Record> out;
        for (const auto& e : fs::directory_iterator(log)) {
            std::string f = e.path().filename().string();
            if (!f.ends_with(".cmdline")) continue;
            fs::path stem = e.path().parent_path() / f.substr(0, f.size() - 8);
            out.push_back({f.substr(0, f.find('.')), slurp(e.path()), slurp(stem.string() + ".environ"),
                           slurp(stem.string() + ".input")});
        }
        return out;
    }
    // The command lines of one program, arguments joined by blanks, the shell and the path left out.
    std::vector<std::string> lines(const std::string& program) const {
        std::vector<std::string> out;
        for (const Record& r : records()) {
            if (r.program != program) continue;
            std::vector<std::string> argv;
            std::string_view rest = r.cmdline;
            while (!rest.empty()) {
                std::size_t z = rest.find('\0');
                argv.emplace_back(rest.substr(0, z));
                rest = z == rest.npos ? std::string_view{} : rest.substr(z + 1);
            }
            std::string line;
            for (std::size_t i = 2; i < argv.size(); ++i) line += (i > 2 ? " " : "") + argv[i];
            out.push_back(line);
        }
        std::ranges::sort(out);
        return out;
    }
    std::string conf() const { return slurp(config.tanvo() / "remote.conf"); }
};

State privacy_state() {
    State s;
    s.conf_dir = (fs::path(std::getenv("XDG_CONFIG_HOME")) / "tanvo").string();
    s.pane = Pane::Privacy;
    return s;
}

// ---- reading ----

TEST(Remote_Read, WhatTheFilesSay) {
    testkit::Temp_Dir d("remote-read");
    fs::path conf = d.path / "conf", run = d.path / "run";
    fs::create_directories(conf / "remote");
    fs::create_directories(run);
    auto write = [](const fs::path& p, const std::string& t) { std::ofstream(p) << t; };
    Env user("USER", "carol");

    // A missing remote.conf: off, main screen, asking, the name from USER, nothing from the fleet.
    Remote r = remote_read_files(conf.string(), run.string());
    EXPECT_EQ(r, (Remote{.user = "carol"}));

    struct Case {
        const char* remote_conf;
        bool on, unattended;
        Fleet_Ask ask;
    };
    for (const Case& c : {Case{"enabled = TRUE\nunattended = 1\n", false, false, Fleet_Ask::Unsaid},
                          Case{"enabled = true\nunattended = true\nfleet_unattended = true\n", true, true,
                               Fleet_Ask::No_Ask},
                          Case{"enabled=true\nfleet_unattended = yes\n", true, false, Fleet_Ask::Ask},
                          Case{"fleet_unattended =\n", false, false, Fleet_Ask::Ask}}) {
        write(conf / "remote.conf", c.remote_conf);
        r = remote_read_files(conf.string(), run.string());
        EXPECT_EQ(r.on, c.on) << c.remote_conf;
        EXPECT_EQ(r.unattended, c.unattended) << c.remote_conf;
        EXPECT_EQ(r.fleet_ask, c.ask) << c.remote_conf;
    }

    // The password file's name wins over remote.conf's; its hash says a password is set.
    write(conf / "remote.conf", "user = bob\noutput = HDMI-A-1\nhub = hub.example.org\n");
    r = remote_read_files(conf.string(), run.string());
    EXPECT_EQ(r.user, "bob");
    EXPECT_FALSE(r.has_pw);
    write(conf / "remote" / "auth", "user=alice\nnthash=8846f7eaee8fb117ad06bdd830b7586c\n");
    write(conf / "autostart.conf", "# login\ntanvo-relay agentd --autostart\n");
    write(conf / "remote" / "fleet-enrolled", "");
    write(run / "tanvo-remote.session", "  laptop.lan \nmore\n");
    r = remote_read_files(conf.string(), run.string());
    EXPECT_EQ(r, (Remote{.user = "alice",
                         .has_pw = true,
                         .output = "HDMI-A-1",
                         .connected = true,
                         .peer = "laptop.lan",
                         .hub = "hub.example.org",
                         .enrolled = true,
                         .agent_line = true}));
    // Without a runtime folder nobody is seen connected.
    r = remote_read_files(conf.string(), "");
    EXPECT_FALSE(r.connected);
}

TEST(Remote_Read, TheFirstAddress) {
    EXPECT_EQ(remote_first_address("192.168.1.20 10.0.0.4 \n"), "192.168.1.20");
    EXPECT_EQ(remote_first_address("fe80::1\n"), "fe80::1");
    EXPECT_EQ(remote_first_address(""), "");
    EXPECT_EQ(remote_first_address("\n"), "");
}

// ---- the update step ----

TEST(Remote_Update, ServiceCommandsOfEachChange) {
    Config_Dir config;
    State s = privacy_state();
    Remote& r = s.privacy.remote.remote;
    r.installed = true;
    r.user = "alice";
    Msg on{Rd_On{true}};
    EXPECT_EQ(spent(remote_update(s, on)), "job remote_ask_job");
    EXPECT_EQ(slurp(config.tanvo() / "remote.conf"), "enabled = true\nuser = alice\noutput = \nunattended = false\n");
    // Off on an enrolled machine: the server stays for the fleet and rereads the file.
    r.enrolled = true;
    Msg off{Rd_On{false}};
    Cmd c = remote_update(s, off);
    ASSERT_EQ(veska_test::cmd_leaves(c.core).size(), 1u);
    const std::string* taken = veska::job_peek<std::string>(veska_test::cmd_leaves(c.core)[0]->data);
    auto line = taken ? std::optional<std::string>(*taken) : std::nullopt;
    EXPECT_EQ(line, "systemctl --user restart tanvo-remote.service");

    // Screens: 2 of a list of one is the main screen; a stopped server is not restarted.
    s.windows.screens.resize(1);
    s.windows.screens[0].name = "DP-1";
    Msg second{Rd_Screen{2}}, first{Rd_Screen{1}};
    EXPECT_EQ(spent(remote_update(s, second)), "none");
    EXPECT_EQ(r.output, "");
    r.running = true;
    EXPECT_EQ(spent(remote_update(s, first)), "job remote_ask_job");
    EXPECT_EQ(r.output, "DP-1");

    // The fleet's consent writes its own key only, and restarts nothing.
    std::string before = slurp(config.tanvo() / "remote.conf");
    Msg fleet{Rd_Set{Rd_Field::Fleet_Unattended, false}};
    EXPECT_EQ(spent(remote_update(s, fleet)), "none");
    EXPECT_EQ(r.fleet_ask, Fleet_Ask::Ask);
    EXPECT_EQ(slurp(config.tanvo() / "remote.conf"), before + "fleet_unattended = false\n");

    // No name or no password: the dialog closes and nothing starts.
    s.privacy.remote.pw_open = true;
    r.user = "  ";
    veska::text_set(s.privacy.remote.pw_text, "hunter22");
    Msg set{Rd_Pw_Set{}};
    EXPECT_EQ(spent(remote_update(s, set)), "none");
    EXPECT_FALSE(s.privacy.remote.pw_open);
}

TEST(Remote_Update, TheRepairOfAnEnrolledMachineRunsOncePerShowing) {
    Config_Dir config;
    State s = privacy_state();
    const std::size_t held = carried_count();
    spent(remote_start(s));
    auto state_msg = [&](Remote r) { return Msg{Rd_State{carry(std::move(r)), s.privacy.remote.gen}}; };
    Remote needs{.installed = true, .has_pw = true, .enrolled = true, .agent_line = true};
    Msg m = state_msg(needs);
    Cmd c = remote_update(s, m);
    auto leaves = veska_test::cmd_leaves(c.core);
    ASSERT_EQ(leaves.size(), 1u);
    const std::string* taken = veska::job_peek<std::string>(leaves[0]->data);
    auto line = taken ? std::optional<std::string>(*taken) : std::nullopt;
    EXPECT_EQ(line, "sed -i '/agentd --autostart/d' '" + s.conf_dir +
                        "/autostart.conf'; systemctl --user daemon-reload; systemctl --user enable --now "
                        "tanvo-remote.service");
    Msg again = state_msg(needs);
    EXPECT_EQ(spent(remote_update(s, again)), "none");
    EXPECT_EQ(s.privacy.remote.gen, 1) << "a read leaves the generation as it was";
    // Shown anew, it may run again; a stale read is dropped unseen.
    spent(remote_start(s));
    Msg stale{Rd_State{carry(Remote{.user = "old"}), 1}};
    EXPECT_EQ(spent(remote_update(s, stale)), "none");
    EXPECT_EQ(carried_count(), held);
    EXPECT_EQ(remote_repair_line(Remote{.enrolled = true, .agent_line = true}, "/c"),
              "sed -i '/agentd --autostart/d' '/c/autostart.conf'");
    EXPECT_EQ(remote_repair_line(Remote{.installed = true, .running = true, .has_pw = true, .enrolled = true}, "/c"),
              "");
}

// Typing the name keeps the read loop going (who is connected goes on refreshing), keeps
// the typed name over what reads bring, and saves it once, 500 ms after the last key.
TEST(Remote_Update, TypingTheNameKeepsThePollAliveAndSavesAfterThePause) {
    Remote_Machine m;
    State s = privacy_state();
    Runtime rt(s, update);
    rt.run(remote_start(s));
    ASSERT_TRUE(rt.settle());
    ASSERT_TRUE(s.privacy.remote.remote.read);
    for (const char* typed : {"a", "al", "ali"}) {
        veska::text_set(s.privacy.remote.user_text, typed);
        rt.send(Msg{Rd_User{}});
        rt.advance(200);
    }
    // Someone connects while the name is typed.
    std::ofstream(m.run / "tanvo-remote.session") << "laptop.lan\n";
    rt.advance(299);  // 499 ms after the last key
    EXPECT_FALSE(fs::exists(m.config.tanvo() / "remote.conf"));
    rt.advance(1);
    EXPECT_EQ(m.conf(), "enabled = false\nuser = ali\noutput = \nunattended = false\n");
    ASSERT_TRUE(rt.settle());
    // The poll of 3000 ms still reads: the session shows, the typed name stays.
    rt.advance(3000 - rt.now_ms);
    ASSERT_TRUE(rt.settle());
    EXPECT_TRUE(s.privacy.remote.remote.connected);
    EXPECT_EQ(s.privacy.remote.remote.peer, "laptop.lan");
    EXPECT_EQ(s.privacy.remote.remote.user, "ali");
    EXPECT_EQ(std::ranges::count_if(rt.delays, [](auto& d) { return veska::msg_get<Msg>(d.msg)->kind() == Msg_Kind::Rd_Poll; }),
              1);
    // A read that comes while a name is typed keeps the name being typed.
    rt.advance(5800 - rt.now_ms);
    veska::text_set(s.privacy.remote.user_text, "alice");
    rt.send(Msg{Rd_User{}});
    rt.advance(200);  // the poll at 6000 reads
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(s.privacy.remote.remote.user, "alice");
    EXPECT_EQ(veska::text_view(s.privacy.remote.user_text), "alice");
    EXPECT_NE(m.conf().find("user = ali\n"), std::string::npos);
    rt.advance(300);
    EXPECT_NE(m.conf().find("user = alice\n"), std::string::npos);
}

// The password reaches the server's password mode in that child's environment only: never
// on a command line, never in this program's environment, never in the environment of
// the children other jobs start at the same moment.
TEST(Remote_Secrets, ThePasswordOnlyInItsOwnChildsEnvironment) {
    Remote_Machine m;
    State s = privacy_state();
    s.privacy.remote.remote = {.read = true, .installed = true, .user = "alice"};
    Runtime rt(s, update);
    const std::string password = "correct horse 5719";
    rt.send(Msg{Rd_Pw{true}});
    veska::text_set(s.privacy.remote.pw_text, password);
    rt.send(Msg{Rd_Pw_Set{}});
    EXPECT_EQ(veska::text_view(s.privacy.remote.pw_text), "");
    for (int i = 0; i < 12; ++i) rt.send(Msg{Rd_Disconnect{}});
    ASSERT_TRUE(rt.settle());

    std::vector<Record> all = m.records();
    ASSERT_GE(all.size(), 14u);
    int servers = 0;
    for (const Record& r : all) {
        EXPECT_EQ(r.cmdline.find(password), std::string::npos) << r.program;
        if (r.program == "tanvo-remote") {
            ++servers;
            EXPECT_NE(r.env_text.find("ZVO_PASSWORD=" + password + '\0'), std::string::npos);
        } else {
            EXPECT_EQ(r.env_text.find(password), std::string::npos) << r.program << " " << r.cmdline;
        }
    }
    EXPECT_EQ(servers, 1);
    EXPECT_EQ(m.lines("tanvo-remote"), std::vector<std::string>{"--set-password alice"});
    EXPECT_EQ(std::getenv("ZVO_PASSWORD"), nullptr);
    EXPECT_EQ(slurp("/proc/self/environ").find(password), std::string::npos);
    EXPECT_NE(m.lines("systemctl").back().find("try-restart"), std::string::npos);
    EXPECT_NE(slurp(m.config.tanvo() / "remote" / "auth").find("user=alice\nnthash="), std::string::npos);
}

struct Join : ::testing::Test {
    Remote_Machine m;
    State s = privacy_state();
    Runtime rt{s, update};
    void ask(const std::string& code, const std::string& name = "") {
        rt.send(Msg{Rd_Join{true}});
        veska::text_set(s.privacy.remote.join_hub_text, "  hub.example.org ");
        veska::text_set(s.privacy.remote.join_code_text, code);
        veska::text_set(s.privacy.remote.join_name_text, name);
        rt.send(Msg{Rd_Join_Do{}});
    }
};

TEST_F(Join, TheCodeGoesOnStandardInputAndTheExitStatusDecides) {
    ask("good-code-7301", "den-pc");
    EXPECT_TRUE(s.privacy.remote.join_waiting);
    EXPECT_EQ(s.privacy.remote.join_note, "Asked. It joins when whoever runs the fleet approves it.");
    EXPECT_EQ(veska::text_view(s.privacy.remote.join_code_text), "") << "the field lets go of the code";
    rt.send(Msg{Rd_Join{true}});  // Enter again, or the button: one join at a time
    rt.send(Msg{Rd_Join_Do{}});
    for (int i = 0; i < 8; ++i) rt.send(Msg{Rd_Disconnect{}});
    ASSERT_TRUE(rt.settle());
    EXPECT_FALSE(s.privacy.remote.join_waiting);
    EXPECT_FALSE(s.privacy.remote.join_open);
    EXPECT_EQ(m.conf(), "hub = hub.example.org\n");

    int enrolls = 0;
    for (const Record& r : m.records()) {
        EXPECT_EQ(r.cmdline.find("good-code-7301"), std::string::npos) << r.program;
        EXPECT_EQ(r.env_text.find("good-code-7301"), std::string::npos) << r.program;
        if (r.program != "tanvo-enroll") continue;
        ++enrolls;
        EXPECT_EQ(r.input, "good-code-7301\n");
        EXPECT_NE(r.env_text.find(std::string("ZVO_HUB_HOST=hub.example.org") + '\0'), std::string::npos);
    }
    EXPECT_EQ(enrolls, 1);
    EXPECT_EQ(m.lines("tanvo-enroll"), std::vector<std::string>{"den-pc"});
    std::vector<std::string> sc = m.lines("systemctl");
    for (const char* l : {"--user daemon-reload", "--user enable --now tanvo-agentd.service",
                          "--user enable --now tanvo-remote.service"})
        EXPECT_NE(std::ranges::find(sc, l), sc.end()) << l;
    EXPECT_EQ(slurp(m.home / ".cache/tanvo/enroll.log"), "asked hub.example.org for den-pc\n");
}

TEST_F(Join, ARefusalIsTheExitStatusAndItsNoteStays) {
    ask("wrong-code");  // and a blank name: the machine's host name
    ASSERT_TRUE(rt.settle());
    EXPECT_FALSE(s.privacy.remote.join_waiting);
    EXPECT_TRUE(s.privacy.remote.join_open);
    EXPECT_EQ(s.privacy.remote.join_note, "The fleet didn't take it. Its answer is in ~/.cache/tanvo/enroll.log.");
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(m.lines("tanvo-enroll"), std::vector<std::string>{host});
    EXPECT_TRUE(m.lines("systemctl").empty()) << "a refused machine starts no service";
    // Blank address: the note says where both come from, nothing runs, nothing is written.
    fs::remove(m.config.tanvo() / "remote.conf");
    rt.send(Msg{Rd_Join{true}});
    veska::text_set(s.privacy.remote.join_hub_text, "   ");
    veska::text_set(s.privacy.remote.join_code_text, "good-code-7301");
    rt.send(Msg{Rd_Join_Do{}});
    EXPECT_EQ(s.privacy.remote.join_note, "The address and the code both come from whoever runs the fleet.");
    EXPECT_TRUE(rt.jobs.empty());
    EXPECT_FALSE(fs::exists(m.config.tanvo() / "remote.conf"));
}

TEST_F(Join, WaitingForApprovalAndNoEnrolmentTool) {
    // The tool says yes but the fleet has not approved by the end of the wait.
    m.shim("tanvo-enroll", "cat > /dev/null\nexit 0\n");
    Fleet_Join_Input in;
    in.hub = "hub.example.org", in.code = "c", in.name = "n";
    in.marker = (m.config.tanvo() / "remote" / "fleet-enrolled").string();
    in.log = (m.home / "enroll.log").string();
    in.wait_s = 1;
    rt.run(veska::job<Msg>(fleet_join_job, std::move(in), {}));
    s.privacy.remote.join_open = s.privacy.remote.join_waiting = true;
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(s.privacy.remote.join_note, "Still waiting to be approved. It will join by itself when that happens.");
    fs::remove(m.bin / "tanvo-enroll");
    ask("good-code-7301");
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(s.privacy.remote.join_note, "The enrolment tool isn't installed on this machine.");
}

// The real enrolment program in the shim's place: the pane's join leaves a key the relay
// agent can use and the marker the pane's next read takes as enrolled.
TEST_F(Join, TheEnrolmentProgramWritesTheFleetFilesThePaneReads) {
    fs::remove(m.bin / "tanvo-enroll");
    fs::create_symlink(testkit::program_dir() / "tanvo-enroll", m.bin / "tanvo-enroll");
    ask("good-code-7301", "den-pc");
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(s.privacy.remote.join_note, "");
    EXPECT_FALSE(s.privacy.remote.join_open);
    fs::path remote = m.config.tanvo() / "remote";
    struct stat st{};
    ASSERT_EQ(::stat((remote / "nostr.sec").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(slurp(remote / "fleet-enrolled"), "hub.example.org\n");
    std::string log = slurp(m.home / ".cache/tanvo/enroll.log");
    EXPECT_EQ(log.rfind("enrolled den-pc with hub.example.org\npub ", 0), 0u) << log;
    EXPECT_EQ(log.find("good-code-7301"), std::string::npos);
    std::vector<std::string> sc = m.lines("systemctl");
    EXPECT_NE(std::ranges::find(sc, "--user enable --now tanvo-agentd.service"), sc.end());
    EXPECT_TRUE(remote_read_files(m.config.tanvo().string(), m.run.string()).enrolled);

    // A second join keeps the key the fleet knows, and says so in the log.
    std::string key = slurp(remote / "nostr.sec");
    fs::remove(remote / "fleet-enrolled");
    ask("good-code-7301", "den-pc");
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(s.privacy.remote.join_note, "The fleet didn't take it. Its answer is in ~/.cache/tanvo/enroll.log.");
    EXPECT_EQ(slurp(remote / "nostr.sec"), key);
    EXPECT_NE(slurp(m.home / ".cache/tanvo/enroll.log").find("tanvo-enroll: error: this machine already has a key"),
              std::string::npos);
}

TEST(Remote_Leave, KeepsTheServerForItsOwnClientsWhenOn) {
    for (bool on : {true, false}) {
        Remote_Machine m;
        State s = privacy_state();
        s.privacy.remote.remote = {.read = true, .installed = true, .on = on, .enrolled = true};
        std::ofstream(m.config.tanvo() / "remote" / "nostr.sec") << "nsec1";
        std::ofstream(m.config.tanvo() / "remote" / "fleet-enrolled");
        Runtime rt(s, update);
        rt.send(Msg{Rd_Leave{true}});
        EXPECT_TRUE(s.privacy.remote.leave_ask);
        rt.send(Msg{Rd_Leave_Do{}});
        EXPECT_FALSE(s.privacy.remote.leave_ask);
        ASSERT_TRUE(rt.settle());
        EXPECT_FALSE(fs::exists(m.config.tanvo() / "remote" / "nostr.sec"));
        EXPECT_FALSE(fs::exists(m.config.tanvo() / "remote" / "fleet-enrolled"));
        std::vector<std::string> want{"--user disable --now tanvo-agentd.service"};
        if (!on) want.push_back("--user disable --now tanvo-remote.service");
        EXPECT_EQ(m.lines("systemctl"), want) << on;
    }
}

// ---- the view ----

struct Remote_Tree : Pane_Tree {
    Remote_Tree() : Pane_Tree(remote_view) {}
    bool disabled(veska::Node n) { return n != veska::Node{} && at(n).has(veska::Node_Flag::Disabled); }
    bool on(veska::Node n) { return at(n).access.states & (1u << unsigned(veska::A11y_State::Checked)); }
    std::string line(int row) { return texts(keyed(std::uint64_t(row)).at(0)).at(1); }
};

TEST(Remote_View, NotInstalledShowsOnlyTheSwitchDisabled) {
    State s;
    Remote_Tree t;
    t.build(s);
    EXPECT_EQ(t.keyed(1911).size(), 1u);
    for (int row = 1912; row <= 1917; ++row) EXPECT_TRUE(t.keyed(std::uint64_t(row)).empty()) << row;
    EXPECT_EQ(t.line(1911), "The remote desktop server isn't installed on this machine.");
    EXPECT_TRUE(t.disabled(t.with_role("Remote desktop", veska::Role::Switch)));
}

TEST(Remote_View, TheRowsOfAnInstalledServer) {
    State s;
    Remote& r = s.privacy.remote.remote;
    r = {.read = true, .installed = true, .on = true, .running = true, .user = "alice", .has_pw = true,
         .output = "HDMI-A-9", .address = "192.168.1.20"};
    s.windows.screens.resize(2);
    s.windows.screens[0].name = "DP-1";
    s.windows.screens[1].name = "DP-2";
    Remote_Tree t;
    t.build(s);
    for (const Setting_Row& row : SETTING_ROWS)
        if (row.pane == Pane::Privacy && row.row >= 1911 && row.row <= 1917) {
            auto found = t.keyed(std::uint64_t(row.row));
            ASSERT_EQ(found.size(), 1u) << row.row;
            EXPECT_EQ(t.texts(found[0]).at(0), row.label);
        }
    EXPECT_EQ(t.line(1911), "On, and waiting. Nobody is connected.");
    // What the stored hash is worth is said plainly.
    EXPECT_NE(t.line(1912).find("NT hash, which is as good as the password"), std::string::npos);
    EXPECT_EQ(t.line(1915), "Connect to 192.168.1.20:3389 as alice, with NLA security. Ctrl+Alt+Shift+Left or Right "
                            "switches screen.");
    EXPECT_TRUE(t.button("Disconnect") == veska::Node{});
    EXPECT_NE(t.button("Change the password…"), veska::Node{});
    EXPECT_TRUE(t.disabled(t.with_role("Ask before support connects", veska::Role::Switch)));
    EXPECT_TRUE(t.on(t.with_role("Ask before letting someone in", veska::Role::Switch)));
    // A screen no longer there: the main screen is chosen.
    veska::Node screen = t.select_named("What they see");
    ASSERT_NE(screen, veska::Node{});
    EXPECT_EQ(t.texts(screen).at(0), "The main screen");
    r.output = "DP-2";
    t.build(s);
    EXPECT_EQ(t.texts(t.select_named("What they see")).at(0), screens::label(s.windows.screens[1]));

    r.connected = true;
    r.peer = "";
    s.privacy.remote.pw_open = true;
    Remote_Tree c;
    c.build(s);
    EXPECT_EQ(c.line(1911), "Someone is connected now — a remote client.");
    ASSERT_NE(c.click(c.button("Disconnect")), nullptr);
    EXPECT_EQ(c.click(c.button("Disconnect"))->kind(), Msg_Kind::Rd_Disconnect);
    EXPECT_TRUE(c.shows("A password for connecting"));
}

// A hub that asks for unattended access, and no choice made here: the machine keeps
// asking, stores nothing, and the row asks the user to decide.
TEST(Remote_View, TheFleetsWishIsNoAnswer) {
    Remote_Machine m;
    std::ofstream(m.config.tanvo() / "remote" / "fleet-enrolled");
    std::ofstream(m.config.tanvo() / "remote" / "auth") << "user=alice\nnthash=0123\n";
    std::ofstream(m.config.tanvo() / "remote.conf") << "enabled = false\nhub = hub.example.org\n";
    std::ofstream(m.run / "tanvo-remote.fleet") << "unattended\n";  // the hub's answer, for the server alone
    std::ofstream(m.log / "active");
    State s = privacy_state();
    Runtime rt(s, update);
    rt.run(remote_start(s));
    ASSERT_TRUE(rt.settle());
    const Remote& r = s.privacy.remote.remote;
    ASSERT_TRUE(r.read && r.enrolled);
    EXPECT_EQ(r.fleet_ask, Fleet_Ask::Unsaid);
    EXPECT_EQ(m.conf(), "enabled = false\nhub = hub.example.org\n");

    Remote_Tree t;
    t.build(s);
    veska::Node ask = t.with_role("Ask before support connects", veska::Role::Switch);
    EXPECT_FALSE(t.disabled(ask));
    EXPECT_TRUE(t.on(ask)) << "support is asked for until this machine decides";
    EXPECT_NE(t.line(1917).find("Not decided on this machine yet"), std::string::npos) << t.line(1917);
    EXPECT_EQ(t.line(1916), "Managed by hub.example.org, which can connect for support even while the switch above "
                            "is off.");
    // Deciding here is what writes the key: the switch turned off lets support in unasked.
    rt.send(Msg{Rd_Set{Rd_Field::Fleet_Unattended, true}});
    EXPECT_EQ(r.fleet_ask, Fleet_Ask::No_Ask);
    EXPECT_EQ(m.conf(), "enabled = false\nhub = hub.example.org\nfleet_unattended = true\n");
}

// The real systemctl in the shim's place: turning remote access on enables the server for
// this user alone (a link in the user's own configuration), off disables it again, and
// leaving the fleet disables its agent.
TEST(Remote_Units, TheSwitchAndLeavingEnableAndDisableForThisUser) {
    Remote_Machine m;
    fs::remove(m.bin / "systemctl");
    User_Units units;
    const fs::path wants = m.config.dir.path / "systemd/user/default.target.wants";
    State s = privacy_state();
    s.privacy.remote.remote = {.read = true, .installed = true, .user = "alice"};
    Runtime rt(s, update);
    rt.send(Msg{Rd_On{true}});
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(units.state("tanvo-remote.service"), "enabled");
    EXPECT_TRUE(fs::is_symlink(wants / "tanvo-remote.service"));
    rt.send(Msg{Rd_On{false}});
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(units.state("tanvo-remote.service"), "disabled");

    auto r = testkit::run({"systemctl", "--user", "enable", "tanvo-agentd.service"});
    ASSERT_EQ(units.state("tanvo-agentd.service"), "enabled") << r.output;
    s.privacy.remote.remote.enrolled = true;
    rt.send(Msg{Rd_Leave_Do{}});
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(units.state("tanvo-agentd.service"), "disabled");
    EXPECT_FALSE(fs::exists(wants / "tanvo-agentd.service"));
}

}  // namespace

}  // namespace remote_test
