// The mix plan's numbers, and its render beside numpy's of the same spans.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/videocore/mix/mix.hpp"
#include "apps/videocore/testing/media_clips.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace videocore;
namespace fs = std::filesystem;

// The render of a list of spans by numpy, each span as the plan describes it, with the
// ducking curve worked out from the un-ducked spans.
constexpr const char* render_reference = R"(
import sys
import numpy as np
plan, ours_path = sys.argv[1], sys.argv[2]
lines = [l.split() for l in open(plan) if l.strip()]
total = int(lines[0][0]); f0 = int(lines[0][1]); length = int(lines[0][2])
spans = []
for l in lines[1:]:
    s = np.fromfile(l[0], dtype='<i2').reshape(-1, 2).astype(np.float64)
    at, src, n, fi, fo = (int(x) for x in (l[1], l[2], l[3], l[5], l[6]))
    spans.append(dict(s=s, at=at, src=src, n=n, gain=float(l[4]), fi=fi, fo=fo, rev=l[7] == '1', duck=l[8] == '1'))
curve = None
if any(sp['duck'] for sp in spans):
    nw = length // 480
    levels = np.zeros(nw + 1)
    for sp in spans:
        if sp['duck']:
            continue
        for w in range(max(sp['at'], 0) // 480, nw + 1):
            a = max(sp['at'], w * 480); b = min(sp['at'] + sp['n'], (w + 1) * 480)
            if a >= b:
                continue
            t = np.arange(a, b, 16)
            f = sp['src'] + sp['n'] - 1 - (t - sp['at']) if sp['rev'] else sp['src'] + (t - sp['at'])
            f = f[(f >= 0) & (f < len(sp['s']))]
            if len(f) == 0:
                continue
            lv = np.abs(sp['s'][f]).sum() / (2 * len(f)) / 32768 * sp['gain']
            levels[w] = max(levels[w], lv)
    loud = levels >= 0.015
    curve = np.zeros(nw + 1)
    g = 1.0
    for w in range(nw + 1):
        active = loud[max(0, w - 40):w + 1].any() or loud[w:w + 16].any()
        g = max(g - 0.035, 0.3) if active else min(g + 0.00875, 1.0)
        curve[w] = g
out = np.zeros((total, 2))
t = np.arange(f0, f0 + total)
for sp in spans:
    inside = (t >= sp['at']) & (t < sp['at'] + sp['n'])
    tt = t[inside]
    r = sp['at'] + sp['n'] - tt
    fi = np.where((sp['fi'] > 0) & (tt - sp['at'] < sp['fi']), (tt - sp['at']) / max(sp['fi'], 1), 1.0)
    fo = np.where((sp['fo'] > 0) & (r < sp['fo']), r / max(sp['fo'], 1), 1.0)
    k = np.minimum(fi, fo)
    if sp['duck']:
        w0 = np.clip(tt // 480, 0, len(curve) - 1); w1 = np.minimum(w0 + 1, len(curve) - 1)
        k = k * (curve[w0] + (curve[w1] - curve[w0]) * (tt % 480) / 480)
    f = sp['src'] + r - 1 if sp['rev'] else sp['src'] + tt - sp['at']
    out[inside] += sp['s'][f] * (k * sp['gain'] / 32768)[:, None]
ours = np.fromfile(ours_path, dtype='<f4').reshape(-1, 2)
err = np.abs(ours - out).max() if total else 0
print('largest difference', err, 'peak', np.abs(out).max() if total else 0)
sys.exit(0 if err < 2e-5 else 1)
)";

// A project with generated sounds, each both mapped for the mix and on disk for numpy. A test adds
// sounds and clips, makes the plan itself and passes it to `check`, which renders it and has the
// script render the same spans.
struct Bench {
    testkit::Temp_Dir dir;
    Project p = project_new();
    Sound_Map sounds;
    // Keyed by media alone: the last sound made for a media is the file numpy gets, so the tests
    // that call `check` give each media one sound.
    std::map<std::uint32_t, std::string> files;
    std::uint32_t a1 = 0, a2 = 0;

    Bench() {
        // `a1` becomes the id of the first audio track and `a2` that of the last one after it,
        // with 0 standing for not yet found.
        for (const Track& t : *p.tracks)
            if (t.kind == Track_Kind::Audio) (a1 ? a2 : a1) = t.id;
    }
    // A sound of `frames` frames made by `sample(frame, channel)`, mapped under its key.
    template <class F>
    void sound(std::uint32_t media, std::int64_t frames, F sample, float speed = 1, bool clean = false) {
        std::vector<std::int16_t> s(std::size_t(frames) * 2);
        for (std::int64_t f = 0; f < frames; ++f)
            for (int c = 0; c < 2; ++c) s[std::size_t(2 * f + c)] = static_cast<std::int16_t>(sample(f, c));
        // Speed and cleaning are part of the name, so a stretched copy does not overwrite the file
        // another mapping came from.
        const fs::path path = dir.path / ("m" + std::to_string(media) + (clean ? "c" : "") + std::to_string(speed) + ".pcm");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size() * 2));
        auto mapped = sound_open_file(path.string());
        // A failed assertion returns from this helper only; the test itself goes on without the
        // sound.
        ASSERT_TRUE(mapped);
        sounds.emplace(Sound_Key{media, sound_speed(speed), clean}, std::make_shared<const Sound>(std::move(*mapped)));
        files[media] = path.string();
    }
    // Finish setting up the returned clip before adding another: it refers into the project's
    // list, which may move its clips as it grows.
    Clip& clip(std::uint32_t media, std::uint32_t track, Time at, Time in, Time out) {
        Clip c{.id = take_id(p), .media = media, .track = track, .at = at, .src_in = in, .src_out = out};
        auto e = p.clips.edit();
        e.push_back(c);
        return e[e.size() - 1];
    }
    // An unknown id gives the first track, so a mistyped id changes that track instead of failing.
    Track& track(std::uint32_t id) {
        for (Track& t : p.tracks.edit())
            if (t.id == id) return t;
        return p.tracks.edit().front();
    }
    // Renders frames from `f0` and checks them against numpy's render of the plan's spans.
    void check(const Mix& mix, std::int64_t f0, std::int64_t frames) {
        std::vector<float> out(std::size_t(frames) * 2);
        mix_render(&mix, f0, out, false);
        const fs::path ours = dir.path / "ours.f32", plan = dir.path / "plan.txt";
        std::ofstream(ours, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                    std::streamsize(out.size() * 4));
        std::ofstream s(plan);
        s << frames << ' ' << f0 << ' ' << mix.length << '\n';
        for (const Mix_Entry& e : mix.entries) {
            std::string file;
            // The plan holds only a pointer to each sound, so the file is found by comparing
            // addresses with the mapped ones.
            for (const auto& [key, sound] : sounds)
                if (sound.get() == e.sound) file = files[key.media];
            // The order of the fields is the one the script picks apart by position. The two flags
            // print as 0 or 1, and the script tests for '1'.
            s << file << ' ' << e.at << ' ' << e.src << ' ' << e.length << ' ' << e.gain << ' ' << e.fade_in << ' '
              << e.fade_out << ' ' << e.reverse << ' ' << e.ducked << '\n';
        }
        // Closed by hand so that the buffered text is in the file before python opens it.
        s.close();
        // The script fails on any sample more than 2e-5 from its own render, which leaves room for
        // float rounding and for the gain's printed digits.
        const auto r = fixtures::python(dir.path, render_reference, {plan.string(), ours.string()});
        EXPECT_EQ(r.status, 0) << r.output;
    }
};

