// The primary selection (primary-selection-unstable-v1): the second, text-only clipboard
// that selecting offers and a middle click pastes, through the clipboard's pipes.
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>

#include "ostel/ucd/ucd.hpp"
#include "platform/wayland/state.hpp"

namespace platform::wayland {

namespace {

// Accepts null, so callers can pass an empty slot. Once the display is gone the protocol object is
// left alone and just the memory is freed. The caller must clear its own pointer afterwards.
void primary_offer_free(State& s, Primary_Offer* o) {
    if (!o) return;
    if (s.display && o->offer) wl::zwp_primary_selection_offer_v1_destroy(o->offer);
    delete o;
}

// Runs once per announced type and fills the list that primary_get searches. A null type is kept
// as an empty string.
void on_primary_offer_mime(void* data, wl::Zwp_Primary_Selection_Offer_V1*, const char* mime) {
    static_cast<Primary_Offer*>(data)->mimes.emplace_back(mime ? mime : "");
}
const wl::Zwp_Primary_Selection_Offer_V1_Listener primary_offer_listener{on_primary_offer_mime};

// An offer is announced before its types and before the selection event that names it, so it waits
// in the pending list. The listener has to be attached here, or the type events that follow would
// be lost.
void on_primary_offer(void* data, wl::Zwp_Primary_Selection_Device_V1*, wl::Zwp_Primary_Selection_Offer_V1* offer) {
    State& s = state_data(data);
    auto* o = new Primary_Offer{.backend = &s, .offer = offer};
    wl::add_listener(offer, &primary_offer_listener, o);
    s.pending_primary_offers.push_back(o);
}

// The previous offer is freed first, whether a new one follows or a null offer clears the
// selection.
void on_primary_selection(void* data, wl::Zwp_Primary_Selection_Device_V1*, wl::Zwp_Primary_Selection_Offer_V1* offer) {
    State& s = state_data(data);
    primary_offer_free(s, s.primary_offer);
    s.primary_offer = nullptr;
    auto& pending = s.pending_primary_offers;
    if (offer) {
        auto it = std::ranges::find_if(pending, [&](Primary_Offer* o) { return o->offer == offer; });
        if (it != pending.end()) {
            // Ownership moves from the pending list to primary_offer. The last entry fills the
            // gap, so order is not kept: taking A from {A, B, C} leaves {C, B}.
            s.primary_offer = *it;
            *it = pending.back();
            pending.pop_back();
        }
    }
    debugf(s, "primary: selection %s", s.primary_offer ? "offered" : "cleared");
}
const wl::Zwp_Primary_Selection_Device_V1_Listener primary_device_listener{on_primary_offer, on_primary_selection};

void on_primary_send(void* data, wl::Zwp_Primary_Selection_Source_V1* source, const char*, std::int32_t fd) {
    State& s = state_data(data);
    // Whatever type was asked for, the text is what there is.
    Clip_Item item{{}, std::vector<std::uint8_t>(s.primary_text.begin(), s.primary_text.end()), nullptr};
    // The descriptor is closed here when the request is for a source that is no longer current or
    // when pipe_write returns false; after true, closing it is left to pipe_write.
    if (source != s.primary_source || !pipe_write(fd, item)) close(fd);
}

// The cancelled source is destroyed in either case, but the text is dropped just when that source
// is still the current one, so newer text survives.
void on_primary_cancelled(void* data, wl::Zwp_Primary_Selection_Source_V1* source) {
    State& s = state_data(data);
    wl::zwp_primary_selection_source_v1_destroy(source);
    if (source != s.primary_source) return;
    s.primary_source = nullptr;
    std::string().swap(s.primary_text);
}
const wl::Zwp_Primary_Selection_Source_V1_Listener primary_source_listener{on_primary_send, on_primary_cancelled};

}  // namespace

// Does nothing until both the manager and the seat are known, and nothing again once the device
// exists, so repeated calls are harmless.
void primary_init(State& s) {
    if (!s.primary_manager || !s.seat || s.primary_device) return;
    s.primary_device = wl::zwp_primary_selection_device_manager_v1_get_device(s.primary_manager, s.seat);
    wl::add_listener(s.primary_device, &primary_device_listener, &s);
}

// Protocol objects are destroyed only while the display exists, but pointers, text and offers are
// cleared either way. Afterwards primary_get finds nothing and primary_set returns false.
void primary_release(State& s) {
    if (s.display && s.primary_source) wl::zwp_primary_selection_source_v1_destroy(s.primary_source);
    s.primary_source = nullptr;
    std::string().swap(s.primary_text);
    primary_offer_free(s, s.primary_offer);
    s.primary_offer = nullptr;
    for (auto* o : s.pending_primary_offers) primary_offer_free(s, o);
    std::vector<Primary_Offer*>().swap(s.pending_primary_offers);  // the state outlives the connection
    if (s.display) {
        if (s.primary_device) wl::zwp_primary_selection_device_v1_destroy(s.primary_device);
        if (s.primary_manager) wl::zwp_primary_selection_device_manager_v1_destroy(s.primary_manager);
    }
    s.primary_device = nullptr;
    s.primary_manager = nullptr;
}

Text_Result primary_get(Backend& b, std::pmr::memory_resource* alloc) {
    State& s = st(b);
    Text_Result r{std::pmr::string(alloc), false};
    // While this program owns the selection the answer comes from memory. Going through a pipe
    // would need on_primary_send to be dispatched while this call is waiting for the data.
    if (s.primary_source) {
        r.text = s.primary_text;
        r.ok = true;
        return r;
    }
    if (!s.primary_offer) return r;
    const auto& offered = s.primary_offer->mimes;
    // The order of text_mimes decides which type wins, not the order in which the other side
    // offered them.
    auto mime = std::ranges::find_if(
        text_mimes, [&](std::string_view m) { return std::ranges::find(offered, m) != offered.end(); });
    if (mime == std::end(text_mimes)) return r;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return r;
    wl::zwp_primary_selection_offer_v1_receive(s.primary_offer->offer, std::string(*mime).c_str(), fds[1]);
    // Our copy of the write end must be closed before reading, or the pipe would never report its
    // end. The flush must also come first, since the other program cannot write until the request
    // reaches it.
    close(fds[1]);
    flush(s);
    auto got = pipe_read(fds[0], alloc);
    close(fds[0]);
    r.text.assign(reinterpret_cast<const char*>(got.bytes.data()), got.bytes.size());
    r.ok = got.ok;
    return r;
}

// With no device, manager or input serial, the call fails and leaves the current selection as it
// was. If creating the source fails, the old source and text are already gone.
bool primary_set(Backend& b, std::string_view text) {
    State& s = st(b);
    if (!s.primary_device || !s.primary_manager || s.input_serial == 0) return false;
    if (s.primary_source) wl::zwp_primary_selection_source_v1_destroy(s.primary_source);
    s.primary_source = nullptr;
    std::string().swap(s.primary_text);
    auto* source = wl::zwp_primary_selection_device_manager_v1_create_source(s.primary_manager);
    if (!source) return false;
    wl::add_listener(source, &primary_source_listener, &s);
    s.primary_source = source;
    // The text is converted once here, so pastes within this program and in others get the same
    // bytes.
    s.primary_text = ostel::ucd::valid_utf8(text);
    for (std::string_view mime : text_mimes)
        wl::zwp_primary_selection_source_v1_offer(source, std::string(mime).c_str());
    wl::zwp_primary_selection_device_v1_set_selection(s.primary_device, source, s.input_serial);
    flush(s);
    return true;
}

}  // namespace platform::wayland
