// CLIPBOARD and PRIMARY under Xvfb, against xclip and against a second backend.
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/tests/x11_fixture.hpp"

namespace {

using namespace x11test;

// The limit comes in 4-byte units and 1024 bytes are kept back: 65535 * 4 - 1024 = 261116. The
// result stays between 4096 and 1048576, so 100 units are raised to the floor, 1280 land on it
// exactly and 4194303 are cut to the cap. Zero units give 65536.
TEST(X11Selections, ChunkLimit) {
    struct Case {
        std::uint32_t units;
        std::size_t bytes;
    };
    Case cases[] = {{0, 65536}, {65535, 261116}, {100, 4096}, {1280, 4096}, {4194303, 1048576}};
    for (auto& c : cases) EXPECT_EQ(x11::chunk_limit(c.units), c.bytes) << c.units;
}

// Makes repeatable test data of lowercase letters, which pass unchanged through any UTF-8 repair.
// The i / 251 term moves the pattern on by one letter every 251 bytes, so it repeats only after
// 6526 bytes and a misplaced chunk is likely to show.
std::string bytes_of(std::size_t n) {
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return out;
}

struct X11Clip : Display {
    void SetUp() override { connect(); }
    std::string file(const std::string& name) { return (x->dir.path / name).string(); }
    // A file that is missing and one that is empty both read as an empty string.
    static std::string read_file(const std::string& path) {
        std::stringstream ss;
        ss << std::ifstream(path, std::ios::binary).rdbuf();
        return ss.str();
    }
    // Runs a shell line against the display while the backend keeps answering.
    std::string serve_while(const std::string& line, const std::string& out_name = "out") {
        // The process is spawned, not run to its end: it asks this backend for the data, and the
        // backend answers only while this thread pumps it. Waiting without pumping would leave
        // both sides stuck.
        auto p = testkit::spawn({"sh", "-c", line + " > " + file(out_name) + " 2>" + file(out_name + ".err")},
                                {.env = {"DISPLAY=" + x->display}});
        EXPECT_TRUE(p) << p.error();
        if (!p) return {};
        bool ended = testkit::wait_for(
            [&] {
                pump(10);
                return !p->running();
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(ended) << line;
        return read_file(file(out_name));
    }
};

TEST_F(X11Clip, OwnTextAnswersTargetsAndEveryTextForm) {
    ASSERT_TRUE(b->clipboard_set(*b, "h\xc3\xa9llo"));
    EXPECT_EQ(serve_while("xclip -o -selection clipboard -t TARGETS"),
              "TARGETS\nUTF8_STRING\nSTRING\nTEXT\ntext/plain;charset=utf-8\n");
    // All forms carry the same UTF-8 bytes, even STRING. The target is quoted because the shell
    // would end the command at the semicolon in the last one.
    for (const char* target : {"UTF8_STRING", "STRING", "TEXT", "text/plain;charset=utf-8"})
        EXPECT_EQ(serve_while(std::string("xclip -o -selection clipboard -t '") + target + "'"), "h\xc3\xa9llo")
            << target;
    // A target that was not offered is refused, so xclip writes nothing.
    EXPECT_EQ(serve_while("xclip -o -selection clipboard -t image/png"), "");

    // Reading our own clipboard takes the copy; PRIMARY is apart.
    std::pmr::unsynchronized_pool_resource mem;
    auto own = b->clipboard_get(*b, &mem);
    EXPECT_TRUE(own.ok);
    EXPECT_EQ(own.text, "h\xc3\xa9llo");
    ASSERT_TRUE(b->primary_set(*b, "chosen"));
    EXPECT_EQ(serve_while("xclip -o -selection primary"), "chosen");
    EXPECT_EQ(b->clipboard_get(*b, &mem).text, "h\xc3\xa9llo");
}

TEST_F(X11Clip, OwnTextGoesOutAsUtf8) {
    // The byte 0xff cannot occur in UTF-8 and goes out as U+FFFD, which is EF BF BD.
    ASSERT_TRUE(b->clipboard_set(*b, "bad-\xff.txt"));
    EXPECT_EQ(serve_while("xclip -o -selection clipboard -t UTF8_STRING"), "bad-\xEF\xBF\xBD.txt");
}

TEST_F(X11Clip, LargeOwnDataInlineAndByIncr) {
    // 300 KiB and 5 MiB. A chunk is at most 1 MiB, so the second size can't go out in one piece.
    for (std::size_t n : {std::size_t{300} << 10, std::size_t{5} << 20}) {
        std::string data = bytes_of(n);
        ASSERT_TRUE(b->clipboard_set(*b, data));
        std::string got = serve_while("xclip -o -selection clipboard");
        EXPECT_EQ(got.size(), n);
        EXPECT_TRUE(got == data) << n;
    }
    // A finished transfer keeps its entry and only turns inactive, so the list still shows that
    // INCR was used.
    for (auto& o : state().incr_out) EXPECT_FALSE(o.active);  // every transfer ended
    EXPECT_FALSE(state().incr_out.empty());                   // and the large one went by INCR
}

TEST_F(X11Clip, PastingFromAnotherClient) {
    std::string data = bytes_of(std::size_t{5} << 20);
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before xclip opens it.
    std::ofstream(file("paste"), std::ios::binary) << data;
    // With -quiet xclip stays in the foreground, so the handle refers to the process that owns the
    // selection.
    auto owner = testkit::spawn({"xclip", "-quiet", "-i", "-selection", "clipboard", file("paste")},
                                {.env = {"DISPLAY=" + x->display}, .log = file("xclip.log")});
    ASSERT_TRUE(owner) << owner.error();
    std::pmr::unsynchronized_pool_resource mem;
    Text_Result got;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            // Until xclip has taken the selection this can fail, hence the repeated tries.
            got = b->clipboard_get(*b, &mem);
            return got.ok;
        },
        std::chrono::seconds(20)))
        << owner->log_text();
    EXPECT_EQ(got.text.size(), data.size());
    EXPECT_TRUE(std::string_view(got.text) == data);

