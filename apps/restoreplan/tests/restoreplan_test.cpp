// The plan's rules, in their order, and the plan and report texts read back.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "apps/restoreplan/plan.hpp"

namespace {

using namespace restoreplan;

// The plan that every refusal case starts from. It must pass all the rules itself, or the cases
// would report its fault instead of their own. The cases reach into sources[0], its keys[0] and
// flatpaks[0], so keep at least one of each.
Plan good_plan() {
    Plan p;
    p.arches = {"i386"};
    p.sources = {{"vendor.sources",
                  "Types: deb\nURIs: https://vendor.example/\nSuites: stable\nComponents: main\n"
                  "Signed-By: /etc/apt/keyrings/vendor.gpg\n",
                  {{"/etc/apt/keyrings/vendor.gpg", "AAAA"}}}};
    // Between them the names use an architecture suffix, "+", a digit and a dot, each of which
    // package_allowed must take.
    p.packages = {"gimp", "lib32:i386", "g++", "libc6.1"};
    // The second has an empty branch, which the branch rule must skip rather than refuse as an
    // empty name.
    p.flatpaks = {{"flathub", "org.example.App", "stable"}, {"flathub", "org.example.Other", ""}};
    p.groups = {"audio", "lpadmin"};
    return p;
}

// Compares the whole reason, not just whether there is one, so a case that trips an earlier rule
// than the one it is meant for fails.
TEST(Restore_Plan, RefusalsFollowTheRulesInTheirOrder) {
    struct Case {
        const char* what;
        // A std::function rather than a plain function pointer, because the key data case captures
        // `big_key`.
        std::function<void(Plan&)> change;
        std::string reason;
    };
    // One byte over the limit, 1048577 in all. It is declared before the table because a lambda
    // there refers to it.
    const std::string big_key(max_key_data + 1, 'A');
    // A new rule needs a case here with its exact reason. Where two rules could answer, the
    // expected text settles the order: architecture "x" and package "X" are both bad, and the
    // architecture must win. Some rules share a wording, though: "Wheel" fails on its capital
    // letter and "sudo" on the list of groups, yet both read as a group in quotes. The package
    // count is tried on both sides of its limit, 5000 and 5001. The quoting case runs a quote, a
    // backslash, a newline and a control byte through quoted().
    const Case cases[] = {
        {"a good plan", [](Plan&) {}, ""},
        {"5000 packages", [](Plan& p) { p.packages.assign(5000, "ok"); }, ""},
        {"5001 packages", [](Plan& p) { p.packages.assign(5001, "ok"); }, "too big"},
        {"101 sources", [](Plan& p) { p.sources.assign(101, p.sources[0]); }, "too big"},
        {"501 flatpaks", [](Plan& p) { p.flatpaks.assign(501, p.flatpaks[0]); }, "too big"},
        {"architecture", [](Plan& p) { p.arches.push_back("musl-linux-arm64"); },
         "architecture \"musl-linux-arm64\""},
        {"architecture before package", [](Plan& p) { p.arches = {"x"}; p.packages = {"X"}; }, "architecture \"x\""},
        {"upper-case start", [](Plan& p) { p.packages = {"Gimp"}; }, "package name \"Gimp\""},
        {"one byte", [](Plan& p) { p.packages = {"a"}; }, "package name \"a\""},
        {"option", [](Plan& p) { p.packages = {"-oAPT::Hook=x"}; }, "package name \"-oAPT::Hook=x\""},
        {"apt-get's remove suffix", [](Plan& p) { p.packages = {"pkg-"}; }, "package name \"pkg-\""},
        {"architecture suffix with a dash", [](Plan& p) { p.packages = {"pkg:i3-86"}; },
         "package name \"pkg:i3-86\""},
        {"empty suffix", [](Plan& p) { p.packages = {"pkg:"}; }, "package name \"pkg:\""},
        {"101 bytes", [](Plan& p) { p.packages = {std::string(101, 'a')}; },
         "package name \"" + std::string(101, 'a') + "\""},
        {"source suffix", [](Plan& p) { p.sources[0].name = "vendor.txt"; }, "source file \"vendor.txt\""},
        {"hidden source", [](Plan& p) { p.sources[0].name = ".vendor.list"; }, "source file \".vendor.list\""},
        {"source path", [](Plan& p) { p.sources[0].name = "../x.list"; }, "source file \"../x.list\""},
        {"source too long", [](Plan& p) { p.sources[0].text.assign(max_source_text + 1, 'x'); },
         "source \"vendor.sources\""},
        {"zero byte", [](Plan& p) { p.sources[0].text += std::string(1, '\0'); }, "source \"vendor.sources\""},
        {"trusted", [](Plan& p) { p.sources[0].text += "Trusted: yes\n"; }, "source \"vendor.sources\""},
        {"foreign key", [](Plan& p) { p.sources[0].text = "Types: deb\nSigned-By: /home/u/key.gpg\n"; },
         "source \"vendor.sources\""},
        {"key below the folder", [](Plan& p) { p.sources[0].keys[0].path = "/etc/apt/keyrings/sub/k.gpg"; },
         "key path \"/etc/apt/keyrings/sub/k.gpg\""},
        {"key elsewhere", [](Plan& p) { p.sources[0].keys[0].path = "/etc/shadow"; }, "key path \"/etc/shadow\""},
        {"key suffix", [](Plan& p) { p.sources[0].keys[0].path = "/usr/share/keyrings/k.txt"; },
         "key file \"/usr/share/keyrings/k.txt\""},
        {"key name too short", [](Plan& p) { p.sources[0].keys[0].path = "/usr/share/keyrings/.gpg"; },
         "key file \"/usr/share/keyrings/.gpg\""},
        {"key data", [&](Plan& p) { p.sources[0].keys[0].data = big_key; }, "a key that big"},
        {"one dot", [](Plan& p) { p.flatpaks[0].id = "org.app"; }, "flatpak \"org.app\""},
        {"bad remote", [](Plan& p) { p.flatpaks[0].remote = "-r"; }, "flatpak \"org.example.App\""},
        {"branch", [](Plan& p) { p.flatpaks[0].branch = "-x"; }, "flatpak branch \"-x\""},
        {"root", [](Plan& p) { p.groups = {"root"}; }, "the root group"},
        {"empty group", [](Plan& p) { p.groups = {""}; }, "group name"},
        {"33 bytes", [](Plan& p) { p.groups = {std::string(33, 'a')}; }, "group name"},
        {"group characters", [](Plan& p) { p.groups = {"Wheel"}; }, "group \"Wheel\""},
        {"sudo", [](Plan& p) { p.groups = {"sudo"}; }, "group \"sudo\""},
        {"docker", [](Plan& p) { p.groups = {"docker"}; }, "group \"docker\""},
        {"quoting", [](Plan& p) { p.packages = {"a\"b\\c\n\x01"}; }, "package name \"a\\\"b\\\\c\\n\\x01\""},
    };
    for (const Case& c : cases) {
        // A fresh plan for each case, so one change can't leak into the next.
        Plan p = good_plan();
        c.change(p);
        EXPECT_EQ(plan_refusal(p), c.reason) << c.what;
    }
}

// Calls source_text_allowed directly, since plan_refusal gives the same reason for every bad text
// and couldn't show which rule was met.
TEST(Restore_Plan, SourceTextsWithTrustOverridesOrForeignKeysAreRefused) {
    struct Case {
        const char* name;
        const char* text;
        bool allowed;
    };
    // The names matter: "a.list" sends the text to the one-line reader and "a.sources" to the
    // deb822 one. The pairs to keep are those where a small difference turns the answer:
    // trusted=yes in a comment passes, but in a live entry it doesn't; a good key alone passes,
    // but with a second one from a home folder, after a comma or on a continuation line, it
    // doesn't. The text with "\r\n" and the one with a second stanza make sure that neither line
    // endings nor blank lines hide a field.
    const Case cases[] = {
        {"a.list", "deb https://x.example/ stable main\n", true},
        {"a.list", "# deb [trusted=yes] https://x/ s m\ndeb https://x/ s m\n", true},
        {"a.list", "deb [arch=amd64 signed-by=/usr/share/keyrings/x.gpg] https://x/ s m\n", true},
        {"a.list", "deb [ arch=amd64 trusted=no ] https://x/ s m\n", true},
        {"a.list", "deb [trusted=yes] https://x/ s m\n", false},
        {"a.list", "deb [arch=amd64 Trusted=YES] https://x/ s m\n", false},
        {"a.list", "deb [allow-insecure=yes] https://x/ s m\n", false},
        {"a.list", "deb [allow-weak=yes] https://x/ s m\n", false},
        {"a.list", "deb [allow-downgrade-to-insecure=yes] https://x/ s m\n", false},
        {"a.list", "deb [signed-by=/tmp/k.gpg] https://x/ s m\n", false},
        {"a.list", "deb [signed-by=/etc/apt/keyrings/a.gpg,/home/u/b.gpg] https://x/ s m\n", false},
        {"a.list", "deb [signed-by+=/home/u/b.gpg] https://x/ s m\n", false},
        {"a.list", "deb [trusted=yes https://x/ s m\n", false},
        {"a.sources", "Types: deb\nURIs: https://x/\nSigned-By: /usr/share/keyrings/x.gpg\n", true},
        {"a.sources", "Types: deb\nSigned-By: 0123456789ABCDEF0123456789ABCDEF01234567\n", true},
        {"a.sources", "Types: deb\nSigned-By:\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n mQINBF\n", true},
        {"a.sources", "Types: deb\nTrusted: no\n", true},
        {"a.sources", "Types: deb\ntrusted: yes\n", false},
        {"a.sources", "Types: deb\nAllow-Insecure: yes\n", false},
        {"a.sources", "Types: deb\r\nSigned-By: /var/tmp/k.gpg\r\n", false},
        {"a.sources", "Types: deb\nSigned-By: /usr/share/keyrings/x.gpg\n /home/u/y.gpg\n", false},
        {"a.sources", "Types: deb\n\nTypes: deb\nTrusted: yes\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(source_text_allowed(c.name, c.text), c.allowed) << c.name << ": " << c.text;
}

TEST(Restore_Plan, WrittenPlansReadBackAndBadOnesSayWhy) {
    const Plan p = good_plan();
    auto back = read_plan(plan_json(p));
    ASSERT_TRUE(back);
    // Plan has no comparison of its own, so the two are compared as JSON. A field lost on the way
    // back would show as a difference.
    EXPECT_EQ(plan_json(*back), plan_json(p));
    EXPECT_EQ(back->sources[0].keys[0].path, "/etc/apt/keyrings/vendor.gpg");

    // Unquoted keys, single quotes, a trailing comma and a comment are all JSON5, which plain JSON
    // would refuse. The unknown key must be passed over, whatever it holds.
    auto json5 = read_plan("{packages: ['gimp',], // a comment\n unknown: {deep: [1]}}");
    ASSERT_TRUE(json5);
    EXPECT_EQ(json5->packages, std::vector<std::string>{"gimp"});
    ASSERT_TRUE(read_plan("{}"));
    EXPECT_TRUE(read_plan("{}")->packages.empty());

    // Text that doesn't parse is Syntax; text that parses but holds the wrong type is Shape. The
    // Shape cases go from the top value down to a list, an element of a list, a field inside a
    // source and an element that should be an object, so each check in the Decoder is met. One bad
    // element refuses the whole plan, even with a good one before it.
    EXPECT_EQ(read_plan("{").error(), Read_Error::Syntax);
    EXPECT_EQ(read_plan("[]").error(), Read_Error::Shape);
    EXPECT_EQ(read_plan(R"({"packages":"gimp"})").error(), Read_Error::Shape);
    EXPECT_EQ(read_plan(R"({"packages":["gimp",1]})").error(), Read_Error::Shape);
    EXPECT_EQ(read_plan(R"({"sources":[{"name":1}]})").error(), Read_Error::Shape);
    EXPECT_EQ(read_plan(R"({"flatpaks":["org.a.b"]})").error(), Read_Error::Shape);
    // The brackets balance and "x" is no field of a plan, so without the nesting check this would
    // read as an empty plan. Syntax can therefore only come from that check.
    const std::string deep = "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_EQ(read_plan(deep).error(), Read_Error::Syntax);
}

TEST(Restore_Plan, TheReportIsCompactWithItsNineKeysInOrder) {
    // The exact text fixes the key order, the lack of spaces and that empty lists are written out
    // as [] rather than left away.
    EXPECT_EQ(report_json({}),
              R"({"installed":[],"already":[],"unavailable":[],"failed":[],"sources_added":[],"flatpaks":[],)"
              R"("flatpaks_failed":[],"groups_added":[],"unreachable":[]})");
    // Four lists get different values and the rest stay empty, so a mix-up in read_report that
    // touches one of the four shows in the comparison below. The quote in the name must be escaped
    // on the way out and come back as it was.
    Report r;
    r.installed = {"a", "b:i386"};
    r.failed = {"q\"uote"};
    r.groups_added = {"audio"};
    r.unreachable = {"org.example.App"};
    auto back = read_report(report_json(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, r);
    EXPECT_FALSE(read_report("nonsense"));
    // A report of an older helper, without the last list, still reads.
    auto older = read_report(R"({"installed":["a"],"failed":["b"]})");
    ASSERT_TRUE(older);
    EXPECT_EQ(older->failed, std::vector<std::string>{"b"});
    EXPECT_TRUE(older->unreachable.empty());
}

}  // namespace
