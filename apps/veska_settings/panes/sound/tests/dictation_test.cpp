// The Dictation pane: what it reads of compositor.conf, dictation.conf and recorder.conf and
// writes back, the model's download through its job (the real curl against a python3
// server on 127.0.0.1 with small files in a table of the test's own), the microphone
// choice, the words dialog's limits, and the rows as drawn.
#include <gtest/gtest.h>

#include <sstream>

#include "apps/conf/conf.hpp"
#include "apps/veska_settings/testing/pane_tree.hpp"

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes. A file that can't be opened gives an empty string, so an
// expectation of "" doesn't tell a missing file from an empty one.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Pane_Files {
    Config_Dir dir;
    testkit::Temp_Dir data{"dictation-data"};
    // Takes its value from `data`, so `data` has to be declared above it: members are initialised
    // in the order they stand. It moves the downloaded models into the temporary folder, where the
    // download tests look for them.
    Env data_env{"XDG_DATA_HOME", data.path.string()};
    State s;
    Pane_Files() {
        s.pane = Pane::Dictation;
        s.compositor_conf = (dir.tanvo() / "compositor.conf").string();
        s.recorder_conf = (dir.tanvo() / "recorder.conf").string();
        s.shortcuts.loaded = true;  // no keybinds.conf of the machine
    }
    // Reads the disk again at each call, so an expectation on it sees what was stored and not what
    // the State holds.
    std::string file(const std::string& name) const { return slurp(dir.tanvo() / name); }
};

// The tool prints 64 hexadecimal digits, then the file's name; the cut keeps the digits, in the
// form a model's table row holds.
std::string sha256sum(const fs::path& p) {
    return testkit::run({"sha256sum", p.string()}).output.substr(0, 64);
}

// Each row gives the three files' text and what must come of it. `on`, `true`, `yes` and `1` turn
// dictation on, and `sure` doesn't. The model is a position: 0 tiny.en, 1 base.en, 2 small. A
// `model` with a value goes before the recorder's `speech_model`, an empty one gives way to it,
// and with neither the answer is 1. `Small` isn't `small`, so that row stays at 1 too.
TEST(Dictation, SettingsReadFromTheirFiles) {
    struct Case {
        const char* compositor;
        const char* dictation;
        const char* recorder;
        bool on;
        int model;
        const char* mic;
    } cases[] = {
        {"", "", "", false, 1, ""},
        {"dictation = on\n", "model = Small\n", "", true, 1, ""},
        {"dictation = sure\n", "", "", false, 1, ""},
        {"dictation = true\n", "", "speech_model = small\n", true, 2, ""},
        {"dictation = 1 # on\n", "model = tiny.en\nmicrophone = alsa_input.usb\n", "speech_model = small\n", true, 0,
         "alsa_input.usb"},
        {"dictation = yes\n", "model =\n", "speech_model = tiny.en\n", true, 0, ""},
    };
    for (const Case& k : cases) {
        // A new folder and State for each row, so a value left by the row before can't pass for
        // one that was read.
        Pane_Files t;
        t.dir.write("compositor.conf", k.compositor);
        t.dir.write("dictation.conf", k.dictation);
        t.dir.write("recorder.conf", k.recorder);
        dictation_load(t.s);
        EXPECT_EQ(t.s.dictation.dict_on, k.on) << k.compositor;
        EXPECT_EQ(t.s.dictation.dict_model, k.model) << k.dictation << k.recorder;
        EXPECT_EQ(t.s.dictation.dict_mic, k.mic) << k.dictation;
    }
    // The model came from recorder.conf, yet a change of microphone writes it to dictation.conf by
    // name, after the comment and the unknown key, which stay. Position 0 is the default
    // microphone and is stored as no line at all.
    Pane_Files t;
    t.dir.write("recorder.conf", "speech_model = small\n");
    t.dir.write("dictation.conf", "# mine\nlanguage = de\n");
    dictation_load(t.s);
    update(t.s, Msg{Dict_Mic{0}});
    EXPECT_EQ(t.file("dictation.conf"), "# mine\nlanguage = de\nmodel = small\n");
}

