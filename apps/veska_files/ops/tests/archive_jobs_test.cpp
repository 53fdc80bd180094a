// Archives as jobs on real files: member names cleaned, hostile archives (made by a small
// Python script) writing nothing outside the destination, results put in place under free
// names, damaged archives keeping no half-written member, and a round trip through every
// kind of archive the compress job writes, both ways: packed by Files and taken apart by the
// outside programs (bsdtar, unzip, tar), and packed by them (bsdtar, 7z, zip) and taken apart
// by Files, each checked by diff.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>
#include <thread>

#include "apps/veska_files/listing/listing.hpp"
#include "apps/veska_files/ops/archives.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace veska_files::archive_jobs_test {
namespace {

// Checks the two functions that decide what a member or a result is called, each with a table of
// inputs and expected parts.
TEST(Archive_Names, CleaningAndSplitting) {
    struct Clean {
        std::string_view raw, name;
        Name_Verdict verdict;
    };
    // A ".." part is refused wherever it stands, even in "a/..", which would end inside the
    // folder; dots that are only part of a longer name are fine. Leading, doubled and trailing
    // slashes and "." parts just drop out, and a name with nothing left is skipped. The "a\0b" row
    // gives its length, because a plain literal would end at the zero byte.
    const Clean cleans[] = {
        {"/etc/passwd", "etc/passwd", Name_Verdict::Ok},
        {"a//./b/", "a/b", Name_Verdict::Ok},
        {"../x", "", Name_Verdict::Refuse},
        {"a/../../x", "", Name_Verdict::Refuse},
        {"a/..", "", Name_Verdict::Refuse},
        {"./", "", Name_Verdict::Skip},
        {"", "", Name_Verdict::Skip},
        {"__MACOSX/._a.jpg", "", Name_Verdict::Skip},
        {"docs/__MACOSX/x", "docs/__MACOSX/x", Name_Verdict::Ok},
        {std::string_view("a\0b", 3), "", Name_Verdict::Refuse},
        {"..a/b..", "..a/b..", Name_Verdict::Ok},
    };
    for (const Clean& c : cleans) {
        const Clean_Name got = arc_clean_name(c.raw);
        EXPECT_EQ(got.verdict, c.verdict) << c.raw;
        EXPECT_EQ(got.name, c.name) << c.raw;
    }
    struct Split {
        std::string_view name, stem, ext;
    };
    // A ".tar" before the last extension belongs to it, in capitals too, but only when a stem
    // remains: ".tar.gz" splits into ".tar" and ".gz". In "a.tar.gz.part" the last extension isn't
    // a compression, so it stands alone.
    const Split splits[] = {
        {"photos.tar.gz", "photos", ".tar.gz"}, {"my.tar.files.zip", "my.tar.files", ".zip"},
        {"a.tar.gz.part", "a.tar.gz", ".part"}, {".tar.gz", ".tar", ".gz"},
        {"README", "README", ""},               {"Photos.TAR.GZ", "Photos", ".TAR.GZ"},
        {".bashrc", ".bashrc", ""},
    };
    for (const Split& c : splits) {
        const Name_Split got = arc_split_ext(c.name);
        EXPECT_EQ(got.stem, c.stem) << c.name;
        EXPECT_EQ(got.ext, c.ext) << c.name;
    }
}

// The shell line's exit status.
int sh(const std::string& line) {
    // std::system returns a wait status, not the exit code. A shell ended by a signal gives -1,
    // which equals none of the codes the tests expect.
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a Python script (tarfile and zipfile make the hostile archives).
void py(const fs::path& dir, const std::string& script) {
    // The script goes through a file, so its own quotes needn't survive the shell. make.py stays
    // in `dir`, and tests that list that folder have to expect it.
    const fs::path file = dir / "make.py";
    std::ofstream(file) << script;
    ASSERT_EQ(sh("python3 '" + file.string() + "'"), 0) << script;
}

// A file that can't be opened reads as an empty string, so comparing with some text also checks
// that the file exists.
std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
    // directory_iterator has no set order; sorting makes the comparison with a written list
    // possible. Hidden names are included, so leftover temporary folders show up.
    std::ranges::sort(out);
    return out;
}

// Raised for each job the helpers start, so no two jobs in this program share a record. The tests
// pass 0 to extract_one for an extraction without a record.
std::int64_t next_id = 5000;

// Runs a transfer to its end on the calling thread and returns its last view. The record has to be
// inserted first, for the worker to report into, and copied out before job_remove. A job that
// asked for a password would block here; extract_answering and Asking_Job are for those.
Job_View run(FS_Op op, std::vector<std::string> srcs, std::string dst, Transfer_Extra extra = {}) {
    const std::int64_t id = ++next_id;
    job_insert(id, op, "test");
    Transfer_Args a{.id = id, .op = op, .srcs = std::move(srcs), .dst = std::move(dst), .extra = std::move(extra)};
    (void)run_transfer(a);
    Job_View out;
    for (Job_View& v : jobs_snapshot())
        if (v.id == id) out = v;
    job_remove(id);
    return out;
}

TEST(Extract, HostileMembersWriteNothingOutside) {
    testkit::Temp_Dir t("files-hostile");
    const fs::path out = t.path / "outside", dst = t.path / "dst";
    // `outside` lies beside `dst`, so a member that climbs out or goes through a link has a real
    // place to land, and a file there to overwrite.
    fs::create_directories(out);
    fs::create_directories(dst);
    testing::put((out / "victim").string(), "untouched");
    // The members come in pairs where order matters. "l" is a link to the outside folder and "l/f"
    // then tries to write through it; "l2" links to the victim, "hl" is a hard link to "l2", and
    // the second "hl" carries data that would land in the victim if the link were followed. The
    // names with ".." and the leading slash try the direct way.
    py(t.path, R"(
import io, tarfile
def data(t, name, body):
    i = tarfile.TarInfo(name); i.size = len(body); t.addfile(i, io.BytesIO(body))
def link(t, name, kind, to):
    i = tarfile.TarInfo(name); i.type = kind; i.linkname = to; t.addfile(i)
with tarfile.open(')" + (t.path / "hostile.tar").string() +
                    R"(', 'w', format=tarfile.GNU_FORMAT) as t:
    data(t, 'good.txt', b'good')
    data(t, '../escape.txt', b'out')
    data(t, '../../escape2.txt', b'out')
    data(t, '/abs/path.txt', b'abs')
    link(t, 'l', tarfile.SYMTYPE, ')" + out.string() + R"(')
    data(t, 'l/f', b'through the link')
    link(t, 'h', tarfile.LNKTYPE, '../../victim')
    link(t, 'l2', tarfile.SYMTYPE, ')" + (out / "victim").string() + R"(')
    link(t, 'hl', tarfile.LNKTYPE, 'l2')
    data(t, 'hl', b'written through a hard link')
    data(t, '__MACOSX/._good.txt', b'fork')
)");
    // Job id 0 has no record in the job table, so the result is judged by the returned note and by
    // what is on the disk.
    const Extracted x = extract_one(0, (t.path / "hostile.tar").string(), dst.string(), "", {});
    EXPECT_FALSE(x.stopped);
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"victim"}));
    EXPECT_EQ(text_of(out / "victim"), "untouched");
    // Counted from dst, one step up is t.path and two steps up is its parent. One step up from the
    // folder "hostile" would be dst itself, which the listing of dst below covers.
    EXPECT_FALSE(fs::exists(t.path / "escape.txt"));
    EXPECT_FALSE(fs::exists(t.path.parent_path() / "escape2.txt"));
    // several top-level items: a folder named after the archive
    EXPECT_EQ(names_in(dst), (std::vector<std::string>{"hostile"}));
    EXPECT_EQ(text_of(dst / "hostile/good.txt"), "good");
    // The leading slash is dropped and the member kept, so an absolute path ends up under the
    // result's folder.
    EXPECT_EQ(text_of(dst / "hostile/abs/path.txt"), "abs");
    EXPECT_FALSE(fs::exists(dst / "hostile/__MACOSX"));
    // The note gives a count and then the reason for the first member refused. Only the ending and
    // the words after the number are compared, so the exact count isn't fixed here.
    EXPECT_TRUE(x.note.ends_with(
        "couldn't come out \u00b7 \u201c../escape.txt\u201d would land outside the folder, so it was left in"))
        << x.note;
    EXPECT_TRUE(x.note.find(" items couldn't come out") != std::string::npos) << x.note;
}

