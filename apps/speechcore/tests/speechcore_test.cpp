// Speech models: their folder and readiness, the download through the real curl from a
// python3 server on 127.0.0.1 (a good file, a wrong digest, a 404, a slow body stopped
// midway), the digest checked against sha256sum, and the dictation words file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "apps/speechcore/speechcore.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
using namespace speechcore;

namespace {

// An environment variable set (or unset, with nullptr) for the test's length.
using Env = testkit::Env_Guard;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// `n` bytes that differ from file to file.
void random_file(const fs::path& p, std::size_t n, unsigned seed) {
    // The same seed and length give the same bytes on every run, so a test can recreate a served
    // file elsewhere.
    std::mt19937 gen(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = char(gen());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string sha256sum(const fs::path& p) {
    // The tool prints the digest first and then the file name, so the first 64 characters are the
    // digest.
    testkit::Run_Result r = testkit::run({"sha256sum", p.string()});
    return r.output.substr(0, 64);
}

bool any_part(const fs::path& dir) {
    // The iterator would throw on a missing folder, and a folder never made holds no ".part" file.
    if (!fs::exists(dir)) return false;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".part") return true;
    return false;
}

TEST(Speech, FoldersFromTheEnvironment) {
    Env home("HOME", "/home/u");
    {
        // These guards end with the block, so the loop below starts without them.
        Env data("XDG_DATA_HOME", "/data");
        Env conf("XDG_CONFIG_HOME", "/conf");
        EXPECT_EQ(speech_dir(), "/data/tanvo/speech");
        EXPECT_EQ(config_path("dictation.conf"), "/conf/tanvo/dictation.conf");
    }
    // An empty value and a relative one both have to fall back to HOME.
    for (const char* unusable : {"", "relative/data"}) {
        Env data("XDG_DATA_HOME", unusable);
        Env conf("XDG_CONFIG_HOME", unusable);
        EXPECT_EQ(speech_dir(), "/home/u/.local/share/tanvo/speech") << unusable;
        EXPECT_EQ(config_path("dictation-words"), "/home/u/.config/tanvo/dictation-words") << unusable;
    }
    EXPECT_EQ(published_models().models[1].name, "base.en");
    EXPECT_EQ(published_models().models[2].size, 487601967);
    // One step outside the range on either side; both are refused before the table is looked at.
    EXPECT_FALSE(speech_ready(-1));
    EXPECT_FALSE(speech_ready(3));
}

// A table of small files served on 127.0.0.1, the speech folder a temporary one.
struct Download : ::testing::Test {
    // Members are made in this order and destroyed in reverse: the paths build on `dir`, and the
    // server and the variables go before the folder does.
    testkit::Temp_Dir dir{"speech"};
    fs::path served = dir.path / "served", data = dir.path / "data";
    fs::path speech = data / "tanvo" / "speech";
    // Optional because their values are known only once `SetUp` runs; the address needs the
    // server's port.
    std::optional<Env> data_env, url;
    std::optional<testkit::Process> server;
    // The test's own copy. A change to it reaches `fetch` only after another `use_models(table)`.
    Model_Table table;

    void SetUp() override {
        fs::create_directories(served);
        data_env.emplace("XDG_DATA_HOME", data.string());
        // The files have to exist before the rows below, since `row` measures and hashes them. The
        // quick one is 3 MiB, so its digest takes three blocks.
        random_file(served / "finder.bin", 5000, 1);
        random_file(served / "quick.bin", 3u << 20, 2);
        random_file(served / "slow.bin", 1u << 20, 3);
        table.voice_finder = row("silero", "finder.bin", "/files/finder.bin");
        table.models = {row("tiny.en", "quick.bin", "/files/quick.bin"), row("base.en", "slow.bin", "/slow/slow.bin"),
                        row("small", "quick.bin", "/files/quick.bin")};
        // Models 0 and 2 come from one served file. The name is changed only now, because `row`
        // uses it to find that file; with a name of its own, model 2 counts as missing even when
        // model 0 is installed.
        table.models[2].file = "other.bin";
        table.base_url = "http://127.0.0.1:9";  // nothing listens there
        use_models(table);
        auto p = testkit::spawn({"python3", (testkit::source_dir() / "apps/speechcore/tests/model_server.py").string(),
                                 (dir.path / "port").string(), served.string()},
                                {.log = dir.path / "server.log"});
        ASSERT_TRUE(p) << p.error();
        server = std::move(*p);
        // The port is read from this file, so it has to be there before the address can be built.
        ASSERT_TRUE(testkit::wait_for([&] { return fs::exists(dir.path / "port"); })) << server->log_text();
        url.emplace("TANVO_SPEECH_URL", "http://127.0.0.1:" + slurp(dir.path / "port"));
    }
    // The table belongs to the whole process, so the published one is put back for the tests that
    // follow.
    void TearDown() override { use_models(published_models()); }
    // Digest and size are taken from the served file, so a row is right until a test spoils it on
    // purpose.
    Speech_Model row(std::string name, std::string file, std::string path) {
        return {name, name, "", file, path, sha256sum(served / file), std::int64_t(fs::file_size(served / file)), "en"};
    }
};

// Records what a download reports and can ask it to stop. The hooks are plain function pointers,
// so their lambdas capture nothing and reach this object through `ctx`; it has to outlive the
// `fetch` call that uses them.
struct Seen {
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> got{0}, total{0};
    std::atomic<int> steps{0};
    bool stop_on_progress = false;
    Fetch_Hooks hooks() {
        return {.ctx = this,
                .stopped = [](void* c) { return static_cast<Seen*>(c)->stop.load(); },
                .progress =
                    [](void* c, std::int64_t got, std::int64_t total) {
                        auto* s = static_cast<Seen*>(c);
                        s->got = got, s->total = total, ++s->steps;
                        // The stop waits for the first bytes, so the download is really under way
                        // when it is cancelled. `fetch` notices at its next question.
                        if (s->stop_on_progress && got > 0) s->stop = true;
                    }};
    }
};

TEST_F(Download, GoodFilesAreCheckedAndRenamedIntoPlace) {
    EXPECT_FALSE(speech_ready(0));
    // Nothing is installed yet, so the list holds the voice finder and the quick model.
    EXPECT_EQ(fetch_list(table, 0).size(), 2u);
    Seen seen;
    EXPECT_EQ(fetch(0, seen.hooks()), "");
    EXPECT_TRUE(speech_ready(0));
    EXPECT_EQ(sha256sum(speech / "quick.bin"), table.models[0].sha256);
    EXPECT_EQ(sha256sum(speech / "finder.bin"), table.voice_finder.sha256);
    EXPECT_FALSE(any_part(speech));
    // Progress comes only from a wait step that finds the ".part" file, so a very short download
    // may report none. When it does, the total covers both files: 5000 + 3145728 = 3150728.
    if (seen.steps > 0) {
        EXPECT_EQ(seen.total, 5000 + (3 << 20));
    }

    // Only the missing model now; the voice finder is there.
    std::vector<Speech_Model> rest = fetch_list(table, 2);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].file, "other.bin");
    // Everything in place: done at once, curl not even looked for.
    Env no_curl("PATH", (dir.path / "nothing").string());
    // With nothing to fetch the list is empty and no process is started, so the useless PATH
    // doesn't matter. Model 2 still lacks its file and does need curl.
    EXPECT_EQ(fetch(0, {}), "");
    EXPECT_EQ(fetch(2, {}), "the download couldn't be started (is curl installed?)");
}