// Takes the messages one at a time and runs no download: `spent` gives the returned command as
// text, and the test itself sends the message a finished job would send. The temporary data folder
// holds no model, so base.en, the default, counts as missing.
TEST(Dictation, SwitchWritesCompositorConfAndFetchesAMissingModel) {
    Pane_Files t;
    t.dir.write("compositor.conf", "gaps = 8\ndictation = on\n");
    dictation_load(t.s);
    // Dictation is on already in the file. The message still rewrites the line in its `true`
    // spelling and still asks for the model.
    std::string cmd = spent(update(t.s, Msg{Dict_On{true}}));
    EXPECT_EQ(cmd, "batch(job compositor_reload_job, job dict_fetch_job tag 0x64696374)");
    EXPECT_EQ(t.file("compositor.conf"), "gaps = 8\ndictation = true\n");
    EXPECT_EQ(conf::get(t.s.compositor_conf, "dictation", conf::compositor_files), "true");
    EXPECT_TRUE(t.s.dictation.dict_fetching);
    EXPECT_EQ(spent(update(t.s, Msg{Dict_Model{0}})), "none") << "no other model while one downloads";
    EXPECT_EQ(t.s.dictation.dict_model, 1);
    EXPECT_EQ(spent(update(t.s, Msg{Dict_Fetch{}})), "none") << "one download at a time";
    EXPECT_EQ(spent(update(t.s, Msg{Dict_Stop{}})), "cancel");
    // Stopping returns just a cancel; it's this closing message that ends the download in the
    // State. Its text equals `fetch_cancelled`, which keeps it from being shown as an error. With
    // nothing left to stop, the next Dict_Stop returns no command.
    update(t.s, Msg{Dict_Fetched{carry(std::string(speechcore::fetch_cancelled)), false}});
    EXPECT_FALSE(t.s.dictation.dict_fetching);
    EXPECT_EQ(t.s.dictation.dict_error, "") << "a stopped download is no error";
    EXPECT_EQ(spent(update(t.s, Msg{Dict_Stop{}})), "none");

    // Off is stored by taking the line out, not as `dictation = false`, and starts no download.
    // The other key of the file stays.
    EXPECT_EQ(spent(update(t.s, Msg{Dict_On{false}})), "job compositor_reload_job");
    EXPECT_EQ(t.file("compositor.conf"), "gaps = 8\n");
    EXPECT_EQ(t.file("dictation.conf"), "model = base.en\n");
    EXPECT_EQ(spent(update(t.s, Msg{Dict_Keys{}})), "none");
    EXPECT_EQ(t.s.pane, Pane::Shortcuts);
}

// The list's positions are 0 for the default, then the inputs in the order they arrived. With two
// inputs, 1 is alsa_input.pci, 2 is alsa_input.usb, and 3 is the stored microphone that isn't
// among them.
TEST(Dictation, MicrophoneChosenAmongTheInputs) {
    Pane_Files t;
    t.dir.write("dictation.conf", "microphone = alsa_input.gone\n");
    dictation_load(t.s);
    update(t.s, Msg{Dict_Inputs{carry(std::vector<Dict_Input>{{"alsa_input.pci", "Built-in"}, {"alsa_input.usb", ""}})}});
    Pane_Tree tree(dictation_view);
    tree.build(t.s);
    EXPECT_TRUE(tree.shows("alsa_input.gone (not connected)")) << "an unplugged microphone stays chosen";
    EXPECT_EQ(t.file("dictation.conf"), "microphone = alsa_input.gone\n") << "and stored";
    // Position 2 is the second input, as 0 is taken by the default. The choice replaces the stored
    // name, and the model is written beside it though it wasn't chosen here.
    update(t.s, Msg{Dict_Mic{2}});
    EXPECT_EQ(t.s.dictation.dict_mic, "alsa_input.usb");
    EXPECT_EQ(t.file("dictation.conf"), "model = base.en\nmicrophone = alsa_input.usb\n");
    tree.build(t.s);
    EXPECT_TRUE(tree.shows("alsa_input.usb")) << "a device without a description shows its name";
    update(t.s, Msg{Dict_Mic{3}});  // the "(not connected)" entry, or anything past the inputs
    EXPECT_EQ(t.s.dictation.dict_mic, "");
    EXPECT_EQ(t.file("dictation.conf"), "model = base.en\n");
}

