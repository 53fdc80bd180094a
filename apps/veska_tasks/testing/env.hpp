// An environment variable set for the time of one test.
#pragma once

#include <stdlib.h>

#include <string>

namespace veska_tasks::testing {

struct Env {
    std::string name, old;
    bool had;
    Env(const char* n, const std::string& v) : name(n), had(::getenv(n)) {
        if (had) old = ::getenv(n);
        ::setenv(n, v.c_str(), 1);
    }
    ~Env() { had ? (void)::setenv(name.c_str(), old.c_str(), 1) : (void)::unsetenv(name.c_str()); }
};

}  // namespace veska_tasks::testing
