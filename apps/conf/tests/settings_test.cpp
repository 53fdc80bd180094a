/*
 * Checks settings files on disk: reading keys back, rewriting chosen keys while the other lines
 * stay, refusing blocks or files where data would be lost, and rewrites racing each other. The
 * tests write raw bytes with `put`, act through conf, and compare either single values or the
 * whole file as `slurp` returns it, so line ends and spacing count too. Files live in a temporary
 * folder, whose entries are counted in places to spot leftovers.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so the comparison fails on content.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces the whole content. The stream is a temporary that closes at the end of the statement,
// so the next line already reads the new text.
void put(const fs::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Each text is read through `get` and through `read_all`, which must agree; a key missing from the
// map stands for get's nullopt.
TEST(ConfGet, ReadsValuesByTheSettingsRules) {
    struct Case {
        const char* name;
        std::string text;
        std::string key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"no spaces", "toast_ms=400\n", "toast_ms", "400"},
        {"spaces around", "toast_ms    =    400   \n", "toast_ms", "400"},
        {"spaces before the key", "   toast_ms = 400\n", "toast_ms", "400"},
        {"a comment after the value", "toast_ms = 400 # ms\n", "toast_ms", "400"},
        {"Unicode white space", "\xe3\x80\x80toast_ms\xc2\xa0= 400\xe2\x80\xaf\n", "toast_ms", "400"},
        {"a commented-out line", "# toast_ms = 400\n", "toast_ms", std::nullopt},
        {"a # in the value cuts it", "wallpaper = /pics/a#b.png\n", "wallpaper", "/pics/a"},
        {"a colour written with #", "accent = #3584e4\n", "accent", ""},
        {"a line starting with =", "= 400\n", "", std::nullopt},
        {"no equals sign", "toast_ms 400\n", "toast_ms", std::nullopt},
        {"further equals signs belong to the value", "a = b = c\n", "a", "b = c"},
        {"the last line wins", "k = 1\nx = 0\nx = 0\nx = 0\nx = 0\nx = 0\nk = 7\n", "k", "7"},
        {"keys are case-sensitive", "Toast_ms = 400\n", "toast_ms", std::nullopt},
        {"CR LF line ends", "a = 1\r\nb = 2\r\n", "a", "1"},
        {"nothing after the equals sign", "output =\n", "output", ""},
        {"the last line needs no line feed", "a = 1\nb = 2", "b", "2"},
    };
    testkit::Temp_Dir dir;
    for (const Case& c : cases) {
        put(dir.path / "f.conf", c.text);
        EXPECT_EQ(conf::get(dir.path / "f.conf", c.key), c.value) << c.name;
        auto all = conf::read_all(dir.path / "f.conf");
        auto at = all.find(c.key);
        EXPECT_EQ(at == all.end() ? std::nullopt : std::optional(at->second), c.value) << c.name << " (read_all)";
    }
    EXPECT_EQ(conf::get(dir.path / "missing.conf", "a"), std::nullopt);
    EXPECT_EQ(conf::get(dir.path, "a"), std::nullopt) << "a folder reads as empty";
}

// `a` is set twice, so the map holds 2 by default and 1 with `first_wins`; `get` has to follow the
// same rule from a file.
TEST(ConfGet, DialectsChooseWhichLineOfAKeyCounts) {
    std::string_view text = "a = 1\nb = x # y\na = 2\n";
    auto last = conf::parse_all(text);
    auto first = conf::parse_all(text, {.comments = true, .first_wins = true});
    auto plain = conf::parse_all(text, {});
    EXPECT_EQ(last["a"], "2");
    EXPECT_EQ(first["a"], "1");
    EXPECT_EQ(last["b"], "x");
    EXPECT_EQ(plain["b"], "x # y") << "a dialect without comments keeps the #";
    testkit::Temp_Dir dir;
    put(dir.path / "f", text);
    EXPECT_EQ(conf::get(dir.path / "f", "a", {.comments = true, .first_wins = true}), "1");
}

// Kept lines stay in their old order and the block lands at the end. In the first case b therefore
// moves from before d to after it, and e, which no line had set, is simply added.
TEST(ConfReplace, RewritesKeysAndKeepsEverythingElse) {
    struct Case {
        const char* name;
        std::optional<std::string> old;  // nullopt: no file
        std::vector<std::string_view> keys;
        std::string block, want;
    };
    const Case cases[] = {
        {"blank and moved lines",
         "a = 1\n\n# note\nb = 2\nd = 4\n",
         {"b", "e"},
         "b = 3\ne = 5\n",
         "a = 1\n# note\nd = 4\nb = 3\ne = 5\n"},
        {"CR LF becomes LF", "a = 1\r\nx = 2\r\n", {"x"}, "x = 3\n", "a = 1\nx = 3\n"},
        {"a last line without a line feed", "a = 1", {"b"}, "b = 2\n", "a = 1\nb = 2\n"},
        {"a missing file", std::nullopt, {"b"}, "b = 2\n", "b = 2\n"},
        {"a key on two lines", "k = 1\na = 0\nk = 2\n", {"k"}, "k = 3\n", "a = 0\nk = 3\n"},
        {"an empty block only removes", "k = 1\na = 0\n", {"k"}, "", "a = 0\n"},
        {"a commented-out setting is kept", "# k = 1\nk = 2\n", {"k"}, "k = 3\n", "# k = 1\nk = 3\n"},
        {"kept lines keep their own white space", "  a = 1  \n\t\n", {"k"}, "k = 1\n", "  a = 1  \nk = 1\n"},
        {"a line with = first is kept", "= x\n", {"k"}, "k = 1\n", "= x\nk = 1\n"},
    };
    testkit::Temp_Dir dir;
    for (const Case& c : cases) {
        fs::path f = dir.path / "f.conf";
        // The cases share one file name, so the old file must go or "a missing file" would start
        // with the text of the case before.
        fs::remove(f);
        if (c.old) put(f, *c.old);
        auto r = conf::replace_keys(f, c.keys, c.block);
        ASSERT_TRUE(r) << c.name << ": " << files::error_text(r.error());
        EXPECT_EQ(slurp(f), c.want) << c.name;
    }
    // The one entry is f.conf itself, so a rewrite leaves no lock file beside it either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 1) << "no temporary is left";
    auto none = conf::replace_keys(dir.path / "no" / "f.conf", {"a"}, "a = 1\n");
    EXPECT_FALSE(none);
    EXPECT_FALSE(fs::exists(dir.path / "no")) << "no folder is made";
}

// The listed keys are name and wallpaper. The line feed case is refused because its second line
// sets `keep`, which, coming last in the file, would overrule the line already there.
TEST(ConfReplace, ValuesThatWouldReadBackOtherwiseAreRefused) {
    testkit::Temp_Dir dir;
    fs::path f = dir.path / "workspaces.conf";
    put(f, "keep = 1\nname = old\n");
    const std::pair<const char*, std::string> refused[] = {
        {"a # would cut the value", "wallpaper = /pics/a#b.png\n"},
        {"a line feed would set another key", "name = Work\nkeep = 0\n"},
        {"a CR", "name = Work\r\n"},
        {"a line without a key", "name = a\nb\n"},
        {"a line with an empty key", "name = a\n = b\n"},
    };
    for (auto& [what, block] : refused) {
        auto r = conf::replace_keys(f, {"name", "wallpaper"}, block);
        ASSERT_FALSE(r) << what;
        EXPECT_EQ(r.error().step, files::Write_Step::Content) << what;
        EXPECT_EQ(slurp(f), "keep = 1\nname = old\n") << what << ": the file is untouched";
    }
    EXPECT_EQ(files::error_text({files::Write_Step::Content, EINVAL}), "a setting holds a \u201c#\u201d or a line break");
    // A blank line in the block sets nothing and does not get it refused.
    ASSERT_TRUE(conf::replace_keys(f, {"name"}, "name = Work\n\n"));
    EXPECT_EQ(conf::get(f, "name"), "Work");
}

// The file is one byte over the limit. If it counted as empty, the way a missing file does, the
// rewrite would replace all its text with "a = 1".
TEST(ConfReplace, AFileThatCannotBeReadIsNotReplaced) {
    testkit::Temp_Dir dir;
    fs::path big = dir.path / "big.conf";
    put(big, std::string(conf::settings_file_max + 1, 'x'));
    auto r = conf::replace_keys(big, {"a"}, "a = 1\n");
    ASSERT_FALSE(r) << "its lines would be lost";
    EXPECT_EQ(fs::file_size(big), conf::settings_file_max + 1);
}

// Two writers make 1000 rewrites each of one file while a reader polls it. Both set the same three
// keys and the test takes no lock, so whichever ends last must leave its own full content. The
// values differ in length as well as in digits, so mixed or cut content matches none of the three
// texts the reader accepts.
TEST(ConfReplace, ConcurrentRewritesLeaveOneWritersWholeContent) {
    testkit::Temp_Dir dir(::access("/dev/shm", W_OK) == 0 ? "/dev/shm/tanvo-conf" : "tanvo-conf");
    fs::path f = dir.path / "notifications.conf";
    put(f, "# notifications\nposition = top\n");
    const std::string a = "toast_ms = 1\ntoast_max = 1\nhistory_max = 1\n",
                      b = "toast_ms = 2222\ntoast_max = 2222\nhistory_max = 2222\n";
    const std::string want_a = "# notifications\nposition = top\n" + a,
                      want_b = "# notifications\nposition = top\n" + b;
    std::atomic<bool> failed{false}, torn{false}, done{false};
    auto writer = [&](const std::string& block) {
        for (int i = 0; i < 1000; ++i)
            if (!conf::replace_keys(f, {"toast_ms", "toast_max", "history_max"}, block)) failed = true;
    };
    std::thread reader([&] {
        while (!done) {
            std::string now = files::read_small_file(f, 1 << 20);
            if (now != want_a && now != want_b && now != "# notifications\nposition = top\n") torn = true;
        }
    });
    std::thread t1(writer, a), t2(writer, b);
    t1.join();
    t2.join();
    // Set after both writers have ended, so the reader watches through the last rewrite.
    done = true;
    reader.join();
    EXPECT_FALSE(failed);
    EXPECT_FALSE(torn) << "a reader saw a mixture";
    std::string last = slurp(f);
    EXPECT_TRUE(last == want_a || last == want_b) << last;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 1) << "no temporary is left";
}

}  // namespace