TEST_F(Download, FailuresKeepNothingUnchecked) {
    // Swapping the first digit for another one makes a digest that surely differs and still has
    // the right form.
    table.models[0].sha256[0] = table.models[0].sha256[0] == '0' ? '1' : '0';
    table.models[1].path = "/nothing/here.bin";
    // One byte more than is served: the size check refuses the file before any hashing.
    table.models[2].size += 1;
    use_models(table);
    fs::create_directories(speech);
    // The leftover belongs to model 1, whose download has to clear it away even though curl then
    // gets a 404.
    std::ofstream(speech / "slow.bin.part") << "left over from an earlier run";

    // The voice finder is fetched first and passes; the quick model then fails on its digest.
    EXPECT_EQ(fetch(0, {}), "the file that came wasn't the right one, so it wasn't kept");
    EXPECT_FALSE(fs::exists(speech / "quick.bin"));
    EXPECT_TRUE(fs::exists(speech / "finder.bin")) << "what arrived stays";
    EXPECT_EQ(fetch(1, {}), "Hugging Face didn't have it (the download failed)");
    EXPECT_EQ(fetch(2, {}), "the file that came wasn't the right one, so it wasn't kept") << "a size that differs";
    EXPECT_FALSE(any_part(speech));
    // The voice finder is in place by now, so each of these is false because of its model alone.
    EXPECT_FALSE(speech_ready(0) || speech_ready(1) || speech_ready(2));

    // An empty TANVO_SPEECH_URL is no address: the table's own, where nothing listens.
    Env empty("TANVO_SPEECH_URL", "");
    // A refused connection is curl's code 7, which is worded as being offline.
    EXPECT_EQ(fetch(1, {}), "Hugging Face couldn't be reached — is the computer online?");
}

