#include "apps/cmdline/cmdline.hpp"

#include <cstdio>

namespace cmdline {

namespace {

const Option* option_named(const Program& p, std::string_view word) {
    for (const Option& o : p.options) {
        if (word == o.name) return &o;
        if (o.takes_value && word.size() > o.name.size() && word.starts_with(o.name) && word[o.name.size()] == '=' &&
            o.name.starts_with("--"))
            return &o;
    }
    return nullptr;
}

int refuse(const Program& p, const char* what, std::string_view word) {
    std::fprintf(stderr, "%s: %s %.*s\n%.*s", p.name, what, int(word.size()), word.data(), int(p.usage.size()),
                 p.usage.data());
    return 2;
}

}  // namespace

std::optional<int> answer(int argc, char** argv, const Program& p) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fwrite(p.usage.data(), 1, p.usage.size(), stdout);
            return 0;
        }
        if (a == "--") {
            if (!p.operands && i + 1 < argc) return refuse(p, "unknown argument", argv[i + 1]);
            return std::nullopt;
        }
        if (a.size() < 2 || a[0] != '-') {
            if (!p.operands) return refuse(p, "unknown argument", a);
            continue;
        }
        const Option* o = option_named(p, a);
        if (!o) return refuse(p, "no option called", a.substr(0, a.find('=')));
        if (o->ends_options) return std::nullopt;
        if (o->takes_value && a == o->name) ++i;  // its value, whatever it looks like
    }
    return std::nullopt;
}

}  // namespace cmdline
