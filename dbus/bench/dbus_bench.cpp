// Encoding, decoding and round trips of the wire client beside sd-bus on the same private daemon.
// Both sides make the same message from nothing in every iteration: a signal on "/a",
// "org.example.B" "C" with the same body, every string formatted once. The wire client
// appends the values straight into the message through its writer, as sd-bus appends them
// and seals; it also makes a value tree (each list sized ahead where the count is known, as
// a caller that knows it writes it) and encodes it. Decoding reads a message made before
// the loop on both sides.
//
// The side-by-side encodings run each side in a fresh process of its own (this program
// started again for that side alone), the sides taking turns, five processes each, so that
// neither is measured on a heap that earlier work shaped: each process connects to the
// bus through its own client, as a program that sends messages has (sd-bus makes messages
// only on a connected bus; the wire client's Hello goes through its own encoder as
// sd-bus's through its), encodes one message (its time is the first message's), then 200;
// the medians and their ratios are printed. The wire client's value trees also with their
// lists grown one element at a time.
#include <benchmark/benchmark.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <vector>

#include "dbus/connection.hpp"
#include "dbus/marshal.hpp"
#include "dbus/writer.hpp"
#include "sys/spawn/spawn.hpp"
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

// An accessibility cache's items (GetItems) for 1,000 objects, each with its own, the
// application's and its parent's references, its children's (four per object while they
// last), two interfaces, a name, a role, an empty description and two state words.
constexpr int a11y_objects = 1000;
const char* const a11y_owner = ":1.42";
std::string a11y_path(int id) {
    return id == 0 ? std::string("/org/a11y/atspi/accessible/root")
                   : "/org/a11y/atspi/accessible/" + std::to_string(id);
}

Value a11y_items(bool sized = true) {
    auto ref = [](int id) { return Value(Struct{{Value(std::string(a11y_owner)), object_path(a11y_path(id))}}); };
    Array items{.sig = "((so)(so)(so)a(so)assusau)"};
    if (sized) items.items.reserve(a11y_objects);
    for (int id = 0; id < a11y_objects; ++id) {
        Array children{.sig = "(so)"};
        for (int c = 4 * id + 1; c <= 4 * id + 4 && c < a11y_objects; ++c) children.items.push_back(ref(c));
        const std::string_view interfaces[] = {"org.a11y.atspi.Accessible", "org.a11y.atspi.Component"};
        items.items.push_back(Struct{
            {ref(id), ref(0), ref(id == 0 ? 0 : (id - 1) / 4), Value(std::move(children)), string_array(interfaces),
             Value("Button " + std::to_string(id)), Value(std::uint32_t{43}), Value(std::string()),
             Value(Array{.sig = "u", .items = {Value(std::uint32_t(id)), Value(std::uint32_t{0})}})}});
    }
    return Value(std::move(items));
}

// The message both sides make: a signal carrying the value, which moves into the body (a
// list made from braces would copy it).
Message signal_with(Value v) {
    Message m{.type = Message_Type::Signal, .serial = 1, .path = "/a", .interface = "org.example.B", .member = "C"};
    m.body.push_back(std::move(v));
    return m;
}

void encode_bench(benchmark::State& state, Value (*make)(bool)) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        Message m = signal_with(make(true));
        auto b = encode_message(m);
        bytes = b->size();
        benchmark::DoNotOptimize(b->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetLabel("value tree built and encoded each time");
}

void write_bench(benchmark::State& state, Writer (*write)()) {
    for (auto _ : state) {
        Writer w = write();
        auto b = finish_message(w);
        benchmark::DoNotOptimize(b->data());
    }
    state.SetLabel("values appended straight into the message each time");
}

