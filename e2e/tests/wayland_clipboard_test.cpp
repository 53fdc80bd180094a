// The Wayland backend's clipboard and primary selection against the project's
// compositor and wl-clipboard's programs, and between two programs of the toolkit.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <unistd.h>
#include <condition_variable>
#include <fstream>
#include <memory_resource>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "comp/testing/harness.hpp"
#include "e2e/tests/wayland_peer.hpp"
#include "platform/requests.hpp"
#include "platform/testing/event_log.hpp"
#include "platform/wayland/state.hpp"
#include "platform/wayland/wayland.hpp"
#include "sys/files/small_file.hpp"
#include "veska/clip/clip_later.hpp"
#include "veska/input/clipboard.hpp"
#include "veska/picture/image.hpp"

namespace {

namespace pf = platform;
namespace wl = platform::wayland::wl;
using Clock = std::chrono::steady_clock;

// One backend connected to the compositor, with a window that has had a key press.
struct Peer : e2e::Wayland_Peer {
    // Connects, shows a window and lets the virtual keyboard press a key in it, so
    // the program has the keyboard and a serial to set selections with.
    void open(const comptest::Comp& c, comptest::Keyboard& keys) {
        ASSERT_NO_FATAL_FAILURE(open_window(c, "clip", {200, 100}));
        // The key must wait for the focus, since a press goes to the focused window and would
        // otherwise not reach this peer. The events are taken in while until runs.
        ASSERT_TRUE(until([&] { return state().keyboard_focus != nullptr; })) << c.log();
        keys.key(KEY_A, true);
        keys.key(KEY_A, false);
        ASSERT_TRUE(until([&] { return state().input_serial != 0; }));
    }
};

// The factor 7 alone repeats every 256 bytes; the shifted part adds one more for every 4096. So
// byte 0 is 0 and byte 4096 is 1, and a block lost, doubled or swapped with its neighbour shows.
// The pattern as a whole repeats after 1 MiB.
std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> v(size);
    for (std::size_t i = 0; i < size; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + (i >> 12));
    return v;
}

// The file whole (100 MiB for the largest paste); empty when it cannot be read.
std::string slurp(const std::filesystem::path& p) {
    // The reader takes a size limit, and the largest size_t lifts it in effect.
    return files::read_small_file(p.string(), std::numeric_limits<std::size_t>::max());
}

// Each test gets a compositor and a virtual keyboard of its own. Members are destroyed in reverse
// order, so the keyboard and client go before the compositor they talk to. A failed assertion in
// SetUp keeps the test's body from running, so the bodies use these pointers unchecked.
struct Clipboard_Test : ::testing::Test {
    std::unique_ptr<comptest::Comp> comp;
    std::unique_ptr<comptest::Client> client;
    std::unique_ptr<comptest::Keyboard> keys;
    testkit::Temp_Dir dir{"clip"};
    void SetUp() override {
        comp = comptest::start_comp();
        ASSERT_TRUE(comp);
        client = comptest::connect(*comp);
        ASSERT_TRUE(client);
        keys = comptest::virtual_keyboard(*client);
        ASSERT_TRUE(keys);
    }
    std::vector<std::string> env() const {
        // Both variables are needed: a display given by name is looked up as a socket inside the
        // runtime directory.
        return {"WAYLAND_DISPLAY=" + comp->display, "XDG_RUNTIME_DIR=" + comp->runtime.string()};
    }
    // Starts a wl-clipboard program through the shell, its output into `out`.
    testkit::Process start(const std::string& command, const std::filesystem::path& out) {
        // The commands begin with exec so that the shell is replaced by the program; the returned
        // process is then wl-copy or wl-paste itself, and running() and stop() speak of it and not
        // of a shell around it.
        auto p = testkit::spawn({"sh", "-c", command}, {.env = env(), .log = out});
        EXPECT_TRUE(p) << (p ? "" : p.error());
        return p ? std::move(*p) : testkit::Process{};
    }
};

