// Playback of the selected recording: a job per start that decodes the file into 48 kHz
// stereo, feeds the sound output (or, with TANVO_RECORDER_AO=null, paces itself by the
// clock) and reports the play head every 100 ms. Pausing and seeking end the job and start
// a new one; each carries its own tag, so reports of an old one change nothing.
#include <opusfile.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <format>
#include <thread>

#include "apps/veska_recorder/core/state.hpp"
#include "audio/audio.hpp"

namespace veska_recorder {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int block_frames = 4'800;           // 100 ms a decode
// 24,000 frames are half a second at 48 kHz.
constexpr std::int64_t lead_frames = 24'000;  // how far the clock-paced output runs ahead
constexpr auto report_every = std::chrono::milliseconds(100);
constexpr auto nap = std::chrono::milliseconds(10);

struct Play_Job {
    std::string path;
    std::int64_t from = 0;
};

// Only the exact value "null" counts. It is read when a job starts, so a change affects the next
// start and not one already playing.
bool null_output() {
    const char* ao = std::getenv("TANVO_RECORDER_AO");
    return ao && std::strcmp(ao, "null") == 0;
}

struct Decoder {
    OggOpusFile* f = nullptr;
    ~Decoder() {
        if (f) op_free(f);
    }
};
// The device flag keeps the destructor from closing a stream that was never opened. Together with
// Decoder it lets play_work return from any point without cleaning up by hand.
struct Output {
    audio::Stream s;
    bool device = false;
    ~Output() {
        if (device) audio::stream_close(s, nullptr);
    }
};

// A job that got its data ends in one of three ways: Play_Failed, a last Play_At when it is
// stopped, or Play_At followed by Play_Ended at the end of the file.
void play_work(veska::Job& job) {
    std::unique_ptr<Play_Job> data = veska::job_take<Play_Job>(job);
    if (!data) return;
    const std::uint64_t tag = job.tag;
    auto post = [&](Msg m) { veska::job_post(job, std::move(m)); };
    int err = 0;
    Decoder d{op_open_file(data->path.c_str(), &err)};
    if (!d.f) return post(msg::Play_Failed{tag, "It couldn't be read"});
    const std::int64_t from = std::max<std::int64_t>(data->from, 0);
    if (from >= 1) op_pcm_seek(d.f, from);

    Output out;
    if (!null_output()) {
        if (audio::Error e = audio::playback_open(out.s, int(rate), 2, nullptr); e != audio::Error::None)
            return post(
                msg::Play_Failed{tag, std::format("The sound output couldn't be opened: {}", audio::error_message(e))});
        // Set before the format check, so that a stream refused there is still closed.
        out.device = true;
        if (out.s.rate != rate || out.s.channels != 2)
            return post(msg::Play_Failed{tag, std::format("The sound output couldn't be opened: {}",
                                                          audio::error_message(audio::Error::Unsupported))});
    }
    auto went_away = [&] {
        return msg::Play_Failed{
            tag, std::format("The sound output went away: {}", audio::error_message(out.s.error.load()))};
    };

    const Clock::time_point start = Clock::now();
    Clock::time_point last_report = start;
    // Counts frames from the start of the recording, not from the start of this job, so positions
    // can be reported without adding the offset.
    std::int64_t fed = from;
    std::array<float, block_frames * 2> buf;
    std::size_t pending = 0, offset = 0;  // samples decoded and not yet handed over
    bool ended = false;
    for (;;) {
        std::int64_t pos = 0;
        // What is heard lags behind what was handed over by the samples still queued, two to a
        // frame. With 48,000 frames fed and 9,600 samples queued the head is at 43,200.
        if (out.device)
            pos = fed - audio::playback_queued(out.s) / 2;
        else
            pos =
                std::min(fed, from + std::int64_t(std::floor(
                                         std::chrono::duration<double>(Clock::now() - start).count() * double(rate))));
        if (veska::job_stopped(job)) {
            // Drops the sound still queued so that it goes quiet at once. The position was taken
            // before this, while the queue still counted.
            if (out.device) audio::playback_flush(out.s);
            return post(msg::Play_At{tag, pos});
        }
        if (Clock::now() - last_report >= report_every) {
            // Advances by the fixed step rather than to the current time, so a late round doesn't
            // push back the reports after it.
            last_report += report_every;
            post(msg::Play_At{tag, pos});
        }
        // A new block is decoded only once the last one is fully handed over, since both share
        // buf.
        if (pending == 0 && !ended) {
            const int n = op_read_float_stereo(d.f, buf.data(), int(buf.size()));
            if (n <= 0)
                ended = true;
            else
                pending = std::size_t(n) * 2, offset = 0;
        }
        if (pending > 0) {
            if (out.device) {
                if (out.s.error.load() != audio::Error::None) return post(went_away());
                // The output may take only part of the block. The rest stays in buf from offset
                // on, and the next round offers it again after checking for a stop.
                const int took = audio::playback_write(out.s, std::span(buf).subspan(offset, pending));
                offset += std::size_t(took);
                pending -= std::size_t(took);
                fed += took / 2;
                if (took == 0) std::this_thread::sleep_for(nap);
            } else if (fed - pos >= lead_frames) {
                std::this_thread::sleep_for(nap);
            } else {
                fed += std::int64_t(pending / 2);
                pending = 0;
            }
            continue;
        }
        // The end of the file isn't the end of the sound: the loop goes on reporting and watching
        // for a stop until the queue is empty or the clock has caught up.
        if (ended) {
            if (out.device) {
                if (out.s.error.load() != audio::Error::None) return post(went_away());
                if (audio::playback_queued(out.s) == 0) break;
            } else if (pos >= fed) {
                break;
            }
            std::this_thread::sleep_for(nap);
        }
    }
    // Puts the head exactly on the last frame before the end is announced, whatever the last timed
    // report said.
    post(msg::Play_At{tag, fed});
    post(msg::Play_Ended{tag});
}

}  // namespace

Cmd play_start(std::string path, std::int64_t from, std::uint64_t tag) {
    return veska::job<Msg>(play_work, Play_Job{std::move(path), from},
                           veska::handler_msg<veska::Job_Done>(Msg{msg::Play_Done{tag}}), tag);
}

Cmd player_go(State& s, std::int64_t from) {
    const Item* it = selected_item(s);
    if (!it) {
        s.playing = false;
        return {};
    }
    // Each start takes a fresh number, which is how reports from an earlier job are told apart. A
    // play_tag of 0 means there is no job.
    s.play_tag = ++s.play_serial;
    return play_start(it->path, from, s.play_tag);
}

Cmd play_toggle(State& s) {
    const Item* it = selected_item(s);
    if (!it || s.rec_pause) return {};
    if (s.playing) {
        s.playing = false;
        s.seek_to = -1;
        return s.play_tag ? veska::cancel<Msg>(s.play_tag) : Cmd{};
    }
    s.playing = true;
    // Pressing play at the end starts over from the beginning.
    if (s.play_pos >= it->frames) s.play_pos = 0;
    if (s.play_tag == 0) return player_go(s, s.play_pos);
    // A job just paused may still be winding down. Instead of starting a second one beside it, the
    // wanted position is left in seek_to and the old job is cancelled.
    s.seek_to = s.play_pos;
    return veska::cancel<Msg>(s.play_tag);
}

Cmd stop_playback(State& s) {
    s.playing = false;
    // Clears a restart still waiting in seek_to, which would otherwise outlive the stop.
    s.seek_to = -1;
    return s.play_tag ? veska::cancel<Msg>(s.play_tag) : Cmd{};
}

}  // namespace veska_recorder
