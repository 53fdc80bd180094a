// The clipboard on the core data device: other clients' selections arrive as offers read
// through pipes; this program's own is a data source whose items are written into the
// pipes other clients hand over, each transfer by a thread of its own.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "ostel/ucd/ucd.hpp"
#include "platform/wayland/state.hpp"
#include "sys/secret/secret.hpp"

namespace platform::wayland {

namespace {

// What one writer thread owns.
struct Pipe_Job {
    int fd = -1;
    std::vector<std::uint8_t> bytes;  // a private copy, empty when `later` is set
    Clip_Later* later = nullptr;      // one reference taken
};

// A monotonic clock, so that setting the system time can't stretch or cut short a transfer's
// limit.
std::int64_t now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// Appends to `out` until the writer closes its end, which is the only success. Running out of
// total time, a silence that lasts too long, too many bytes or an error gives false, and what was
// read by then stays in `out` for the caller to drop.
template <class Buffer>
bool pipe_read_chunks(int fd, Buffer& out, const Pipe_Limits& limits, std::span<std::uint8_t, 16384> chunk) {
    std::int64_t start = now_ms();
    for (;;) {
        std::int64_t elapsed = now_ms() - start;
        if (elapsed >= limits.total_ms) return false;
        pollfd p{fd, POLLIN, 0};
        // The wait is the shorter of the time left and the allowed silence. With a total of 5000
        // ms, 4800 of them gone and a silence of 1000, poll gets 200.
        int wait = static_cast<int>(std::min<std::int64_t>(limits.total_ms - elapsed, limits.silence_ms));
        int r = poll(&p, 1, wait);
        // Back to the top, where the elapsed time is measured again, so repeated signals can't
        // extend the total.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        ssize_t n = read(fd, chunk.data(), chunk.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        // Checked before the insert, so `out` never grows past `most`; exactly `most` bytes still
        // pass.
        if (out.size() + static_cast<std::size_t>(n) > limits.most) return false;
        out.insert(out.end(), chunk.data(), chunk.data() + n);
    }
}

// What was pasted may be a password: the bounce buffer is wiped after the read.
template <class Buffer>
bool pipe_read_into(int fd, Buffer& out, const Pipe_Limits& limits) {
    std::uint8_t chunk[16384];
    bool ok = pipe_read_chunks(fd, out, limits, std::span(chunk));
    secret::wipe(std::span(chunk));
    return ok;
}

// Body of the detached thread. It owns the job, its descriptor and its reference, and each way out
// of the loop leads to the release of all three.
void pipe_writer(Pipe_Job* job) {
    // The reader may close its end early. With SIGPIPE blocked in this thread, write fails with
    // EPIPE and the loop ends, where the signal would by default end the whole process.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    std::span<const std::uint8_t> bytes = job->bytes;
    // `wait` is called here so that slow content holds up this thread and not the event loop. The
    // span only borrows the bytes, so the reference is dropped after the last write.
    if (job->later && job->later->wait) bytes = job->later->wait(*job->later);
    // With O_NONBLOCK a full pipe reports EAGAIN and the waiting is left to poll, which has a
    // limit. A blocking write could hang for good on a reader that stopped reading.
    int flags = fcntl(job->fd, F_GETFL);
    if (flags >= 0) fcntl(job->fd, F_SETFL, flags | O_NONBLOCK);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(job->fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{job->fd, POLLOUT, 0};
            int r;
            // Two seconds without room give the transfer up. The time starts afresh whenever the
            // pipe fills again, so a slow but steady reader gets everything.
            do r = poll(&p, 1, 2000);
            while (r < 0 && errno == EINTR);
            if (r <= 0 || !(p.revents & POLLOUT)) break;
            continue;
        }
        if (n <= 0) break;
        // write may take only a part: if 65536 of 100000 bytes went in, the next round starts at
        // offset 65536 with 34464 left.
        done += static_cast<std::size_t>(n);
    }
    close(job->fd);
    clip_later_drop(job->later);
    delete job;
}

// The read function that clipboard_read stores in a Clip_Reader. It closes the descriptor on
// success and failure alike, so a reader serves one read.
bool clip_pipe_read(Clip_Reader& r, std::vector<std::uint8_t>& out) {
    out.clear();
    bool ok = pipe_read_into(r.fd, out, {});
    close(r.fd);
    r.fd = -1;
    return ok;
}

// The first match wins when a type is listed twice. The pointer goes into `items` and is good only
// until that vector changes.
const Clip_Item* item_of(const std::vector<Clip_Item>& items, std::string_view mime) {
    for (auto& i : items)
        if (i.mime == mime) return &i;
    return nullptr;
}

void on_offer_mime(void* data, wl::Wl_Data_Offer*, const char* mime) {
    static_cast<Data_Offer*>(data)->mimes.emplace_back(mime ? mime : "");
}
void on_offer_source_actions(void* data, wl::Wl_Data_Offer*, std::uint32_t actions) {
    static_cast<Data_Offer*>(data)->source_actions = actions;
}
void on_offer_action(void* data, wl::Wl_Data_Offer*, std::uint32_t action) {
    static_cast<Data_Offer*>(data)->action = action;
}
const wl::Wl_Data_Offer_Listener offer_listener{on_offer_mime, on_offer_source_actions, on_offer_action};

// The protocol announces an offer here, then its types, and only afterwards whether it is the
// selection or a drag. Until that is known the record waits in pending_offers while offer_listener
// collects the types.
void on_data_offer(void* data, wl::Wl_Data_Device*, wl::Wl_Data_Offer* offer) {
    State& s = state_data(data);
    auto* o = new Data_Offer{.backend = &s, .offer = offer};
    wl::add_listener(offer, &offer_listener, o);
    s.pending_offers.push_back(o);
}

void on_data_selection(void* data, wl::Wl_Data_Device*, wl::Wl_Data_Offer* offer) {
    State& s = state_data(data);
    // A new selection, or none, makes the previous offer invalid, so it goes before the new one is
    // looked up.
    offer_destroy(s, s.selection_offer);
    s.selection_offer = nullptr;
    if (offer) {
        auto it = std::ranges::find_if(s.pending_offers, [&](Data_Offer* o) { return o->offer == offer; });
        if (it != s.pending_offers.end()) {
            // The record moves from the pending list to selection_offer, so that just one of them
            // frees it. The list's order doesn't matter, so its last entry fills the gap.
            s.selection_offer = *it;
            *it = s.pending_offers.back();
            s.pending_offers.pop_back();
        }
    }
    if (!s.selection_offer) {
        debugf(s, "clipboard: selection cleared");
        return;
    }
    std::string list;
    for (auto& m : s.selection_offer->mimes) list += (list.empty() ? "" : ", ") + m;
    debugf(s, "clipboard: selection offered as [%s]", list.c_str());
}

const wl::Wl_Data_Device_Listener device_listener{on_data_offer, dnd_enter, dnd_leave,
                                                  dnd_motion,    dnd_drop,  on_data_selection};

void on_source_target(void*, wl::Wl_Data_Source*, const char*) {}
void on_source_cancelled(void* data, wl::Wl_Data_Source* source) {
    State& s = state_data(data);
    wl::wl_data_source_destroy(source);
    // clipboard_items belongs to the current clipboard source. Freeing it for some other source,
    // such as a drag's, would empty a selection that is still live.
    if (source != s.clipboard_source) return;
    s.clipboard_source = nullptr;
    items_free(s.clipboard_items);
    debugf(s, "clipboard: our selection was replaced");
}
void on_source_ignored(void*, wl::Wl_Data_Source*) {}
void on_source_action(void*, wl::Wl_Data_Source*, std::uint32_t) {}
const wl::Wl_Data_Source_Listener source_listener{on_source_target,  source_send,       on_source_cancelled,
                                                  on_source_ignored, on_source_ignored, on_source_action};

// O_CLOEXEC is set as the pipe is made, so a program started meanwhile by another thread can't
// inherit the write end and keep the reader from seeing the end.
bool make_pipe(int fds[2]) {
    return pipe2(fds, O_CLOEXEC) == 0;
}

}  // namespace

