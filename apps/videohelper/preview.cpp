/*
 * Makes small RGBA stills of a video at a given time by seeking to a key frame, decoding it and
 * scaling it. In the running helper, preview_init sets the shared slot, then preview_ask leaves a
 * request that one background thread picks up, draws into the slot and answers with a "preview"
 * message. There is room for one waiting request, so a newer one replaces it. preview_still does
 * the same work on the caller's thread with a decoder of its own and writes the result to standard
 * output.
 */
#include "apps/videohelper/preview.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apps/videohelper/videohelper.hpp"

namespace videohelper {

namespace {

// The request and its answer (under mu).
std::mutex mu;
std::condition_variable cv;
// `started` is set once the thread exists; `asked` means a request waits that the thread hasn't
// taken yet.
bool started = false, asked = false;
std::string path;
double ask_t = 0;
int ask_w = 0;
std::string ask_word;
std::uint8_t* slot = nullptr;
std::size_t slot_bytes = 0;

// The decoder, kept for the process (preview thread, or still mode).
struct Decoder {
    AVFormatContext* fc = nullptr;
    AVCodecContext* cc = nullptr;
    int vs = -1;
    bool broken = false;
    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder() {
        avcodec_free_context(&cc);
        avformat_close_input(&fc);
    }
};
Decoder dec;

// Opens the file once; later calls return at the first check and reuse the decoder, whatever
// `file` they pass.
bool open_file(Decoder& d, const char* file) {
    if (d.cc) return true;
    if (d.broken) return false;
    d.broken = true;
    if (avformat_open_input(&d.fc, file, nullptr, nullptr) < 0) return false;
    if (avformat_find_stream_info(d.fc, nullptr) < 0) return false;
    for (unsigned i = 0; i < d.fc->nb_streams; ++i) {
        AVStream* s = d.fc->streams[i];
        // Takes the first video stream that isn't an attached picture such as cover art. The
        // others are discarded, so the demuxer needn't deliver their packets.
        if (d.vs < 0 && s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
            d.vs = int(i);
        else
            s->discard = AVDISCARD_ALL;
    }
    if (d.vs < 0) return false;
    AVStream* s = d.fc->streams[d.vs];
    const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
    if (!codec) return false;
    d.cc = avcodec_alloc_context3(codec);
    if (!d.cc || avcodec_parameters_to_context(d.cc, s->codecpar) < 0) return false;
    // Only key frames are decoded, which keeps a preview quick but inexact: with key frames at 10
    // and 20 seconds, asking for 17 normally shows the one at 10.
    d.cc->skip_frame = AVDISCARD_NONKEY;
    d.cc->thread_count = 2;
    if (avcodec_open2(d.cc, codec, nullptr) < 0) {
        // Freeing also sets d.cc to null, which matters because a non-null d.cc counts as an open
        // decoder.
        avcodec_free_context(&d.cc);
        return false;
    }
    d.broken = false;
    return true;
}

// The picture at t seconds, w wide, into `to` (at most `cap` bytes); its height, or 0.
int picture(Decoder& d, const char* file, double t, int w, std::uint8_t* to, std::size_t cap) {
    if (!open_file(d, file)) return 0;
    AVStream* s = d.fc->streams[d.vs];
    // Seconds become stream ticks, moved by the file's own start time. With a time base of
    // 1/16384, 12.5 seconds is 204,800; a file starting at 0.5 seconds adds 8,192, giving 212,992.
    std::int64_t ts = std::int64_t(t / av_q2d(s->time_base));
    if (d.fc->start_time != AV_NOPTS_VALUE) ts += av_rescale_q(d.fc->start_time, AV_TIME_BASE_Q, s->time_base);
    if (av_seek_frame(d.fc, d.vs, ts, AVSEEK_FLAG_BACKWARD) < 0) return 0;
    // The decoder is kept between requests and may hold frames from the last place, or have been
    // drained at the end of the file; the flush makes it take packets again.
    avcodec_flush_buffers(d.cc);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int height = 0;
    bool ended = false;
    // The limit bounds the work when no picture comes out. Each round reads one packet, of any
    // stream, until reading ends.
    for (int round = 0; round < 400 && !height; ++round) {
        if (!ended) {
            int r = av_read_frame(d.fc, pkt);
            if (r < 0) {
                ended = true;
                // A read error counts as the end too. The null packet makes the decoder give out
                // the frames it still holds.
                avcodec_send_packet(d.cc, nullptr);
            } else {
                if (pkt->stream_index == d.vs) avcodec_send_packet(d.cc, pkt);
                av_packet_unref(pkt);
            }
        }
        while (!height && avcodec_receive_frame(d.cc, frame) == 0) {
            int h = preview_height(w, frame->width, frame->height, frame->sample_aspect_ratio.num,
                                   frame->sample_aspect_ratio.den);
            // The height is known only from a decoded frame, so the room is checked here, before
            // scaling writes anything. 320 × 180 needs 230,400 bytes.
            if (std::uint64_t(w) * std::uint64_t(h) * 4 > cap) {
                av_frame_unref(frame);
                av_frame_free(&frame);
                av_packet_free(&pkt);
                return 0;
            }
            SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), w, h,
                                             AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (sws) {
                std::uint8_t* dst[4] = {to, nullptr, nullptr, nullptr};
                int dst_stride[4] = {w * 4, 0, 0, 0};
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
                sws_freeContext(sws);
                height = h;
            }
            av_frame_unref(frame);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    return height;
}

// A height of 0 means failure and is sent with width and stride 0 as well. The word is the time
// text of the request, so the player can match the answer to it.
void preview_said(const std::string& word, int w, int h) {
    say({"preview", word, num(h ? w : 0), num(h), num(h ? std::int64_t(w) * 4 : 0)});
}

void preview_thread() {
    std::unique_lock lock(mu);
    for (;;) {
        cv.wait(lock, [] { return asked; });
        asked = false;
        double t = ask_t;
        int w = ask_w;
        std::string word = ask_word, file = path;
        // Decoding runs without the lock, so preview_ask isn't held up. A request arriving
        // meanwhile sets `asked`, which the next wait sees at once.
        lock.unlock();
        int h = picture(dec, file.c_str(), t, w, slot, slot_bytes);
        preview_said(word, w, h);
        lock.lock();
    }
}

// Widths out of range get the fallback for their side: preview_ask passes the limits themselves,
// preview_still 320 for both.
int clamp_width(int w, int fallback_low, int fallback_high) {
    return w < preview_min_width ? fallback_low : w > preview_max_width ? fallback_high : w;
}

}  // namespace

// The height that keeps the shown aspect, even and at least 2. For 720 × 576 with pixels of 64:45,
// the shown width is 1024, so a width of 320 gives 180. An unknown pixel aspect counts as square.
int preview_height(int w, int fw, int fh, int sar_num, int sar_den) {
    double sar = sar_num > 0 && sar_den > 0 ? double(sar_num) / sar_den : 1.0;
    double aspect = fh > 0 ? fw * sar / fh : 1.0;
    // Written as a negation so that NaN is caught along with zero and negative values.
    if (!(aspect > 0)) aspect = 1.0;
    double hd = w / aspect + 0.5;
    int h = hd > 1e6 ? 1000000 : int(hd);
    h &= ~1;
    return h < 2 ? 2 : h;
}

void preview_init(std::uint8_t* s, std::size_t bytes) {
    std::lock_guard lock(mu);
    slot = s;
    slot_bytes = bytes;
}

void preview_ask(std::string_view file, std::string_view time_text, int width) {
    std::lock_guard lock(mu);
    if (!started) {
        // Set only before the thread starts: the file of the first request serves for the whole
        // process.
        path = std::string(file.substr(0, 4095));
        try {
            std::thread(preview_thread).detach();
            // Reached only if the thread could be made; otherwise this request is dropped and the
            // next one tries again.
            started = true;
        } catch (...) {
            return;
        }
    }
    ask_t = std::strtod(std::string(time_text).c_str(), nullptr);
    ask_w = clamp_width(width, preview_min_width, preview_max_width);
    ask_word = std::string(time_text.substr(0, 63));
    asked = true;
    cv.notify_all();
}

int preview_still(const char* file, double t, int width) {
    int w = clamp_width(width, 320, 320);
    // Room for a picture up to four times as high as it is wide; picture() returns 0 for a taller
    // one.
    std::vector<std::uint8_t> buf(std::size_t(w) * std::size_t(w) * 16);
    Decoder d;
    if (!open_file(d, file)) return 1;
    double duration = d.fc->duration > 0 ? double(d.fc->duration) / AV_TIME_BASE : 0;
    // Near the very end there may be no frame left to find, so the time is kept a second before
    // it: 75 in a 60-second file becomes 59. An unknown duration is 0 and leaves the time alone.
    if (duration > 1 && t > duration - 1) t = duration - 1;
    if (t < 0) t = 0;
    int h = picture(d, file, t, w, buf.data(), buf.size());
    if (!h) return 1;
    std::printf("%d %d %.3f\n", w, h, duration);
    // The pixels go out by write(), past stdio's buffer, so the header line must be flushed first
    // to come before them.
    std::fflush(stdout);
    std::size_t n = std::size_t(w) * std::size_t(h) * 4;
    for (std::size_t done = 0; done < n;) {
        ssize_t r = ::write(1, buf.data() + done, n - done);
        if (r <= 0) return 1;
        done += std::size_t(r);
    }
    return 0;
}

}  // namespace videohelper
