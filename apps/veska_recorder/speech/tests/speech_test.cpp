// The speech model of the recorder: its choice written into recorder.conf beside other
// settings, the removal of models no longer needed (never dictation's), the download job
// against a local HTTP server with the real curl, and the dialog's messages around it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "apps/speechcore/speechcore.hpp"
#include "apps/veska_recorder/core/state.hpp"
#include "apps/veska_recorder/testing/sound.hpp"
#include "testkit/testkit.hpp"

using namespace veska_recorder;
using namespace recorder_testing;
namespace fs = std::filesystem;
using veska::Cmd_Kind;

namespace {

// The fixed seed makes the bytes the same on every run, so sizes and checksums taken from the file
// are repeatable. The stream is a temporary that closes at the end of its statement, so the file
// is complete on return.
void random_file(const fs::path& p, std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = char(gen());
    std::ofstream(p, std::ios::binary) << bytes;
}

// A home with its own config and data folders, small model files served on 127.0.0.1 and a
// table naming them.
struct Models {
    // Declared first because the initialisers of served and speech read its path, and members are
    // initialised in declaration order.
    testkit::Temp_Dir tmp;
    fs::path served = tmp.path / "served", speech = tmp.path / "data/tanvo/speech";
    std::optional<testkit::Process> server;
    speechcore::Model_Table table;
    // The three variables belong to the whole process, so they are set before anything looks up a
    // config or data folder; each new fixture overwrites them with its own folders.
    Models() {
        ::setenv("HOME", tmp.path.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (tmp.path / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (tmp.path / "config").c_str(), 1);
        fs::create_directories(served);
        const char* files[] = {"ggml-finder.bin", "ggml-quick.bin", "ggml-balanced.bin", "ggml-best.bin"};
        // Sizes are 3000, 4000, 5000 and 6000 bytes with seeds 1 to 4, so no two files agree in
        // length and a mix-up shows.
        for (unsigned i = 0; i < 4; ++i) random_file(served / files[i], 3000 + i * 1000, i + 1);
        // The files must exist by now: row() measures and hashes them to fill the size and
        // checksum.
        table.voice_finder = row("silero", "Finder", files[0]);
        table.models = {row("tiny.en", "Quick", files[1]), row("base.en", "Balanced", files[2]),
                        row("small", "Best", files[3])};
        speechcore::use_models(table);
    }
    ~Models() { speechcore::use_models(speechcore::published_models()); }
    speechcore::Speech_Model row(std::string name, std::string label, std::string file) {
        // sha256sum prints 64 hex digits and then the file name; the cut keeps the digits alone.
        const std::string sum = testkit::run({"sha256sum", (served / file).string()}).output.substr(0, 64);
        return {name, label, "", file, "/files/" + file, sum, std::int64_t(fs::file_size(served / file)), "en"};
    }
    // Starts the server, waits until it has written its port to a file, and points
    // TANVO_SPEECH_URL there. It has to succeed before a job that downloads is started; false
    // means no server or no port in time.
    bool serve() {
        auto p = testkit::spawn({"python3", (testkit::source_dir() / "apps/speechcore/tests/model_server.py").string(),
                                 (tmp.path / "port").string(), served.string()},
                                {.log = tmp.path / "server.log"});
        if (!p) return false;
        server = std::move(*p);
        // The size is tested as well as the existence, because a file can be seen after its
        // creation but before its content is written.
        if (!testkit::wait_for([&] { return fs::exists(tmp.path / "port") && fs::file_size(tmp.path / "port") > 0; }))
            return false;
        ::setenv("TANVO_SPEECH_URL", ("http://127.0.0.1:" + bytes_of(tmp.path / "port")).c_str(), 1);
        return true;
    }
    // Puts a model in place as a finished download would leave it: same name and bytes as the
    // served file, so it fits its table row.
    void install(const speechcore::Speech_Model& m) {
        fs::create_directories(speech);
        fs::copy_file(served / m.file, speech / m.file, fs::copy_options::overwrite_existing);
    }
    // With the error code a missing folder gives an empty list instead of an exception. The names
    // are sorted because directory order is unspecified.
    std::vector<std::string> files() const {
        std::vector<std::string> r;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(speech, ec)) r.push_back(e.path().filename().string());
        std::ranges::sort(r);
        return r;
    }
};

}  // namespace

