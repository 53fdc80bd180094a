// Payloads carried beside messages by number: each is handed back once, to its own type.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "apps/veska_settings/carry.hpp"

using veska_settings::Carried;
using veska_settings::carried_count;
using veska_settings::carry;
using veska_settings::take_carried;

TEST(Carry, APayloadIsTakenOnceAndOnlyAsItsOwnType) {
    // Counts are compared with this starting value, not with zero, because the store is shared by
    // the whole process and other tests may have left payloads in it.
    std::size_t before = carried_count();
    Carried id = carry(std::vector<std::string>{"eDP-1", "HDMI-A-1"});
    EXPECT_NE(id, 0u);
    EXPECT_FALSE(take_carried<std::string>(id)) << "another type yields nothing";
    EXPECT_EQ(carried_count(), before + 1) << "and leaves the payload held";
    auto got = take_carried<std::vector<std::string>>(id);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (std::vector<std::string>{"eDP-1", "HDMI-A-1"}));
    EXPECT_FALSE(take_carried<std::vector<std::string>>(id)) << "a second take yields nothing";
    // Zero stands for no payload: carry is expected not to return it, and taking it yields
    // nothing.
    EXPECT_FALSE(take_carried<std::vector<std::string>>(0));
    EXPECT_EQ(carried_count(), before);
}

TEST(Carry, JobThreadsGetDistinctNumbers) {
    constexpr int per_thread = 200;
    // The four inner vectors exist before any thread starts, and each thread appends only to its
    // own, so the test needs no lock and any race would lie in carry itself.
    std::vector<std::vector<Carried>> ids(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // The text names its thread and turn: thread 2 at turn 5 carries "2005". With 200
            // turns a thread no two texts are equal, so a number given out twice shows up below as
            // a wrong or missing payload.
            for (int i = 0; i < per_thread; ++i) ids[t].push_back(carry(std::to_string(t * 1000 + i)));
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < per_thread; ++i) {
            auto got = take_carried<std::string>(ids[t][i]);
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, std::to_string(t * 1000 + i));
        }
}

TEST(Carry, WhatAViewPassCarriedGoesAtTheNextPass) {
    using veska_settings::carry_in_view;
    using veska_settings::release_view_carried;
    // Drops what an earlier view pass may have left. Otherwise the release further down would free
    // that too, and the last count would fall below `before`.
    release_view_carried();
    std::size_t before = carried_count();
    Carried job = carry(std::string("a job's answer"));
    Carried clicked = carry_in_view(std::string("org.example.Used"));
    Carried unused = carry_in_view(std::string("org.example.Unused"));
    EXPECT_EQ(take_carried<std::string>(clicked), "org.example.Used") << "a click's message takes it as usual";
    release_view_carried();
    EXPECT_FALSE(take_carried<std::string>(unused)) << "a control never used leaves nothing";
    EXPECT_EQ(take_carried<std::string>(job), "a job's answer") << "what is not a view's stays until taken";
    EXPECT_EQ(carried_count(), before);
}