bool offer_lists(const Data_Offer* o, std::string_view mime) {
    return o && std::ranges::find(o->mimes, mime) != o->mimes.end();
}

// Accepts null. With the display gone only the record is freed, without touching the proxy. The
// caller's pointer is not cleared.
void offer_destroy(State& s, Data_Offer* o) {
    if (!o) return;
    if (s.display && o->offer) wl::wl_data_offer_destroy(o->offer);
    delete o;
}

// Serves the clipboard and the drag alike; comparing `source` picks the list. A source that is
// neither finds no item.
void source_send(void* data, wl::Wl_Data_Source* source, const char* mime, std::int32_t fd) {
    State& s = state_data(data);
    const std::vector<Clip_Item>* items = nullptr;
    if (source == s.clipboard_source)
        items = &s.clipboard_items;
    else if (source == s.drag_source)
        items = &s.drag_items;
    const Clip_Item* item = items ? item_of(*items, mime ? mime : "") : nullptr;
    // pipe_write takes the descriptor over only when it succeeds. Otherwise it is closed here, so
    // the asking client sees an empty transfer and doesn't wait on an open pipe.
    if (!item || !pipe_write(fd, *item)) close(fd);
}

// Read into a plain vector and handed over once: a vector of the caller's allocator
// constructs each byte alone, through the allocator, whenever it grows, which in the
// unoptimised test build made a 50 MiB paste take seconds of copying and miss its limit.
Bytes_Result pipe_read(int fd, std::pmr::memory_resource* alloc, const Pipe_Limits& limits) {
    std::vector<std::uint8_t> read;
    const bool ok = pipe_read_into(fd, read, limits);
    Bytes_Result r{std::pmr::vector<std::uint8_t>(read.begin(), read.end(), alloc), ok};
    secret::wipe(std::span(read));
    return r;
}