TEST(Dictation, WordsAddedWithinTheirLimits) {
    Pane_Files t;
    // A reference into the State, so the list read again by `dictation_load` further down is seen
    // through it as well.
    Dictation_Pane& p = t.s.dictation;
    // Stands for typing in the field and pressing Add. Whether the text is still in the field
    // afterwards tells a refused word from one that was taken or was there already.
    auto add = [&](std::string_view word) {
        veska::text_set(p.dict_word, word);
        update(t.s, Msg{Dict_Word_Add{}});
    };
    auto swap = [&](std::string_view say, std::string_view write) {
        veska::text_set(p.dict_say, say);
        veska::text_set(p.dict_write, write);
        update(t.s, Msg{Dict_Swap_Add{}});
    };
    // The blanks around the word are cut before it's compared and stored. The second spelling is a
    // duplicate, and the first one stays in the list as it was.
    add("  kubernetes ");
    add("Kubernetes");
    EXPECT_EQ(p.dict_words.size(), 1u) << "one key, whatever its case";
    EXPECT_EQ(veska::text_view(p.dict_word), "") << "the field is emptied all the same";
    add(std::string(61, 'x'));
    EXPECT_EQ(veska::text_view(p.dict_word), std::string(61, 'x')) << "too long: kept in the field, not added";
    // The list goes from kubernetes, Kube to kubernetes, Kube, cube, and then kube takes Kube out
    // and goes to the end. A replacement is keyed by what is heard, so two of them may write the
    // same Kubernetes, and neither pushes out the plain word kubernetes.
    add("Kube");
    swap("cube", "Kubernetes");
    swap("kube", "Kubernetes");
    EXPECT_EQ(p.dict_words, (std::vector<speechcore::Dictation_Word>{
                                {"", "kubernetes"}, {"cube", "Kubernetes"}, {"kube", "Kubernetes"}}))
        << "the replacement takes the plain word's place, at the end";
    // In dictation-words a replacement is a line of two texts joined by " = ", so a heard text
    // that holds the joint couldn't be read back as it was.
    swap("a = b", "c");
    EXPECT_EQ(veska::text_view(p.dict_say), "a = b") << "what it hears can't hold \" = \"";
    EXPECT_EQ(dict_words_summary(p.dict_words), "1 word it listens for, and 2 things it writes for you.");
    EXPECT_EQ(t.file("dictation-words"), "kubernetes\ncube = Kubernetes\nkube = Kubernetes\n");

    // Position 1 is cube. Position 7 is past the end of the three and changes nothing.
    update(t.s, Msg{Dict_Word_Remove{1}});
    update(t.s, Msg{Dict_Word_Remove{7}});
    EXPECT_EQ(t.file("dictation-words"), "kubernetes\nkube = Kubernetes\n");
    // The load puts the file's list in place of the one in memory. If it added to it, there would
    // be four.
    dictation_load(t.s);
    EXPECT_EQ(p.dict_words.size(), 2u) << "read back";

    // The loop counts the list and not its own turns, as two entries are there already: word0 to
    // word97 fill the other 98 places. It ends because each of these words is new and is taken.
    for (int i = 0; p.dict_words.size() < speechcore::words_max; ++i) add("word" + std::to_string(i));
    add("one more");
    EXPECT_EQ(p.dict_words.size(), speechcore::words_max);
    EXPECT_EQ(veska::text_view(p.dict_word), "one more");
    update(t.s, Msg{Dict_Words_Open{true}});
    Pane_Tree tree(dictation_view);
    tree.build(t.s);
    EXPECT_TRUE(tree.shows("That's 100, as many as it can be told."));
    // One Add button belongs to the plain words and one to the replacements. They share the one
    // limit, so both are disabled when the list is full.
    auto adds = tree.all(
        [](const veska::Node_Data& d) { return d.access.name == "Add" && d.access.role == veska::Role::Button; });
    EXPECT_EQ(adds.size(), 2u);
    for (veska::Node add_button : adds) EXPECT_TRUE(tree.at(add_button).has(veska::Node_Flag::Disabled));
    EXPECT_EQ(dict_words_summary({}),
              "Names and words it might not know, and what to write when it hears something. None yet.");
    EXPECT_EQ(dict_words_summary({{"", "a"}, {"", "b"}}), "2 words it listens for.");
    EXPECT_EQ(dict_words_summary({{"x", "y"}}), "1 thing it writes for you.");
}

