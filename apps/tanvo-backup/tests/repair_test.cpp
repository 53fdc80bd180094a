// A table of damaged repositories, each made from the same two backups: what a restore
// says, what check --full --repair says and does, that a check after it finds the
// repository sound, and that everything whose data is still there restores whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "apps/tanvo-backup/tests/support.hpp"

namespace backuptool {
namespace {

using namespace test;
namespace fs = std::filesystem;

// What a row of the table needs in order to do its damage and to word the messages it expects. The
// config is kept as text, so that a row can put it back after spoiling it.
struct Damaged {
    std::string home, folder, recovery, config;
    backupcore::Snapshot first, second;
    std::string first_index;  // the index file the first backup wrote
    std::string top_pack;     // the data pack that alone holds docs/top.txt's data
};

// Sorted, because a folder is listed in no particular order. The names are all collected before
// the caller sees them, so it can remove the files while going through them.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Every regular file below a folder, by its path there, with its size and a sum of its bytes.
std::map<std::string, std::string> files_of(const std::string& root) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) {
            // The hash is only compared with others made in the same run, which is all that
            // std::hash promises to keep equal. Empty folders don't show up in the result.
            const std::string bytes = read_text(e.path().string());
            out[fs::relative(e.path(), root).string()] =
                std::to_string(bytes.size()) + " bytes, sum " + std::to_string(std::hash<std::string>{}(bytes));
        }
    return out;
}

// Bytes that look random but are the same for a given seed on each run. They hardly compress, so
// stored sizes stay close to n, and different seeds give files with no content in common. The
// arithmetic wraps at 32 bits, and the top byte is taken because the low bits of such a generator
// repeat quickly.
std::string text_of(std::size_t n, unsigned seed) {
    std::string out(n, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : out) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    return out;
}

// Builds the same repository for each row: a backup of four files, then a second one after
// docs/top.txt was added. Everything new in the second is due to that one file, which is what lets
// a row damage its data and nothing else.
Damaged two_backups(const std::string& name) {
    Damaged d;
    d.home = fresh_dir(name + "-home");
    write_text(d.home + "/a.txt", std::string(3000, 'a'));
    write_text(d.home + "/docs/notes.md", "notes\n");
    write_text(d.home + "/Photos/2023/b.jpg", text_of(20000, 1));
    write_text(d.home + "/music/song.ogg", text_of(40000, 2));
    // The space in the folder's name makes the tool quote it in the commands it suggests.
    d.folder = fresh_dir(name) + "/Tanvo Backups";
    d.recovery = make_repo(d.folder).recovery;
    d.config = read_text(d.folder + "/config");
    d.first = add_backup(d.folder, d.home, 1794319500);
    // This has to come before the second backup, while the folder holds just the first one's index
    // file.
    d.first_index = d.folder + "/index/" + names_in(d.folder + "/index").at(0);
    write_text(d.home + "/docs/top.txt", text_of(5000, 3));
    d.second = add_backup(d.folder, d.home, 1794319800);
    auto repo = open_repo(d.folder);
    backupcore::Reader reader(*repo);
    // The path from a file to its pack: the backup's record leads to the file's entry, the entry
    // to its chunk ids, and the index from a chunk id to the pack. The file is small enough to be
    // a single chunk, and the check holds it to that.
    auto top = backupcore::lookup(reader, d.second, "docs/top.txt");
    EXPECT_TRUE(top && top->chunks.size() == 1);
    if (top) {
        const backupcore::Loc loc = repo->index.at(*backupcore::parse_id(top->chunks[0]));
        d.top_pack = backupcore::pack_path(d.folder, repo->packs[loc.pack]);
        // If the pack held a second object, removing it would harm more than docs/top.txt, and the
        // expectations of the row that does so would be wrong.
        auto header = backupcore::read_pack_header(*repo, d.top_pack);
        EXPECT_TRUE(header && header->size() == 1) << "the pack holds top.txt alone";
    }
    return d;
}

// The kind stands in the key file as readable JSON, so the right file is found without opening the
// repository. An empty string comes back if no file has that kind.
std::string key_file_of(const Damaged& d, std::string_view kind) {
    for (auto& n : names_in(d.folder + "/keys"))
        if (read_text(d.folder + "/keys/" + n).find("\"kind\": \"" + std::string(kind) + "\"") != std::string::npos)
            return d.folder + "/keys/" + n;
    return "";
}

// One character of the config's id changed to another hexadecimal digit.
void change_config_id(const Damaged& d) {
    const std::string path = d.folder + "/config";
    std::string text = read_text(path);
    // From the member's name the search skips its four characters, quotes included, and goes on to
    // the quote that opens the value, so at is the first digit.
    const std::size_t at = text.find('"', text.find("\"id\"") + 4) + 1;
    // A 0 becomes 1 and whatever else becomes 0, so the digit does change and the id stays valid
    // hexadecimal. The config still reads as JSON, and only a comparison with the key files can
    // show the damage.
    text[at] = text[at] == '0' ? '1' : '0';
    write_text(path, text);
}

