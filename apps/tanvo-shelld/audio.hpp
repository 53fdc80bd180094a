// Audio: a PipeWire client on the daemon's loop. The default output and input with their
// volume, mute and port, the device lists, the output modes of the sound cards and the
// programs recording, on org.tanvo.Shell1.Audio; volume, mute, default and mode requests
// are written back as PipeWire parameters and metadata.
#pragma once

#include "apps/tanvo-shelld/shelld.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct spa_pod;

namespace tanvo_shelld {

inline constexpr std::size_t audio_max_channels = 32;

// Volumes as PipeWire reports them: linear amplitude per channel.
struct audio_volume {
    bool known = false;  // channel volumes were read
    std::vector<float> channels;
    bool mute = false;
    bool operator==(const audio_volume&) const = default;
};

// What a sound card tells of itself through its parameters: its active routes (the card's
// own volume controls), its profiles (output modes) and its enumerated routes (ports, with
// the display connected through them).
struct audio_route {
    std::int32_t index = 0, device = 0;
    std::uint32_t direction = 1;  // 1 output, 0 input
    audio_volume vol;
    std::string description;
};
struct audio_profile {
    std::int32_t index = 0;
    std::string name, description;
    std::uint32_t available = 0;  // 0 unknown, 1 no, 2 yes
    std::int32_t sinks = 0;
    bool operator==(const audio_profile&) const = default;
};
struct audio_port {
    std::int32_t index = 0;
    std::uint32_t direction = 1;
    std::string monitor;
    std::vector<std::int32_t> profiles;
    bool operator==(const audio_port&) const = default;
};
struct audio_card {
    std::optional<std::string> name, description;
    std::int32_t active = -1;  // the active profile, -1 until known
    std::vector<audio_route> routes;
    std::vector<audio_profile> profiles;
    std::vector<audio_port> ports;
};

enum class audio_card_change : std::uint8_t { None, Volume, Modes };
// Takes in one of the card's Profile, EnumProfile, EnumRoute or Route parameters: what
// it changed of what is published.
audio_card_change audio_card_param(audio_card& card, std::uint32_t id, const spa_pod* param);
// Whether the card offers the profile as an output mode: the active one, or one with an
// output that isn't "off", "pro-audio" or unavailable.
bool audio_offered(const audio_profile& p, const audio_card& card);
// The display connected through the card for a profile: the first output port of the
// profile that names one; empty when none does.
std::string audio_display_of(const audio_card& card, const audio_profile& p);

// The published value of channel volumes: the cube root of the loudest (0 without any).
double audio_published_volume(std::span<const float> channels);
// The channels that set `target` (clamped to 0…1, published scale) while keeping the
// balance between `current` channels; std::nullopt for a target that isn't finite.
std::optional<std::vector<float>> audio_channels_for(std::span<const float> current, double target);
// The "name" of a default-device metadata value ({ "name": "…" }) when it is a non-empty
// string shorter than 256 bytes.
std::optional<std::string> audio_default_name(const char* json);

int audio_init(shelld* s);
void audio_finish();

}  // namespace tanvo_shelld
