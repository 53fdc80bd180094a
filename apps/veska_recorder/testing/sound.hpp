// Test fixtures of the recorder: Opus files written with libopusenc, their sound decoded
// back, and a job run on its own thread with the messages it posted.
#pragma once

#include <opusenc.h>
#include <opusfile.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "apps/veska_recorder/core/state.hpp"
#include "testkit/testkit.hpp"

namespace recorder_testing {

enum class Sound { Sine, Noise };

// An Opus file of `frames` frames of `channels` channels with the given comments; false when
// it could not be written.
inline bool write_opus(const std::filesystem::path& path, std::int64_t frames,
                       std::vector<std::pair<std::string, std::string>> comments = {}, int channels = 1,
                       Sound sound = Sound::Sine, int bitrate = 48'000) {
    OggOpusComments* c = ope_comments_create();
    for (auto& [k, v] : comments) ope_comments_add(c, k.c_str(), v.c_str());
    int err = 0;
    OggOpusEnc* e = ope_encoder_create_file(path.c_str(), c, 48000, channels, 0, &err);
    if (!e) {
        ope_comments_destroy(c);
        return false;
    }
    ope_encoder_ctl(e, OPUS_SET_BITRATE(bitrate));
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> buf(std::size_t(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            buf[std::size_t(i * channels + ch)] =
                sound == Sound::Noise ? noise(random)
                                      : 0.5f * float(std::sin(2 * std::numbers::pi * 440.0 * double(i) / 48000.0));
    bool ok = frames == 0 || ope_encoder_write_float(e, buf.data(), int(frames)) == OPE_OK;
    ok = ope_encoder_drain(e) == OPE_OK && ok;
    ope_encoder_destroy(e);
    ope_comments_destroy(c);
    return ok;
}

// Every sample of the file as libopusfile decodes it; empty when it does not open.
inline std::vector<float> decode(const std::string& path) {
    int err = 0;
    OggOpusFile* f = op_open_file(path.c_str(), &err);
    std::vector<float> all;
    if (!f) return all;
    float buf[11'520];
    for (int n; (n = op_read_float(f, buf, 11'520, nullptr)) > 0;)
        all.insert(all.end(), buf, buf + std::size_t(n) * std::size_t(op_channel_count(f, -1)));
    op_free(f);
    return all;
}

// The user comments of the file in order; empty when it does not open.
inline std::vector<std::string> comments(const std::string& path) {
    int err = 0;
    OggOpusFile* f = op_open_file(path.c_str(), &err);
    std::vector<std::string> r;
    if (!f) return r;
    const OpusTags* t = op_tags(f, -1);
    for (int i = 0; i < t->comments; ++i) r.emplace_back(t->user_comments[i], std::size_t(t->comment_lengths[i]));
    op_free(f);
    return r;
}

inline std::string bytes_of(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The hidden files of a folder: what a job may have left behind.
inline std::vector<std::string> hidden_files(const std::filesystem::path& dir) {
    std::vector<std::string> r;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().filename().string().starts_with('.')) r.push_back(e.path().filename().string());
    return r;
}

// A job of a command on its own thread, and what it posted.
struct Running_Job {
    std::shared_ptr<veska::Mailbox> mb = std::make_shared<veska::Mailbox>();
    std::shared_ptr<veska::Job> job;
    std::vector<veska_recorder::Msg> got;

    explicit Running_Job(veska_recorder::Cmd c) {
        job = veska::job_start(mb, c.core.work, std::move(c.core.data), {}, c.core.tag);
    }
    ~Running_Job() { stop(); }
    void stop() {
        if (!job) return;
        job->stop = true;
        if (job->thread.joinable()) job->thread.join();
    }
    void take() {
        for (veska::Mail& m : veska::mailbox_take(*mb))
            if (const veska_recorder::Msg* msg = veska::msg_get<veska_recorder::Msg>(m.msg)) got.push_back(*msg);
    }
    // Waits for the work to return (at most `limit`), then takes what it posted.
    bool finish(std::chrono::seconds limit = std::chrono::seconds(60)) {
        const bool done = testkit::wait_for([&] { return job->finished.load(); }, limit);
        if (done && job->thread.joinable()) job->thread.join();
        take();
        return done;
    }
    template <class T>
    std::vector<T> all() {
        std::vector<T> r;
        for (const auto& m : got)
            if (const T* v = std::get_if<T>(&m)) r.push_back(*v);
        return r;
    }
};

}  // namespace recorder_testing
