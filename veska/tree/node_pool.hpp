// Per-node maps whose nodes come and go all the time (rows scrolled in and out) take their
// entries from a pool, so that the entries of nodes gone serve those made.
#pragma once

#include <memory>
#include <memory_resource>

#include "veska/tree/tree.hpp"

namespace veska {

// The pool for a tree on the plain heap: one the process keeps for every tree (trees may
// go at any time up to the process's end, so it never does); else the tree's allocator.
std::pmr::memory_resource* node_churn_memory(const Tree& t);

// Moves a map, still empty, to that memory. Only for values that hold no memory of their
// own, which would otherwise be made in the pool and freed as their owner expects.
template <class V>
void node_map_churns(Node_Map<V>& m) {
    std::destroy_at(&m.items);
    std::construct_at(&m.items, node_churn_memory(*m.tree));
}

}  // namespace veska
