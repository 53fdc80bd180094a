// The places that are not folders: recent files from a real recently-used.xbel, the network
// and URIs through the real gio or a gio of the test's own on PATH (for answers and hangs
// no server here gives).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apps/veska_files/listing/listing.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::virtual_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Sets an environment variable for as long as the object lives, then restores the earlier state.
// Several can be nested, as they are undone in reverse order.
struct Env {
    std::string name;
    // Empty when the variable wasn't set at all, which is different from set to an empty string:
    // the destructor unsets it in the first case and writes the old value back in the second.
    std::optional<std::string> was;
    Env(std::string n, const std::string& value) : name(std::move(n)) {
        // Copied into a string before setenv, which may invalidate the pointer getenv returned.
        if (const char* v = std::getenv(name.c_str())) was = v;
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~Env() {
        if (was)
            ::setenv(name.c_str(), was->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

// A `gio` first on PATH running `script` (a shell body; "$n" counts the calls from 1).
struct Fake_Gio {
    // Declared before path and so destroyed after it: PATH is restored before the folder holding
    // the fake program goes.
    testkit::Temp_Dir dir{"files-gio"};
    // Optional because the variable can be changed only once the constructor body has made the bin
    // folder.
    std::optional<Env> path;
    explicit Fake_Gio(const std::string& script) {
        const std::string bin = (dir.path / "bin").string();
        fs::create_directories(bin);
        // The script's prologue keeps its state in files, since each call is a new process. With
        // no calls file yet, cat fails, echo gives 0 and n becomes 1; the next call reads 1 and
        // gets 2. The arguments are appended to argv before the test's own body runs, so a call
        // that hangs or fails is recorded too.
        testing::put(bin + "/gio", "#!/bin/sh\nD=" + dir.path.string() +
                                       "\nn=$(($(cat $D/calls 2>/dev/null || echo 0) + 1))\necho $n > $D/calls\n"
                                       "echo \"$*\" >> $D/argv\n" +
                                       script + "\n");
        fs::permissions(bin + "/gio", fs::perms::owner_all);
        // Put in front of the old PATH, not in place of it, because the scripts still need cat,
        // touch and sleep.
        path.emplace("PATH", bin + ":" + std::getenv("PATH"));
    }
    // One line for each call so far, its arguments joined by single spaces, in the order of the
    // calls.
    std::string argv() const {
        std::ifstream f(dir.path / "argv");
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
};

// The listing job's answer for a place. (Going to a "uri:" place other than an smb server
// mounts it instead; the job still lists any.)
msg::Loaded list(const std::string& place, const Gio_Deadlines& gio = {}) {
    // Skips a names-only result and returns the first complete one. When there is none, the test
    // is marked failed and an empty result returned, so the caller's later checks still run.
    Load_Request r;
    r.path = place;
    r.gio = gio;
    testing::Ran ran = testing::run(veska::job<Msg>(load_work, std::move(r), {}));
    for (Msg& m : ran.posted)
        if (auto* l = m.get_if<msg::Loaded>(); l && !l->partial) return std::move(*l);
    ADD_FAILURE() << "no listing of " << place;
    return {};
}

std::vector<std::string> names(const std::vector<File_Entry>& es) {
    std::vector<std::string> out;
    for (const File_Entry& e : es) out.push_back(e.name);
    return out;
}

// Makes 250 files, one folder and one bookmark on another host, more than the 200 that may be
// listed, so both the order and the cut-off show.
TEST(Virtual, RecentListsTheNewestTwoHundred) {
    testkit::Temp_Dir t("files-recent");
    Env data("XDG_DATA_HOME", (t.path / "data").string()), conf("XDG_CONFIG_HOME", (t.path / "conf").string());
    std::string xbel = "<xbel>";
    for (int i = 0; i < 250; ++i) {
        const std::string p = (t.path / ("f" + std::to_string(1000 + i) + ".txt")).string();
        // File number i holds i bytes, so f1249.txt must report a size of 249.
        testing::put(p, std::string(std::size_t(i), 'x'));
        // All the files were visited within the same second; just the fraction, from .1000 to
        // .1249, orders them. Comparing whole seconds would leave the newest undecided.
        xbel += "<bookmark href=\"file://" + p + "\" visited=\"2026-05-01T10:00:00." + std::to_string(1000 + i) +
                "Z\"></bookmark>";
    }
    fs::create_directories(t.path / "Folder");
    // This bookmark has a modified time and no visited one, and June puts it ahead of the files
    // from May.
    xbel += "<bookmark href=\"file://localhost" + (t.path / "Folder").string() +
            "\" modified=\"2026-06-01T00:00:00Z\"></bookmark>";
    // The latest time of all, on a path that exists here: if the host were ignored, f1249.txt
    // would come first instead of Folder.
    xbel += "<bookmark href=\"file://elsewhere" + (t.path / "f1249.txt").string() +
            "\" visited=\"2027-01-01T00:00:00Z\"></bookmark>";
    xbel += "</xbel>";
    testing::put((t.path / "data/recently-used.xbel").string(), xbel);

    msg::Loaded l = list("recent://");
    ASSERT_EQ(l.entries.size(), 200u);
    EXPECT_TRUE(l.err.empty());
    EXPECT_EQ(l.entries[0].name, "Folder") << "another host's file is left out; localhost's is listed";
    EXPECT_TRUE(l.entries[0].is_dir);
    EXPECT_EQ(l.entries[1].name, "f1249.txt");
    EXPECT_EQ(l.entries[1].size, 249);
    EXPECT_EQ(l.entries[1].target, (t.path / "f1249.txt").string());
    EXPECT_GT(l.entries[1].mtime, 0);
    // Folder takes the first place, leaving 199 for files: f1249 down to f1051.
    EXPECT_EQ(l.entries[199].name, "f1051.txt");

    testing::put((t.path / "conf/tanvo/privacy.conf").string(), "recent_files = false\n");
    EXPECT_TRUE(list("recent://").entries.empty()) << "switched off in privacy.conf";
    fs::remove(t.path / "conf/tanvo/privacy.conf");
    // The setting was removed first, so this empty list is due to the missing file alone. Having
    // no recent files is not an error.
    fs::remove(t.path / "data/recently-used.xbel");
    l = list("recent://");
    EXPECT_TRUE(l.entries.empty());
    EXPECT_TRUE(l.err.empty());
}

// The lines hold name, size, type and attributes, separated by tabs, and a name may contain a tab
// itself. Splitting at the first tab would read the second line as a file "a" of size "b.txt". A
// line without these columns is skipped and the others are kept.
TEST(Virtual, GioListOutput) {
    const std::string out =
        "Sub\t40\t(directory)\ttime::modified=1700000000\n"
        "a\tb.txt\t12\t(regular)\ttime::modified=5\n"
        ".dot\t3\t(regular)\tstandard::is-hidden=TRUE\n"
        "é x\t-4\t(regular)\n"
        "broken line\n";
    auto es = parse_gio_list("sftp://h/srv/", out);
    ASSERT_EQ(names(es), (std::vector<std::string>{"Sub", "a\tb.txt", ".dot", "é x"}));
    EXPECT_TRUE(es[0].is_dir);
    // gio gives seconds and mtime is in nanoseconds, hence the nine added zeros.
    EXPECT_EQ(es[0].mtime, 1'700'000'000'000'000'000);
    EXPECT_EQ(es[0].target, "uri:sftp://h/srv/Sub");
    EXPECT_EQ(es[1].size, 12);
    // The name keeps its raw tab for display, while the target escapes it as %09 so that it is a
    // valid URI.
    EXPECT_EQ(es[1].target, "uri:sftp://h/srv/a%09b.txt");
    EXPECT_TRUE(es[2].hidden);
    // The negative size in the output, -4, is brought up to 0.
    EXPECT_EQ(es[3].size, 0);
    // Escaped byte by byte in UTF-8: é is the two bytes C3 A9, and the space becomes %20.
    EXPECT_EQ(es[3].target, "uri:sftp://h/srv/%C3%A9%20x");
    EXPECT_EQ(es[3].name_lower, "é x");

    struct Case {
        std::string_view uri;
        bool bare;
    };
    for (const Case c : {Case{"smb://nas", true}, Case{"smb://nas/", true}, Case{"smb://nas/share", false},
                         Case{"smb://", false}, Case{"sftp://nas", false}})
        EXPECT_EQ(bare_smb_server(c.uri), c.bare) << c.uri;
}

// The real gio lists a local folder given as a URI.
TEST(Virtual, UriThroughGio) {
    if (spawn::find_in_path("gio").empty()) GTEST_SKIP() << "no gio";
    testkit::Temp_Dir t("files-uri");
    fs::create_directories(t.path / "Inner");
    testing::put((t.path / "note.txt").string(), "hello");
    msg::Loaded l = list("uri:file://" + t.path.string());
    EXPECT_TRUE(l.err.empty()) << l.err;
    EXPECT_FALSE(l.needs_auth);
    ASSERT_EQ(l.entries.size(), 2u);
    for (const File_Entry& e : l.entries) {
        EXPECT_EQ(e.target, "uri:file://" + t.path.string() + "/" + e.name);
        EXPECT_EQ(e.is_dir, e.name == "Inner");
        if (e.name == "note.txt") {
            EXPECT_EQ(e.size, 5);
        }
    }
    // A missing folder gives the general message, which covers both an absent place and one that
    // wants a password.
    l = list("uri:file://" + t.path.string() + "/none");
    EXPECT_TRUE(l.entries.empty());
    EXPECT_EQ(l.err, "Nothing here, or the location needs a password.");
}

TEST(Virtual, UriAsksForASignInOrMountsFirst) {
    // The fake's list prints nothing until a mount call has left its marker file, so Docs can show
    // up only if the job mounts and then lists again.
    Fake_Gio gio("[ \"$1\" = mount ] && touch $D/mounted\n[ \"$1\" = list ] && [ -e $D/mounted ] && printf 'Docs\\t0\\t(directory)\\n'");
    msg::Loaded l = list("uri:smb://nas/share");
    EXPECT_EQ(names(l.entries), std::vector<std::string>{"Docs"}) << "listed after an anonymous mount";
    // Checks the order as well as the result: list, mount with -a (anonymous), list. The -- before
    // the URI ends the options.
    EXPECT_EQ(gio.argv(),
              "list -h -a standard::is-hidden,time::modified -- smb://nas/share\n"
              "mount -a -- smb://nas/share\n"
              "list -h -a standard::is-hidden,time::modified -- smb://nas/share\n");

    // Placed ahead of the first fake on PATH, this one fails every call, so neither listing nor
    // mounting can succeed.
    Fake_Gio empty("exit 2");
    // The same failure is told in two ways: a server without a share asks for a sign-in and leaves
    // err empty, while a share reports the message and asks for nothing.
    l = list("uri:smb://nas");
    EXPECT_TRUE(l.entries.empty());
    EXPECT_TRUE(l.needs_auth);
    EXPECT_TRUE(l.err.empty());
    l = list("uri:smb://nas/share");
    EXPECT_FALSE(l.needs_auth);
    EXPECT_EQ(l.err, "Nothing here, or the location needs a password.");
}

// A server that doesn't answer holds a URI's listing its deadline an attempt, no longer (the
// program's 12 s; the cut is the same for a shorter one).
TEST(Virtual, UriThatHangsEndsAtItsDeadline) {
    // exec replaces the shell with sleep, so stopping the started process stops the sleep too and
    // doesn't leave it running with the output still open. A mount call falls through and returns
    // at once.
    Fake_Gio gio("[ \"$1\" = list ] && exec sleep 100");
    const Gio_Deadlines deadlines{.uri = std::chrono::milliseconds(1500)};
    const auto t0 = Clock::now();
    msg::Loaded l = list("uri:sftp://far/", deadlines);
    const auto took = Clock::now() - t0;
    EXPECT_EQ(l.err, "Nothing here, or the location needs a password.");
    // Two list attempts, one before the mount and one after, each cut at 1500 ms: at least 3 s in
    // all. The upper bound leaves 20 s for a busy machine and is still far below the 100 s sleep.
    EXPECT_GE(took, 2 * deadlines.uri);
    EXPECT_LT(took, 2 * deadlines.uri + std::chrono::seconds(20));
}

TEST(Virtual, NetworkServersAskedTwice) {
    // The label is built from the target URI, not from the name column: "printer" turns into
    // "pr/queue · ipp". An entry with an empty target is left out, as there would be nothing to
    // open.
    EXPECT_EQ(names(parse_net_servers("nas\t0\t(mountable)\tstandard::target-uri=smb://nas/\n"
                                      "x\t0\t(mountable)\tstandard::target-uri=\n"
                                      "printer\t0\t(mountable)\tstandard::target-uri=ipp://pr/queue\n")),
              (std::vector<std::string>{"nas · smb", "pr/queue · ipp"}));
    // The first call prints nothing, the second gives the server, so a single try would end with
    // an empty list.
    Fake_Gio gio("[ \"$n\" -ge 2 ] && printf 'nas\\t0\\t(mountable)\\tstandard::target-uri=smb://nas/\\n'");
    const auto t0 = Clock::now();
    msg::Loaded l = list("network://");
    // The fake answers at once, so nearly all of this time is the pause between the two tries.
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(1199));
    ASSERT_EQ(l.entries.size(), 1u);
    EXPECT_EQ(l.entries[0].name, "nas · smb");
    EXPECT_EQ(l.entries[0].target, "uri:smb://nas/");
    EXPECT_TRUE(l.entries[0].is_dir);
    EXPECT_TRUE(l.err.empty());
    EXPECT_EQ(gio.argv(), "list -a standard::target-uri network:///\nlist -a standard::target-uri network:///\n");
}

// Discovery that hangs on the first try: its deadline (the program's 8 s), then the second
// try answers.
TEST(Virtual, NetworkThatHangsEndsAtItsDeadline) {
    // Call 1 hangs until it is cut off; call 2 skips the sleep and prints the server.
    Fake_Gio gio("[ \"$n\" = 1 ] && exec sleep 100\nprintf 'nas\\t0\\t(mountable)\\tstandard::target-uri=smb://nas/\\n'");
    const Gio_Deadlines deadlines{.network = std::chrono::milliseconds(2000)};
    const auto t0 = Clock::now();
    msg::Loaded l = list("network://", deadlines);
    const auto took = Clock::now() - t0;
    EXPECT_EQ(names(l.entries), std::vector<std::string>{"nas · smb"});
    // At least the 2 s of the cut-off first try. The upper bound of 17 s shows that the 100 s
    // sleep wasn't waited for.
    EXPECT_GE(took, deadlines.network);
    EXPECT_LT(took, deadlines.network + std::chrono::seconds(15));
}

}  // namespace
}  // namespace veska_files::virtual_test

namespace veska_files::virtual_test {
namespace {

// Changes into dir first, so that member names are relative to it. `what` goes to the shell
// unquoted and can thus name several members, as in "docs top.txt". A failing ASSERT leaves this
// helper but not the test that called it.
void zip_in(const fs::path& dir, const std::string& zip, const std::string& what) {
    auto r = spawn::run({.argv = spawn::sh_argv("cd " + spawn::sh_quote(dir.string()) + " && zip -q -r -D " +
                                                spawn::sh_quote(zip) + " " + what),
                         .out = spawn::Output::Null});
    ASSERT_TRUE(r && r->exit.exited && r->exit.code == 0) << "zip failed";
}

TEST(Virtual, ArchiveFolders) {
    if (spawn::find_in_path("zip").empty()) GTEST_SKIP() << "no zip";
    testkit::Temp_Dir t("files-arc");
    testing::put((t.path / "src/docs/a.txt").string(), "aaa");
    testing::put((t.path / "src/docs/deep/b.txt").string(), "b");
    testing::put((t.path / "src/top.txt").string(), "top");
    const std::string zip = (t.path / "pack.zip").string();
    zip_in(t.path / "src", zip, "docs top.txt");  // -D: the folders only implied

    struct Case {
        std::string inner;
        std::vector<std::string> names;
        std::string err;
    };
    // An empty inner path is the top of the archive, and a closing slash is allowed. top.txt
    // exists but is a file, so it gets the same message as a name that isn't there.
    const Case cases[] = {
        {"", {"docs", "top.txt"}, ""},
        {"/docs", {"a.txt", "deep"}, ""},
        {"/docs/deep/", {"b.txt"}, ""},
        {"/top.txt", {}, "There's no folder “top.txt” in “pack.zip”."},
        {"/none", {}, "There's no folder “none” in “pack.zip”."},
    };
    for (const Case& c : cases) {
        msg::Loaded l = list("archive:" + zip + "!" + c.inner);
        std::vector<std::string> got = names(l.entries);
        // Sorted because the order of the entries is not part of what is tested.
        std::ranges::sort(got);
        EXPECT_EQ(got, c.names) << c.inner;
        EXPECT_EQ(l.err, c.err) << c.inner;
    }
    msg::Loaded l = list("archive:" + zip + "!/docs");
    for (const File_Entry& e : l.entries) {
        EXPECT_EQ(e.target, "archive:" + zip + "!/docs/" + e.name);
        EXPECT_EQ(e.is_dir, e.name == "deep");
        if (e.name == "a.txt") {
            EXPECT_EQ(e.size, 3);
        }
    }
    // The archive changed: read again.
    fs::remove(zip);
    testing::put((t.path / "src/new.txt").string(), "n");
    // zip adds to an archive that exists, which is why the old one was removed first. The path is
    // the same as before, so a listing remembered by path alone would still show docs and top.txt.
    zip_in(t.path / "src", zip, "new.txt");
    EXPECT_EQ(names(list("archive:" + zip + "!").entries), std::vector<std::string>{"new.txt"});

    testing::put((t.path / "fake.zip").string(), "not a zip at all");
    // The name ends in .zip but the content is plain text: the listing must give an error, not an
    // archive that looks empty.
    l = list("archive:" + (t.path / "fake.zip").string() + "!");
    EXPECT_TRUE(l.entries.empty());
    EXPECT_FALSE(l.err.empty());
    // Without the "!" that separates the archive from the path inside it, the place is refused for
    // its form.
    EXPECT_EQ(list("archive:" + (t.path / "plain").string()).err, "That isn't a place inside an archive.");
}

// A file compressed alone (gzip, xz) lists as one member named after it, which can be
// taken out; a file that only has such a name is no archive.
TEST(Virtual, SingleCompressedFiles) {
    testkit::Temp_Dir t("files-arc-single");
    const std::string text = "a line of notes\n";
    testing::put((t.path / "src").string(), text);
    // Compresses the text with the named Python module, whose compress function does the work:
    // gzip writes the gzip format and lzma writes xz by default.
    auto pack = [&](const std::string& module, const std::string& out) {
        auto r = spawn::run({.argv = {"python3", "-c",
                                      "import sys, " + module + "\nopen(sys.argv[2], 'wb').write(" + module +
                                          ".compress(open(sys.argv[1], 'rb').read()))",
                                      (t.path / "src").string(), out}});
        ASSERT_TRUE(r && r->exit.exited && r->exit.code == 0) << module;
    };
    // The second name is in capitals: its ending must be recognised in either case, and the member
    // must keep its own case, Report.PDF.
    const std::string gz = (t.path / "notes.txt.gz").string(), xz = (t.path / "Report.PDF.XZ").string();
    pack("gzip", gz);
    pack("lzma", xz);
    struct Case {
        std::string file, member;
    };
    for (const Case& c : {Case{gz, "notes.txt"}, Case{xz, "Report.PDF"}}) {
        msg::Loaded l = list("archive:" + c.file + "!");
        EXPECT_EQ(l.err, "") << c.file;
        ASSERT_EQ(names(l.entries), std::vector<std::string>{c.member}) << c.file;
        EXPECT_EQ(l.entries[0].target, "archive:" + c.file + "!/" + c.member);
        EXPECT_FALSE(l.entries[0].is_dir);
        const std::string out = (t.path / ("out-" + c.member)).string();
        EXPECT_EQ(arc_member_to(c.file, c.member, out, nullptr), Take_Out::Done) << c.file;
        std::ifstream in(out, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
        // Asking for another name must fail and not hand out the one member there is.
        EXPECT_EQ(arc_member_to(c.file, "other", out + "2", nullptr), Take_Out::Missing);
    }
    testing::put((t.path / "plain.gz").string(), "only the name of one");
    EXPECT_EQ(list("archive:" + (t.path / "plain.gz").string() + "!").err, "It isn't an archive Files can open.");
    // Content that can't be unpacked is told apart from a missing member, and no output file, not
    // even an empty one, may be left behind.
    EXPECT_EQ(arc_member_to((t.path / "plain.gz").string(), "plain", (t.path / "out-plain").string(), nullptr),
              Take_Out::Unreadable);
    EXPECT_FALSE(fs::exists(t.path / "out-plain"));
}

}  // namespace
}  // namespace veska_files::virtual_test