// The download job against small files on 127.0.0.1.
struct Download : ::testing::Test {
    // The fixture's order matters: the served files first, then the table made from their sizes
    // and digests, then the server, and the address last, when the port is known.
    Pane_Files t;
    testkit::Temp_Dir dir{"dictation-served"};
    std::optional<testkit::Process> server;
    std::optional<Env> url;
    speechcore::Model_Table table;
    fs::path speech;

    void SetUp() override {
        speech = t.data.path / "tanvo" / "speech";
        auto write = [&](const char* name, std::size_t n, char c) { std::ofstream(dir.path / name) << std::string(n, c); };
        write("finder.bin", 3000, 'f');
        write("model.bin", 300000, 'm');
        write("slow.bin", 1 << 20, 's');
        // `file` is the name it's stored under and `path` what the server is asked for. The size
        // and digest come from `digest_of`, a separate name, so that a row can promise a file the
        // server doesn't have.
        auto row = [&](std::string name, std::string file, std::string path, std::string digest_of) {
            return speechcore::Speech_Model{name, name, "about", file, path, sha256sum(dir.path / digest_of),
                                            std::int64_t(fs::file_size(dir.path / digest_of)), "en"};
        };
        table.voice_finder = row("silero", "finder.bin", "/files/finder.bin", "finder.bin");
        // By position: 0 arrives quickly, 1 is sent slowly enough to be stopped on the way, and 2
        // asks for a path that isn't served.
        table.models = {row("tiny.en", "model.bin", "/files/model.bin", "model.bin"),
                        row("base.en", "slow.bin", "/slow/slow.bin", "slow.bin"),
                        row("small", "small.bin", "/files/missing.bin", "model.bin")};
        // The table's own address isn't the server's. The downloads get there through
        // TANVO_SPEECH_URL, set at the end of this function.
        table.base_url = "http://127.0.0.1:9";
        speechcore::use_models(table);
        auto p = testkit::spawn({"python3", (testkit::source_dir() / "apps/speechcore/tests/model_server.py").string(),
                                 (dir.path / "port").string(), dir.path.string()},
                                {.log = dir.path / "server.log"});
        ASSERT_TRUE(p) << p.error();
        server = std::move(*p);
        // The server picks its port and tells it through this file, so the address can't be made
        // before the file is there. A failed assertion here skips the test's body, but TearDown
        // still runs.
        ASSERT_TRUE(testkit::wait_for([&] { return fs::exists(dir.path / "port"); })) << server->log_text();
        url.emplace("TANVO_SPEECH_URL", "http://127.0.0.1:" + slurp(dir.path / "port"));
    }
    // The model table is shared by the whole process. Without this, the tests that run later would
    // find the three small models.
    void TearDown() override { speechcore::use_models(speechcore::published_models()); }
    std::vector<std::string> drawn() {
        Pane_Tree tree(dictation_view);
        tree.build(t.s);
        return tree.texts();
    }
    // Compares whole texts and not parts of them, so "Download" isn't found in "Downloading…" or
    // in "Downloaded, and ready.".
    bool shows(std::string_view text) {
        auto all = drawn();
        return std::ranges::find(all, text) != all.end();
    }
};

