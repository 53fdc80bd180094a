// The Recording pane: recorder.conf read key by key and rewritten with its other keys kept,
// the size, rate and codec choices, the folder (one recorder.conf can't hold is refused),
// the encoder probe through the real ffmpeg, and the rows as drawn.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>

#include "apps/veska_settings/testing/pane_tree.hpp"

namespace recording_test {

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

// A file that isn't there reads as an empty string, the same as an empty one.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// HOME is fixed because the default folder is made from it: the tests expect /home/u/Videos
// whoever runs them, and ~/Videos as drawn.
struct Pane_Files {
    Config_Dir dir;
    Env home{"HOME", "/home/u"};
    State s;
    Pane_Files() {
        s.pane = Pane::Recording;
        s.recorder_conf = (dir.tanvo() / "recorder.conf").string();
    }
    // May be called again on the same State. The read has to set each value anew, as one the file
    // doesn't name must go back to its default.
    void load(const std::string& text) {
        dir.write("recorder.conf", text);
        recording_load(s);
    }
    std::string file() const { return slurp(s.recorder_conf); }
};

// Labels and heights are parallel lists, and height 0 at the front means the full size. The widths
// follow the screen's shape and are made even: 480 × 16 / 9 is 853.3, shown as 854.
TEST(Recording, SizeChoicesFollowTheScreen) {
    Rec_Sizes uhd = rec_sizes(3840, 2160);
    EXPECT_EQ(uhd.labels, (std::vector<std::string>{"3840 × 2160 (full size)", "2560 × 1440 (1440p)",
                                                    "1920 × 1080 (1080p)", "1280 × 720 (720p)", "854 × 480 (480p)"}));
    EXPECT_EQ(uhd.heights, (std::vector<int>{0, 1440, 1080, 720, 480}));
    Rec_Sizes hd = rec_sizes(1920, 1080);
    EXPECT_EQ(hd.heights, (std::vector<int>{0, 720, 480})) << "only heights below the screen's";
    // Without a screen there is no shape to work out widths from and no height to stop at, so the
    // labels name heights alone and 2160 is among them.
    Rec_Sizes none = rec_sizes(0, 0);
    EXPECT_EQ(none.labels, (std::vector<std::string>{"Full size", "2160p", "1440p", "1080p", "720p", "480p"}));
    EXPECT_EQ(rec_sizes(1000, -5).labels.front(), "Full size") << "a height below 1 is no screen";

    // The position is that of the entry nearest in height to what is stored. A scale is first
    // turned into a height: 0.5 × 2160 = 1080, and 0.5 × 1440 = 720.
    Recording_Pane p;
    p.rec_scale = 0.5;
    EXPECT_EQ(uhd.heights[std::size_t(rec_size_index(p, uhd, 2160))], 1080) << "half of 2160";
    Rec_Sizes qhd = rec_sizes(2560, 1440);
    EXPECT_EQ(qhd.labels[std::size_t(rec_size_index(p, qhd, 1440))], "1280 × 720 (720p)");
    // 0.97 × 2160 = 2095.2, which is 64.8 below the full size and 655.2 above 1440.
    p.rec_scale = 0.97;
    EXPECT_EQ(rec_size_index(p, uhd, 2160), 0) << "nearer to the full size than to 1440";
    // Starting afresh puts the scale back to 1, so that the height is what counts. 1000 is 80 from
    // 1080 and 280 from 720.
    p = {};
    p.rec_height = 1000;
    EXPECT_EQ(none.heights[std::size_t(rec_size_index(p, none, 0))], 1080)
        << "without a screen the full size counts as 1048576 high";
    // 900 is 180 from both 1080 and 720. The tie goes to the entry that stands first, the larger
    // one.
    p.rec_height = 900;
    EXPECT_EQ(uhd.heights[std::size_t(rec_size_index(p, uhd, 2160))], 1080) << "of 1080 and 720 the nearer";
}

// The rates offered end at the screen's own: 60 keeps 24, 30, 48 and 60. The lowest stays even
// when the screen is slower, so the list isn't empty.
TEST(Recording, RateAndCodecChoices) {
    EXPECT_EQ(rec_rates(60).rates, (std::vector<int>{24, 30, 48, 60}));
    EXPECT_EQ(rec_rates(0).rates.size(), std::size(REC_RATES)) << "no screen known: every rate";
    EXPECT_EQ(rec_rates(15).rates, (std::vector<int>{24})) << "a slow screen still records";
    EXPECT_EQ(rec_rates(144).labels.back(), "144");

    // The flags stand for H.264, HEVC and AV1 in that order, and `current` is the stored codec's
    // number among the three. `chosen` is a position in the shorter list: AV1 is number 2, but
    // with H.264 left out it stands at 1. A stored codec that isn't offered gives 0, and with no
    // flag set H.264 is offered alone.
    struct Case {
        Codecs c;
        int current;
        std::vector<std::string_view> keys;
        int chosen;
    } cases[] = {
        {{}, 2, {"h264"}, 0},
        {{{false, true, true}}, 2, {"hevc", "av1"}, 1},
        {{{true, false, true}}, 1, {"h264", "av1"}, 0},
        {{{true, true, true}}, 1, {"h264", "hevc", "av1"}, 1},
    };
    for (const Case& k : cases) {
        Codec_Options o = codec_options(k.c, k.current);
        EXPECT_EQ(o.keys, k.keys) << k.current;
        EXPECT_EQ(o.chosen, k.chosen) << k.current;
    }
    EXPECT_EQ(codec_options({}, 0).labels, (std::vector<std::string_view>{"H.264"}));
}

TEST(Recording, FileReadKeyByKey) {
    // One State serves all the rows, so a value that a load failed to reset would show up in the
    // row after it.
    Pane_Files t;
    // A `height` line sets the scale aside even when its own value, like 100, isn't taken. 0.999
    // counts as full size. A rate is brought within 10 to 240, so 5 gives 10 and 1000 gives 240.
    // Numbers may be hexadecimal: 0x2d0 is 720. Words match in either case, and unknown ones give
    // the default. Slashes at a folder's end are cut, which leaves nothing of "/", so the default
    // is used.
    struct Case {
        const char* text;
        int format, height;
        double scale;
        int fps, encode, codec;
        bool audio;
        const char* folder;
    } cases[] = {
        {"", 0, 0, 1.0, 30, 0, 0, false, "/home/u/Videos"},
        {"height = 100\nscale = 0.5\n", 0, 0, 1.0, 30, 0, 0, false, "/home/u/Videos"},
        {"scale = 0.5\n", 0, 0, 0.5, 30, 0, 0, false, "/home/u/Videos"},
        {"scale = 0.999\nfps = 5\n", 0, 0, 1.0, 10, 0, 0, false, "/home/u/Videos"},
        {"height = 0x2d0\nfps = 1000\n", 0, 720, 1.0, 240, 0, 0, false, "/home/u/Videos"},
        {"format = MKV\nencode = CPU\ncodec = Av1\naudio = system\nfolder = /srv/rec//\n", 2, 0, 1.0, 30, 2, 2, true,
         "/srv/rec"},
        {"format = avi\nencode = fast\ncodec = vp9\naudio = yes\nfolder = /\n", 0, 0, 1.0, 30, 0, 0, false,
         "/home/u/Videos"},
    };
    for (const Case& k : cases) {
        t.load(k.text);
        const Recording_Pane& p = t.s.recording;
        EXPECT_EQ(p.rec_format, k.format) << k.text;
        EXPECT_EQ(p.rec_height, k.height) << k.text;
        EXPECT_DOUBLE_EQ(p.rec_scale, k.scale) << k.text;
        EXPECT_EQ(p.rec_fps, k.fps) << k.text;
        EXPECT_EQ(p.rec_encode, k.encode) << k.text;
        EXPECT_EQ(p.rec_codec, k.codec) << k.text;
        EXPECT_EQ(p.rec_audio, k.audio) << k.text;
        EXPECT_EQ(p.rec_folder, k.folder) << k.text;
    }
}

TEST(Recording, ChoicesAreWrittenAtOnceAndOtherKeysKept) {
    Pane_Files t;
    // The pane's own keys stand here among the others, so the write has to take them out of their
    // places. They come back together at the end in a fixed order, and the other lines keep
    // theirs.
    t.load("speech_model = small\n# mine\nscale = 0.5\nfps = 60\nspeech_auto = true\n");
    // Position 5 is past the last format and is brought back to it, mkv. Below, -1 for the encoder
    // is brought up to 0 in the same way.
    update(t.s, Msg{Rec_Choice{Rec_Field::Format, 5}});
    // No screen is known here: the scale stays a scale.
    EXPECT_EQ(t.file(),
              "speech_model = small\n# mine\nspeech_auto = true\nformat = mkv\nscale = 0.50\nfps = 60\n"
              "encode = auto\ncodec = h264\naudio = none\nfolder = /home/u/Videos\n");
    update(t.s, Msg{Rec_Choice{Rec_Field::Encode, -1}});
    EXPECT_EQ(t.s.recording.rec_encode, 0);
    update(t.s, Msg{Rec_Choice{Rec_Field::Size, 3}});  // no screen: full size, 2160p, 1440p, 1080p, …
    EXPECT_EQ(t.s.recording.rec_height, 1080);
    EXPECT_EQ(t.s.recording.rec_scale, 1.0) << "a chosen size ends the scale";
    EXPECT_NE(t.file().find("format = mkv\nheight = 1080\nfps = 60\n"), std::string::npos) << t.file();
    EXPECT_EQ(t.file().find("scale"), std::string::npos);

    // With the file gone, what is written next comes from the State. A size past its list isn't
    // brought back to the last entry as a format is: the old size stays.
    fs::remove(t.s.recorder_conf);
    update(t.s, Msg{Rec_Choice{Rec_Field::Size, 40}});
    EXPECT_EQ(t.s.recording.rec_height, 1080) << "a position past the list changes nothing";
    EXPECT_NE(t.file().find("height = 1080\n"), std::string::npos) << "but the file is written all the same";

    update(t.s, Msg{Rec_Choice{Rec_Field::Fps, 3}});  // 24 30 48 60
    update(t.s, Msg{Rec_Audio{true}});
    // The State is emptied first, so the values checked below can have come from the file alone.
    t.s.recording = {};
    recording_load(t.s);
    EXPECT_EQ(t.s.recording.rec_fps, 60);
    EXPECT_TRUE(t.s.recording.rec_audio);
    EXPECT_EQ(t.s.recording.rec_format, 2);
    EXPECT_EQ(t.s.recording.rec_height, 1080);
}

TEST(Recording, FolderPickedStoredOrRefused) {
    Pane_Files t;
    t.load("folder = /srv/rec\n");
    // The pick returns a command that opens the file chooser. The test sends the chosen folder
    // itself, as Rec_Picked.
    std::string pick = spent(update(t.s, Msg{Rec_Pick{}}));
    EXPECT_NE(pick.find("open_files"), std::string::npos) << pick;

    update(t.s, Msg{Rec_Picked{carry(std::string("/media/films///"))}});
    EXPECT_EQ(t.s.recording.rec_folder, "/media/films");
    EXPECT_NE(t.file().find("folder = /media/films\n"), std::string::npos);

    // A line break would end the value in the middle, and a "#" can begin a comment, so these
    // names wouldn't be read back as they were. Both the State and the file keep the earlier
    // folder, and the refused name is set aside for the pane to explain.
    for (const char* bad : {"/media/two\nlines", "/media/odd\r", "/media/#1"}) {
        const std::string before = t.file();
        update(t.s, Msg{Rec_Picked{carry(std::string(bad))}});
        EXPECT_EQ(t.s.recording.rec_folder, "/media/films") << bad;
        EXPECT_EQ(t.file(), before) << "nothing written for " << bad;
        EXPECT_EQ(t.s.recording.rec_refused, bad);
        Pane_Tree tree(recording_view);
        tree.build(t.s);
        EXPECT_TRUE(tree.shows("That folder's name holds a line break or a \"#\", which the recording settings "
                               "can't keep. Choose another."));
    }
    // Cutting the slashes leaves an empty name, which can be stored, so the earlier refusal is
    // cleared.
    update(t.s, Msg{Rec_Picked{carry(std::string("/"))}});
    EXPECT_EQ(t.s.recording.rec_folder, "") << "the root folder is stored empty";
    EXPECT_TRUE(t.s.recording.rec_refused.empty());
    recording_load(t.s);
    EXPECT_EQ(t.s.recording.rec_folder, "/home/u/Videos") << "and read back as the default";
}

TEST(Recording, ProbeThroughFfmpeg) {
    EXPECT_EQ(codecs_of("/nonexistent/renderD128"), Codecs{}) << "no render node: no graphics-card codec";
    // Something there that is no graphics card: ffmpeg fails every encoder, and H.264 is
    // taken for granted.
    EXPECT_EQ(codecs_of("/dev/null"), (Codecs{{true, false, false}}));

    // From here on the expected answer is that of a machine without a render node. With one, it
    // would depend on the card.
    if (::access(std::string(rec_render_node).c_str(), F_OK) == 0) GTEST_SKIP() << "this machine has a render node";
    Pane_Files t;
    t.load("");
    // All three are set beforehand, so the empty result below must have come from the probe and
    // not from a State it left alone.
    t.s.recording.rec_codecs = {{true, true, true}};
    Runtime rt{t.s, update};
    rt.run(veska::job<Msg>(codecs_probe, nullptr, {}));
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(t.s.recording.rec_codecs, Codecs{});
    Codec_Options o = codec_options(t.s.recording.rec_codecs, t.s.recording.rec_codec);
    EXPECT_EQ(o.keys, (std::vector<std::string_view>{"h264"}));
    // The stored codec is AV1, which isn't offered now. Position 0 of the one-entry list is H.264,
    // and choosing it stores codec 0.
    t.s.recording.rec_codec = 2;
    update(t.s, Msg{Rec_Choice{Rec_Field::Codec, 0}});
    EXPECT_EQ(t.s.recording.rec_codec, 0);
    EXPECT_NE(t.file().find("codec = h264\n"), std::string::npos);
}

TEST(Recording, RowsAsDrawn) {
    if (::access(std::string(rec_render_node).c_str(), F_OK) == 0) GTEST_SKIP() << "this machine has a render node";
    Pane_Files t;
    // A rate of 50 isn't among the ones offered, and this machine can't do the encoding that is
    // asked for. The summary tells the stored settings all the same.
    t.load("format = webm\nencode = gpu\ncodec = hevc\nfps = 50\naudio = system\n");
    Pane_Tree tree(recording_view);
    tree.build(t.s);
    EXPECT_TRUE(tree.shows("This machine has no graphics-card encoder, so recordings are encoded on the processor."));
    EXPECT_TRUE(tree.at(tree.select_named("Encode recordings")).has(veska::Node_Flag::Disabled));
    // An empty node means that no such control was drawn.
    EXPECT_EQ(tree.select_named("Video codec"), veska::Node{}) << "no codec row without the render node";
    EXPECT_TRUE(tree.shows("A recording started now: WebM, full size, 50 frames a second, encoded on the graphics card "
                           "as HEVC (H.265), with sound."))
        << "the stored rate is told as it stands";
    EXPECT_TRUE(tree.shows("Named Recording-<date>.webm, one file each."));
    EXPECT_TRUE(tree.shows("~/Videos"));

    update(t.s, Msg{Rec_Choice{Rec_Field::Encode, 0}});
    update(t.s, Msg{Rec_Audio{false}});
    // The tree shows the State as it was when built, so it's built again after the two changes.
    tree.build(t.s);
    EXPECT_TRUE(tree.shows("A recording started now: WebM, full size, 50 frames a second, encoded on the processor, "
                           "without sound."));
    // The click hands back the button's message without sending it, so no file chooser opens.
    const Msg* pick = tree.click(tree.button("Choose…"));
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->kind(), Msg_Kind::Rec_Pick);
}

}  // namespace

}  // namespace recording_test