// The channel number shifts the phase by one radian, so swapped channels would not pass for the
// right ones.
auto sine(double hz, double amp) {
    return [=](std::int64_t f, int c) {
        return std::lround(amp * std::sin(2 * M_PI * hz * double(f) / 48000.0 + c));
    };
}

TEST(VideoMix, GainFadesAndReverseMatchNumpy) {
    Bench b;
    b.sound(1, 5 * 48000, sine(440, 12000));
    // Repeatable values between -10,000 and 10,000 that jump from frame to frame, so that a read
    // one frame off shows up clearly, which a slow sine might hide.
    b.sound(2, 5 * 48000, [](std::int64_t f, int c) { return int((f * 7919 + c * 104729) % 20001) - 10000; });
    Clip& quiet = b.clip(1, b.a1, 0, 1'000'000, 3'000'000);
    quiet.volume_db = -6;
    Clip& faded = b.clip(2, b.a2, 500'000, 0, 2'000'000);
    faded.fade_in = 500'000;
    faded.fade_out = 250'000;
    Clip& back = b.clip(1, b.a2, 3'000'000, 2'000'000, 3'500'000);
    back.reverse = true;
    b.track(b.a2).volume_db = 3;
    const Mix mix = mix_make(b.p, b.sounds);
    ASSERT_EQ(mix.entries.size(), 3u);
    // -6 dB on the clip and nothing on its track: 10^(-6/20) = 0.501187.
    EXPECT_NEAR(mix.entries[0].gain, 0.501187, 1e-5);
    // The in point of 1 s is frame 48,000, and the 2 s up to the out point are 96,000 frames.
    EXPECT_EQ(mix.entries[0].src, 48000);
    EXPECT_EQ(mix.entries[0].length, 96000);
    EXPECT_EQ(mix.entries[1].at, 24000);
    EXPECT_EQ(mix.entries[1].fade_in, 24000);
    EXPECT_EQ(mix.entries[1].fade_out, 12000);
    // This clip keeps its own volume at 0 dB, so the gain is the track's +3 dB alone.
    EXPECT_NEAR(mix.entries[2].gain, std::pow(10.0, 3.0 / 20), 1e-5);
    EXPECT_TRUE(mix.entries[2].reverse);
    // The reversed clip starts at 3 s (144,000) and plays 1.5 s (72,000), so the mix ends at frame
    // 216,000.
    EXPECT_EQ(mix.length, 3'500'000 * 48 / 1000 - 2'000'000 * 48 / 1000 + 144000);
    EXPECT_TRUE(mix.duck.empty());
    b.check(mix, 0, mix.length);
    b.check(mix, 20000, 999);  // a callback's worth from the middle
}

// The cut lies at 2 s, frame 96,000, and a transition of 1 s reaches 24,000 frames to either side.
// Forward and reversed pairs must come out at the same places while drawing on different ends of
// their sounds.
TEST(VideoMix, CrossfadeExtendsBothNeighbours) {
    Bench b;
    b.sound(1, 6 * 48000, sine(300, 9000));
    b.sound(2, 6 * 48000, sine(500, 9000));
    b.clip(1, b.a1, 0, 1'000'000, 3'000'000);
    Clip& second = b.clip(2, b.a1, 2'000'000, 1'000'000, 3'000'000);
    second.transition = Transition_Kind::Crossfade;
    second.transition_len = 1'000'000;
    // A reversed pair: the lead-in takes its sound from after the out point.
    b.sound(3, 6 * 48000, sine(700, 9000));
    b.clip(3, b.a2, 0, 1'000'000, 3'000'000).reverse = true;
    Clip& rev = b.clip(3, b.a2, 2'000'000, 1'000'000, 3'000'000);
    rev.reverse = true;
    rev.transition = Transition_Kind::Crossfade;
    rev.transition_len = 1'000'000;
    const Mix mix = mix_make(b.p, b.sounds);
    ASSERT_EQ(mix.entries.size(), 4u);
    const Mix_Entry &a = mix.entries[0], &c = mix.entries[1], &ra = mix.entries[2], &rb = mix.entries[3];
    EXPECT_EQ(a.length, 96000 + 24000);
    // Both fades last 48,000 frames, and the outgoing clip now ends at 120,000 while the incoming
    // one starts at 72,000, so they cover exactly the same stretch.
    EXPECT_EQ(a.fade_out, 48000);
    EXPECT_EQ(a.src, 48000);
    EXPECT_EQ(c.at, 96000 - 24000);
    // The lead-in is the sound just before the in point, so the start in the sound moves back
    // together with the start on the timeline.
    EXPECT_EQ(c.src, 48000 - 24000);
    EXPECT_EQ(c.fade_in, 48000);
    EXPECT_EQ(c.length, 96000 + 24000);
    EXPECT_EQ(ra.src, 48000 - 24000);  // reversed: the tail-out comes from before the in point
    EXPECT_EQ(ra.length, 120000);
    EXPECT_EQ(rb.src, 48000);  // reversed: its src stays
    EXPECT_EQ(rb.at, 72000);
    EXPECT_EQ(rb.length, 120000);
    b.check(mix, 0, mix.length);

    // Without sound before the in point there is nothing to extend into.
    Bench e;
    e.sound(1, 6 * 48000, sine(300, 9000));
    e.clip(1, e.a1, 0, 0, 2'000'000);
    Clip& first_in = e.clip(1, e.a1, 2'000'000, 0, 2'000'000);
    first_in.transition = Transition_Kind::Crossfade;
    first_in.transition_len = 1'000'000;
    const Mix m2 = mix_make(e.p, e.sounds);
    // The in point is at 0, so the start cannot move ahead of the cut, and the fade-in covers only
    // the half transition after it.
    EXPECT_EQ(m2.entries[1].at, 96000);
    EXPECT_EQ(m2.entries[1].fade_in, 24000);
}

// The voice fills windows 200 to 299. The curve starts down at window 185, is on the floor from
// 204 to 339 and is back at 1 around 419.
TEST(VideoMix, DuckingFallsToItsFloorAndComesBack) {
    Bench b;
    b.sound(1, 8 * 48000, sine(220, 6000));  // the music
    b.sound(2, 8 * 48000, [](std::int64_t f, int c) {
        return f >= 2 * 48000 && f < 3 * 48000 ? std::lround(20000 * std::sin(f * 0.05 + c)) : 0;
    });  // a voice between 2 s and 3 s
    // Only the music's track is ducked. Ducked entries do not feed the curve, so the music cannot
    // lower itself.
    b.track(b.a2).duck = true;
    b.clip(1, b.a2, 0, 0, 8'000'000);
    b.clip(2, b.a1, 0, 0, 8'000'000);
    const Mix mix = mix_make(b.p, b.sounds);
    ASSERT_EQ(mix.duck.size(), std::size_t(8 * 48000 / 480 + 1));
    EXPECT_FLOAT_EQ(mix.duck[100], 1.0f);  // 1 s: quiet
    EXPECT_FLOAT_EQ(mix.duck[250], 0.3f);  // 2.5 s: at the floor
    // Six steps down have been taken by window 190: 1 - 6 × 0.035 = 0.79.
    EXPECT_LT(mix.duck[200 - 10], 1.0f);   // the look-ahead lowers it before the voice
    EXPECT_LE(mix.duck[200 + 5], 0.31f);   // down within 200 ms
    EXPECT_FLOAT_EQ(mix.duck[299 + 40], 0.3f);  // held for 400 ms after the last loud window
    // The first window past the hold takes one step up, to 0.30875.
    EXPECT_GT(mix.duck[299 + 41], 0.3f);
    // After 80 steps of 0.00875 the sum may miss 1 by float rounding; two windows later the upper
    // limit has made it exact.
    EXPECT_NEAR(mix.duck[299 + 40 + 80], 1.0f, 1e-5);  // back within 800 ms
    EXPECT_FLOAT_EQ(mix.duck[299 + 40 + 82], 1.0f);
    EXPECT_LT(mix.duck[299 + 40 + 70], 0.95f);
    b.check(mix, 0, mix.length);
    // Starts inside window 197, so the render begins partway through an interpolation while the
    // curve is still falling.
    b.check(mix, 95'000, 4'800);
}

TEST(VideoMix, MutedHiddenAndSoloedLanes) {
    Bench b;
    b.sound(1, 3 * 48000, sine(440, 5000));
    b.sound(2, 3 * 48000, sine(660, 5000));
    b.sound(3, 3 * 48000, sine(880, 5000));
    b.clip(1, b.a1, 0, 0, 1'000'000);
    b.clip(2, b.a2, 0, 0, 1'000'000);
    b.clip(3, b.a2, 1'000'000, 0, 1'000'000).muted = true;
    Project& p = b.p;
    b.track(b.a1).solo = true;
    // The solo on the first track does not remove the second track's sound from the list, so
    // ending the solo needs no new mapping. The muted clip's sound is left out.
    EXPECT_EQ(needs_sound(p), (std::vector<Sound_Key>{{1, 1, false}, {2, 1, false}}));
    Mix mix = mix_make(p, b.sounds);
    ASSERT_EQ(mix.entries.size(), 1u);
    // With the solo on, only that track's clip reaches the plan, though all three sounds are
    // mapped.
    EXPECT_EQ(mix.entries[0].sound, b.sounds.at({1, 1, false}).get());
    b.check(mix, 0, mix.length);
    b.track(b.a1).solo = false;
    b.track(b.a1).hidden = true;
    // Hiding a track, unlike another's solo, also takes its sound off the list.
    EXPECT_EQ(needs_sound(p), (std::vector<Sound_Key>{{2, 1, false}}));
    mix = mix_make(p, b.sounds);
    ASSERT_EQ(mix.entries.size(), 1u);
    EXPECT_EQ(mix.entries[0].sound, b.sounds.at({2, 1, false}).get());
    // A clip on a video track is never heard.
    b.clip(1, b.p.tracks->front().id, 0, 0, 1'000'000);
    // The one entry is still the second audio track's clip.
    EXPECT_EQ(mix_make(p, b.sounds).entries.size(), 1u);
}

TEST(VideoMix, SoundKeysShortSoundsAndClamping) {
    Bench b;
    b.sound(1, 2 * 48000, sine(440, 30000));
    b.sound(1, 2 * 48000, sine(440, 30000), 1.5f);
    // Speeds that round to one thousandth play one file; 1.5006 needs another.
    b.clip(1, b.a1, 0, 0, 1'500'000).speed = 1.5f;
    b.clip(1, b.a1, 2'000'000, 0, 1'500'000).speed = 1.5004f;
    b.clip(1, b.a1, 4'000'000, 0, 1'500'000).speed = 1.5006f;
    Clip& cleaned = b.clip(1, b.a1, 6'000'000, 0, 1'500'000);
    cleaned.speed = 1.5f;
    cleaned.clean = true;
    const auto keys = needs_sound(b.p);
    // Four clips give three keys: the second clip's 1.5004 rounds to the first one's 1.500.
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(stretched_name(keys[0].clean, keys[0].speed), "audio-x1.500.pcm");
    EXPECT_EQ(stretched_name(keys[1].clean, keys[1].speed), "audio-x1.501.pcm");
    EXPECT_EQ(stretched_name(keys[2].clean, keys[2].speed), "audio-x1.500-clean.pcm");
    Mix mix = mix_make(b.p, b.sounds);
    ASSERT_EQ(mix.entries.size(), 2u);  // 1.5006 and the cleaned copy are not mapped
    EXPECT_EQ(mix.entries[0].sound, mix.entries[1].sound);

    // Past the sound's end: left out, or shortened to the sound.
    Bench s;
    s.sound(1, 48000, sine(440, 30000));
    // The in point at frame 96,000 is past the sound's 48,000, so this clip gets no entry.
    s.clip(1, s.a1, 0, 2'000'000, 3'000'000);
    s.clip(1, s.a1, 0, 500'000, 3'000'000);
    mix = mix_make(s.p, s.sounds);
    ASSERT_EQ(mix.entries.size(), 1u);
    // The clip asks for 2.5 s from frame 24,000 on, but the sound has only 24,000 frames left.
    EXPECT_EQ(mix.entries[0].length, 24000);

    // Two loud sounds together, clamped to -1…1.
    s.clip(1, s.a2, 0, 0, 1'000'000).volume_db = 6;
    mix = mix_make(s.p, s.sounds);
    std::vector<float> out(2 * 48000);
    mix_render(&mix, 0, out, false);
    // +6 dB nearly doubles the amplitude, so this sound alone reaches about 30,000 / 32,768 × 2 =
    // 1.83.
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 1.4f);
    mix_render(&mix, 0, out, true);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 1.0f);
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), -1.0f);
    // `out` still holds the loud render, so this also shows that a missing plan overwrites the
    // buffer with silence.
    mix_render(nullptr, 0, out, true);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0; }));
    mix_render(&mix, 10 * 48000, out, false);  // past the end: silence
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0; }));
}

}  // namespace