    auto types = b->clipboard_types(*b, &mem);
    EXPECT_NE(std::find(types.begin(), types.end(), "UTF8_STRING"), types.end());
    EXPECT_EQ(std::find(types.begin(), types.end(), "TARGETS"), types.end());
    auto bytes = b->clipboard_get_data(*b, "UTF8_STRING", &mem);
    ASSERT_TRUE(bytes.ok);
    EXPECT_EQ(bytes.bytes.size(), data.size());
    EXPECT_FALSE(b->primary_get(*b, &mem).ok);  // nobody owns PRIMARY
}

TEST_F(X11Clip, AnotherClientTakingItEndsOurs) {
    ASSERT_TRUE(b->clipboard_set(*b, "ours"));
    // xclip goes on in the background and serves a single paste, so run returns while the
    // selection is still its own.
    auto r = run({"sh", "-c", "printf theirs | xclip -i -selection clipboard -loops 1"});
    ASSERT_EQ(r.status, 0) << r.output;
    // Index 0 is CLIPBOARD and 1 is PRIMARY. The loss arrives as an X event, so it takes pumping
    // to see it.
    ASSERT_TRUE(pump_until([&](const Log&) { return !state().owned[0].active; }, std::chrono::seconds(10)));
    EXPECT_TRUE(state().owned[1].items.empty());
}

// A second backend in this process owns the clipboard from a thread of its own.
TEST_F(X11Clip, IncrBetweenTwoBackends) {
    // The pool is not synchronized and the second backend runs on another thread, so the two
    // backends must not share one.
    std::pmr::unsynchronized_pool_resource other_pool;
    Backend* owner = x11::backend(&other_pool);
    ASSERT_TRUE(owner->init(*owner));
    std::string data = bytes_of(std::size_t{3} << 20);
    ASSERT_TRUE(owner->clipboard_set(*owner, data));
    std::atomic<bool> stop = false;
    // clipboard_get blocks this thread until the data is in, so the owner has to be pumped from
    // another. From here until the join only that thread touches the owner.
    std::thread serve([&] {
        while (!stop) owner->pump(*owner, 10);
    });
    std::pmr::unsynchronized_pool_resource mem;
    auto got = b->clipboard_get(*b, &mem);
    // Stop, join, then shut down: the owner must not go away under its own pump. The assertions
    // wait until after the join, because an early return with the thread still joinable would end
    // the process.
    stop = true;
    serve.join();
    owner->shutdown(*owner);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.text.size(), data.size());
    EXPECT_TRUE(std::string_view(got.text) == data);
}

// Bytes made on demand: released by the test, counted when freed.
struct Slow_Form {
    // Has to stay the first member: the callbacks get a pointer to it and cast that to the whole
    // Slow_Form.
    platform::Clip_Later later;
    // Atomic, like its neighbours, because the wait runs on another thread than the test.
    std::atomic<bool> ready = false;
    std::atomic<int> waits = 0;
    std::atomic<bool> freed = false;
    std::vector<std::uint8_t> bytes = {'l', 'a', 't', 'e'};
    Slow_Form() {
        // Blocks until the test sets ready, then returns a view into bytes, so the form must
        // outlive its use.
        later.wait = [](platform::Clip_Later& l) -> std::span<const std::uint8_t> {
            auto& f = *reinterpret_cast<Slow_Form*>(&l);
            ++f.waits;
            while (!f.ready) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return f.bytes;
        };
        later.free = [](platform::Clip_Later& l) { reinterpret_cast<Slow_Form*>(&l)->freed = true; };
        // This reference belongs to the test, which gives it up with clip_later_drop.
        later.refs = 1;
    }
};

TEST_F(X11Clip, DataStillBeingMadeWaitsOnAThread) {
    Slow_Form form;
    platform::Clip_Item item{.mime = "application/x-slow", .data = {}, .later = &form.later};
    ASSERT_TRUE(b->clipboard_set_data(*b, {&item, 1}));
    // Not serve_while, which would wait for the end: this request has to stay open while the test
    // goes on.
    auto first = testkit::spawn({"sh", "-c", "xclip -o -selection clipboard -t application/x-slow > " + file("first")},
                                {.env = {"DISPLAY=" + x->display}});
    ASSERT_TRUE(first);
    ASSERT_TRUE(pump_until([&](const Log&) { return state().selection_wait != nullptr; }));
    // A second request while the first waits is refused.
    EXPECT_EQ(serve_while("xclip -o -selection clipboard -t application/x-slow", "second"), "");
    EXPECT_TRUE(first->running());
    form.ready = true;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            pump(10);
            return !first->running();
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(read_file(file("first")), "late");
    EXPECT_EQ(state().selection_wait, nullptr);
    // New content makes the backend give up its reference; the test's own goes next, and only then
    // must free have run.
    b->clipboard_set(*b, "replaced");  // lets go of the form
    clip_later_drop(&form.later);
    EXPECT_TRUE(form.freed);
}

}  // namespace