TEST_F(Download, ThePublishedTableIsCheckedByItsOwnDigests) {
    // Every file of the published table has its publisher's digest: an empty one failed every
    // download of the voice finder, whatever came.
    const Model_Table& pub = published_models();
    // Exactly 64 lower-case digits, because `fetch_one` compares the digests as text: an
    // upper-case one would never match.
    for (const Speech_Model* m : {&pub.voice_finder, &pub.models[0], &pub.models[1], &pub.models[2]}) {
        EXPECT_EQ(m->sha256.size(), 64u) << m->name;
        EXPECT_EQ(m->sha256.find_first_not_of("0123456789abcdef"), std::string::npos) << m->name;
    }
    EXPECT_EQ(pub.voice_finder.file, "ggml-silero-v6.2.0.bin");
    EXPECT_EQ(pub.voice_finder.size, 885098);
    EXPECT_EQ(pub.voice_finder.sha256, "2aa269b785eeb53a82983a20501ddf7c1d9c48e33ab63a41391ac6c9f7fb6987");

    // The published names and paths served here: a voice finder of the right size that is
    // not the publisher's file is refused, and nothing of it is left.
    random_file(served / "ggml-silero-v6.2.0.bin", 885098, 7);
    random_file(served / "ggml-tiny.en.bin", 4096, 8);
    // Only the tiny model's row is changed, to fit a 4096-byte file instead of one of 78 MB. The
    // voice finder keeps its published size, which the served file matches, so its digest alone
    // has to refuse it.
    Model_Table t = pub;
    t.models[0].size = 4096;
    t.models[0].sha256 = sha256sum(served / "ggml-tiny.en.bin");
    use_models(t);
    EXPECT_EQ(fetch(0, {}), "the file that came wasn't the right one, so it wasn't kept");
    EXPECT_FALSE(fs::exists(speech / "ggml-silero-v6.2.0.bin"));
    EXPECT_FALSE(fs::exists(speech / "ggml-tiny.en.bin")) << "the voice finder comes first";
    EXPECT_FALSE(any_part(speech));
    EXPECT_FALSE(speech_ready(0));

    // The same files with the digests they have: both arrive under the published names.
    t.voice_finder.sha256 = sha256sum(served / "ggml-silero-v6.2.0.bin");
    // Changing `t` alone does nothing, since `use_models` took the earlier table by value.
    use_models(t);
    EXPECT_EQ(fetch(0, {}), "");
    EXPECT_TRUE(speech_ready(0));
    EXPECT_EQ(sha256sum(speech / "ggml-silero-v6.2.0.bin"), t.voice_finder.sha256);
    EXPECT_FALSE(any_part(speech));
}

