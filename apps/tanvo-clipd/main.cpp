// tanvo-clipd: the clipboard history's recorder, and under its second name tanvo-clip-store
// the history's store command. The recorder watches the clipboard through the compositor's
// data-control protocol and writes each new entry into the history folder (store.hpp) as
// clipboard.conf allows: not while it is off or paused ("Private for now"), never what a
// password manager marks as secret, at most `max_entries` unpinned entries.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "apps/background/background.hpp"
#include "apps/background/command_line.hpp"
#include "apps/panelconf/clipboard.hpp"
#include "apps/tanvo-clipd/store.hpp"

namespace wl = platform::wayland::wl;

namespace {

constexpr const char* clipd_usage =
    "usage: tanvo-clipd\n"
    "Records what is copied into the clipboard history, as clipboard.conf says. One runs per\n"
    "session.\n";
constexpr const char* store_usage =
    "usage: tanvo-clip-store pin|unpin|delete ID\n"
    "Changes one entry of the clipboard history.\n";

// 16 MiB for text and 64 MiB for a picture. Anything larger is dropped whole, never stored cut
// off.
constexpr std::size_t text_max = std::size_t(16) << 20, image_max = std::size_t(64) << 20;
// The time for one whole transfer, not for each read, so a source that trickles bytes can't hold
// the recorder longer.
constexpr auto read_limit = std::chrono::seconds(5);

// The types a text arrives in, best first.
constexpr std::string_view text_types[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"};
// What password managers offer beside a secret ("secret" as its bytes).
constexpr std::string_view secret_hint = "x-kde-passwordManagerHint";

std::string history_dir() {
    return background::data_path("clipboard");
}

// Exit status 0 means done, 2 a command line that makes no sense, and 1 a change the store didn't
// make. The id is passed on as typed; `clipstore::change` checks it.
int store_main(int argc, char** argv) {
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(store_usage, stdout);
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "tanvo-clip-store: %s\n%s", argc < 3 ? "which change, and of which entry?" : "too many words",
                     store_usage);
        return 2;
    }
    const std::string_view verb = argv[1];
    clipstore::Change what;
    if (verb == "pin") what = clipstore::Change::Pin;
    else if (verb == "unpin") what = clipstore::Change::Unpin;
    else if (verb == "delete") what = clipstore::Change::Delete;
    else {
        std::fprintf(stderr, "tanvo-clip-store: unknown command %s\n%s", argv[1], store_usage);
        return 2;
    }
    switch (clipstore::change(history_dir(), what, argv[2])) {
        case clipstore::Result::Done:
            return 0;
        case clipstore::Result::No_Such_Entry:
            std::fprintf(stderr, "tanvo-clip-store: the history has no entry %s\n", argv[2]);
            return 1;
        // Leaves the switch for the message below it.
        case clipstore::Result::Failed:
            break;
    }
    std::fprintf(stderr, "tanvo-clip-store: couldn't write the clipboard history in %s\n", history_dir().c_str());
    return 1;
}

// One clipboard offer and the types announced for it so far. It is made with new because its
// address is the listener's data and must not move when `offers` grows.
struct Offer {
    wl::Ext_Data_Control_Offer_V1* proxy = nullptr;
    std::vector<std::string> types;
};

// What the callbacks share through their data pointer. It owns the offers: each is added in
// `on_data_offer` and freed in `forget`.
struct Recorder {
    platform::wayland::Client* wl = nullptr;
    std::vector<Offer*> offers;
    std::string conf_path;
};

// Comes once for each type, after the offer is announced and before it is named as the selection,
// so `types` is complete when `record` looks at it.
void on_offer_type(void* data, wl::Ext_Data_Control_Offer_V1*, const char* type) {
    static_cast<Offer*>(data)->types.emplace_back(type ? type : "");
}
const wl::Ext_Data_Control_Offer_V1_Listener offer_listener{on_offer_type};

void on_data_offer(void* data, wl::Ext_Data_Control_Device_V1*, wl::Ext_Data_Control_Offer_V1* proxy) {
    auto& r = *static_cast<Recorder*>(data);
    auto* o = new Offer{proxy, {}};
    // The listener has to be in place before the next events are dispatched, or the types of this
    // offer would be lost.
    wl::add_listener(proxy, &offer_listener, o);
    r.offers.push_back(o);
}

// Ends one offer: the proxy goes first, since its listener still points at the Offer, then the
// memory and the list entry. An unknown proxy is left alone.
void forget(Recorder& r, wl::Ext_Data_Control_Offer_V1* proxy) {
    auto it = std::ranges::find_if(r.offers, [&](Offer* o) { return o->proxy == proxy; });
    if (it == r.offers.end()) return;
    wl::ext_data_control_offer_v1_destroy((*it)->proxy);
    delete *it;
    r.offers.erase(it);
}

// The offer's bytes of `type`, read until the source closes its end; empty on a failure.
std::string receive(Recorder& r, Offer& o, std::string_view type, std::size_t max) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    // The source gets the writing end. Our own copy is closed right after, since the read below
    // sees no end while a writer remains open, and the flush sends the request out before we wait
    // for its answer.
    wl::ext_data_control_offer_v1_receive(o.proxy, std::string(type).c_str(), fds[1]);
    ::close(fds[1]);
    platform::wayland::client_flush(*r.wl);
    std::string out;
    const auto until = std::chrono::steady_clock::now() + read_limit;
    char buf[65536];
    while (true) {
        // Worked out anew each round, so that the waits together stay within `read_limit`.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        // When time runs out, what has arrived so far is thrown away, so half a text is never
        // recorded.
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) {
            out.clear();
            break;
        }
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Checked before appending, so `out` never grows past `max`; content of exactly `max`
        // bytes is kept.
        if (out.size() + std::size_t(n) > max) {
            out.clear();
            break;
        }
        out.append(buf, std::size_t(n));
    }
    ::close(fds[0]);
    return out;
}

