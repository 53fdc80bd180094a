// The environment guard's bodies, compiled once rather than in every test file that sets a
// variable.
#include "testkit/env.hpp"

#include <cstdlib>

namespace testkit {

void Env_Guard::set(const char* name, const std::string& value) {
    keep(name);
    ::setenv(name, value.c_str(), 1);
}

void Env_Guard::unset(const char* name) {
    keep(name);
    ::unsetenv(name);
}

void Env_Guard::set_all(const std::vector<std::string>& entries) {
    for (const std::string& e : entries)
        if (std::size_t eq = e.find('='); eq != std::string::npos && eq > 0) set(e.substr(0, eq).c_str(), e.substr(eq + 1));
}

Env_Guard::~Env_Guard() {
    for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        it->second ? ::setenv(it->first.c_str(), it->second->c_str(), 1) : ::unsetenv(it->first.c_str());
}

void Env_Guard::keep(const char* name) {
    const char* old = std::getenv(name);
    saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

}  // namespace testkit
