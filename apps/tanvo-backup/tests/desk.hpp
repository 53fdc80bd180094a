// A private desktop for the scheduled-run tests: a session bus that starts nothing by
// itself, with the keyring daemon and a recording notification daemon on it when asked,
// a stand-in system bus with logind, and the settings, state and runtime folders.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/tanvo-backup/tests/support.hpp"
#include "testkit/testkit.hpp"

namespace backuptool::test {

// The bus name the keyring daemon asks the prompter stand-in under, given it as
// GNOME_KEYRING_TEST_PROMPTER.
inline constexpr const char* test_prompter = "org.tanvo.TestPrompter";
// The password prompter the keyring daemon asks (prompter_peer.py), on the session bus at
// `address`: it types `typed` into every password question, or cancels each when `typed`
// is empty, and writes each question to `log` ("prompt TYPE MESSAGE"). Returned once it
// owns its name.
std::expected<testkit::Process, std::string> start_prompter(const std::string& address, const std::string& typed,
                                                            const std::filesystem::path& log);

struct Desk {
    testkit::Temp_Dir dir{"tanvo-desk"};
    testkit::Dbus_Session session;
    testkit::Dbus_Session system;
    testkit::Process keyring, prompter, notifier, logind, nm;
    std::string home, runtime, data;

    Desk();
    // NAME=value for the tool: this desk's buses, HOME and runtime folder.
    std::vector<std::string> env() const;
    Ran tool(const std::vector<std::string>& args, const std::string& input = "",
             const std::vector<std::string>& more_env = {}) const;

    // gnome-keyring with its login keyring unlocked by `password` (or left locked).
    void start_keyring(bool unlock = true);
    // The password prompter (start_prompter above) on this desk's bus. Started before the
    // keyring, which finds it then; a home without a keyring is one started with
    // start_keyring(false) and nothing under .local/share/keyrings.
    void start_prompter(const std::string& typed);
    // The questions the prompter was asked, "prompt TYPE MESSAGE" each.
    std::vector<std::string> prompts() const;
    void stop_keyring();
    void start_notifier();
    void start_logind();
    // The NetworkManager stand-in (nm_peer.py) with its parameters, on the system bus.
    void start_nm(const std::string& params);
    // The Notify calls recorded so far: summary and body of each, in order.
    std::vector<std::pair<std::string, std::string>> notices() const;
    std::string logind_log() const;

    // A saved secret, through secret-tool.
    bool store_secret(const std::string& value, const std::vector<std::string>& attributes,
                      const std::string& label = "saved") const;
    std::string secret_search(const std::vector<std::string>& attributes) const;

    void settings(const std::string& text) const;
    void state(const std::string& json) const;
    std::string state_text() const;
    std::string status_file() const { return runtime + "/tanvo-backup.json"; }
};

}  // namespace backuptool::test