// One kind of damage with what is expected of each step. The messages are functions of the
// repository, because they hold folder names, file names and times that are known only once it has
// been made.
struct Case {
    const char* name;
    // Gets the repository by reference, and may delete files of the home folder as well.
    std::function<void(Damaged&)> harm;
    // A restore of the newest backup before the repair: its status and what it says.
    int restore_status;
    std::function<std::string(const Damaged&)> restore_says;
    // check --full --repair: its status and what it says.
    int repair_status;
    std::function<std::string(const Damaged&)> repair_says;
    bool by_recovery_key = false;             // the password's key file is what is damaged
    std::function<void(Damaged&)> put_right;  // what the user does by hand, as the message says
    bool top_lost = false;                    // docs/top.txt is gone for good
    bool newest_lost = false;                 // the newest backup's record is gone
};

std::string quoted_folder(const Damaged& d) {
    return "\"" + d.folder + "\"";
}

// Each message is a part that has to appear somewhere in the output, not the whole of it. A repair
// that leaves something lost, or can't open the repository, is expected to end with status 1, and
// one that restores everything with 0.
const Case cases[] = {
    {"IndexRemoved",
     [](Damaged& d) {
         for (auto& n : names_in(d.folder + "/index")) fs::remove(d.folder + "/index/" + n);
     },
     1,
     [](const Damaged& d) {
         return "packs on the drive aren't in the index), so what it leaves out couldn't be found. Rebuild it from the "
                "packs, then try again: tanvo-backup check " +
                quoted_folder(d) + " --repair";
     },
     0, [](const Damaged&) { return "  the index was rebuilt from the packs' own headers: 4 packs listed again"; }},
    {"IndexByteFlipped", [](Damaged& d) { flip_byte(d.first_index, 60); }, 1,
     [](const Damaged& d) { return "(an index file is damaged: " + fs::path(d.first_index).filename().string() + ")"; },
     0, [](const Damaged&) { return "  one new index replaced 2 index files"; }},
    {"SnapshotByteFlipped", [](Damaged& d) { flip_byte(d.folder + "/snapshots/" + d.second.name, 100); }, 1,
     [](const Damaged& d) { return "a backup's record doesn't open: " + d.second.name; }, 1,
     [](const Damaged& d) { return "moved to lost+found/" + d.second.name + ": that backup can't be restored"; }, false,
     nullptr, false, true},
    {"OnlyCopyRemoved",
     [](Damaged& d) {
         // The pack and the file at home go together, so the data exists nowhere any more. With
         // either one left, this would not be a loss for good.
         fs::remove(d.top_pack);
         fs::remove(d.home + "/docs/top.txt");
     },
     1, [](const Damaged&) { return "/docs/top.txt — part of it is damaged on the backup drive"; }, 1,
     [](const Damaged& d) {
         return "  the backup of " + d.second.time +
                " lost 1 file for good; its record now says so:\n    docs/top.txt\n";
     },
     false, nullptr, true},
    {"KeyFileDamaged",
     [](Damaged& d) {
         // Spoils the wrapped key itself: with a colon, a space and a quote after the name, 20
         // characters from its start is the ninth character of the value. The recovery key has a
         // file of its own, so it still opens the repository, and the repair run with it finds
         // nothing to do.
         const std::string key = key_file_of(d, "password");
         const std::string text = read_text(key);
         const std::size_t wrapped = text.find("\"wrapped\"") + 20;
         flip_byte(key, std::int64_t(wrapped));
     },
     1,
     [](const Damaged& d) {
         return "(key file " + fs::path(key_file_of(d, "password")).filename().string() + " is damaged";
     },
     0, [](const Damaged&) { return "Nothing needed repairing.\nChecked again: everything left checks out.\n"; }, true},
    {"ConfigDamaged", [](Damaged& d) { flip_byte(d.folder + "/config", 0); }, 1,
     [](const Damaged& d) {
         // The very first byte is changed, so the parser gives up at byte 0. Without its config
         // the repository can't be opened, and the repair can only say so with the same message.
         // The config is then put back by hand.
         return "The backup at " + d.folder +
                " can't be opened: its config file is damaged: it isn't JSON from byte 0 on.";
     },
     1, [](const Damaged& d) { return "The backup at " + d.folder + " can't be opened: its config file is damaged"; },
     false, [](Damaged& d) { write_text(d.folder + "/config", d.config); }},
    {"ConfigIdChanged", [](Damaged& d) { change_config_id(d); }, 1,
     [](const Damaged&) { return "(the backup's config is damaged: the key files were made for the id "; }, 1,
     [](const Damaged&) { return "and its \"id\" differs in character 1"; }, false,
     [](Damaged& d) { write_text(d.folder + "/config", d.config); }},
};

