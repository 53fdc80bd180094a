/*
 * Runs the Flatpak job with an environment variable set that makes it go on without the library,
 * and checks the one message it posts back.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "apps/veska_store/flatpak/flat_op.hpp"
#include "apps/veska_store/state/msg.hpp"
#include "apps/veska_store/testing/jobs.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/job.hpp"

using namespace veska_store;

// Without the library the job still answers: one Op_Done with the reason, nothing else.
TEST(StoreFlatpakJob, AnswersWithoutLibrary) {
    ::setenv("TANVO_STORE_NO_LIBFLATPAK", "", 1);
    auto ran = store_test::run_job(flat_op_work, veska::job_data(Flat_Req{.id = 7, .kind = Fp_Kind::Install,
                                                                      .ref = "app/org.x.App/x86_64/stable", .user = true}));
    ASSERT_TRUE(ran);
    std::vector<Msg>& got = *ran;
    ASSERT_EQ(got.size(), 1u);
    // get_if gives null when the message holds another alternative, so this is asserted before any
    // field is read. The id must be the request's own 7, which is how an answer is matched to its
    // request.
    const auto* done = std::get_if<msg::Op_Done>(&got[0]);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->id, 7);
    EXPECT_FALSE(done->ok);
    EXPECT_FALSE(done->cancelled);
    EXPECT_EQ(done->msg, "Flatpak isn't installed here.");
    ::unsetenv("TANVO_STORE_NO_LIBFLATPAK");
}
