// tanvo-transcribe: one recording on standard input, its text on standard output as
// SEG, PROGRESS, LANG, DONE and ERR lines (README.md has the protocol).
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <ggml-backend.h>
#include <whisper.h>

#include "apps/transcribe/options.hpp"
#include "apps/transcribe/samples.hpp"

namespace {

int g_progress = -1;     // the last progress value written
long long g_end_cs = 0;  // the input's length in hundredths of a second

// The recogniser's times are where its timestamp tokens fall in a 30-second window, which
// can lie past the end of a shorter input: they are kept inside the input.
long long inside(long long t) {
    return t < 0 ? 0 : t > g_end_cs ? g_end_cs : t;
}

int say_err(const transcribe::Refusal& r) {
    std::printf("ERR %d %s\n", r.code, r.message.c_str());
    std::fflush(stdout);
    return r.code;
}

void discard_log(ggml_log_level, const char*, void*) {}

void on_segments(whisper_context*, whisper_state* state, int n_new, void*) {
    const int total = whisper_full_n_segments_from_state(state);
    for (int i = total - n_new; i < total; ++i) {
        if (i < 0) continue;
        std::string text = whisper_full_get_segment_text_from_state(state, i);
        for (char& c : text)
            if (c == '\n' || c == '\r') c = ' ';
        const long long t0 = inside(whisper_full_get_segment_t0_from_state(state, i));
        const long long t1 = inside(whisper_full_get_segment_t1_from_state(state, i));
        std::printf("SEG %lld %lld %s\n", t0, t1 < t0 ? t0 : t1, text.c_str());
    }
    std::fflush(stdout);
}

void on_progress(whisper_context*, whisper_state*, int progress, void* user) {
    int* last = static_cast<int*>(user);
    // The recogniser's count can run past 100 near the end of the input.
    progress = progress < 0 ? 0 : progress > 100 ? 100 : progress;
    if (progress == *last) return;
    *last = progress;
    std::printf("PROGRESS %d\n", progress);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    auto settings = transcribe::parse_args(args);
    if (!settings) return say_err(settings.error());
    const transcribe::Settings& s = *settings;
    const int threads = transcribe::threads_for(s.threads, sysconf(_SC_NPROCESSORS_ONLN));
    if (!s.quick) (void)setpriority(PRIO_PROCESS, 0, 10);

    if (!std::getenv("TQ_TRANSCRIBE_LOG")) whisper_log_set(discard_log, nullptr);
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, 4095);
    if (n < 1) return say_err({1, "can't find its own folder"});
    std::string folder(exe, std::size_t(n));
    folder.resize(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));
    ggml_backend_load_all_from_path(folder.empty() ? "/" : folder.c_str());
    // A helper run from where it was built has no back-ends beside it: the library's own
    // then, since with none at all loading a model aborts the process.
    if (ggml_backend_dev_count() == 0) ggml_backend_load_all();

    whisper_context_params cp = whisper_context_default_params();
    cp.use_gpu = false;
    whisper_context* ctx = whisper_init_from_file_with_params(s.model.c_str(), cp);
    if (!ctx) return say_err({2, "the speech model wouldn't load"});

    auto samples = transcribe::read_samples(STDIN_FILENO);
    if (!samples) {
        whisper_free(ctx);
        return say_err(samples.error());
    }

    g_end_cs = (long long)(samples->count / 160);
    whisper_full_params p =
        whisper_full_default_params(s.quick ? WHISPER_SAMPLING_GREEDY : WHISPER_SAMPLING_BEAM_SEARCH);
    p.n_threads = threads;
    p.translate = false;
    p.print_special = p.print_progress = p.print_realtime = p.print_timestamps = false;
    p.suppress_blank = true;
    p.suppress_nst = true;
    p.language = s.language.c_str();
    p.detect_language = false;
    if (s.quick)
        if (int ac = transcribe::quick_audio_ctx(samples->count); ac > 0) p.audio_ctx = ac;
    if (s.has_hint) p.initial_prompt = s.hint.c_str();
    p.new_segment_callback = on_segments;
    p.new_segment_callback_user_data = nullptr;
    p.progress_callback = on_progress;
    p.progress_callback_user_data = &g_progress;
    if (!s.vad.empty()) {
        p.vad = true;
        p.vad_model_path = s.vad.c_str();
    }
    if (whisper_full(ctx, p, samples->data.get(), int(samples->count)) != 0) {
        whisper_free(ctx);
        return say_err({1, "it couldn't be written out"});
    }
    if (s.language == "auto") {
        const char* lang = whisper_lang_str(whisper_full_lang_id(ctx));
        std::printf("LANG %s\n", lang ? lang : "und");
    }
    std::printf("DONE\n");
    std::fflush(stdout);
    whisper_free(ctx);
    return 0;
}
