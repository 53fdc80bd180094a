// Streams through the PulseAudio client library (or the sound server's stand-in for it),
// resolved by name; its threaded main loop runs every callback under the loop lock.
#include <dlfcn.h>
#include <pulse/pulseaudio.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>

#include "audio/audio.hpp"

namespace audio {

// Each name here becomes a field of Pulse_Api and a lookup in resolve, so a new client call starts
// with a new entry. Every entry is required: a library that lacks one of them counts as no library
// at all.
#define AUDIO_PULSE_FUNCTIONS(X)                                                                              \
    X(pa_threaded_mainloop_new)                                                                               \
    X(pa_threaded_mainloop_free)                                                                              \
    X(pa_threaded_mainloop_start) X(pa_threaded_mainloop_stop) X(pa_threaded_mainloop_lock)                   \
        X(pa_threaded_mainloop_unlock) X(pa_threaded_mainloop_get_api) X(pa_threaded_mainloop_set_name)       \
            X(pa_context_new) X(pa_context_unref) X(pa_context_set_state_callback) X(pa_context_connect)      \
                X(pa_context_disconnect) X(pa_context_get_state) X(pa_context_errno) X(pa_stream_new)         \
                    X(pa_stream_unref) X(pa_stream_get_state) X(pa_stream_set_state_callback)                 \
                        X(pa_stream_set_read_callback) X(pa_stream_set_write_callback)                        \
                            X(pa_stream_set_underflow_callback) X(pa_stream_connect_record)                   \
                                X(pa_stream_connect_playback) X(pa_stream_disconnect) X(pa_stream_peek)       \
                                    X(pa_stream_drop) X(pa_stream_write) X(pa_stream_writable_size)           \
                                        X(pa_stream_get_latency) X(pa_stream_get_time) X(pa_stream_flush)     \
                                            X(pa_stream_get_sample_spec) X(pa_operation_unref) X(pa_strerror) \
                                                X(pa_proplist_new) X(pa_proplist_free) X(pa_proplist_sets)    \
                                                    X(pa_context_new_with_proplist) X(pa_stream_new_with_proplist)

// One pointer per listed function, typed by decltype from the PulseAudio header, so calls through
// the table are checked against the real signatures. The pointers stay null until resolve fills
// them.
struct Pulse_Api {
#define AUDIO_FIELD(n) decltype(&::n) n = nullptr;
    AUDIO_PULSE_FUNCTIONS(AUDIO_FIELD)
#undef AUDIO_FIELD
};

// The server side of one open Stream, with its own loop thread and connection. stream_open sets
// either capture or playback, never both, and the callbacks reach the Stream and its ring through
// that pointer. It must not move or be freed while callbacks are installed, because they hold its
// address.
struct Pulse {
    const Pulse_Api* api = nullptr;
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    Stream* capture = nullptr;
    Stream* playback = nullptr;
    bool underflow = false;    // under the loop lock
    std::int64_t written = 0;  // samples handed to the server since open or the last flush
    // Lets feed copy out of the ring in runs of up to 4096 samples without a large buffer on the
    // callback thread's stack.
    float scratch[4096] = {};
    // Stays zero; on_readable writes it into the ring where the recording has a hole.
    float silence[1024] = {};
};

namespace {

// Bounds each await separately: an open waits once for the context and once for the stream, so it
// can spend up to about four seconds waiting.
constexpr std::chrono::seconds server_patience{2};

// The table that open streams point into. Nothing closes lib after a successful load, so the
// pointer pulse_load returns stays valid for later streams.
struct Loaded {
    std::mutex lock;
    void* lib = nullptr;
    Pulse_Api api;
};

Loaded& loaded() {
    static Loaded l;
    return l;
}

// Owns copies of the identity strings, since Identity holds only views that may end before the
// next open.
struct Who {
    std::mutex lock;
    std::string name, icon, role;
};
Who& who() {
    static Who w;
    return w;
}

// The properties of this process's context (`for_stream` false) or of a stream: the
// program's name and icon, the media role; the caller frees them.
pa_proplist* identity_props(const Pulse_Api& a, bool for_stream) {
    Who& w = who();
    // Held until the list is built, so a set_identity on another thread can't mix an old name with
    // a new icon.
    std::lock_guard g(w.lock);
    pa_proplist* p = a.pa_proplist_new();
    if (!p) return nullptr;
    const std::string name = !w.name.empty() ? w.name : program_invocation_short_name;
    if (!for_stream) a.pa_proplist_sets(p, PA_PROP_APPLICATION_NAME, name.c_str());
    // The same icon goes under the application key for the context and under the media key for a
    // stream, while the role goes on both.
    if (!w.icon.empty())
        a.pa_proplist_sets(p, for_stream ? PA_PROP_MEDIA_ICON_NAME : PA_PROP_APPLICATION_ICON_NAME, w.icon.c_str());
    if (!w.role.empty()) a.pa_proplist_sets(p, PA_PROP_MEDIA_ROLE, w.role.c_str());
    return p;
}

// Resolves every function of the table from `name`; false (and nothing kept open) when one is missing.
bool resolve(const char* name, void*& lib, Pulse_Api& api) {
    // RTLD_NOW makes unresolved symbols fail here and not in the middle of a callback; RTLD_LOCAL
    // keeps the library's symbols out of later lookups by others.
    lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    bool all = true;
#define AUDIO_RESOLVE(n)                                      \
    api.n = reinterpret_cast<decltype(&::n)>(dlsym(lib, #n)); \
    all = all && api.n;
    AUDIO_PULSE_FUNCTIONS(AUDIO_RESOLVE)
#undef AUDIO_RESOLVE
    if (all) return true;
    dlclose(lib);
    lib = nullptr;
    // Clears the entries that were found, since they would point into a library that has just been
    // let go.
    api = {};
    return false;
}

// The lock makes threads that open at the same time share one attempt. A failure is remembered
// like a success, so changing the name afterwards has no effect unless tried is cleared too.
const Pulse_Api* pulse_load() {
    Loaded& l = loaded();
    Pulse_Library& lib = pulse_library();
    std::lock_guard g(l.lock);
    if (!lib.tried) {
        lib.tried = true;
        lib.ok = resolve(lib.name, l.lib, l.api);
    }
    return lib.ok ? &l.api : nullptr;
}

// Turns a library error code into the program's own. Codes without a case take the caller's
// fallback, so the same unknown code reads as No_Server when connecting and as Closed when a
// running context ends.
Error mapped(int code, Error fallback) {
    switch (code) {
        case PA_ERR_ACCESS:
            return Error::Denied;
        case PA_ERR_INVALID:
        case PA_ERR_NOTSUPPORTED:
            return Error::Unsupported;
        case PA_ERR_NOENTITY:
            return Error::No_Device;
        case PA_ERR_CONNECTIONREFUSED:
        case PA_ERR_INVALIDSERVER:
            return Error::No_Server;
        case PA_ERR_CONNECTIONTERMINATED:
        case PA_ERR_KILLED:
            return Error::Closed;
        default:
            return fallback;
    }
}

void pause_briefly() {
    timespec left{0, 2'000'000};
    // nanosleep stores the unslept time back into left, so a signal only splits the 2 ms pause and
    // does not shorten it.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// For the program's threads only. The callbacks already run with this lock held and must not take
// it again.
void lock(Pulse& p) {
    p.api->pa_threaded_mainloop_lock(p.mainloop);
}
void unlock(Pulse& p) {
    p.api->pa_threaded_mainloop_unlock(p.mainloop);
}

// Relaxed order is enough because the error is a flag on its own; samples are published by the
// ring's counters.
void set_error(Pulse& p, Error e) {
    for (Stream* s : {p.capture, p.playback})
        if (s) s->error.store(e, std::memory_order_relaxed);
}

void on_context_state(pa_context* c, void* user) {
    auto* p = static_cast<Pulse*>(user);
    if (!p) return;
    pa_context_state_t st = p->api->pa_context_get_state(c);
    // The error code is still that of the context here. An end without a code that mapped knows
    // becomes Closed.
    if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED)
        set_error(*p, mapped(p->api->pa_context_errno(c), Error::Closed));
}

void on_stream_state(pa_stream* s, void* user) {
    auto* p = static_cast<Pulse*>(user);
    if (!p) return;
    pa_stream_state_t st = p->api->pa_stream_get_state(s);
    if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) set_error(*p, Error::Closed);
}

// Runs on the loop thread as the capture ring's producer, while capture_read is the consumer. It
// drains every waiting fragment in one call, and a full ring loses samples and does not block the
// loop.
void on_readable(pa_stream* s, std::size_t, void* user) {
    auto* p = static_cast<Pulse*>(user);
    if (!p || !p->capture) return;
    Ring& ring = p->capture->ring;
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        // Zero bytes means nothing is buffered, and then there is no fragment to drop.
        if (p->api->pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
        if (data) {
            ring_write_lossy(ring, static_cast<const float*>(data), static_cast<int>(bytes / 4));
        } else {
            // Bytes without data are a hole in the recording. Equal silence takes its place, so
            // later samples keep their position in time: a hole of 10000 bytes is 2500 samples,
            // written as 1024, 1024 and 452.
            for (std::size_t left = bytes / 4; left > 0;) {
                std::size_t k = std::min<std::size_t>(left, 1024);
                ring_write_lossy(ring, p->silence, static_cast<int>(k));
                left -= k;
            }
        }
        // Must follow the copy, since data belongs to the fragment being dropped. Without it the
        // next peek would return the same fragment again.
        p->api->pa_stream_drop(s);
    }
}

// Hands the server up to `bytes` of what the ring holds; under the loop lock.
void feed(Pulse& p, std::size_t bytes) {
    // pa_stream_writable_size reports failure as (size_t)-1, which would otherwise look like a
    // huge request.
    if (bytes < 4 || bytes == static_cast<std::size_t>(-1) || !p.playback) return;
    Stream& s = *p.playback;
    std::size_t n = bytes / 4;
    for (;;) {
        // For 40000 writable bytes n is 10000, read as 4096, 4096 and 1808 if the ring holds that
        // much. An empty ring ends the loop early, and the next writable callback or
        // playback_write goes on from there.
        int got = ring_read(s.ring, p.scratch, static_cast<int>(std::min<std::size_t>(n, 4096)));
        if (got == 0) return;
        // An underrun counts only once sound follows it, so running dry at the end of a sound is
        // not counted.
        if (p.underflow) {
            p.underflow = false;
            s.underruns.fetch_add(1, std::memory_order_relaxed);
        }
        // With no free callback the library copies the samples, so scratch can be reused in the
        // next round.
        if (p.api->pa_stream_write(p.stream, p.scratch, static_cast<std::size_t>(got) * 4, nullptr, 0,
                                   PA_SEEK_RELATIVE) < 0) {
            s.error.store(Error::Closed, std::memory_order_relaxed);
            return;
        }
        p.written += got;
        if (static_cast<std::size_t>(got) == n) return;
        n -= static_cast<std::size_t>(got);
    }
}

void on_writable(pa_stream*, std::size_t bytes, void* user) {
    if (auto* p = static_cast<Pulse*>(user)) feed(*p, bytes);
}

void on_underflow(pa_stream*, void* user) {
    // Only notes that the server ran dry. feed clears the note when it has samples again, and
    // until then playback_queued counts nothing as waiting at the server.
    if (auto* p = static_cast<Pulse*>(user)) p->underflow = true;
}

// Waits (up to the patience) for the context or the stream to be ready; locked on entry and on return.
template <class Ready, class Gone>
Error await(Pulse& p, Ready ready, Gone gone, Error fallback) {
    // A steady clock, so setting the system time neither cuts the wait short nor stretches it.
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (ready()) return Error::None;
        if (gone()) return mapped(p.api->pa_context_errno(p.context), fallback);
        if (std::chrono::steady_clock::now() - start >= server_patience) return Error::No_Server;
        // The loop thread needs the lock to process the server's replies. Without this gap the
        // state tested by ready and gone would never change.
        unlock(p);
        pause_briefly();
        lock(p);
    }
}

// Returns unlocked on every path. After a failure it leaves what it made in p, and the caller must
// run pulse_teardown on it.
Error pulse_connect(Pulse& p) {
    const Pulse_Api& a = *p.api;
    p.mainloop = a.pa_threaded_mainloop_new();
    if (!p.mainloop) return Error::Failed;
    a.pa_threaded_mainloop_set_name(p.mainloop, "veska-audio");
    if (a.pa_threaded_mainloop_start(p.mainloop) < 0) {
        // Freed and cleared here because pulse_teardown locks and stops any loop it finds, and
        // this one never ran.
        a.pa_threaded_mainloop_free(p.mainloop);
        p.mainloop = nullptr;
        return Error::Failed;
    }
    // The loop thread is already running, so the context may be touched only under the lock from
    // here on.
    lock(p);
    // Named by the properties' application name.
    pa_proplist* props = identity_props(a, false);
    if (!props) {
        unlock(p);
        return Error::Failed;
    }
    p.context = a.pa_context_new_with_proplist(a.pa_threaded_mainloop_get_api(p.mainloop), nullptr, props);
    a.pa_proplist_free(props);
    if (!p.context) {
        unlock(p);
        return Error::Failed;
    }
    // Installed before connecting, so no change of state can be missed.
    a.pa_context_set_state_callback(p.context, on_context_state, &p);
    if (a.pa_context_connect(p.context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
        Error e = mapped(a.pa_context_errno(p.context), Error::No_Server);
        unlock(p);
        return e;
    }
    Error e = await(
        p, [&] { return a.pa_context_get_state(p.context) == PA_CONTEXT_READY; },
        [&] {
            pa_context_state_t st = a.pa_context_get_state(p.context);
            return st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED;
        },
        Error::Failed);
    unlock(p);
    return e;
}

// Accepts a half-built Pulse as well as null, which is what lets every failure of stream_open end
// here. The caller must not hold the loop lock, and a must be the resource the Pulse came from.
void pulse_teardown(Pulse* p, std::pmr::memory_resource* a) {
    if (!p) return;
    if (p->mainloop) {
        const Pulse_Api& api = *p->api;
        lock(*p);
        if (p->stream) {
            // The callbacks go first: disconnecting ends the stream, and on_stream_state would
            // otherwise report the program's own close as an error.
            api.pa_stream_set_read_callback(p->stream, nullptr, nullptr);
            api.pa_stream_set_write_callback(p->stream, nullptr, nullptr);
            api.pa_stream_set_underflow_callback(p->stream, nullptr, nullptr);
            api.pa_stream_set_state_callback(p->stream, nullptr, nullptr);
            api.pa_stream_disconnect(p->stream);
            api.pa_stream_unref(p->stream);
            p->stream = nullptr;
        }
        if (p->context) {
            api.pa_context_set_state_callback(p->context, nullptr, nullptr);
            api.pa_context_disconnect(p->context);
            api.pa_context_unref(p->context);
            p->context = nullptr;
        }
        unlock(*p);
        // Stopping waits for the loop thread to finish, and that thread may need the lock, so the
        // lock has to be released before this.
        api.pa_threaded_mainloop_stop(p->mainloop);
        api.pa_threaded_mainloop_free(p->mainloop);
    }
    std::pmr::polymorphic_allocator<Pulse>(a).delete_object(p);
}

// Goes field by field because the atomics make a Stream impossible to assign. It only forgets the
// ring and the Pulse, so both must be released beforehand.
void reset(Stream& s) {
    s.rate = s.channels = 0;
    s.ring.data = nullptr;
    s.ring.cap = s.ring.mask = 0;
    s.ring.write.store(0);
    s.ring.read.store(0);
    s.ring.dropped.store(0);
    s.pulse = nullptr;
    s.error.store(Error::None);
    s.open = false;
    s.underruns.store(0);
}

void free_ring(Stream& s, std::pmr::memory_resource* a) {
    // The size given back comes from cap, so this has to run before reset clears it.
    if (s.ring.data) a->deallocate(s.ring.data, sizeof(float) * static_cast<std::size_t>(s.ring.cap), alignof(float));
    s.ring.data = nullptr;
}

std::uint32_t ms_bytes(int rate, int channels, int ms) {
    // 20 ms of 48000 Hz stereo is 1920 samples, or 7680 bytes.
    return 4u * static_cast<std::uint32_t>(static_cast<std::int64_t>(rate) * channels * ms / 1000);
}

}  // namespace

// Affects only property lists built later; streams already open keep what they were created with.
void set_identity(const Identity& w) {
    Who& held = who();
    std::lock_guard g(held.lock);
    held.name = w.name;
    held.icon = w.icon;
    held.role = w.role;
}

namespace {

Error stream_open(Stream& s, int rate, int channels, std::string_view device, bool capture,
                  std::pmr::memory_resource* a) {
    // Comes before reset, which would lose the ring and the Pulse of a stream still in use.
    if (s.open) return Error::Failed;
    // These limits also bound the ring: 384000 × 8 × 2 is 6144000 samples, which rounds up to
    // 8388608.
    if (rate < 4000 || rate > 384000 || channels < 1 || channels > 8) return Error::Unsupported;
    if (!a) a = std::pmr::get_default_resource();
    reset(s);
    s.rate = rate;
    s.channels = channels;
    s.ring.cap = ring_capacity(rate, channels, 2);
    s.ring.mask = s.ring.cap - 1;
    // The ring exists before the connection, since callbacks may use it as soon as the stream is
    // connected.
    s.ring.data =
        static_cast<float*>(a->allocate(sizeof(float) * static_cast<std::size_t>(s.ring.cap), alignof(float)));

    Pulse* p = nullptr;
    bool locked = false;
    // Every failure after the ring is allocated must leave through here. It unlocks first because
    // the teardown takes the lock itself, and frees the ring before reset wipes its size, so the
    // Stream ends up as new and can be opened again.
    auto fail = [&](Error e) {
        if (locked) unlock(*p);
        pulse_teardown(p, a);
        free_ring(s, a);
        reset(s);
        return e;
    };
    const Pulse_Api* api = pulse_load();
    if (!api) return fail(Error::No_Library);
    p = std::pmr::polymorphic_allocator<Pulse>(a).new_object<Pulse>();
    p->api = api;
    (capture ? p->capture : p->playback) = &s;
    if (Error e = pulse_connect(*p); e != Error::None) return fail(e);

    lock(*p);
    locked = true;
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(rate), static_cast<std::uint8_t>(channels)};
    if (pa_proplist* props = identity_props(*api, true)) {
        p->stream =
            api->pa_stream_new_with_proplist(p->context, capture ? "Recording" : "Playback", &spec, nullptr, props);
        api->pa_proplist_free(props);
    }
    if (!p->stream) return fail(mapped(api->pa_context_errno(p->context), Error::Unsupported));
    api->pa_stream_set_state_callback(p->stream, on_stream_state, p);
    int r;
    if (capture) {
        api->pa_stream_set_read_callback(p->stream, on_readable, p);
        // UINT32_MAX leaves a value to the server. Only the fragment size matters for recording,
        // and 20 ms keeps the delay before samples reach the ring short.
        pa_buffer_attr attr{.maxlength = UINT32_MAX,
                            .tlength = UINT32_MAX,
                            .prebuf = UINT32_MAX,
                            .minreq = UINT32_MAX,
                            .fragsize = ms_bytes(rate, channels, 20)};
        // A string_view need not end in a zero byte, which the library expects of a device name.
        std::string name(device);
        r = api->pa_stream_connect_record(p->stream, name.empty() ? nullptr : name.c_str(), &attr,
                                          PA_STREAM_ADJUST_LATENCY);
    } else {
        api->pa_stream_set_write_callback(p->stream, on_writable, p);
        api->pa_stream_set_underflow_callback(p->stream, on_underflow, p);
        // Asks for about 60 ms buffered at the server, 23040 bytes for 48000 Hz stereo; the rest
        // waits in the ring, where a flush can discard it at once.
        pa_buffer_attr attr{.maxlength = UINT32_MAX,
                            .tlength = ms_bytes(rate, channels, 60),
                            .prebuf = UINT32_MAX,
                            .minreq = UINT32_MAX,
                            .fragsize = UINT32_MAX};
        // The timing flags keep the stream clock updated and interpolated between updates; played
        // relies on it.
        r = api->pa_stream_connect_playback(
            p->stream, nullptr, &attr,
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                           PA_STREAM_INTERPOLATE_TIMING),
            nullptr, nullptr);
    }
    if (r < 0) return fail(mapped(api->pa_context_errno(p->context), Error::Failed));
    Error e = await(
        *p, [&] { return api->pa_stream_get_state(p->stream) == PA_STREAM_READY; },
        [&] {
            pa_stream_state_t st = api->pa_stream_get_state(p->stream);
            return st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED;
        },
        Error::Failed);
    if (e != Error::None) return fail(e);
    // The server's rate and channel count replace the requested ones, because played turns time
    // into samples with them.
    if (const pa_sample_spec* got = api->pa_stream_get_sample_spec(p->stream)) {
        if (got->format != PA_SAMPLE_FLOAT32LE) return fail(Error::Unsupported);
        s.rate = static_cast<int>(got->rate);
        s.channels = got->channels;
    }
    unlock(*p);
    // Set only when the stream is ready, so a failed open never leaves a Pulse for the other
    // functions to find.
    s.pulse = p;
    s.open = true;
    return Error::None;
}

// Samples the server has played, from its stream clock; false when it cannot say.
bool played(Stream& s, std::int64_t& out) {
    pa_usec_t usec = 0;
    if (s.pulse->api->pa_stream_get_time(s.pulse->stream, &usec) < 0) return false;
    // Half a second of 48000 Hz stereo is 48000 × 2 × 500000 / 1000000 = 48000 samples, with both
    // channels counted.
    out = static_cast<std::int64_t>(static_cast<std::uint64_t>(s.rate) * static_cast<std::uint64_t>(s.channels) * usec /
                                    1'000'000);
    return true;
}

}  // namespace

