// The editor's one PipeWire playback stream: 48 kHz stereo f32 in 1024-frame quanta, on a
// thread loop of its own; its process event hands each buffer to the fill callback.
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <cstring>

#include "apps/veska_clips/play/play.hpp"

namespace veska_clips {

struct Tq_Out {
    pw_thread_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    Fill_Fn callback = nullptr;
    void* data = nullptr;
};

namespace {

// Two channels of four-byte floats.
constexpr int frame_bytes = 8;

void on_process(void* user) {
    auto* out = static_cast<Tq_Out*>(user);
    pw_buffer* b = pw_stream_dequeue_buffer(out->stream);
    // With no buffer to fill the cycle is skipped: the callback isn't called, so neither the
    // Player's position nor its fill count moves.
    if (!b) return;
    spa_data& d = b->buffer->datas[0];
    if (!d.data) return;
    std::uint64_t frames = d.maxsize / frame_bytes;
    // A request of 0 means no preference, so the whole buffer is filled. With maxsize 8,192 the
    // room is 1,024 frames: a request of 256 gives 256, one of 2,000 still gives 1,024.
    if (b->requested != 0 && b->requested < frames) frames = b->requested;
    out->callback(out->data, static_cast<float*>(d.data), std::int64_t(frames));
    d.chunk->offset = 0;
    d.chunk->stride = frame_bytes;
    d.chunk->size = std::uint32_t(frames * frame_bytes);
    pw_stream_queue_buffer(out->stream, b);
}

const pw_stream_events events = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.process = on_process;
    return e;
}();

// A stream in error counts as unconnected, so turning it on connects again and turning it off does
// nothing.
bool unconnected(pw_stream* s) {
    const pw_stream_state st = pw_stream_get_state(s, nullptr);
    return st == PW_STREAM_STATE_UNCONNECTED || st == PW_STREAM_STATE_ERROR;
}

}  // namespace

Tq_Out* tq_out_open(const char* name, Fill_Fn callback, void* data) {
    pw_init(nullptr, nullptr);
    auto* out = new Tq_Out;
    out->callback = callback;
    out->data = data;
    out->loop = pw_thread_loop_new("clips-sound", nullptr);
    if (!out->loop) {
        // tq_out_close accepts a half-built record, so each failure here frees just what was made
        // so far.
        tq_out_close(out);
        return nullptr;
    }
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                                             PW_KEY_MEDIA_ROLE, "Production", PW_KEY_NODE_LATENCY, "1024/48000",
                                             PW_KEY_NODE_NAME, name, PW_KEY_APP_NAME, name, nullptr);
    out->stream = pw_stream_new_simple(pw_thread_loop_get_loop(out->loop), name, props, &events, out);
    // The loop's thread starts only once the stream exists, so making the stream needs no loop
    // lock.
    if (!out->stream || pw_thread_loop_start(out->loop) < 0) {
        tq_out_close(out);
        return nullptr;
    }
    return out;
}

int tq_out_play(Tq_Out* out, bool on) {
    if (!out) return -EINVAL;
    // The loop runs on its own thread, so the stream's state is checked and changed under its
    // lock. Asking for the state it is already in changes nothing and returns 0.
    pw_thread_loop_lock(out->loop);
    int r = 0;
    if (on && unconnected(out->stream)) {
        // The format is built in this stack buffer and params points into it, so it must last
        // until pw_stream_connect returns.
        std::uint8_t pod[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(pod, sizeof pod);
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_F32_LE;
        info.rate = 48'000;
        info.channels = 2;
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
        const spa_pod* params[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
        // RT_PROCESS runs on_process on the real-time thread, which is why fill may not block;
        // MAP_BUFFERS gives it d.data as mapped memory. A result of 0 means the connection was
        // begun, not that sound is flowing yet.
        r = pw_stream_connect(out->stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                              pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                              PW_STREAM_FLAG_RT_PROCESS),
                              params, 1);
    } else if (!on && !unconnected(out->stream)) {
        r = pw_stream_disconnect(out->stream);
    }
    pw_thread_loop_unlock(out->loop);
    return r;
}

std::int64_t tq_out_delay_us(Tq_Out* out) {
    if (!out) return 0;
    pw_time t{};
    if (pw_stream_get_time_n(out->stream, &t, sizeof t) < 0 || t.rate.denom == 0) return 0;
    // Delay and buffered are counted in units of rate seconds. At 1/48,000 with 1,024 waiting the
    // result is 21,333 µs; dividing last keeps the fraction of a second.
    return std::int64_t(t.rate.num) * (t.delay + std::int64_t(t.buffered)) * 1'000'000 / std::int64_t(t.rate.denom);
}

void tq_out_close(Tq_Out* out) {
    if (!out) return;
    // Stopping waits for the loop's thread to end, so it must not be called with the loop lock
    // held. The stream goes next, while the loop it was made on still exists.
    if (out->loop) pw_thread_loop_stop(out->loop);
    if (out->stream) pw_stream_destroy(out->stream);
    if (out->loop) pw_thread_loop_destroy(out->loop);
    delete out;
}

}  // namespace veska_clips