TEST_F(Clipboard_Test, AHundredMebibytesGoOutToWlPasteAndComeBackFromWlCopy) {
    Peer p;
    ASSERT_NO_FATAL_FAILURE(p.open(*comp, *keys));
    constexpr std::size_t size = 100u << 20;
    auto bytes = pattern(size);
    pf::Clip_Item item{"application/x-tanvo-test", bytes, nullptr};
    ASSERT_TRUE(p.b->clipboard_set_data(*p.b, std::span(&item, 1)));
    auto types = p.b->clipboard_types(*p.b, &p.pool);
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0], "application/x-tanvo-test");

    auto out = dir.path / "pasted";
    auto paste = start("exec wl-paste --no-newline --type application/x-tanvo-test", out);
    // The request for the data reaches the peer as an event, so its loop has to run while wl-paste
    // waits. Waiting for the process without it would leave both sides stuck.
    ASSERT_TRUE(p.until([&] { return !paste.running(); }, std::chrono::seconds(60)));
    auto got = slurp(out);
    // The sizes must agree before std::equal, which reads as many bytes from the second range as
    // the first one has. A failure prints 200 bytes, not the whole paste.
    ASSERT_EQ(got.size(), size) << got.substr(0, 200);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), reinterpret_cast<const std::uint8_t*>(got.data())));

    // The other way: wl-copy takes the clipboard from a file; the program reads it.
    auto file = dir.path / "copied";
    // Half the pattern, 52428800 bytes, so the result can't be mistaken for the first transfer.
    // The unnamed stream closes at the end of this statement, and the file is complete before
    // wl-copy opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), size / 2);
    auto copy = start("exec wl-copy --foreground --type application/x-other < " + file.string(), dir.path / "copy.log");
    // Both halves matter: the peer's own source must be gone and another's offer present, or the
    // read below could be answered with the data the peer set itself. The foreground option keeps
    // wl-copy in the process that copy.stop() ends.
    ASSERT_TRUE(p.until([&] { return !p.state().clipboard_source && p.state().selection_offer; }))
        << "our selection was replaced by wl-copy's";
    auto back = p.b->clipboard_get_data(*p.b, "application/x-other", &p.pool);
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.bytes.size(), size / 2);
    EXPECT_TRUE(std::equal(back.bytes.begin(), back.bytes.end(), bytes.begin()));
    EXPECT_FALSE(p.b->clipboard_get_data(*p.b, "text/html", &p.pool).ok) << "a type not offered";
    copy.stop();
}

TEST_F(Clipboard_Test, TextGoesBothWaysAndOurOwnIsReadWithoutAPipe) {
    Peer p;
    ASSERT_NO_FATAL_FAILURE(p.open(*comp, *keys));
    ASSERT_TRUE(p.b->clipboard_set(*p.b, "grüße"));
    auto own = p.b->clipboard_get(*p.b, &p.pool);  // no pump: nothing goes through the compositor
    EXPECT_TRUE(own.ok);
    EXPECT_EQ(own.text, "grüße");
    for (const char* type : {"text/plain;charset=utf-8", "UTF8_STRING", "STRING"}) {
        auto out = dir.path / "text";
        // The quotes keep the semicolon of text/plain;charset=utf-8 from ending the shell's
        // command.
        auto paste = start(std::string("exec wl-paste --no-newline --type '") + type + "'", out);
        ASSERT_TRUE(p.until([&] { return !paste.running(); }));
        EXPECT_EQ(slurp(out), "grüße") << type;
    }
    // wl-copy offers its text under several types; the first of ours it has is read.
    auto copy = start("exec wl-copy --foreground 'from outside'", dir.path / "copy.log");
    ASSERT_TRUE(p.until([&] { return !p.state().clipboard_source && p.state().selection_offer; }));
    auto text = p.b->clipboard_get(*p.b, &p.pool);
    EXPECT_TRUE(text.ok);
    EXPECT_EQ(text.text, "from outside");
    copy.stop();
}

