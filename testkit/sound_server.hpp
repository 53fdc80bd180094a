// A test fixture: PipeWire, its session manager and its PulseAudio server in a private
// runtime folder, with a null sink "tq" as the default one (recorded from "tq.monitor").
// This process's PipeWire and PulseAudio clients are pointed at it while a test runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testkit/services.hpp"

namespace testkit {

struct Sound_Server : ::testing::Test {
    std::optional<Pipewire> pw;
    std::string server;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;  // the environment before
    void SetUp() override {
        auto started = start_sound_server("tq");
        ASSERT_TRUE(started) << started.error();
        pw = std::move(*started);
        server = pw->pulse_server;
        for (const std::string& kv : pw->env()) {
            const std::string name = kv.substr(0, kv.find('='));
            const char* old = std::getenv(name.c_str());
            saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name.c_str(), kv.substr(name.size() + 1).c_str(), 1);
        }
    }
    void TearDown() override {
        for (const auto& [name, old] : saved)
            if (old)
                ::setenv(name.c_str(), old->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        if (pw) pw->stop();
    }
};

}  // namespace testkit