TEST_F(Download, ChosenModelDownloadedCheckedAndReady) {
    Runtime rt{t.s, update};
    // Dict_On returns two jobs, the compositor's reload and the download. The reload goes into
    // `hold`, and the test follows the download.
    rt.hold = {compositor_reload_job};
    t.s.dictation.dict_model = 0;
    EXPECT_TRUE(shows("Not downloaded yet. It comes from Hugging Face, once, and is checked before it's used."));
    rt.send(Msg{Dict_On{true}});
    // Drawn before the runtime has settled: the message itself marks the download as begun,
    // without waiting for the job's first report.
    EXPECT_TRUE(shows("Downloading…"));
    ASSERT_TRUE(rt.settle());
    EXPECT_FALSE(t.s.dictation.dict_fetching);
    EXPECT_EQ(t.s.dictation.dict_error, "");
    EXPECT_TRUE(speechcore::speech_ready(0));
    EXPECT_EQ(sha256sum(speech / "model.bin"), table.models[0].sha256);
    EXPECT_TRUE(shows("Downloaded, and ready."));

    rt.send(Msg{Dict_Model{2}});  // its address answers 404
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(t.s.dictation.dict_error, "Hugging Face didn't have it (the download failed)");
    EXPECT_TRUE(shows("It didn't download: Hugging Face didn't have it (the download failed)"));
    EXPECT_FALSE(fs::exists(speech / "small.bin.part"));
    // Model 0 is on the disk already, so this choice has nothing to fetch, and the reason left by
    // model 2 goes.
    rt.send(Msg{Dict_Model{0}});
    EXPECT_EQ(t.s.dictation.dict_error, "") << "another choice clears the old reason";
}

TEST_F(Download, StopEndsTheTransferAndKeepsNoPart) {
    Runtime rt{t.s, update};
    t.s.dictation.dict_model = 1;
    rt.send(Msg{Dict_Fetch{}});
    // Progress reaches the State through messages, so they are drained on each try; waiting alone
    // would see no change. The voice finder is 3000 bytes and comes first, so a count above 3000
    // means the model's own transfer has begun.
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            rt.drain();
            return t.s.dictation.dict_got > 3000;
        },
        std::chrono::seconds(20)))
        << "the finder and some of the slow body arrive";
    // One count covers both files: 3000 + 1048576 = 1051576 bytes.
    EXPECT_EQ(t.s.dictation.dict_total, 3000 + (1 << 20));
    EXPECT_TRUE(shows("Stop"));
    rt.send(Msg{Dict_Stop{}});
    // The limit of 10 seconds is well under the time the slow body takes, so settling within it
    // shows that the transfer was ended and not left to run out.
    ASSERT_TRUE(rt.settle(std::chrono::seconds(10))) << "the 25-second body was not waited for";
    EXPECT_FALSE(t.s.dictation.dict_fetching);
    EXPECT_EQ(t.s.dictation.dict_error, "");
    EXPECT_FALSE(fs::exists(speech / "slow.bin.part"));
    EXPECT_FALSE(fs::exists(speech / "slow.bin"));
    EXPECT_TRUE(fs::exists(speech / "finder.bin")) << "the voice finder had arrived, and stays";
    EXPECT_TRUE(shows("Download"));
}

