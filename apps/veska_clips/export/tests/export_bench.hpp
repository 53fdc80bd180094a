// For the export's tests: a private home, a generated project — two 1080p clips with a
// crossfade, a title above them and a sine on a sound track — its media's cache folders as
// the import leaves them, and a runtime that carries the export out. The frames' GPU
// composition stands in as the bottom picture layer scaled to the output on the processor,
// handed back as the read-back the toolkit would give.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <format>
#include <fstream>

#include "apps/veska_clips/export/export.hpp"
#include "apps/veska_clips/files/tests/homes.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/videocore/media/sound.hpp"
#include "apps/videocore/testing/media_clips.hpp"
#include "gpu/renderer.hpp"
#include "testkit/env.hpp"

namespace veska_clips::testing {

namespace fs = std::filesystem;
namespace fx = videocore::fixtures;

// Frames whose read-back comes back one byte short (-1: none).
inline std::int64_t short_read_at = -1;
// False: frames go to the editor's own GPU composition (a test with a renderer).
inline bool stand_in_frames = true;

// The bottom picture layer of a frame scaled (nearest) to w × h, as I420 or as grey RGBA.
inline std::vector<std::uint8_t> stand_in_frame(const std::vector<Export_Layer>& layers, int w, int h, bool rgba) {
    std::vector<std::uint8_t> out(rgba ? std::size_t(w) * h * 4 : std::size_t(w) * h * 3 / 2, 128);
    if (rgba)
        for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 255;
    const Export_Layer* l = nullptr;
    for (const Export_Layer& x : layers)
        if (x.yuv && !x.px.empty()) {
            l = &x;
            break;
        }
    if (!l) return out;
    const int lw = l->size[0], lh = l->size[1];
    auto plane = [&](const std::uint8_t* src, int sw, int sh, std::uint8_t* dst, int dw, int dh, int step) {
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x)
                dst[(std::size_t(y) * dw + x) * step] = src[std::size_t(y * sh / dh) * sw + std::size_t(x * sw / dw)];
    };
    plane(l->px.data(), lw, lh, out.data(), w, h, rgba ? 4 : 1);
    if (rgba) {
        for (std::size_t i = 0; i < out.size(); i += 4) out[i + 1] = out[i + 2] = out[i];
        return out;
    }
    const std::uint8_t* u = l->px.data() + std::size_t(lw) * lh;
    const std::uint8_t* v = u + std::size_t(lw / 2) * (lh / 2);
    std::uint8_t* du = out.data() + std::size_t(w) * h;
    plane(u, lw / 2, lh / 2, du, w / 2, h / 2, 1);
    plane(v, lw / 2, lh / 2, du + std::size_t(w / 2) * (h / 2), w / 2, h / 2, 1);
    return out;
}

inline Cmd stand_in_update(State& s, Msg m) {
    if (auto* f = msg_if<msg::Export_Frame>(m); stand_in_frames && f && s.export_job && s.export_job->id == f->id) {
        const Export_Job& e = *s.export_job;
        const bool rgba = e.preset == Export_As::Still;
        veska::Canvas_Read r;
        r.w = e.size[0];
        r.h = rgba ? e.size[1] : e.size[1] * 3 / 2;
        r.format = std::uint8_t(rgba ? gpu::Canvas_Format::RGBA8 : gpu::Canvas_Format::R8);
        r.pixels = stand_in_frame(f->layers, e.size[0], e.size[1], rgba);
        r.ok = true;
        if (f->k == short_read_at) r.pixels.pop_back();
        return update(s, Msg(msg::Export_Read{f->id, f->k, std::move(r)}));
    }
    return update(s, std::move(m));
}

struct Export_Bench {
    Home home;
    testkit::Env_Guard env;
    State s = testing::fresh();
    veska_test::Cmd_Runtime<State, Msg> rt{s, stand_in_update};
    fs::path media_dir;
    std::uint32_t a = 0, b = 0, title = 0, tone = 0;  // clip ids
    std::uint32_t tone_media = 0;