// True means the writer thread now owns `fd` and closes it; false leaves `fd` with the caller.
bool pipe_write(int fd, const Clip_Item& item) {
    auto* job = new Pipe_Job{.fd = fd};
    // A later item is shared by taking a reference. Plain data is copied, so the selection can be
    // replaced while the thread still writes.
    if (item.later) {
        job->later = item.later;
        clip_later_hold(item.later);
    } else {
        job->bytes = item.data;
    }
    // std::thread throws when the system can't start one. Nobody else has seen the job then, so
    // its reference and memory are given back here.
    try {
        std::thread(pipe_writer, job).detach();
    } catch (...) {
        clip_later_drop(job->later);
        delete job;
        return false;
    }
    return true;
}

// Takes one reference for each item's `later`, which items_free gives back, so each clone has to
// end there.
std::vector<Clip_Item> items_clone(std::span<const Clip_Item> items) {
    std::vector<Clip_Item> out;
    out.reserve(items.size());
    for (auto& i : items) {
        clip_later_hold(i.later);
        out.push_back({i.mime, i.data, i.later});
        // Text goes out as UTF-8 whatever the program held.
        if (!i.later && std::ranges::find(text_mimes, i.mime) != std::end(text_mimes))
            ostel::ucd::make_valid_utf8(out.back().data);
    }
    return out;
}

// Gives the vector's memory back as well, because the State that holds these lists outlives the
// connection.
void items_free(std::vector<Clip_Item>& items) {
    for (auto& i : items) clip_later_drop(i.later);
    items.clear();
    items.shrink_to_fit();
}

// The seat and the manager may be announced in either order, so this is called more than once. It
// does nothing until both are there, and nothing again once the device exists.
void clipboard_init(State& s) {
    if (!s.data_device_manager || !s.seat || s.data_device) return;
    s.data_device = wl::wl_data_device_manager_get_data_device(s.data_device_manager, s.seat);
    wl::add_listener(s.data_device, &device_listener, &s);
}

void clipboard_release(State& s) {
    dnd_release(s);
    if (s.display && s.clipboard_source) wl::wl_data_source_destroy(s.clipboard_source);
    s.clipboard_source = nullptr;
    items_free(s.clipboard_items);
    offer_destroy(s, s.selection_offer);
    s.selection_offer = nullptr;
    for (auto* o : s.pending_offers) offer_destroy(s, o);
    std::vector<Data_Offer*>().swap(s.pending_offers);  // the state outlives the connection
    if (s.display) {
        if (s.data_device) {
            // The release request exists from version 2 on; an older device can only be dropped on
            // this side.
            if (version_of(s.data_device) >= 2)
                wl::wl_data_device_release(s.data_device);
            else
                wl::wl_data_device_destroy(s.data_device);
        }
        if (s.data_device_manager) wl::wl_data_device_manager_destroy(s.data_device_manager);
    }
    s.data_device = nullptr;
    s.data_device_manager = nullptr;
}

