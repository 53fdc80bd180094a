// The proxy decoder on FFmpeg: one H.264 stream of the exact size, decoded on one thread,
// two frames kept (the one shown and the next), pieces opened as the times reach them.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "apps/veska_clips/video/decode.hpp"

namespace veska_clips {

// At most one file is open at a time. cur is the picture shown and next the one after it, each
// valid only while its have_ flag is set; their times are in µs on the media's timeline.
struct Tq_Dec {
    std::string dir;
    std::int64_t piece_us = 0;
    int pieces = 0;
    int cur_piece = -1;
    // The start of a piece that was missing or would not open, -1 otherwise; it tells a gap in the
    // proxy from the end of the media.
    std::int64_t end_us = -1;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* cur = nullptr;
    AVFrame* next = nullptr;
    bool have_cur = false, have_next = false, eof = false;
    std::int64_t cur_pts = 0, next_pts = 0;
    int width = 0, height = 0;
    AVRational time_base{1, 1};
    // In time_base units: subtracted from a whole file's timestamps, and 0 for pieces, whose
    // timestamps are taken as places on the full timeline.
    std::int64_t start = 0;
};

namespace {

// How far past the current picture's start a time may lie and still be reached by decoding
// forward: with cur_pts 1,000,000, a t of 1,150,000 goes on from there and 1,150,001 seeks.
constexpr std::int64_t reuse_us = 150'000;
constexpr AVRational micro{1, 1'000'000};

std::string piece_path(const Tq_Dec& d, int i) {
    char buf[4096];
    std::snprintf(buf, sizeof buf, "%s/proxy-%05d.mp4", d.dir.c_str(), i);
    return buf;
}

// -1 missing, 0 empty, 1 data.
int piece_state(const Tq_Dec& d, int i) {
    struct stat st{};
    if (::stat(piece_path(d, i).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size == 0 ? 0 : 1;
}

bool whole(const Tq_Dec& d) {
    return d.piece_us <= 0;
}

// Leaves cur_piece and the decoded frames alone: decode_one goes on from cur_piece + 1, and the
// frames hold their own references to their pixels. The null codec left here is what makes
// decode_one open another piece.
void file_close(Tq_Dec& d) {
    avcodec_free_context(&d.codec);
    avformat_close_input(&d.format);
    d.eof = false;
}

// Any failure closes everything again, so codec and format end up both set or both null. The size
// must match exactly, because tq_dec_frame copies planes of width × height.
bool file_open(Tq_Dec& d, const std::string& path, bool piece) {
    file_close(d);
    const AVInputFormat* mp4 = av_find_input_format("mp4");
    if (avformat_open_input(&d.format, path.c_str(), mp4, nullptr) < 0) return false;
    bool ok = avformat_find_stream_info(d.format, nullptr) >= 0 && d.format->nb_streams == 1;
    const AVStream* st = ok ? d.format->streams[0] : nullptr;
    ok = ok && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && st->codecpar->codec_id == AV_CODEC_ID_H264 &&
         st->codecpar->width == d.width && st->codecpar->height == d.height;
    const AVCodec* h264 = ok ? avcodec_find_decoder_by_name("h264") : nullptr;
    ok = h264 && (d.codec = avcodec_alloc_context3(h264)) != nullptr &&
         avcodec_parameters_to_context(d.codec, st->codecpar) >= 0;
    if (ok) {
        d.codec->thread_count = 1;
        ok = avcodec_open2(d.codec, h264, nullptr) >= 0;
    }
    if (!ok) {
        file_close(d);
        return false;
    }
    d.time_base = st->time_base;
    d.start = piece || st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
    return true;
}

bool piece_open(Tq_Dec& d, int i) {
    if (d.format && d.cur_piece == i) return true;
    d.cur_piece = i;
    return file_open(d, piece_path(d, i), true);
}

// Lands on a keyframe at or before t where it can, so the caller still has to decode forward to t.
// The flush drops pictures the codec holds from the old position and ends any draining.
void seek_in(Tq_Dec& d, std::int64_t t) {
    const std::int64_t target = d.start + av_rescale_q(t, micro, d.time_base);
    if (av_seek_frame(d.format, 0, target, AVSEEK_FLAG_BACKWARD) < 0) av_seek_frame(d.format, 0, target, 0);
    avcodec_flush_buffers(d.codec);
    d.eof = false;
}

// Puts the following picture into next and its time into next_pts; setting have_next is left to
// the caller. With a codec open the loop pulls pictures and feeds packets; without one it looks
// for the next piece.
bool decode_one(Tq_Dec& d) {
    for (;;) {
        if (d.codec) {
            const int r = avcodec_receive_frame(d.codec, d.next);
            if (r == 0) {
                if (d.next->width != d.width || d.next->height != d.height) return false;
                std::int64_t time = d.next->best_effort_timestamp;
                if (time == AV_NOPTS_VALUE) time = d.next->pts;
                d.next_pts = time == AV_NOPTS_VALUE ? 0 : av_rescale_q(time - d.start, d.time_base, micro);
                return true;
            }
            if (r == AVERROR_EOF) {
                if (whole(d)) return false;
                file_close(d);
                continue;
            }
            if (r != AVERROR(EAGAIN) || d.eof) return false;
            // The null packet starts draining, so pictures the codec held back for reordering
            // still come out before it reports its end.
            if (av_read_frame(d.format, d.packet) < 0) {
                d.eof = true;
                avcodec_send_packet(d.codec, nullptr);
                continue;
            }
            const int s = avcodec_send_packet(d.codec, d.packet);
            av_packet_unref(d.packet);
            if (s < 0 && s != AVERROR(EAGAIN)) return false;
            continue;
        }
        if (whole(d)) return false;
        // Empty pieces are stepped over. A missing or unopenable one stops the search with end_us
        // at its start: piece 3 of ten-second pieces gives 30,000,000. cur_piece stays one before
        // it, so a later call tries that piece again.
        for (int i = d.cur_piece + 1;; ++i) {
            if (i >= d.pieces) return false;
            const int st = piece_state(d, i);
            if (st == 0) {
                d.cur_piece = i;
                continue;
            }
            if (st == 1 && piece_open(d, i)) {
                d.end_us = -1;
                break;
            }
            d.cur_piece = i - 1;
            d.end_us = std::int64_t(i) * d.piece_us;
            return false;
        }
    }
}

// Opens, seeks and decodes once for a fresh position; false when the proxy can't serve t.
bool seek_to(Tq_Dec& d, std::int64_t t) {
    if (whole(d)) {
        seek_in(d, t);
        return true;
    }
    int n = int(std::max<std::int64_t>(t / d.piece_us, 0));
    if (n >= d.pieces) n = d.pieces - 1;
    if (n < 0) return false;
    int after = -1;
    // Walks back while the first picture found starts after t: if piece 2 begins at 20,020,000 and
    // t is 20,000,000, the picture showing is the last of piece 1. A missing piece on the way
    // fails the seek.
    for (; n >= 0; --n) {
        const int st = piece_state(d, n);
        if (st < 0) return false;
        if (st == 0) continue;
        if (!piece_open(d, n)) return false;
        seek_in(d, t);
        if (!decode_one(d)) return false;
        d.have_next = true;
        if (t >= d.next_pts) return true;
        after = n;
        d.have_next = false;
    }
    // Nothing starts at or before t, so the first picture of the earliest piece that has any
    // stands in.
    if (after < 0 || !piece_open(d, after)) return false;
    seek_in(d, std::int64_t(after) * d.piece_us);
    if (!decode_one(d)) return false;
    d.have_next = true;
    return true;
}

int ended(const Tq_Dec& d) {
    return d.end_us >= 0 ? 2 : 0;
}

}  // namespace

// A whole proxy.mp4 wins, and if it won't open there is no falling back to pieces. In piece mode
// nothing is opened yet, so a non-null handle doesn't prove that a piece exists.
Tq_Dec* tq_dec_open(const char* dir, int width, int height, std::int64_t piece_us, int pieces) {
    av_log_set_level(AV_LOG_QUIET);
    auto* d = new Tq_Dec;
    d->dir = dir;
    d->width = width;
    d->height = height;
    d->packet = av_packet_alloc();
    d->cur = av_frame_alloc();
    d->next = av_frame_alloc();
    bool ok = d->packet && d->cur && d->next && width > 0 && height > 0;
    struct stat st{};
    const std::string whole_path = d->dir + "/proxy.mp4";
    if (ok && ::stat(whole_path.c_str(), &st) == 0) {
        ok = file_open(*d, whole_path, false);
    } else if (ok && piece_us > 0 && pieces > 0) {
        d->piece_us = piece_us;
        d->pieces = pieces;
    } else {
        ok = false;
    }
    if (!ok) {
        tq_dec_close(d);
        return nullptr;
    }
    return d;
}

int tq_dec_frame(Tq_Dec* d, std::int64_t t, std::span<std::uint8_t> out, Yuv_Kind* kind, std::int64_t* pts,
                 std::int64_t* until) {
    const std::size_t w = std::size_t(d->width), h = std::size_t(d->height);
    if (out.size() < w * h + 2 * ((w / 2) * (h / 2))) return 2;
    if (!(d->have_cur && d->cur_pts <= t && t <= d->cur_pts + reuse_us)) {
        d->have_cur = d->have_next = false;
        d->end_us = -1;
        if (!seek_to(*d, t)) return 2;
    }
    // Reached without a next picture after a seek in a whole file, or when decoding stopped
    // earlier; trying again lets a piece that has since appeared be used.
    if (!d->have_next) {
        if (decode_one(*d))
            d->have_next = true;
        else if (!d->have_cur)
            return ended(*d);
    }
    // Steps on until next starts after t: with pictures at 0, 33,333 and 66,667 and t at 50,000 it
    // stops on 33,333. Without a current picture the first one is taken even if it starts after t.
    while (d->have_next && (t >= d->next_pts || !d->have_cur)) {
        std::swap(d->cur, d->next);
        d->cur_pts = d->next_pts;
        d->have_cur = true;
        d->have_next = decode_one(*d);
    }
    if (d->have_next) {
        *pts = d->cur_pts;
        *until = d->next_pts;
    } else {
        if (d->end_us >= 0 && t >= d->end_us) return 2;
        *pts = d->cur_pts;
        *until = d->end_us >= 0 ? d->end_us : -1;
    }

    const AVFrame* f = d->cur;
    // The sum below relies on the order of Yuv_Kind: full range adds 2 and BT.601 adds 1, so both
    // give 3, BT601_Full.
    const bool full = f->color_range == AVCOL_RANGE_JPEG || f->format == AV_PIX_FMT_YUVJ420P;
    const bool bt601 = f->colorspace == AVCOL_SPC_BT470BG || f->colorspace == AVCOL_SPC_SMPTE170M;
    std::uint8_t* y = out.data();
    std::uint8_t* u = y + w * h;
    std::uint8_t* v = u + (w / 2) * (h / 2);
    if (f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P) {
        // Copied row by row because FFmpeg's rows can be padded beyond the picture's width.
        for (std::size_t r = 0; r < h; ++r) std::memcpy(y + r * w, f->data[0] + r * std::size_t(f->linesize[0]), w);
        for (std::size_t r = 0; r < h / 2; ++r) {
            std::memcpy(u + r * (w / 2), f->data[1] + r * std::size_t(f->linesize[1]), w / 2);
            std::memcpy(v + r * (w / 2), f->data[2] + r * std::size_t(f->linesize[2]), w / 2);
        }
        *kind = Yuv_Kind(int(full) * 2 + int(bt601));
        return 1;
    }
    d->scaler = sws_getCachedContext(d->scaler, d->width, d->height, AVPixelFormat(f->format), d->width, d->height,
                                     AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    if (!d->scaler) return 0;
    const int* coeffs = sws_getCoefficients(bt601 ? SWS_CS_ITU601 : SWS_CS_ITU709);
    // The output range is set to limited whatever the input's, which is why the kind returned here
    // is never a full-range one.
    sws_setColorspaceDetails(d->scaler, coeffs, full ? 1 : 0, coeffs, 0, 0, 1 << 16, 1 << 16);
    std::uint8_t* planes[4] = {y, u, v, nullptr};
    const int strides[4] = {d->width, d->width / 2, d->width / 2, 0};
    sws_scale(d->scaler, f->data, f->linesize, 0, d->height, planes, strides);
    *kind = bt601 ? Yuv_Kind::BT601 : Yuv_Kind::BT709;
    return 1;
}

void tq_dec_close(Tq_Dec* d) {
    if (!d) return;
    file_close(*d);
    sws_freeContext(d->scaler);
    av_frame_free(&d->cur);
    av_frame_free(&d->next);
    av_packet_free(&d->packet);
    delete d;
}

}  // namespace veska_clips
