// The single-line text field: its state, builder, look and editing.
#include "veska/text_edit.hpp"
#include "veska/tree.hpp"

namespace veska {

Text_Input_State::~Text_Input_State() {
    if (own) {
        std::pmr::memory_resource* m = undo.get_allocator().resource();
        own->~Text();
        m->deallocate(own, sizeof(Text), alignof(Text));
    }
}

}  // namespace veska
