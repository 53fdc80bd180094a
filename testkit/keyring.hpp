// gnome-keyring's secret service for a test, on a bus of the test's own.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

namespace testkit {

// The keyring daemon on the session bus at `address` with `env` over the test's own
// environment, its control folder and log in `dir`, the login keyring unlocked with the
// password "pw" or left locked. Returned once it owns org.freedesktop.secrets (a bus that
// activates services would start a locked keyring of its own for a call that came first);
// what went wrong otherwise.
inline std::expected<Process, std::string> start_keyring(const std::string& address, const std::filesystem::path& dir,
                                                         bool unlock = true, std::vector<std::string> env = {}) {
    const std::string line = std::string(unlock ? "printf pw | " : "") +
                             "exec gnome-keyring-daemon --foreground --components=secrets" +
                             (unlock ? " --unlock" : "") + " --control-directory=" + (dir / "control").string();
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
    auto keyring = spawn({"sh", "-c", line}, {.env = env, .log = dir / "keyring.log"});
    if (!keyring) return std::unexpected(keyring.error());
    if (!wait_for([&] { return bus_name_owned(address, "org.freedesktop.secrets"); }, std::chrono::seconds(30)))
        return std::unexpected("the keyring daemon took no secret service name: " + keyring->log_text());
    if (!unlock) return keyring;
    // gnome-keyring now and then loses or refuses the first item stored in its first moments
    // (about one start in a thousand on a loaded machine): a probe item is stored until it
    // reads back, and cleared, before the test stores anything.
    const std::vector<std::string> bus_env = {"DBUS_SESSION_BUS_ADDRESS=" + address};
    const auto probe = [&](const std::string& line) {
        return run({"sh", "-c", line}, bus_env, std::chrono::seconds(30));
    };
    const bool held = wait_for(
        [&] {
            probe("printf settled | secret-tool store --label=probe testkit-probe 1");
            return probe("secret-tool lookup testkit-probe 1").output == "settled";
        },
        std::chrono::seconds(30));
    if (!held) return std::unexpected("the keyring daemon kept no item: " + keyring->log_text());
    if (!wait_for(
            [&] {
                probe("secret-tool clear testkit-probe 1");
                return probe("secret-tool lookup testkit-probe 1").output.empty();
            },
            std::chrono::seconds(30)))
        return std::unexpected("the keyring daemon kept its probe item");
    return keyring;
}

}  // namespace testkit
