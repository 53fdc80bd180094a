// The clipboard worker over a store folder of its own, with a tanvo-clip-store stand-in on
// PATH that records every argument vector it is given.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sys/files/small_file.hpp"
#include "apps/tanvo-clipd/history.hpp"
#include "apps/tanvo_shell/clipboard/clipboard_store.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "testkit/testkit.hpp"

namespace tanvo_shell::clipboard_store_test {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, closed at the end of the statement, so the bytes can be read by the
// next step. An existing file is replaced, which tests use to change the pins or settings between
// runs.
void write(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Sets access and modification time alike, counted back from the present. The worker takes an
// item's age from its file, so this is how a test makes an item old.
void set_age(const fs::path& p, std::int64_t seconds) {
    timespec t[2];
    t[0].tv_sec = t[1].tv_sec = std::time(nullptr) - seconds;
    t[0].tv_nsec = t[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
}

// The first 29 bytes of a PNG: signature, chunk length 13, IHDR, then width and height with the
// high byte first, so 640 becomes 00 00 02 80. The lengths 16 and 5 are given because the literals
// hold zero bytes, at which a plain C string would end. No pixels follow; a reader can learn the
// size and nothing more.
std::string png_header(std::uint32_t w, std::uint32_t h) {
    std::string b("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    for (std::uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) b += char((v >> s) & 0xff);
    return b + std::string("\x08\x06\0\0\0", 5);
}

// Member order matters: the paths are built from tmp, and log_env takes its pointer from log, so
// both must be declared before their users.
struct Store {
    testkit::Temp_Dir tmp;
    fs::path dir = tmp.path / "clipboard", thumbs = tmp.path / "thumbs", conf = tmp.path / "clipboard.conf";
    fs::path log = tmp.path / "argv.log", fail = tmp.path / "fail";
    // The constructor's own initializer for path_env takes the place of this one.
    shelltest::Env path_env{"PATH", nullptr};
    shelltest::Env log_env{"CLIP_STUB_LOG", log.c_str()};

    Store() : path_env("PATH", (tmp.path.string() + "/bin:" + std::getenv("PATH")).c_str()) {
        // Exits 1 when the file `fail` exists.
        write(tmp.path / "bin/tanvo-clip-store",
              "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\" >> \"$CLIP_STUB_LOG\"; done\n"
              "echo >> \"$CLIP_STUB_LOG\"\n[ -e '" +
                  fail.string() + "' ] && exit 1\nexit 0\n");
        // Without the execute bit the script could not be started by name.
        fs::permissions(tmp.path / "bin/tanvo-clip-store", fs::perms::owner_all);
        fs::create_directories(dir / "items");
    }
    void item(std::string_view id, std::string_view bytes) { write(dir / "items" / id, bytes); }
    // Before the first command there is no log file, and the result is empty; tests compare with
    // "" to show that nothing ran.
    std::string calls() { return files::read_small_file(log, 1 << 20); }

    // One run: the messages it posted, in order.
    std::vector<Msg> run(Clip_Request r = {}, std::int64_t seq = 1) {
        // The request travels with the three paths of this Store, so the worker reads the
        // temporary folder. The messages are taken only after the job is stopped.
        shelltest::Job_Run job(clip_work,
                               veska::job_data(Clip_Job_Data{seq, std::move(r), dir.string(), thumbs.string(), conf.string()}));
        job.stop();
        return job.take();
    }
    // The snapshot is the last message of a run, behind the note a copy posts. EXPECT is used
    // since ASSERT returns without a value and can't stand in a function that returns one.
    Clip_Store snapshot(Clip_Request r = {}) {
        auto msgs = run(std::move(r));
        EXPECT_FALSE(msgs.empty());
        auto* s = msgs.empty() ? nullptr : std::get_if<Clip_Store>(&msgs.back());
        EXPECT_NE(s, nullptr);
        return s ? std::move(*s) : Clip_Store{};
    }
};

// Copies the ids into strings of their own, so the result stays valid when the Clip_Store passed
// in was a temporary.
std::vector<std::string> ids(const Clip_Store& s) {
    std::vector<std::string> out;
    for (const Clip_Entry& e : s.store->entries) out.emplace_back(e.id);
    return out;
}

// A colour is # with 3, 4 or 8 hex digits here, and 5 digits or a "g" make it text. An address
// needs a name, a single @ and something after the dot. A command needs a known first word with an
// argument, or the "$ " prompt, on one line: "git" alone stays text. Blanks around a colour don't
// count, but a blank inside a link makes it text.
TEST(ClipKinds, TextsAreSortedByTheFirstRuleThatHolds) {
    struct Case {
        std::string_view text;
        Clip_Kind kind;
    } cases[] = {
        {"#abcd", Clip_Kind::Colour},
        {"#abcdef01", Clip_Kind::Colour},
        {"  #FA0\n", Clip_Kind::Colour},
        {"#abcde", Clip_Kind::Text},
        {"#abcdeg", Clip_Kind::Text},
        {"a@b.c", Clip_Kind::Email},
        {"a@b.", Clip_Kind::Text},
        {"@b.c", Clip_Kind::Text},
        {"a@b@c.d", Clip_Kind::Text},
        {"ls -l", Clip_Kind::Command},
        {"$ make", Clip_Kind::Command},
        {"git push", Clip_Kind::Command},
        {"./configure --prefix=/usr", Clip_Kind::Command},
        {"$x", Clip_Kind::Text},
        {"git", Clip_Kind::Text},
        {"git push\ngit pull", Clip_Kind::Text},
        {"gitk push", Clip_Kind::Text},
        {"https://example.org/a", Clip_Kind::Link},
        {"http://example.org", Clip_Kind::Link},
        {"https://example.org see", Clip_Kind::Text},
        {"HTTPS://example.org", Clip_Kind::Text},
        {"", Clip_Kind::Text},
        {" \t\r\n", Clip_Kind::Text},
    };
    for (const Case& c : cases) EXPECT_EQ(int(clip_kind_of(c.text)), int(c.kind)) << '"' << c.text << '"';
}

// The prefix picks the base: 0x1F is 16 + 15 = 31, 0o17 is 8 + 7 = 15, and 0z10 is one twelve.
// Reading stops at the first character that is no digit, so "12ab" gives 12 and "abc" gives 0.
TEST(ClipParseInt, ReadsSignsBasesAndSeparators) {
    struct Case {
        std::string_view text;
        std::int64_t value;
    } cases[] = {{"42", 42},   {"-7", -7},      {"+0x1F", 31}, {"0b101", 5}, {"0o17", 15},
                 {"0z10", 12}, {"1_000", 1000}, {"12ab", 12},  {"abc", 0},   {"", 0}};
    for (const Case& c : cases) EXPECT_EQ(clip_parse_int(c.text), c.value) << c.text;
}

// One day is 86,400 seconds: an item exactly that old stays and one a second older goes. Zero or
// negative days turn forgetting off, however old the item is.
TEST(ClipForget, StrictlyOlderThanTheDaysAndNeverPinned) {
    EXPECT_FALSE(clip_forgotten(1'000'000, 1'000'000 - 86'400, 1, false));
    EXPECT_TRUE(clip_forgotten(1'000'000, 1'000'000 - 86'401, 1, false));
    EXPECT_FALSE(clip_forgotten(1'000'000, 0, 1, true));
    EXPECT_FALSE(clip_forgotten(1'000'000, 0, 0, false));
    EXPECT_FALSE(clip_forgotten(1'000'000, 0, -3, false));
}

// The euro sign needs three bytes from offset 598, and the cut at clip_text_head leaves no whole
// one, so only the 598 letters remain.
TEST(ClipUtf8, ACharacterCutAtTheLimitIsDropped) {
    std::string text(598, 'a');
    text += "\xe2\x82\xac";  // € over bytes 599-601
    text += std::string(199, 'b');
    ASSERT_EQ(text.size(), 800u);
    std::string head = clipstore::valid_utf8(text.substr(0, clip_text_head));
    EXPECT_EQ(head, std::string(598, 'a'));
    // The bytes ed a0 80 would encode a surrogate, which UTF-8 forbids, so all three go, as does
    // the lone ff. The literal is split because a "b" or "c" right after a hex escape would be
    // read as part of it.
    EXPECT_EQ(clipstore::valid_utf8("a\xff"
                              "b\xc3\xa9\xed\xa0\x80"
                              "c"),
              "ab\xc3\xa9"
              "c");
}

TEST(ClipWorker, ReadsTheIndexInOrderAndSkipsWhatItMustNot) {
    Store st;
    st.item("t1", "hello");
    st.item("t2", "git push");
    st.item("t3", "three tabs");
    st.item("pic", png_header(640, 480));
    st.item("raw", "GIF89a not a png at all, long enough");
    st.item("a.b", "dot");
    st.item("tab1", "one tab");
    std::string cut(598, 'x');
    st.item("long", cut + "\xe2\x82\xac" + std::string(199, 'y'));
    // Lines are dropped for a missing byte count (tab1), an id with a dot or slash or none at all,
    // and a missing item file (gone). The file a.b exists, so its line falls to the id rule alone.
    // Kept are a hex count with a carriage return, a line with a fourth field, and a last line
    // without a newline.
    write(st.dir / "index",
          "t1\ttext\t5\n"
          "tab1\ttext\n"
          "..\ttext\t1\n"
          ".\ttext\t1\n"
          "a/b\ttext\t1\n"
          "a.b\ttext\t1\n"
          "\ttext\t1\n"
          "gone\ttext\t3\n"
          "t2\ttext\t0x8\r\n"
          "t3\ttext\t10\tfourth field\n"
          "pic\timage\t33\n"
          "raw\timage\t36\n"
          "long\ttext\t800");
    // Blanks around an id and empty lines must not hide the pin on t2.
    write(st.dir / "pins", "  t2 \n\n");
    // No picture in the index is called "stale", so this file must go; notes.txt has no .png
    // ending and must stay.
    write(st.thumbs / "stale.png", "");
    write(st.thumbs / "notes.txt", "");

    Clip_Store s = st.snapshot();
    EXPECT_EQ(ids(s), (std::vector<std::string>{"t1", "t2", "t3", "pic", "raw", "long"}));
    const auto& e = s.store->entries;
    ASSERT_EQ(e.size(), 6u);
    EXPECT_EQ(e[0].text, "hello");
    EXPECT_EQ(e[0].bytes, 5);
    EXPECT_FALSE(e[0].pinned);
    EXPECT_EQ(int(e[1].kind), int(Clip_Kind::Command));
    EXPECT_EQ(e[1].bytes, 8);
    EXPECT_TRUE(e[1].pinned);
    EXPECT_EQ(e[2].bytes, 10);
    EXPECT_EQ(int(e[3].kind), int(Clip_Kind::Image));
    EXPECT_EQ(e[3].width, 640);
    EXPECT_EQ(e[3].height, 480);
    EXPECT_TRUE(e[3].text.empty());
    // Without a PNG header the size stays 0 by 0, yet the entry is kept; clip_detail then says
    // just "Image".
    EXPECT_EQ(e[4].width, 0);
    EXPECT_EQ(e[4].height, 0);
    // The entry carries only the head of the text, without the cut character, while its path leads
    // to the whole item.
    EXPECT_EQ(std::string_view(e[5].text), cut);
    EXPECT_EQ(std::string_view(e[5].path), (st.dir / "items/long").string());
    // Pictures get a link under "<id>.png" to their file; a stale link goes, other files stay.
    for (std::string_view id : {"pic", "raw"}) {
        fs::path link = st.thumbs / (std::string(id) + ".png");
        EXPECT_TRUE(fs::is_symlink(link)) << id;
        EXPECT_EQ(fs::read_symlink(link), st.dir / "items" / id);
    }
    EXPECT_EQ(std::string_view(e[3].thumb), (st.thumbs / "pic.png").string());
    // symlink_status looks at the link itself; fs::exists alone would call a link with a missing
    // target gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(st.thumbs / "stale.png")));
    EXPECT_TRUE(fs::exists(st.thumbs / "notes.txt"));
    EXPECT_TRUE(s.enabled);
    EXPECT_FALSE(s.paused);
    EXPECT_LE(std::abs(s.now - std::int64_t(std::time(nullptr))), 60);
    EXPECT_EQ(st.calls(), "") << "a plain read runs no store command";
}

TEST(ClipWorker, ForgetsOldUnpinnedItemsThroughTheStore) {
    Store st;
    for (const char* id : {"old", "oldpin", "new"}) st.item(id, id);
    set_age(st.dir / "items/old", 3 * 86'400);
    set_age(st.dir / "items/oldpin", 30 * 86'400);
    // Ten minutes short of a day, so a slow test run can't push this item over the limit.
    set_age(st.dir / "items/new", 86'400 - 600);
    write(st.dir / "index", "old\ttext\t3\noldpin\ttext\t6\nnew\ttext\t3\n");
    write(st.dir / "pins", "oldpin\n");
    write(st.conf, "forget_after_days = 1 # a day\n");
    Clip_Store s = st.snapshot();
    EXPECT_EQ(ids(s), (std::vector<std::string>{"oldpin", "new"}));
    EXPECT_EQ(st.calls(), "[delete][old]\n");

    // A value that is no whole number leaves the default, never: nothing is forgotten, also
    // when it begins with digits.
    for (const char* value : {"many", "1days"}) {
        std::filesystem::remove(st.log);
        write(st.conf, "forget_after_days = " + std::string(value) + "\n");
        EXPECT_EQ(ids(st.snapshot()), (std::vector<std::string>{"old", "oldpin", "new"})) << value;
        EXPECT_EQ(st.calls(), "") << value;
    }
}

// Only the words for no turn the history off. An unknown word, a commented line or an empty file
// leaves it on.
TEST(ClipWorker, EnabledReadsTheWordsOfEverySettingsFile) {
    struct Case {
        std::string_view line;
        bool enabled;
    } cases[] = {{"enabled = 0", false},    {"enabled = no", false},    {"enabled = false", false},
                 {"enabled = off", false},  {"enabled=on", true},       {"enabled = yes # keep", true},
                 {"enabled = maybe", true}, {"#enabled = false", true}, {"", true}};
    for (const Case& c : cases) {
        Store st;
        write(st.conf, std::string(c.line) + "\n");
        EXPECT_EQ(st.snapshot().enabled, c.enabled) << c.line;
    }
}

TEST(ClipWorker, StoreCommandsRunAsAnArgumentVector) {
    Store st;
    // Capturing starts before the run that succeeds, so the single line expected below also shows
    // that a successful command prints nothing.
    testing::internal::CaptureStderr();
    // The last argument arrives whole, with its semicolon and $(id) unexpanded, because no shell
    // reads it.
    st.snapshot({.argv = {"tanvo-clip-store", "pin", "x; touch pwned $(id)"}});
    EXPECT_EQ(st.calls(), "[pin][x; touch pwned $(id)]\n");
    EXPECT_FALSE(fs::exists(st.tmp.path / "pwned"));
    write(st.fail, "");
    st.snapshot({.argv = {"tanvo-clip-store", "unpin", "a"}});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "tanvo-shell: tanvo-clip-store unpin didn't work\n");
}

TEST(ClipWorker, ClearDeletesUnpinnedItemsAndKeepsThoseThatFailed) {
    Store st;
    for (const char* id : {"a", "p", "b"}) st.item(id, id);
    write(st.dir / "index", "a\ttext\t1\np\ttext\t1\nb\ttext\t1\n");
    write(st.dir / "pins", "p\n");
    EXPECT_EQ(ids(st.snapshot({.clear = true})), std::vector<std::string>{"p"});
    EXPECT_EQ(st.calls(), "[delete][a]\n[delete][b]\n");

    std::filesystem::remove(st.log);
    // Now each delete exits with 1: both unpinned entries stay in the list, and each failure
    // prints its own line.
    write(st.fail, "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(ids(st.snapshot({.clear = true})), (std::vector<std::string>{"a", "p", "b"}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tanvo-shell: couldn't clear a clipboard entry\ntanvo-shell: couldn't clear a clipboard entry\n");

    // Every item pinned: no command at all.
    std::filesystem::remove(st.log);
    write(st.dir / "pins", "a\np\nb\n");
    EXPECT_EQ(ids(st.snapshot({.clear = true})), (std::vector<std::string>{"a", "p", "b"}));
    EXPECT_EQ(st.calls(), "");
}

TEST(ClipWorker, PrivateModeIsTheMarkerFile) {
    Store st;
    // The marker is made before the folder is read, so the same run already reports the pause.
    EXPECT_TRUE(st.snapshot({.set_private = true, .private_on = true}).paused);
    EXPECT_TRUE(fs::exists(st.dir / "PAUSED"));
    EXPECT_EQ(fs::file_size(st.dir / "PAUSED"), 0u);
    // A request that says nothing about private mode leaves the marker alone.
    EXPECT_TRUE(st.snapshot().paused);
    EXPECT_FALSE(st.snapshot({.set_private = true, .private_on = false}).paused);
    EXPECT_FALSE(fs::exists(st.dir / "PAUSED"));
}

TEST(ClipWorker, ACopyIsNotedBeforeTheSnapshot) {
    Store st;
    // A zero byte and an ff in the tail would expose a copy that stops at the first zero or treats
    // the data as text.
    std::string png = png_header(2, 2) + std::string("\0rest\xff", 6);
    st.item("pic", png);
    auto msgs = st.run({.copy_from = (st.dir / "items/pic").string(), .copy_to = (st.tmp.path / "out.png").string()});
    ASSERT_EQ(msgs.size(), 2u);
    auto* noted = std::get_if<Clip_Event>(&msgs[0]);
    ASSERT_NE(noted, nullptr);
    EXPECT_EQ(int(noted->action), int(Clip_Action::Noted));
    EXPECT_EQ(int(noted->note), int(Clip_Note::Saved));
    EXPECT_TRUE(std::holds_alternative<Clip_Store>(msgs[1]));
    EXPECT_EQ(files::read_small_file(st.tmp.path / "out.png", 1 << 20), png);

    // A copy that fails still posts its note first and the snapshot after it.
    msgs = st.run({.copy_from = (st.dir / "items/pic").string(), .copy_to = (st.tmp.path / "no/such/dir").string()});
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(int(std::get<Clip_Event>(msgs[0]).note), int(Clip_Note::Save_Failed));
    // A missing source must not leave an empty target behind.
    msgs = st.run({.copy_from = (st.dir / "items/missing").string(), .copy_to = (st.tmp.path / "x").string()});
    EXPECT_EQ(int(std::get<Clip_Event>(msgs[0]).note), int(Clip_Note::Save_Failed));
    EXPECT_FALSE(fs::exists(st.tmp.path / "x"));

    EXPECT_EQ(st.run().size(), 1u) << "a plain read posts only its snapshot";
}

TEST(ClipSnapshots, AnOlderSnapshotDoesNotReplaceANewerOne) {
    State s;
    for (int i = 0; i < 2; ++i) {
        // Only the state is looked at: each call raises clip_seq by one and marks the clipboard
        // busy.
        veska::Cmd<Msg> c = clip_job(s, {});
    }
    EXPECT_EQ(s.clip_seq, 2);
    EXPECT_TRUE(s.clip_busy);
    Clip_Store seven{.gen = 7, .store = std::make_shared<Clip_Arena>()};
    clip_store_update(s, seven);
    EXPECT_FALSE(s.clip_busy);
    Clip_Store six{.gen = 6, .store = std::make_shared<Clip_Arena>()};
    // Snapshot 7 has no entries, so this one would show up if snapshot 6 were taken over.
    six.store->entries.emplace_back().id = "stale";
    clip_store_update(s, six);
    EXPECT_EQ(s.clip.gen, 7);
    EXPECT_TRUE(s.clip.store->entries.empty());
}

}  // namespace
}  // namespace tanvo_shell