Pulse_Library& pulse_library() {
    static Pulse_Library l;
    return l;
}

// Works on its own handle and table, leaving the remembered attempt alone. dlopen counts
// references, so closing this one does not unload a library that streams are using.
bool pulse_library_usable(const char* name) {
    void* lib = nullptr;
    Pulse_Api api;
    if (!resolve(name, lib, api)) return false;
    dlclose(lib);
    return true;
}

std::string_view error_message(Error e) {
    switch (e) {
        case Error::None:
            return "";
        case Error::No_Support:
            return "this system has no audio support yet";
        case Error::No_Library:
            return "the audio library is not installed";
        case Error::No_Server:
            return "no sound server is running";
        case Error::No_Device:
            return "no audio device";
        case Error::Denied:
            return "permission to use the microphone was refused";
        case Error::Unsupported:
            return "that sample rate or channel count is not supported";
        case Error::Closed:
            return "the audio stream was closed";
        default:
            return "the audio stream failed";
    }
}

// The ring finds slots with a mask, which needs a power of two. 48000 Hz stereo for 2 seconds
// wants 192000 samples and gets 262144; a product of zero gives 1.
int ring_capacity(int rate, int channels, int seconds) {
    std::int64_t want = static_cast<std::int64_t>(rate) * channels * seconds;
    std::int64_t cap = 1;
    while (cap < want) cap <<= 1;
    return static_cast<int>(cap);
}

