// One install, removal or update, what apt would do for it, and the question asked before
// software is removed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/veska_store/catalog/catalog.hpp"

namespace veska_store {

enum class Op_Kind : std::uint8_t { Install, Remove, Update, Update_All };

struct Op {
    std::int64_t id = 0;  // given when the operation enters the queue: 1, 2, 3 …
    Op_Kind kind = Op_Kind::Install;
    Source source = Source::Debian;
    std::string app;   // the app's id, "deb:" and a file's path, or empty for everything
    std::string name;  // the target as the user reads it
    std::vector<std::string> args;  // Debian: the helper's verb and operand; Flathub: the ref
    bool user = false;              // Flathub: the user's own installation
    bool running = false;
    std::int64_t percent = 0;
    std::string what;  // the last progress text
};

struct Apt_Plan {
    std::vector<std::string> install, upgrade, remove;  // package names in apt's order
    std::string err;                                    // why apt refused; empty when it agreed
};

// The confirmation dialog; a value-initialised one is closed and empty.
struct Confirm {
    bool open = false;
    Op op;
    std::string title, text;
    std::vector<std::string> extra;  // other packages named under the text
    bool blocked = false;            // it would remove what the computer needs: no go button
    std::string go;                  // the go button's label; empty when blocked
};

void op_free(Op& op);
void confirm_clear(Confirm& c);
// "Installing %s", "Removing %s", "Updating %s" with the operation's name.
std::string what_words(const Op& op);

}  // namespace veska_store
