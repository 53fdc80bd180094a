// PAM transactions on pam_wrapper's stack (pam_matrix for the passwords, pam_chatty for the
// lines a module shows): every kind of message reaches the caller, its answers reach the
// module, a refused answer fails the step, and a password change lands in the module's
// database. The cases run in a child of this program with the wrapper preloaded.
#include <gtest/gtest.h>

#include <security/pam_appl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/pamconv/pamconv.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/env.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;
using pamconv::Ask;

// What the stack asked, and the answers given in turn (nullopt: refused).
struct Script {
    // One entry for each question, in the order they come; Error and Info lines use none up. An
    // empty string is handed over as a real answer, which is not the same as a refusal.
    std::vector<std::optional<std::string>> answers;
    std::vector<Ask> seen;
    std::vector<std::string> texts;
};

// The answers go out as views into the Script's own strings, so the Script has to outlive the
// transaction that holds its address.
std::optional<std::string_view> scripted(void* data, Ask kind, std::string_view text) {
    auto* s = static_cast<Script*>(data);
    s->seen.push_back(kind);
    s->texts.emplace_back(text);
    // Shown lines want no reply, but nullopt would count as a refusal, so they get an engaged,
    // empty view.
    if (kind == Ask::Error || kind == Ask::Info) return std::string_view();
    std::size_t asked = 0;
    // The current question is already in seen, so asked is 1 at the first one. After Info, Info,
    // Hidden it is still 1, and answers[0] is used.
    for (Ask k : s->seen) asked += k == Ask::Hidden || k == Ask::Visible;
    // Running out of answers counts as a refusal too, so a module that asks more than a case
    // expects never reads past the end.
    if (asked > s->answers.size() || !s->answers[asked - 1]) return std::nullopt;
    return std::string_view(*s->answers[asked - 1]);
}

std::string slurp(const fs::path& p) {
    return files::read_small_file(p, 1 << 20);
}

// The child half: runs in a process started with pam_wrapper preloaded.
TEST(Pamconv_Child, TheCasesOnTheWrappersStack) {
    // Only the parent test sets this variable. In a plain run of the program the t- services do
    // not exist, so the test skips.
    const char* db = std::getenv("TANVO_TEST_PAMCONV_DB");
    if (!db) GTEST_SKIP() << "run by Pamconv.OnPamWrapper";
    enum class Step { Authenticate, Change };
    struct Case {
        const char* service;
        const char* user;
        Step step;
        std::vector<std::optional<std::string>> answers;
        bool ok;
        std::optional<Ask> lines;  // the kind of the lines shown before the question, if any
        Ask question = Ask::Hidden;
    } cases[] = {
        {"t-auth", "ada", Step::Authenticate, {"pw-ada"}, true, {}},
        {"t-auth", "ada", Step::Authenticate, {"wrong"}, false, {}},
        {"t-auth", "ada", Step::Authenticate, {std::nullopt}, false, {}},  // refused
        {"t-auth", "ada", Step::Authenticate, {""}, false, {}},
        {"t-auth", "bo", Step::Authenticate, {"pw-ada"}, false, {}},  // another's password
        {"t-info", "ada", Step::Authenticate, {"pw-ada"}, true, Ask::Info},
        {"t-error", "ada", Step::Authenticate, {"pw-ada"}, true, Ask::Error},
        {"t-echo", "ada", Step::Authenticate, {"pw-ada"}, true, {}, Ask::Visible},
        {"t-change", "bo", Step::Change, {"pw-bo", "new-bo", "new-bo"}, true, {}},
    };
    for (const Case& c : cases) {
        // answers[0] is read without a check, so each case needs at least one entry, even if that
        // entry is a refusal.
        SCOPED_TRACE(std::string(c.service) + " " + c.user + " " + (c.answers[0] ? *c.answers[0] : "(refused)"));
        // Fresh for each case, so questions count from the first answer again, and declared before
        // the transaction so that it is destroyed after it.
        Script script{c.answers, {}, {}};
        const pamconv::Answers answers{scripted, &script};
        int started = -1;
        pamconv::Transaction_Ptr t = pamconv::begin(c.service, c.user, answers, &started);
        ASSERT_TRUE(t) << started;
        EXPECT_EQ(started, PAM_SUCCESS);
        int r = c.step == Step::Authenticate ? pamconv::authenticate(*t) : pamconv::change_token(*t);
        EXPECT_EQ(r == PAM_SUCCESS, c.ok) << r;
        EXPECT_EQ(pamconv::last_status(*t), r);
        // Holds for the refused case as well, since scripted records a question before it refuses
        // it; back() below relies on it.
        ASSERT_FALSE(script.seen.empty());
        if (c.step == Step::Authenticate) {
            EXPECT_EQ(script.seen.back(), c.question) << "the password question comes last";
            EXPECT_EQ(script.seen.size() > 1, c.lines.has_value());
            // Stops short of the last message, which is the question. An empty c.lines equals no
            // kind, so a stray line fails a case that expects none.
            for (std::size_t i = 0; i + 1 < script.seen.size(); ++i) {
                EXPECT_EQ(script.seen[i], c.lines) << i;
                EXPECT_FALSE(script.texts[i].empty()) << "a line has its text";
            }
        } else {
            // A lower bound: the script holds three answers, and a fourth question would be
            // refused.
            EXPECT_GE(script.seen.size(), 2u) << "the current password and the new one";
            for (Ask k : script.seen) EXPECT_EQ(k, Ask::Hidden);
        }
        EXPECT_EQ(pamconv::user(*t), c.user);
    }
    // Records read user:password:service, as the parent wrote them, so this finds bo's t-change
    // record with the new password.
    EXPECT_NE(slurp(db).find("bo:new-bo:t-change"), std::string::npos) << slurp(db);

    // A stack whose module refuses an answerless conversation.
    const pamconv::Answers none{};
    pamconv::Transaction_Ptr t = pamconv::begin("t-auth", "ada", none);
    ASSERT_TRUE(t);
    EXPECT_NE(pamconv::authenticate(*t), PAM_SUCCESS);
}