Error capture_open(Stream& s, int rate, int channels, std::string_view device, std::pmr::memory_resource* a) {
    return stream_open(s, rate, channels, device, true, a);
}

Error playback_open(Stream& s, int rate, int channels, std::pmr::memory_resource* a) {
    return stream_open(s, rate, channels, {}, false, a);
}

Read_Result capture_read(Stream& s, std::span<float> out) {
    // Health does not gate the read: samples that arrived before the stream died are still handed
    // out, with healthy false beside them.
    bool healthy = s.error.load(std::memory_order_relaxed) == Error::None;
    if (!s.open) return {0, healthy};
    return {ring_read(s.ring, out.data(), static_cast<int>(std::min<std::size_t>(out.size(), INT32_MAX))), healthy};
}

// An empty span is useful too, as it stores nothing but still passes waiting samples to the
// server. On a stream that isn't open the ring has no room and the result is 0.
int playback_write(Stream& s, std::span<const float> samples) {
    int n = ring_write(s.ring, samples.data(), static_cast<int>(std::min<std::size_t>(samples.size(), INT32_MAX)));
    if (Pulse* p = s.pulse; p && p->stream) {
        // feed is the ring's consumer both here and in on_writable on the loop thread. The lock
        // keeps them from reading the ring at the same time.
        lock(*p);
        feed(*p, p->api->pa_stream_writable_size(p->stream));
        unlock(*p);
    }
    return n;
}