void record(Recorder& r, Offer& o) {
    const std::string dir = history_dir();
    // Read again for every copy, so a changed clipboard.conf counts from the next one without a
    // restart.
    const panelconf::Clip_Conf conf = panelconf::clip_conf_read(r.conf_path);
    if (!conf.enabled || std::filesystem::exists(dir + "/PAUSED")) return;
    auto has = [&](std::string_view t) { return std::ranges::find(o.types, t) != o.types.end(); };
    // The type being offered is enough; its bytes are not asked for.
    if (has(secret_hint)) return;  // a password manager's secret is never kept
    clipstore::Kind kind = clipstore::Kind::Text;
    std::string bytes;
    // A picture wins when an offer has both a picture and text.
    if (has("image/png")) {
        kind = clipstore::Kind::Image;
        bytes = receive(r, o, "image/png", image_max);
    } else {
        // Goes through `text_types` in its own order, so the best type wins whatever order the
        // source listed them in.
        auto type = std::ranges::find_if(text_types, has);
        if (type == std::end(text_types)) return;  // nothing the history shows
        bytes = receive(r, o, *type, text_max);
    }
    // Covers an empty copy as well as one that timed out or was too large.
    if (bytes.empty()) return;
    if (!clipstore::add(dir, kind, bytes, conf.max_entries))
        std::fprintf(stderr, "tanvo-clipd: couldn't write the clipboard history in %s\n", dir.c_str());
}

// A null proxy means the clipboard was emptied, and nothing is recorded. Otherwise the content is
// read right here, so no other event is handled until `receive` returns. The offers are freed only
// afterwards, because `record` still uses one.
void on_selection(void* data, wl::Ext_Data_Control_Device_V1*, wl::Ext_Data_Control_Offer_V1* proxy) {
    auto& r = *static_cast<Recorder*>(data);
    if (proxy) {
        auto it = std::ranges::find_if(r.offers, [&](Offer* o) { return o->proxy == proxy; });
        if (it != r.offers.end()) record(r, **it);
    }
    // Every offer made before this one is over.
    while (!r.offers.empty()) forget(r, r.offers.front()->proxy);
}

void on_finished(void*, wl::Ext_Data_Control_Device_V1*) {}

// Text merely selected with the mouse is not recorded; its offer is only freed, so that it doesn't
// pile up.
void on_primary(void* data, wl::Ext_Data_Control_Device_V1*, wl::Ext_Data_Control_Offer_V1* proxy) {
    if (proxy) forget(*static_cast<Recorder*>(data), proxy);
}

// The functions stand in the order of the protocol's events: data_offer, selection, finished,
// primary_selection.
const wl::Ext_Data_Control_Device_V1_Listener device_listener{on_data_offer, on_selection, on_finished, on_primary};

int clipd_main(int argc, char** argv) {
    if (auto end = background::no_arguments(argc, argv, "tanvo-clipd", clipd_usage)) return *end;
    // Another recorder already running is no error, hence status 0.
    if (!background::sole_instance("clipd")) return 0;
    auto loop = background::loop_open({.seat = true}, {});
    if (!loop) {
        std::fprintf(stderr, "tanvo-clipd: %s\n", loop.error().c_str());
        return 1;
    }
    auto* manager = platform::wayland::client_bind<wl::Ext_Data_Control_Manager_V1>(
        *loop->wl, wl::ext_data_control_manager_v1_interface, 1);
    if (!manager || !loop->wl->seat) {
        std::fputs("tanvo-clipd: the compositor offers no clipboard watching (ext-data-control-v1)\n", stderr);
        return 1;
    }
    // The device's listener keeps the address of `r`, which therefore has to live as long as the
    // loop runs.
    Recorder r{loop->wl.get(), {}, background::settings_path("clipboard.conf")};
    auto* device = wl::ext_data_control_manager_v1_get_data_device(manager, loop->wl->seat);
    wl::add_listener(device, &device_listener, &r);
    while (true) {
        background::Woke woke = background::loop_wait(*loop, -1);
        // With the connection gone there is nobody to send destroy requests to, so this path skips
        // the cleanup below.
        if (woke.lost) {
            std::fputs("tanvo-clipd: the compositor is gone\n", stderr);
            return 1;
        }
        // An asked-for stop leaves the loop and frees the offers, then the device, then the
        // manager they came from.
        if (woke.stop) break;
    }
    while (!r.offers.empty()) forget(r, r.offers.front()->proxy);
    wl::ext_data_control_device_v1_destroy(device);
    wl::ext_data_control_manager_v1_destroy(manager);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Takes what follows the last slash. Without a slash rfind gives npos, and npos + 1 wraps to
    // 0, which keeps the whole name.
    const std::string_view name = std::string_view(argv[0]).substr(std::string_view(argv[0]).rfind('/') + 1);
    return name == "tanvo-clip-store" ? store_main(argc, argv) : clipd_main(argc, argv);
}
