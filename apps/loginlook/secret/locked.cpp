#include "apps/loginlook/secret/locked.hpp"

#include <new>

namespace loginlook {

secret::Buffer locked_buffer() {
    secret::Buffer b(secret::Lock::Memory);
    try {
        b.bytes.reserve(secret_room);
    } catch (const std::bad_alloc&) {
    }
    return b;
}

bool store(secret::Buffer& b, std::string_view text) {
    secret::wipe(b.bytes.data(), b.bytes.capacity());
    b.bytes.clear();
    if (text.size() >= secret_room || b.bytes.capacity() < secret_room) return false;
    b.append(text);  // within the reserved room: no new block, no copy left behind
    return true;
}

}  // namespace loginlook
