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

namespace tanvo_shelld {

inline constexpr std::size_t audio_max_channels = 32;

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