void decode_bench(benchmark::State& state, Value (*make)(bool)) {
    Message m = signal_with(make(true));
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
BENCHMARK_CAPTURE(encode_bench, strings_4096, many_strings);
BENCHMARK_CAPTURE(decode_bench, strings_4096, many_strings);

// The same shapes through sd-bus: appending then sealing, and reading a sealed message back.
// A private bus, made by the first process that needs one and handed to the fresh
// processes of the side-by-side runs; sd-bus makes messages only on a connected bus.
struct Sd {
    testkit::Dbus_Session session;
    std::string address;
    sd_bus* bus = nullptr;
    Sd() {
        if (const char* given = std::getenv("DBUS_BENCH_ADDRESS"); given && *given) {
            address = given;
        } else {
            testkit::isolate_environment();
            session = std::move(*testkit::start_dbus_session());
            address = session.address;
        }
        sd_bus_new(&bus);
        sd_bus_set_address(bus, address.c_str());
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
            std::string key = "key-" + std::to_string(k);
            if (k % 2) {
                sd_bus_message_append(m, "{sv}", key.c_str(), "u", static_cast<std::uint32_t>(k));
            } else {
                std::string val = "value " + std::to_string(k);
                sd_bus_message_append(m, "{sv}", key.c_str(), "s", val.c_str());
            }
        }
        sd_bus_message_close_container(m);
        sd_bus_message_close_container(m);
    }
    sd_bus_message_close_container(m);
}

void sd_append_a11y_items(sd_bus_message* m) {
    auto ref = [m](int id) { sd_bus_message_append(m, "(so)", a11y_owner, a11y_path(id).c_str()); };
    sd_bus_message_open_container(m, 'a', "((so)(so)(so)a(so)assusau)");
    for (int id = 0; id < a11y_objects; ++id) {
        sd_bus_message_open_container(m, 'r', "(so)(so)(so)a(so)assusau");
        ref(id);
        ref(0);
        ref(id == 0 ? 0 : (id - 1) / 4);
        sd_bus_message_open_container(m, 'a', "(so)");
        for (int c = 4 * id + 1; c <= 4 * id + 4 && c < a11y_objects; ++c) ref(c);
        sd_bus_message_close_container(m);
        sd_bus_message_append(m, "as", 2, "org.a11y.atspi.Accessible", "org.a11y.atspi.Component");
        sd_bus_message_append(m, "susau", ("Button " + std::to_string(id)).c_str(), std::uint32_t{43}, "", 2,
                              std::uint32_t(id), std::uint32_t{0});
        sd_bus_message_close_container(m);
    }
    sd_bus_message_close_container(m);
}

void sd_append_strings(sd_bus_message* m) {
    sd_bus_message_open_container(m, 'a', "s");
    for (int i = 0; i < 4096; ++i) sd_bus_message_append(m, "s", ("org.example.Item" + std::to_string(i)).c_str());
    sd_bus_message_close_container(m);
}

// The same through the message writer: every string formatted and appended straight into
// the message, as sd-bus does.
Message signal_header() {
    return Message{
        .type = Message_Type::Signal, .serial = 1, .path = "/a", .interface = "org.example.B", .member = "C"};
}

Writer write_settings() {
    Writer w = write_message(signal_header(), "a{sa{sv}}");
    open_array(w);
    for (int n = 0; n < 8; ++n) {
        open_entry(w);
        add_string(w, "org.example.namespace" + std::to_string(n));
        open_array(w);
        for (int k = 0; k < 24; ++k) {
            open_entry(w);
            add_string(w, "key-" + std::to_string(k));
            if (k % 2) {
                open_variant(w, "u");
                add_u32(w, static_cast<std::uint32_t>(k));
            } else {
                open_variant(w, "s");
                add_string(w, "value " + std::to_string(k));
            }
            close_container(w);
            close_container(w);
        }
        close_container(w);
        close_container(w);
    }
    close_container(w);
    return w;
}