TEST_F(Clipboard_Test, PrimarySelectionGoesBothWays) {
    Peer p;
    ASSERT_NO_FATAL_FAILURE(p.open(*comp, *keys));
    ASSERT_TRUE(p.b->primary_set(*p.b, "selected words"));
    auto own = p.b->primary_get(*p.b, &p.pool);
    EXPECT_TRUE(own.ok);
    EXPECT_EQ(own.text, "selected words");
    auto out = dir.path / "primary";
    auto paste = start("exec wl-paste --primary --no-newline --type UTF8_STRING", out);
    ASSERT_TRUE(p.until([&] { return !paste.running(); }));
    EXPECT_EQ(slurp(out), "selected words");

    auto copy = start("exec wl-copy --primary --foreground 'their words'", dir.path / "copy.log");
    // The primary selection has a source and an offer of its own, so the clipboard's fields would
    // tell nothing here.
    ASSERT_TRUE(p.until([&] { return !p.state().primary_source && p.state().primary_offer; }));
    auto text = p.b->primary_get(*p.b, &p.pool);
    EXPECT_TRUE(text.ok);
    EXPECT_EQ(text.text, "their words");
    copy.stop();

    ASSERT_TRUE(p.b->primary_set(*p.b, ""));
    auto empty = p.b->primary_get(*p.b, &p.pool);
    // Setting an empty text is not an error, and reading after it succeeds with nothing in it,
    // which differs from a read that fails.
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.text, "");
}

// A producer that never finishes until the test lets it.
std::mutex stall_m;
std::condition_variable stall_cv;
// Guarded by stall_m and waited on through stall_cv. These stand outside the test because the
// producer's callbacks capture nothing.
bool stall_over = false;
// Atomic because the last reference may be dropped on another thread than the test's.
std::atomic<int> stall_frees = 0;

TEST_F(Clipboard_Test, AStalledTypeFailsAfterTwoSecondsAndTheNextIsRead) {
    Peer owner;
    ASSERT_NO_FATAL_FAILURE(owner.open(*comp, *keys));
    EXPECT_FALSE(owner.b->clipboard_set_data(*owner.b, {})) << "no items";
    pf::Clip_Later stalled;
    // The predicate makes a spurious wake-up harmless and lets a wait that starts after the
    // release return at once. The producer then hands over no bytes.
    stalled.wait = [](pf::Clip_Later&) -> std::span<const std::uint8_t> {
        std::unique_lock lock(stall_m);
        stall_cv.wait(lock, [] { return stall_over; });
        return {};
    };
    // The object lives on the test's stack, so freeing it only counts. The count shows that the
    // last reference went, and that it went once.
    stalled.free = [](pf::Clip_Later&) { ++stall_frees; };
    // This one reference is the test's own, given back by clip_later_drop at the end.
    stalled.refs = 1;
    std::string plain = "plain words";
    // Both types are text, and the better one stalls: the reader has to give up on the first and
    // go on to the second to get any words at all.
    std::vector<pf::Clip_Item> items{{"text/plain;charset=utf-8", {}, &stalled},
                                     {"text/plain", {plain.begin(), plain.end()}, nullptr}};
    ASSERT_TRUE(owner.b->clipboard_set_data(*owner.b, items));
    // Lets the new selection get to the compositor before another peer connects and takes the
    // keyboard.
    owner.pump(50);

    // The owner's loop runs on a thread of its own while the reader blocks in its read.
    Peer reader;
    std::atomic<bool> stop = false;
    std::thread owner_loop;
    {
        ASSERT_NO_FATAL_FAILURE(reader.open(*comp, *keys));
        // From here until the join, only this thread touches owner; the test's own thread works
        // with reader alone.
        owner_loop = std::thread([&] {
            while (!stop) owner.pump(20);
        });
        ASSERT_TRUE(reader.until([&] { return reader.state().selection_offer != nullptr; }));
        auto start = Clock::now();
        auto text = reader.b->clipboard_get(*reader.b, &reader.pool);
        auto took = Clock::now() - start;
        EXPECT_TRUE(text.ok);
        EXPECT_EQ(text.text, "plain words");
        // The lower bound sits a little under the two seconds allowed to a stalled type, and the
        // upper one leaves ample room for a slow machine.
        EXPECT_GE(took, std::chrono::milliseconds(1900)) << "the stalled type was tried first";
        EXPECT_LT(took, std::chrono::seconds(9));
    }
    stop = true;
    // The loop must have ended before this thread uses owner again for the shutdown.
    owner_loop.join();
    {
        std::lock_guard lock(stall_m);
        // Set under the lock, so the change can't fall between the producer's look at the flag and
        // its going to sleep, where the notification would be missed.
        stall_over = true;
    }
    stall_cv.notify_all();
    owner.b->shutdown(*owner.b);  // the owner's copy goes; the writer thread's reference ends with it
    pf::clip_later_drop(&stalled);
    // Waited for, since the writer thread may let go of its reference later than this one. The
    // wait also keeps stalled in scope until its last user is done.
    EXPECT_TRUE(testkit::wait_for([] { return stall_frees == 1; }));
}

