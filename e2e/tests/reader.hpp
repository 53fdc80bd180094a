// What a screen reader on the accessibility bus finds in a program: every object under a
// root with its role and name, and the list of them for a failure's message.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/atspi/atspi.hpp"
#include "sys/atspi/testing/bus.hpp"

namespace e2e {

struct Seen {
    atspi::testing::Object at;
    std::string role, name;
};

// Every object under `root` with its role and name, depth first.
inline std::vector<Seen> walk(dbus::Connection& c, const atspi::testing::Object& root) {
    using atspi::testing::ask;
    using atspi::testing::string_of;
    constexpr std::string_view accessible = "org.a11y.atspi.Accessible";
    std::vector<Seen> out;
    std::function<void(const atspi::testing::Object&, int)> go = [&](const atspi::testing::Object& o, int depth) {
        Seen s{.at = o};
        s.role = string_of(ask(c, o, accessible, "GetRoleName"));
        s.name = string_of(
            ask(c, o, "org.freedesktop.DBus.Properties", "Get", {std::string(accessible), std::string("Name")}));
        out.push_back(s);
        if (depth > 40 || out.size() > 3000) return;
        for (const auto& k : atspi::testing::objects_of(ask(c, o, accessible, "GetChildren"))) go(k, depth + 1);
    };
    go(root, 0);
    return out;
}

inline std::string listing(const std::vector<Seen>& all) {
    std::string out;
    for (const Seen& s : all) out += s.role + " \"" + s.name + "\"\n";
    return out;
}

}  // namespace e2e
