// Encoding, decoding and round trips of the wire client beside sd-bus on the same private daemon.
// Encoding builds the message from nothing on both sides in every iteration: the wire client
// makes its value tree (each list sized ahead where the count is known, as a caller that
// knows it writes it) and encodes it; sd-bus appends the same values and seals. Decoding
// reads a message made before the loop on both sides. The side-by-side encodings time both
// in one run, also with the wire client's lists grown one element at a time, and print the
// ratios.
#include <benchmark/benchmark.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include "dbus/connection.hpp"
#include "dbus/marshal.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace dbus;

// Eight namespaces of 24 settings each, as a settings portal answers ReadAll.
Value settings_dict(bool sized = true) {
    Dict all{.key_sig = "s", .value_sig = "a{sv}"};
    if (sized) all.entries.reserve(8);
    for (int n = 0; n < 8; ++n) {
        Dict inner{.key_sig = "s", .value_sig = "v"};
        if (sized) inner.entries.reserve(24);
        for (int k = 0; k < 24; ++k)
            inner.entries.push_back(
                {Value("key-" + std::to_string(k)),
                 k % 2 ? variant(Value(std::uint32_t(k))) : variant(Value("value " + std::to_string(k)))});
        all.entries.push_back({Value("org.example.namespace" + std::to_string(n)), Value(std::move(inner))});
    }
    return Value(std::move(all));
}

// A menu layout (ia{sv}av) with 200 entries under the root.
Value menu_layout() {
    auto node = [](int id, std::string label) {
        Dict props{.key_sig = "s", .value_sig = "v"};
        props.entries.reserve(2);
        props.entries.push_back({Value(std::string("label")), variant(Value(std::move(label)))});
        props.entries.push_back({Value(std::string("enabled")), variant(Value(true))});
        return Struct{{Value(std::int32_t(id)), Value(std::move(props)), Value(Array{.sig = "v"})}};
    };
    Struct root = node(0, "root");
    auto& children = std::get<Array>(root.fields[2]).items;
    children.reserve(200);
    for (int i = 1; i <= 200; ++i) children.push_back(variant(Value(node(i, "Entry " + std::to_string(i)))));
    return Value(Struct{{Value(std::uint32_t{1}), Value(std::move(root))}});
}

Value many_strings(bool sized = true) {
    Array a{.sig = "s"};
    if (sized) a.items.reserve(4096);
    for (int i = 0; i < 4096; ++i) a.items.push_back(Value("org.example.Item" + std::to_string(i)));
    return Value(std::move(a));
}

// The value moves into the body (a list made from braces would copy it).
Message reply_with(Value v) {
    Message m{.type = Message_Type::Method_Return, .serial = 2, .reply_serial = 1};
    m.body.push_back(std::move(v));
    return m;
}

void encode_bench(benchmark::State& state, Value (*make)(bool)) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        Message m = reply_with(make(true));
        auto b = encode_message(m);
        bytes = b->size();
        benchmark::DoNotOptimize(b->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetLabel("value tree built and encoded each time");
}

void decode_bench(benchmark::State& state, Value (*make)(bool)) {
    Message m = reply_with(make(true));
    auto b = encode_message(m);
    for (auto _ : state) {
        auto d = decode_message(*b, {});
        benchmark::DoNotOptimize(d->body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b->size()));
}

Value menu_layout_of(bool) {
    return menu_layout();
}

BENCHMARK_CAPTURE(encode_bench, settings_asasv, settings_dict);
BENCHMARK_CAPTURE(decode_bench, settings_asasv, settings_dict);
BENCHMARK_CAPTURE(encode_bench, menu_layout_200, menu_layout_of);
BENCHMARK_CAPTURE(decode_bench, menu_layout_200, menu_layout_of);
BENCHMARK_CAPTURE(encode_bench, reply_4096_strings, many_strings);
BENCHMARK_CAPTURE(decode_bench, reply_4096_strings, many_strings);

// The same shapes through sd-bus: appending then sealing, and reading a sealed message back.
struct Sd {
    testkit::Dbus_Session session;
    sd_bus* bus = nullptr;
    Sd() {
        testkit::isolate_environment();
        session = std::move(*testkit::start_dbus_session());
        sd_bus_new(&bus);
        sd_bus_set_address(bus, session.address.c_str());
        sd_bus_set_bus_client(bus, 1);
        sd_bus_start(bus);
    }
    ~Sd() { sd_bus_flush_close_unref(bus); }
};
Sd& sd() {
    static Sd s;
    return s;
}

void sd_append_settings(sd_bus_message* m) {
    sd_bus_message_open_container(m, 'a', "{sa{sv}}");
    for (int n = 0; n < 8; ++n) {
        std::string ns = "org.example.namespace" + std::to_string(n);
        sd_bus_message_open_container(m, 'e', "sa{sv}");
        sd_bus_message_append(m, "s", ns.c_str());
        sd_bus_message_open_container(m, 'a', "{sv}");
        for (int k = 0; k < 24; ++k) {
            std::string key = "key-" + std::to_string(k), val = "value " + std::to_string(k);
            if (k % 2)
                sd_bus_message_append(m, "{sv}", key.c_str(), "u", static_cast<std::uint32_t>(k));
            else
                sd_bus_message_append(m, "{sv}", key.c_str(), "s", val.c_str());
        }
        sd_bus_message_close_container(m);
        sd_bus_message_close_container(m);
    }
    sd_bus_message_close_container(m);
}

