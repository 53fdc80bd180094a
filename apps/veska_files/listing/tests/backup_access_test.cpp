// The backup repository's key judged from keyring answers and held, and the one shared open
// repository: opened with the key, reused, read again when a backup lands, refused with the
// wrong key, and closed after three idle minutes but never under a reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "apps/veska_files/listing/backup.hpp"
#include "apps/veska_files/listing/backup_access.hpp"
#include "apps/veska_files/listing/tests/bk_repo.hpp"
#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "apps/veska_files/thumbs/tests/fixtures.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::backup_access_test {
namespace {

namespace fs = std::filesystem;
namespace bc = backupcore;

// Compared character for character. This sentence stands both for a key the keyring does not have
// and for an Ok answer whose value is not 64 characters long, so a change of wording in the code
// has to be made here too.
constexpr std::string_view not_in_keyring =
    "This computer's key to these backups isn't in your keyring. Set the drive up again in Settings \u203a Backups to "
    "use it here.";
// Expected for a value of the right length that holds something other than hex digits.
constexpr std::string_view damaged_key =
    "This computer's key to your backups is damaged in your keyring. Set the drive up again in Settings \u203a "
    "Backups.";

// Builds a keyring answer by hand, so the tests can try any status and value without a real
// keyring. The value is copied in by iterators, which does not ask that the field be a
// std::string.
veska::Secret answer(veska::Secret_Status status, std::string value) {
    veska::Secret s;
    s.status = status;
    s.value.assign(value.begin(), value.end());
    return s;
}

TEST(Backup_Access, KeyringAnswersJudged) {
    // Two hex digits make a byte, so 64 of them fill a 32-byte key; a run of "a" must come out as
    // bytes of 0xaa, which is what key_of(0xaa) is compared with below.
    const std::string hex(64, 'a');
    struct Case {
        veska::Secret_Status status;
        std::string value;
        std::string_view want;  // empty: a key
    };
    // The length is judged before the digits: 63 or 65 characters count as no key, while 63 good
    // digits and a "g" make 64 and count as damaged. The last row carries a perfectly good key
    // under Failed, so the status must win over the value.
    const Case cases[] = {
        {veska::Secret_Status::Ok, hex, ""},
        {veska::Secret_Status::Ok, hex.substr(1), not_in_keyring},
        {veska::Secret_Status::Ok, hex + "a", not_in_keyring},
        {veska::Secret_Status::Ok, hex.substr(1) + "g", damaged_key},
        {veska::Secret_Status::Not_Found, "", not_in_keyring},
        {veska::Secret_Status::Denied, "", "Your keyring stayed locked, so your backups can't be opened."},
        {veska::Secret_Status::Locked, "", "Your keyring couldn't be asked for the key to your backups."},
        {veska::Secret_Status::No_Keyring, "", "Your keyring couldn't be asked for the key to your backups."},
        {veska::Secret_Status::Failed, hex, "Your keyring couldn't be asked for the key to your backups."},
    };
    for (const Case& c : cases) {
        Bk_Key_Answer a = bk_judge_key(answer(c.status, c.value));
        if (c.want.empty()) {
            // ASSERT rather than EXPECT, because std::get on the next line throws when the variant
            // holds the sentence instead of a key.
            ASSERT_TRUE(std::holds_alternative<bc::Key32>(a));
            EXPECT_EQ(std::get<bc::Key32>(a).b, key_of(0xaa).b);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(a)) << c.value;
            EXPECT_EQ(std::get<std::string>(a), c.want) << c.value;
        }
    }
}

