// The helper's command line and the choices made from it.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace transcribe {

inline constexpr std::string_view usage =
    "usage: tanvo-transcribe --model FILE [--vad FILE] [--language en|auto] [--threads N] [--quick] [--hint TEXT]";

// The last line of a failed run: "ERR code message", and the exit status.
struct Refusal {
    int code = 1;
    std::string message;
};

struct Settings {
    std::string model, vad, language = "en", hint;
    int threads = 0;  // 0: choose
    bool quick = false, has_hint = false;
};

// The arguments after the program's name; a later repetition of an option wins.
std::expected<Settings, Refusal> parse_args(std::span<const std::string_view> args);
// "--threads" read as a base-10 prefix; anything not positive is 0.
int threads_arg(std::string_view text);
// The worker threads for an asked count: itself when positive, else half the processors
// (1 on up to three), at most 8.
int threads_for(int asked, long processors);
// With "--quick": the audio context that covers `samples` (20 ms frames plus 128), or 0
// (the model's full context) when that passes 1,499.
int quick_audio_ctx(std::size_t samples);

}  // namespace transcribe