void playback_flush(Stream& s) {
    Pulse* p = s.pulse;
    if (!p || !p->stream) {
        s.ring.read.store(s.ring.write.load());
        return;
    }
    lock(*p);
    // Emptying moves the consumer's counter, so it needs the same lock as feed.
    s.ring.read.store(s.ring.write.load());
    // The flush is not waited for; unref only gives up this side's handle to the operation.
    if (pa_operation* op = p->api->pa_stream_flush(p->stream, nullptr, nullptr)) p->api->pa_operation_unref(op);
    p->underflow = false;
    std::int64_t done = 0;
    // The count restarts from the clock's present value, so the difference playback_queued takes
    // begins again at zero.
    p->written = played(s, done) ? done : 0;
    unlock(*p);
}

std::int64_t playback_queued(Stream& s) {
    if (!s.open) return 0;
    std::int64_t q = s.ring.write.load() - s.ring.read.load();
    Pulse* p = s.pulse;
    if (!p || !p->stream) return q;
    lock(*p);
    std::int64_t done = 0;
    // With 1000 samples in the ring, 96000 written and 90000 played, the answer is 7000. The clock
    // may run slightly ahead of what was written, hence the floor at zero; without a clock
    // everything written counts as unheard.
    if (!p->underflow) q += !played(s, done) ? p->written : std::max<std::int64_t>(p->written - done, 0);
    unlock(*p);
    return q;
}

// Does no harm on a stream that never opened or is already closed. Pass the same resource as at
// the open, where null also meant the default one.
void stream_close(Stream& s, std::pmr::memory_resource* a) {
    if (!a) a = std::pmr::get_default_resource();
    // Goes before the ring is freed, since the callbacks use the ring until the loop has stopped.
    pulse_teardown(s.pulse, a);
    free_ring(s, a);
    reset(s);
}

}  // namespace audio
