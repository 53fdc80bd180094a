// The shell services daemon's Bluetooth state as its org.tanvo.Shell1.Bluetooth properties
// give it: whether there is an adapter, whether it is on or switched off by rfkill, and the
// devices it knows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbus/value.hpp"

namespace btipc {

inline constexpr std::string_view interface = "org.tanvo.Shell1.Bluetooth";

struct Device {
    std::string address, name;
    std::string kind;  // BlueZ's icon name ("audio-headset"); may be empty
    bool paired = false, connected = false;
    int battery = 0;  // per cent; 255 when the device tells none
};

struct Bt {
    bool ok = false;         // the daemon answered
    bool available = false;  // BlueZ runs and there is an adapter
    bool powered = false, blocked = false, discovering = false;
    std::vector<Device> devices;  // in the daemon's order
};

// The snapshot a GetAll dictionary gives (`ok` set). A property of another type than the
// daemon's reads as false, empty or 0; other properties are passed over.
Bt read(const dbus::Dict& props);

// What a device's kind is called: "Headphones" for audio-headset; empty for an unknown one.
std::string_view kind_word(std::string_view kind);

}  // namespace btipc
