// Erased messages, handlers, the mailbox and jobs on their own.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <latch>
#include <string>
#include <thread>

#include "veska/run/job.hpp"

namespace mailbox_test {

using namespace veska;

namespace {

struct Big {
    std::array<char, 200> bytes{};  // too large for the inline buffer
    std::string s;
};

TEST(Msg_Box, InlineAndHeapMessagesSurviveCopiesAndMoves) {
    Big big;
    big.s = std::string(100, 'x');
    big.bytes[199] = 7;
    Msg_Queue q;
    // Even indexes get strings and odd ones get Bigs: i = 27 puts forty 'b's at index 54 and a Big
    // at 55.
    for (int i = 0; i < 50; ++i) {  // growth moves every box
        q.push_back(box_msg(std::string(40, char('a' + i % 26))));
        q.push_back(box_msg(big));
    }
    Msg_Queue copy = q;
    for (int i = 0; i < 50; ++i) {
        ASSERT_NE(msg_get<std::string>(copy[2 * i]), nullptr);
        EXPECT_EQ(*msg_get<std::string>(copy[2 * i]), std::string(40, char('a' + i % 26)));
        const Big* b = msg_get<Big>(copy[2 * i + 1]);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->bytes[199], 7);
        EXPECT_EQ(b->s, big.s);
        EXPECT_EQ(msg_get<Big>(copy[2 * i]), nullptr) << "a box answers only for its own type";
    }
    Msg_Box moved = std::move(copy[1]);
    EXPECT_TRUE(copy[1].empty());
    EXPECT_EQ(msg_get<Big>(moved)->s, big.s);
}

struct M {
    int v = 0;
    std::uint64_t tag = 0;
};
// Gives 1 or 2 and never 0, so a default M cannot pass for a delivered one.
M from_bool(const Ev<bool>& e) {
    return {e.value ? 1 : 2, e.tag};
}

TEST(Handler, EmptyFixedAndProcedure) {
    Msg_Queue q;
    EXPECT_FALSE(handler_deliver(Handler<bool>{}, true, 5, q));
    EXPECT_TRUE(q.empty());
    // A fixed message ignores the delivered value and arrives as it was made, with v 9.
    EXPECT_TRUE(handler_deliver(handler_msg<bool>(M{9}), true, 5, q));
    EXPECT_TRUE(handler_deliver(handler_fn(from_bool), false, 5, q));
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(msg_get<M>(q[0])->v, 9);
    EXPECT_EQ(msg_get<M>(q[1])->v, 2);
    EXPECT_EQ(msg_get<M>(q[1])->tag, 5u);
}

// The loop's list and the mailbox's trade places: mail keeps its order, the first post
// after a take wakes again, and once both lists have grown no take allocates.
TEST(Mailbox, TakingIntoAnEmptyListTradesListsAndKeepsOrder) {
    auto mb = std::make_shared<Mailbox>();
    // Static because the wake lambda captures nothing; it is set to zero again below in case the
    // test runs more than once in a process.
    static int wakes = 0;
    wakes = 0;
    mb->wake = [](void*) { wakes++; };
    std::vector<Mail> got;
    // The reserved block gives this list an address of its own, by which the test recognises it
    // after each trade.
    got.reserve(16);
    const Mail* loop_list = got.data();
    for (int v : {1, 2, 3}) mailbox_post(*mb, Mail{box_msg(M{v})});
    // Only the first of the three posts found the mailbox empty, so only that one woke.
    EXPECT_EQ(wakes, 1);
    mailbox_take_into(*mb, got);
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(msg_get<M>(got[i].msg)->v, i + 1);
    const Mail* mailbox_list = got.data();
    EXPECT_NE(mailbox_list, loop_list) << "the lists traded places";

    // Clearing keeps the block, and the list has to be empty for the next take to trade instead of
    // append.
    got.clear();
    mailbox_post(*mb, Mail{box_msg(M{4})});
    EXPECT_EQ(wakes, 2) << "once taken, the next post wakes again";
    mailbox_take_into(*mb, got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(msg_get<M>(got[0].msg)->v, 4);
    EXPECT_EQ(got.data(), loop_list) << "the loop's first list came back: nothing was allocated";

    // A list still holding mail gets the new mail after it.
    mailbox_post(*mb, Mail{box_msg(M{5})});
    // The list was not cleared and still holds 4, so 5 lands at index 1.
    mailbox_take_into(*mb, got);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(msg_get<M>(got[1].msg)->v, 5);
    mailbox_take_into(*mb, got);
    EXPECT_EQ(got.size(), 2u) << "nothing new";
    got.clear();
    mailbox_post(*mb, Mail{box_msg(M{6})});
    // One wake each for the batch 1 to 3, then for 4, 5 and 6; the take that found nothing added
    // none.
    EXPECT_EQ(wakes, 4);
}

TEST(Mailbox, AClosedMailboxDropsPostsAndWakesNoMore) {
    auto mb = std::make_shared<Mailbox>();
    static int wakes = 0;
    wakes = 0;
    mb->wake = [](void*) { wakes++; };
    mailbox_post(*mb, Mail{box_msg(M{1})});
    EXPECT_EQ(wakes, 1);
    mailbox_post(*mb, Mail{box_msg(M{1})});
    EXPECT_EQ(wakes, 1) << "mail already waiting has woken the loop";
    EXPECT_EQ(mailbox_take(*mb).size(), 2u);
    mailbox_post(*mb, Mail{box_msg(M{1})});
    EXPECT_EQ(wakes, 2) << "once taken, the next post wakes again";
    // Closing hands back mail nobody took, here the one post made since the last take.
    auto left = mailbox_close(*mb);
    EXPECT_EQ(left.size(), 1u);
    mailbox_post(*mb, Mail{box_msg(M{2})});
    EXPECT_EQ(wakes, 2) << "a closed mailbox wakes no more";
    EXPECT_TRUE(mailbox_take(*mb).empty());

    // A Poster reaches the mailbox through this box, so detaching the box makes later posts
    // through it return false.
    auto box = std::make_shared<Poster_Box>();
    box->mailbox = mb;
    Poster p{box};
    poster_detach(*box);
    EXPECT_FALSE(post(p, M{3}));
    EXPECT_FALSE(post(Poster{}, M{3}));
}

// A close returns only once no poster is inside its wake call, however the two meet.
TEST(Mailbox, CloseWaitsForAPosterInsideItsWake) {
    static std::atomic<bool> inside, release;
    inside = false;
    release = false;
    auto mb = std::make_shared<Mailbox>();
    // Holds the poster inside mailbox_post until the test releases it, which fixes the moment the
    // close has to meet.
    mb->wake = [](void*) {
        inside = true;
        while (!release) std::this_thread::yield();
    };
    std::jthread poster([&] { mailbox_post(*mb, Mail{box_msg(M{1})}); });
    while (!inside) std::this_thread::yield();
    std::atomic<bool> closed{false};
    std::jthread closer([&] {
        mailbox_close(*mb);
        closed = true;
    });
    // Waiting for this mark proves the closer is inside mailbox_close before the check below. It
    // also needs mu to be free during the wake and during the close's wait; if either held it, the
    // test would hang here.
    auto closing = [&] {
        std::lock_guard lock(mb->mu);
        return mb->closed;
    };
    while (!closing()) std::this_thread::yield();
    EXPECT_FALSE(closed) << "the poster is still inside its wake";
    // Has to come before the join, since the closer cannot return while the poster is held.
    release = true;
    closer.join();
    EXPECT_TRUE(closed);

    // Posts racing a close: every close returns and no post lands after it.
    for (int round = 0; round < 200; ++round) {
        auto box = std::make_shared<Mailbox>();
        box->wake = [](void*) {};
        std::atomic<bool> go{false};
        std::jthread posting([&] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < 20; ++i) {
                // The take after each post empties the mailbox, so the next post wakes again and
                // the close can meet a wake in any of the 20 steps.
                mailbox_post(*box, Mail{box_msg(M{i})});
                (void)mailbox_take(*box);
            }
        });
        go = true;
        (void)mailbox_close(*box);
        // With close and poster both done, mail still in the mailbox could only have landed after
        // the close.
        posting.join();
        EXPECT_TRUE(mailbox_take(*box).empty());
    }
}

