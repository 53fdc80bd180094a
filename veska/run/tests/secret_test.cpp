// The keyring client against gnome-keyring on a private session bus, checked with
// secret-tool, and against a stand-in service for the prompts and failures a real keyring
// cannot be made to show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "testkit/keyring.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/runtime.hpp"
#include "veska/run/secret.hpp"
#include "veska/testing/fake_backend.hpp"

namespace secret_test {

using namespace veska;

namespace {

std::string text(const std::vector<std::uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

std::unique_ptr<Secret_Op> op_of(Cmd_Kind kind, std::string service, std::string account, std::string value = {}) {
    auto op = std::make_unique<Secret_Op>();
    op->kind = kind;
    op->service = std::move(service);
    op->account = std::move(account);
    op->value.assign(value.begin(), value.end());
    return op;
}

struct Keyring : ::testing::Test {
    testkit::Dbus_Session bus;
    testkit::Process service;
    testkit::Temp_Dir dir{"tanvo-keyring"};

    void SetUp() override {
        auto s = testkit::start_dbus_session();
        ASSERT_TRUE(s.has_value()) << s.error();
        bus = std::move(*s);
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
    }
    void TearDown() override { unsetenv("DBUS_SESSION_BUS_ADDRESS"); }

    std::vector<std::string> env() const { return {"DBUS_SESSION_BUS_ADDRESS=" + bus.address}; }

    // gnome-keyring with a login keyring made and unlocked with a password on its input. One
    // that took no name ends the case: a call then would start a locked keyring of the bus's
    // own, and the case would report what that one answers.
    void start_gnome_keyring() {
        auto p = testkit::start_keyring(bus.address, dir.path);
        ASSERT_TRUE(p.has_value()) << p.error();
        service = std::move(*p);
    }

    void start_peer(const std::string& mode) {
        auto script = testkit::source_dir() / "veska" / "run" / "tests" / "secret_peer.py";
        auto p = testkit::spawn({"python3", script.string(), mode}, {.env = env(), .log = dir.path / "peer.log"});
        ASSERT_TRUE(p.has_value()) << p.error();
        service = std::move(*p);
        ASSERT_TRUE(testkit::wait_for([&] { return service.log_text().find("ready") != std::string::npos; },
                                      std::chrono::seconds(20)))
            << service.log_text();
    }

    testkit::Run_Result tool(std::vector<std::string> args) {
        args.insert(args.begin(), "secret-tool");
        return testkit::run(args, env());
    }
    testkit::Run_Result store(const std::string& value, const std::string& attributes) {
        return testkit::run({"sh", "-c", "printf %s '" + value + "' | secret-tool store --label=x " + attributes},
                            env());
    }
};

TEST_F(Keyring, StoredSecretsReadBackThroughSecretToolAndTheClient) {
    ASSERT_NO_FATAL_FAILURE(start_gnome_keyring());
    auto set = op_of(Cmd_Kind::Secret_Set, "mail.example.org", "ana", "correct horse battery staple");
    secret_run(*set);
    ASSERT_EQ(set->status, Secret_Status::Ok) << set->error;
    EXPECT_TRUE(set->error.empty());

    // What another program reads: the value (the session encrypted it on the way), the label
    // and the three attributes.
    auto lookup = tool({"lookup", "service", "mail.example.org", "account", "ana", "application", "veska"});
    EXPECT_EQ(lookup.status, 0) << lookup.output;
    EXPECT_EQ(lookup.output, "correct horse battery staple");
    auto found = tool({"search", "--all", "service", "mail.example.org"});
    EXPECT_NE(found.output.find("label = mail.example.org — ana"), std::string::npos) << found.output;
    EXPECT_NE(found.output.find("attribute.application = veska"), std::string::npos) << found.output;
    EXPECT_NE(found.output.find("attribute.account = ana"), std::string::npos) << found.output;

    // Storing again replaces the item rather than adding one.
    auto again = op_of(Cmd_Kind::Secret_Set, "mail.example.org", "ana", "tr0ub4dor");
    secret_run(*again);
    ASSERT_EQ(again->status, Secret_Status::Ok) << again->error;
    auto get = op_of(Cmd_Kind::Secret_Get, "mail.example.org", "ana");
    secret_run(*get);
    EXPECT_EQ(get->status, Secret_Status::Ok) << get->error;
    EXPECT_EQ(text(get->value), "tr0ub4dor");

    // A value another program stored is read as it stands.
    ASSERT_EQ(store("from secret-tool", "service chat account bo application veska").status, 0);
    auto theirs = op_of(Cmd_Kind::Secret_Get, "chat", "bo");
    secret_run(*theirs);
    EXPECT_EQ(theirs->status, Secret_Status::Ok) << theirs->error;
    EXPECT_EQ(text(theirs->value), "from secret-tool");

    auto none = op_of(Cmd_Kind::Secret_Get, "mail.example.org", "nobody");
    secret_run(*none);
    EXPECT_EQ(none->status, Secret_Status::Not_Found);
    EXPECT_TRUE(none->error.empty());
    EXPECT_TRUE(none->value.empty());
}

TEST_F(Keyring, DeleteRemovesEveryMatchingItem) {
    ASSERT_NO_FATAL_FAILURE(start_gnome_keyring());
    // Three items match the client's attributes; each differs in one more of its own.
    for (const char* n : {"1", "2", "3"})
        ASSERT_EQ(store(std::string("v") + n, std::string("service vpn account me application veska n ") + n).status,
                  0);
    ASSERT_EQ(store("kept", "service vpn account someone-else application veska").status, 0);
    auto del = op_of(Cmd_Kind::Secret_Delete, "vpn", "me");
    secret_run(*del);
    EXPECT_EQ(del->status, Secret_Status::Ok) << del->error;
    auto left = tool({"search", "--all", "service", "vpn"});
    EXPECT_EQ(left.output.find("attribute.account = me\n"), std::string::npos) << left.output;
    EXPECT_NE(left.output.find("attribute.account = someone-else"), std::string::npos) << left.output;

    auto again = op_of(Cmd_Kind::Secret_Delete, "vpn", "me");
    secret_run(*again);
    EXPECT_EQ(again->status, Secret_Status::Not_Found);
}

TEST_F(Keyring, WithoutAKeyringOrABus) {
    // A bus that starts no services (the session bus would start gnome-keyring when asked).
    auto bare = testkit::start_dbus_system();
    ASSERT_TRUE(bare.has_value()) << bare.error();
    setenv("DBUS_SESSION_BUS_ADDRESS", bare->address.c_str(), 1);
    auto get = op_of(Cmd_Kind::Secret_Get, "mail", "me");
    secret_run(*get);
    EXPECT_EQ(get->status, Secret_Status::No_Keyring);
    EXPECT_EQ(get->error, "no Secret Service on this desktop");

    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    auto set = op_of(Cmd_Kind::Secret_Set, "mail", "me", "pw");
    secret_run(*set);
    EXPECT_EQ(set->status, Secret_Status::No_Keyring);
    EXPECT_EQ(set->error, "no session bus");
}

TEST_F(Keyring, APromptCountsOnlyTheServicesOwnAnswer) {
    struct Case {
        const char* mode;
        Secret_Status status;
        const char* error;
        const char* value;
        std::int32_t limit_ms;
    };
    // The stand-in forges a Completed "accepted" from another connection before the user
    // answers: it must change nothing.
    for (Case c : {Case{"locked-dismiss", Secret_Status::Denied, "", "", 20'000},
                   Case{"locked-accept", Secret_Status::Ok, "", "from the stand-in", 20'000},
                   Case{"silent", Secret_Status::Denied, "the keyring's prompt went unanswered", "", 1'000}}) {
        ASSERT_NO_FATAL_FAILURE(start_peer(c.mode));
        auto get = op_of(Cmd_Kind::Secret_Get, "mail", "me");
        get->prompt_limit_ms = c.limit_ms;
        secret_run(*get);
        EXPECT_EQ(get->status, c.status) << c.mode << ": " << get->error;
        EXPECT_EQ(get->error, c.error) << c.mode;
        EXPECT_EQ(text(get->value), c.value) << c.mode;
        std::string log = service.log_text();
        // The encrypted session is asked for first; this service only has the plain one.
        EXPECT_NE(log.find("open dh-ietf1024-sha256-aes128-cbc-pkcs7\nopen plain\n"), std::string::npos) << log;
        EXPECT_NE(log.find("search account=me,application=veska,service=mail\nunlock "), std::string::npos) << log;
        EXPECT_EQ(log.find("get ") != std::string::npos, c.status == Secret_Status::Ok) << log;
        service.stop();
    }
}

TEST_F(Keyring, AFailedDeleteStopsBeforeTheRest) {
    ASSERT_NO_FATAL_FAILURE(start_peer("three-fail"));
    auto del = op_of(Cmd_Kind::Secret_Delete, "vpn", "me");
    secret_run(*del);
    EXPECT_EQ(del->status, Secret_Status::Failed);
    EXPECT_EQ(del->error, "the keyring would not delete it");
    std::string log = service.log_text();
    EXPECT_NE(log.find("delete /org/freedesktop/secrets/collection/login/1\n"
                       "delete /org/freedesktop/secrets/collection/login/2\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("login/3"), std::string::npos) << "the third is not attempted: " << log;
}

// Through the run loop: requests run one at a time in order, and the handler gets the value.
struct M {
    std::string s;
};
M answer(const Ev<Secret>& e) {
    return {std::to_string(e.tag) + " st" + std::to_string(int(e.value.status)) + " " + text(e.value.value) +
            e.value.error};
}

TEST_F(Keyring, CommandsAreAnsweredInOrderWithTheValue) {
    ASSERT_NO_FATAL_FAILURE(start_gnome_keyring());
    veska_test::Fake fake;
    App_Core app;
    app.msg_ops = &msg_ops_of<M>;
    Runtime rt;
    rt.app = &app;
    rt.backend = &fake.b;
    rt.mailbox = std::make_shared<Mailbox>();
    Cmd<M> set = secret_set<M>("wiki", "me", {'s', '3', 'c'}, handler_fn(answer), 1);
    ASSERT_TRUE(run_cmd(rt, set.core));
    EXPECT_EQ(set.core.bytes, (std::vector<std::uint8_t>{0, 0, 0})) << "the command's copy is wiped when queued";
    Cmd<M> get = secret_get<M>("wiki", "me", handler_fn(answer), 2);
    ASSERT_TRUE(run_cmd(rt, get.core));
    EXPECT_TRUE(rt.secret.busy);
    EXPECT_EQ(rt.secret.waiting.size(), 1u) << "the get waits for the set";
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            mail_drain(rt);
            return rt.msgs.size() >= 2;
        },
        std::chrono::seconds(60)));
    ASSERT_EQ(rt.msgs.size(), 2u);
    EXPECT_EQ(msg_get<M>(rt.msgs[0])->s, "1 st0 ") << service.log_text();
    EXPECT_EQ(msg_get<M>(rt.msgs[1])->s, "2 st0 s3c") << service.log_text();
    EXPECT_FALSE(rt.secret.busy);
    rt.msgs.clear();
    secrets_shutdown(rt);
}

TEST(Secret, ScrubbingLeavesNoValue) {
    Secret s{"a", "b", {'p', 'w'}, Secret_Status::Ok, {}};
    secret_scrub_value(s);
    EXPECT_TRUE(s.value.empty());
    EXPECT_EQ(s.value.capacity(), 0u) << "its buffer is freed";
    EXPECT_EQ(s.status, Secret_Status::Not_Found);
}

}  // namespace

}  // namespace secret_test
