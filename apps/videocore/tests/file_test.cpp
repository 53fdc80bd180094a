/*
 * Checks that a project written as text loads back equal, and that text which breaks the rules is
 * refused without touching the output. Most tests build a project, either by random edits or with
 * sample(), turn it into text with saved(), sometimes alter that text, and pass it to load_text.
 * The altering tests search for exact pieces of the written text and rely on the ids and clip
 * order sample() produces, so a change to the writer's layout or to sample() reaches them as well.
 * The remaining tests cover path handling and the shortest-digit float writer directly.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

#include "apps/videocore/tests/edits.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace videocore;

// The path matters because media paths are written relative to the project's folder. A failed save
// is recorded but does not stop the caller, which goes on with an empty string.
std::string saved(const Project& p, std::string_view path = "/p/x.clips") {
    auto text = save_text(p, path);
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
}

// python3's json module reads the file at `path`.
bool python_reads(const std::filesystem::path& path) {
    // The path travels as a program argument in single quotes, so it must not contain a single
    // quote itself. Python's error output is folded into the pipe and passed on to stderr below.
    const std::string cmd = "python3 -c 'import json,sys; json.load(open(sys.argv[1]))' '" + path.string() + "' 2>&1";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return false;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe)) std::fputs(buf, stderr);
    // An uncaught Python exception gives a nonzero exit, so 0 means the parse succeeded. Failing
    // to start the pipe counts as a failed read too.
    return ::pclose(pipe) == 0;
}

// A project with one of everything.
Project sample() {
    // Later tests index the result by position: clip 0 is the picture of the placed video, clip 2
    // the separate sound and clip 3 the title clip. Ids are handed out in the order of these
    // calls, so moving one shifts the ids that other tests search for in the text.
    Project p = project_new();
    Fixture f(p);
    const auto v = f.place_video(0, 4'000'000, 1'000'000);
    f.place_sound(1, 2'000'000, 500'000);
    Clip& c = f.edit_clip(v);
    // Keys have to be sorted by their first value, and key_count below must match how many are
    // filled in.
    c.keys[0] = {0, {0.25f, -0.5f}, 1.5f, 10, 1, Key_Ease::Jump};
    c.keys[1] = {2'000'000, {0.1f, 0.2f}, 1, 0, 0.5f, Key_Ease::Slows_Down};
    c.key_count = 2;
    c.look.crop = {0.1f, 0, 0, 0.3f};
    c.transition = Transition_Kind::Dip_White;
    c.transition_len = 66'666;
    Title t;
    // Titles, clips and follows take their ids from the same counter, because an id may not be
    // shared between kinds.
    t.id = take_id(p);
    // A two-byte UTF-8 letter, quotes and a newline together exercise the string escaping both
    // ways.
    t.text = "Caf\xC3\xA9 \"quoted\"\n";
    t.style = Title_Style::Lower_Third;
    t.color = {1, 0.5f, 0.25f, 1};
    p.titles.edit().push_back(t);
    Clip tc;
    tc.id = take_id(p);
    tc.track = 2;
    tc.src_out = 3'000'000;
    tc.title = t.id;
    tc.opacity = 1;
    p.clips.edit().push_back(tc);
    p.markers.edit() = {{250'000, "Intro"}, {900'000, "Later"}};
    p.follows.edit().push_back({take_id(p), {{0, {0.5f, 0.5f}}, {40'000, {0.52f, 0.49f}}}});
    // The follow is added first, so that the clip can point at an id that exists.
    f.edit_clip(tc.id).follow = (*p.follows)[0].id;
    // Entry 1 is the sound's media, since the video's was added first.
    p.media.edit()[1].licence = Licence::BY_SA;
    p.media.edit()[1].credit = "by someone";
    return p;
}

// Runs 12 seeds of 80 edits each. Besides the comparison after loading, Python's parser gives a
// second opinion that the text is real JSON and not just something our own reader accepts.
TEST(VideoFile, RandomEditsSaveAndLoadBackTheSame) {
    testkit::Temp_Dir dir;
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        Project p = project_new();
        random_edits(p, seed, 80);
        // random_edits returns early on a broken project, and saving that one would only add noise
        // to its report.
        if (HasFailure()) return;
        const std::string text = saved(p);
        Project back;
        ASSERT_EQ(load_text(text, "/p/x.clips", back), Load_Status::Ok) << "seed " << seed;
        EXPECT_TRUE(same(p, back)) << "seed " << seed;
        const auto path = dir.path / ("seed" + std::to_string(seed) + ".clips");
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before Python opens it.
        std::ofstream(path) << text;
        EXPECT_TRUE(python_reads(path)) << "seed " << seed;
    }
}

TEST(VideoFile, EveryFieldComesBack) {
    Project p = sample();
    Project back;
    ASSERT_EQ(load_text(saved(p), "/p/x.clips", back), Load_Status::Ok);
    EXPECT_TRUE(same(p, back));
    // These direct checks do not depend on same() comparing the fields in question.
    EXPECT_EQ((*back.titles)[0].text, "Caf\xC3\xA9 \"quoted\"\n");
    EXPECT_EQ((*back.markers)[0].name, "Intro");
    EXPECT_EQ((*back.media)[1].licence, Licence::BY_SA);
}

// Compares the written text with a stored copy byte for byte, so any change in layout, key order
// or number format shows up here. If the stored file cannot be opened, the wanted text is empty
// and the comparison fails.
TEST(VideoFile, TheGoldenFile) {
    Project p;
    p.fps = 30;
    // Numbering from 1 gives the tracks ids 1 and 2 and the media 3 and 4, which is why place()
    // below can name media 3 and track 1 outright.
    p.next_id = 1;
    track_add(p, Track_Kind::Video);
    track_add(p, Track_Kind::Audio);
    Media a;
    a.path = "/home/u/Films/raw/a.mp4";
    a.name = "a.mp4";
    a.duration = 2'000'000;
    a.width = 1920;
    a.height = 1080;
    a.fps = 30;
    media_add(p, a);
    Media b;
    b.path = "/home/u/Videos/b.mp4";
    b.name = "b.mp4";
    b.kind = Media_Kind::Audio;
    b.duration = 1'000'000;
    b.licence = Licence::CC0;
    media_add(p, b);
    ASSERT_EQ(place(p, 3, 1, 0).result, Edit_Result::Done);
    p.markers.edit().push_back({1'500'000, "Cut"});
    // The project's folder is /home/u/Films, so one media lies below it and the other has to be
    // reached through "..".
    const std::string text = saved(p, "/home/u/Films/trip.clips");
    const auto golden = testkit::source_dir() / "apps/videocore/tests/data/trip.clips";
    std::ifstream in(golden);
    const std::string want{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(text, want) << "written:\n" << text;
    EXPECT_NE(text.find("\"fps\": 30.0,"), std::string::npos);
    EXPECT_NE(text.find("\"path\": \"../Videos/b.mp4\""), std::string::npos);
    EXPECT_NE(text.find("\"path\": \"raw/a.mp4\""), std::string::npos);
}

TEST(VideoFile, RelativePaths) {
    struct Case {
        const char* target;
        const char* base;
        const char* want;
    };
    // Both sides are cleaned before they are compared: "/a/x/.." becomes "/a", which leaves
    // "b/c.mp4". Comparison goes by whole path parts, so "/x/y.mp4" shares only "/x" with "/x/y/z"
    // and needs two steps up. When either side is relative, the target comes back as it was.
    const Case cases[] = {
        {"/home/u/Films/raw/a.mp4", "/home/u/Films", "raw/a.mp4"},
        {"/home/u/Videos/b.mp4", "/home/u/Films", "../Videos/b.mp4"},
        {"/home/u/Films", "/home/u/Films/", "."},
        {"/a//b/./c.mp4", "/a/x/..", "b/c.mp4"},
        {"/a/b.mp4", "/", "a/b.mp4"},
        {"/a/b.mp4", ".", "/a/b.mp4"},
        {"clips/c.mp4", ".", "clips/c.mp4"},
        {"c.mp4", "../up", "c.mp4"},
        {"/x/y.mp4", "/x/y/z", "../../y.mp4"},
    };
    for (const auto& c : cases) EXPECT_EQ(relative_path(c.target, c.base), c.want) << c.target << " from " << c.base;
    // At the root ".." has nowhere to go and is dropped, while a leading ".." of a relative path
    // is kept. An empty path becomes ".".
    EXPECT_EQ(clean_path("/../a/./b//"), "/a/b");
    EXPECT_EQ(clean_path("../a/.."), "..");
    EXPECT_EQ(clean_path(""), ".");
}

// Loads one saved text from a new folder three times while the files on disk change. The order it
// fixes is: the relative path beside the project if a file is there, then the full path from when
// it was saved, and the relative one again if neither exists.
TEST(VideoFile, AMovedFolderFindsItsMediaBesideItAndAMovedProjectWhereTheyWere) {
    testkit::Temp_Dir dir;
    const auto films = dir.path / "Films", moved = dir.path / "data";
    std::filesystem::create_directories(films / "raw");
    std::ofstream(films / "raw/a.mp4") << "x";
    Project p = project_new();
    Media m;
    m.path = (films / "raw/a.mp4").string();
    m.duration = 1'000'000;
    media_add(p, m);
    const std::string text = saved(p, (films / "trip.clips").string());

    // The new folder has no raw/a.mp4 yet, so the relative path leads nowhere.
    std::filesystem::create_directories(moved);
    Project back;
    ASSERT_EQ(load_text(text, (moved / "trip.clips").string(), back), Load_Status::Ok);
    EXPECT_EQ((*back.media)[0].path, m.path) << "moved alone: the full path still holds the file";

    // Now both copies exist, and the one beside the project has to win over the old full path.
    std::filesystem::create_directories(moved / "raw");
    std::ofstream(moved / "raw/a.mp4") << "x";
    ASSERT_EQ(load_text(text, (moved / "trip.clips").string(), back), Load_Status::Ok);
    EXPECT_EQ((*back.media)[0].path, (moved / "raw/a.mp4").string()) << "moved with its media";

    // With both copies gone the load is still Ok: absent media does not make a project unreadable.
    std::filesystem::remove_all(films);
    std::filesystem::remove_all(moved / "raw");
    ASSERT_EQ(load_text(text, (moved / "trip.clips").string(), back), Load_Status::Ok);
    EXPECT_EQ((*back.media)[0].path, (moved / "raw/a.mp4").string()) << "found nowhere: the relative candidate";
}

TEST(VideoFile, LoadReportsMissingUnreadableAndNewer) {
    testkit::Temp_Dir dir;
    Project out;
    EXPECT_EQ(load((dir.path / "none.clips").string(), out), Load_Status::Missing);
    // A directory exists but cannot be read as a project, which must be told apart from a path
    // with nothing at it.
    EXPECT_EQ(load(dir.path.string(), out), Load_Status::Unreadable);
    const auto path = dir.path / "a.clips";
    std::ofstream(path) << saved(sample());
    EXPECT_EQ(load(path.string(), out), Load_Status::Ok);
    EXPECT_EQ(out.clips->size(), 4u);
}

// A text edit of the sample's file, or a change of the project before it is written.
struct Refusal {
    // Cases fill in change or edit_text and leave the other empty. A change goes through the
    // writer, while edit_text reaches what the writer would not produce, such as a wrong type or a
    // lost key.
    const char* what;
    Load_Status want;
    std::function<void(Project&)> change;
    std::function<void(std::string&)> edit_text;
};

// Replaces only the first match. The ASSERT makes a case fail when its text is no longer found,
// instead of passing on an unaltered file. It leaves this function only, so the caller carries on.
void replace(std::string& s, std::string_view from, std::string_view to) {
    const auto at = s.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    s.replace(at, from.size(), to);
}

Clip& first_video_clip(Project& p) {
    return p.clips.edit()[0];
}

TEST(VideoFile, LoadRefusesWhatBreaksTheProject) {
    using S = Load_Status;
    // Not_A_Project covers text that is not JSON, has no usable format number or holds a value of
    // the wrong type or size. Newer is a format above 1, and Damaged is readable text whose
    // project breaks a rule. The numbers sit just past a limit: 4294967297 is 2^32 + 1, which cut
    // to 32 bits would become track 1 and look fine, and 1e39 is beyond the largest 32-bit float.
    const Refusal cases[] = {
        {"not JSON", S::Not_A_Project, {}, [](std::string& s) { s.resize(s.size() / 2); }},
        {"an array", S::Not_A_Project, {}, [](std::string& s) { s = "[1]"; }},
        {"no format",
         S::Not_A_Project,
         {},
         [](std::string& s) { replace(s, "\"clips_project\": 1", "\"clips_projec\": 1"); }},
        {"format -1",
         S::Not_A_Project,
         {},
         [](std::string& s) { replace(s, "\"clips_project\": 1", "\"clips_project\": -1"); }},
        {"format 2", S::Newer, {}, [](std::string& s) { replace(s, "\"clips_project\": 1", "\"clips_project\": 2"); }},
        {"a string for a number",
         S::Not_A_Project,
         {},
         [](std::string& s) { replace(s, "\"at_us\": 1000000", "\"at_us\": \"1\""); }},
        {"a real for an id",
         S::Not_A_Project,
         {},
         [](std::string& s) { replace(s, "\"next_id\": ", "\"next_id\": 1.5, \"x\": "); }},
        {"an id past 32 bits",
         S::Not_A_Project,
         {},
         [](std::string& s) { replace(s, "\"track\": 1,", "\"track\": 4294967297,"); }},
        {"a float past 32 bits",
         S::Not_A_Project,
         {},
         [](std::string& s) { replace(s, "\"opacity\": 1.0", "\"opacity\": 1e39"); }},
        {"two tracks with one id", S::Damaged, [](Project& p) { p.tracks.edit()[1].id = (*p.tracks)[0].id; }, {}},
        {"a media id that is a title's", S::Damaged, [](Project& p) { p.titles.edit()[0].id = (*p.media)[0].id; }, {}},
        {"an id of 0", S::Damaged, [](Project& p) { p.media.edit()[0].id = 0; }, {}},
        {"an id of next_id", S::Damaged, [](Project& p) { p.media.edit()[0].id = p.next_id; }, {}},
        {"a clip on a missing track", S::Damaged, [](Project& p) { first_video_clip(p).track = 999; }, {}},
        {"a sound on a video track", S::Damaged, [](Project& p) { p.clips.edit()[2].track = 1; }, {}},
        {"a title clip on an audio track", S::Damaged, [](Project& p) { p.clips.edit()[3].track = 4; }, {}},
        {"a title clip with no title", S::Damaged, [](Project& p) { p.clips.edit()[3].title = 0; }, {}},
        {"speed 0.2", S::Damaged, [](Project& p) { first_video_clip(p).speed = 0.2f; }, {}},
        {"speed 5", S::Damaged, [](Project& p) { first_video_clip(p).speed = 5; }, {}},
        {"overlapping clips",
         S::Damaged,
         [](Project& p) {
             // The video on track 1 runs from 1,000,000 to 5,000,000, so a title clip starting at
             // 2,000,000 lands inside it.
             p.clips.edit()[3].track = 1;
             p.clips.edit()[3].at = 2'000'000;
         },
         {}},
        {"only video tracks",
         S::Damaged,
         [](Project& p) {
             // The clips on the audio tracks go as well, so that the project is refused for having
             // no audio track and not for clips whose track is missing.
             std::erase_if(p.tracks.edit(), [](const Track& t) { return t.kind == Track_Kind::Audio; });
             p.clips.edit().erase_if([](const Clip& c) { return c.track > 2; });
         },
         {}},
        {"an audio track above a video track",
         S::Damaged,
         [](Project& p) { std::swap(p.tracks.edit()[1], p.tracks.edit()[2]); },
         {}},
        {"a link from the future", S::Damaged, [](Project& p) { first_video_clip(p).link = p.next_id; }, {}},
        {"next_id past 2^31", S::Damaged, [](Project& p) { p.next_id = (1u << 31) + 1; }, {}},
        {"a negative time", S::Damaged, [](Project& p) { first_video_clip(p).at = -1; }, {}},
        {"a time past 2^40", S::Damaged, [](Project& p) { first_video_clip(p).src_out = (Time{1} << 40) + 1; }, {}},
        {"a huge fade",
         S::Damaged,
         [](Project& p) { first_video_clip(p).fade_in = std::numeric_limits<Time>::max(); },
         {}},
        {"src_in at src_out",
         S::Damaged,
         [](Project& p) { first_video_clip(p).src_in = first_video_clip(p).src_out; },
         {}},
        {"a media of endless length",
         S::Damaged,
         [](Project& p) { p.media.edit()[0].duration = std::numeric_limits<Time>::max(); },
         {}},
        {"a marker past the bounds", S::Damaged, [](Project& p) { p.markers.edit()[0].at = -5; }, {}},
        {"fps 0", S::Damaged, [](Project& p) { p.fps = 0; }, {}},
        {"fps 1001", S::Damaged, [](Project& p) { p.fps = 1001; }, {}},
        {"no tracks key", S::Damaged, {}, [](std::string& s) { replace(s, "\"tracks\":", "\"old_tracks\":"); }},
        {"a clip without its id",
         S::Damaged,
         {},
         [](std::string& s) { replace(s, "\"id\": 6,\n      \"media\"", "\"media\""); }},
        {"a follow point at 1e300", S::Damaged, {}, [](std::string& s) { replace(s, "40000.0,", "1e300,"); }},
    };
    const Project base = sample();
    Project untouched = project_new();
    for (const auto& c : cases) {
        // Each case starts from its own clone, so one case's damage cannot leak into the next.
        Project p = project_clone(base);
        // An empty std::function must be tested first, since calling it throws.
        if (c.change) c.change(p);
        // The writer has to accept broken projects too, because saved() records a failure when no
        // text comes back.
        std::string text = saved(p);
        if (c.edit_text) c.edit_text(text);
        Project out = project_clone(untouched);
        EXPECT_EQ(load_text(text, "/p/x.clips", out), c.want) << c.what;
        // A refused load must not leave a half-filled project in the caller's hands.
        EXPECT_TRUE(same(out, untouched)) << c.what << ": the output is left alone";
    }
}

// The other side of the refusals: differences the reader has to put up with. An unknown enum name
// falls back to None, unknown and missing keys are tolerated, a whole number serves where a real
// is expected, and format 0 still loads.
TEST(VideoFile, LenientReadings) {
    const Project base = sample();
    struct Case {
        const char* what;
        std::function<void(std::string&)> edit_text;
        std::function<void(const Project&)> check;
    };
    const Case cases[] = {
        {"an unknown enum name", [](std::string& s) { replace(s, "\"Dip_White\"", "\"Spin\""); },
         [](const Project& p) { EXPECT_EQ((*p.clips)[0].transition, Transition_Kind::None); }},
        {"an unknown key", [](std::string& s) { replace(s, "\"shaped\"", "\"later\": {\"a\": [1]}, \"shaped\""); }, {}},
        {"a missing key", [](std::string& s) { replace(s, "\"hold\": false,", ""); }, {}},
        {"speed 0 is normal", [](std::string& s) { replace(s, "\"speed\": 0.0", "\"speed\": 0"); }, {}},
        {"a lonely link", [](std::string& s) { replace(s, "\"link\": 0", "\"link\": 3"); }, {}},
        {"fewer marker names", [](std::string& s) { replace(s, "\"Intro\",\n    \"Later\"", "\"Intro\""); },
         [](const Project& p) {
             // Guards the index on the next line. Marker times and names are matched by position,
             // so a missing name leaves the marker in place with an empty one.
             ASSERT_EQ(p.markers->size(), 2u);
             EXPECT_EQ((*p.markers)[1].name, "");
         }},
        {"format 0", [](std::string& s) { replace(s, "\"clips_project\": 1", "\"clips_project\": 0"); }, {}},
    };
    for (const auto& c : cases) {
        std::string text = saved(base);
        c.edit_text(text);
        Project out;
        ASSERT_EQ(load_text(text, "/p/x.clips", out), Load_Status::Ok) << c.what << "\n" << text;
        if (c.check) c.check(out);
    }
}

// Ten keys are written in falling order, key i at (10 - i) * 1000 with scale i. The first eight in
// the text are kept, 10000 down to 3000, and only then sorted, so the first is 3000 with scale 7.
// The keys at 2000 and 1000 are dropped although they come earliest in time.
TEST(VideoFile, TenKeysKeepTheFirstEightSorted) {
    Project p = sample();
    std::string text = saved(p);
    std::string keys = "\"keys\": [";
    for (int i = 0; i < 10; ++i)
        keys += std::string(i ? "," : "") + "{\"src_us\": " + std::to_string((10 - i) * 1000) +
                ", \"scale\": " + std::to_string(i) + "}";
    // Cuts from the first clip's keys up to its "follow" key, so the replacement has to bring back
    // the closing bracket and comma.
    const auto at = text.find("\"keys\": [");
    const auto end = text.find("\"follow\"", at);
    text.replace(at, end - at, keys + "],\n");
    Project out;
    ASSERT_EQ(load_text(text, "/p/x.clips", out), Load_Status::Ok);
    const Clip& c = (*out.clips)[0];
    ASSERT_EQ(c.key_count, 8);
    EXPECT_EQ(c.keys[0].src, 3000);
    EXPECT_EQ(c.keys[0].scale, 7);
    EXPECT_EQ(c.keys[7].src, 10000);
}

// JSON has no way to write infinity, so one such value makes the whole save give nothing instead
// of text that cannot be read back.
TEST(VideoFile, AFloatThatIsNotANumberFailsTheWholeText) {
    Project p = sample();
    p.clips.edit()[0].look.blur = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(save_text(p, "").has_value());
}

// The writer's floats: the text reads back to the same value, and no shorter digit string does.
template <class F>
void expect_shortest(F v) {
    const std::string s = float_text(v);
    F back{};
    std::from_chars(s.data(), s.data() + s.size(), back);
    // Compares bytes because 0.0 == -0.0 would hide a lost sign.
    ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << s;
    const F mag = std::fabs(v);
    // The range is tested in double. The float nearest 1e-6 lies slightly below it, so that value
    // is expected with an exponent.
    const bool plain = mag == 0 || (double(mag) >= 1e-6 && double(mag) < 1e21);
    EXPECT_EQ(s.find('e') == std::string::npos, plain) << s;
    // A point or an exponent keeps the number a real in the text, as in "30.0".
    EXPECT_NE(s.find_first_of(".e"), std::string::npos) << s;
    // Significant digits of the text, against the shortest %.*e that round-trips.
    std::string sig;
    for (char c : s.substr(0, s.find('e')))
        if (c >= '0' && c <= '9') sig += c;
    // Leading zeros do not count: "0.00012345" becomes "12345", five digits. For a text of zeros
    // find_first_not_of gives npos, and the min turns that into erasing the whole string.
    sig.erase(0, std::min(sig.find_first_not_of('0'), sig.size()));
    while (!sig.empty() && sig.back() == '0') sig.pop_back();
    const int digits = std::max<int>(int(sig.size()), 1);
    // Precision n - 1 prints n significant digits. If any shorter count reads back to v, the
    // writer used too many.
    for (int n = 1; n < digits; ++n) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*e", n - 1, double(v));
        F shorter{};
        std::from_chars(buf, buf + std::strlen(buf), shorter);
        EXPECT_NE(shorter, v) << s << " is longer than " << buf;
    }
}

TEST(VideoFile, FloatsAreWrittenShortest) {
    // Pairs sit on both sides of each switch in layout: 1e-6f has an exponent and 2e-6f does not,
    // 1e20f is written out in full and 1e21f is not.
    const std::pair<float, const char*> f32[] = {
        {30.0f, "30.0"},
        {0.1f, "0.1"},
        {-0.5f, "-0.5"},
        {1e-6f, "1e-06"},
        {2e-6f, "0.000002"},
        {1e-7f, "1e-07"},
        {1.1f, "1.1"},
        {0.0f, "0.0"},
        {3.4028235e38f, "3.4028235e+38"},
        {1e21f, "1e+21"},
        {123456.79f, "123456.79"},
        {16777216.0f, "16777216.0"},
        {9.028231e10f, "90282310000.0"},
        {-0.0f, "-0.0"},
        {1e20f, "100000000000000000000.0"},
        {0.00012345f, "0.00012345"},
    };
    for (auto [v, want] : f32) EXPECT_EQ(float_text(v), want);
    EXPECT_EQ(float_text(29.97), "29.97");
    // The argument's type decides the digits: 0.1f widened to double needs 17 of them, where the
    // float itself is just "0.1".
    EXPECT_EQ(float_text(double(0.1f)), "0.10000000149011612");
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        // Random bit patterns reach every exponent, including the tiny subnormals. Infinities and
        // NaNs are skipped because they have no text form to test.
        std::uint32_t bits = rng();
        float v;
        std::memcpy(&v, &bits, 4);
        if (!std::isfinite(v)) continue;
        expect_shortest(v);
        // Random bits seldom give everyday sizes, so every fourth round adds a whole number below
        // 100,000 scaled by 2^-30 to 2^9.
        if (i % 4 == 0) expect_shortest(float(std::ldexp(double(rng() % 100000), int(rng() % 40) - 30)));
        if (HasFailure()) return;
    }
}

}  // namespace
