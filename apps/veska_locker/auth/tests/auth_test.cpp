// The password check on a real PAM stack: pam_wrapper's pam_matrix holds the passwords,
// pam_chatty speaks lines, pam_debug gives the results a real module gives (an expired
// account, too many tries…) and pam_set_items changes the account PAM holds. Each stack
// runs in a child of this program with the wrapper preloaded, as the "tanvo-lock" service.
#include <gtest/gtest.h>

#include <security/pam_appl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/veska_locker/auth/auth.hpp"
#include "sys/secret/secret.hpp"
#include "testkit/env.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

namespace veska_locker {
namespace {

namespace fs = std::filesystem;

struct Heard {
    std::vector<Auth_Event> events;
    std::vector<std::string> answers;  // given in turn to the questions
    std::size_t next = 0;
    Auth* auth = nullptr;
};

void heard(void* user, Auth_Event ev) {
    auto& h = *static_cast<Heard*>(user);
    h.events.push_back(ev);
    if (!ev.question) return;
    if (h.next < h.answers.size())
        auth_answer(*h.auth, h.answers[h.next++]);
    else
        auth_cancel(*h.auth);
}

// How many times `backwards`, read from its end, stands in the writable mappings of this
// process (so the scan itself holds no copy the right way round). pam_matrix's own copies
// of the stored password, a line of its database ("ada:pw-ada:tanvo-lock", the separators
// perhaps cut to NULs), are not the locker's and are not counted.
std::size_t writable_copies(const std::string& backwards) {
    constexpr std::string_view service = "tanvo-lock";
    auto modules = [&](std::vector<char>::const_iterator at, std::vector<char>::const_iterator end) {
        auto after = at + std::ptrdiff_t(backwards.size());
        if (end - after < std::ptrdiff_t(service.size()) + 1 || (*after != ':' && *after != '\0')) return false;
        return std::equal(service.begin(), service.end(), after + 1);
    };
    std::ifstream maps("/proc/self/maps");
    std::ifstream mem("/proc/self/mem", std::ios::binary);
    std::size_t found = 0;
    std::vector<char> buf;  // wiped before the next region is read into it
    for (std::string line; std::getline(maps, line);) {
        unsigned long lo = 0, hi = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &lo, &hi, perms) != 3 || perms[1] != 'w') continue;
        if (line.find("[vvar") != line.npos || hi - lo > (std::size_t{1} << 31)) continue;
        buf.resize(hi - lo);
        mem.clear();
        mem.seekg(std::streamoff(lo));
        if (!mem.read(buf.data(), std::streamsize(buf.size()))) continue;
        for (auto at = std::search(buf.begin(), buf.end(), backwards.rbegin(), backwards.rend()); at != buf.end();
             at = std::search(at + 1, buf.end(), backwards.rbegin(), backwards.rend()))
            found += !modules(at, buf.end());
    }
    return found;
}

// The child: one check as the environment describes it, its result on standard output.
TEST(Locker_Auth_Child, OneCheck) {
    const char* pw = std::getenv("TANVO_TEST_LOCK_PW");
    if (!pw) GTEST_SKIP() << "run by Locker_Auth.OnPamWrapper";
    std::string pw_forwards(std::string_view(pw).rbegin(), std::string_view(pw).rend());
    Auth_Made made = auth_make(std::getenv("TANVO_TEST_LOCK_USER"), pw_forwards);
    // The test's own copy is turned back at once: the scan looks for it read backwards.
    std::reverse(pw_forwards.begin(), pw_forwards.end());
    ASSERT_TRUE(made.auth);
    Heard h;
    h.auth = made.auth.get();
    for (std::string_view rest = std::getenv("TANVO_TEST_LOCK_ANSWERS"); !rest.empty();) {
        const auto bar = rest.find('|');
        h.answers.emplace_back(rest.substr(0, bar));
        rest = bar == rest.npos ? std::string_view() : rest.substr(bar + 1);
    }
    const Auth* held = made.auth.get();
    const int rc = auth_run(*made.auth, {heard, &h, nullptr});
    EXPECT_EQ(held->pw_len, 0u) << "the password area is wiped";
    for (std::size_t i = 0; i < held->pw.size; ++i) ASSERT_EQ(held->pw.data[i], 0) << i;
    const std::string user = held->pam_user;
    made.auth.reset();  // as the loop does on Auth_Done
    if (std::getenv("TANVO_TEST_LOCK_SCAN")) {
        // The password, spelt backwards in the environment so that only the check ever held
        // it the right way round, is nowhere in the process's writable memory.
        {
            std::string probe(pw_forwards.rbegin(), pw_forwards.rend());  // the scan finds a copy that is there
            EXPECT_GE(writable_copies(pw_forwards), 1u);
            secret::wipe(probe);
        }
        EXPECT_EQ(writable_copies(pw_forwards), 0u);
    }
    std::string said = "rc=" + std::to_string(rc) + " user=" + user + " events=";
    for (const Auth_Event& e : h.events)
        said += std::string(e.question ? (e.flag ? "Q+" : "Q-") : (e.flag ? "E" : "I")) + ",";
    std::printf("[[%s]]\n", said.c_str());
}

