// Environment variables changed for a test's length: each is set back as it was (or unset)
// when the guard ends, the last change first.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testkit {

struct Env_Guard {
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;

    Env_Guard() = default;
    // One variable set (or unset, with nullptr) at once.
    Env_Guard(const char* name, const char* value) { value ? set(name, value) : unset(name); }
    Env_Guard(const char* name, const std::string& value) { set(name, value); }
    Env_Guard(const Env_Guard&) = delete;
    Env_Guard& operator=(const Env_Guard&) = delete;

    void set(const char* name, const std::string& value);
    void unset(const char* name);
    // NAME=value entries, as a peer's env() gives them for the programs that talk to it.
    void set_all(const std::vector<std::string>& entries);
    ~Env_Guard();

private:
    void keep(const char* name);
};

}  // namespace testkit
