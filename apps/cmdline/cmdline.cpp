/*
 * Settles from the command line alone whether a program ends before its real work. The scan runs
 * left to right, looking words that start with a dash up in the program's option table, and the
 * first word that decides wins. Named files are checked separately, one at a time, with each
 * refusal said on standard error.
 */
#include "apps/cmdline/cmdline.hpp"

#include <cstdio>

namespace cmdline {

namespace {

const Option* option_named(const Program& p, std::string_view word) {
    for (const Option& o : p.options) {
        if (word == o.name) return &o;
        // The `=` must follow the name directly: `--page=x` matches `--page`, `--pages=x` doesn't.
        if (o.takes_value && word.size() > o.name.size() && word.starts_with(o.name) && word[o.name.size()] == '=' &&
            o.name.starts_with("--"))
            return &o;
    }
    return nullptr;
}

}  // namespace

std::optional<int> answer(int argc, char** argv, const Program& p) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fwrite(p.usage.data(), 1, p.usage.size(), stdout);
            return 0;
        }
        if (a == "--") return std::nullopt;
        const bool option = a.size() >= 2 && a[0] == '-';
        const Option* o = option ? option_named(p, a) : nullptr;
        if (!o && option && p.refuses_unknown) {
            // Without a `=`, find gives npos and the whole word is kept.
            const std::string_view name = a.substr(0, a.find('='));
            std::fprintf(stderr, "%s: no option called %.*s\n%.*s", p.name, int(name.size()), name.data(),
                         int(p.usage.size()), p.usage.data());
            return 2;
        }
        if (!o) continue;  // the program's own parsing decides
        if (o->ends_options) return std::nullopt;
        // If the value is missing, i passes argc and the loop simply ends.
        if (o->takes_value && a == o->name) ++i;  // its value, whatever it looks like
    }
    return std::nullopt;
}

std::optional<files::Named> named_file(std::string_view program, std::string_view path, uri::Takes takes) {
    auto named = uri::file_to_open(path, takes);
    if (named) return std::move(*named);
    std::fprintf(stderr, "%.*s: %s\n", int(program.size()), program.data(), named.error().c_str());
    return std::nullopt;
}

bool keep_named_files(std::string_view program, std::vector<std::string>& paths, uri::Takes takes) {
    // Taken before the erase, since a list empty from the start is no failure.
    const bool named = !paths.empty();
    std::erase_if(paths, [&](const std::string& p) { return !named_file(program, p, takes); });
    return !named || !paths.empty();
}

}  // namespace cmdline
