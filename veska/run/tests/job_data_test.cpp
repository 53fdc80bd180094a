// What a job command carries: owned by the command, then by the job, and freed wherever it
// is dropped: a command that never runs, a job that cannot start, a work that leaves it.
// A copied command copies it. The values are heap blocks, so the address sanitizer's leak
// check sees any left behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "veska/run/cmd.hpp"

namespace job_data_test {

using namespace veska;

namespace {

std::atomic<int> freed{0};

// A value that counts its end; its text is on the heap.
struct Tracked {
    std::string text = std::string(100, 't');
    bool live = true;
    Tracked() = default;
    Tracked(Tracked&& o) noexcept : text(std::move(o.text)) { o.live = false; }
    Tracked(const Tracked& o) : text(o.text) {}
    ~Tracked() {
        if (live) ++freed;
    }
};

struct M {
    int v = 0;
};

std::atomic<bool> took{false};
void takes(Job& j) {
    auto t = job_take<Tracked>(j);
    took = t != nullptr;
}
void leaves(Job&) {}

// The finished job, once its done mail arrives.
std::shared_ptr<Job> finished(Mailbox& mb) {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < until; std::this_thread::yield())
        for (Mail& m : mailbox_take(mb))
            if (auto* done = mail_item<std::shared_ptr<Job>>(m)) return *done;
    return nullptr;
}

TEST(Job_Data, ADroppedCommandFreesItsData) {
    freed = 0;
    {
        Cmd<M> c = job<M>(leaves, Tracked{}, {});
        EXPECT_EQ(freed, 0);
        EXPECT_NE(job_peek<Tracked>(c.core.data), nullptr);
    }
    EXPECT_EQ(freed, 1) << "never run";
    {
        Cmd<M> b = batch(job<M>(leaves, Tracked{}, {}), job<M>(leaves, std::make_unique<Tracked>(), {}),
                         job<M>(leaves, nullptr, {}));
        Cmd<M> moved = std::move(b);
        EXPECT_EQ(freed, 1) << "moving a command moves what it carries";
    }
    EXPECT_EQ(freed, 3) << "both jobs of a dropped batch";
    {
        Job_Data d = job_data(Tracked{});
        EXPECT_EQ(job_take<std::string>(d), nullptr) << "another type is not handed over";
        EXPECT_EQ(job_peek<int>(d), nullptr);
        EXPECT_TRUE(d);
        d = job_data(Tracked{});
        EXPECT_EQ(freed, 4) << "one replaced is freed";
    }
    EXPECT_EQ(freed, 5);
    {
        Cmd<M> c = job<M>(leaves, Tracked{}, {});
        Cmd<M> copy = c;
        EXPECT_NE(job_peek<Tracked>(copy.core.data), job_peek<Tracked>(c.core.data)) << "a copy of its own";
        EXPECT_EQ(job_peek<Tracked>(copy.core.data)->text, std::string(100, 't'));
    }
    EXPECT_EQ(freed, 7) << "the command and its copy each free theirs";
    {
        Cmd<M> c = job<M>(leaves, std::make_unique<std::unique_ptr<Tracked>>(std::make_unique<Tracked>()), {});
        Cmd<M> copy = c;
        EXPECT_FALSE(copy.core.data) << "a value that cannot be copied is not";
        EXPECT_TRUE(c.core.data);
    }
    EXPECT_EQ(freed, 8);
}

TEST(Job_Data, AJobFreesWhatItsWorkLeavesAndWhatItCouldNotStartWith) {
    freed = 0;
    EXPECT_EQ(job_start(nullptr, leaves, job_data(Tracked{}), {}, 0), nullptr);
    EXPECT_EQ(freed, 1) << "no mailbox: no job, and nothing kept";

    auto mb = std::make_shared<Mailbox>();
    Job_List jobs;
    Msg_Queue out;
    took = false;
    jobs.push_back(job_start(mb, takes, job_data(Tracked{}), {}, 1));
    ASSERT_NE(jobs.back(), nullptr);
    auto j = finished(*mb);
    ASSERT_NE(j, nullptr);
    EXPECT_TRUE(took);
    EXPECT_EQ(freed, 2) << "the work took it and let go of it";
    job_end(jobs, j, out);

    jobs.push_back(job_start(mb, leaves, job_data(Tracked{}), {}, 2));
    ASSERT_NE(jobs.back(), nullptr);
    j = finished(*mb);
    ASSERT_NE(j, nullptr);
    job_end(jobs, j, out);
    j.reset();
    EXPECT_TRUE(jobs.empty());
    EXPECT_EQ(freed, 3) << "the work left it: freed with the job";
}

}  // namespace

}  // namespace job_data_test
