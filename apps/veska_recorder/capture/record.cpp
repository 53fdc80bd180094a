// Recording: the next free numbered file reserved, then a job that reads the microphone
// (or the stand-in sound file of TANVO_RECORDER_SOURCE) in 200 ms blocks, encodes them into
// Ogg Opus, reports a level every 50 ms, closes the microphone while paused and finishes
// the file when it is cancelled.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <opusenc.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <format>
#include <mutex>
#include <thread>

#include "apps/veska_recorder/core/state.hpp"
#include "audio/audio.hpp"
#include "sys/files/small_file.hpp"

namespace veska_recorder {

// Errors are dropped, so it can be called for a file that was never made.
void remove_file(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

namespace {

constexpr int block = 9'600;        // 200 ms
constexpr int level_block = 2'400;  // 50 ms
constexpr int max_tries = 1'000;

// The microphone, or the stand-in file paced by the clock like one.
struct Source {
    audio::Stream capture;
    std::vector<float> samples;  // the stand-in's
    std::size_t position = 0;    // kept across a pause
    std::chrono::steady_clock::time_point start;
    std::int64_t delivered = 0;
    bool substitute = false, loaded = false, open = false;
};

// Opens the source, or opens it again after a pause. Returns an empty string on success, else the
// reason as part of a sentence for the caller.
std::string source_open(Source& src) {
    const char* file = std::getenv("TANVO_RECORDER_SOURCE");
    if (file && *file) {
        if (!src.loaded) {
            bool ok = false;
            const std::string bytes = files::read_small_file(file, std::size_t(1) << 31, &ok);
            if (!ok) return "the stand-in sound couldn't be read";
            // Four bytes make one sample; one to three bytes left at the end are ignored.
            src.samples.resize(bytes.size() / 4);
            for (std::size_t i = 0; i < src.samples.size(); ++i) {
                std::uint32_t u = 0;
                // Little-endian floats put together from the highest byte down, whatever the
                // machine's own order: 00 00 80 3F becomes 0x3F800000, which is 1.0.
                for (int b = 3; b >= 0; --b) u = u << 8 | std::uint8_t(bytes[i * 4 + std::size_t(b)]);
                src.samples[i] = std::bit_cast<float>(u);
            }
            src.loaded = true;
        }
        src.substitute = true;
        src.open = true;
        // The clock and the delivered count start again together at each opening. Otherwise the
        // time spent paused would fall due as sound.
        src.start = std::chrono::steady_clock::now();
        src.delivered = 0;
        return {};
    }
    if (audio::Error e = audio::capture_open(src.capture, int(rate), 1, "", nullptr); e != audio::Error::None)
        return std::string(audio::error_message(e));
    // The encoder and the meter count on one channel at `rate`, so a stream opened with anything
    // else is closed again and refused.
    if (src.capture.rate != rate || src.capture.channels != 1) {
        audio::stream_close(src.capture, nullptr);
        return "the microphone wouldn't record at 48 kHz";
    }
    src.open = true;
    return {};
}

// Can be called on a source already closed, as happens at the end of a recording stopped by a
// failed write during a pause.
void source_close(Source& src) {
    if (src.open && !src.substitute) audio::stream_close(src.capture, nullptr);
    src.open = false;
}

struct Read {
    int count = 0;
    bool ended = false;
};

// Fills the front of `out`, which must have room for `block` samples. A count of 0 without `ended`
// means nothing is ready yet.
Read source_read(Source& src, std::span<float> out) {
    if (!src.open) return {};
    if (src.substitute) {
        // What is due is the time since opening in samples, less what was delivered. After 50 ms
        // that is 2,400; at 70 ms it is 3,360 - 2,400 = 960. After a long stall each call gives at
        // most one block and the following calls catch up.
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - src.start).count();
        const std::int64_t due =
            std::clamp<std::int64_t>(std::int64_t(std::floor(elapsed * double(rate))) - src.delivered, 0, block);
        for (std::int64_t i = 0; i < due; ++i, ++src.position)
            out[std::size_t(i)] = src.position < src.samples.size() ? src.samples[src.position] : 0.0f;
        src.delivered += due;
        return {int(due), false};
    }
    audio::Read_Result r = audio::capture_read(src.capture, out);
    // Samples can arrive together with the end of the stream, so the caller has to use the count
    // before it acts on `ended`.
    return {r.samples, !r.healthy};
}

// The meter of the running recording: a level posted for every 2,400 frames.
struct Meter {
    std::int64_t total = 0;
    int count = 0;
    float peak = 0;
};

// Counts carry over between calls, so levels don't depend on how the sound was split. A full block
// of 9,600 gives four of them; 1,000 samples and then 1,400 give one.
void feed(veska::Job& job, Meter& m, std::span<const float> samples) {
    for (float v : samples) {
        // A NaN is kept out of the peak but still counted, because `total` is the length of the
        // recording.
        if (!std::isnan(v)) m.peak = std::max(m.peak, std::fabs(v));
        ++m.total;
        if (++m.count == level_block) {
            veska::job_post(job, Msg{msg::Rec_Level{m.peak, m.total}});
            m.count = 0;
            m.peak = 0;
        }
    }
}

// The file the encoder writes, straight through `rec_write` (no buffer of its own to lose),
// and the error of the write that failed.
struct File_Out {
    int fd = -1;
    int error = 0;
};

// The encoder's write callback, where nonzero means failure. A short write continues from where it
// stopped, and an interrupted one is tried again.
int out_write(void* user, const unsigned char* bytes, opus_int32 size) {
    auto& f = *static_cast<File_Out*>(user);
    for (opus_int32 done = 0; done < size;) {
        const long n = rec_write(f.fd, bytes + done, std::size_t(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so it is counted as a full disk.
            f.error = n < 0 ? errno : ENOSPC;
            return 1;
        }
        done += opus_int32(n);
    }
    return 0;
}

// Also the encoder's close callback. Setting `fd` to -1 makes a second call harmless, which the
// end of `record_work` relies on.
int out_close(void* user) {
    auto& f = *static_cast<File_Out*>(user);
    const int r = f.fd >= 0 ? ::close(f.fd) : 0;
    f.fd = -1;
    // A failed write is the earlier cause and is not overwritten by the error of the close.
    if (r != 0 && f.error == 0) f.error = errno;
    return r != 0;
}

// Why the file stopped growing: a disk that is full, or one that stopped taking writes
// (gone read-only, gone away).
std::string write_failure(int error) {
    // A used-up quota and the file size limit are told as a full disk, since both mean no more
    // bytes fit.
    if (error == ENOSPC || error == EDQUOT || error == EFBIG)
        return "The disk is full, or the recording couldn't be written";
    if (error != 0) return "The disk stopped taking writes";
    return "The recording couldn't be written";
}

// Owns the encoder and its file. The encoder is given the address of `out`, so this object must
// stay where it is while `enc` lives. It is destroyed first because that may still call back into
// `out`.
struct Encoder {
    OggOpusComments* comments = nullptr;
    OggOpusEnc* enc = nullptr;
    File_Out out;
    ~Encoder() {
        if (enc) ope_encoder_destroy(enc);
        if (out.fd >= 0) ::close(out.fd);
        if (comments) ope_comments_destroy(comments);
    }
};

// The meter is fed only after the encoder took the samples, so `total` never counts refused sound.
// An empty span succeeds, as a read with nothing ready is normal.
bool encode(Encoder& e, Meter& m, veska::Job& job, std::span<const float> samples) {
    if (samples.empty()) return true;
    if (ope_encoder_write_float(e.enc, samples.data(), int(samples.size())) != OPE_OK) return false;
    feed(job, m, samples);
    return true;
}

// The recording jobs writing a file now, for `recordings_closed`; the loop's end may leave
// one running past the time the toolkit waits for its jobs.
struct Writing {
    std::mutex mu;
    std::condition_variable changed;
    int count = 0;
};
Writing& writing() {
    static Writing w;
    return w;
}
// Counts one job for as long as it lives, so every return of `record_work` is covered. It can't be
// copied, because a copy would be subtracted without having been added.
struct Writing_Hold {
    Writing_Hold() {
        const std::lock_guard lock(writing().mu);
        ++writing().count;
    }
    ~Writing_Hold() {
        {
            const std::lock_guard lock(writing().mu);
            --writing().count;
        }
        writing().changed.notify_all();
    }
    Writing_Hold(const Writing_Hold&) = delete;
    Writing_Hold& operator=(const Writing_Hold&) = delete;
};

}  // namespace

// A variable, so another writer can be put in its place. It has to keep the contract of `write`:
// the bytes taken, or a negative value with errno set.
Rec_Write rec_write = [](int fd, const void* bytes, std::size_t size) -> long { return ::write(fd, bytes, size); };

// The number in "Recording 12.opus" or "Recording 12" is 12. Other text after the lead, a sign or
// no digits at all gives nothing.
std::optional<std::int64_t> recording_number(std::string_view name) {
    if (name.size() >= 5 && name.ends_with(".opus")) name.remove_suffix(5);
    constexpr std::string_view lead = "Recording ";
    if (!name.starts_with(lead)) return std::nullopt;
    const std::string_view digits = name.substr(lead.size());
    // Eight digits at most, so the largest number is 99,999,999 and the sum below can't overflow.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::int64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Takes the number after the highest in the folder and leaves gaps alone: with 1, 2 and 7 there,
// it makes 8. The empty file it leaves behind is the reservation, which `record_work` opens again.
std::optional<std::string> reserve_recording(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // The folder itself is tested and not the error of making it, so one that already exists is
    // fine.
    if (!std::filesystem::is_directory(dir, ec)) return std::nullopt;
    std::int64_t top = 0;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        if (auto n = recording_number(it->path().filename().string())) top = std::max(top, *n);
    for (std::int64_t n = top + 1; n <= top + max_tries; ++n) {
        std::string path = std::format("{}/Recording {}.opus", dir, n);
        // O_EXCL makes the check and the creation one step, so two programs can't get the same
        // number. A name taken since the listing moves on to the next one; another error ends the
        // search.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

// Local time without a zone, such as "2024-05-06T07:08:09". `tm` counts years from 1900 and months
// from 0, hence the additions.
std::string date_comment(std::int64_t when) {
    const std::time_t t = std::time_t(when);
    std::tm tm{};
    localtime_r(&t, &tm);
    return std::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min, tm.tm_sec);
}

// Does nothing while `rec_pause` is set, which marks a recording in progress. The file is reserved
// before the state changes, so a failure leaves only the problem text.
Cmd start_rec(State& s) {
    if (s.rec_pause) return {};
    std::optional<std::string> path = reserve_recording(s.dir);
    if (!path) {
        set_problem(s, std::format("A recording couldn't be made in {}.", s.dir));
        return {};
    }
    set_problem(s, "");
    // Shared with the job, which reads it on each turn of its loop; nonzero means paused.
    s.rec_pause = std::make_shared<Pause_Cell>(0);
    s.rec_path = *path;
    s.rec_frames = 0;
    s.rec_peak = 0;
    s.rec_levels.clear();
    return record_start(Rec_Job{.path = *path, .date = date_comment(s.now), .pause = s.rec_pause});
}

// Rec_Done is tied to the end of the job itself, apart from the Rec_Saved or Rec_Failed that the
// job posts with its outcome.
Cmd record_start(Rec_Job job) {
    return veska::job<Msg>(record_work, std::move(job), veska::handler_msg<veska::Job_Done>(Msg{msg::Rec_Done{}}),
                           rec_tag);
}

// Waits until no job holds a file or `limit` runs out; false means one is still writing. With none
// running it returns at once.
bool recordings_closed(std::chrono::milliseconds limit) {
    std::unique_lock lock(writing().mu);
    return writing().changed.wait_for(lock, limit, [] { return writing().count == 0; });
}

void record_work(veska::Job& job) {
    std::unique_ptr<Rec_Job> data = veska::job_take<Rec_Job>(job);
    if (!data) return;
    // Taken before anything is opened and so destroyed last, after the source and the encoder are
    // gone.
    const Writing_Hold hold;
    Source src;
    if (std::string why = source_open(src); !why.empty()) {
        // The reserved file is still empty, so it goes away with the failed start.
        remove_file(data->path);
        veska::job_post(job, Msg{msg::Rec_Failed{std::format("The microphone couldn't be opened: {}.", why)}});
        return;
    }
    Encoder e;
    e.comments = ope_comments_create();
    int err = OPE_OK;
    if (e.comments) ope_comments_add(e.comments, "DATE", data->date.c_str());
    e.out.fd = ::open(data->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Saved at once, as the calls that follow may change errno before the message is built.
    const int open_error = e.out.fd < 0 ? errno : 0;
    const OpusEncCallbacks out{out_write, out_close};
    if (e.comments && e.out.fd >= 0)
        e.enc = ope_encoder_create_callbacks(&out, &e.out, e.comments, int(rate), 1, 0, &err);
    if (!e.enc) {
        remove_file(data->path);
        veska::job_post(
            job, Msg{msg::Rec_Failed{std::format(
                     "The recording couldn't be written: {}.",
                     open_error != 0 ? std::strerror(open_error) : ope_strerror(e.comments ? err : OPE_ALLOC_FAIL))}});
        source_close(src);
        return;
    }
    ope_encoder_ctl(e.enc, OPUS_SET_BITRATE(48000));
    // Pages go to the file a block after their sound comes in (the library's own delays are
    // two seconds): a disk that stops taking writes loses no more than that.
    ope_encoder_ctl(e.enc, OPE_SET_DECISION_DELAY(block));
    ope_encoder_ctl(e.enc, OPE_SET_MUXING_DELAY(block));

    std::array<float, block> buf;
    Meter m;
    std::string reason;
    // Each turn reads what is ready, encodes it and then decides whether to go on. All ways out
    // lead to the same finishing steps below, so what was recorded before a failure is still
    // closed properly.
    for (;;) {
        // Looked at before the read, so sound already captured when the stop came is still taken.
        const bool stopping = veska::job_stopped(job);
        const bool paused = data->pause->load() != 0;
        if (paused && !stopping) {
            if (src.open) {
                // One last read picks up sound that came in before the pause was seen; after that
                // the microphone is closed.
                Read r = source_read(src, buf);
                const bool ok = encode(e, m, job, std::span(buf).first(std::size_t(r.count)));
                source_close(src);
                if (!ok) {
                    reason = write_failure(e.out.error);
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            continue;
        }
        if (!src.open) {
            if (std::string why = source_open(src); !why.empty()) {
                reason = std::format("The microphone couldn't be opened again: {}", why);
                break;
            }
        }
        Read r = source_read(src, buf);
        if (!encode(e, m, job, std::span(buf).first(std::size_t(r.count)))) {
            reason = write_failure(e.out.error);
            break;
        }
        // Checked after the encoding, so the last samples of a lost microphone are kept.
        if (r.ended) {
            reason = "The microphone went away";
            break;
        }
        // A short read means the source has been emptied: the moment to end when stopping, or else
        // to wait for more. A full block may have more behind it, so the loop reads again without
        // sleeping.
        if (r.count < block) {
            if (stopping) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // A file whose end couldn't be written is not reported as kept whole.
    if (ope_encoder_drain(e.enc) != OPE_OK && reason.empty()) reason = write_failure(e.out.error);
    ope_encoder_destroy(e.enc);
    e.enc = nullptr;
    // Does nothing when the encoder has already closed the file through its callback.
    out_close(&e.out);
    source_close(src);
    // Nothing reached the file (a full disk takes the name but no byte): no empty recording
    // is left, and the sentence says what happened.
    std::error_code ec;
    // Measured after the close, when nothing more can be written.
    const std::uintmax_t size = std::filesystem::file_size(data->path, ec);
    // A stop before any sound came has no reason, so the file is removed and Rec_Saved still goes
    // out below with a total of 0.
    if (m.total == 0 || (!ec && size == 0)) {
        remove_file(data->path);
        if (!reason.empty()) {
            struct statvfs vfs{};
            const std::string folder = std::filesystem::path(data->path).parent_path().string();
            // Asks the file system for free blocks open to ordinary users, so the advice to free
            // up room is given only when there are none.
            const bool full = ::statvfs(folder.empty() ? "." : folder.c_str(), &vfs) == 0 && vfs.f_bavail == 0;
            veska::job_post(job,
                            Msg{msg::Rec_Failed{full ? "The disk is full, so nothing could be recorded. Free "
                                                       "up some room, then record again."
                                                     : "The recording couldn't be written, so nothing was kept."}});
            return;
        }
    }
    // An empty reason means the recording is whole; otherwise it was kept up to the point where
    // the reason cut it short.
    veska::job_post(job, Msg{msg::Rec_Saved{data->path, m.total, std::move(reason)}});
}

}  // namespace veska_recorder