// Writes the database and one file per service, then starts this same executable with a filter
// that picks the child test. A preload takes effect only when a process starts, so the cases can't
// run in this one.
TEST(Pamconv, OnPamWrapper) {
    const fs::path matrix = testkit::pam_wrapper_module("pam_matrix"),
                   chatty = testkit::pam_wrapper_module("pam_chatty");
    ASSERT_TRUE(fs::exists(matrix) && fs::exists(chatty) && fs::exists(testkit::pam_wrapper_library()));
    testkit::Temp_Dir dir("pamconv");
    fs::permissions(dir.path, fs::perms::all);
    const fs::path db = dir.path / "passdb", services = dir.path / "services";
    fs::create_directories(services);
    fs::permissions(services, fs::perms::all);
    // bo has a t-auth record so that the case with ada's password fails on the password, not on an
    // unknown user.
    std::ofstream(db) << "ada:pw-ada:t-auth\nbo:pw-bo:t-auth\nada:pw-ada:t-info\nada:pw-ada:t-error\n"
                         "ada:pw-ada:t-echo\nbo:pw-bo:t-change\n";
    fs::permissions(db, fs::perms::all);
    const std::string m = matrix.string() + " passdb=" + db.string();
    std::ofstream(services / "t-auth") << "auth required " << m << "\n";
    // The chatty module comes first so that its lines precede the question, and it is optional so
    // that the password module decides the result.
    std::ofstream(services / "t-info") << "auth optional " << chatty.string() << " num_lines=2 info\n"
                                       << "auth required " << m << "\n";
    std::ofstream(services / "t-error") << "auth optional " << chatty.string() << " num_lines=1 error\n"
                                        << "auth required " << m << "\n";
    std::ofstream(services / "t-echo") << "auth required " << m << " echo\n";
    std::ofstream(services / "t-change") << "auth required " << m << "\npassword required " << m << "\n";
    testkit::Env_Guard env;
    env.set_all(testkit::pam_wrapper_env(services));
    env.set("TANVO_TEST_PAMCONV_DB", db.string());
    std::string out =
        testkit::run({fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=Pamconv_Child.*"}).output;
    // The count matters: a child that skipped its test reports 0 tests passed, and that must not
    // pass here.
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace
