// Buffers that held a secret: every block of message bytes and byte arrays is zero when it is
// freed, on the sending side (the encoder and its growth) and the receiving side (the read
// buffer, the decoded value), and `wipe_value` zeroes strings where they lie.
#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory_resource>
#include <mutex>
#include <thread>

#include "dbus/connection.hpp"
#include "dbus/marshal.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace dbus;

// A default resource that looks at every block handed back: how many were at least `min_size`
// long, and how many of those still held a non-zero byte.
struct Watching_Resource : std::pmr::memory_resource {
    std::pmr::memory_resource* up = std::pmr::new_delete_resource();
    std::size_t min_size = 0;
    std::mutex mu;
    int large_blocks = 0;
    int dirty_blocks = 0;

    void* do_allocate(std::size_t n, std::size_t a) override { return up->allocate(n, a); }
    void do_deallocate(void* p, std::size_t n, std::size_t a) override {
        if (n >= min_size) {
            auto* b = static_cast<const std::uint8_t*>(p);
            bool dirty = std::any_of(b, b + n, [](std::uint8_t x) { return x != 0; });
            std::lock_guard lock(mu);
            ++large_blocks;
            if (dirty) ++dirty_blocks;
        }
        up->deallocate(p, n, a);
    }
    bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
};

Bytes secret_bytes(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>('a' + i % 26);
    return b;
}

TEST(Wipe, SecretCallAndReplyLeaveNoCopyInFreedBlocks) {
    auto session = testkit::start_dbus_session();
    ASSERT_TRUE(session.has_value()) << session.error();
    // Large enough that the encoder grows through several blocks and the reader reads in pieces.
    constexpr std::size_t secret_size = 40000;
    Watching_Resource watch;
    watch.min_size = secret_size;
    std::pmr::memory_resource* before = std::pmr::set_default_resource(&watch);
    {
        auto service = connect_address(session->address, 5000);
        auto client = connect_address(session->address, 5000);
        ASSERT_TRUE(service && client);
        // The service answers GetSecret with the bytes it was sent.
        (*service)->on_method = [](Connection& c, const Message& m, void*) {
            if (m.member != "GetSecret" || m.body.empty()) return false;
            auto b = as_bytes(m.body[0]);
            Bytes copy(b->begin(), b->end());
            std::vector<Value> body;
            body.push_back(Value(Struct{{Value(std::move(copy))}}));
            reply(c, m, std::move(body));
            return true;
        };
        std::atomic<bool> stop = false;
        Connection& s = **service;
        std::thread serve([&] {
            while (!stop) {
                pollfd p{.fd = s.fd, .events = POLLIN};
                ::poll(&p, 1, 20);
                dispatch(s);
            }
        });
        std::vector<Value> body;
        body.push_back(Value(secret_bytes(secret_size)));
        Message m = method_call(s.unique_name, "/item", "org.example.Keyring", "GetSecret", std::move(body));
        Call_Result r = call(**client, m, 20000);
        stop = true;
        serve.join();
        ASSERT_EQ(r.error, Error::None) << error_text(r.reply);
        const Struct* st = as_struct(r.reply.body.at(0));
        ASSERT_TRUE(st);
        EXPECT_EQ(as_bytes(st->fields.at(0))->size(), secret_size);
        wipe_values(m.body);
        wipe_values(r.reply.body);
    }
    std::pmr::set_default_resource(before);
    // Both sides' encoders and read buffers and both decoded values went through the watch.
    EXPECT_GE(watch.large_blocks, 6);
    EXPECT_EQ(watch.dirty_blocks, 0) << "of " << watch.large_blocks << " blocks";
}

TEST(Wipe, ValueZeroesStringsAndBytesWhereTheyLie) {
    struct Case {
        const char* what;
        Value value;
    };
    std::vector<Case> cases;
    cases.push_back({"short string (inside the record)", Value(std::string("hunter2"))});
    cases.push_back({"long string", Value(std::string(200, 'x'))});
    cases.push_back({"object path", Value(Object_Path{"/org/example/" + std::string(40, 'p')})});
    cases.push_back({"bytes", Value(secret_bytes(64))});
    for (Case& c : cases) {
        const char* data = nullptr;
        std::size_t room = 0;
        if (auto* s = std::get_if<std::string>(&c.value)) data = s->data(), room = s->capacity();
        if (auto* p = std::get_if<Object_Path>(&c.value)) data = p->path.data(), room = p->path.capacity();
        if (auto* b = std::get_if<Bytes>(&c.value))
            data = reinterpret_cast<const char*>(b->data()), room = b->capacity();
        wipe_value(c.value);
        EXPECT_TRUE(std::all_of(data, data + room, [](char x) { return x == 0; })) << c.what;
        if (auto* s = std::get_if<std::string>(&c.value)) {
            EXPECT_TRUE(s->empty()) << c.what;
        }
        if (auto* b = std::get_if<Bytes>(&c.value)) {
            EXPECT_TRUE(b->empty()) << c.what;
        }
    }
}

}  // namespace