TEST(Extract, HardLinksOutsideAreRefusedWithTheirWords) {
    testkit::Temp_Dir t("files-hardlink");
    py(t.path, R"(
import io, tarfile
with tarfile.open(')" + (t.path / "h.tar").string() + R"(', 'w') as t:
    i = tarfile.TarInfo('h'); i.type = tarfile.LNKTYPE; i.linkname = '../x'; t.addfile(i)
)");
    const Extracted x = extract_one(0, (t.path / "h.tar").string(), t.path.string(), "", {});
    // With a single member refused, the note is that member's reason alone, without a count.
    EXPECT_EQ(x.note, "\u201ch\u201d links outside the folder, so it was left in");
    // The archive is extracted beside itself, so the listing also shows that no empty result
    // folder was left.
    EXPECT_EQ(names_in(t.path), (std::vector<std::string>{"h.tar", "make.py"}));
}

TEST(Extract, ResultsArePutInPlaceUnderFreeNames) {
    testkit::Temp_Dir t("files-results");
    const fs::path src = t.path / "src", dst = t.path / "dst";
    fs::create_directories(dst);
    testing::put((src / "photos/a.jpg").string(), "jpeg");
    testing::put((src / "two/a.txt").string(), "a");
    testing::put((src / "two/b.txt").string(), "b");
    testing::put((src / "one/readme.txt").string(), "read me");
    testing::put((src / "notes.txt").string(), "notes");
    fs::create_directories(src / "mac/__MACOSX");
    testing::put((src / "mac/__MACOSX/._x").string(), "fork");
    // xz -k keeps notes.txt and makes a compressed single file that isn't a tar. t.zip is plain
    // text under an archive's name, so it has to be recognised by content. mac.zip holds only
    // members that are skipped.
    ASSERT_EQ(sh("cd '" + src.string() + "' && zip -qr ../photos.zip photos && cd two && zip -q ../../two.zip a.txt b.txt"
                 " && cd ../one && zip -q ../../readme.zip readme.txt && cd ../mac && zip -qr ../../mac.zip __MACOSX"
                 " && cd .. && xz -k notes.txt && mv notes.txt.xz .. && printf 'plain' > ../t.zip"),
              0);
    struct Case {
        std::string archive, note;
        std::vector<std::string> after;  // what dst holds afterwards
    };
    // The cases run in order into the same folder, so each `after` includes the results of those
    // before it. The second photos.zip finds "photos" taken and becomes "photos 2". One top-level
    // item comes out under its own name, while the two files of two.zip get a folder named after
    // the archive.
    const Case cases[] = {
        {"photos.zip", "", {"photos"}},
        {"photos.zip", "", {"photos", "photos 2"}},
        {"two.zip", "", {"photos", "photos 2", "two"}},
        {"readme.zip", "", {"photos", "photos 2", "readme.txt", "two"}},
        {"notes.txt.xz", "", {"notes.txt", "photos", "photos 2", "readme.txt", "two"}},
        {"mac.zip", "There's nothing in it", {"notes.txt", "photos", "photos 2", "readme.txt", "two"}},
        {"t.zip", "It isn't an archive Files can open", {"notes.txt", "photos", "photos 2", "readme.txt", "two"}},
    };
    for (const Case& c : cases) {
        const Extracted x = extract_one(0, (t.path / c.archive).string(), dst.string(), "", {});
        EXPECT_EQ(x.note, c.note) << c.archive;
        EXPECT_EQ(names_in(dst), c.after) << c.archive;  // no temporary folder left either
    }
    EXPECT_EQ(text_of(dst / "photos 2/a.jpg"), "jpeg");
    EXPECT_EQ(text_of(dst / "two/b.txt"), "b");
    EXPECT_EQ(text_of(dst / "notes.txt"), "notes");
    // picked members come out under their own names
    const Extracted x = extract_one(0, (t.path / "photos.zip").string(), dst.string(), "", {"photos/a.jpg"});
    EXPECT_EQ(x.note, "");
    // The picked member loses its folder: "photos/a.jpg" lands as "a.jpg" directly in dst.
    EXPECT_EQ(text_of(dst / "a.jpg"), "jpeg");
    // rfind from position 0 tests only the start of the note, so the system's words after the
    // colon may vary.
    EXPECT_EQ(extract_one(0, (t.path / "photos.zip").string(), (t.path / "gone").string(), "", {}).note.rfind(
                  "Can't extract into " + (t.path / "gone").string() + ": ", 0),
              0u);
}