class Repair_Table : public ::testing::TestWithParam<Case> {};

// The order matters: damage, a restore that reports it, the repair, the work by hand if there is
// some, then a plain check and a second restore. The first restore has to run before the repair,
// or there would be nothing left for it to report.
TEST_P(Repair_Table, SaysWhatIsWrongRepairsItAndLosesNothingWhole) {
    const Case& c = GetParam();
    Damaged d = two_backups(std::string("repair-") + c.name);
    // Taken before the damage, because a row may delete a file from the home folder too.
    const auto home_before = files_of(d.home);
    c.harm(d);
    // The password is passed on standard input, ended by a newline. The flag chooses between the
    // password and the recovery key.
    auto run_as = [&](std::vector<std::string> args, bool recovery) {
        args.insert(args.begin(), "--password-stdin");
        return run_tool(args, (recovery ? d.recovery : password) + "\n");
    };

    const std::string before = fresh_dir(std::string("repair-before-") + c.name);
    // This one uses the password in each row, also in the one where its key file is damaged, since
    // that failure is what the row expects to see.
    Ran restore = run_as({"restore", d.folder, "latest", "/", "--to", before}, false);
    EXPECT_EQ(restore.status, c.restore_status) << restore.out << restore.err;
    // Both streams are searched together, so the table needn't say which of them a message is
    // written to.
    EXPECT_NE((restore.out + restore.err).find(c.restore_says(d)), std::string::npos) << restore.out << restore.err;

    Ran repair = run_as({"check", d.folder, "--full", "--repair"}, c.by_recovery_key);
    EXPECT_EQ(repair.status, c.repair_status) << repair.out << repair.err;
    EXPECT_NE((repair.out + repair.err).find(c.repair_says(d)), std::string::npos) << repair.out << repair.err;
    if (c.put_right) c.put_right(d);

    // Without --repair, so it shows what the repair left behind and can't mend more itself.
    Ran again = run_as({"check", d.folder, "--full"}, c.by_recovery_key);
    // A file known to be lost doesn't make the check fail: the record says so by now, and the
    // repository agrees with it.
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_NE(again.out.find("Everything checks out."), std::string::npos) << again.out;
    if (c.top_lost) EXPECT_NE(again.out.find("  lost: docs/top.txt\n"), std::string::npos) << again.out;

    // Whatever still has its data comes back whole.
    const std::string after = fresh_dir(std::string("repair-after-") + c.name);
    Ran restored = run_as({"restore", d.folder, "latest", "/", "--to", after}, c.by_recovery_key);
    // The file is missing for either of two reasons. Its data may be lost, or the newest record is
    // gone, and then latest means the first backup, which was made before docs/top.txt was
    // written.
    auto expected = home_before;
    if (c.top_lost || c.newest_lost) expected.erase("docs/top.txt");
    EXPECT_EQ(files_of(after), expected);
    // Only the first of those makes the restore end with 1. Going back to the older backup
    // restores all that this backup has, so it ends with 0.
    EXPECT_EQ(restored.status, c.top_lost ? 1 : 0) << restored.out << restored.err;
    if (c.top_lost)
        EXPECT_NE(restored.out.find("docs/top.txt — its data was lost on the backup drive (a repair found it gone)"),
                  std::string::npos)
            << restored.out;
}

