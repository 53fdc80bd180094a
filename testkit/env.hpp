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

    void set(const char* name, const std::string& value) {
        keep(name);
        ::setenv(name, value.c_str(), 1);
    }
    void unset(const char* name) {
        keep(name);
        ::unsetenv(name);
    }
    // NAME=value entries, as a peer's env() gives them for the programs that talk to it.
    void set_all(const std::vector<std::string>& entries) {
        for (const std::string& e : entries)
            if (std::size_t eq = e.find('='); eq != std::string::npos && eq > 0) set(e.substr(0, eq).c_str(), e.substr(eq + 1));
    }
    ~Env_Guard() {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
            it->second ? ::setenv(it->first.c_str(), it->second->c_str(), 1) : ::unsetenv(it->first.c_str());
    }

private:
    void keep(const char* name) {
        const char* old = std::getenv(name);
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
};

}  // namespace testkit
