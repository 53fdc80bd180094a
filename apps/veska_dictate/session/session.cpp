#include "apps/veska_dictate/session/session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <format>
#include <memory_resource>

#include "apps/conf/conf.hpp"
#include "apps/speechcore/speechcore.hpp"
#include "apps/veska_dictate/talk/talk.hpp"
#include "apps/veska_dictate/words/words.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"

namespace veska_dictate {

std::atomic<bool> g_quit{false};

std::int64_t now_ns(const Clock& clock) {
    if (clock.now_ns) return clock.now_ns(clock.ctx);
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void pause_ms(const Clock& clock, int ms) {
    if (clock.pause_ms) return clock.pause_ms(clock.ctx, ms);
    timespec ts{ms / 1000, (ms % 1000) * 1'000'000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

namespace {

std::string setting(std::string_view file, std::string_view key) {
    auto v = conf::get(speechcore::config_path(file), key);
    return v ? std::string(ostel::ucd::trim_white_space(*v)) : std::string();
}

std::string capture_reason(audio::Error e) {
    switch (e) {
        case audio::Error::No_Support:
        case audio::Error::No_Library:
        case audio::Error::No_Server:
        case audio::Error::No_Device:
        case audio::Error::Denied:
        case audio::Error::Unsupported:
        case audio::Error::Closed:
            return std::string(audio::error_message(e));
        default:
            return "the audio stream failed";
    }
}

// The configured model when it and the voice finder are ready, else the first ready of
// base.en, tiny.en and small; nullptr when none is.
const speechcore::Speech_Model* choose_model(const speechcore::Model_Table& t, const std::string& name) {
    if (!speechcore::model_ready(t.voice_finder)) return nullptr;
    for (const auto& m : t.models)
        if (m.name == name && speechcore::model_ready(m)) return &m;
    for (const char* fallback : {"base.en", "tiny.en", "small"})
        for (const auto& m : t.models)
            if (m.name == fallback && speechcore::model_ready(m)) return &m;
    return nullptr;
}

bool stopping(const Control& c) {
    return c.stop.load() || g_quit.load();
}

// Writes all of `bytes` to the helper; a full pipe is waited on in short steps so that a
// stop or SIGTERM is still noticed. False when the write failed or was given up.
bool write_samples(Control& c, int fd, const char* bytes, std::size_t n) {
    while (n > 0) {
        const ssize_t w = spawn::write_quietly(fd, bytes, n);
        if (w > 0) {
            bytes += w;
            n -= std::size_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 100) < 0 && errno != EINTR) return false;
            if (stopping(c)) return false;
            continue;
        }
        return false;
    }
    return true;
}

// Ends the helper: killed with its process group (a helper that is a script takes its
// programs with it), else waited for once its input is closed.
void end_helper(spawn::Child& h, bool kill_it) {
    if (h.in >= 0) close(h.in), h.in = -1;
    if (kill_it) kill(-h.pid, SIGKILL);  // the group outlives its leader until the reap below
    int status = 0;
    while (waitpid(h.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (h.out >= 0) close(h.out), h.out = -1;
}

// What the user is told of a helper that ended with a failure: a model it couldn't load is
// damaged, said as a missing one is; nothing when the failure was only that nothing was
// heard.
std::string failure_text(const Helper_Error& e, const speechcore::Speech_Model& model) {
    if (e.code == speechcore::model_wont_load)
        return std::format(
            "The speech model \u201c{}\u201d is damaged: download it again in Settings \u203a Dictation.", model.label);
    if (e.code == 4) return {};
    if (e.code == 0) return "Dictation couldn't start speech to text.";
    return std::format("Dictation stopped: {}", e.message);
}

// The helper's whole output; given up only on SIGTERM.
std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, 250);
        if (r < 0 && errno != EINTR) break;
        if (g_quit.load()) break;
        if (r <= 0) continue;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        out.append(buf, std::size_t(n));
    }
    return out;
}

// Idle before the compositor is told so: an event it sends on hearing "idle" finds the
// program idle, and a session it starts tells "listening" only once "idle" was told.
void finish(Control& c) {
    const std::lock_guard told(c.telling);
    c.phase.store(Phase::Idle);
    tell_state("idle");
}

void* session_thread(void* arg) {
    session(*static_cast<Control*>(arg));
    return nullptr;
}

}  // namespace

std::string source_open(Source& s, const std::string& microphone, const Clock& clock) {
    if (const char* path = std::getenv("TANVO_DICTATE_SOUND"); path && *path) {
        bool ok = false;
        std::string bytes = files::read_small_file(path, std::size_t(1) << 30, &ok);
        if (!ok) return "the stand-in sound couldn't be read";
        s.file.resize(bytes.size() / sizeof(float));
        std::memcpy(s.file.data(), bytes.data(), s.file.size() * sizeof(float));
        s.next = s.delivered = 0;
        s.started_ns = now_ns(clock);
        s.is_file = s.open = true;
        return {};
    }
    if (const char* h = std::getenv("TQ_HARNESS"); h && std::string_view(h) == "1")
        return "a test desktop doesn't touch the real microphone";
    audio::Error e = audio::capture_open(s.capture, 48'000, 1, microphone, std::pmr::get_default_resource());
    if (e != audio::Error::None && !microphone.empty()) {
        audio::stream_close(s.capture, std::pmr::get_default_resource());
        s.capture.rate = s.capture.channels = 0;
        e = audio::capture_open(s.capture, 48'000, 1, "", std::pmr::get_default_resource());
    }
    if (e != audio::Error::None) {
        audio::stream_close(s.capture, std::pmr::get_default_resource());
        return capture_reason(e);
    }
    if (s.capture.rate != 48'000 || s.capture.channels != 1) {
        audio::stream_close(s.capture, std::pmr::get_default_resource());
        return "it wouldn't record at 48 kHz";
    }
    s.is_file = false;
    s.open = true;
    return {};
}

void source_close(Source& s) {
    if (!s.open) return;
    s.open = false;
    if (s.is_file) {
        s.file = {};
        s.next = s.delivered = s.started_ns = 0;
    } else {
        audio::stream_close(s.capture, std::pmr::get_default_resource());
    }
}

std::size_t source_read(Source& s, float* out, const Clock& clock, bool& failed) {
    if (!s.open) return 0;
    if (s.is_file) {
        const std::int64_t ms = (now_ns(clock) - s.started_ns) / 1'000'000;
        std::int64_t due = ms * 48 - s.delivered;
        due = due < 0 ? 0 : due > chunk_max ? chunk_max : due;
        for (std::int64_t i = 0; i < due; ++i)
            out[i] = s.next < std::int64_t(s.file.size()) ? s.file[std::size_t(s.next++)] : 0.0f;
        s.delivered += due;
        return std::size_t(due);
    }
    const audio::Read_Result r = audio::capture_read(s.capture, std::span<float>(out, chunk_max));
    if (!r.healthy) failed = true;
    return std::size_t(r.samples);
}

int level_of(double sum_squares, std::int64_t count) {
    if (count <= 0) return 0;
    const double ms = sum_squares / double(count);
    if (!(ms > 0)) return 0;
    const double level = (10 * std::log10(ms) + 55) / 45 * 100;
    if (level <= 0) return 0;
    if (level >= 100) return 100;
    return int(level);
}

void on_event(Control& c, std::uint32_t event) {
    const Phase p = c.phase.load();
    if (p == Phase::Idle) {
        if (event == event_hold_down || event == event_toggle) begin(c);
    } else if (p == Phase::Listening) {
        if (event == event_hold_up || event == event_toggle) {
            c.stop.store(1);
        } else if (event == event_escape) {
            c.cancel.store(1);
            c.stop.store(1);
        }
    }
}

void begin(Control& c) {
    c.stop.store(0);
    c.cancel.store(0);
    c.phase.store(Phase::Listening);
    pthread_t t;
    if (pthread_create(&t, nullptr, session_thread, &c) != 0) {
        c.phase.store(Phase::Idle);
        return;
    }
    pthread_detach(t);
}

void session(Control& c) {
    // 1. The settings, read afresh.
    std::string model_name = setting("dictation.conf", "model");
    if (model_name.empty()) model_name = setting("recorder.conf", "speech_model");
    const std::string microphone = setting("dictation.conf", "microphone");

    // 2. The model.
    const std::shared_ptr<const speechcore::Model_Table> table = speechcore::models();
    const speechcore::Speech_Model* model = choose_model(*table, model_name);
    if (!model) {
        say("Dictation needs a speech model: choose one in Settings \u203a Dictation.");
        return finish(c);
    }
    // 3. The helper.
    const std::string helper = speechcore::transcriber_path();
    if (helper.empty()) {
        say("Speech to text isn't installed (tanvo-transcribe).");
        return finish(c);
    }
    // 4. The sound.
    Source source;
    if (std::string why = source_open(source, microphone, c.clock); !why.empty()) {
        say(std::format("Dictation couldn't use the microphone: {}", why));
        return finish(c);
    }
    // 5–7. The words, then the helper with its pipes.
    const std::vector<speechcore::Dictation_Word> words = speechcore::dictation_words();
    const std::string hint = hint_of(words);
    spawn::Options o;
    o.argv = {helper,
              "--model",
              speechcore::model_path(*model),
              "--vad",
              speechcore::model_path(table->voice_finder),
              "--language",
              model->language,
              "--quick"};
    if (!hint.empty()) o.argv.insert(o.argv.end(), {"--hint", hint});
    o.input = spawn::Input::Bytes;
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    o.new_group = true;
    auto started = spawn::start(o);
    if (!started) {
        source_close(source);
        say("Dictation couldn't start speech to text.");
        return finish(c);
    }
    spawn::Child helper_proc = *started;
    // A full pipe is waited on in steps (write_samples), never blocked in.
    fcntl(helper_proc.in, F_SETFL, fcntl(helper_proc.in, F_GETFL) | O_NONBLOCK);

    // 8. Listening.
    {
        const std::lock_guard told(c.telling);
        tell_state("listening");
    }
    fcntl(helper_proc.in, F_SETPIPE_SZ, 1 << 20);
    speechcore::Decimator dec = speechcore::decimator();
    const std::int64_t listen_start = now_ns(c.clock);
    std::int64_t last_level = listen_start;
    double level_sum = 0;
    std::int64_t level_count = 0;
    std::vector<float> chunk(chunk_max), out;
    out.reserve(chunk_max / 3 + 1);

    // 9. The listening loop. A write that fails while listening goes on is the helper gone
    // (one that couldn't load its model ends before it reads anything).
    bool failed = false, helper_gone = false;
    while (!c.stop.load()) {
        if (g_quit.load() || now_ns(c.clock) - listen_start > listen_max_ns) break;
        const std::size_t n = source_read(source, chunk.data(), c.clock, failed);
        if (n == 0) {
            if (failed) break;
            pause_ms(c.clock, 10);
            continue;
        }
        out.clear();
        speechcore::decimate(dec, std::span<const float>(chunk.data(), n), out);
        for (std::size_t i = 0; i < n; ++i) level_sum += double(chunk[i]) * double(chunk[i]);
        level_count += std::int64_t(n);
        if (const std::int64_t t = now_ns(c.clock); t - last_level >= level_every_ns) {
            tell_level(level_of(level_sum, level_count));
            last_level = t;
            level_sum = 0;
            level_count = 0;
        }
        if (!out.empty() &&
            !write_samples(c, helper_proc.in, reinterpret_cast<const char*>(out.data()), out.size() * sizeof(float))) {
            helper_gone = !stopping(c);
            break;
        }
        if (failed) break;
    }

    // 10. The helper gone: why is said, however short the press. Too short, cancelled or
    // ending: nothing is typed.
    source_close(source);
    if (helper_gone && !g_quit.load()) {
        close(helper_proc.in);
        helper_proc.in = -1;
        const std::string output = read_all(helper_proc.out);
        end_helper(helper_proc, false);
        if (const std::string why = failure_text(error_of(output), *model); !why.empty()) say(why);
        return finish(c);
    }
    if (now_ns(c.clock) - listen_start < listen_min_ns || c.cancel.load() || g_quit.load()) {
        end_helper(helper_proc, true);
        return finish(c);
    }

    // 11. Transcribe and type.
    c.phase.store(Phase::Writing);
    tell_state("writing");
    close(helper_proc.in);
    helper_proc.in = -1;
    const std::string output = read_all(helper_proc.out);
    end_helper(helper_proc, g_quit.load());
    const std::string text = words_fixed(words_of(output), words);
    if (!text.empty()) {
        const std::string why = type_text(text);
        // The words are the user's: no notice or log line repeats them.
        if (why.find("password") != std::string::npos)
            say("Dictation doesn't type into password fields.");
        else if (!why.empty())
            say(std::format("Dictation couldn't type that ({}).", why));
    } else if (const Helper_Error e = error_of(output); e.code != 0) {
        if (const std::string why = failure_text(e, *model); !why.empty()) say(why);
    }
    finish(c);
}

}  // namespace veska_dictate
