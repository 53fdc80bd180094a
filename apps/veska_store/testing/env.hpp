// The store's tests: the store program, and an environment variable set for a scope and put
// back after it.
#pragma once

#include <cstdlib>
#include <string>

#include "testkit/testkit.hpp"

namespace store_test {

// The store program of this build.
inline std::string store_program() {
    return (testkit::program_dir() / "tanvo-store").string();
}

struct Env {
    std::string name, saved;
    bool had = false;
    Env(std::string n, const std::string& value) : name(std::move(n)) {
        const char* v = std::getenv(name.c_str());
        had = v != nullptr;
        saved = v ? v : "";
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~Env() {
        if (had)
            ::setenv(name.c_str(), saved.c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;
};

}  // namespace store_test
