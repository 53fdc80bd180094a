// The store's tests: an environment variable set for a scope and put back after it.
#pragma once

#include <cstdlib>
#include <string>

namespace store_test {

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