// Many posters against a loop that sleeps whenever it finds no mail, woken through a
// descriptor as the run loop is: every post arrives, each poster's in its order, and the
// loop never sleeps through mail (a wait that runs out while posts are still to come).
TEST(Mailbox, ManyPostersAndASleepingLoopLoseNothing) {
    constexpr int posters = 4, posts = 5000;
    auto mb = std::make_shared<Mailbox>();
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(fd, 0);
    // Adds one to the descriptor's counter. Several wakes before a read merge into one, so the
    // loop has to take all waiting mail each time.
    mb->wake = [](void* u) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = write(*static_cast<int*>(u), &one, sizeof one);
    };
    mb->wake_user = &fd;
    std::vector<std::jthread> threads;
    for (int p = 0; p < posters; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < posts; ++i) {
                mailbox_post(*mb, Mail{box_msg(M{i, std::uint64_t(p)})});
                // Poster 1 pauses at 1, 65, 129 and so on, the others at their own offsets, giving
                // the loop chances to run dry and sleep.
                if (i % 64 == p) std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    // The number expected next from each poster, indexed by the tag its mail carries.
    std::vector<int> next(posters, 0);
    std::vector<Mail> got;
    int received = 0, out_of_order = 0, slept_through = 0;
    while (received < posters * posts) {
        got.clear();
        mailbox_take_into(*mb, got);
        for (Mail& m : got) {
            const M* v = msg_get<M>(m.msg);
            ASSERT_NE(v, nullptr);
            if (v->v != next[v->tag]) ++out_of_order;
            // Follows the number that arrived, so one gap counts once: expecting 5 and getting 7
            // adds one, and 8 is expected next.
            next[v->tag] = v->v + 1;
            ++received;
        }
        // The loop sleeps only after a take that found nothing. A post between that take and the
        // poll leaves the descriptor readable, so the poll returns at once.
        if (!got.empty()) continue;
        pollfd w{fd, POLLIN, 0};
        if (poll(&w, 1, 5000) == 0) {
            ++slept_through;
            break;
        }
        // Reading sets the counter back to zero and comes before the next take. Done after a take,
        // it could swallow the wake for mail posted in between.
        std::uint64_t count;
        [[maybe_unused]] auto n = read(fd, &count, sizeof count);
    }
    // Joins the posters, whose wakes write to fd, so the descriptor must not be closed before
    // this.
    threads.clear();
    EXPECT_EQ(slept_through, 0);
    EXPECT_EQ(received, posters * posts);
    EXPECT_EQ(out_of_order, 0);
    mailbox_close(*mb);
    close(fd);
}

