// The cues on which the media programs pause, and the watcher that posts them.
#pragma once

#include <cstdint>
#include <functional>

namespace pausecue {

enum class Cue : std::uint8_t { Headphones_Gone, Sleeping };

using Post = std::function<void(Cue)>;
// Starts watching, the first time it is called in a process (later calls do nothing);
// `post` then carries each cue to the program, from the watcher's own threads.
void watch(Post post);

}  // namespace pausecue