// The row's name ends up in the test's name, where GoogleTest takes only letters, digits and
// underscores, and each must be different. It also goes into the folder names, which keeps the
// rows apart on disk.
INSTANTIATE_TEST_SUITE_P(Damage, Repair_Table, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Every file of a backup, by its path, with the ids of its chunks.
void files_with_chunks(backupcore::Reader& reader, const std::string& tree, const std::string& prefix,
                       std::map<std::string, std::vector<std::string>>& out) {
    // Walks the tree from its root, one call for each folder. A tree that can't be loaded is a
    // failure and ends only the call for that folder, leaving out without its files.
    auto listing = backupcore::load_tree_hex(reader, tree);
    ASSERT_TRUE(listing.has_value()) << prefix;
    for (const backupcore::Entry& e : listing->entries) {
        // The root is called with an empty prefix, so its entries get no leading slash and the
        // paths match those of files_of.
        const std::string path = prefix.empty() ? backupcore::entry_key(e) : prefix + "/" + backupcore::entry_key(e);
        if (e.kind == "d") files_with_chunks(reader, e.tree, path, out);
        if (e.kind == "f") out[path] = e.chunks;
    }
}

// The largest pack cut in half and the index removed, so that neither says where its objects
// are: a repair finds those before the cut by reading the pack from its start (stored as
// they are and compressed alike), and the files whose data they are come back whole; only
// the files with a part past the cut are lost, and said so.
TEST(Repair, APackCutInHalfWithTheIndexGoneLosesOnlyWhatWasPastTheCut) {
    const std::string home = fresh_dir("cut-home");
    // Odd numbers are random bytes that stay as they are, even ones long runs of a single letter
    // that compress well, so the pack holds objects of both kinds. The random tail and the growing
    // lengths keep the contents distinct.
    for (int i = 0; i < 40; ++i) {
        const std::string name = home + "/docs/file-" + std::to_string(i) + (i % 2 ? ".bin" : ".txt");
        write_text(name, i % 2
                             ? text_of(2000 + std::size_t(i) * 1500, unsigned(i))
                             : std::string(1000 + std::size_t(i) * 900, char('a' + i % 26)) + text_of(64, unsigned(i)));
    }
    // Two large files that don't compress make sure that one pack is clearly the largest and that
    // its middle falls among real data.
    write_text(home + "/Films/a.raw", text_of(1'500'000, 7));
    write_text(home + "/Films/b.raw", text_of(1'700'000, 8));
    const auto before = files_of(home);
    const std::string folder = fresh_dir("cut") + "/Tanvo Backups";
    make_repo(folder);
    const backupcore::Snapshot snap = add_backup(folder, home, 1794319500);

    // The largest pack, what it holds before the cut, and so which files keep all their data.
    std::string largest;
    std::uintmax_t size = 0;
    for (auto& e : fs::recursive_directory_iterator(folder + "/packs"))
        if (e.is_regular_file() && e.file_size() > size) {
            size = e.file_size();
            largest = e.path().string();
        }
    std::set<std::string> in_pack, kept;
    std::map<std::string, std::vector<std::string>> files;
    {
        // The block ends the use of the repository before the files under it are cut and removed.
        auto repo = open_repo(folder);
        auto header = backupcore::read_pack_header(*repo, largest);
        ASSERT_TRUE(header.has_value());
        for (const backupcore::Pack_Entry& e : *header) {
            in_pack.insert(backupcore::hex_bytes(e.id));
            // An object survives only if its last byte is before the cut. In a pack of 1001 bytes
            // the cut is at 500: an object at 400 with 100 bytes is kept, and one at 401 with 100
            // bytes isn't. The resize below uses the same rounded half.
            if (e.offset + e.length <= size / 2) kept.insert(backupcore::hex_bytes(e.id));
        }
        backupcore::Reader reader(*repo);
        files_with_chunks(reader, snap.root, "", files);
        backupcore::repo_close(repo);
    }
    auto expected = before;
    // A single chunk past the cut is enough to lose a file. Chunks in other packs don't count
    // against it, and erasing the same path twice does no harm.
    for (const auto& [path, chunks] : files)
        for (const std::string& c : chunks)
            if (in_pack.contains(c) && !kept.contains(c)) expected.erase(path);
    // Without these two the test could pass with nothing kept or nothing lost, and would prove
    // nothing.
    ASSERT_GT(kept.size(), 2u) << "the cut keeps some of the pack";
    ASSERT_LT(expected.size(), before.size()) << "the cut loses some of it";
    // The shorter file no longer has the list of its objects that read_pack_header gave above, and
    // with the index gone too, reading from the start is the way left to find them.
    fs::resize_file(largest, size / 2);
    for (auto& e : fs::directory_iterator(folder + "/index")) fs::remove(e.path());

    const Ran repair = run_open({"check", folder, "--full", "--repair"});
    EXPECT_EQ(repair.status, 1) << repair.out << repair.err;
    // The number is exact: each object that lies whole before the cut has to be found, and the one
    // the cut goes through must not be counted.
    EXPECT_NE(repair.out.find("  " + std::to_string(kept.size()) +
                              " parts found again, read from the start of packs whose own list of them was lost\n"),
              std::string::npos)
        << repair.out;
    // The same set that the restore is compared with below, counted here, so the message and the
    // result have to agree.
    EXPECT_NE(repair.out.find("lost " + std::to_string(before.size() - expected.size()) + " files for good"),
              std::string::npos)
        << repair.out;
    const Ran again = run_open({"check", folder, "--full"});
    // As in the table, losses that are on record leave the repository sound.
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    const std::string after = fresh_dir("cut-after");
    (void)run_open({"restore", folder, "latest", "/", "--to", after});
    // The status of the restore isn't looked at, as files are missing by design. What counts is
    // that the others are there with the same bytes, and that no lost file comes back in part.
    EXPECT_EQ(files_of(after), expected);
}

}  // namespace
}  // namespace backuptool