// Waits until released, ignoring its stop flag.
std::latch* release_job = nullptr;
void stubborn(Job&) {
    release_job->wait();
}
void until_stopped(Job& j) {
    while (!job_stopped(j)) std::this_thread::yield();
}
void quick(Job&) {}

// Yields on each check, so loops that poll with it give other threads a turn.
bool before(std::chrono::steady_clock::time_point until) {
    std::this_thread::yield();
    return std::chrono::steady_clock::now() < until;
}
auto deadline() {
    return std::chrono::steady_clock::now() + std::chrono::seconds(20);
}

// The next finished job; mail taken together with it waits for the next call.
std::shared_ptr<Job> take_done(Mailbox& mb) {
    // Static, so a job left here goes to the next caller, whichever mailbox that one passes.
    static std::deque<std::shared_ptr<Job>> pending;
    for (auto until = deadline(); pending.empty() && before(until);) {
        for (Mail& m : mailbox_take(mb))
            if (auto* done = mail_item<std::shared_ptr<Job>>(m)) pending.push_back(*done);
    }
    if (pending.empty()) return nullptr;
    auto j = pending.front();
    pending.pop_front();
    return j;
}

M on_done(const Ev<Job_Done>& e) {
    return {e.value.cancelled ? 1 : 0, e.tag};
}