std::string between(const std::string& out) {
    const auto a = out.find("[["), b = out.find("]]");
    return a == out.npos || b == out.npos ? "(no result) " + out : out.substr(a + 2, b - a - 2);
}

TEST(Locker_Auth, OnPamWrapper) {
    const fs::path matrix = testkit::pam_wrapper_module("pam_matrix"),
                   chatty = testkit::pam_wrapper_module("pam_chatty"),
                   set_items = testkit::pam_wrapper_module("pam_set_items");
    const fs::path debug = matrix.parent_path().parent_path() / "security" / "pam_debug.so";
    ASSERT_TRUE(fs::exists(matrix) && fs::exists(chatty) && fs::exists(debug) && fs::exists(set_items));
    testkit::Temp_Dir dir("locker-auth");
    fs::permissions(dir.path, fs::perms::all);
    const fs::path db = dir.path / "passdb", db2 = dir.path / "codes";
    std::ofstream(db) << "ada:pw-ada:tanvo-lock\nbo:pw-bo:tanvo-lock\n";
    std::ofstream(db2) << "ada:123456:tanvo-lock\n";
    const std::string d = debug.string();
    // Every stack lets the account through unless the case says otherwise.
    const std::string permit = "account required " + (debug.parent_path() / "pam_permit.so").string() + "\n";
    const std::string m = "auth required " + matrix.string() + " passdb=" + db.string() + "\n";
    struct Case {
        const char* what;
        std::string stack;
        const char* user;
        const char* pw;
        const char* answers;
        std::string expect;
        bool peer = true;  // pamtester runs the same steps (authenticate, then the account)
    } cases[] = {
        {"right password", m, "ada", "pw-ada", "", "rc=0 user=ada events="},
        {"wrong password", m, "ada", "nope", "", "rc=7 user=ada events="},
        {"another's password", m, "bo", "pw-ada", "", "rc=7 user=bo events="},
        // pam_debug says a line each time it runs.
        {"too many tries", m + "auth required " + d + " auth=maxtries\n", "ada", "pw-ada", "",
         "rc=11 user=ada events=I,"},
        {"unknown user", "auth required " + d + " auth=user_unknown\n", "ada", "pw-ada", "",
         "rc=10 user=ada events=I,"},
        {"account refused", m + "account required " + d + " acct=perm_denied\n", "ada", "pw-ada", "",
         "rc=6 user=ada events=I,"},
        {"account expired", m + "account required " + d + " acct=acct_expired\n", "ada", "pw-ada", "",
         "rc=13 user=ada events=I,"},
        // pam_chatty says a line of its own besides the two asked for.
        {"lines before the password", "auth optional " + chatty.string() + " num_lines=2 info\n" + m, "ada", "pw-ada",
         "", "rc=0 user=ada events=I,I,I,"},
        {"a second hidden prompt", m + "auth required " + matrix.string() + " passdb=" + db2.string() + "\n", "ada",
         "pw-ada", "123456", "rc=0 user=ada events=Q-,", false},
        {"a second prompt in the open", m + "auth required " + matrix.string() + " passdb=" + db2.string() + " echo\n",
         "ada", "pw-ada", "123456", "rc=0 user=ada events=Q+,", false},
        // pam_matrix answers a failed conversation with PAM_AUTHINFO_UNAVAIL: the generic
        // notice, and no wrong password counted.
        {"a question cancelled", m + "auth required " + matrix.string() + " passdb=" + db2.string() + "\n", "ada",
         "pw-ada", "", "rc=9 user=ada events=Q-,", false},
        {"an answer too long cancels", m + "auth required " + matrix.string() + " passdb=" + db2.string() + "\n", "ada",
         "pw-ada", "513", "rc=9 user=ada events=Q-,", false},
        {"an expired password is changed",
         m + "account required " + d + " acct=new_authtok_reqd\npassword required " + matrix.string() +
             " passdb=" + db.string() + "\n",
         "bo", "pw-bo", "pw-bo|new-bo|new-bo", "rc=0 user=bo events=I,I,Q-,Q-,Q-,", false},
        {"a module that changes the account", m + "auth required " + set_items.string() + "\n", "ada", "pw-ada", "",
         "rc=6 user=mallory events=", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path services = dir.path / "services";
        fs::remove_all(services);
        fs::create_directories(services);
        std::ofstream(services / "tanvo-lock") << c.stack << (c.stack.find("account") == c.stack.npos ? permit : "");
        std::vector<std::string> env = testkit::pam_wrapper_env(services);
        std::string answers = c.answers;
        if (answers == "513") answers = std::string(513, '1');
        env.insert(env.end(),
                   {"TANVO_TEST_LOCK_PW=" + std::string(std::string_view(c.pw).rbegin(), std::string_view(c.pw).rend()),
                    std::string("TANVO_TEST_LOCK_USER=") + c.user, "TANVO_TEST_LOCK_ANSWERS=" + answers});
        if (std::string_view(c.what) == "a module that changes the account") env.push_back("PAM_USER=mallory");
        if (std::string_view(c.what) == "right password" || std::string_view(c.what) == "wrong password")
            env.push_back("TANVO_TEST_LOCK_SCAN=1");
        auto r = testkit::run({fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=Locker_Auth_Child.*"}, env);
        EXPECT_EQ(between(r.output), c.expect) << r.output;
        EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
        if (!c.peer) continue;
        // pamtester on the same stack, with the same password, comes to the same result.
        std::vector<std::string> peer_env = testkit::pam_wrapper_env(services);
        peer_env.push_back("ASAN_OPTIONS=detect_leaks=0");
        auto p =
            testkit::run({"sh", "-c", "printf '%s\\n' \"$0\" | pamtester tanvo-lock \"$1\" authenticate acct_mgmt 2>&1",
                          c.pw, c.user},
                         peer_env);
        const int rc = std::stoi(c.expect.substr(3));
        EXPECT_EQ(p.status == 0, rc == PAM_SUCCESS) << p.output;
        if (rc != PAM_SUCCESS) { EXPECT_NE(p.output.find(pam_strerror(nullptr, rc)), std::string::npos) << p.output; }
    }
    std::ifstream in(db);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(all.find("bo:new-bo:tanvo-lock"), std::string::npos) << all;
}

TEST(Locker_Auth, WhatEachResultShows) {
    struct Case {
        int rc;
        std::string_view text;
        bool counts;
    } cases[] = {
        {PAM_AUTH_ERR, "Wrong password", true},
        {PAM_MAXTRIES, "Wrong password", true},
        {PAM_PERM_DENIED, "This account can't sign in right now.", false},
        {PAM_ACCT_EXPIRED, "This account has expired. Ask whoever looks after this computer.", false},
        {PAM_CONV_ERR, "", false},
        {PAM_USER_UNKNOWN, "The password couldn't be checked. Try again.", false},
        {PAM_AUTHINFO_UNAVAIL, "The password couldn't be checked. Try again.", false},
    };
    for (const Case& c : cases) {
        const Auth_Notice n = auth_message(c.rc);
        EXPECT_EQ(n.text, c.text) << c.rc;
        EXPECT_EQ(n.counts, c.counts) << c.rc;
    }
}

TEST(Locker_Auth, MakingACheck) {
    EXPECT_EQ(auth_make("", "pw").refusal, Auth_Refusal::No_User);
    EXPECT_FALSE(auth_make("", "pw").auth);
    EXPECT_EQ(auth_make("ada", std::string(513, 'x')).refusal, Auth_Refusal::Too_Long);
    Auth_Made ok = auth_make("ada", std::string(512, 'x'));
    ASSERT_TRUE(ok.auth);
    EXPECT_EQ(ok.auth->pw_len, 512u);
}

}  // namespace
}  // namespace veska_locker
