/*
 * Holds payloads in one mutex-guarded map under rising numbers that start at 1. Taking a payload
 * removes its entry and passes ownership to the caller. Entries marked as a view's are dropped
 * together, and those still held at exit are destroyed with the store.
 */
#include "apps/veska_settings/carry.hpp"

#include <map>
#include <mutex>
#include <vector>

namespace veska_settings {
namespace {

struct Held {
    void* payload = nullptr;
    void (*destroy)(void*) = nullptr;
    const void* tag = nullptr;
    bool view = false;  // made by a view pass for a control
};

struct Store {
    std::mutex mu;
    Carried last = 0;
    std::map<Carried, Held> held;
    ~Store() {
        for (auto& [id, h] : held) h.destroy(h.payload);
    }
};

Store& store() {
    static Store s;
    return s;
}

}  // namespace

namespace carry_detail {

Carried put(void* payload, void (*destroy)(void*), const void* tag, bool view) {
    Store& s = store();
    std::lock_guard lock(s.mu);
    s.held.emplace(++s.last, Held{payload, destroy, tag, view});
    return s.last;
}

void* take(Carried id, const void* tag) {
    Store& s = store();
    std::lock_guard lock(s.mu);
    auto it = s.held.find(id);
    // A wrong tag leaves the entry held, so a take with the right type still works.
    if (it == s.held.end() || it->second.tag != tag) return nullptr;
    void* p = it->second.payload;
    s.held.erase(it);
    return p;
}

}  // namespace carry_detail

void release_view_carried() {
    std::vector<Held> dropped;
    {
        Store& s = store();
        std::lock_guard lock(s.mu);
        for (auto it = s.held.begin(); it != s.held.end();)
            if (it->second.view) {
                dropped.push_back(it->second);
                it = s.held.erase(it);
            } else {
                ++it;
            }
    }
    // Runs after the lock is released: a destructor that called back into the store would
    // otherwise lock the mutex twice.
    for (Held& h : dropped) h.destroy(h.payload);
}

std::size_t carried_count() {
    Store& s = store();
    std::lock_guard lock(s.mu);
    return s.held.size();
}

}  // namespace veska_settings
