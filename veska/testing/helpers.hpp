// Small builders and resources for the node tree tests.
#pragma once

#include <cstring>
#include <memory_resource>
#include <source_location>
#include <string_view>

#include "veska/tree/tree.hpp"

namespace vt {

using namespace veska;

// Counts allocations and checks freed blocks for a secret pattern.
struct Counting_Resource : std::pmr::memory_resource {
    std::pmr::memory_resource* up = std::pmr::new_delete_resource();
    long allocs = 0, frees = 0;
    // A view, so its bytes must outlive the resource's use; while empty, no freed block is
    // scanned.
    std::string_view secret;
    // Stays true once set, whatever is freed later.
    bool secret_freed = false;

    void* do_allocate(std::size_t n, std::size_t a) override {
        ++allocs;
        return up->allocate(n, a);
    }
    // Scans before handing the block back, since its bytes may not be read afterwards. Every
    // offset that fits is tried: 8 bytes and a 3-byte secret give offsets 0 to 5. A secret split
    // over two blocks is not found.
    void do_deallocate(void* p, std::size_t n, std::size_t a) override {
        ++frees;
        if (!secret.empty() && n >= secret.size()) {
            const char* b = static_cast<const char*>(p);
            for (std::size_t i = 0; i + secret.size() <= n; ++i)
                if (std::memcmp(b + i, secret.data(), secret.size()) == 0) secret_freed = true;
        }
        up->deallocate(p, n, a);
    }
    // Equal only to itself, so containers on two counters don't treat their blocks as
    // interchangeable.
    bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
};

// The default `loc` is the caller's line; calls in a loop share it and differ only by `key`.
inline Node leaf(Ui& ui, std::uint64_t key = 0, std::source_location loc = std::source_location::current()) {
    return reconcile_child(ui, Kind_Tag::Box, key, loc, "leaf").n;
}

// Leaves the scope open, so the caller has to close it after adding the children.
inline Node group(Ui& ui, std::uint64_t key = 0, std::source_location loc = std::source_location::current()) {
    Node n = reconcile_child(ui, Kind_Tag::Box, key, loc, "group").n;
    scope_open(ui, n, loc);
    return n;
}

inline Node label(Ui& ui, std::string_view s, std::uint64_t key = 0,
                  std::source_location loc = std::source_location::current()) {
    Reconciled r = reconcile_child(ui, Kind_Tag::Text, key, loc, "label");
    set_text(ui.tree, r.n, s);
    return r.n;
}

// `n` must be live: a null lookup would be dereferenced.
inline Node_Data& at(Ui& ui, Node n) { return *node_get(ui.tree, n); }

// Children of n in order.
inline std::vector<Node> children(Ui& ui, Node n) {
    std::vector<Node> out;
    // Ends at the first handle `node_get` finds no node for; `n` itself must be live.
    for (Node c = node_get(ui.tree, n)->first; Node_Data* d = node_get(ui.tree, c); c = d->next) out.push_back(c);
    return out;
}

}  // namespace vt
