#include "apps/veska_settings/carry.hpp"

#include <map>
#include <mutex>

namespace veska_settings {
namespace {

struct Held {
    void* payload = nullptr;
    void (*destroy)(void*) = nullptr;
    const void* tag = nullptr;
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

Carried put(void* payload, void (*destroy)(void*), const void* tag) {
    Store& s = store();
    std::lock_guard lock(s.mu);
    s.held.emplace(++s.last, Held{payload, destroy, tag});
    return s.last;
}

void* take(Carried id, const void* tag) {
    Store& s = store();
    std::lock_guard lock(s.mu);
    auto it = s.held.find(id);
    if (it == s.held.end() || it->second.tag != tag) return nullptr;
    void* p = it->second.payload;
    s.held.erase(it);
    return p;
}

}  // namespace carry_detail

std::size_t carried_count() {
    Store& s = store();
    std::lock_guard lock(s.mu);
    return s.held.size();
}

}  // namespace veska_settings