// A model file of its exact size that the speech-to-text helper can't load (a stand-in helper
// that refuses files of "x"; the real one is speechcore's test) is said to be damaged as the
// pane opens, and its download replaces it.
TEST_F(Download, AModelTheHelperCantLoadIsDamagedAndDownloadedAgain) {
    // No download has run yet to make the folder. The voice finder written here is the right one;
    // the model has the right 300000 bytes but the wrong letter, which a check of the size can't
    // see.
    fs::create_directories(speech);
    std::ofstream(speech / "finder.bin") << std::string(3000, 'f');
    std::ofstream(speech / "model.bin") << std::string(300000, 'x');
    // The script skips its arguments up to --model and looks at the first byte of the file named
    // after it. For "x" it answers ERR 2, the model wouldn't load. Otherwise it answers ERR 4, no
    // sound, which is also a failure but one that comes after loading, so the pane takes the model
    // as good.
    write_script(
        dir.path / "helper",
        "while [ \"$1\" != --model ]; do shift; done\n"
        "if [ \"$(head -c 1 \"$2\")\" = x ]; then printf 'ERR 2 the speech model wouldn'\\''t load\\n'; exit 2; fi\n"
        "printf 'ERR 4 no sound\\n'; exit 4\n");
    Env helper{"TANVO_TRANSCRIBE", (dir.path / "helper").string()};
    t.dir.write("dictation.conf", "model = tiny.en\n");
    ASSERT_TRUE(speechcore::speech_ready(0)) << "its size is right";
    Runtime rt{t.s, update};
    // Entering the pane reads the settings, which choose model 0, and returns the command that has
    // the helper try it. `dict_damaged` then holds that model's position, or -1 for none.
    rt.run(pane_entry(t.s, Pane::Dictation));
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(t.s.dictation.dict_damaged, 0);
    EXPECT_TRUE(shows("It's damaged and can't be used: download it again."));
    EXPECT_FALSE(shows("Downloaded, and ready."));
    EXPECT_TRUE(shows("Download"));

    // The file's size is right, so on that alone there would be nothing to fetch. It's the mark of
    // damage that makes this download replace it.
    rt.send(Msg{Dict_Fetch{}});
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(t.s.dictation.dict_error, "");
    EXPECT_EQ(sha256sum(speech / "model.bin"), table.models[0].sha256) << "the published file in its place";
    EXPECT_TRUE(shows("Downloaded, and ready."));
    rt.run(pane_entry(t.s, Pane::Dictation));
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(t.s.dictation.dict_damaged, -1) << "the helper loads it";

    // A model the helper loads stays, and a download of it fetches nothing.
    const auto before = fs::last_write_time(speech / "model.bin");
    // The time of the last write is compared because the digest couldn't tell: a second download
    // would bring the same bytes.
    rt.send(Msg{Dict_Fetch{}});
    ASSERT_TRUE(rt.settle());
    EXPECT_EQ(fs::last_write_time(speech / "model.bin"), before);
}

TEST(Dictation, RowsAsDrawn) {
    Pane_Files t;
    // Undoes what Pane_Files set, so the shortcuts are read here, from an empty keybinds.conf in
    // the temporary folder.
    t.s.shortcuts.loaded = false;
    t.s.conf_dir = t.dir.tanvo().string();
    t.dir.write("keybinds.conf", "");
    dictation_load(t.s);
    Pane_Tree tree(dictation_view);
    tree.build(t.s);
    EXPECT_TRUE(tree.shows("Turn dictation on first."));
    EXPECT_TRUE(tree.shows("Balanced — English · 148 MB"));
    EXPECT_TRUE(tree.shows("Your default microphone"));
    EXPECT_TRUE(tree.shows("Names and words it might not know, and what to write when it hears something. None yet."));
    const Msg* change = tree.click_named("Change");
    // A missing button gives a null pointer. Fade stands in for it, so the comparison fails with a
    // message where reading through the pointer would crash the test.
    EXPECT_EQ(change ? change->kind() : Msg_Kind::Fade, Msg_Kind::Dict_Keys);
    t.s.dictation.dict_on = true;
    tree.build(t.s);
    // The chord is asked of the pane's own function, so the test checks that the hint names it and
    // doesn't tie itself to certain keys.
    const std::string hold = dict_chord(t.s, "dictate-hold");
    EXPECT_TRUE(tree.shows("Click in the box, then hold " + hold + " and talk.")) << hold;
    const Msg* edit = tree.click(tree.button("Edit…"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->kind(), Msg_Kind::Dict_Words_Open);
}

}  // namespace