TEST(RecorderSpeech, TheChoiceIsWrittenBesideTheOtherSettings) {
    testkit::Temp_Dir dir;
    const std::string conf = (dir.path / "tanvo/recorder.conf").string();
    speech_save(conf, 1, false);
    EXPECT_EQ(bytes_of(conf), "speech_model = base.en\nspeech_auto = false\n") << "its folder is made";
    // The old settings come in the forms that must be recognised: with spaces, without them, and
    // commented out. The two live lines are replaced by new ones at the end, the comment stays as
    // it was, and the blank line goes.
    std::ofstream(conf) << "fps = 30\n\nspeech_model = tiny.en\n#speech_auto = false\nspeech_auto=true\n";
    // A model is named by its index in the table; -1 stands for none and is written as "off".
    speech_save(conf, -1, true);
    EXPECT_EQ(bytes_of(conf), "fps = 30\n#speech_auto = false\nspeech_model = off\nspeech_auto = true\n");
    State s;
    s.conf_path = conf;
    read_speech_settings(s);
    EXPECT_EQ(s.speech_model, -1);
    speech_save(conf, 2, true);
    read_speech_settings(s);
    EXPECT_EQ(s.speech_model, 2) << "read back at the next start";
}

TEST(RecorderSpeech, RemovingKeepsTheChosenModelItsFinderAndDictations) {
    Models m;
    for (const auto& f : {m.table.voice_finder, m.table.models[0], m.table.models[1], m.table.models[2]}) m.install(f);
    // Two files that no table row names: a partial download, which should go, and a user's own
    // file, which should survive both removals.
    std::ofstream(m.speech / "ggml-quick.bin.part") << "half";
    std::ofstream(m.speech / "notes.txt") << "mine";
    fs::create_directories(m.tmp.path / "config/tanvo");
    std::ofstream(m.tmp.path / "config/tanvo/dictation.conf") << "model = small\n";

    // Index 1 is base.en, so its file and the voice finder are kept. The file of "small" survives
    // only because dictation.conf names that model.
    speech_remove(1);
    EXPECT_EQ(m.files(),
              (std::vector<std::string>{"ggml-balanced.bin", "ggml-best.bin", "ggml-finder.bin", "notes.txt"}))
        << "the old model and the leftover download go; dictation's model stays";

    // With that file gone nothing claims "small" any more, and -1 keeps no model for the recorder
    // either.
    fs::remove(m.tmp.path / "config/tanvo/dictation.conf");
    speech_remove(-1);
    EXPECT_EQ(m.files(), std::vector<std::string>{"notes.txt"}) << "off: the voice finder goes too";
}

TEST(RecorderSpeech, TheDownloadJobFetchesWhatIsMissingAndClearsTheRest) {
    Models m;
    ASSERT_TRUE(m.serve());
    // The finder and an older model are already there, which leaves the job one file to fetch and
    // one to remove.
    m.install(m.table.voice_finder);
    m.install(m.table.models[0]);
    Running_Job j(fetch_start(1));
    ASSERT_TRUE(j.finish());
    auto fetched = j.all<msg::Fetched>();
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_TRUE(fetched[0].ok) << fetched[0].reason;
    EXPECT_EQ(fetched[0].model, 1);
    EXPECT_TRUE(std::holds_alternative<msg::Fetched>(j.got.back())) << "Fetched comes last";
    EXPECT_TRUE(speechcore::speech_ready(1));
    EXPECT_EQ(m.files(), (std::vector<std::string>{"ggml-balanced.bin", "ggml-finder.bin"}))
        << "only the model came (the finder was there), and the old one went";

    // Only the address is changed, to one with no file behind it in the served folder. The altered
    // table is handed over before the job starts, since the job looks its model up there.
    m.table.models[2].path = "/files/nothing-here.bin";
    speechcore::use_models(m.table);
    Running_Job missing(fetch_start(2));
    ASSERT_TRUE(missing.finish());
    auto failed = missing.all<msg::Fetched>();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_FALSE(failed[0].ok);
    EXPECT_EQ(failed[0].reason, "Hugging Face didn't have it (the download failed)");
    EXPECT_TRUE(speechcore::speech_ready(1)) << "a failed download leaves what was there";
}