// ---- the toolkit's clipboard forms through the real clipboard ----

// What wl-paste reads of `type`, waiting for it while the peer serves.
std::string paste_of(Clipboard_Test& t, Peer& p, const std::string& type, const char* name) {
    auto out = t.dir.path / name;
    auto paste = t.start("exec wl-paste --no-newline --type '" + type + "'", out);
    EXPECT_TRUE(p.until([&] { return !paste.running(); }, std::chrono::seconds(60))) << type;
    return slurp(out);
}

// Both sides must be at least 2, as the ramps divide by w - 1 and h - 1. With w = 97, red is 0 at
// x = 0, 127 at x = 48 and 255 at x = 96. The translucent alpha runs 64, 124, 184 and round again,
// never 0, so every pixel's colour counts in a comparison.
veska::Image gradient(int w, int h, bool translucent) {
    veska::Image img;
    img.width = w;
    img.height = h;
    img.pixels.resize(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* px = &img.pixels[(std::size_t(y) * w + x) * 4];
            px[0] = std::uint8_t(x * 255 / (w - 1));
            px[1] = std::uint8_t(y * 255 / (h - 1));
            px[2] = std::uint8_t((x + y) & 0xff);
            px[3] = translucent ? std::uint8_t(64 + (x % 3) * 60) : 255;
        }
    return img;
}

TEST_F(Clipboard_Test, CutFilesReachWlPasteInFiveFormsWithTheirExactBytes) {
    Peer p;
    ASSERT_NO_FATAL_FAILURE(p.open(*comp, *keys));
    // The paths hold what a URI must escape: a space becomes %20, ü becomes %C3%BC, ß becomes
    // %C3%9F and the percent sign itself %25.
    std::vector<std::string> paths{"/tmp/a b", "/srv/grüße/100%.txt"};
    auto items = veska::clip_files_items(paths, true);
    ASSERT_TRUE(p.b->clipboard_set_data(*p.b, items));

    auto types = start("exec wl-paste --list-types", dir.path / "list");
    ASSERT_TRUE(p.until([&] { return !types.running(); }));
    EXPECT_EQ(slurp(dir.path / "list"),
              "text/uri-list\nx-special/gnome-copied-files\napplication/x-kde-cutselection\n"
              "text/plain;charset=utf-8\ntext/plain\n");

    // A URI list ends every line, the last one too, with CR LF. The copied-files form below begins
    // with the word cut, parts its lines with LF alone and has none at the end.
    const std::string uris = "file:///tmp/a%20b\r\nfile:///srv/gr%C3%BC%C3%9Fe/100%25.txt\r\n";
    EXPECT_EQ(paste_of(*this, p, "text/uri-list", "uris"), uris);
    EXPECT_EQ(paste_of(*this, p, "x-special/gnome-copied-files", "gnome"),
              "cut\nfile:///tmp/a%20b\nfile:///srv/gr%C3%BC%C3%9Fe/100%25.txt");
    EXPECT_EQ(paste_of(*this, p, "application/x-kde-cutselection", "kde"), "1");
    for (const char* type : {"text/plain;charset=utf-8", "text/plain"})
        EXPECT_EQ(paste_of(*this, p, type, "plain"), "/tmp/a b\n/srv/grüße/100%.txt") << type;

    // And back: what wl-copy offers as a URI list and a copied-files form pastes as
    // these paths, cut.
    std::ofstream(dir.path / "uris") << uris;
    auto copy = start("exec wl-copy --foreground --type text/uri-list < " + (dir.path / "uris").string(),
                      dir.path / "copy.log");
    ASSERT_TRUE(p.until([&] { return !p.state().clipboard_source && p.state().selection_offer; }));
    auto got = p.b->clipboard_get_data(*p.b, "text/uri-list", &p.pool);
    ASSERT_TRUE(got.ok);
    // Only the URI list is passed, with the other arguments left empty.
    auto back = veska::paste_outcome("", {reinterpret_cast<const char*>(got.bytes.data()), got.bytes.size()}, "", "");
    EXPECT_EQ(back.files, paths);
    // A URI list has no place to say that files were cut, so from it alone they come back as
    // copied.
    EXPECT_FALSE(back.cut);
    copy.stop();
}

