// The built helper over pipes: its command line, its input rules and whole runs on
// stand-in models (tests/stand_in_model.py), which load and decode but know no words.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "apps/transcribe/options.hpp"
#include "apps/transcribe/samples.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace {

// Found from the test program's own place, two levels up: a test at build/tests/t runs
// build/bin/tanvo-transcribe, whatever the working directory.
std::string helper() {
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "tanvo-transcribe").string();
}

// A stand-in model made once per test program.
const std::string& model(bool multilingual) {
    // Static, so that the directory and the paths outlast the test that first asks for a model.
    static testkit::Temp_Dir dir("transcribe-models");
    static std::string paths[2];
    std::string& p = paths[multilingual ? 1 : 0];
    if (p.empty()) {
        const fs::path out = dir.path / (multilingual ? "multi.bin" : "en.bin");
        std::vector<std::string> argv = {
            "python3", (testkit::source_dir() / "apps/transcribe/tests/stand_in_model.py").string(), out.string()};
        if (multilingual) argv.push_back("--multilingual");
        auto r = testkit::run(argv, {}, std::chrono::seconds(120));
        // An ASSERT can't be used in a function that returns a value. After a failure the path is
        // stored all the same, so the script isn't run again for the next test.
        EXPECT_EQ(r.status, 0) << r.output;
        p = out.string();
    }
    return p;
}

// A sine of peak 0.3 at 16,000 samples a second, in the raw float form the helper reads;
// `floats(16000)` is one second. Callers append a few loose bytes to make a partial sample.
std::string floats(std::size_t n, float hz = 440.0f) {
    std::string bytes(n * sizeof(float), '\0');
    for (std::size_t i = 0; i < n; ++i) {
        const float v = 0.3f * std::sin(2.0f * float(M_PI) * hz * float(i) / 16000.0f);
        std::memcpy(bytes.data() + i * sizeof(float), &v, sizeof v);
    }
    return bytes;
}

// What one run of the helper left behind. `code` stays -1 when it couldn't be run or didn't exit
// by itself, a value no test expects.
struct Ran {
    int code = -1;
    std::string out;
    // The newline that ends the output adds no empty string, so `back()` is the last line written.
    std::vector<std::string> lines() const {
        std::vector<std::string> v;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);) v.push_back(l);
        return v;
    }
};

// Runs the helper to its end with `input` on its standard input. Standard error is dropped, so
// tests can compare `out` exactly with the protocol's lines.
Ran run(std::vector<std::string> args, std::string input = {}) {
    spawn::Options o;
    o.argv = {helper()};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.input = spawn::Input::Bytes;
    o.input_bytes = std::move(input);
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    auto r = spawn::run(o, std::chrono::seconds(240));
    if (!r) return {};
    return {r->exit.exited ? r->exit.code : -1, r->out};
}

// All of these are refused in parsing, so "m.bin" need not exist. A lone "--model" gets the usage
// line because its missing value is noticed before the missing model; an empty name gets past the
// loop and is caught by the check after it.
TEST(TranscribeArgs, CommandLineRefusals) {
    const std::string usage = "ERR 3 " + std::string(transcribe::usage) + "\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{}, "ERR 3 no --model\n"},
        {{"--model"}, usage},
        {{"--quick"}, "ERR 3 no --model\n"},
        {{"--quick", "--quick"}, "ERR 3 no --model\n"},
        {{"--language", "en"}, "ERR 3 no --model\n"},
        {{"--model", "m.bin", "--loud", "x"}, usage},
        {{"--model", "m.bin", "stray"}, usage},
        {{"--model", "m.bin", "--threads"}, usage},
        {{"--model", "m.bin", "--hint"}, usage},
        {{"--model", ""}, "ERR 3 no --model\n"},
    };
    for (const Case& c : cases) {
        Ran r = run(c.args);
        EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
        EXPECT_EQ(r.code, 3) << testing::PrintToString(c.args);
    }
}

TEST(TranscribeArgs, ParsedSettings) {
    std::vector<std::string_view> a = {"--language", "auto",   "--model", "a",     "--threads", "3",      "--model",
                                       "b",          "--hint", "Quokka.", "--vad", "v",         "--quick"};
    // "--quick" stands last with nothing behind it and is still accepted, since the parser handles
    // it before it asks for a value.
    auto s = transcribe::parse_args(a);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->model, "b") << "the later repetition wins";
    EXPECT_EQ(s->language, "auto");
    EXPECT_EQ(s->threads, 3);
    EXPECT_EQ(s->vad, "v");
    EXPECT_TRUE(s->quick);
    EXPECT_TRUE(s->has_hint);
    EXPECT_EQ(s->hint, "Quokka.");
    std::vector<std::string_view> plain = {"--model", "m"};
    auto d = transcribe::parse_args(plain);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->language, "en");
    EXPECT_FALSE(d->quick);
    EXPECT_FALSE(d->has_hint);
}

