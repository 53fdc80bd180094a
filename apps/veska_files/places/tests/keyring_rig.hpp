// The places tests' keyring: a private session bus with the keyring daemon on it, unlocked,
// its files in a scratch home; the test's own environment pointed at it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "testkit/env.hpp"
#include "testkit/keyring.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::testing {

struct Keyring_Rig {
    testkit::Temp_Dir t{"files-keyring"};
    testkit::Env_Guard env;
    std::expected<testkit::Dbus_Session, std::string> bus = testkit::start_dbus_session();
    std::optional<testkit::Process> keyring;
    std::filesystem::path runtime = t.path / "run";
    Keyring_Rig() {
        if (!bus) {
            ADD_FAILURE() << bus.error();
            return;
        }
        std::filesystem::create_directories(t.path / "data");
        std::filesystem::create_directories(runtime);
        const std::vector<std::string> vars = {"DBUS_SESSION_BUS_ADDRESS=" + bus->address,
                                               "XDG_DATA_HOME=" + (t.path / "data").string(),
                                               "XDG_RUNTIME_DIR=" + runtime.string()};
        env.set_all(vars);
        auto k = testkit::start_keyring(bus->address, t.path, true, {"HOME=" + t.path.string()});
        if (k)
            keyring = std::move(*k);
        else
            ADD_FAILURE() << k.error();
    }
    bool up() const { return bus && keyring; }
};

}  // namespace veska_files::testing
