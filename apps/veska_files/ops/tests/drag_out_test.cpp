// Rows dragged out to other programs: a folder's files as they are; members of an archive
// named at once and taken out on a thread (one reading when their names differ), read-only,
// the same copies offered again while they are there, and a member that couldn't come out
// whole never announced as ready.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <format>
#include <fstream>
#include <memory_resource>

#include "apps/veska_files/listing/listing.hpp"
#include "apps/veska_files/ops/take_out.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "apps/veska_files/view/view.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/clip/clip_later.hpp"

namespace fs = std::filesystem;

namespace veska_files::drag_out_test {
namespace {

struct Offered {
    std::vector<std::string> paths;
    veska::Files_Wait* wait = nullptr;
};

// The drag of the named rows (all selected, the drag starting on the first).
Offered drag(State& s, const std::vector<std::string>& names) {
    Window& w = *s.win;
    w.selection.rows.clear();
    const std::vector<std::string> rows = testing::row_names(s);
    std::int64_t first = -1;
    for (const std::string& n : names) {
        const auto at = std::int64_t(std::ranges::find(rows, n) - rows.begin());
        EXPECT_LT(std::size_t(at), rows.size()) << n;
        w.selection.rows.insert(at);
        if (first < 0) first = at;
    }
    std::pmr::monotonic_buffer_resource m;
    veska::Files_Listed l = files_out_of_rows(&w, std::uint64_t(first), std::int64_t(names.size()), &m);
    Offered o{.wait = l.wait};
    for (const auto& p : l.paths) o.paths.emplace_back(p);
    return o;
}

std::uint32_t outcome(veska::Files_Wait* w) {
    EXPECT_TRUE(testkit::wait_for([&] { return w->state.load() != 0; }));
    return w->state.load();
}

std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Zipped {
    testkit::Temp_Dir t{"files-drag-out"};
    testkit::Env_Guard cache{"XDG_CACHE_HOME", (t.path / "cache").string()};
    std::string zip = (t.path / "m.zip").string();
    Zipped() {
        const fs::path src = t.path / "src";
        testing::put((src / "a.txt").string(), "a");
        testing::put((src / "b/c.txt").string(), "c");
        testing::put((src / "x/readme").string(), "x");
        testing::put((src / "y/readme").string(), "y");
        EXPECT_EQ(std::system(("cd '" + src.string() + "' && zip -qr ../m.zip a.txt b x y").c_str()), 0);
    }
    State at(const std::string& inner) {
        State s = testing::state_for({t.path.string()});
        testing::settle(s, load(s));
        testing::settle(s, go_to(s, arc_place(zip, inner)));
        return s;
    }
};

TEST(Drag_Out, AFoldersFilesAreOfferedAsTheyAre) {
    testkit::Temp_Dir t("files-drag-plain");
    testing::put((t.path / "one").string());
    testing::put((t.path / "two").string());
    State s = testing::state_for({t.path.string()});
    testing::settle(s, load(s));
    Offered o = drag(s, {"one", "two"});
    std::ranges::sort(o.paths);
    EXPECT_EQ(o.paths, (std::vector<std::string>{(t.path / "one").string(), (t.path / "two").string()}));
    EXPECT_EQ(o.wait, nullptr);
    // the other program took them: a copy changes nothing here, a move reloads the folder
    fs::remove(t.path / "one");
    testing::settle(s, update(s, Msg(msg::Dragged_Out{platform::Drag_Action::Copy})));
    EXPECT_EQ(testing::row_names(s), (std::vector<std::string>{"one", "two"}));
    testing::settle(s, update(s, Msg(msg::Dragged_Out{platform::Drag_Action::Move})));
    EXPECT_EQ(testing::row_names(s), (std::vector<std::string>{"two"}));
}

TEST(Drag_Out, MembersAreNamedAtOnceAndTakenOutReadOnly) {
    Zipped z;
    const std::string root = peek_root() + std::format("/dragged-{}-", ::getpid());
    // different names: one folder, one reading
    State inside_b = z.at("b");
    Offered c = drag(inside_b, {"c.txt"});
    ASSERT_EQ(c.paths.size(), 1u);
    EXPECT_TRUE(c.paths[0].starts_with(root) && c.paths[0].ends_with("/c.txt")) << c.paths[0];
    ASSERT_NE(c.wait, nullptr);
    EXPECT_EQ(outcome(c.wait), 1u);
    EXPECT_EQ(text_of(c.paths[0]), "c");
    struct stat st{};
    ASSERT_EQ(::stat(c.paths[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);

    // the same rows again: the same copies, nothing made
    const Offered again = drag(inside_b, {"c.txt"});
    EXPECT_EQ(again.paths, c.paths);
    EXPECT_EQ(again.wait, nullptr);
    // one copy gone: a new folder
    ::unlink(c.paths[0].c_str());
    const Offered fresh = drag(inside_b, {"c.txt"});
    ASSERT_EQ(fresh.paths.size(), 1u);
    EXPECT_NE(fresh.paths[0], c.paths[0]);
    ASSERT_NE(fresh.wait, nullptr);
    EXPECT_EQ(outcome(fresh.wait), 1u);

    // two members of the same name: a numbered folder each
    State s = z.at("");
    s.win->entries.push_back(File_Entry{.name = "x-readme", .target = arc_place(z.zip, "x/readme")});
    s.win->entries.push_back(File_Entry{.name = "y-readme", .target = arc_place(z.zip, "y/readme")});
    rebuild_rows(s, {});
    Offered readmes = drag(s, {"x-readme", "y-readme"});
    ASSERT_EQ(readmes.paths.size(), 2u);
    ASSERT_NE(readmes.wait, nullptr);
    EXPECT_EQ(outcome(readmes.wait), 1u);
    std::ranges::sort(readmes.paths);
    EXPECT_TRUE(readmes.paths[0].ends_with("/0/readme")) << readmes.paths[0];
    EXPECT_TRUE(readmes.paths[1].ends_with("/1/readme")) << readmes.paths[1];
    std::vector<std::string> bytes{text_of(readmes.paths[0]), text_of(readmes.paths[1])};
    std::ranges::sort(bytes);
    EXPECT_EQ(bytes, (std::vector<std::string>{"x", "y"}));
}

TEST(Drag_Out, AMemberCutShortIsNeverReady) {
    testkit::Temp_Dir t("files-drag-damaged");
    testkit::Env_Guard cache{"XDG_CACHE_HOME", (t.path / "cache").string()};
    std::string big(1 << 20, 'z');
    testing::put((t.path / "src/big.txt").string(), big);
    ASSERT_EQ(std::system(("cd '" + (t.path / "src").string() +
                           "' && tar -cf ../whole.tar big.txt && head -c 600000 ../whole.tar > ../cut.tar")
                              .c_str()),
              0);
    State s = testing::state_for({t.path.string()});
    testing::settle(s, load(s));
    testing::settle(s, go_to(s, arc_place((t.path / "cut.tar").string(), "")));
    const Offered o = drag(s, {"big.txt"});
    ASSERT_EQ(o.paths.size(), 1u);
    ASSERT_NE(o.wait, nullptr);
    EXPECT_EQ(outcome(o.wait), 2u);
    EXPECT_FALSE(fs::exists(o.paths[0]));  // no truncated file under its name
}

}  // namespace
}  // namespace veska_files
