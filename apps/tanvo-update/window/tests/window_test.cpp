// The window's update step: the preview fills the list, apt's lines mark each package and
// move the bar, the outcome is said; the window can't be closed while apt works.
#include <gtest/gtest.h>

#include "apps/tanvo-update/window/state.hpp"

namespace tanvo_update {
namespace {

using veska::Cmd_Kind;

std::vector<Step> steps(const State& s) {
    std::vector<Step> out;
    for (const Item& i : s.items) out.push_back(i.step);
    return out;
}

msg::Progress line(std::int64_t percent, std::string what, std::string package = {}, std::string text = {}) {
    return {percent, std::move(what), std::move(package), std::move(text)};
}

TEST(Update_Window, TheListIsMarkedAsAptGoesAndTheResultSaid) {
    State s;
    EXPECT_EQ(heading(s), "Looking at what's waiting\u2026");
    EXPECT_EQ(update(s, msg::Close{}).core.kind, Cmd_Kind::Quit) << "nothing runs yet";
    const Cmd run = update(s, msg::Planned{{.install = {"libnew1"}, .upgrade = {"hello", "libc6"}, .remove = {"old"}}});
    EXPECT_EQ(run.core.kind, Cmd_Kind::Job) << "the helper's run";
    ASSERT_EQ(s.items.size(), 4u);
    EXPECT_EQ(s.items[0].name, "hello");
    EXPECT_EQ(s.items[2].change, Change::Install);
    EXPECT_EQ(s.items[3].change, Change::Remove);
    EXPECT_EQ(heading(s), "Installing 4 updates");

    update(s, line(12, "Downloading"));
    EXPECT_EQ(s.percent, 12);
    update(s, line(40, "Preparing libc6", "libc6:amd64", "Preparing libc6"));
    EXPECT_EQ(steps(s), (std::vector<Step>{Step::Waiting, Step::Working, Step::Waiting, Step::Waiting}));
    update(s, line(-1, "", "libc6:amd64", "Installed libc6"));
    update(s, line(55, "Removing old", "old", "Removing old"));
    EXPECT_EQ(steps(s), (std::vector<Step>{Step::Waiting, Step::Done, Step::Waiting, Step::Working}));
    EXPECT_EQ(s.what, "Removing old");
    update(s, line(30, "Installing hello"));
    EXPECT_EQ(s.percent, 55) << "the bar never goes back";
    EXPECT_EQ(update(s, msg::Close{}).core.kind, Cmd_Kind::None) << "apt isn't stopped halfway";
    update(s, line(-1, "", "old", "Removed old"));
    EXPECT_EQ(s.items[3].step, Step::Done);

    update(s, msg::Finished{{.ok = true}});
    EXPECT_EQ(heading(s), "All updates are installed.");
    EXPECT_EQ(s.percent, 100);
    EXPECT_EQ(steps(s), std::vector<Step>(4, Step::Done));
    EXPECT_EQ(update(s, msg::Close{}).core.kind, Cmd_Kind::Quit);
}

TEST(Update_Window, NothingToDoAndTheWaysItFails) {
    {
        State s;
        EXPECT_EQ(update(s, msg::Planned{}).core.kind, Cmd_Kind::None);
        EXPECT_EQ(s.phase, Phase::Finished);
        EXPECT_EQ(heading(s), "Everything is up to date.");
    }
    {
        State s;
        update(s, msg::Planned{{.err = "Unable to locate package lists."}});
        EXPECT_EQ(s.phase, Phase::Finished);
        EXPECT_FALSE(s.ok);
        EXPECT_EQ(heading(s), "The updates weren't installed. Unable to locate package lists.");
    }
    const struct {
        apthelper::Outcome outcome;
        std::string said;
    } cases[] = {
        {{.cancelled = true}, "Nothing was installed: the password wasn't given."},
        {{.msg = "Broken packages"}, "The updates weren't installed. Broken packages"},
    };
    for (const auto& c : cases) {
        State s;
        update(s, msg::Planned{{.upgrade = {"hello"}}});
        update(s, line(20, "Downloading"));
        update(s, msg::Finished{c.outcome});
        EXPECT_EQ(heading(s), c.said);
        EXPECT_EQ(s.items[0].step, Step::Waiting) << "not marked done";
        EXPECT_EQ(s.percent, 20);
        EXPECT_EQ(update(s, msg::Close{}).core.kind, Cmd_Kind::Quit);
    }
}

}  // namespace
}  // namespace tanvo_update
