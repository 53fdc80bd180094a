// shellipc::get_all beside sd-bus's sd_bus_call_method on the same stand-in daemon (a
// python3-dbusmock object with the Power module's properties on a private session bus):
// each side asks GetAll for org.tanvo.Shell1.Power 2,000 times on one connection and
// reads every key of the answer (shellipc decodes the values too; sd-bus skips them).
#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "apps/shellipc/shellipc.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
// Used by both sides, so their percentiles rest on the same number of samples.
constexpr int calls = 2000;

struct Stats {
    // Microseconds for a single call.
    double p50 = 0, p99 = 0;
    // Entries in the last answer, printed so that it can be seen whether both sides read the same
    // dictionary.
    int keys = 0;
};

// Takes the samples by value because it sorts them, and needs at least one. With 2,000 samples p50
// is the one at index 1000 and p99 the one at index 1980.
Stats stats_of(std::vector<double> us, int keys) {
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100], keys};
}

dbus::Value str(std::string s) {
    return dbus::Value(std::move(s));
}

// Talks to the mock's own control interface on the same service and object that the benchmark
// reads. Any error gives false, which lets the caller simply try again.
bool call_mock(dbus::Connection& c, std::string member, std::vector<dbus::Value> body) {
    dbus::Message m = dbus::method_call(std::string(shellipc::service), std::string(shellipc::object),
                                        "org.freedesktop.DBus.Mock", std::move(member), std::move(body));
    return dbus::call(c, m, 20000).error == dbus::Error::None;
}

// The client is built without an address, unlike the sd-bus side, so `main` sets
// DBUS_SESSION_BUS_ADDRESS before calling this. One failed call gives up the whole run, as a
// shorter sample would not compare.
std::optional<Stats> ours() {
    shellipc::Client client;
    std::vector<double> us;
    int keys = 0;
    for (int i = 0; i < calls; ++i) {
        auto t0 = clock_type::now();
        auto p = shellipc::get_all(client, "org.tanvo.Shell1.Power");
        if (!p) return std::nullopt;
        keys = int(p->entries.size());
        us.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - t0).count());
    }
    return stats_of(std::move(us), keys);
}

std::optional<Stats> sd_bus_side(const std::string& address) {
    sd_bus* bus = nullptr;
    // The address and the bus client mode have to be set before sd_bus_start, which refuses
    // neither but fixes both. Client mode makes sd-bus introduce itself to the bus daemon, without
    // which it could not call a named service.
    if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0)
        return std::nullopt;
    std::vector<double> us;
    int keys = 0;
    for (int i = 0; i < calls; ++i) {
        auto t0 = clock_type::now();
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int r = sd_bus_call_method(bus, "org.tanvo.Shell1", "/org/tanvo/Shell1", "org.freedesktop.DBus.Properties",
                                   "GetAll", &error, &reply, "s", "org.tanvo.Shell1.Power");
        // On failure there is no reply to release, only the error and the connection.
        if (r < 0) {
            sd_bus_error_free(&error);
            sd_bus_unref(bus);
            return std::nullopt;
        }
        keys = 0;
        // The answer is an array of dictionary entries, each a string key with a variant. Entering
        // an entry returns 0 at the end of the array, which ends the loop.
        sd_bus_message_enter_container(reply, 'a', "{sv}");
        while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
            const char* key = nullptr;
            sd_bus_message_read(reply, "s", &key);
            // The value has to be passed over even though it is not wanted: sd-bus does not let a
            // container be left while part of it is unread.
            sd_bus_message_skip(reply, "v");
            sd_bus_message_exit_container(reply);
            ++keys;
        }
        sd_bus_message_exit_container(reply);
        // The key pointers lead into the reply, so it is released only after the loop, and before
        // the clock is read, which makes the release part of the sample.
        sd_bus_message_unref(reply);
        us.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - t0).count());
    }
    sd_bus_flush_close_unref(bus);
    return stats_of(std::move(us), keys);
}

}  // namespace

int main(int argc, char** argv) {
    // Answers a request for the list of tests before any daemon is started.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--benchmark_list_tests") == 0) {
            std::puts("get_all_vs_sd_bus");
            return 0;
        }
    testkit::isolate_environment();
    auto bus = testkit::start_dbus_session();
    if (!bus) {
        std::fprintf(stderr, "shellipc_bench: %s\n", bus.error().c_str());
        return 1;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);
    auto mock = testkit::start_dbusmock({.address = bus->address,
                                         .name = "org.tanvo.Shell1",
                                         .object = "/org/tanvo/Shell1",
                                         .interface = "org.tanvo.Shell1"});
    // A separate connection for setting up the mock, so neither measured connection carries that
    // traffic.
    auto ctl = dbus::connect_address(bus->address);
    if (!mock || !ctl) {
        std::fprintf(stderr, "shellipc_bench: the stand-in daemon did not start\n");
        return 1;
    }
    dbus::Dict props{.key_sig = "s", .value_sig = "v"};
    // Each value is wrapped in a variant to fit the dictionary's value signature "v".
    auto add = [&](std::string k, dbus::Value v) {
        props.entries.push_back({str(std::move(k)), dbus::variant(std::move(v))});
    };
    add("BatteryPresent", dbus::Value(true));
    add("OnBattery", dbus::Value(false));
    add("Percentage", dbus::Value(87.5));
    add("BatteryState", str("charging"));
    add("TimeToEmpty", dbus::Value(std::int64_t(0)));
    add("TimeToFull", dbus::Value(std::int64_t(1800)));
    add("Profile", str("balanced"));
    add("Profiles", dbus::string_array(std::vector<std::string_view>{"power-saver", "balanced", "performance"}));
    add("CanSuspend", dbus::Value(true));
    // An empty string is still an entry and counts as a key.
    add("BlockInhibited", str(""));
    // The mock may not yet answer on the bus just after its start, so the call is repeated until
    // it succeeds or 20 seconds have passed.
    bool ready = testkit::wait_for(
        [&] { return call_mock(**ctl, "AddProperties", {str("org.tanvo.Shell1.Power"), dbus::Value(props)}); },
        std::chrono::milliseconds(20000));
    if (!ready) {
        std::fprintf(stderr, "shellipc_bench: the stand-in daemon did not answer\n");
        return 1;
    }
    // The two sides run one after the other, so they do not compete for the daemon.
    auto a = ours();
    auto b = sd_bus_side(bus->address);
    if (!a || !b) {
        std::fprintf(stderr, "shellipc_bench: a call failed\n");
        return 1;
    }
    std::printf("shellipc_bench: GetAll of org.tanvo.Shell1.Power from a python3-dbusmock stand-in, %d calls a side\n",
                calls);
    std::printf("  shellipc::get_all (decodes every value):  p50 %7.1f us  p99 %7.1f us  %d keys\n", a->p50, a->p99,
                a->keys);
    std::printf("  sd_bus_call_method (reads keys, skips values): p50 %7.1f us  p99 %7.1f us  %d keys\n", b->p50,
                b->p99, b->keys);
    // Above 1 means shellipc was faster: 300 us for sd-bus against 200 us gives 1.50.
    std::printf("  ratio (sd-bus / shellipc): p50 %.2f  p99 %.2f\n", b->p50 / a->p50, b->p99 / a->p99);
    return 0;
}