TEST(Job, CancelStopsEveryJobWithTheTagAndIsReportedEvenAfterTheWorkReturned) {
    auto mb = std::make_shared<Mailbox>();
    Job_List jobs;
    jobs.push_back(job_start(mb, until_stopped, nullptr, handler_fn(on_done), 4));
    jobs.push_back(job_start(mb, until_stopped, nullptr, handler_fn(on_done), 4));
    jobs.push_back(job_start(mb, quick, nullptr, handler_fn(on_done), 5));
    for (auto& j : jobs) ASSERT_NE(j, nullptr);
    Msg_Queue out;
    // The other two run until they are stopped, so only the quick job can have finished.
    auto first = take_done(*mb);  // the quick one
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->tag, 5u);
    // The job stays in the list until job_end, so a cancel still finds it and its handler reports
    // it as cancelled.
    jobs_cancel(jobs, 5);  // after its work returned, before its end is delivered
    job_end(jobs, first, out);
    jobs_cancel(jobs, 4);
    for (int n = 0; n < 2; ++n) {
        auto j = take_done(*mb);
        ASSERT_NE(j, nullptr);
        job_end(jobs, j, out);
    }
    EXPECT_TRUE(jobs.empty());
    ASSERT_EQ(out.size(), 3u);
    for (auto& m : out) EXPECT_EQ(msg_get<M>(m)->v, 1);
    EXPECT_EQ(job_start(mb, nullptr, nullptr, {}, 0), nullptr);
}

// Work that waits on descriptors with no timeout of its own: its wake descriptor ends the
// wait when the job is cancelled or shut down, and it finishes within the grace.
std::atomic<int> woken_jobs{0};
void waits_on_its_wake(Job& j) {
    pollfd p{.fd = j.wake_fd, .events = POLLIN, .revents = 0};
    // Counts only a poll that ended on the descriptor with the stop flag already set; running into
    // the 60-second timeout counts nothing.
    if (::poll(&p, 1, 60'000) == 1 && job_stopped(j)) woken_jobs.fetch_add(1);
}

TEST(Job, AStopMakesTheWakeDescriptorReadable) {
    auto mb = std::make_shared<Mailbox>();
    Job_List jobs;
    woken_jobs = 0;
    for (std::uint64_t tag : {1, 2}) jobs.push_back(job_start(mb, waits_on_its_wake, nullptr, {}, tag));
    for (auto& j : jobs) ASSERT_GE(j->wake_fd, 0);
    jobs_cancel(jobs, 1);
    auto done = take_done(*mb);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->tag, 1u);
    // No job_end has run, so the list still holds both jobs and index 1 is the one with tag 2. The
    // copy keeps its record for the check after the shutdown.
    std::shared_ptr<Job> other = jobs[1];
    // The grace is half the job's own 60-second poll, so finishing within it shows that the
    // descriptor ended the wait.
    jobs_shutdown(jobs, 30'000);
    EXPECT_TRUE(other->finished) << "ended within the grace, not left to its thread";
    EXPECT_EQ(woken_jobs.load(), 2);
    mailbox_close(*mb);
}

TEST(Job, ShutdownLetsAStubbornJobGoAndItPostsIntoTheClosedMailbox) {
    std::latch release(1);
    // The latch is local, so the test must not return before the job's thread is done with it; the
    // wait at the end sees to that.
    release_job = &release;
    auto mb = std::make_shared<Mailbox>();
    Job_List jobs;
    jobs.push_back(job_start(mb, stubborn, nullptr, {}, 1));
    jobs.push_back(job_start(mb, until_stopped, nullptr, {}, 2));
    // A weak pointer watches the record without keeping it alive.
    std::weak_ptr<Job> left = jobs[0];
    // The second job stops when told, while the stubborn one outlasts the 100 ms and is dropped
    // from the list still running.
    jobs_shutdown(jobs, 100);
    EXPECT_TRUE(jobs.empty());
    mailbox_close(*mb);
    // Gives up the test's own reference, so the job's late post depends on a reference held
    // elsewhere.
    mb.reset();
    EXPECT_FALSE(left.expired()) << "the stubborn job's thread still holds its record";
    release.count_down();
    for (auto until = deadline(); !left.expired() && before(until);) {
    }
    EXPECT_TRUE(left.expired());
}

}  // namespace

}  // namespace mailbox_test
