// The grouping of a program's quick cases (cmake/test_groups.cmake) run by CMake on a listing of
// cases as the discovery writes it, with cost lists of its own: which cases share a process, in
// groups of about the work asked, and which keep one of their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace test_groups_test {

namespace fs = std::filesystem;

std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Grouping {
    std::map<std::string, std::vector<std::string>> groups;  // entry → its cases, in order
    std::vector<std::string> grouped;                        // the cases given the label `grouped`
    std::string error;
};

// The discovery's two lines for a case.
std::string listed(const std::string& name, bool disabled = false) {
    return "add_test([=[" + name + "]=]  /bin/true [==[--gtest_filter=" + name +
           "]==] --gtest_also_run_disabled_tests)\nset_tests_properties([=[" + name +
           "]=]  PROPERTIES DEF_SOURCE_LINE a_test.cpp:1 WORKING_DIRECTORY /tmp" + (disabled ? " DISABLED YES" : "") +
           " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==] LABELS pkg TIMEOUT 300 RUN_SERIAL FALSE)\n";
}

// Runs the script on `cases` with the cost list `case_costs` (`seconds name` lines), ctest's data
// `data` (`name runs seconds` lines), the long tests `long_tests` and the expressions `alone`.
Grouping group(const std::string& cases, const std::string& case_costs, const std::string& data,
               const std::string& long_tests, const std::string& alone) {
    testkit::Temp_Dir dir;
    const fs::path p = dir.path;
    std::ofstream(p / "tests.cmake") << cases;
    std::ofstream(p / "case_costs.txt") << "# the cases' seconds\n" << case_costs;
    std::ofstream(p / "CTestCostData.txt") << data << "---\n";
    std::ofstream(p / "test_costs.txt") << "# the long tests\n" << long_tests;
    std::ofstream(p / "settings.cmake") << "set(TESTS [==[" << (p / "tests.cmake").string() << "]==])\n"
                                        << "set(OUT [==[" << (p / "groups.cmake").string() << "]==])\n"
                                        << "set(EXE /bin/true)\nset(EXE_NAME pkg_tests)\nset(DIR /tmp)\n"
                                        << "set(LABELS pkg)\n"
                                        << "set(COSTS [==[" << (p / "CTestCostData.txt").string() << "]==])\n"
                                        << "set(CASE_COSTS [==[" << (p / "case_costs.txt").string() << "]==])\n"
                                        << "set(LONG [==[" << (p / "test_costs.txt").string() << "]==])\n"
                                        << "set(ALONE [==[" << alone << "]==])\nset(SECONDS 1.5)\n";
    Grouping g;
    auto r = spawn::run({.argv = {"cmake", "-D", "SETTINGS=" + (p / "settings.cmake").string(), "-P",
                                  (testkit::source_dir() / "cmake/test_groups.cmake").string()},
                         .out = spawn::Output::Capture,
                         .err = spawn::Output::Capture});
    if (!r || r->exit.code != 0) {
        g.error = r ? r->err : spawn::failure_text(r.error());
        return g;
    }
    std::istringstream out(file_text(p / "groups.cmake"));
    for (std::string line; std::getline(out, line);) {
        if (line.starts_with("add_test([==[")) {
            const std::string entry = line.substr(13, line.find("]==]") - 13);
            const std::size_t at = line.find("--gtest_filter=") + 15;
            std::stringstream filter(line.substr(at, line.find("]==]", at) - at));
            for (std::string name; std::getline(filter, name, ':');) g.groups[entry].push_back(name);
        } else if (line.starts_with("set_tests_properties([==[") && line.find(";grouped]==]") != std::string::npos) {
            g.grouped.push_back(line.substr(25, line.find("]==]") - 25));
        }
    }
    return g;
}

// Quick cases share processes in groups of about a second and a half of work (each case's cost
// less the 80 ms its process's start and end would take), in their order; every other case
// keeps a process of its own, and is not labelled as grouped (a whole run would run it in none).
TEST(Test_Groups, QuickCasesShareProcessesAndTheRestKeepTheirOwn) {
    std::string cases, costs;
    for (char c = 'a'; c <= 'j'; ++c) {
        cases += listed(std::string("Quick.") + c);
        costs += std::string("0.30 Quick.") + c + "\n";
    }
    cases += listed("Quick.InTheDataOnly") + listed("New.InNoList") + listed("Heavy.ASecond") +
             listed("Slower.ThanItsListSays") + listed("Long.Named") + listed("Fuzz.Reader") + listed("Own.Process") +
             listed("Quick.DISABLED_Off", true);
    costs +=
        "1.00 Heavy.ASecond\n0.20 Slower.ThanItsListSays\n0.20 Long.Named\n0.10 Fuzz.Reader\n"
        "0.10 Own.Process\n0.10 Quick.DISABLED_Off\n";
    const std::string data = "Quick.InTheDataOnly 3 0.3\nSlower.ThanItsListSays 2 4.5\n";
    Grouping g = group(cases, costs, data, "12.0 Long.Named\n", "^Own\\.");
    ASSERT_EQ(g.error, "");
    // Seven cases of 0.22 s of work reach the group's 1.5 s.
    EXPECT_EQ(g.groups["pkg_tests.group_1"],
              (std::vector<std::string>{"Quick.a", "Quick.b", "Quick.c", "Quick.d", "Quick.e", "Quick.f", "Quick.g"}));
    EXPECT_EQ(g.groups["pkg_tests.group_2"],
              (std::vector<std::string>{"Quick.h", "Quick.i", "Quick.j", "Quick.InTheDataOnly"}));
    EXPECT_EQ(g.groups.size(), 2u);
    std::vector<std::string> members;
    for (const auto& [entry, names] : g.groups) members.insert(members.end(), names.begin(), names.end());
    EXPECT_EQ(g.grouped, members) << "each case a group holds, and no other, is labelled as grouped";
}

// However many new cases a program gets, none joins a group before its cost is known: a group
// of cases weighed without one could hold minutes of work.
TEST(Test_Groups, CasesOfNoKnownCostRunAloneUntilTheyHaveOne) {
    std::string cases;
    for (int i = 0; i < 100; ++i) cases += listed("New.Case" + std::to_string(i));
    Grouping g = group(cases, "", "", "", "");
    ASSERT_EQ(g.error, "");
    EXPECT_TRUE(g.groups.empty());
    EXPECT_TRUE(g.grouped.empty());
    // Measured once, alone, they join groups by that cost.
    std::string data;
    for (int i = 0; i < 100; ++i) data += "New.Case" + std::to_string(i) + " 1 0.1\n";
    g = group(cases, "", data, "", "");
    ASSERT_EQ(g.error, "");
    EXPECT_EQ(g.grouped.size(), 100u);
    for (const auto& [entry, names] : g.groups) EXPECT_LE(names.size(), 64u) << entry;
}

}  // namespace test_groups_test
