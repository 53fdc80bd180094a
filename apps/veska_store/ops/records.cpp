/*
 * Resets operations and questions to their default values and words an operation for titles and
 * messages, with both update kinds sharing one phrase.
 */
#include "apps/veska_store/ops/records.hpp"

namespace veska_store {

void op_free(Op& op) { op = Op{}; }

void confirm_clear(Confirm& c) { c = Confirm{}; }

std::string what_words(const Op& op) {
    switch (op.kind) {
    case Op_Kind::Install: return "Installing " + op.name;
    case Op_Kind::Remove: return "Removing " + op.name;
    case Op_Kind::Update:
    case Op_Kind::Update_All: return "Updating " + op.name;
    }
    return op.name;
}

}  // namespace veska_store
