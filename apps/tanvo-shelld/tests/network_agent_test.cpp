// The secret agent: what a prompt asks for, then the daemon between a NetworkManager of the
// test's own (tests/peers/nm_agent.py on the stand-in system bus, which starts the agent's
// calls and prints the answers) and shell connections on the session bus.
#include <gtest/gtest.h>

#include "apps/tanvo-shelld/network_agent.hpp"
#include "apps/tanvo-shelld/tests/harness.hpp"

using namespace shelldtest;
using tanvo_shelld::secrets_answer;

namespace {

constexpr const char* network = "org.tanvo.Shell1.Network";

// Among the VPN hints, the message is no field and the second "password" is dropped. If no usable
// hint is left, as with "bad key" and the name of 65 characters, the prompt asks for "password".
// Of nine hints the first 8 are kept. An 802-1x identity that's already known isn't asked for
// again.
TEST(SecretsPrompt, FieldsForEachSetting) {
    using V = std::vector<std::string>;
    struct Case {
        const char* setting;
        const char* key_mgmt;
        const char* identity;
        V hints;
        // Empty where no prompt can be made, as for a WireGuard peer's key. Such rows leave
        // `answer` at its default, which isn't compared.
        std::optional<V> fields;
        secrets_answer answer = secrets_answer::Psk;
    } cases[] = {
        {"802-11-wireless-security", "wpa-psk", "", {}, V{"password"}, secrets_answer::Psk},
        {"802-11-wireless-security", "none", "", {}, V{"password"}, secrets_answer::Wep},
        {"802-1x", "", "", {}, V{"identity", "password"}, secrets_answer::Ieee8021x},
        {"802-1x", "", "ann", {}, V{"password"}, secrets_answer::Ieee8021x},
        {"wireguard", "", "", {}, V{"private-key"}, secrets_answer::Wireguard},
        {"wireguard", "", "", {"peers.abc.preshared-key"}, std::nullopt},
        {"vpn",
         "",
         "",
         {"x-vpn-message:Enter the code", "password", "otp", "password"},
         V{"password", "otp"},
         secrets_answer::Vpn},
        {"vpn", "", "", {"bad key", std::string(65, 'a')}, V{"password"}, secrets_answer::Vpn},
        {"vpn",
         "",
         "",
         {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9"},
         V{"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8"},
         secrets_answer::Vpn},
        {"ipv4", "", "", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto p = tanvo_shelld::secrets_prompt_for(c.setting, c.key_mgmt, c.identity, c.hints);
        // Stops here on a mismatch, because `*c.fields` below may be read only when both sides
        // have a value.
        ASSERT_EQ(p.has_value(), c.fields.has_value()) << c.setting;
        if (!p) continue;
        EXPECT_EQ(p->fields, *c.fields) << c.setting;
        EXPECT_EQ(p->answer, c.answer) << c.setting;
    }
}

// One SecretsRequested signal, copied out of its message.
struct Prompt {
    std::uint32_t id = 0;
    std::string kind, name;
    std::vector<std::string> fields;
    bool retry = false;
};

struct Agent : Daemon_Test {
    std::unique_ptr<Peer> nm;
    std::unique_ptr<Bus> other;  // another program of the session
    std::vector<Prompt> prompts;
    std::vector<std::uint32_t> cancelled;
    sd_bus_slot* slot = nullptr;
    // The daemon has to wait for the test's NetworkManager, which SetUp starts first.
    Agent() { start_at_setup = false; }

    // One match brings both of the interface's signals here. What isn't a SecretsCancelled is read
    // as a request: id, kind and name, then the fields, then the retry flag. The reads must keep
    // that order, as each goes on where the last one stopped.
    static int on_signal(sd_bus_message* m, void* data, sd_bus_error*) {
        auto* self = static_cast<Agent*>(data);
        if (sd_bus_message_is_signal(m, network, "SecretsCancelled")) {
            std::uint32_t id = 0;
            sd_bus_message_read(m, "u", &id);
            self->cancelled.push_back(id);
            return 0;
        }
        Prompt p;
        const char *kind, *name;
        char** fields = nullptr;
        // sd-bus writes a D-Bus boolean as an int, so a bool here would be overrun.
        int retry = 0;
        sd_bus_message_read(m, "uss", &p.id, &kind, &name);
        sd_bus_message_read_strv(m, &fields);
        sd_bus_message_read(m, "b", &retry);
        p.kind = kind;
        p.name = name;
        // The list and each string in it are the caller's to free. The pointer may stay null when
        // there are no fields, hence the check.
        for (char** f = fields; f && *f; ++f) {
            p.fields.emplace_back(*f);
            std::free(*f);
        }
        std::free(fields);
        p.retry = retry;
        self->prompts.push_back(std::move(p));
        return 0;
    }
    void SetUp() override {
        Daemon_Test::SetUp();
        // A fatal failure in the base class returns only from its own SetUp, so it has to be
        // looked for before `world` is used.
        if (HasFatalFailure()) return;
        // With --own the peer stands in as NetworkManager; the intruder further down starts
        // without it.
        nm = start_peer({"python3", peer_path("nm_agent.py").string(), "--own"},
                        {"DBUS_SYSTEM_BUS_ADDRESS=" + world->system.address}, world->dir.path / "nm.log");
        ASSERT_TRUE(nm && nm->wait_output("ready")) << (nm ? nm->output() : "");
        daemon = world->start(options);
        ASSERT_TRUE(daemon);
        // A request sent before the agent has registered would have nobody to go to.
        ASSERT_TRUE(nm->wait_output("registered")) << nm->output() << daemon->log_text();
        EXPECT_NE(nm->output().find("org.tanvo.shelld 1"), std::string::npos) << nm->output();
        EXPECT_TRUE(daemon->wait_log("registered as NetworkManager's secret agent"));
        other = std::make_unique<Bus>(world->session.address);
        sd_bus_add_match(bus->bus, &slot, "type='signal',interface='org.tanvo.Shell1.Network'", on_signal, this);
    }
    // The match holds a pointer to this fixture, so it's dropped before the fixture goes. The slot
    // is still null if SetUp stopped early, which the unref accepts.
    void TearDown() override { sd_bus_slot_unref(slot); }
    // Signals reach `on_signal` only while the connection is being processed, so waiting has to
    // pump it.
    bool wait_prompts(std::size_t n) {
        return pump_until(*bus, [&] { return prompts.size() >= n; });
    }
    // The daemon goes by the connection that calls, so the `Bus` passed here decides who the
    // watcher is.
    Reply watch(Bus& b) { return call(b.bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", network, "WatchSecrets", ""); }
    // Built by hand because the number of pairs varies from test to test.
    Reply provide(Bus& b, std::uint32_t id, const std::vector<std::pair<std::string, std::string>>& values) {
        sd_bus_message* m = nullptr;
        sd_bus_message_new_method_call(b.bus, &m, "org.tanvo.Shell1", "/org/tanvo/Shell1", network, "ProvideSecrets");
        sd_bus_message_append(m, "u", id);
        sd_bus_message_open_container(m, 'a', "{ss}");
        for (const auto& [k, v] : values) sd_bus_message_append(m, "{ss}", k.c_str(), v.c_str());
        sd_bus_message_close_container(m);
        Reply r;
        // The timeout is in microseconds: 20 seconds.
        sd_bus_call(b.bus, m, 20'000'000, &r.error, &r.m);
        sd_bus_message_unref(m);
        return r;
    }
    Reply cancel(Bus& b, std::uint32_t id) {
        return call(b.bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", network, "CancelSecrets", "u", id);
    }
};

TEST_F(Agent, APromptReachesTheWatchingShellAloneAndItsAnswerNetworkManager) {
    // Started before any request, so that the prompt and its answer are both recorded.
    auto monitor = start_monitor(world->session.address, world->dir.path);
    ASSERT_TRUE(monitor);
    ASSERT_TRUE(watch(*bus).ok());
    Signals elsewhere(*other, "type='signal',interface='org.tanvo.Shell1.Network'");
    // The 1 after "get" numbers the request, and the peer prints it again with the answer, as in
    // "reply 1". The name is sent as the network's bytes in hex.
    nm->send("get 1 802-11-wireless-security 1 - 4d79204e6574");  // "My Net"
    ASSERT_TRUE(wait_prompts(1));
    // A reference into the vector, which holds because no second prompt arrives in this test.
    const Prompt& p = prompts[0];
    EXPECT_NE(p.id, 0u);
    EXPECT_EQ(p.kind, "wifi");
    EXPECT_EQ(p.name, "My Net");
    EXPECT_EQ(p.fields, std::vector<std::string>{"password"});
    EXPECT_FALSE(p.retry);

    // Knowing the id isn't enough: only the connection that watches may answer or cancel. There's
    // also one watcher at a time, so the other program can't become a second.
    Reply denied = provide(*other, p.id, {{"password", "guessed"}});
    EXPECT_EQ(denied.error_name(), "org.tanvo.Shell1.Error.PermissionDenied");
    EXPECT_EQ(cancel(*other, p.id).error_name(), "org.tanvo.Shell1.Error.PermissionDenied");
    EXPECT_EQ(watch(*other).error_name(), "org.tanvo.Shell1.Error.NotAllowed");
    // Still accepted, so the refused attempts left the prompt open.
    Reply ok = provide(*bus, p.id, {{"password", "hunter22"}});
    ASSERT_TRUE(ok.ok()) << ok.error_message();
    ASSERT_TRUE(nm->wait_output("reply 1 ")) << nm->output();
    // The shell answers by the prompt's field name, "password", and NetworkManager gets it under
    // its own key, "psk".
    EXPECT_NE(nm->output().find(R"(reply 1 {"802-11-wireless-security": {"psk": "hunter22"}})"), std::string::npos)
        << nm->output();
    // An id is good for one answer.
    EXPECT_EQ(provide(*bus, p.id, {{"password", "again"}}).error_name(), "org.tanvo.Shell1.Error.NotFound");

    // Gives a stray signal time to come before counting none.
    elsewhere.pump(200);
    EXPECT_EQ(elsewhere.count("SecretsRequested"), 0u);
    // The prompt went to the shell alone; no signal carried a secret.
    bool seen = false;
    for (const Monitored& m : monitor->messages()) {
        if (m.member == "SecretsRequested") {
            seen = true;
            EXPECT_EQ(m.destination, bus->unique_name());
        }
        // The shell's ProvideSecrets call does carry the password, so only signals are searched
        // for it.
        if (m.kind != "signal") continue;
        for (const std::string& a : m.args) EXPECT_EQ(a.find("hunter22"), std::string::npos) << m.member;
    }
    // Without this the loop would also pass if the monitor had recorded nothing.
    EXPECT_TRUE(seen);
}

TEST_F(Agent, RequestsAreShownOneAfterTheOther) {
    ASSERT_TRUE(watch(*bus).ok());
    nm->send("get 1 802-11-wireless-security 1 - 41");
    // The flags here are 3, or 1 + 2: the 1 allows a prompt, as the request with 0 in a later test
    // shows, and the 2 added to it makes this prompt a retry.
    nm->send("get 2 vpn 3 x-vpn-message:Code,password,otp - Office");
    ASSERT_TRUE(wait_prompts(1));
    // Time for the second prompt to appear wrongly before the count is taken.
    pump(*bus, 300);
    ASSERT_EQ(prompts.size(), 1u) << "the second waits its turn";
    // Ending the first prompt, here by cancelling it, is what lets the second one through.
    ASSERT_TRUE(cancel(*bus, prompts[0].id).ok());
    ASSERT_TRUE(nm->wait_output("error 1 org.freedesktop.NetworkManager.SecretAgent.UserCanceled")) << nm->output();
    ASSERT_TRUE(wait_prompts(2)) << nm->output() << daemon->log_text();
    const Prompt& vpn = prompts[1];
    EXPECT_NE(vpn.id, prompts[0].id);
    EXPECT_EQ(vpn.kind, "vpn");
    EXPECT_EQ(vpn.name, "Office");
    EXPECT_EQ(vpn.fields, (std::vector<std::string>{"password", "otp"}));
    EXPECT_TRUE(vpn.retry);
    // "extra" wasn't among the fields asked for, and the reply below shows that it's left out
    // instead of failing the answer.
    ASSERT_TRUE(provide(*bus, vpn.id, {{"otp", "123456"}, {"password", "pw"}, {"extra", "x"}}).ok());
    ASSERT_TRUE(nm->wait_output("reply 2 ")) << nm->output();
    // A VPN's values go one level deeper than the others, under "secrets".
    EXPECT_NE(nm->output().find(R"(reply 2 {"vpn": {"secrets": {"otp": "123456", "password": "pw"}}})"),
              std::string::npos)
        << nm->output();
}

TEST_F(Agent, AMissingFieldKeepsThePrompt) {
    ASSERT_TRUE(watch(*bus).ok());
    // No identity comes with the request, so the prompt asks for it along with the password.
    nm->send("get 1 802-1x 1 - - Campus");
    ASSERT_TRUE(wait_prompts(1));
    EXPECT_EQ(prompts[0].fields, (std::vector<std::string>{"identity", "password"}));
    Reply missing = provide(*bus, prompts[0].id, {{"password", "pw"}});
    EXPECT_EQ(missing.error_name(), "org.freedesktop.DBus.Error.InvalidArgs");
    EXPECT_EQ(missing.error_message(), "A field the prompt asked for is missing");
    // The same id still works: an incomplete answer neither uses up the prompt nor reaches
    // NetworkManager.
    ASSERT_TRUE(provide(*bus, prompts[0].id, {{"identity", "ann"}, {"password", "pw"}}).ok());
    ASSERT_TRUE(nm->wait_output("reply 1 ")) << nm->output();
    EXPECT_NE(nm->output().find(R"(reply 1 {"802-1x": {"identity": "ann", "password": "pw"}})"), std::string::npos)
        << nm->output();
}

TEST_F(Agent, TheWatcherLeavingEndsItsPrompts) {
    // A connection of its own, so that it can be closed while the fixture's stays open.
    Bus shell(world->session.address);
    ASSERT_TRUE(watch(shell).ok());
    // Listening before the request: a prompt signalled first would otherwise go unseen.
    Signals sig(shell, "type='signal',interface='org.tanvo.Shell1.Network'");
    nm->send("get 1 802-11-wireless-security 1 - 41");
    // The prompt is shown before the shell goes.
    ASSERT_TRUE(sig.wait([](auto& s) { return !s.empty(); }));
    // Closing the connection is how the daemon learns that the shell has gone; nothing is
    // cancelled by a call. The pointer is cleared because the connection it held has been given
    // up.
    sd_bus_flush_close_unref(shell.bus);
    shell.bus = nullptr;
    // NetworkManager gets an answer at once instead of waiting for a shell that can't give one.
    EXPECT_TRUE(nm->wait_output("error 1 org.freedesktop.NetworkManager.SecretAgent.NoSecrets")) << nm->output();
    // Another shell may take over the prompts now.
    EXPECT_TRUE(watch(*bus).ok());
    nm->send("get 2 802-11-wireless-security 1 - 42");
    // The first prompt went to the other shell alone, so this one is the first the fixture's
    // connection receives.
    EXPECT_TRUE(wait_prompts(1));
}

TEST_F(Agent, NothingToPromptAndNobodyElseMayAsk) {
    // Nobody has called WatchSecrets yet, so the request fails at once instead of waiting for a
    // shell to come.
    nm->send("get 1 802-11-wireless-security 1 - 41");
    EXPECT_TRUE(
        nm->wait_output("error 1 org.freedesktop.NetworkManager.SecretAgent.NoSecrets There's nothing to "
                        "prompt for these secrets"))
        << "nobody watches: " << nm->output();
    ASSERT_TRUE(watch(*bus).ok());
    nm->send("get 2 802-11-wireless-security 0 - 41");
    EXPECT_TRUE(nm->wait_output("error 2 org.freedesktop.NetworkManager.SecretAgent.NoSecrets")) << "no interaction";
    // The network can be asked about and a shell is watching, but a peer's key isn't something a
    // prompt covers.
    nm->send("get 3 wireguard 1 peers.x.preshared-key - wg");
    EXPECT_TRUE(nm->wait_output("error 3 org.freedesktop.NetworkManager.SecretAgent.NoSecrets"));

    // A program that isn't NetworkManager.
    std::string agent_name = nm->output().substr(nm->output().find("registered ") + 11);
    agent_name = agent_name.substr(0, agent_name.find(' '));
    auto intruder = start_peer({"python3", peer_path("nm_agent.py").string()},
                               {"DBUS_SYSTEM_BUS_ADDRESS=" + world->system.address}, world->dir.path / "intruder.log");
    ASSERT_TRUE(intruder && intruder->wait_output("ready"));
    // The intruder calls the agent directly by its bus name, so the agent itself has to check who
    // is asking.
    intruder->send("target " + agent_name);
    intruder->send("get 9 802-11-wireless-security 1 - 41");
    intruder->send("cancel 8 802-11-wireless-security");
    EXPECT_TRUE(intruder->wait_output(
        "error 9 org.freedesktop.NetworkManager.SecretAgent.PermissionDenied Only NetworkManager may ask for secrets"))
        << intruder->output() << nm->output() << daemon->log_text();
    EXPECT_TRUE(intruder->wait_output(
        "error 8 org.freedesktop.NetworkManager.SecretAgent.PermissionDenied Only NetworkManager may cancel"));
    // The shell has been watching since before the second request, so a prompt let through by
    // mistake would show up here.
    pump(*bus, 200);
    EXPECT_TRUE(prompts.empty());
}

TEST_F(Agent, NetworkManagersCancelTakesThePromptAway) {
    ASSERT_TRUE(watch(*bus).ok());
    nm->send("get 1 802-11-wireless-security 1 - 41");
    ASSERT_TRUE(wait_prompts(1));
    // The number matches the earlier "get", whose call is still waiting for its answer.
    nm->send("cancel 1 802-11-wireless-security");
    EXPECT_TRUE(nm->wait_output("error 1 org.freedesktop.NetworkManager.SecretAgent.AgentCanceled")) << nm->output();
    // The shell is told which prompt to take down by the id it was given, not by NetworkManager's
    // request.
    EXPECT_TRUE(pump_until(*bus, [&] { return cancelled == std::vector<std::uint32_t>{prompts[0].id}; }));
}

}  // namespace