    explicit Export_Bench(double tone_amp = 0.1) {
        short_read_at = -1;
        stand_in_frames = true;
        // No desktop to notify: the notice fails at once instead of waiting for its answer.
        env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.dir.path / "no-bus").string());
        media_dir = home.dir.path / "media";
        fs::create_directories(media_dir);
        s.cache_root = (home.dir.path / "cache").string();
        s.export_folder = (home.dir.path / "Videos").string();
        s.export_loud = false;
        const fs::path one = make("one.mp4", "testsrc2=size=1920x1080:rate=30:duration=1");
        const fs::path two = make("two.mp4", "smptebars=size=1920x1080:rate=30:duration=1");
        const std::uint32_t m1 = add_media(one, videocore::Media_Kind::Video, 1920, 1080);
        const std::uint32_t m2 = add_media(two, videocore::Media_Kind::Video, 1920, 1080);
        a = add_clip(m1, videocore::Track_Kind::Video, 0, 0, 600'000);
        b = add_clip(m2, videocore::Track_Kind::Video, 500'000, 0, 500'000);
        s.project.clips.change_if([&](const videocore::Clip& c) { return c.id == b; }, [](videocore::Clip& c) {
            c.transition = videocore::Transition_Kind::Crossfade;
            c.transition_len = 100'000;
        });
        videocore::Title t;
        t.id = videocore::take_id(s.project);
        t.text = "Hello";
        s.project.titles.edit().push_back(t);
        videocore::Clip tc;
        tc.id = title = videocore::take_id(s.project);
        tc.title = t.id;
        tc.track = (*s.project.tracks)[1].id;
        tc.src_out = 1'000'000;
        s.project.clips.edit().push_back(tc);
        // The sine's cache folder as the import leaves it.
        const fs::path wav = media_dir / "tone.wav";
        EXPECT_TRUE(fx::ffmpeg_make({"-f", "lavfi", "-i", std::format("sine=frequency=440:duration=1.2"), "-af",
                                     std::format("volume={}", tone_amp * 8), "-ac", "2"},
                                    wav));
        tone_media = add_media(wav, videocore::Media_Kind::Audio, 0, 0);
        tone = add_clip(tone_media, videocore::Track_Kind::Audio, 0, 0, 1'000'000);
        const fs::path dir = home.dir.path / "cache" / "tone";
        fs::create_directories(dir);
        EXPECT_TRUE(fx::ffmpeg_make({"-i", wav.string(), "-f", "s16le", "-ar", "48000", "-ac", "2"}, dir / "audio.pcm"));
        Item& it = *s.items.at(tone_media);
        it.dir = dir.string();
        it.sound = std::make_shared<const videocore::Sound>(*videocore::sound_open_file((dir / "audio.pcm").string()));
    }
    fs::path make(const std::string& name, const std::string& src) {
        const fs::path p = media_dir / name;
        EXPECT_TRUE(fx::ffmpeg_make({"-f", "lavfi", "-i", src, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                                     "yuv420p", "-colorspace", "bt709"},
                                    p));
        return p;
    }
    std::uint32_t add_media(const fs::path& p, videocore::Media_Kind kind, std::int64_t w, std::int64_t h) {
        videocore::Media m = fx::media_at(p, kind, 1'000'000, w, h);
        m.fps = 30;
        m.name = p.filename().string();
        m.has_audio = kind == videocore::Media_Kind::Audio;
        const std::uint32_t id = videocore::media_add(s.project, m);
        auto it = std::make_shared<Item>();
        it->media = id;
        s.items[id] = it;
        return id;
    }
    std::uint32_t add_clip(std::uint32_t media, videocore::Track_Kind kind, Time at, Time in, Time out) {
        videocore::Clip c;
        c.id = videocore::take_id(s.project);
        c.media = media;
        for (const auto& t : *s.project.tracks)
            if (t.kind == kind) {
                c.track = t.id;
                break;
            }
        c.at = at;
        c.src_in = in;
        c.src_out = out;
        c.opacity = 1;  // as placing a clip sets it
        s.project.clips.edit().push_back(c);
        return c.id;
    }
    // Starts an export of `preset` and runs it to its end; the messages it ended with.
    std::vector<msg::Export_Ended> run(Export_As preset, std::chrono::seconds limit = std::chrono::seconds(240)) {
        s.export_as = preset;
        const std::size_t from = rt.delivered.size();
        rt.send(msg::Export_Start{});
        EXPECT_TRUE(rt.settle(limit));
        return ended_since(from);
    }
    std::vector<msg::Export_Ended> ended_since(std::size_t from) const {
        std::vector<msg::Export_Ended> out;
        for (std::size_t i = from; i < rt.delivered.size(); ++i)
            if (const auto* e = msg_if<msg::Export_Ended>(rt.delivered[i]))
                out.push_back(*e);
        return out;
    }
    std::string videos() const { return s.export_folder; }
    // Files in the export folder (hidden partial files included).
    std::vector<std::string> files_there() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(videos(), ec)) out.push_back(f.path().filename().string());
        std::ranges::sort(out);
        return out;
    }
};

// ffprobe's word for one stream entry of a file ("" when none).
inline std::string probe(const fs::path& p, const std::string& stream, const std::string& entry) {
    std::string out = fx::tool_out({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                    "stream=" + entry, "-of", "default=nw=1:nk=1", p.string()})
                          .value_or("");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace veska_clips::testing
