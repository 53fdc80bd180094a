// Trimming: the kept part of a recording decoded from its start point and encoded again
// into a hidden file beside it, which then becomes a copy ("Talk (trimmed).opus") or takes
// the recording's place once the whole recording is safe in the Rubbish Bin.
#include <unistd.h>

#include <opusenc.h>
#include <opusfile.h>

#include <array>
#include <filesystem>
#include <format>

#include "apps/fsx/fsx.hpp"
#include "apps/veska_recorder/core/state.hpp"

namespace veska_recorder {

namespace {

// Bounds the search for a free copy name; when all 999 are taken the copy is given up and its
// temporary file removed.
constexpr int max_copies = 999;

struct Parts {
    std::string dir, base;  // base: the file name without ".opus"
};
// Splits at the last slash: "/home/Talk.opus" gives "/home" and "Talk". A bare name gets "." so
// that the paths built from `dir` stay relative.
Parts parts_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return {slash == std::string::npos ? "." : path.substr(0, slash), display_name(path)};
}

// Owns the library handles of one trim, so that each early return frees what was opened by then. A
// handle destroyed by hand must be set to null, or the destructor would destroy it twice.
struct Files {
    OggOpusFile* in = nullptr;
    OggOpusComments* comments = nullptr;
    OggOpusEnc* out = nullptr;
    ~Files() {
        if (out) ope_encoder_destroy(out);
        if (comments) ope_comments_destroy(comments);
        if (in) op_free(in);
    }
};

// The kept frames into `tmp`; false when anything of it failed.
bool encode_part(Files& f, const Trim_Job& job, const std::string& tmp) {
    const int channels = op_channel_count(f.in, -1);
    f.comments = ope_comments_create();
    if (!f.comments) return false;
    // DATE is the one tag carried over; the others of the recording are left behind.
    if (const char* date = opus_tags_query(op_tags(f.in, -1), "DATE", 0)) ope_comments_add(f.comments, "DATE", date);
    int err = OPE_OK;
    // Mapping family 0 covers only mono and stereo, so three or more channels need family 1.
    f.out = ope_encoder_create_file(tmp.c_str(), f.comments, int(rate), channels, channels >= 3 ? 1 : 0, &err);
    if (!f.out) return false;
    // The rate grows with the channels: 48 kbit/s for mono, 96 for stereo.
    ope_encoder_ctl(f.out, OPUS_SET_BITRATE(48'000 * channels));
    const std::int64_t from = std::max<std::int64_t>(job.from, 0);
    bool ok = op_pcm_seek(f.in, from) == 0;
    // Counted from the clamped start, so a negative `from` doesn't lengthen the part: -100 to
    // 48,000 gives 48,000 frames.
    std::int64_t remaining = job.to - from;
    std::array<float, 38'400> buf;
    while (ok && remaining > 0) {
        const int n = op_read_float(f.in, buf.data(), int(buf.size()), nullptr);
        if (n <= 0) break;  // the recording ended before `to`
        // Both counts are frames per channel, whatever the channel count. The last block is cut to
        // fit: with 500 remaining and 960 read, 500 are written.
        const int take = int(std::min<std::int64_t>(remaining, n));
        ok = ope_encoder_write_float(f.out, buf.data(), take) == OPE_OK;
        remaining -= take;
    }
    // Drained and destroyed here and not left to the destructor, because the file must be complete
    // before the caller renames it.
    const bool drained = ope_encoder_drain(f.out) == OPE_OK;
    ope_encoder_destroy(f.out);
    f.out = nullptr;
    return ok && drained;
}

void trim_work(veska::Job& job) {
    std::unique_ptr<Trim_Job> data = veska::job_take<Trim_Job>(job);
    if (!data) return;
    veska::job_post(job, Msg{trim_now(*data)});
}

}  // namespace

// The first copy has no number: n = 1 gives "Talk (trimmed).opus", n = 2 gives "Talk (trimmed
// 2).opus".
std::string trimmed_name(const std::string& path, int n) {
    const Parts p = parts_of(path);
    return n == 1 ? std::format("{}/{} (trimmed).opus", p.dir, p.base)
                  : std::format("{}/{} (trimmed {}).opus", p.dir, p.base, n);
}

msg::Trimmed trim_now(const Trim_Job& job) {
    auto failed = [&](std::string why) { return msg::Trimmed{.path = job.path, .reason = std::move(why)}; };
    Files f;
    int err = 0;
    f.in = op_open_file(job.path.c_str(), &err);
    if (!f.in) return failed("it couldn't be read");
    const Parts p = parts_of(job.path);
    // In the recording's own folder, so the later rename stays on one file system. The process id
    // keeps two running programs from writing the same file.
    const std::string tmp = std::format("{}/.{}.{}.trimming.opus", p.dir, p.base, ::getpid());
    if (!encode_part(f, job, tmp)) {
        remove_file(tmp);
        return failed("the trimmed recording couldn't be written");
    }
    if (job.keep_both) {
        for (int n = 1; n <= max_copies; ++n) {
            const std::string name = trimmed_name(job.path, n);
            // The rename itself tests whether the name is free, so no file can slip in between a
            // check and the move. Only a taken name leads to the next number; another error would
            // repeat and ends the search.
            const fsx::Fs_Error e = fsx::rename_noreplace(tmp, name);
            if (!e) return {.path = job.path, .made = name, .ok = true};
            if (!fsx::is_exists(e)) break;
        }
        remove_file(tmp);
        return failed("the trimmed copy couldn't be saved");
    }
    // Binned only after the trimmed file is complete, so a failed encoding never touches the
    // recording. It has to go before the rename below, which doesn't replace a file.
    Bin_Move whole = bin_move(job.path);
    if (!whole.reason.empty()) {
        remove_file(tmp);
        return failed(std::format(
            "the whole recording couldn't be moved to the Rubbish Bin ({}), so nothing was changed", whole.reason));
    }
    if (!fsx::rename_noreplace(tmp, job.path))
        return {.path = job.path, .made = job.path, .record = whole.record, .ok = true};
    if (!whole.record.empty()) bin_restore(whole.record, job.path);
    remove_file(tmp);
    return failed("the trimmed recording couldn't be saved, so nothing was changed");
}

Cmd trim_start(Trim_Job job) {
    return veska::job<Msg>(trim_work, std::move(job), {}, trim_tag);
}

}  // namespace veska_recorder