TEST(Backup_Access, OpenedOnceReusedAndReadAgainWhenABackupLands) {
    Repo_Made m;
    {
        // No key has been held yet in this test. A lease can always be constructed; its user has
        // to look at got.repo for null and then finds the reason in got.err.
        Bk_Lease none;
        EXPECT_EQ(none.got.repo, nullptr);
        EXPECT_EQ(none.got.err, "Your backups can't be opened right now.");
    }
    bk_key_hold(m.root, m.key);
    // Kept only to compare addresses with the next lease. The braces around the leases matter:
    // each one is given up at its closing brace, before the next is taken.
    bc::Repo* first = nullptr;
    {
        Bk_Lease l;
        ASSERT_NE(l.got.repo, nullptr) << l.got.err;
        EXPECT_EQ(l.got.snaps->size(), 2u);
        first = l.got.repo;
    }
    {
        Bk_Lease l;
        EXPECT_EQ(l.got.repo, first) << "the open repository is kept between uses";
    }
    // Adds a third backup while the repository is still open from the earlier leases, so the next
    // lease has to notice it and not hand out the old list of two.
    m.back_up(1'700'007'200);
    {
        Bk_Lease l;
        ASSERT_NE(l.got.repo, nullptr);
        EXPECT_EQ(l.got.snaps->size(), 3u) << "a new backup is seen";
    }
    // Another key: the repository is closed, and that key doesn't open it.
    bk_key_hold(m.root, key_of(0x11));
    {
        Bk_Lease l;
        EXPECT_EQ(l.got.repo, nullptr);
        EXPECT_EQ(l.got.err, bk_wrong_key_words);
    }
    // The failed attempt must leave nothing open, neither the repository of the earlier key nor a
    // half-opened one.
    EXPECT_FALSE(bk_is_open());
    // No key any more: what was open closes.
    bk_key_hold(m.root, m.key);
    { Bk_Lease l; }
    EXPECT_TRUE(bk_is_open());
    // Dropping the key is followed by one more lease before the repository is checked: a lease
    // taken without a key is what must find the open repository and close it.
    bk_key_drop();
    EXPECT_FALSE(bk_key_get().has_value());
    { Bk_Lease l; }
    EXPECT_FALSE(bk_is_open());
}

TEST(Backup_Access, ClosedOnlyAfterThreeIdleMinutesAndNeverUnderAReader) {
    Repo_Made m;
    bk_key_hold(m.root, m.key);
    // The moment the lease is released can't be seen from here, so it is bracketed: it lies
    // between `before` and `after`. At `before` plus 180 s the idle time is therefore 180 s at
    // most, and the close must need strictly more than that.
    const std::int64_t before = bc::now_ns();
    { Bk_Lease l; }
    const std::int64_t after = bc::now_ns();
    constexpr std::int64_t three_minutes = 180'000'000'000;
    EXPECT_FALSE(bk_close_if_idle(before + three_minutes)) << "exactly 180 s idle (or less) keeps it";
    EXPECT_TRUE(bk_is_open());

    // A reader holds it: the idle close passes without waiting, and it stays open.
    std::atomic<bool> holding = false, done = false;
    // The reader takes its lease first and only then sets `holding`, so once the main thread
    // passes its wait the lease is surely out. It then keeps the lease until `done` is set.
    std::thread reader([&] {
        Bk_Lease l;
        holding = true;
        holding.notify_all();
        done.wait(false);
    });
    holding.wait(false);
    // Thirty minutes past the last release, so idle time alone would close it and only the reader
    // can be the reason for false. The call must not block either: `done` is set after it, so
    // waiting for the reader here would hang the test.
    EXPECT_FALSE(bk_close_if_idle(after + 10 * three_minutes));
    done = true;
    done.notify_all();
    reader.join();
    EXPECT_TRUE(bk_is_open());

    // Read after the join, when the reader's lease is already destroyed. The idle time is then at
    // least 180 s and 1 ns, just past the bound, whatever the exact moment of release.
    const std::int64_t released = bc::now_ns();
    EXPECT_TRUE(bk_close_if_idle(released + three_minutes + 1));
    EXPECT_FALSE(bk_is_open());
}

TEST(Backup_Access, BackupPlaceAsksTheKeyringThenLists) {
    Repo_Made m;
    State s = m.state();
    auto asked = testing::settle(s, update(s, Msg(msg::Nav_To{"backup://"})));
    // The secret is looked up by the repository's id. The window stays in its loading state until
    // the answer arrives as a Bk_Key_Got message, which the test sends by hand.
    EXPECT_EQ(asked.secrets_asked, std::vector<std::string>{"Tanvo Backups/" + m.id});
    EXPECT_TRUE(s.win->loading);
    // Asked once while the answer is out.
    EXPECT_TRUE(testing::settle(s, update(s, Msg(msg::Reload{}))).secrets_asked.empty());

    // The keyring keeps the key as hex text, so the real key is written out that way. This one
    // message has to unlock the backups and also finish the listing that was left waiting.
    const std::string hex = bc::hex_bytes(m.key.b);
    testing::settle(s, update(s, Msg(msg::Bk_Key_Got{answer(veska::Secret_Status::Ok, hex)})));
    EXPECT_TRUE(s.bk_unlocked);
    EXPECT_EQ(s.win->err, "");
    EXPECT_EQ(s.win->entries.size(), 2u);
    EXPECT_EQ(s.bk_labels.size(), 2u);

    // A key that doesn't open them is let go of; the next look asks again.
    bk_key_hold(m.root, key_of(0x33));
    testing::settle(s, update(s, Msg(msg::Reload{})));
    EXPECT_EQ(s.win->err, bk_wrong_key_words);
    EXPECT_FALSE(s.bk_unlocked);
    EXPECT_FALSE(bk_key_get().has_value());

    // Refused: the sentence stands for five seconds without asking again.
    auto again = testing::settle(s, update(s, Msg(msg::Reload{})));
    EXPECT_EQ(again.secrets_asked.size(), 1u);
    testing::settle(s, update(s, Msg(msg::Bk_Key_Got{answer(veska::Secret_Status::Denied, "")})));
    EXPECT_EQ(s.win->err, "Your keyring stayed locked, so your backups can't be opened.");
    EXPECT_TRUE(testing::settle(s, update(s, Msg(msg::Reload{}))).secrets_asked.empty());
    // Moves the time of the refusal back by 5 s and 1 ns instead of sleeping, the field being in
    // nanoseconds. The same reload that asked nothing a line earlier now asks once.
    s.bk_key_err_at -= 5'000'000'001;
    EXPECT_EQ(testing::settle(s, update(s, Msg(msg::Reload{}))).secrets_asked.size(), 1u);
}

TEST(Backup_Access, AnswerForAnEarlierDestinationAsksForTheCurrentOne) {
    State s = testing::state_for({});
    s.bk_repo_id = "new";
    // The question went out for "old", and the destination became "new" before the answer came.
    // The key in the answer is well formed, so only the mismatch of the two ids can keep it from
    // being held.
    s.bk_key_asked = "old";
    msg::Bk_Key_Got got{answer(veska::Secret_Status::Ok, std::string(64, 'b'))};
    auto r = testing::run(bk_key_got(s, got));
    EXPECT_EQ(r.secrets_asked, std::vector<std::string>{"Tanvo Backups/new"});
    EXPECT_FALSE(s.bk_unlocked);
    EXPECT_FALSE(bk_key_get().has_value());
}

TEST(Backup_Access, AnotherDestinationLetsGoOfTheKeyAndTheRepository) {
    Repo_Made m;
    State s = testing::state_for({});
    // Feeds bk_probed the result of a drive probe, with only the root and the repository id
    // differing from call to call.
    auto probed = [&](std::string root, std::string id) {
        msg::Bk_Probed p{.set_up = true, .kind = Bk_Kind::Drive, .name = "Ext", .mount = m.t.path.string(),
                         .root = std::move(root), .repo_id = std::move(id)};
        return testing::run(bk_probed(s, p));
    };
    probed(m.root, m.id);
    bk_key_hold(m.root, m.key);
    s.bk_unlocked = true;
    { Bk_Lease l; }
    // Probing again must not cost the user the key: with the same root and id no job starts, and
    // both the key and the open repository stay.
    EXPECT_EQ(probed(m.root, m.id).jobs, 0) << "the same destination changes nothing";
    EXPECT_TRUE(bk_is_open());
    EXPECT_TRUE(bk_key_get().has_value());
    probed(m.root + "2", "other");
    // Here no lease is taken in between: the change of destination itself must close the
    // repository.
    EXPECT_FALSE(bk_is_open());
    EXPECT_FALSE(bk_key_get().has_value());
    EXPECT_FALSE(s.bk_unlocked);
    EXPECT_EQ(s.bk_repo_id, "other");
}

TEST(Backup_Access, FilesTakenOutForALookWholeOrTheirStart) {
    Repo_Made m;
    // 64 MiB, or 67,108,864 bytes. One file is made exactly that long and one a byte longer, to
    // show that the limit itself is still allowed.
    constexpr std::int64_t limit = 64 << 20;
    testing::put(m.home + "/Big/exact.bin", std::string(limit, 'x'));
    testing::put(m.home + "/Big/over.bin", std::string(limit + 1, 'y'));
    testing::put(m.home + "/long.txt", std::string(20'000, 't'));
    m.back_up(1'700'010'000);
    const std::string scratch = (m.t.path / "run").string();
    fs::create_directories(scratch);
    // Sends the scratch copies into this test's own folder, where their names can be checked and
    // anything left behind is seen.
    testkit::Env_Guard run("XDG_RUNTIME_DIR", scratch);
    EXPECT_EQ(bk_take_out("backup://x/notes.txt", 100, false), "") << "no key held";
    bk_key_hold(m.root, m.key);
    const std::string newest = newest_backup();
    ASSERT_FALSE(newest.empty());
    const std::string at = "backup://" + newest + "/";
    struct Case {
        std::string inner;
        std::int64_t limit;
        bool head;
        std::int64_t size;  // −1: none made
    };
    // With `head` false a file over the limit gives nothing; with it true the file is cut, so
    // 20,000 bytes become 8000, and a shorter one comes out whole.
    const Case cases[] = {
        {"Big/exact.bin", limit, false, limit},
        {"Big/over.bin", limit, false, -1},
        {"long.txt", 8000, true, 8000},
        {"notes.txt", 8000, true, 13},  // "at 1700010000"
        {"Big", limit, false, -1},
        {"missing.txt", limit, false, -1},
    };
    for (const Case& c : cases) {
        const std::string got = bk_take_out(at + c.inner, c.limit, c.head);
        if (c.size < 0) {
            EXPECT_EQ(got, "") << c.inner;
            continue;
        }
        ASSERT_NE(got, "") << c.inner;
        EXPECT_TRUE(got.starts_with(scratch + "/tf-bk-")) << got;
        EXPECT_EQ(std::int64_t(fs::file_size(got)), c.size) << c.inner;
        EXPECT_EQ(fs::status(got).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        // The copy belongs to whoever asked for it, so the test removes it; otherwise the check
        // for an empty folder at the end would fail.
        fs::remove(got);
    }
    EXPECT_EQ(bk_take_out("backup://no-such-backup/notes.txt", limit, false), "");
    EXPECT_EQ(bk_take_out("backup://" + newest, limit, false), "") << "a backup's top is no file";
    EXPECT_TRUE(fs::is_empty(scratch)) << "nothing is left behind";
}

TEST(Backup_Access, PicturesAndTextHeadsOfBackedUpFiles) {
    Repo_Made m;
    testing_fixtures::write_png(m.home + "/red.png", 300, 200, {255, 0, 0});
    testing::put(m.home + "/fake.png", "not a picture");
    testing::put(m.home + "/long.txt", std::string(5000, 'a') + std::string(15000, 'b'));
    m.back_up(1'700'010'000);
    const std::string scratch = (m.t.path / "run").string();
    fs::create_directories(scratch);
    testkit::Env_Guard run("XDG_RUNTIME_DIR", scratch);
    bk_key_hold(m.root, m.key);
    State s = m.state();
    s.bk_unlocked = true;
    const std::string newest = newest_backup();
    ASSERT_FALSE(newest.empty());
    testing::settle(s, update(s, Msg(msg::Nav_To{"backup://" + newest})));
    ASSERT_EQ(s.win->err, "");
    const std::string at = "backup://" + newest + "/";

    auto r = testing::run(thumb_job(*s.win, {{at + "red.png", "k1"}, {at + "fake.png", "k2"}, {at + "gone.png", "k3"}},
                                    Job_Kind::Thumbs));
    std::map<std::string, int> widths;
    for (const Msg& msg : r.posted)
        if (msg.tag() == Msg_Tag::Thumb_Ready) {
            // A picture that can't be made is still answered, without an image, and is noted as
            // width 0. A key that got no answer would be absent from the map, so the comparison
            // tells the two apart. The 300 by 200 picture comes back 256 wide.
            const auto& t = msg.as<Msg_Tag::Thumb_Ready>();
            widths[t.key] = t.img ? int(t.img->width) : 0;
        }
    EXPECT_EQ(widths, (std::map<std::string, int>{{"k1", 256}, {"k2", 0}, {"k3", 0}}));
    EXPECT_TRUE(fs::is_empty(scratch)) << "the copies are gone after use";

    s.preview_on = true;
    const auto names = testing::row_names(s);
    // When the name is not listed, find gives the end and the row equals the number of names,
    // which the next assertion catches.
    const auto row = std::find(names.begin(), names.end(), "long.txt") - names.begin();
    ASSERT_LT(row, std::ptrdiff_t(names.size()));
    veska::selection_set(s.win->selection, row);
    // Stays as it is when no Text_Head_Ready is posted, so a failure shows whether the head was
    // wrong or never came.
    std::string head = "(no head asked for)";
    for (const Msg& msg : testing::run(update(s, Msg(msg::Select_Row{row}))).posted)
        if (msg.tag() == Msg_Tag::Text_Head_Ready) head = msg.as<Msg_Tag::Text_Head_Ready>().text;
    // The head is the first 8000 bytes of the 20,000: all 5000 of "a" and then 3000 of "b". The
    // change of letter shows that the cut is at the right place and starts from the beginning.
    EXPECT_EQ(head, std::string(5000, 'a') + std::string(3000, 'b'));
    EXPECT_TRUE(fs::is_empty(scratch));
}

TEST(Backup_Access, AFileOpenedFromABackupIsAReadOnlyCopy) {
    Repo_Made m;
    // Opened copies go under the cache folder, so it is moved into the test's own folder before
    // anything is opened.
    testkit::Env_Guard cache("XDG_CACHE_HOME", (m.t.path / "cache").string());
    bk_key_hold(m.root, m.key);
    State s = m.state();
    s.bk_unlocked = true;
    std::string older;
    {
        Bk_Lease l;
        ASSERT_EQ(l.got.snaps->size(), 2u);
        // The first snapshot is the older one, whose notes.txt reads "at 1700000000". Its name is
        // copied out because the list is reached through the lease, which ends with this block.
        older = l.got.snaps->front().name;
    }
    // Makes the file at home differ from the backed-up one, so opening the home file by mistake
    // would show in the text read below.
    testing::put(m.home + "/notes.txt", "changed at home since");
    testing::settle(s, update(s, Msg(msg::Nav_To{"backup://" + older})));
    ASSERT_EQ(s.win->err, "");
    const auto names = testing::row_names(s);
    const auto row = std::find(names.begin(), names.end(), "notes.txt") - names.begin();
    ASSERT_LT(row, std::ptrdiff_t(names.size()));
    // a double click on the row, as the user opens it
    testing::Ran r = testing::settle(s, update(s, Msg(msg::Activate_Row{row})));
    ASSERT_EQ(r.opened.size(), 1u);
    const std::string got = r.opened[0];
    // Only the start and the end of the path are fixed: under the app's cache folder, and with the
    // file's own name kept.
    EXPECT_TRUE(got.starts_with((m.t.path / "cache/tanvo-files/").string())) << got;
    EXPECT_TRUE(got.ends_with("/notes.txt")) << got;
    EXPECT_EQ(testing_fixtures::read_all(got), "at 1700000000") << "the file as it was in that backup";
    EXPECT_EQ(fs::status(got).permissions() & fs::perms::all, fs::perms::owner_read) << "opened read-only";
    EXPECT_EQ(testing_fixtures::read_all(m.home + "/notes.txt"), "changed at home since") << "home is untouched";
    ASSERT_FALSE(s.job_views.empty());
    EXPECT_EQ(s.job_views.back().label, "Opening \u201cnotes.txt\u201d from " + bk_label_of(s, older));
    EXPECT_EQ(s.win->path, "backup://" + older) << "the window stays where it is";

    // gone from the backup since it was listed: the transfer says so and opens nothing
    r = testing::settle(s, open_path(s, "backup://" + older + "/nothing.txt", false));
    EXPECT_TRUE(r.opened.empty());
    ASSERT_FALSE(s.job_views.empty());
    EXPECT_EQ(s.job_views.back().state, Job_State::Failed);
    EXPECT_EQ(s.job_views.back().message, "\u201cnothing.txt\u201d couldn't be read from the backup.");
    // a backup's top, or the list of backups, is nothing to take out
    for (const std::string& place : {"backup://" + older, "backup://" + older + "/", std::string("backup://")})
        EXPECT_EQ(testing::settle(s, open_path(s, place, false)).jobs, 0) << place;
}

}  // namespace
}  // namespace veska_files::backup_access_test
