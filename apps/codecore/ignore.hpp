// Ignore rules in the form of .gitignore files, and the glob matcher they and .editorconfig
// sections share. Matching takes time in proportion to the pattern's length times the
// name's, whatever the pattern holds, so a hostile file cannot stall its caller.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace codecore {

struct Ignore_Rule {
    std::string base;     // the folder of the ignore file, relative to the project ("" for the project)
    std::string pattern;  // without its "!", its leading "/" and its trailing "/"
    bool negate = false, dir_only = false, anchored = false;
};

struct Ignore_Rules {
    std::vector<Ignore_Rule> rules;  // in the order added: outer files first
};

// Appends the rules of one ignore file whose folder is `base`.
void ignore_add(Ignore_Rules& rules, std::string_view base, std::string_view text);
// Whether `path` (relative to the project, "/" between components) is ignored: the last
// rule that matches decides.
bool ignored(const Ignore_Rules& rules, std::string_view path, bool is_dir);
// One pattern against a name, byte by byte: "*" and "?" and classes never match "/",
// "**" does; "[...]" classes with "!" or "^", ranges and escapes.
bool glob(std::string_view pattern, std::string_view name);

}  // namespace codecore
