// What a document's undo and redo lists hold in memory, for tests that bound them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "veska/rich/document.hpp"

namespace veska_test {

// The bytes of the edits' records, their texts, runs and block metadata.
inline std::size_t history_bytes(const std::vector<veska::Edit>& edits) {
    std::size_t n = edits.capacity() * sizeof(veska::Edit);
    for (const veska::Edit& e : edits) {
        n += e.text.capacity() + (e.runs.capacity() + e.runs_after.capacity()) * sizeof(veska::Run);
        n += e.metas.capacity() * sizeof(veska::Block_Meta);
        for (const veska::Block_Meta& m : e.metas)
            for (const std::string* t : {&m.lang, &m.src})
                if (t->capacity() > std::string().capacity()) n += t->capacity();  // beyond the record
    }
    return n;
}

inline std::size_t history_bytes(const veska::Document& doc) {
    return history_bytes(doc.undo) + history_bytes(doc.redo);
}

}  // namespace veska_test
