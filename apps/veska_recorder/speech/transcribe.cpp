// Writing a recording out: the queue, one transcription job at a time through the
// speech-to-text helper, its answer lines and the words joined and kept in the recording.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opusfile.h>
#include <algorithm>

#include "apps/speechcore/speechcore.hpp"
#include "apps/veska_recorder/core/state.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/run/cmd.hpp"

namespace veska_recorder {

namespace {

// The text with every byte that isn't valid UTF-8 replaced by U+FFFD.
std::string valid_utf8(std::string_view s) {
    std::string out;
    for (std::size_t pos = 0; pos < s.size();) {
        // A bad byte is told by U+FFFD with a size of 1. A U+FFFD that is really in the text takes
        // three bytes and is copied like any other character. Each bad byte gets its own mark.
        const ostel::ucd::Decoded d = ostel::ucd::decode_strict(s, pos);
        if (d.cp == 0xFFFD && d.size == 1)
            out += "\xEF\xBF\xBD";
        else
            out.append(s.substr(pos, d.size));
        pos += d.size;
    }
    return out;
}

// What the worker needs, held by value, so that it never reads the State while the update step
// changes it.
struct Tx_Job {
    std::string path;
    int model = 0;
};

// The helper while it runs: its pid and the recorder's ends of its pipes.
struct Helper {
    spawn::Child child;
    // Sets the descriptor to -1, so the later call from end() can't close a number that has since
    // been given to another file.
    void close_input() {
        if (child.in >= 0) ::close(child.in);
        child.in = -1;
    }
    // The input is closed before the wait, so a helper that reads to the end of its input can
    // finish. The wait is repeated when a signal interrupts it, and it collects the process, which
    // would otherwise stay as a zombie. Without kill_it this blocks until the helper exits by
    // itself.
    void end(bool kill_it) {
        close_input();
        if (child.pid > 0) {
            if (kill_it) ::kill(child.pid, SIGKILL);
            int status = 0;
            while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
            }
            child.pid = -1;
        }
        if (child.out >= 0) ::close(child.out);
        child.out = -1;
    }
};

// Frees the decoder on every way out of the job, early returns included.
struct Opus_File {
    OggOpusFile* f = nullptr;
    ~Opus_File() {
        if (f) op_free(f);
    }
};

// Runs the whole transcription in the job. Every way out goes through `finished`, so there is one
// Tx_Finished per job, after any progress. A success and a stop both have an empty reason; `ok`
// tells them apart.
void transcribe_work(veska::Job& job) {
    std::unique_ptr<Tx_Job> data = veska::job_take<Tx_Job>(job);
    const std::uint64_t tag = job.tag;
    auto finished = [&](std::string reason, bool ok) {
        veska::job_post(job, Msg{msg::Tx_Finished{tag, data->path, std::move(reason), ok}});
    };
    // 1. The model and the helper.
    const std::shared_ptr<const speechcore::Model_Table> table = speechcore::models();
    if (data->model < 0 || std::size_t(data->model) >= table->models.size())
        return finished("speech to text isn't installed (tanvo-transcribe)", false);
    // The reference stays valid for the whole job because `table` shares ownership, even if
    // another table is put in use meanwhile.
    const speechcore::Speech_Model& model = table->models[std::size_t(data->model)];
    const std::string helper_path = speechcore::transcriber_path();
    if (helper_path.empty()) return finished("speech to text isn't installed (tanvo-transcribe)", false);
    // 2. The recording.
    Opus_File opus;
    int err = 0;
    opus.f = op_open_file(data->path.c_str(), &err);
    if (!opus.f) return finished("it couldn't be read", false);
    // 3–4. The helper with its pipes.
    spawn::Options o;
    o.argv = {helper_path,
              "--model",
              speechcore::model_path(model),
              "--vad",
              speechcore::model_path(table->voice_finder),
              "--language",
              model.language};
    o.input = spawn::Input::Bytes;
    o.out = spawn::Output::Capture;
    // The helper's error output is discarded, so only its standard output is read as answers.
    o.err = spawn::Output::Null;
    auto started = spawn::start(o);
    if (!started) return finished("speech to text couldn't be started", false);
    Helper helper{*started};
    // 5–7. Feeding: decoded, mixed to mono, brought to 16 kHz and written piece by piece.
    speechcore::Decimator dec = speechcore::decimator();
    std::vector<float> piece(tx_piece_floats), mono, out;
    out.reserve(4'800);
    for (;;) {
        // Looked at before each piece, so a stop needn't wait for the rest of a long recording.
        if (veska::job_stopped(job)) {
            helper.end(true);
            return finished("", false);
        }
        const int frames = op_read_float(opus.f, piece.data(), int(piece.size()), nullptr);
        if (frames <= 0) break;
        // Asked after each read, since a chained Opus file can change its channel count from one
        // link to the next. The read counts frames, so the floats in the piece are frames times
        // channels.
        const int channels = std::max(1, op_channel_count(opus.f, -1));
        mono.resize(std::size_t(frames));
        tx_mix_down(std::span<const float>(piece.data(), std::size_t(frames) * std::size_t(channels)), channels, mono);
        out.clear();
        // One decimator, made before the loop, serves all the pieces; 48,000 frames come out as
        // 16,000 floats.
        speechcore::decimate(dec, mono, out);
        if (out.empty()) continue;
        const char* bytes = reinterpret_cast<const char*>(out.data());
        std::size_t left = out.size() * sizeof(float);
        bool failed = false;
        while (left > 0) {
            // A pipe may take only part of the bytes, so the loop moves on by what was written; an
            // interrupted write is tried again.
            const ssize_t w = spawn::write_quietly(helper.child.in, bytes, left);
            if (w < 0 && errno == EINTR) continue;
            // No error is reported here: the helper may have said why it ended, and that line is
            // still to be read below.
            if (w <= 0) {
                failed = true;
                break;
            }
            bytes += w;
            left -= std::size_t(w);
        }
        if (failed) break;
    }
    // The end of input tells the helper that it has everything. Without it, one that reads to the
    // end would wait for samples while this job waited for answers.
    helper.close_input();
    // 8. The answers.
    Tx_Answers answers;
    std::string buffer;
    char chunk[4'096];
    for (bool reading = true; reading;) {
        if (veska::job_stopped(job)) {
            helper.end(true);
            return finished("", false);
        }
        pollfd p{helper.child.out, POLLIN, 0};
        // The short timeout brings the loop back to the stop check even when the helper says
        // nothing.
        if (::poll(&p, 1, 150) <= 0) continue;
        const ssize_t n = ::read(helper.child.out, chunk, sizeof chunk);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        buffer.append(chunk, std::size_t(n));
        std::size_t start = 0;
        // Only lines ended by a newline are taken, and the rest waits for the next read: "DO" is
        // kept until "NE" and a newline arrive. A rest that is never ended is never parsed.
        for (std::size_t nl; reading && (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1) {
            const int percent = tx_answer_line(answers, std::string_view(buffer).substr(start, nl - start));
            if (percent >= 0) veska::job_post(job, Msg{msg::Tx_Progress{tag, percent}});
            // Nothing after an ERR line is read, so a later DONE can't turn the failure into a
            // success.
            if (answers.error) reading = false;
        }
        buffer.erase(0, start);
    }
    // 9. The helper's end.
    helper.end(false);
    // 10–11. The words, or why there are none.
    if (!answers.done) return finished(tx_error_text(answers), false);
    // Reached only after DONE, so the segments of a helper that broke off are never written.
    const std::string text = tx_join(answers.segments);
    if (text.empty()) return finished("no speech was heard in it", false);
    // The last chance to stop before the recording itself is changed.
    if (veska::job_stopped(job)) return finished("", false);
    if (std::string why = transcript_write(data->path, text); !why.empty())
        return finished("its words couldn't be kept: " + why, false);
    finished("", true);
}

// The tag serves both as the job's own, by which it can be cancelled, and inside Tx_Done, which
// the update matches to free the slot.
Cmd transcribe_start(std::string path, int model, std::uint64_t tag) {
    return veska::job<Msg>(transcribe_work, Tx_Job{std::move(path), model},
                           veska::handler_msg<veska::Job_Done>(Msg{msg::Tx_Done{tag}}), tag);
}

}  // namespace

// A channel count below 1 is taken as 1, so there is no division by zero. Floats that don't fill a
// frame are left out: seven of them in stereo give three values.
void tx_mix_down(std::span<const float> interleaved, int channels, std::vector<float>& mono) {
    const std::size_t ch = std::size_t(std::max(1, channels));
    mono.resize(interleaved.size() / ch);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        float sum = 0;
        for (std::size_t c = 0; c < ch; ++c) sum += interleaved[i * ch + c];
        mono[i] = sum / float(ch);
    }
}

// Takes one line without its newline into `a`. The result is a percentage from 0 to 100 for a
// PROGRESS line and -1 for anything else, so a caller can tell 0 percent from no progress.
int tx_answer_line(Tx_Answers& a, std::string_view line) {
    if (line.size() < 4) return -1;
    if (line.starts_with("SEG ")) {
        if (const std::optional<speechcore::Segment_Line> seg = speechcore::segment_line(line))
            a.segments.push_back({seg->t0, seg->t1, valid_utf8(seg->text)});
        return -1;
    }
    if (line.starts_with("PROGRESS ")) {
        int n = 0;
        // The cap at each digit keeps a long run of digits from overflowing the int.
        for (char c : line.substr(9))
            if (c >= '0' && c <= '9') n = std::min(n * 10 + (c - '0'), 1'000);
        return std::min(n, 100);
    }
    if (line == "DONE") {
        a.done = true;
        return -1;
    }
    if (line.starts_with("ERR ")) {
        a.error = true;
        // One character is enough for the code; a bare "ERR " still counts as an error, with no
        // code.
        a.error_code = line.size() > 4 ? line[4] : '\0';
    }
    return -1;
}

// Meant for an end without DONE: an ERR line takes precedence, and its absence means the helper
// just stopped.
std::string tx_error_text(const Tx_Answers& a) {
    if (!a.error) return "speech to text stopped part way";
    if (a.error_code == '2') return "the speech model couldn't be loaded \u2014 choose it again in Speech to text";
    if (a.error_code == '4') return "there's no sound in it";
    return "speech to text failed";
}

std::string tx_join(const std::vector<Tx_Segment>& segments) {
    std::string out;
    const Tx_Segment* last = nullptr;
    for (const Tx_Segment& seg : segments) {
        const std::string_view t = ostel::ucd::trim_white_space(seg.text);
        // A skipped segment leaves `last` alone, so the pause is measured between the segments
        // that are kept: after an end at 150, a start at 349 gets a space and one at 350 a blank
        // line.
        if (t.empty() || speechcore::is_note(t)) continue;
        if (last) out += seg.t0 - last->t1 >= 200 ? "\n\n" : " ";
        out += t;
        last = &seg;
    }
    return out;
}

// A recording already running or waiting is left as it is. The command returned must be carried
// out, because it starts the job when the slot is free; otherwise it is empty.
Cmd tx_enqueue(State& s, const std::string& path) {
    if (path == s.tx_path || std::ranges::find(s.tx_queue, path) != s.tx_queue.end()) return {};
    s.tx_queue.push_back(path);
    return tx_next(s);
}

// Touches only waiting recordings, and does nothing for a path that isn't among them.
void tx_unqueue(State& s, const std::string& path) {
    if (auto it = std::ranges::find(s.tx_queue, path); it != s.tx_queue.end()) s.tx_queue.erase(it);
}

Cmd tx_next(State& s) {
    // A tx_job of 0 means the slot is free; this check is what keeps it to one helper at a time.
    if (s.tx_job != 0 || s.tx_queue.empty()) return {};
    if (!speechcore::speech_ready(s.speech_model)) {
        // The whole queue goes, since each recording in it would need the same model.
        s.tx_queue.clear();
        return {};
    }
    s.tx_path = s.tx_queue.front();
    s.tx_queue.erase(s.tx_queue.begin());
    // Counted up before the tag is made, so the first job gets tx_first_tag and no later job
    // repeats a tag; messages from an ended job then match nothing.
    ++s.tx_count;
    s.tx_job = tx_first_tag + std::uint64_t(s.tx_count) - 1;
    s.tx_percent = 0;
    return transcribe_start(s.tx_path, s.speech_model, s.tx_job);
}

// The queue is emptied first, so nothing follows when the running job ends. tx_job is left set for
// its Tx_Done to clear.
Cmd tx_stop_all(State& s) {
    s.tx_queue.clear();
    return s.tx_job != 0 ? veska::cancel<Msg>(s.tx_job) : Cmd{};
}

}  // namespace veska_recorder
