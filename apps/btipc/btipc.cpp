/*
 * Turns a dictionary of properties into a Bt, and device kinds into words to show. Properties are
 * looked up by name, while the members of a device structure are taken by position. Whatever is
 * missing or of another type leaves the field's default, so one odd value does not spoil the rest.
 */
#include "apps/btipc/btipc.hpp"

#include "apps/shellipc/shellipc.hpp"

namespace btipc {

namespace {

// Null stands for a missing value here, and it reads as false like a value of another type.
bool flag(const dbus::Value* v) {
    const bool* b = v ? dbus::as<bool>(*v) : nullptr;
    return b && *b;
}

Device device_of(const dbus::Struct& s) {
    Device d;
    // Null past the end, so a structure with too few members keeps the defaults for the others.
    auto field = [&](std::size_t i) -> const dbus::Value* { return i < s.fields.size() ? &s.fields[i] : nullptr; };
    if (auto* v = field(0)) d.address = shellipc::text(*v);
    if (auto* v = field(1)) d.name = shellipc::text(*v);
    if (auto* v = field(2)) d.kind = shellipc::text(*v);
    d.paired = flag(field(3));
    d.connected = flag(field(4));
    if (auto* v = field(5))
        if (auto* b = dbus::as<std::uint8_t>(*v)) d.battery = *b;
    return d;
}

}  // namespace

Bt read(const dbus::Dict& props) {
    Bt bt;
    // Set without looking at props: an empty dictionary also gives ok.
    bt.ok = true;
    bt.available = flag(shellipc::property(props, "Available"));
    bt.powered = flag(shellipc::property(props, "Powered"));
    bt.blocked = flag(shellipc::property(props, "Blocked"));
    bt.discovering = flag(shellipc::property(props, "Discovering"));
    if (const dbus::Value* v = shellipc::property(props, "Devices"))
        if (auto* list = dbus::as<dbus::Array>(*v))
            for (const dbus::Value& item : list->items)
                if (const dbus::Struct* s = dbus::as_struct(item)) bt.devices.push_back(device_of(*s));
    return bt;
}

std::string_view kind_word(std::string_view kind) {
    static constexpr std::pair<std::string_view, std::string_view> words[] = {
        {"audio-headphones", "Headphones"}, {"audio-headset", "Headphones"},   {"audio-card", "Speaker"},
        {"audio-speakers", "Speaker"},      {"input-mouse", "Mouse"},          {"input-keyboard", "Keyboard"},
        {"input-gaming", "Game controller"}, {"input-tablet", "Drawing tablet"}, {"phone", "Phone"},
        {"computer", "Computer"},           {"video-display", "Display"},      {"printer", "Printer"},
        {"camera-photo", "Camera"},         {"camera-video", "Camera"},        {"multimedia-player", "Media player"},
    };
    // The match is exact, case included. The words are literals, so the returned view stays valid.
    for (auto [k, w] : words)
        if (k == kind) return w;
    return {};
}

}  // namespace btipc