TEST_F(Clipboard_Test, ACopiedPictureIsAPngThatPngcheckPassesAndAPastedOneDecodes) {
    Peer p;
    ASSERT_NO_FATAL_FAILURE(p.open(*comp, *keys));
    for (bool translucent : {false, true}) {
        SCOPED_TRACE(translucent ? "translucent" : "opaque");
        veska::Image img = gradient(97, 41, translucent);
        platform::Clip_Later* later = veska::clip_picture_make(img);
        ASSERT_NE(later, nullptr);
        pf::Clip_Item item{"image/png", {}, later};
        ASSERT_TRUE(p.b->clipboard_set_data(*p.b, std::span(&item, 1)));
        pf::clip_later_drop(later);  // the clipboard keeps its own reference

        auto png = dir.path / "copied.png";
        // The picture goes to a file by the shell's redirection, so anything wl-paste prints as an
        // error lands in the log and not among the PNG's bytes.
        auto paste = start("exec wl-paste --type image/png > " + png.string(), dir.path / "paste.log");
        ASSERT_TRUE(p.until([&] { return !paste.running(); }, std::chrono::seconds(60)));
        auto check = testkit::run({"pngcheck", "-v", png.string()});
        EXPECT_EQ(check.status, 0) << check.output;
        // The comma matters: a bare RGB would be found in RGB+alpha too. An opaque picture is thus
        // expected to be written without an alpha channel.
        EXPECT_NE(check.output.find(translucent ? "RGB+alpha" : "RGB,"), std::string::npos) << check.output;
        auto bytes = slurp(png);
        auto decoded = veska::image_load({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        ASSERT_TRUE(decoded);
        // PNG loses nothing, so the pixels must match byte for byte, with alpha 255 filled in
        // again for the opaque picture.
        EXPECT_EQ(decoded->pixels, img.pixels);
    }

    // wl-copy offers a PNG file: the picture form is chosen among its types and decodes.
    veska::Image img = gradient(33, 17, true);
    auto encoded = veska::image_encode_png(img);
    ASSERT_TRUE(encoded);
    auto file = dir.path / "outside.png";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(encoded->data()), encoded->size());
    auto copy = start("exec wl-copy --foreground --type image/png < " + file.string(), dir.path / "copy.log");
    ASSERT_TRUE(p.until([&] { return !p.state().clipboard_source && p.state().selection_offer; }));
    auto offered = p.b->clipboard_types(*p.b, &p.pool);
    std::vector<std::string> mimes(offered.begin(), offered.end());
    // The program picks the form from the offered types before it asks for the data, as a paste
    // would.
    ASSERT_EQ(veska::picture_form(mimes), "image/png");
    auto got = p.b->clipboard_get_data(*p.b, "image/png", &p.pool);
    ASSERT_TRUE(got.ok);
    veska::Image pasted;
    ASSERT_TRUE(veska::picture_decode("image/png", got.bytes, &pasted));
    EXPECT_EQ(pasted.width, 33);
    EXPECT_EQ(pasted.pixels, img.pixels);
    copy.stop();
}

}  // namespace