TEST(RecorderSpeech, TheDialogAroundADownload) {
    Models m;
    State s;
    s.conf_path = (m.tmp.path / "config/tanvo/recorder.conf").string();
    update(s, msg::Speech_Open{});
    EXPECT_TRUE(s.speech_dialog_open);
    EXPECT_EQ(s.speech_pick, 0) << "off";
    // The dialog counts from 0 for off, so a pick is the model's index plus one: pick 2 is
    // models[1], base.en.
    update(s, msg::Speech_Pick{2});
    update(s, msg::Speech_Auto{false});
    Cmd apply = update(s, msg::Speech_Apply{});
    ASSERT_EQ(apply.core.kind, Cmd_Kind::Job);
    EXPECT_EQ(apply.core.tag, fetch_tag);
    EXPECT_TRUE(s.fetching);
    // 5000 bytes for the model and 3000 for the finder make 8000, as neither is on disk yet.
    EXPECT_EQ(s.fetch_total, m.table.models[1].size + m.table.voice_finder.size);
    EXPECT_TRUE(s.speech_dialog_open) << "the dialog shows the progress";
    update(s, msg::Speech_Pick{1});
    EXPECT_EQ(s.speech_pick, 2) << "the choice is frozen while downloading";
    // Applying again during a download must not start a second job.
    EXPECT_EQ(update(s, msg::Speech_Apply{}).core.kind, Cmd_Kind::None);
    update(s, msg::Fetch_Progress{1000, 7000});
    EXPECT_EQ(s.fetch_got, 1000);
    // Stopping only asks for the cancel; the state is settled by the Fetched message that follows.
    EXPECT_EQ(update(s, msg::Fetch_Stop{}).core.kind, Cmd_Kind::Cancel);

    // No job runs in this test: its messages are fed in by hand. The reason "cancelled" is told
    // apart from a real failure.
    update(s, msg::Fetched{1, "cancelled", false});
    EXPECT_FALSE(s.fetching);
    EXPECT_EQ(s.fetch_error, "") << "a stopped download shows nothing";
    EXPECT_TRUE(s.toasts.empty());

    // Closing the dialog first matters, because it decides where the next failure is shown.
    update(s, msg::Speech_Cancel{});
    update(s, msg::Fetched{1, "Hugging Face didn't have it (the download failed)", false});
    ASSERT_EQ(s.toasts.size(), 1u) << "the dialog is closed: a toast";
    EXPECT_EQ(s.toasts[0].text, "It couldn't be downloaded: Hugging Face didn't have it (the download failed).");
    EXPECT_EQ(s.toasts[0].tone, veska::Tone::Danger);
    EXPECT_EQ(s.speech_model, -1) << "speech unchanged";

    // Only a successful end puts the choice into effect: the model comes from the message, the
    // automatic setting from the earlier Speech_Auto, and both are then written to the settings
    // file.
    update(s, msg::Fetched{1, "", true});
    EXPECT_EQ(s.speech_model, 1);
    EXPECT_FALSE(s.speech_auto);
    EXPECT_EQ(s.toasts.back().text, "Speech to text is ready (Balanced)");
    EXPECT_EQ(bytes_of(s.conf_path), "speech_model = base.en\nspeech_auto = false\n");

    // Off again: the models go, with a toast.
    m.install(m.table.voice_finder);
    // The download above was only simulated, so the files are put there by hand; otherwise the
    // removal would have nothing to prove.
    m.install(m.table.models[1]);
    update(s, msg::Speech_Open{});
    // Model 1 in use is shown as pick 2, the same shift in the other direction.
    EXPECT_EQ(s.speech_pick, 2);
    update(s, msg::Speech_Pick{0});
    // Switching off needs no job: the files are removed within the update itself, so the folder
    // can be checked straight after.
    EXPECT_EQ(update(s, msg::Speech_Apply{}).core.kind, Cmd_Kind::None);
    EXPECT_EQ(s.speech_model, -1);
    EXPECT_FALSE(s.speech_dialog_open);
    EXPECT_TRUE(m.files().empty());
    EXPECT_EQ(s.toasts.back().text, "Speech to text is off, and its model removed");
}