void sd_append_strings(sd_bus_message* m) {
    sd_bus_message_open_container(m, 'a', "s");
    for (int i = 0; i < 4096; ++i) sd_bus_message_append(m, "s", ("org.example.Item" + std::to_string(i)).c_str());
    sd_bus_message_close_container(m);
}

sd_bus_message* sd_build(void (*fill)(sd_bus_message*)) {
    sd_bus_message* m = nullptr;
    sd_bus_message_new_signal(sd().bus, &m, "/a", "org.example.B", "C");
    fill(m);
    sd_bus_message_seal(m, 1, 0);
    return m;
}

void sd_encode_bench(benchmark::State& state, void (*fill)(sd_bus_message*)) {
    for (auto _ : state) sd_bus_message_unref(sd_build(fill));
    state.SetLabel("values appended and sealed each time");
}

// Walks a sealed message back: every string and number of the body is read.
void sd_read_all(sd_bus_message* m) {
    for (;;) {
        char type;
        const char* contents;
        int r = sd_bus_message_peek_type(m, &type, &contents);
        if (r <= 0) {
            if (sd_bus_message_exit_container(m) <= 0) return;
            continue;
        }
        if (type == 'a' || type == 'e' || type == 'v' || type == 'r') {
            sd_bus_message_enter_container(m, type, contents);
            continue;
        }
        union {
            const char* s;
            std::uint64_t u;
        } v;
        sd_bus_message_read_basic(m, type, &v);
    }
}

void sd_decode_bench(benchmark::State& state, void (*fill)(sd_bus_message*)) {
    sd_bus_message* m = sd_build(fill);
    for (auto _ : state) {
        sd_bus_message_rewind(m, 1);
        sd_read_all(m);
    }
    sd_bus_message_unref(m);
}

// Both sides build the same message from nothing and encode it: the wire client makes its
// value tree and encodes the message; sd-bus appends the same values and seals. The wire
// client twice: its lists sized ahead, and grown one element at a time. Interleaved runs
// of `rounds` messages each, five of each; the medians and their ratios (below 1: the wire client
// is faster). Processor time of the thread, so that other work on a loaded machine counts
// for neither side.
void encode_side_by_side(benchmark::State& state, Value (*make)(bool), void (*fill)(sd_bus_message*)) {
    constexpr int rounds = 200;
    auto cpu_us = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
    };
    auto run_us = [&](auto&& once) {
        double t0 = cpu_us();
        for (int i = 0; i < rounds; ++i) once();
        return (cpu_us() - t0) / rounds;
    };
    auto ours_once = [&](bool sized) {
        Message m = reply_with(make(sized));
        auto b = encode_message(m);
        benchmark::DoNotOptimize(b->data());
    };
    std::vector<double> sized, unsized, theirs;
    for (auto _ : state) {
        for (int r = 0; r < 5; ++r) {
            sized.push_back(run_us([&] { ours_once(true); }));
            unsized.push_back(run_us([&] { ours_once(false); }));
            theirs.push_back(run_us([&] { sd_bus_message_unref(sd_build(fill)); }));
        }
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["veska_us"] = median(sized);
    state.counters["veska_unsized_us"] = median(unsized);
    state.counters["sdbus_us"] = median(theirs);
    state.counters["ratio_veska_to_sdbus"] = median(sized) / median(theirs);
    state.counters["ratio_unsized_to_sdbus"] = median(unsized) / median(theirs);
    state.SetLabel("both from nothing: value tree (lists sized ahead / grown) + encode_message vs "
                   "sd_bus_message_append + seal");
}

BENCHMARK_CAPTURE(sd_encode_bench, settings_asasv, sd_append_settings);
BENCHMARK_CAPTURE(sd_decode_bench, settings_asasv, sd_append_settings);
BENCHMARK_CAPTURE(sd_encode_bench, reply_4096_strings, sd_append_strings);
BENCHMARK_CAPTURE(sd_decode_bench, reply_4096_strings, sd_append_strings);
BENCHMARK_CAPTURE(encode_side_by_side, settings_asasv, settings_dict, sd_append_settings)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(encode_side_by_side, reply_4096_strings, many_strings, sd_append_strings)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

constexpr int pings = 10000;

void ping_ours(benchmark::State& state) {
    auto c = connect_address(sd().session.address, 5000);
    for (auto _ : state) {
        for (int i = 0; i < pings; ++i) {
            Message m =
                method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer", "Ping");
            auto r = call(**c, m, 5000);
            if (r.error != Error::None) state.SkipWithError("Ping failed");
        }
        dispatch(**c);
    }
    state.SetItemsProcessed(state.iterations() * pings);
}

void ping_sd(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < pings; ++i) {
            sd_bus_message* reply = nullptr;
            sd_bus_error error = SD_BUS_ERROR_NULL;
            if (sd_bus_call_method(sd().bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus.Peer", "Ping", &error, &reply, "") < 0)
                state.SkipWithError("Ping failed");
            sd_bus_error_free(&error);
            sd_bus_message_unref(reply);
        }
    }
    state.SetItemsProcessed(state.iterations() * pings);
}

BENCHMARK(ping_ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ping_sd)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