TEST(TranscribeArgs, ThreadsChooseTheDefault) {
    // "  -7" shows that strtol skips leading spaces and reads the sign; the negative result then
    // becomes 0.
    for (const char* t : {"0", "-2", "many", "", "  -7"}) EXPECT_EQ(transcribe::threads_arg(t), 0) << t;
    EXPECT_EQ(transcribe::threads_arg("6"), 6);
    EXPECT_EQ(transcribe::threads_arg("3x"), 3) << "a base-10 prefix";
    struct Case {
        long processors;
        int threads;
    } cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {8, 4}, {17, 8}, {32, 8}, {0, 1}, {-1, 1}};
    // Three processors halve to 1 and 17 to 8. The -1 is what sysconf returns when it can't tell,
    // and it must still give one thread.
    for (const Case& c : cases) EXPECT_EQ(transcribe::threads_for(0, c.processors), c.threads) << c.processors;
    EXPECT_EQ(transcribe::threads_for(12, 4), 12) << "an asked count stands";
}

TEST(TranscribeArgs, QuickAudioContext) {
    // This input and the next differ by one sample, the step from 1,371 whole frames to 1,372. The
    // third is the shortest recording the reader accepts.
    EXPECT_EQ(transcribe::quick_audio_ctx(439'039), 1499);
    EXPECT_EQ(transcribe::quick_audio_ctx(439'040), 0) << "the full context";
    EXPECT_EQ(transcribe::quick_audio_ctx(1'600), 5 + 128);
}

TEST(Transcribe, MissingModelIsReportedBeforeAnyInputIsRead) {
    testkit::Temp_Dir dir;
    spawn::Options o;
    o.argv = {helper(), "--model", (dir.path / "nothing.bin").string()};
    o.input = spawn::Input::Bytes;  // a pipe that is never written nor closed
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    auto child = spawn::start(o);
    ASSERT_TRUE(child);
    pollfd p{child->out, POLLIN, 0};
    std::string out;
    // Reads until the helper closes its output, or until 20 seconds pass with nothing new.
    while (poll(&p, 1, 20000) > 0) {
        char buf[256];
        ssize_t n = read(child->out, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, std::size_t(n));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child->pid, &status, 0), child->pid);
    // The input pipe is closed only after the helper has exited. Closed sooner, it would give an
    // end of file, and a helper that read its input before loading the model could pass as well.
    close(child->in);
    close(child->out);
    EXPECT_EQ(out, "ERR 2 the speech model wouldn't load\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);

    // A file that is no model, and one cut short after its header, are refused the same way.
    for (std::string bytes : {std::string("not a model at all"), std::string("lmgg\0\0\0\0", 8)}) {
        const fs::path bad = dir.path / "bad.bin";
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before the helper opens it. The second round overwrites the first.
        std::ofstream(bad, std::ios::binary) << bytes;
        // 2,000 samples are above the minimum, so a refusal here can't be the one for too little
        // sound.
        Ran r = run({"--model", bad.string()}, floats(2000));
        EXPECT_EQ(r.out, "ERR 2 the speech model wouldn't load\n");
        EXPECT_EQ(r.code, 2);
    }
}

TEST(Transcribe, TooLittleSoundAndTheSmallestInput) {
    const std::string& m = model(false);
    // 1,599 samples and three bytes are 6,399 bytes, one short of the 6,400 that make 1,600
    // samples.
    Ran few = run({"--model", m, "--quick", "--threads", "2"}, floats(1'599) + "abc");
    EXPECT_EQ(few.out, "ERR 4 no sound\n") << "three bytes after the last whole sample do not count";
    EXPECT_EQ(few.code, 4);
    Ran none = run({"--model", m, "--quick"});
    EXPECT_EQ(none.out, "ERR 4 no sound\n");

    // The same three loose bytes behind exactly enough samples must not spoil the run.
    Ran least = run({"--model", m, "--quick", "--threads", "2"}, floats(1'600) + "abc");
    ASSERT_FALSE(least.lines().empty());
    EXPECT_EQ(least.lines().back(), "DONE") << least.out;
    EXPECT_EQ(least.code, 0);
}

TEST(Transcribe, WholeRunReportsProgressInOrderAndSegmentsInsideTheInput) {
    const std::string& m = model(false);
    // Five seconds, 80,000 samples, so no segment may end after 80,000 / 160 = 500 hundredths.
    const std::size_t n = 5 * 16000;
    Ran r = run({"--model", m, "--language", "en", "--threads", "2", "--hint", "Quokka, Zebrafish."}, floats(n));
    const auto lines = r.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "DONE") << r.out;
    EXPECT_EQ(r.code, 0);
    // Starting at -1 lets a first value of 0 count as rising.
    int last = -1, progress = 0;
    for (const std::string& l : lines) {
        EXPECT_FALSE(l.starts_with("LANG")) << "no language line for \"en\"";
        if (l.starts_with("PROGRESS ")) {
            const int v = std::stoi(l.substr(9));
            EXPECT_GT(v, last) << "each value differs from the one before, rising";
            EXPECT_GE(v, 0);
            EXPECT_LE(v, 100);
            last = v;
            ++progress;
        } else if (l.starts_with("SEG ")) {
            long long t0 = -1, t1 = -1;
            ASSERT_EQ(std::sscanf(l.c_str(), "SEG %lld %lld ", &t0, &t1), 2) << l;
            EXPECT_GE(t0, 0) << l;
            EXPECT_LE(t0, t1) << l;
            EXPECT_LE(t1, (long long)(n / 160)) << "inside the input: " << l;
        } else {
            EXPECT_EQ(l, "DONE") << "nothing else is written";
        }
    }
    // At least one progress line is required but no SEG line, since such a model may find nothing
    // to say.
    EXPECT_GE(progress, 1) << r.out;
}

TEST(Transcribe, AutoLanguageEndsWithTheDetectedLanguage) {
    const std::string& m = model(true);
    Ran r = run({"--model", m, "--language", "auto", "--quick", "--threads", "2"}, floats(2 * 16000, 220.0f));
    const auto lines = r.lines();
    // Must stop the test here, as the line before the last is indexed below.
    ASSERT_GE(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines.back(), "DONE");
    EXPECT_TRUE(lines[lines.size() - 2].starts_with("LANG ")) << r.out;
    // "LANG " alone is five characters, so a longer line has something behind it.
    EXPECT_GT(lines[lines.size() - 2].size(), 5u) << "a language code follows";
    EXPECT_EQ(r.code, 0);
}

TEST(TranscribeInput, ExactlyTheFirstBufferGrowsItOnceBeforeTheEnd) {
    // 960,000 samples fill the first buffer exactly: it grows once before end of file is seen.
    for (std::size_t n : {std::size_t(960'000), std::size_t(960'001), std::size_t(959'999)}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const std::string bytes = floats(n) + "xy";
        // The pipe holds far less than these 3.8 MB, so writing from the reading thread would
        // block for good. Closing the write end is what gives the reader its end of file.
        std::thread writer([&] {
            (void)spawn::write_quietly(fds[1], bytes.data(), bytes.size());
            close(fds[1]);
        });
        auto s = transcribe::read_samples(fds[0]);
        // Joined before the ASSERT below, which returns from the test when it fails; destroying a
        // thread that is still joinable ends the whole program.
        writer.join();
        close(fds[0]);
        ASSERT_TRUE(s) << n;
        EXPECT_EQ(s->count, n);
        // 960,000 samples fill the buffer, so it must grow before the two loose bytes can be read.
        // 959,999 samples and those bytes stop two bytes short of full, and it stays as it was.
        EXPECT_EQ(s->capacity, n >= 960'000 ? 1'920'000u : 960'000u) << n;
        float last = 0;
        std::memcpy(&last, bytes.data() + (n - 1) * sizeof(float), sizeof last);
        // With 960,001 samples the last one is the first to lie past the old buffer's end.
        EXPECT_EQ(s->data.get()[n - 1], last) << "nothing lost at the growth";
    }
}

TEST(Transcribe, AVoiceFinderThatIsNoneFailsTheRunCleanly) {
    const std::string& m = model(false);
    testkit::Temp_Dir dir;
    const fs::path junk = dir.path / "finder.bin";
    std::ofstream(junk, std::ios::binary) << std::string(1000, 'v');
    // The helper only hands the finder's path on with the run's parameters, so a bad one shows as
    // `whisper_full` failing, with code 1, and not as code 2 like a bad speech model. Comparing
    // the whole output also proves that no PROGRESS or DONE line came before the error.
    for (const fs::path& vad : {junk, dir.path / "missing.bin"}) {
        Ran r = run({"--model", m, "--quick", "--threads", "2", "--vad", vad.string()}, floats(16000));
        EXPECT_EQ(r.out, "ERR 1 it couldn't be written out\n") << vad;
        EXPECT_EQ(r.code, 1);
    }
}

}  // namespace
