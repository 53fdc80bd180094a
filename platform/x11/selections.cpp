// CLIPBOARD and PRIMARY: owning them and answering other clients (INCR for large data, a
// wait thread for data still being made), and reading theirs with bounded waits during
// which other X events go on being handled.
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ostel/ucd/ucd.hpp"
#include "platform/x11/state.hpp"

namespace platform::x11 {

namespace {

// Bounds one conversion, not one read: selection_get may try two targets, so an owner that stays
// silent can cost it about two seconds.
constexpr int convert_timeout_ms = 1000;
// The stall limit runs from the last piece received and the total limit from the start, so an
// owner that keeps sending tiny pieces is still cut off after ten seconds.
constexpr int incr_stall_ms = 2000, incr_total_ms = 10000;
constexpr std::size_t incr_max_bytes = std::size_t{256} << 20;

const char* name_of(Selection which) {
    return which == Selection::Clipboard ? "clipboard" : "primary";
}

// PRIMARY is atom 1 in the core protocol, so it needs no interning, while CLIPBOARD has to be
// looked up.
Atom atom_of(const State& s, Selection which) {
    return which == Selection::Clipboard ? s.atoms.clipboard : Atom{1};
}

std::optional<Selection> selection_of(const State& s, Atom a) {
    // The test for 0 keeps a request naming no selection from matching a CLIPBOARD atom that is
    // itself still 0.
    if (a != 0 && a == s.atoms.clipboard) return Selection::Clipboard;
    if (a == 1) return Selection::Primary;
    return std::nullopt;
}

bool is_text(std::string_view mime) {
    return mime == "text/plain" || mime == "text/plain;charset=utf-8";
}

std::size_t chunk(const State& s) {
    return chunk_limit(api().xcb_get_maximum_request_length(s.conn));
}

// `count` is in units of `format`: bytes for 8, 32-bit values for 32. The old value is replaced,
// so each INCR piece stands alone in the property.
void change(State& s, std::uint32_t window, Atom property, Atom type, std::uint8_t format, std::size_t count,
            const void* data) {
    api().xcb_change_property(s.conn, XCB_PROP_MODE_REPLACE, window, property, type, format,
                              static_cast<std::uint32_t>(count), data);
}

}  // namespace

// Property 0 tells the requestor that the conversion was refused. Any other value says the data is
// already there, so the property must be written before this is called. The time, selection and
// target are echoed from the request so that the requestor can match the answer to it.
void selection_notify(State& s, const xcb_selection_request_event_t& r, Atom property) {
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = r.time;
    n.requestor = r.requestor;
    n.selection = r.selection;
    n.target = r.target;
    n.property = property;
    api().xcb_send_event(s.conn, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
    flush(s);
}

namespace {

// Gives back the reference each stored item holds on its `later`. A wait thread working on one of
// them is unaffected, since Selection_Wait holds its own reference.
void owned_free(Owned& o) {
    for (Clip_Item& i : o.items) clip_later_drop(i.later);
    o.items.clear();
    o.active = false;
}

// The data answering a target: the first text item for the text targets, else the first
// item of that type.
const std::vector<std::uint8_t>* owned_for(State& s, const Owned& o, Atom target) {
    // With no text item this falls through to the exact match below, which compares atoms rather
    // than MIME strings.
    if (target == predefined::string || target == s.atoms.utf8_string || target == s.atoms.text)
        for (const Clip_Item& i : o.items)
            if (is_text(i.mime)) return &i.data;
    for (const Clip_Item& i : o.items)
        if (selection_atom(s, i.mime) == target) return &i.data;
    return nullptr;
}

// Announces a transfer and leaves the sending to incr_property_deleted, which sends one piece per
// deletion. The bytes are copied because the transfer outlives this call and the selection may
// change meanwhile. False means that nothing was written and the request has to be refused.
bool incr_begin(State& s, const xcb_selection_request_event_t& r, Atom property, std::span<const std::uint8_t> data) {
    if (!s.atoms.incr) return false;
    // Finished transfers leave inactive slots behind; reusing one keeps the vector from growing
    // with every large paste.
    auto slot = std::find_if(s.incr_out.begin(), s.incr_out.end(), [](const Incr_Out& o) { return !o.active; });
    if (slot == s.incr_out.end()) slot = s.incr_out.insert(slot, Incr_Out{});
    *slot = {.requestor = r.requestor,
             .property = property,
             .type = r.target,
             .data = {data.begin(), data.end()},
             .offset = 0,
             .active = true};
    // Deletions in another client's window are reported to us only after we select for them. This
    // comes before the property is written and the requestor notified, or its first deletion could
    // be missed and the transfer would never start. Event masks are kept per client, so the
    // requestor's own mask is not touched.
    std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    api().xcb_change_window_attributes(s.conn, r.requestor, XCB_CW_EVENT_MASK, &mask);
    // The INCR property carries a size hint as one 32-bit value, so larger sizes are capped
    // instead of wrapping round.
    auto total = static_cast<std::uint32_t>(std::min<std::size_t>(data.size(), 0xffffffffu));
    change(s, r.requestor, property, s.atoms.incr, 32, 1, &total);
    flush(s);
    debugf(s, "INCR out: %zu bytes to window %u", data.size(), r.requestor);
    return true;
}

}  // namespace

void selection_answer(State& s, const xcb_selection_request_event_t& r, Atom property,
                      std::span<const std::uint8_t> data) {
    // Data that fits in one request goes out whole, including empty data, which becomes a property
    // of length zero.
    if (data.size() <= chunk(s)) {
        change(s, r.requestor, property, r.target, 8, data.size(), data.data());
        selection_notify(s, r, property);
        return;
    }
    // incr_begin runs while the argument is evaluated, so the INCR property exists before the
    // requestor hears of it.
    selection_notify(s, r, incr_begin(s, r, property, data) ? property : Atom{0});
}

namespace {

// Called once by the loop and once by the thread, in either order; the count falls from 2 to 0 and
// the second caller frees. That may be the wait thread, so the allocator must accept a release
// from there and must outlive the thread.
void wait_drop(Selection_Wait* w) {
    if (w->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    clip_later_drop(w->later);
    std::pmr::polymorphic_allocator<>(w->allocator).delete_object(w);
}

// Runs on the wait thread and touches only `w`, not State, which may be gone by the time the data
// is ready. The bytes returned here are ignored: selection_wait_check calls `wait` again on the
// loop, so `wait` has to bear a second call.
void wait_thread(Selection_Wait* w) {
    if (w->later->wait) w->later->wait(*w->later);
    // Set before the wake is written, so a loop woken by it finds the flag up. The release order
    // pairs with the acquire in selection_wait_check.
    w->done.store(true, std::memory_order_release);
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(w->wake_fd, &one, sizeof one);
    close(w->wake_fd);
    wait_drop(w);
}

}  // namespace

bool selection_wait(State& s, const xcb_selection_request_event_t& r, Atom property, Clip_Later* later) {
    // Only one request can wait at a time; a second one gets false and the caller refuses it.
    if (s.selection_wait || s.wake_fd < 0) return false;
    // The thread gets a descriptor of its own, so closing the backend's cannot leave it writing to
    // a closed or reused number. Close-on-exec keeps the copy out of programs started meanwhile.
    int fd = fcntl(s.wake_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    auto* w = std::pmr::polymorphic_allocator<>(s.allocator).new_object<Selection_Wait>();
    w->later = later;
    // Taken before the thread starts, because a new selection or a SelectionClear may drop the
    // item's own reference while the thread is still waiting.
    clip_later_hold(later);
    w->wake_fd = fd;
    w->request = r;
    w->property = property;
    w->allocator = s.allocator;
    pthread_t thread;
    auto body = [](void* p) -> void* {
        wait_thread(static_cast<Selection_Wait*>(p));
        return nullptr;
    };
    if (pthread_create(&thread, nullptr, body, w) == 0) {
        pthread_detach(thread);
    } else {
        // No thread exists to drop the second reference, so everything is undone directly;
        // wait_drop would only bring the count to 1 and leave the record allocated.
        close(fd);
        clip_later_drop(later);
        std::pmr::polymorphic_allocator<>(s.allocator).delete_object(w);
        return false;
    }
    s.selection_wait = w;
    debugf(s, "selection: window %u asked for a form still being made; it waits", r.requestor);
    return true;
}

namespace {

// The next X event without blocking; with none it pauses 1 ms. `broken` is set when the
// connection has failed.
xcb_generic_event_t* next_event(State& s, bool& broken) {
    auto& x = api();
    // xcb allocates the event with malloc; the caller has to free it.
    if (xcb_generic_event_t* ev = x.xcb_poll_for_event(s.conn)) return ev;
    if (x.xcb_connection_has_error(s.conn)) {
        broken = true;
        return nullptr;
    }
    timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
    return nullptr;
}

// Empty data still counts as success here, unlike in read_selection_property, where an empty value
// gives `ok` false.
Bytes_Result copy_bytes(std::span<const std::uint8_t> b, std::pmr::memory_resource* a) {
    Bytes_Result out{.bytes = std::pmr::vector<std::uint8_t>(b.begin(), b.end(), a), .ok = true};
    return out;
}

// Waits for the SelectionNotify of our conversion of `selection`; its property, or none on
// a refusal, a broken connection or the time-out.
std::optional<Atom> wait_notify(State& s, Atom selection, bool trace_timeout) {
    std::int64_t start = now_ms();
    while (now_ms() - start < convert_timeout_ms) {
        bool broken = false;
        xcb_generic_event_t* ev = next_event(s, broken);
        if (broken) return std::nullopt;
        if (!ev) continue;
        // The top bit marks events sent by another client, as an owner's answer is: 31 arrives as
        // 159, and masking with 0x7f gives 31 again.
        if ((ev->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
            auto& n = *reinterpret_cast<const xcb_selection_notify_event_t*>(ev);
            // A SelectionNotify for another window or selection, such as dropped data, is not ours
            // and goes on to dispatch_event.
            if (n.requestor == s.selection_window && n.selection == selection) {
                Atom property = n.property;
                std::free(ev);
                if (property == 0) return std::nullopt;
                return property;
            }
        }
        // Polling took the event off the queue, so it would be lost if it were not handled here.
        // Handlers can therefore run in the middle of a read, and state may have changed when it
        // returns.
        dispatch_event(s, ev);
        std::free(ev);
    }
    if (trace_timeout) debugf(s, "the selection owner did not answer within %d ms", convert_timeout_ms);
    return std::nullopt;
}

// Deletes the property first, so that a value left by an earlier, abandoned conversion cannot be
// taken for the new answer. Conversions made here share this one property, so they must not
// overlap.
void convert(State& s, Atom selection, Atom target) {
    auto& x = api();
    x.xcb_delete_property(s.conn, s.selection_window, s.atoms.veska_selection);
    x.xcb_convert_selection(s.conn, s.selection_window, selection, target, s.atoms.veska_selection, XCB_CURRENT_TIME);
    flush(s);
}

// The length is in 4-byte units: 536870911 of them are 2147483644 bytes, which still fits a signed
// 32-bit count. The read does not delete the property; callers do that themselves, since in INCR
// the deletion is a signal to the owner. The caller frees the reply, which is null on failure.
xcb_get_property_reply_t* get_whole(State& s, Atom property) {
    auto& x = api();
    return x.xcb_get_property_reply(
        s.conn, x.xcb_get_property(s.conn, 0, s.selection_window, property, 0, 0, 536870911), nullptr);
}

// The span points into the reply and dies with it, so callers copy before freeing. A negative
// length is taken as empty instead of becoming a huge size.
std::span<const std::uint8_t> value_of(xcb_get_property_reply_t* r) {
    auto& x = api();
    int n = x.xcb_get_property_value_length(r);
    return {static_cast<const std::uint8_t*>(x.xcb_get_property_value(r)), static_cast<std::size_t>(std::max(n, 0))};
}

// The receiving side of INCR: delete the property, wait for a new value, append it, delete again,
// until a value of length zero arrives. Pieces of 261116, 261116, 77768 and 0 bytes give a result
// of 600000. Any failure returns nothing instead of the part received so far.
Bytes_Result read_incr(State& s, Atom property, std::pmr::memory_resource* a) {
    auto& x = api();
    std::pmr::vector<std::uint8_t> buffer(a);
    buffer.reserve(65536);
    // Deleting the INCR announcement tells the owner to send the first piece.
    x.xcb_delete_property(s.conn, s.selection_window, property);
    flush(s);
    std::int64_t start = now_ms(), last = start;
    for (;;) {
        std::int64_t now = now_ms();
        if (now - last > incr_stall_ms) {
            debugf(s, "INCR in: the owner stopped after %zu bytes", buffer.size());
            return {};
        }
        // The size is tested before the next piece is read, so the buffer can pass the limit by
        // one piece before the read is given up.
        if (now - start > incr_total_ms || buffer.size() > incr_max_bytes) {
            debugf(s, "INCR in: given up after %zu bytes", buffer.size());
            return {};
        }
        bool broken = false;
        xcb_generic_event_t* ev = next_event(s, broken);
        if (broken) return {};
        if (!ev) continue;
        if ((ev->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            auto& e = *reinterpret_cast<const xcb_property_notify_event_t*>(ev);
            if (e.window == s.selection_window && e.atom == property) {
                // Our own deletions are reported on this window too; only a new value means that a
                // piece has arrived.
                bool fresh = e.state == XCB_PROPERTY_NEW_VALUE;
                std::free(ev);
                if (!fresh) continue;
                xcb_get_property_reply_t* r = get_whole(s, property);
                if (!r) return {};
                auto piece = value_of(r);
                // A value of length zero is the owner's end mark. It is deleted as well, which
                // completes the exchange.
                if (piece.empty()) {
                    std::free(r);
                    x.xcb_delete_property(s.conn, s.selection_window, property);
                    flush(s);
                    debugf(s, "INCR in: %zu bytes", buffer.size());
                    return {.bytes = std::move(buffer), .ok = true};
                }
                buffer.insert(buffer.end(), piece.begin(), piece.end());
                std::free(r);
                // Asks for the next piece, so it must come after this one has been fetched; the
                // time below then restarts the stall limit.
                x.xcb_delete_property(s.conn, s.selection_window, property);
                flush(s);
                last = now_ms();
                continue;
            }
        }
        // Everything else keeps being handled, so an outgoing transfer or a window's
        // state is not held up by this one.
        dispatch_event(s, ev);
        std::free(ev);
    }
}

// `owned` is indexed by the enum, Clipboard at 0 and Primary at 1. The pointer stays good, but the
// items behind it change with the next selection_set or selection_clear.
Owned* owned_active(State& s, Selection which) {
    Owned& o = s.owned[static_cast<std::size_t>(which)];
    return o.active ? &o : nullptr;
}

Text_Result selection_get(State& s, Selection which, std::pmr::memory_resource* a) {
    Text_Result out{.text = std::pmr::string(a), .ok = false};
    if (!s.selection_window) return out;
    // While we own the selection, the answer comes from our own copies without going through the
    // server. If none of them is text the read fails at once.
    if (Owned* o = owned_active(s, which)) {
        for (const Clip_Item& i : o->items)
            if (is_text(i.mime)) {
                out.text.assign(i.data.begin(), i.data.end());
                out.ok = true;
                break;
            }
        return out;
    }
    // UTF-8 is asked for first. A refusal, a time-out or an empty value moves on to STRING.
    for (Atom target : {s.atoms.utf8_string, predefined::string}) {
        if (!target) continue;
        auto r = convert_and_wait(s, atom_of(s, which), target, a);
        if (!r.ok) continue;
        out.text.assign(r.bytes.begin(), r.bytes.end());
        out.ok = true;
        return out;
    }
    return out;
}

Clip_Item text_item(std::string_view text) {
    return {.mime = "text/plain;charset=utf-8", .data = {text.begin(), text.end()}, .later = nullptr};
}

}  // namespace

// Leaves 1024 bytes of the largest request for its header and keeps the result between 4096 and
// 1048576. For example, 65535 units are 262140 bytes and give 261116; 4194303 units are cut to
// 1048576. A maximum of 0, which xcb reports for a failed connection, gives 65536. The product is
// taken in 64 bits because it can exceed 32.
std::size_t chunk_limit(std::uint32_t max_request_units) {
    if (max_request_units == 0) return 65536;
    std::uint64_t bytes = std::uint64_t{max_request_units} * 4;
    // Without the test, a small maximum would wrap round to a huge number in the unsigned
    // subtraction.
    bytes = bytes > 1024 ? bytes - 1024 : 0;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(bytes, 4096, 1048576));
}

// Gives 0 for a name that cannot be an atom: an empty one, or one longer than the 16-bit length
// field of the intern request allows.
Atom selection_atom(State& s, std::string_view mime) {
    if (mime == "UTF8_STRING") return s.atoms.utf8_string;
    if (mime == "text/plain;charset=utf-8") return s.atoms.text_plain_utf8;
    if (mime.empty() || mime.size() > 0xffff) return 0;
    return intern_atom(s, mime);
}

// Creates the unseen 1x1 window that owns our selections and receives converted data. Until it
// exists, reads come back empty and selection_set returns false.
void clipboard_start(State& s) {
    if (!s.screen || !s.conn) return;
    auto& x = api();
    s.selection_window = x.xcb_generate_id(s.conn);
    // read_incr depends on this mask: without it no piece of an incoming transfer would be
    // noticed.
    std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    x.xcb_create_window(s.conn, XCB_COPY_FROM_PARENT, s.selection_window, s.screen->root, 0, 0, 1, 1, 0,
                        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    flush(s);
    debugf(s, "selection window %u", s.selection_window);
}

void selections_release(State& s) {
    for (Owned& o : s.owned) {
        owned_free(o);
        // clear() keeps the capacity; swapping with an empty vector frees it.
        std::vector<Clip_Item>().swap(o.items);
    }
    std::vector<Incr_Out>().swap(s.incr_out);
    // Only the loop's reference is dropped. A thread still waiting is not joined; it finishes with
    // its own reference and descriptor and then frees the record.
    if (Selection_Wait* w = s.selection_wait) {
        s.selection_wait = nullptr;
        wait_drop(w);
    }
    if (s.selection_window && s.conn) api().xcb_destroy_window(s.conn, s.selection_window);
    s.selection_window = 0;
}

// Replaces the stored items, then claims the selection. The old items go first, so `items` must
// not point into them, and the caller must keep its own references to each `later` during the
// call.
bool selection_set(State& s, Selection which, std::span<const Clip_Item> items) {
    if (!s.selection_window || items.empty()) return false;
    Owned& o = s.owned[static_cast<std::size_t>(which)];
    owned_free(o);
    for (const Clip_Item& i : items) {
        clip_later_hold(i.later);
        o.items.push_back(i);
        // Only bytes already present can be repaired; the output of a `later` is not checked here.
        if (!i.later && is_text(i.mime)) ostel::ucd::make_valid_utf8(o.items.back().data);  // text goes out as UTF-8
    }
    o.active = true;
    auto& x = api();
    Atom selection = atom_of(s, which);
    x.xcb_set_selection_owner(s.conn, s.selection_window, selection, XCB_CURRENT_TIME);
    flush(s);
    // SetSelectionOwner has no reply, so the only way to learn whether the claim held is to ask
    // who the owner is now. A failed query counts as owner 0 and so as a failure.
    xcb_get_selection_owner_reply_t* r =
        x.xcb_get_selection_owner_reply(s.conn, x.xcb_get_selection_owner(s.conn, selection), nullptr);
    std::uint32_t owner = r ? r->owner : 0;
    std::free(r);
    if (owner != s.selection_window)
        debugf(s, "%s: the server gave the selection to window %u instead", name_of(which), owner);
    return owner == s.selection_window;
}

void selection_clear(State& s, const xcb_selection_clear_event_t& e) {
    auto which = selection_of(s, e.selection);
    // Only a loss by our selection window counts; for any other owner or selection the items are
    // kept.
    if (!which || e.owner != s.selection_window) return;
    owned_free(s.owned[static_cast<std::size_t>(*which)]);
    debugf(s, "%s: another client took it", name_of(*which));
}

void selection_request(State& s, const xcb_selection_request_event_t& r) {
    if (r.selection != 0 && r.selection == s.atoms.xdnd_selection && s.drag_active) {
        drag_serve(s, r);
        return;
    }
    // Older clients may leave the property as 0; the convention is then to use the target atom as
    // the property.
    Atom property = r.property ? r.property : r.target;
    auto which = selection_of(s, r.selection);
    Owned* o = which ? owned_active(s, *which) : nullptr;
    if (!o) {
        selection_notify(s, r, 0);
        return;
    }
    // TARGETS lists what can be asked for. One "text/plain;charset=utf-8" item gives TARGETS,
    // UTF8_STRING, STRING, TEXT and its own type.
    if (r.target != 0 && r.target == s.atoms.targets) {
        std::vector<Atom> list;
        // Skips types that could not be interned and duplicates, such as two items of the same
        // type.
        auto add = [&](Atom a) {
            if (a != 0 && std::find(list.begin(), list.end(), a) == list.end()) list.push_back(a);
        };
        add(s.atoms.targets);
        if (std::any_of(o->items.begin(), o->items.end(), [](const Clip_Item& i) { return is_text(i.mime); })) {
            add(s.atoms.utf8_string);
            add(predefined::string);
            add(s.atoms.text);
        }
        for (const Clip_Item& i : o->items) add(selection_atom(s, i.mime));
        change(s, r.requestor, property, predefined::atom, 32, list.size(), list.data());
        selection_notify(s, r, property);
        return;
    }
    // Items still being made are looked for first, by their exact type, since their bytes are not
    // in `data` yet. The answer is deferred to the wait thread, or refused at once if that cannot
    // be started.
    for (const Clip_Item& i : o->items) {
        if (!i.later || selection_atom(s, i.mime) != r.target) continue;
        if (!selection_wait(s, r, property, i.later)) selection_notify(s, r, 0);
        return;
    }
    const std::vector<std::uint8_t>* data = owned_for(s, *o, r.target);
    if (!data) {
        selection_notify(s, r, 0);
        return;
    }
    selection_answer(s, r, property, *data);
}

// Sends the next step of a transfer each time the requestor deletes the property. With pieces of
// 261116 bytes, 600000 bytes go out as 261116, 261116 and 77768, and the fourth deletion after
// those of the announcement and first two pieces brings the empty end mark.
bool incr_property_deleted(State& s, const xcb_property_notify_event_t& e) {
    if (e.state != XCB_PROPERTY_DELETE) return false;
    for (Incr_Out& o : s.incr_out) {
        if (!o.active || o.requestor != e.window || o.property != e.atom) continue;
        if (o.offset >= o.data.size()) {
            change(s, o.requestor, o.property, o.type, 8, 0, nullptr);
            flush(s);
            debugf(s, "INCR out: finished, %zu bytes", o.data.size());
            // Frees the data and the slot. When the requestor deletes the end mark, this transfer
            // no longer matches.
            o = Incr_Out{};
            return true;
        }
        std::size_t piece = std::min(chunk(s), o.data.size() - o.offset);
        change(s, o.requestor, o.property, o.type, 8, piece, o.data.data() + o.offset);
        flush(s);
        o.offset += piece;
        return true;
    }
    return false;
}

// Runs on the loop thread, so the answer is sent from there and not from the wait thread.
void selection_wait_check(State& s) {
    Selection_Wait* w = s.selection_wait;
    if (!w || !w->done.load(std::memory_order_acquire)) return;
    // Cleared before answering, so that another request can start waiting.
    s.selection_wait = nullptr;
    std::span<const std::uint8_t> data = w->later->wait ? w->later->wait(*w->later) : std::span<const std::uint8_t>{};
    selection_answer(s, w->request, w->property, data);
    debugf(s, "selection: the form it waited for went out, %zu bytes", data.size());
    // Dropped last, because `data` is only a view and the record's reference keeps `later` alive
    // until the bytes have been copied out.
    wait_drop(w);
}

Bytes_Result read_selection_property(State& s, Atom property, std::pmr::memory_resource* a) {
    auto& x = api();
    xcb_get_property_reply_t* r = get_whole(s, property);
    if (!r) return {};
    // The type INCR means that the property holds only a size hint. It is left in place here,
    // since read_incr starts the transfer by deleting it.
    if (r->type != 0 && r->type == s.atoms.incr) {
        std::free(r);
        return read_incr(s, property, a);
    }
    auto value = value_of(r);
    Bytes_Result out{.bytes = std::pmr::vector<std::uint8_t>(value.begin(), value.end(), a), .ok = !value.empty()};
    std::free(r);
    x.xcb_delete_property(s.conn, s.selection_window, property);
    flush(s);
    return out;
}

// Blocks the caller, for up to convert_timeout_ms for the answer and then, with INCR, up to about
// incr_total_ms for the data.
Bytes_Result convert_and_wait(State& s, Atom selection, Atom target, std::pmr::memory_resource* a) {
    convert(s, selection, target);
    auto property = wait_notify(s, selection, true);
    if (!property) return {};
    return read_selection_property(s, *property, a);
}

Text_Result clipboard_get(Backend& b, std::pmr::memory_resource* a) {
    return selection_get(st(b), Selection::Clipboard, a);
}

Text_Result primary_get(Backend& b, std::pmr::memory_resource* a) {
    return selection_get(st(b), Selection::Primary, a);
}

bool clipboard_set(Backend& b, std::string_view text) {
    Clip_Item item = text_item(text);
    // The span covers a local item, which is enough because selection_set stores a copy.
    return selection_set(st(b), Selection::Clipboard, {&item, 1});
}

bool primary_set(Backend& b, std::string_view text) {
    Clip_Item item = text_item(text);
    return selection_set(st(b), Selection::Primary, {&item, 1});
}

bool clipboard_set_data(Backend& b, std::span<const Clip_Item> items) {
    return selection_set(st(b), Selection::Clipboard, items);
}

std::pmr::vector<std::pmr::string> clipboard_types(Backend& b, std::pmr::memory_resource* a) {
    State& s = st(b);
    std::pmr::vector<std::pmr::string> out(a);
    if (!s.selection_window) return out;
    // Our own items are listed by MIME type alone; another owner's list can also hold names such
    // as UTF8_STRING.
    if (Owned* o = owned_active(s, Selection::Clipboard)) {
        for (const Clip_Item& i : o->items) out.emplace_back(i.mime);
        return out;
    }
    if (!s.atoms.targets) return out;
    convert(s, s.atoms.clipboard, s.atoms.targets);
    auto property = wait_notify(s, s.atoms.clipboard, false);
    if (!property) return out;
    std::pmr::unsynchronized_pool_resource scratch(s.allocator);
    auto atoms = prop_atoms(s, s.selection_window, *property, &scratch);
    api().xcb_delete_property(s.conn, s.selection_window, *property);
    auto& x = api();
    std::pmr::vector<xcb_get_atom_name_cookie_t> cookies(&scratch);
    // All requests go out before the first reply is awaited, so the names cost about one round
    // trip instead of one per atom.
    for (Atom t : atoms) cookies.push_back(x.xcb_get_atom_name(s.conn, t));
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        xcb_get_atom_name_reply_t* r = x.xcb_get_atom_name_reply(s.conn, cookies[i], nullptr);
        if (!r) continue;
        std::string_view name(x.xcb_get_atom_name_name(r),
                              static_cast<std::size_t>(x.xcb_get_atom_name_name_length(r)));
        // The name is not null-terminated and lies inside the reply, so it is copied by its length
        // before the reply is freed. TARGETS is left out because it is a query and not a data
        // format.
        if (atoms[i] != s.atoms.targets && !name.empty()) out.emplace_back(name);
        std::free(r);
    }
    return out;
}

// Our own data is copied into the caller's memory, so the result stays good when the selection
// changes. Otherwise the type is converted by its owner.
Bytes_Result clipboard_get_data(Backend& b, std::string_view mime, std::pmr::memory_resource* a) {
    State& s = st(b);
    if (!s.selection_window) return {};
    if (Owned* o = owned_active(s, Selection::Clipboard)) {
        const std::vector<std::uint8_t>* data = owned_for(s, *o, selection_atom(s, mime));
        if (!data) return {};
        return copy_bytes(*data, a);
    }
    Atom target = selection_atom(s, mime);
    if (!target) return {};
    return convert_and_wait(s, s.atoms.clipboard, target, a);
}

}  // namespace platform::x11