Writer write_a11y_items() {
    Writer w = write_message(signal_header(), "a((so)(so)(so)a(so)assusau)");
    auto ref = [&w](int id) {
        open_struct(w);
        add_string(w, a11y_owner);
        add_object_path(w, a11y_path(id));
        close_container(w);
    };
    open_array(w);
    for (int id = 0; id < a11y_objects; ++id) {
        open_struct(w);
        ref(id);
        ref(0);
        ref(id == 0 ? 0 : (id - 1) / 4);
        open_array(w);
        for (int c = 4 * id + 1; c <= 4 * id + 4 && c < a11y_objects; ++c) ref(c);
        close_container(w);
        open_array(w);
        add_string(w, "org.a11y.atspi.Accessible");
        add_string(w, "org.a11y.atspi.Component");
        close_container(w);
        add_string(w, "Button " + std::to_string(id));
        add_u32(w, 43);
        add_string(w, "");
        open_array(w);
        add_u32(w, std::uint32_t(id));
        add_u32(w, 0);
        close_container(w);
        close_container(w);
    }
    close_container(w);
    return w;
}

Writer write_strings() {
    Writer w = write_message(signal_header(), "as");
    open_array(w);
    for (int i = 0; i < 4096; ++i) add_string(w, "org.example.Item" + std::to_string(i));
    close_container(w);
    return w;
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

// ---- side by side, each side in a fresh process ----

struct Shape {
    const char* name;
    Value (*make)(bool sized);
    void (*fill)(sd_bus_message*);
    Writer (*write)();
};
constexpr Shape shapes[] = {{"settings_asasv", settings_dict, sd_append_settings, write_settings},
                            {"strings_4096", many_strings, sd_append_strings, write_strings},
                            {"a11y_items_1000", a11y_items, sd_append_a11y_items, write_a11y_items}};
// The writer; value trees with their lists sized ahead and grown; sd-bus (last).
constexpr const char* sides[] = {"veska", "veska_tree", "veska_unsized", "sdbus"};
constexpr const char* side_words[] = {"the message writer", "a value tree (lists sized ahead) and encode_message",
                                      "a value tree (lists grown) and encode_message", "sd-bus"};
constexpr int fresh_messages = 200;

double thread_cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

// One side in this fresh process: the first message's processor time, then the mean of
// the next `messages` (a one-message process, with 0, is one to profile), in microseconds,
// and of that mean what `encode_message` took (0 for the writer and sd-bus, whose appending
// is their encoding), printed as three numbers.
int encode_child(std::string_view side, std::string_view shape_name, int messages) {
    const Shape* shape = nullptr;
    for (const Shape& s : shapes)
        if (shape_name == s.name) shape = &s;
    if (!shape) return 2;
    // Each side connected through its own client, before the first message.
    Connection_Ptr own;
    if (side == "sdbus") {
        if (!sd().bus) return 2;
    } else {
        const char* address = std::getenv("DBUS_BENCH_ADDRESS");
        auto c = connect_address(address ? address : "", 5000);
        if (!c) return 2;
        own = std::move(*c);
    }
    double encoding = 0;
    auto once = [&] {
        if (side == "sdbus") {
            sd_bus_message_unref(sd_build(shape->fill));
        } else if (side == "veska") {
            Writer w = shape->write();
            auto b = finish_message(w);
            benchmark::DoNotOptimize(b->data());
        } else {
            Message m = signal_with(shape->make(side == "veska_tree"));
            double e0 = thread_cpu_us();
            auto b = encode_message(m);
            encoding += thread_cpu_us() - e0;
            benchmark::DoNotOptimize(b->data());
        }
    };
    double t0 = thread_cpu_us();
    once();
    double first = thread_cpu_us() - t0;
    encoding = 0;
    t0 = thread_cpu_us();
    for (int i = 0; i < messages; ++i) once();
    const double n = messages ? messages : 1;
    std::printf("%.3f %.3f %.3f\n", first, (thread_cpu_us() - t0) / n, encoding / n);
    return 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void encode_fresh(benchmark::State& state, const Shape& shape) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::vector<std::string> env =
        spawn::env_with(std::vector<std::string>{"DBUS_BENCH_ADDRESS=" + sd().address});
    // The writer and the value tree make the same bytes.
    Writer w = shape.write();
    Message tree = signal_with(shape.make(true));
    if (auto written = finish_message(w), encoded = encode_message(tree);
        !written || !encoded || *written != *encoded) {
        state.SkipWithError("the writer and the value tree made different messages");
        return;
    }
    constexpr std::size_t n_sides = std::size(sides);
    std::vector<double> first[n_sides], steady[n_sides], encoding[n_sides];
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round)
            for (std::size_t k = 0; k < n_sides; ++k) {
                // The sides take turns at going first.
                const std::size_t which = (k + std::size_t(round)) % n_sides;
                auto r = spawn::run({.argv = {self, std::string("--child=") + sides[which], shape.name},
                                     .env = env,
                                     .out = spawn::Output::Capture});
                double f = 0, m = 0, e = 0;
                if (!r || !r->exit.exited || r->exit.code != 0 ||
                    std::sscanf(r->out.c_str(), "%lf %lf %lf", &f, &m, &e) != 3) {
                    state.SkipWithError((std::string("the fresh process of ") + sides[which] + " failed").c_str());
                    return;
                }
                first[which].push_back(f);
                steady[which].push_back(m);
                encoding[which].push_back(e);
            }
    }
    const std::size_t sd = n_sides - 1;
    std::printf(
        "\n%s, the same signal made from nothing on each side, each side in fresh processes (5 each, "
        "medians), processor time per message (steady, then the first message of a process), beside "
        "sd-bus (formatting every string and appending it):\n",
        shape.name);
    for (std::size_t k = 0; k < n_sides; ++k) {
        const std::string side = sides[k];
        state.counters[side + "_us"] = median(steady[k]);
        state.counters[side + "_first_us"] = median(first[k]);
        if (k != sd) {
            state.counters["ratio_" + side + "_to_sdbus"] = median(steady[k]) / median(steady[sd]);
            state.counters["ratio_first_" + side + "_to_sdbus"] = median(first[k]) / median(first[sd]);
        }
        std::printf("  %-52s %8.1f us (ratio %.2f), first %8.1f us (ratio %.2f)", side_words[k], median(steady[k]),
                    median(steady[k]) / median(steady[sd]), median(first[k]), median(first[k]) / median(first[sd]));
        if (median(encoding[k]) > 0)
            std::printf("; encode_message %.1f us of it, the rest the making of the tree", median(encoding[k]));
        std::printf("\n");
    }
    state.SetLabel(
        "fresh process per side: the message writer, value tree (lists sized ahead / grown) + encode_message, "
        "sd_bus_message_append + seal; the same signal");
}

BENCHMARK_CAPTURE(write_bench, settings_asasv, write_settings);
BENCHMARK_CAPTURE(write_bench, strings_4096, write_strings);
BENCHMARK_CAPTURE(sd_encode_bench, settings_asasv, sd_append_settings);
BENCHMARK_CAPTURE(sd_decode_bench, settings_asasv, sd_append_settings);
BENCHMARK_CAPTURE(sd_encode_bench, strings_4096, sd_append_strings);
BENCHMARK_CAPTURE(sd_decode_bench, strings_4096, sd_append_strings);
BENCHMARK_CAPTURE(encode_fresh, settings_asasv, shapes[0])->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(encode_fresh, strings_4096, shapes[1])->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(encode_fresh, a11y_items_1000, shapes[2])->Unit(benchmark::kMillisecond)->Iterations(1);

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

// With --child=SIDE SHAPE [MESSAGES]: one side's encodings in this fresh process, for
// `encode_fresh`.
int main(int argc, char** argv) {
    if ((argc == 3 || argc == 4) && std::strncmp(argv[1], "--child=", 8) == 0)
        return encode_child(argv[1] + 8, argv[2], argc == 4 ? std::atoi(argv[3]) : fresh_messages);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