TEST_F(Download, StoppedMidwayLeavesNoPart) {
    Seen seen;
    seen.stop_on_progress = true;
    fs::create_directories(speech);
    // Length and seed are those of the served voice finder, so it counts as installed and only the
    // slow model is fetched. That is why the total below is 1 MiB.
    random_file(speech / "finder.bin", 5000, 1);
    // The time limit shows that curl is killed on a stop and not left to finish.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch(1, seen.hooks()), std::string(fetch_cancelled));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "a 25 s body was not waited for";
    EXPECT_EQ(seen.total, 1 << 20) << "the voice finder was there";
    EXPECT_FALSE(any_part(speech));
    EXPECT_FALSE(fs::exists(speech / "slow.bin"));
}

TEST(Speech, DigestInBlocksMatchesSha256sum) {
    testkit::Temp_Dir dir{"digest"};
    fs::path p = dir.path / "three.bin";
    random_file(p, 3u << 20, 7);
    int asked = 0;
    // The hook counts how often it is asked and would stop only at the hundredth time, which three
    // blocks never reach.
    Fetch_Hooks count{.ctx = &asked, .stopped = [](void* c) { return ++*static_cast<int*>(c) > 99; }};
    EXPECT_EQ(file_sha256(p.string(), count), sha256sum(p));
    EXPECT_EQ(asked, 3) << "asked before each 1 MiB block";
    // The first question gets a no and the second a yes, so one block is hashed and the result is
    // dropped.
    Fetch_Hooks stop_second{.ctx = &asked, .stopped = [](void* c) { return ++*static_cast<int*>(c) > 1; }};
    asked = 0;
    EXPECT_EQ(file_sha256(p.string(), stop_second), std::nullopt);
    EXPECT_EQ(asked, 2) << "stopped before the second block";
    EXPECT_EQ(file_sha256((dir.path / "missing").string()), std::nullopt);
    std::ofstream(dir.path / "empty");
    // The well-known SHA-256 of no bytes: an empty file is a valid input, unlike the missing one
    // above.
    EXPECT_EQ(file_sha256((dir.path / "empty").string()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Speech, CurlCodes) {
    EXPECT_EQ(curl_failure(6), "Hugging Face couldn't be reached — is the computer online?");
    EXPECT_EQ(curl_failure(35), "Hugging Face couldn't be reached — is the computer online?");
    EXPECT_EQ(curl_failure(23), "it couldn't be saved — is the disk full?");
    // A code without wording of its own shows its number.
    EXPECT_EQ(curl_failure(56), "the download failed (curl 56)");
}

// ---- the words ----

TEST(Words, FileLinesReadByTheirRules) {
    // The cases hold the rules: "=" splits only with a blank on both sides, and the first such
    // place counts, so "a = b = c" writes "b = c" while "a=b" is a plain word. A line with an
    // empty side gives nothing. Keys are compared ignoring case, so "gizmo = …" also shuts out the
    // plain word "Gizmo". Lengths are tried on both sides of their limits, 60 and 61, 200 and 201.
    struct Case {
        std::string text;
        std::vector<Dictation_Word> want;
    } cases[] = {
        {"", {}},
        {"  Kubernetes \n\ncube = Kubernetes\n", {{"", "Kubernetes"}, {"cube", "Kubernetes"}}},
        {"= word\nword =\n=\na=b\n", {{"", "="}, {"", "a=b"}}},
        {"kubernetes\nKubernetes\nKUBE = k8s\nkube = second\n", {{"", "kubernetes"}, {"KUBE", "k8s"}}},
        {"Ärger\närger\n", {{"", "Ärger"}}},
        {"say =  \n = write\n", {}},
        {"gizmo = Gizmo Mark II\nGizmo\n", {{"gizmo", "Gizmo Mark II"}}},
        {"a = b = c\nword=replacement\nx = \n", {{"a", "b = c"}, {"", "word=replacement"}}},
        {std::string(61, 'w') + "\n" + std::string(60, 's') + " = x\n", {{std::string(60, 's'), "x"}}},
        {"a = " + std::string(201, 'x') + "\nb = " + std::string(200, 'x') + "\n",
         {{"b", std::string(200, 'x')}}},
    };
    for (const Case& k : cases) EXPECT_EQ(parse_words(k.text), k.want) << k.text;
}

TEST(Words, AHundredAtMostAndARoundTrip) {
    testkit::Temp_Dir dir{"words"};
    Env conf("XDG_CONFIG_HOME", (dir.path / "conf").string());
    std::string text;
    // Every third entry, from word0 on, is a replacement and the others are plain words, so both
    // kinds go through the file.
    for (int i = 0; i < 150; ++i) text += "word" + std::to_string(i) + (i % 3 ? "\n" : " = written " + std::to_string(i) + "\n");
    EXPECT_TRUE(dictation_words().empty()) << "no file: no words";
    std::vector<Dictation_Word> read = parse_words(text);
    ASSERT_EQ(read.size(), words_max);
    // Entries 0 to 99 are kept. 99 divides by 3, so the last is a replacement and its key is what
    // it hears.
    EXPECT_EQ(word_key(read.back()), "word99");
    ASSERT_TRUE(dictation_words_save(read)) << "the folder is made";
    EXPECT_EQ(dictation_words(), read);
    const std::string saved = slurp(dir.path / "conf" / "tanvo" / "dictation-words");
    EXPECT_TRUE(saved.starts_with("word0 = written 0\nword1\nword2\nword3 = written 3\n")) << saved;
    EXPECT_EQ(dictation_word_index(read, "WORD3"), 3);
    // Entry 3 is a replacement: its `say` finds it in any case, but its `write` doesn't.
    EXPECT_EQ(dictation_word_index(read, "written 3"), -1) << "a replacement's key is what it hears";
}

}  // namespace

// Only model files go, and never those kept or, with any kept, their voice finder.
TEST(Speech, RemovingModelsKeepsWhatIsStillNeeded) {
    testkit::Temp_Dir dir{"speech"};
    Env data("XDG_DATA_HOME", dir.path.string());
    const fs::path speech = dir.path / "tanvo" / "speech";
    fs::create_directories(speech);
    // Only the file names are filled in, as `remove_models` reads nothing else of the table.
    Model_Table t;
    t.voice_finder.file = "ggml-finder.bin";
    t.models[0].file = "ggml-a.bin";
    t.models[1].file = "ggml-b.bin";
    t.models[2].file = "ggml-c.bin";
    use_models(t);
    auto listing = [&] {
        std::vector<std::string> r;
        for (const auto& e : fs::directory_iterator(speech)) r.push_back(e.path().filename().string());
        // A directory is listed in no fixed order, so the names are sorted before they are
        // compared.
        std::ranges::sort(r);
        return r;
    };
    for (const char* f :
         {"ggml-finder.bin", "ggml-a.bin", "ggml-b.bin", "ggml-c.bin", "ggml-b.bin.part", "ggml-", "readme.txt"})
        std::ofstream(speech / f) << "x";

    const int keep[] = {2, 0, 7, -1};  // out-of-range entries keep nothing
    remove_models(keep);
    // Model 1 goes along with its ".part" file, and so does the bare "ggml-", since the prefix
    // alone marks a model file.
    EXPECT_EQ(listing(), (std::vector<std::string>{"ggml-a.bin", "ggml-c.bin", "ggml-finder.bin", "readme.txt"}));
    remove_models({});
    EXPECT_EQ(listing(), std::vector<std::string>{"readme.txt"}) << "nothing kept: the finder goes too";
    // A failed EXPECT doesn't end the test, so the published table is put back in that case too.
    use_models(published_models());
}
