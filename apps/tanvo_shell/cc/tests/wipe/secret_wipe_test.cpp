// A network password and a pairing PIN on their way to the daemon: every block of memory
// the shell frees after it passed them on reads zero where the secret was. This program
// replaces the allocator with one that looks into each block it frees, so it runs apart
// from the other tests.
#include <malloc.h>
#include <string.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string_view>

#include "apps/tanvo_shell/cc/cc_actions.hpp"
#include "apps/tanvo_shell/core/services.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "testkit/testkit.hpp"

namespace {

std::atomic<bool> watching{false};
std::atomic<int> leaks{0};
constexpr std::string_view secrets[] = {"correct-horse-battery", "8452-7761"};

void look_into(void* p) {
    if (!p || !watching.load(std::memory_order_relaxed)) return;
    std::size_t n = malloc_usable_size(p);
    for (std::string_view s : secrets)
        if (n >= s.size() && memmem(p, n, s.data(), s.size())) leaks.fetch_add(1);
}

}  // namespace

void* operator new(std::size_t n) {
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept {
    look_into(p);
    std::free(p);
}
void operator delete[](void* p) noexcept {
    operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    operator delete(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    operator delete(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    operator delete(p);
}

namespace {

using namespace tanvo_shell;

TEST(Secret_Wipe, freed_memory_never_holds_a_passed_on_secret) {
    auto bus = testkit::start_dbus_session();
    ASSERT_TRUE(bus) << bus.error();
    auto c = dbus::connect_address(bus->address);
    ASSERT_TRUE(c);
    auto link = channel_make<Service_Request>(services_capacity);
    Pump p{.link = link.get(), .conn = c->get()};
    p.snap.shelld = true;

    watching = true;
    std::string_view names[] = {"psk", "identity"};
    std::string_view values[] = {secrets[0], "someone"};
    ASSERT_TRUE(services_send_secrets(link.get(), 4, names, values));
    services_send_pairing(link.get(), 5, true, secrets[1]);
    // One full channel drops its request: that copy goes too.
    auto full = channel_make<Service_Request>(0);
    EXPECT_FALSE(services_send_secrets(full.get(), 6, names, values));
    std::vector<Service_Request> batch;
    while (auto r = channel_take(*link)) batch.push_back(std::move(*r));
    ASSERT_EQ(batch.size(), 2u);
    batch_run(p, std::move(batch));
    // What the bus answers (nobody owns the name) is read and let go of as well.
    dbus::dispatch(**c);
    watching = false;
    EXPECT_EQ(leaks.load(), 0);
}

// Typed into the Control Centre's prompts: however a prompt ends, the fields and every
// request that carried them leave nothing behind once they are let go of.
TEST(Secret_Wipe, every_way_a_prompt_ends_leaves_no_typed_secret) {
    for (int how = 0; how < 5; ++how) {
        State s;
        s.services_chan = channel_make<Service_Request>(services_capacity);
        cc_update(s, Secrets_Requested{9, "802-11-wireless", "Home", {"psk"}, false});
        cc_update(s, Pairing_Requested{5, "AA:AA:AA:AA:AA:02", "Phone", "pin", 0});
        watching = true;
        veska::text_set(s.cc.secret_fields[0], secrets[0]);
        veska::text_set(s.cc.pin, secrets[1]);
        Cc_World w;
        switch (how) {
            case 0:
                cc_update(s, Cc{.kind = Cc_Kind::Submit_Secrets}, w);
                cc_update(s, Cc{.kind = Cc_Kind::Pair_Accept}, w);
                break;
            case 1:
                cc_update(s, Cc{.kind = Cc_Kind::Cancel_Secrets}, w);
                cc_update(s, Cc{.kind = Cc_Kind::Pair_Decline}, w);
                break;
            case 2:
                cc_update(s, Secrets_Cancelled{0});
                cc_update(s, Pairing_Cancelled{0});
                break;
            case 3:
                cc_update(s, Secrets_Requested{10, "vpn", "Office", {"password"}, false});
                cc_update(s, Pairing_Requested{6, "AA:AA:AA:AA:AA:02", "Phone", "pin", 0});
                break;
            default:
                break;  // the shell ends with the prompts open
        }
        while (auto r = channel_take(*s.services_chan)) {
        }
        s = State{};
        watching = false;
        EXPECT_EQ(leaks.load(), 0) << "way " << how;
    }
}

}  // namespace