TEST(Extract, ADamagedArchiveKeepsWhatCameOutButNoHalfMember) {
    testkit::Temp_Dir t("files-damaged");
    const fs::path dst = t.path / "dst";
    fs::create_directories(dst);
    // first.txt and its header take 1024 bytes and the header of second.bin 512 more. Half of an
    // archive a little over 1 MiB therefore ends well inside the data of second.bin. Random bytes
    // are used for the content.
    py(t.path, R"(
import io, os, tarfile
with tarfile.open(')" + (t.path / "whole.tar").string() + R"(', 'w') as t:
    for name, body in (('first.txt', b'first'), ('second.bin', os.urandom(1 << 20))):
        i = tarfile.TarInfo(name); i.size = len(body); t.addfile(i, io.BytesIO(body))
data = open(')" + (t.path / "whole.tar").string() + R"(', 'rb').read()
open(')" + (t.path / "cut.tar").string() + R"(', 'wb').write(data[:len(data) // 2])
)");
    const Extracted x = extract_one(0, (t.path / "cut.tar").string(), dst.string(), "", {});
    // Only the end of the note is compared; what comes before the dash is the reader's own
    // description of the damage.
    EXPECT_TRUE(x.note.ends_with(" \u2014 what came out before that is in \u201cfirst.txt\u201d")) << x.note;
    EXPECT_EQ(names_in(dst), (std::vector<std::string>{"first.txt"}));  // second.bin was cut short
    EXPECT_EQ(text_of(dst / "first.txt"), "first");

    // a job of three archives, one of them damaged, extracting beside each
    const fs::path beside = t.path / "beside";
    fs::create_directories(beside);
    // a.txt is packed into both zips and then removed, so that each a.txt seen afterwards came out
    // of an archive.
    testing::put((beside / "a.txt").string(), "a");
    ASSERT_EQ(sh("cd '" + beside.string() + "' && zip -q x.zip a.txt && zip -q y.zip a.txt && rm a.txt && cp ../cut.tar ."),
              0);
    // An empty destination puts each result in its archive's own folder. The damaged archive
    // stands in the middle to show that the one after it is still extracted.
    const Job_View v = run(FS_Op::Extract,
                           {(beside / "x.zip").string(), (beside / "cut.tar").string(), (beside / "y.zip").string()}, "");
    EXPECT_EQ(v.state, Job_State::Failed);
    EXPECT_TRUE(v.message.starts_with("1 of 3 archives didn't come out whole \u00b7 cut.tar: ")) << v.message;
    // x.zip takes the name a.txt first, so the same member of y.zip becomes "a 2.txt". The whole
    // member of the cut archive is kept, although the job as such failed.
    EXPECT_EQ(names_in(beside), (std::vector<std::string>{"a 2.txt", "a.txt", "cut.tar", "first.txt", "x.zip", "y.zip"}));
}

TEST(Extract, AZipBombOnAFullDiskLeavesNothingBehind) {
    testkit::Temp_Dir t("files-bomb");
    const std::string bomb = (t.path / "bomb.zip").string();
    // 256 MiB of zeros packed into a few hundred kilobytes, after a small member
    py(t.path, R"(
import zipfile
with zipfile.ZipFile(')" + bomb + R"(', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('small.txt', 'small')
    with z.open('zeros.bin', 'w') as f:
        for i in range(256): f.write(bytes(1 << 20))
)");
    // Makes sure the zeros really were compressed: the limit is 2 MiB for 256 MiB of content.
    ASSERT_LT(fs::file_size(bomb), 2u << 20);
    const fs::path small = t.path / "small";
    fs::create_directories(small);
    // `small` gets 8 MiB of room, far less than the 256 MiB that zeros.bin grows to, so writing
    // fails part way through. Unlike with a damaged archive, small.txt, which came out before
    // that, must not stay either. The outcome comes back as a number, and the note is printed when
    // it differs.
    const int code = testing::in_mount_child(small, "size=8m", [&] {
        const Extracted x = extract_one(0, bomb, small.string(), "", {});
        if (x.note != "There isn't enough space on the disk") {
            std::fprintf(stderr, "the note: %s; placed %s\n", x.note.c_str(), x.placed.c_str());
            return 1;
        }
        if (!fs::is_empty(small)) return 2;  // no temporary folder, no member of what came out
        return 0;
    });
    // A machine that doesn't allow the mount says nothing about the extraction, so the test is
    // skipped there instead of failed.
    if (code == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(code, 0) << "1 the words, 2 something left";
}

// A tree with text, binary data, a link, an empty folder and a hidden file.
void make_tree(const fs::path& root) {
    testing::put((root / "a.txt").string(), "alpha\n");
    testing::put((root / ".hidden").string(), "h");
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string bin(300'000, '\0');
    for (char& c : bin) c = char(rng());
    testing::put((root / "sub/b.bin").string(), bin);
    testing::put((root / "sub/deeper/c é.txt").string(), "unicode name");
    fs::create_directories(root / "empty");
    // The target is relative, so the link means the same in each folder the tree is unpacked into.
    fs::create_symlink("a.txt", root / "link");
}

// An Extract job of `archive` into `dst`, its password question (if any) answered once
// with `password`.
Job_View extract_answering(const fs::path& archive, const fs::path& dst, std::string_view password) {
    // run_transfer waits for the answer to its password question, so it runs on a thread of its
    // own while this one watches the job table.
    const std::int64_t id = ++next_id;
    job_insert(id, FS_Op::Extract, "test");
    std::atomic<bool> done = false;
    std::thread worker([&] {
        Transfer_Args a{.id = id, .op = FS_Op::Extract, .srcs = {archive.string()}, .dst = dst.string()};
        (void)run_transfer(a);
        done = true;
    });
    // Limits the answer to one: a question asked again after a wrong password stays open until the
    // wait runs out, which the caller then sees as a job that didn't end as Done.
    bool answered = false;
    testkit::wait_for([&] {
        if (done) return true;
        for (const Job_View& v : jobs_snapshot())
            if (v.id == id && v.pass_asking && !answered) {
                job_answer_password(id, true, password);
                answered = true;
            }
        return false;
    });
    // This must come before join, which would otherwise wait for a worker that is itself waiting
    // for an answer.
    if (!done) job_cancel(id);  // asked again: a failed check, the worker let go
    worker.join();
    Job_View out;
    for (Job_View& v : jobs_snapshot())
        if (v.id == id) out = v;
    job_remove(id);
    return out;
}

// Goes through each kind twice: packed here and unpacked by both sides, then packed by an outside
// program and unpacked here. Since each direction has an independent partner, a mistake made alike
// in packing and unpacking would still show.
TEST(Compress, EveryKindComesBackTheSame) {
    testkit::Temp_Dir t("files-roundtrip");
    const fs::path tree = t.path / "tree";
    make_tree(tree);
    struct Case {
        Arc_Format format;
        std::string file, password;
        std::string pack;                  // an outside program packing `tree` into the file named after it
        std::vector<std::string> oracles;  // outside programs extracting it into the current folder
        std::string left_in;               // what Files leaves in the outside program's archive
    };
    const Case cases[] = {
        {Arc_Format::Zip, "out.zip", "", "bsdtar -caf", {"unzip -q", "bsdtar -xf"}},
        // Files locks with AES, which unzip can't read; zip itself locks the old way
        {Arc_Format::Zip_Locked, "locked.zip", "hunter2", "zip -q -r -y -P hunter2",
         {"bsdtar --passphrase hunter2 -xf"}, "link"},
        {Arc_Format::Seven_Z, "out.7z", "", "7z a -snl -bd -bso0", {"bsdtar -xf"}},
        {Arc_Format::Tar_Gz, "out.tar.gz", "", "bsdtar -caf", {"tar -xzf", "bsdtar -xf"}},
        {Arc_Format::Tar_Xz, "out.tar.xz", "", "bsdtar -caf", {"tar -xJf", "bsdtar -xf"}},
        {Arc_Format::Tar_Zst, "out.tar.zst", "", "bsdtar -caf", {"bsdtar -xf"}},
        {Arc_Format::Tar_Bz2, "out.tar.bz2", "", "bsdtar -caf", {"bsdtar -xf"}},
    };
    // With --no-dereference links are compared as links, so one that came out as a copy of its
    // target counts as a difference. `but` is a name left out of the comparison, wherever it
    // stands in the tree.
    const auto same_tree = [&](const fs::path& got, const std::string& but = "") {
        return sh("diff -r --no-dereference " + (but.empty() ? "" : "-x '" + but + "' ") + "'" + tree.string() +
                  "' '" + got.string() + "'") == 0;
    };
    for (const Case& c : cases) {
        // packed by Files, taken apart by Files and by the outside programs
        const fs::path archive = t.path / c.file;
        Transfer_Extra extra{.format = c.format};
        for (char ch : c.password) extra.password.push_back(std::uint8_t(ch));
        const Job_View v = run(FS_Op::Compress, {tree.string()}, archive.string(), std::move(extra));
        // The rest of the loop reads this archive, so the test ends here if it wasn't made.
        ASSERT_EQ(v.state, Job_State::Done) << c.file << ": " << v.message;
        ASSERT_TRUE(fs::exists(archive)) << c.file;
        const fs::path mine = t.path / ("mine-" + c.file);
        fs::create_directories(mine);
        // For a kind without a password no question comes up, and the helper simply waits for the
        // worker to end.
        const Job_View x = extract_answering(archive, mine, c.password);
        EXPECT_EQ(x.state, Job_State::Done) << c.file << ": " << x.message;
        EXPECT_TRUE(same_tree(mine / "tree")) << c.file;
        for (const std::string& oracle : c.oracles) {
            const fs::path theirs = t.path / "theirs";
            // "theirs" is used again for each program and kind. Without clearing it, files from
            // the previous one could hide that this one wrote nothing.
            fs::remove_all(theirs);
            fs::create_directories(theirs);
            EXPECT_EQ(sh("cd '" + theirs.string() + "' && " + oracle + " '" + archive.string() + "'"), 0)
                << c.file << " by " << oracle;
            EXPECT_TRUE(same_tree(theirs / "tree")) << c.file << " by " << oracle;
        }
        // packed by an outside program, taken apart by Files
        const fs::path packed = t.path / "packed" / c.file, back = t.path / ("back-" + c.file);
        fs::create_directories(packed.parent_path());
        fs::create_directories(back);
        // Packing runs in t.path with the relative name "tree", so the members begin with "tree/"
        // as in the archives Files makes.
        ASSERT_EQ(sh("cd '" + t.path.string() + "' && " + c.pack + " '" + packed.string() + "' tree"), 0)
            << c.file << " by " << c.pack;
        const Job_View y = extract_answering(packed, back, c.password);
        EXPECT_TRUE(same_tree(back / "tree", c.left_in)) << c.file << " by " << c.pack;
        // Only the locked zip has something left in. For the others the whole tree must match and
        // the job must end as Done.
        if (c.left_in.empty()) {
            EXPECT_EQ(y.state, Job_State::Done) << c.file << " by " << c.pack << ": " << y.message;
            continue;
        }
        // zip encrypts a link's target too, which libarchive gives back still encrypted
        EXPECT_EQ(y.state, Job_State::Failed) << c.file;
        EXPECT_NE(y.message.find("\u201ctree/" + c.left_in + "\u201d is a link locked with a password, so it was left in"),
                  std::string::npos)
            << y.message;
        // symlink_status looks at the link itself. A plain exists would follow a broken link and
        // report false, although the link was there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(back / "tree" / c.left_in))) << "no link to nowhere";
    }
    // a taken name: the next numbered one; no part file is left beside it
    const Job_View again = run(FS_Op::Compress, {tree.string()}, (t.path / "out.tar.gz").string(),
                               {.format = Arc_Format::Tar_Gz});
    EXPECT_EQ(again.state, Job_State::Done);
    // The number goes before the whole ".tar.gz", so "out.tar.gz" is followed by "out 2.tar.gz"
    // and not by "out.tar 2.gz".
    EXPECT_TRUE(fs::exists(t.path / "out 2.tar.gz"));
    for (const auto& e : fs::directory_iterator(t.path))
        EXPECT_EQ(e.path().filename().string().find(".tf-part-"), std::string::npos) << e.path();
}

TEST(Compress, ALockedZipNeedsItsPassword) {
    testkit::Temp_Dir t("files-locked");
    testing::put((t.path / "secret.txt").string(), "the plans");
    Transfer_Extra extra{.format = Arc_Format::Zip_Locked};
    for (char c : std::string_view("hunter2")) extra.password.push_back(std::uint8_t(c));
    const fs::path zip = t.path / "locked.zip";
    ASSERT_EQ(run(FS_Op::Compress, {(t.path / "secret.txt").string()}, zip.string(), std::move(extra)).state,
              Job_State::Done);
    // the names are readable, the data is not without the password
    EXPECT_EQ(sh("unzip -l '" + zip.string() + "' | grep -q secret.txt"), 0);
    // grep ends with 1 when it read the file and found nothing, and with 2 when it couldn't read
    // it, so expecting exactly 1 also proves that the archive was read.
    EXPECT_EQ(sh("grep -q 'the plans' '" + zip.string() + "'"), 1);
    const fs::path dst = t.path / "dst";
    fs::create_directories(dst);
    // with no job record nobody can be asked: the extraction stops and keeps nothing
    const Extracted x = extract_one(0, zip.string(), dst.string(), "", {});
    // A password nobody can give counts as stopped, not as failed.
    EXPECT_TRUE(x.stopped);
    EXPECT_TRUE(names_in(dst).empty());  // no member looking whole, no temporary folder
}

TEST(Compress, TheDialogsNamesAndProposals) {
    struct Named {
        std::string_view typed, name;
    };
    // Blanks at the ends and a known archive extension in either case are removed. ".zip" is kept,
    // because nothing would be left of it. An empty result marks a name that can't be used: one
    // with a slash, one of only dots or one of only blanks.
    const Named named[] = {
        {"  My Stuff.ZIP ", "My Stuff"}, {"photos.tar.gz", "photos"}, {"photos.zip", "photos"},
        {".zip", ".zip"},                {"a/b", ""},                 {"..", ""},
        {"   ", ""},                     {"report", "report"},
    };
    for (const Named& c : named) {
        Window w;
        veska::text_set(w.compress_field, c.typed);
        EXPECT_EQ(compress_name(w), c.name) << c.typed;
    }
    testkit::Temp_Dir t("files-compress-dialog");
    testing::put((t.path / "notes.txt").string(), "n");
    testing::put((t.path / "old.tar.gz").string(), "o");
    fs::create_directories(t.path / "photos.2024");
    State s;
    s.theme.motion.reduce = true;
    s.spare_win = std::make_unique<Window>();
    win_add(s, t.path.string(), "");
    testing::settle(s, load(s));
    const std::vector<std::string> rows = testing::row_names(s);
    // Selects the one row with this name, opens the compress dialog and returns the name it
    // proposes. `rows` is in the order of the window's rows, so a position in it is the row
    // number.
    auto only = [&](std::string_view name) {
        s.win->selection.rows.clear();
        s.win->selection.rows.insert(std::int64_t(std::ranges::find(rows, name) - rows.begin()));
        testing::settle(s, update(s, Msg(msg::Compress_Sel{})));
        return std::string(veska::text_view(s.win->compress_field));
    };
    EXPECT_EQ(only("notes.txt"), "notes");
    EXPECT_EQ(only("old.tar.gz"), "old");
    // This is a folder, so ".2024" is part of its name and not an extension, unlike the ".txt" of
    // a file.
    EXPECT_EQ(only("photos.2024"), "photos.2024");
    // With several items selected no single name fits, so the proposal is the general one.
    for (std::size_t r = 0; r < rows.size(); ++r) s.win->selection.rows.insert(std::int64_t(r));
    testing::settle(s, update(s, Msg(msg::Compress_Sel{})));
    EXPECT_EQ(veska::text_view(s.win->compress_field), "Archive");
    EXPECT_EQ(s.win->compress_paths.size(), 3u);
    testing::settle(s, update(s, Msg(msg::Compress_Format{Arc_Format::Zip_Locked})));
    // A locked zip without a password starts no job and leaves the dialog open. Choosing a kind
    // without a lock then lets the same dialog go on.
    EXPECT_EQ(testing::settle(s, update(s, Msg(msg::Compress_Go{}))).jobs, 0);  // no password yet
    EXPECT_TRUE(s.win->compress_open);
    testing::settle(s, update(s, Msg(msg::Compress_Format{Arc_Format::Tar_Xz})));
    testing::settle(s, update(s, Msg(msg::Compress_Go{})));
    EXPECT_FALSE(s.win->compress_open);
    EXPECT_TRUE(fs::exists(t.path / "Archive.tar.xz"));
    // The pattern is tied to both ends of the line: the folder must be stored by its own name,
    // without the path that led to it.
    EXPECT_EQ(sh("tar -tJf '" + (t.path / "Archive.tar.xz").string() + "' | grep -q '^photos.2024/$'"), 0);
}

TEST(Extract, MembersPastedOrChosenComeOutAsAJob) {
    testkit::Temp_Dir t("files-arc-drop");
    const fs::path src = t.path / "src", into = t.path / "into";
    testing::put((src / "a.txt").string(), "a");
    testing::put((src / "b/c.txt").string(), "c");
    fs::create_directories(into);
    ASSERT_EQ(sh("cd '" + src.string() + "' && zip -qr ../p.zip a.txt b"), 0);
    const std::string zip = (t.path / "p.zip").string();
    State s = testing::state_for({into.string()});
    testing::settle(s, load(s));
    // The two members come from different levels of the archive, yet both land directly in the
    // folder shown, so "b/c.txt" becomes "c.txt".
    testing::settle(s, update(s, Msg(msg::Pasted_In{{arc_place(zip, "a.txt"), arc_place(zip, "b/c.txt")}, false, false})));
    EXPECT_EQ(text_of(into / "a.txt"), "a");
    EXPECT_EQ(text_of(into / "c.txt"), "c");
    bool titled = false;
    // The job table may hold other jobs too, so one matching label among them is enough. The label
    // counts the members and names both the archive and the folder.
    for (const Job_View& v : jobs_snapshot()) titled |= v.label == "Extracting 2 items from \u201cp.zip\u201d to into";
    EXPECT_TRUE(titled);

    // Extract to…: a file chosen is refused, a folder takes the whole archive
    s.win->selection.rows.clear();
    // Moves to the folder that holds p.zip, so that the archive itself is a row that can be
    // selected.
    testing::settle(s, go_to(s, t.path.string()));
    const std::vector<std::string> rows = testing::row_names(s);
    s.win->selection.rows.insert(std::int64_t(std::ranges::find(rows, "p.zip") - rows.begin()));
    testing::settle(s, update(s, Msg(msg::Extract_To_Ask{false})));
    ASSERT_TRUE(s.extract_to_open);
    // The archive is handed in as the chosen destination. The question closes, and the warning is
    // the only toast.
    testing::settle(s, update(s, Msg(msg::Extract_To_Picked{veska::Files{.paths = {zip}, .ok = true}})));
    EXPECT_FALSE(s.extract_to_open);
    ASSERT_EQ(s.win->toasts.size(), 1u);
    EXPECT_EQ(s.win->toasts[0].text, "\u201cp.zip\u201d isn't a folder Files can extract into.");
    testing::settle(s, update(s, Msg(msg::Extract_To_Ask{false})));
    testing::settle(s, update(s, Msg(msg::Extract_To_Picked{veska::Files{.paths = {(t.path / "into").string()}, .ok = true}})));
    // The archive has two top-level items, "a.txt" and "b", so the whole of it goes into a folder
    // "p".
    EXPECT_EQ(text_of(into / "p/b/c.txt"), "c");

    // nothing of an archive goes in the bin
    s.win->toasts.clear();
    // No job may start at all: the refusal comes as a toast before anything is read from the
    // archive.
    EXPECT_EQ(testing::settle(s, arc_drop(s, {arc_place(zip, "a.txt")}, s.bin_files)).jobs, 0);
    ASSERT_EQ(s.win->toasts.size(), 1u);
    EXPECT_EQ(s.win->toasts[0].text,
              "What's inside an archive can't go in the Rubbish Bin \u2014 it isn't a file of its own.");
}

// A locked zip of one file, made by the compress job.
fs::path locked_zip(const fs::path& dir, std::string_view password) {
    testing::put((dir / "plans.txt").string(), "the plans");
    Transfer_Extra extra{.format = Arc_Format::Zip_Locked};
    for (char c : password) extra.password.push_back(std::uint8_t(c));
    const fs::path zip = dir / "locked.zip";
    // A failed check here can't end the test, since gtest's ASSERT forms need a function that
    // returns nothing.
    EXPECT_EQ(run(FS_Op::Compress, {(dir / "plans.txt").string()}, zip.string(), std::move(extra)).state,
              Job_State::Done);
    // Removed so that a plans.txt found later can only have come out of the zip.
    fs::remove(dir / "plans.txt");
    return zip;
}

// An Extract job on a thread of its own, asked through the job table.
struct Asking_Job {
    // Set before the constructor's body runs, so the record and the thread use the same id. The
    // thread keeps `this`, so the object must stay where it is until the worker is joined.
    std::int64_t id = ++next_id;
    Job_View end;
    std::thread worker;
    Asking_Job(const fs::path& zip, const fs::path& dst) {
        // The record comes before the thread, so the job can be found in the table from its first
        // moment.
        job_insert(id, FS_Op::Extract, "test");
        worker = std::thread([this, zip, dst] {
            Transfer_Args a{.id = id, .op = FS_Op::Extract, .srcs = {zip.string()}, .dst = dst.string()};
            (void)run_transfer(a);
        });
    }
    // Waits until the job asks (with the retry wording or not).
    bool asks(bool retry) {
        // The wording has to match as well, so a first question isn't taken for a repeated one.
        // False means that the time ran out.
        return testkit::wait_for([&] {
            for (const Job_View& v : jobs_snapshot())
                if (v.id == id && v.pass_asking && v.pass_retry == retry) return true;
            return false;
        });
    }
    ~Asking_Job() {
        // finish has already joined the worker in a test that went well. This is for a test left
        // early by an ASSERT, since destroying a thread that is still joinable ends the whole
        // program.
        if (!worker.joinable()) return;
        job_cancel(id);  // a failed check: the worker is let go of its question
        worker.join();
    }
    Job_View finish() {
        // Joining first makes the view read below the job's last one; the record is removed only
        // after it was copied.
        worker.join();
        for (const Job_View& v : jobs_snapshot())
            if (v.id == id) end = v;
        job_remove(id);
        return end;
    }
};

TEST(Passwords, AWrongPasswordIsAskedAgainThenTheRightOneOpensIt) {
    testkit::Temp_Dir t("files-pass");
    const fs::path zip = locked_zip(t.path, "hunter2"), dst = t.path / "dst";
    fs::create_directories(dst);
    State s = testing::state_for({t.path.string()});
    Asking_Job job(zip, dst);
    ASSERT_TRUE(job.asks(false));
    // jobs_tick brings the question from the job table into the state, where pass_job holds the id
    // of the asking job. It is needed again for the second question, as an answer puts pass_job
    // back to -1.
    jobs_tick(s);
    ASSERT_EQ(s.pass_job, job.id);
    EXPECT_EQ(testing::run(update(s, Msg(msg::Arc_Pass_Ans{true}))).jobs, 0);  // empty: the question stays
    EXPECT_EQ(s.pass_job, job.id);
    veska::text_set(s.arc_password, "nope");
    testing::run(update(s, Msg(msg::Arc_Pass_Ans{true})));
    EXPECT_EQ(s.pass_job, -1);
    // Setting the length to 0 would be enough to make the field look empty; the loop checks that
    // the four typed bytes themselves were overwritten.
    EXPECT_EQ(s.arc_password.len, 0);
    for (std::int64_t i = 0; i < 4; ++i) EXPECT_EQ(s.arc_password.data[i], 0) << i;  // where "nope" was
    // The wrong password brings the question back with the retry wording, and the job is still
    // running.
    ASSERT_TRUE(job.asks(true));
    jobs_tick(s);
    ASSERT_EQ(s.pass_job, job.id);
    veska::text_set(s.arc_password, "hunter2");
    testing::run(update(s, Msg(msg::Arc_Pass_Ans{true})));
    const Job_View end = job.finish();
    EXPECT_EQ(end.state, Job_State::Done) << end.message;
    EXPECT_EQ(text_of(dst / "plans.txt"), "the plans");
}

TEST(Passwords, DecliningOrStoppingEndsTheJobStoppedWithNothingKept) {
    testkit::Temp_Dir t("files-pass-stop");
    const fs::path zip = locked_zip(t.path, "pw"), dst = t.path / "dst";
    fs::create_directories(dst);
    {
        // Each job lives in a block of its own, so the first one is finished and its record gone
        // before the second starts on the same archive and folder.
        Asking_Job job(zip, dst);
        ASSERT_TRUE(job.asks(false));
        job_answer_password(job.id, false, "");
        EXPECT_EQ(job.finish().state, Job_State::Stopped);
    }
    {
        Asking_Job job(zip, dst);
        ASSERT_TRUE(job.asks(false));
        // Stops the job while it waits for an answer: the cancel itself has to wake the worker, or
        // finish would never return.
        job_cancel(job.id);
        const Job_View end = job.finish();
        EXPECT_EQ(end.state, Job_State::Stopped);
        EXPECT_FALSE(end.pass_asking);  // the question is withdrawn
    }
    // Checked after both jobs, so neither way of ending may leave a member or a temporary folder.
    EXPECT_TRUE(names_in(dst).empty());
}

TEST(Archive_Index, FoldersFirstAndTheirOwnTimes) {
    testkit::Temp_Dir t("files-index");
    // The order is awkward on purpose: the file comes before its folder, then the folder with its
    // own time, then the same file again with another size, and last a name that climbs out.
    py(t.path, R"(
import io, tarfile
with tarfile.open(')" + (t.path / "d.tar").string() + R"(', 'w') as t:
    i = tarfile.TarInfo('d/f'); i.size = 1; i.mtime = 100; t.addfile(i, io.BytesIO(b'x'))
    i = tarfile.TarInfo('d'); i.type = tarfile.DIRTYPE; i.mtime = 200; t.addfile(i)
    i = tarfile.TarInfo('d/f'); i.size = 2; i.mtime = 300; t.addfile(i, io.BytesIO(b'yy'))
    i = tarfile.TarInfo('../up'); i.size = 1; t.addfile(i, io.BytesIO(b'x'))
)");
    Arc_Held held = arc_index_lock((t.path / "d.tar").string());
    ASSERT_TRUE(held.index->err.empty()) << held.index->err;
    // Four members give two items: the second "d/f" is a duplicate and "../up" is refused.
    ASSERT_EQ(held.index->items.size(), 2u);
    EXPECT_EQ(held.index->items[0].path, "d");
    EXPECT_TRUE(held.index->items[0].is_dir);
    // The time is the folder's own 200 seconds in nanoseconds, not the 100 of the file that first
    // made the folder known.
    EXPECT_EQ(held.index->items[0].mtime, 200'000'000'000);
    EXPECT_EQ(held.index->items[1].path, "d/f");
    EXPECT_EQ(held.index->items[1].size, 1);  // the first of a name wins
}

}  // namespace
}  // namespace veska_files::archive_jobs_test