Bytes_Result clipboard_get_data(Backend& b, std::string_view mime, std::pmr::memory_resource* alloc) {
    State& s = st(b);
    Bytes_Result r{std::pmr::vector<std::uint8_t>(alloc), false};
    // Our own selection is answered from memory. Through a pipe, this thread would block in the
    // read while the send event that fills the pipe waited for the same thread to dispatch it.
    if (s.clipboard_source) {
        const Clip_Item* item = item_of(s.clipboard_items, mime);
        if (!item) return r;
        std::span<const std::uint8_t> bytes = item->data;
        if (item->later && item->later->wait) bytes = item->later->wait(*item->later);
        r.bytes.assign(bytes.begin(), bytes.end());
        r.ok = true;
        return r;
    }
    if (!offer_lists(s.selection_offer, mime)) return r;
    int fds[2];
    if (!make_pipe(fds)) return r;
    std::string m(mime);
    wl::wl_data_offer_receive(s.selection_offer->offer, m.c_str(), fds[1]);
    // libwayland sends a duplicate of the descriptor. Were ours left open, the pipe would never
    // report its end and the read would run into its limit.
    close(fds[1]);
    // The request has to leave before the read blocks, or the source never hears of it.
    flush(s);
    r = pipe_read(fds[0], alloc);
    close(fds[0]);
    if (!r.ok) {
        debugf(s, "clipboard: the source did not finish in time or sent too much (%zu bytes)", r.bytes.size());
        r.bytes.clear();
        r.bytes.shrink_to_fit();
    }
    return r;
}

// Tries text_mimes in order and returns the first that reads completely. A type that isn't offered
// costs no pipe; one that fails midway leads on to the next.
Text_Result clipboard_get(Backend& b, std::pmr::memory_resource* alloc) {
    for (std::string_view mime : text_mimes) {
        auto got = clipboard_get_data(b, mime, alloc);
        if (got.ok)
            return {std::pmr::string(reinterpret_cast<const char*>(got.bytes.data()), got.bytes.size(), alloc), true};
    }
    return {std::pmr::string(alloc), false};
}

std::pmr::vector<std::pmr::string> clipboard_types(Backend& b, std::pmr::memory_resource* alloc) {
    State& s = st(b);
    std::pmr::vector<std::pmr::string> out(alloc);
    if (s.clipboard_source)
        for (auto& i : s.clipboard_items) out.emplace_back(i.mime);
    else if (s.selection_offer)
        for (auto& m : s.selection_offer->mimes) out.emplace_back(m);
    return out;
}

// Starts the transfer and hands back the read end without waiting for data. Our own items go
// through a pipe and a writer thread too, so the caller treats both cases alike.
bool clipboard_read(Backend& b, std::string_view mime, Clip_Reader* out) {
    State& s = st(b);
    int fds[2];
    if (s.clipboard_source) {
        const Clip_Item* item = item_of(s.clipboard_items, mime);
        if (!item || !make_pipe(fds)) return false;
        // The write end is still ours after a failure, so both ends are closed.
        if (!pipe_write(fds[1], *item)) {
            close(fds[0]);
            close(fds[1]);
            return false;
        }
    } else {
        if (!offer_lists(s.selection_offer, mime) || !make_pipe(fds)) return false;
        std::string m(mime);
        wl::wl_data_offer_receive(s.selection_offer->offer, m.c_str(), fds[1]);
        close(fds[1]);
        flush(s);
    }
    *out = {clip_pipe_read, fds[0], nullptr};
    return true;
}

bool clipboard_set_data(Backend& b, std::span<const Clip_Item> items) {
    State& s = st(b);
    // The request needs the serial of an input event; a serial of 0 counts as none and is refused
    // here.
    if (!s.data_device || !s.data_device_manager || s.input_serial == 0 || items.empty()) return false;
    if (s.clipboard_source) wl::wl_data_source_destroy(s.clipboard_source);
    s.clipboard_source = nullptr;
    items_free(s.clipboard_items);
    auto* source = wl::wl_data_device_manager_create_data_source(s.data_device_manager);
    if (!source) return false;
    wl::add_listener(source, &source_listener, &s);
    s.clipboard_source = source;
    s.clipboard_items = items_clone(items);
    // The types are offered before the selection is set, so that other clients get the full list
    // with their offer.
    for (auto& i : s.clipboard_items) wl::wl_data_source_offer(source, i.mime.c_str());
    wl::wl_data_device_set_selection(s.data_device, source, s.input_serial);
    flush(s);
    return true;
}

// A reader asks for a type by its exact name, so the same bytes are listed under each text type.
// clipboard_set_data clones the list, and the local one may go on return.
bool clipboard_set(Backend& b, std::string_view text) {
    std::vector<Clip_Item> items;
    for (std::string_view mime : text_mimes)
        items.push_back({std::string(mime), std::vector<std::uint8_t>(text.begin(), text.end()), nullptr});
    return clipboard_set_data(b, items);
}

}  // namespace platform::wayland
