/*
 * Turns the argument list into a Settings or a Refusal of code 3, and does the arithmetic behind
 * the thread count and the audio context. Parsing never looks at the machine: it stores 0 for an
 * unset thread count, and the caller passes that with the processor count to `threads_for`.
 */
#include "apps/transcribe/options.hpp"

#include <cstdlib>

namespace transcribe {

namespace {
constexpr long max_threads = 1024;  // more would only make the recogniser fail
}

int threads_arg(std::string_view text) {
    const std::string copy(text);
    const long v = std::strtol(copy.c_str(), nullptr, 10);  // a prefix; text that is no number reads 0
    if (v <= 0) return 0;
    // strtol gives LONG_MAX for a number too big for a long, so that ends at the cap too.
    return v > max_threads ? max_threads : int(v);
}

int threads_for(int asked, long processors) {
    if (asked > 0) return asked;
    if (processors <= 1) return 1;
    const long half = processors / 2;
    return half > 8 ? 8 : int(half < 1 ? 1 : half);
}

int quick_audio_ctx(std::size_t samples) {
    // 439,039 samples give 1,371 + 128 = 1,499, the last value kept; one sample more gives 1,500
    // and so 0.
    const std::size_t ctx = samples / 320 + 128;
    return ctx <= 1499 ? int(ctx) : 0;
}

std::expected<Settings, Refusal> parse_args(std::span<const std::string_view> args) {
    const Refusal no_model{3, "no --model"}, bad{3, std::string(usage)};
    if (args.empty()) return std::unexpected(no_model);
    Settings s;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--quick") {
            s.quick = true;
            continue;
        }
        if (i + 1 == args.size()) return std::unexpected(bad);  // a value option without its value, a stray word
        const std::string_view v = args[i + 1];
        if (a == "--model")
            s.model = v;
        else if (a == "--vad")
            s.vad = v;
        else if (a == "--language")
            s.language = v;
        else if (a == "--threads")
            s.threads = threads_arg(v);
        else if (a == "--hint")
            s.hint = v, s.has_hint = true;
        else
            return std::unexpected(bad);
        // Steps over the value, so in "--hint --quick" the second word is the hint's text.
        ++i;
    }
    if (s.model.empty()) return std::unexpected(no_model);
    return s;
}

}  // namespace transcribe
