// Recovery files against a real state folder: their bytes, the write two seconds after the
// last edit and its removal, and work left by an editor killed with SIGKILL taken back when
// its project opens, without taking a live editor's files and without losing work that has
// no file to go back to.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <format>
#include <fstream>

#include "apps/veska_code/state.hpp"
#include "apps/veska_code/testing/drive_cmds.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/rich/document.hpp"

// A namespace of its own: a batch holds the document tests too, with a Fixture of theirs.
namespace veska_code::recovery_test {
namespace {

namespace fs = std::filesystem;

std::string read(const std::string& path) {
    bool ok = false;
    std::string text = files::read_small_file(path, 1u << 20, &ok);
    return ok ? text : std::string("<none>");
}

void type_at_end(Doc& d, std::string_view t) {
    const auto n = std::int64_t(d.text.blocks.size());
    const veska::Pos end{n - 1, std::int64_t(d.text.blocks[std::size_t(n - 1)].text.size())};
    veska::document_replace(&d.text, end, end, t, d.text.version + 1);
}

// A child process of this same program that stays alive until it is killed: to the scan it
// is another running editor.
struct Live_Peer {
    pid_t pid = ::fork();
    Live_Peer() {
        if (pid == 0) {
            for (;;) ::pause();
        }
    }
    void kill9() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~Live_Peer() { kill9(); }
};

struct Fixture {
    testkit::Temp_Dir dir;
    testkit::Env_Guard state{"XDG_STATE_HOME", (dir.path / "state").string()};
    std::string project = (dir.path / "proj").string();
    State s;
    Cmd_Driver driver;
    Fixture() {
        fs::create_directories(project);
        s.windows.clear();
        s.pid = ::getpid();
    }
    std::string file(std::string_view rel, std::string_view bytes) const {
        const fs::path p = fs::path(project) / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    // A recovery file as an editor with process id `pid` would have left it.
    std::string left(std::string_view name, std::string_view path, std::string_view doc_name, std::string_view text,
                     std::string_view for_project = {}) const {
        const std::string p = join(recovery_dir(), name);
        std::ofstream(p, std::ios::binary)
            << recovery_text(for_project.empty() ? project : for_project, path, doc_name, text);
        return p;
    }
    Win& open() {
        driver.drive(s, project_open(s, project, nullptr));
        return *s.windows.back();
    }
    void send(Msg m) { driver.drive(s, update(s, std::move(m))); }
};

std::string text_of(const Doc& d) {
    return veska::document_text(d.text);
}

const Doc* doc_named(const Win& w, std::string_view name) {
    for (const auto& d : w.docs)
        if (d->name == name) return d.get();
    return nullptr;
}

TEST(Code_Editor_Recovery_File, BytesOneHeaderLineEachAndReadBack) {
    struct Case {
        std::string project, path, name, text, bytes;
    };
    const Case cases[] = {
        {"/p", "/p/a.c", "a.c", "x\ny", "project\t/p\npath\t/p/a.c\nname\ta.c\n\nx\ny"},
        {"", "", "Untitled 2", "", "project\t\npath\t\nname\tUntitled 2\n\n"},
        // A line feed, a tab or a backslash in a name would break the header or be misread.
        {"/p", "/p/odd\nname\tx\\n", "odd\nname\tx\\n", "t\n\nu",
         "project\t/p\npath\t/p/odd\\nname\\tx\\\\n\nname\todd\\nname\\tx\\\\n\n\nt\n\nu"},
    };
    for (const Case& c : cases) {
        const std::string bytes = recovery_text(c.project, c.path, c.name, c.text);
        EXPECT_EQ(bytes, c.bytes);
        std::optional<Found_Work> f = recovery_parse(bytes);
        ASSERT_TRUE(f) << c.bytes;
        EXPECT_EQ(f->project, c.project);
        EXPECT_EQ(f->path, c.path);
        EXPECT_EQ(f->name, c.name);
        EXPECT_EQ(f->text, c.text);
    }
    for (std::string_view bad : {"project\t/p\npath\t\nname\tn\nx", "project\t/p\npath\t\nname n\n\n",
                                 "project\t/p\nname\tn\npath\t\n\n", "project\t/p\npath\t", ""})
        EXPECT_FALSE(recovery_parse(bad)) << bad;
}

TEST(Code_Editor_Recovery, WrittenTwoSecondsAfterTheLastEditAndGoneWhenSaved) {
    Fixture f;
    const std::string path = f.file("a.txt", "one\n");
    Win& w = f.open();
    f.send(msg::Open_File_Chosen{w.id, {path}});
    ASSERT_EQ(w.docs.size(), 1u);
    Doc& d = *w.docs[0];
    ASSERT_FALSE(d.loading);
    std::vector<std::pair<std::int64_t, Msg>> delayed;
    f.driver.on_delay = [&](std::int64_t ms, Msg& m) {
        if (std::holds_alternative<msg::Recovery_Tick>(m)) delayed.emplace_back(ms, m);
    };
    type_at_end(d, "two");
    f.send(msg::Edited{d.id});
    type_at_end(d, "!");
    f.send(msg::Edited{d.id});
    ASSERT_EQ(delayed.size(), 2u);
    EXPECT_EQ(delayed[0].first, 2000);
    // The first tick comes after a later edit: nothing is written for it.
    f.send(delayed[0].second);
    EXPECT_TRUE(d.recovery_path.empty());
    EXPECT_TRUE(fs::is_empty(recovery_dir()));
    f.send(delayed[1].second);
    const std::string rec = std::format("{}/{}-{}", recovery_dir(), ::getpid(), d.id);
    EXPECT_EQ(d.recovery_path, rec);
    EXPECT_EQ(read(rec), std::format("project\t{}\npath\t{}\nname\ta.txt\n\none\ntwo!", f.project, path));
    struct stat st {};
    ASSERT_EQ(::stat(rec.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    f.send(msg::Save{d.id});
    EXPECT_FALSE(doc_modified(d));
    EXPECT_FALSE(fs::exists(rec)) << "a save of the last edit deletes the work file";
    EXPECT_TRUE(d.recovery_path.empty());

    // Edited and then back to the saved text: the next tick deletes the file.
    type_at_end(d, "?");
    f.send(msg::Recovery_Tick{d.id, std::int64_t(d.text.version)});
    ASSERT_TRUE(fs::exists(rec));
    (void)veska::document_undo(&d.text);
    d.saved_version = d.text.version;  // as the undo to the saved text leaves it
    f.send(msg::Recovery_Tick{d.id, std::int64_t(d.text.version)});
    EXPECT_FALSE(fs::exists(rec));

    // A closed tab takes its file with it.
    type_at_end(d, "?");
    f.send(msg::Recovery_Tick{d.id, std::int64_t(d.text.version)});
    ASSERT_TRUE(fs::exists(rec));
    doc_remove(w, d);
    EXPECT_FALSE(fs::exists(rec));
}

TEST(Code_Editor_Recovery, WorkOfAKilledEditorComesBackAndALiveOnesStays) {
    Fixture f;
    const std::string a = f.file("a.txt", "disk a\n");
    const std::string same = f.file("same.txt", "unchanged\n");
    Live_Peer crashed, running;
    ASSERT_GT(crashed.pid, 0);
    ASSERT_GT(running.pid, 0);
    const std::string c = std::to_string(crashed.pid), r = std::to_string(running.pid);
    const std::string file_work = f.left(c + "-1", a, "a.txt", "edited a\n");
    const std::string untitled = f.left(c + "-2", "", "Untitled 3", "notes\nmore");
    const std::string equal = f.left(c + "-3", same, "same.txt", "unchanged\n");
    const std::string live = f.left(r + "-1", a, "a.txt", "live work");
    const std::string mine = f.left(std::to_string(::getpid()) + "-7", "", "mine", "this process's own");
    const std::string other = f.left(c + "-4", "/elsewhere/b.txt", "b.txt", "b", "/elsewhere");
    const std::string no_dash = f.left("7", "", "x", "x");
    const std::string not_number = f.left("x1-2", "", "x", "x");
    crashed.kill9();

    Win& w = f.open();
    const Doc* da = doc_open_in(w, a);
    ASSERT_TRUE(da);
    EXPECT_EQ(text_of(*da), "edited a\n");
    EXPECT_TRUE(da->restored);
    EXPECT_TRUE(doc_modified(*da));
    EXPECT_EQ(read(da->recovery_path).substr(read(da->recovery_path).find("\n\n") + 2), "edited a\n")
        << "restored work is written again under this process";
    const Doc* du = doc_named(w, "Untitled 3");
    ASSERT_TRUE(du);
    EXPECT_EQ(text_of(*du), "notes\nmore");
    EXPECT_TRUE(du->restored);
    EXPECT_TRUE(fs::exists(du->recovery_path));
    const Doc* ds = doc_open_in(w, same);
    ASSERT_TRUE(ds);
    EXPECT_FALSE(ds->restored) << "work equal to the file on disk brings no banner";
    EXPECT_FALSE(doc_modified(*ds));
    for (const std::string& gone : {file_work, untitled, equal}) EXPECT_FALSE(fs::exists(gone)) << gone;
    for (const std::string& kept : {live, mine, other, no_dash, not_number}) EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_EQ(w.docs.size(), 3u);

    // Undo: the untitled tab goes with its new file; the file's tab gets the disk's text back.
    const std::string new_untitled = du->recovery_path;
    f.send(msg::Restored_Undo{du->id});
    EXPECT_FALSE(doc_named(w, "Untitled 3"));
    EXPECT_FALSE(fs::exists(new_untitled));
    const std::string new_file_work = da->recovery_path;
    f.send(msg::Restored_Undo{da->id});
    EXPECT_EQ(text_of(*da), "disk a\n");
    EXPECT_FALSE(da->restored);
    EXPECT_FALSE(doc_modified(*da));
    EXPECT_FALSE(fs::exists(new_file_work)) << "work undone is not offered again after the next crash";
}

// Work whose file can't take it back comes back in an untitled tab instead of being lost;
// its recovery file goes only once the text is in a document.
TEST(Code_Editor_Recovery, WorkWithoutAPlaceOpensUntitled) {
    Fixture f;
    const std::string a = f.file("a.txt", "disk\n");
    const std::string bin = f.file("pic.txt", std::string("\x89PNG\0\0\0\rIHDR\0\0", 14));
    const std::string gone_folder = f.project + "/gone/x.txt";
    const std::string r1 = f.left("0-1", gone_folder, "x.txt", "work for a gone folder");
    const std::string r2 = f.left("0-2", bin, "pic.txt", "work over a binary file");
    const std::string r3 = f.left("0-3", a, "a.txt", "first copy");
    const std::string r4 = f.left("0-4", a, "a.txt", "second copy");

    // Opened without running the load jobs: the records waiting on a load are still there.
    Cmd c = project_open(f.s, f.project, nullptr);
    Win& w = *f.s.windows.back();
    EXPECT_FALSE(fs::exists(r1)) << "placed in an untitled tab at once";
    EXPECT_TRUE(fs::exists(r2));
    EXPECT_TRUE(fs::exists(r3));
    f.driver.drive(f.s, std::move(c));

    std::vector<std::string> texts;
    for (const auto& d : w.docs) texts.push_back(text_of(*d));
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"first copy", "second copy", "work for a gone folder",
                                               "work over a binary file"}));
    EXPECT_FALSE(doc_open_in(w, bin)) << "the binary file's tab goes, its work stays";
    ASSERT_TRUE(doc_open_in(w, a));
    EXPECT_EQ(text_of(*doc_open_in(w, a)), "first copy");
    for (const auto& d : w.docs) {
        EXPECT_TRUE(d->restored) << d->name;
        EXPECT_TRUE(fs::exists(d->recovery_path)) << d->name;
    }
    for (const std::string& r : {r1, r2, r3, r4}) EXPECT_FALSE(fs::exists(r)) << r;
}

// Work of windows on no project (a file opened alone, untitled text) comes back when the
// editor starts again, with or without that file named on the command line; a project's
// work waits for its project.
TEST(Code_Editor_Recovery, WorkOnNoProjectComesBackAtTheNextStart) {
    for (const bool file_named : {false, true}) {
        SCOPED_TRACE(file_named ? "the file named again" : "started bare");
        Fixture f;
        const std::string lone = (f.dir.path / "lone.txt").string();
        std::ofstream(lone, std::ios::binary) << "disk\n";
        Live_Peer crashed;
        ASSERT_GT(crashed.pid, 0);
        const std::string c = std::to_string(crashed.pid);
        auto left_alone = [&](std::string_view name, std::string_view path, std::string_view doc_name,
                              std::string_view text) {
            const std::string p = join(recovery_dir(), name);
            std::ofstream(p, std::ios::binary) << recovery_text("", path, doc_name, text);
            return p;
        };
        const std::string file_work = left_alone(c + "-1", lone, "lone.txt", "edited alone\n");
        const std::string untitled = left_alone(c + "-2", "", "Untitled 2", "scratch");
        const std::string project_work = f.left(c + "-3", f.file("p.txt", "p\n"), "p.txt", "project work");
        crashed.kill9();

        g_args() = file_named ? std::vector<std::string>{lone} : std::vector<std::string>{};
        f.driver.drive(f.s, start(f.s));
        g_args().clear();
        ASSERT_EQ(f.s.windows.size(), 1u);
        Win& w = *f.s.windows[0];
        EXPECT_TRUE(w.folder.empty());
        ASSERT_EQ(w.docs.size(), 2u);
        const Doc* dl = doc_open_in(w, lone);
        ASSERT_TRUE(dl);
        EXPECT_EQ(text_of(*dl), "edited alone\n");
        EXPECT_TRUE(dl->restored);
        EXPECT_TRUE(doc_modified(*dl));
        const Doc* du = doc_named(w, "Untitled 2");
        ASSERT_TRUE(du);
        EXPECT_EQ(text_of(*du), "scratch");
        EXPECT_TRUE(du->restored);
        for (const Doc* d : {dl, du})
            EXPECT_TRUE(recovery_parse(read(d->recovery_path)).has_value()) << "written again under this process";
        EXPECT_FALSE(fs::exists(file_work));
        EXPECT_FALSE(fs::exists(untitled));
        EXPECT_TRUE(fs::exists(project_work));
    }
}

}  // namespace
}  // namespace veska_code::recovery_test
