// The recoloured theme on a small theme laid out as Papirus is, through the program itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace {

struct Papirus : ::testing::Test {
    testkit::Temp_Dir dir{"papirus"};
    fs::path sys = dir.path / "share", home = dir.path / "home";
    fs::path places = sys / "icons/Papirus/48x48/places";
    fs::path made = home / "icons/Papirus-Tanvo";

    void SetUp() override {
        fs::create_directories(places);
        fs::create_directories(sys / "icons/Papirus/16x16/places");
        std::ofstream(sys / "icons/Papirus/index.theme")
            << "[Icon Theme]\nName=Papirus\nInherits=breeze,hicolor\n"
               "Directories=16x16/places,48x48/apps,48x48/places\n\n"
               "[16x16/places]\nContext=Places\nSize=16\nType=Fixed\n\n"
               "[48x48/apps]\nContext=Applications\nSize=48\nType=Fixed\n\n"
               "[48x48/places]\nContext=Places\nSize=48\nType=Fixed\n";
        for (const char* f : {"folder-blue.svg", "folder-green.svg", "folder-red.svg", "folder-blue-documents.svg",
                              "folder-green-documents.svg", "folder-blue-download.svg", "folder-green-download.svg",
                              "user-blue-home.svg", "user-green-home.svg", "user-blue-desktop.svg",
                              "folder-blue-locked.svg"})
            std::ofstream(places / f) << "<svg/>";
        std::ofstream(sys / "icons/Papirus/16x16/places/folder.svg") << "<svg/>";
        for (auto [name, to] : {std::pair{"folder.svg", "folder-blue.svg"},
                                {"folder-documents.svg", "folder-blue-documents.svg"},
                                {"folder-download.svg", "folder-blue-download.svg"},
                                {"folder-downloads.svg", "folder-download.svg"},  // a link to a link
                                {"user-home.svg", "user-blue-home.svg"},
                                {"folder-home.svg", "user-home.svg"},
                                {"folder-blue-desktop.svg", "user-blue-desktop.svg"},  // blue by name: stays
                                {"folder-locked.svg", "folder-blue-locked.svg"},        // no green one
                                {"folder-far.svg", "../../x/folder-blue.svg"}})          // outside the folder
            fs::create_symlink(to, places / name);
    }
    testkit::Run_Result run(const std::string& colour) {
        return testkit::run({TANVO_PAPIRUS_ACCENT, colour},
                            {"XDG_DATA_DIRS=" + sys.string(), "XDG_DATA_HOME=" + home.string()});
    }
    std::string target(const char* name) {
        std::error_code ec;
        return fs::read_symlink(made / "48x48/places" / name, ec).string();
    }
    std::vector<std::string> names(const fs::path& p) {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(p, ec)) out.push_back(e.path().filename().string());
        std::ranges::sort(out);
        return out;
    }
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST_F(Papirus, EveryBlueFolderLinkPointsAtTheColourAndTheThemeInheritsPapirus) {
    testkit::Run_Result r = run("green");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string green = (places / "folder-green").string();
    EXPECT_EQ(target("folder.svg"), green + ".svg");
    EXPECT_EQ(target("folder-documents.svg"), green + "-documents.svg");
    EXPECT_EQ(target("folder-download.svg"), green + "-download.svg");
    EXPECT_EQ(target("folder-downloads.svg"), green + "-download.svg") << "followed through its link";
    EXPECT_EQ(target("user-home.svg"), (places / "user-green-home.svg").string());
    EXPECT_EQ(target("folder-home.svg"), (places / "user-green-home.svg").string());
    EXPECT_EQ(names(made / "48x48/places"),
              (std::vector<std::string>{"folder-documents.svg", "folder-download.svg", "folder-downloads.svg",
                                        "folder-home.svg", "folder.svg", "user-home.svg"}))
        << "blue by name, without a green copy, or leading outside: left to Papirus";
    EXPECT_EQ(names(made), (std::vector<std::string>{"48x48", "index.theme"}));
    EXPECT_EQ(slurp(made / "index.theme"),
              "[Icon Theme]\nName=Papirus-Tanvo\nComment=Papirus with its folders in the accent colour\n"
              "Inherits=Papirus,breeze,hicolor\nDirectories=48x48/places\n\n"
              "[48x48/places]\nContext=Places\nSize=48\nType=Fixed\n");
}

TEST_F(Papirus, AnotherColourReplacesTheThemeWhole) {
    ASSERT_EQ(run("green").status, 0);
    testkit::Run_Result r = run("red");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(names(made / "48x48/places"), std::vector<std::string>{"folder.svg"});
    EXPECT_EQ(target("folder.svg"), (places / "folder-red.svg").string());
    EXPECT_EQ(names(home / "icons"), std::vector<std::string>{"Papirus-Tanvo"}) << "nothing left beside it";
}

TEST_F(Papirus, ALinkPlantedInThePlaceOfTheThemeIsReplacedNotFollowed) {
    fs::path elsewhere = dir.path / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "keep") << "x";
    fs::create_directories(home / "icons");
    fs::create_directory_symlink(elsewhere, made);
    ASSERT_EQ(run("green").status, 0);
    EXPECT_FALSE(fs::is_symlink(made));
    EXPECT_EQ(names(elsewhere), std::vector<std::string>{"keep"});
    EXPECT_EQ(target("folder.svg"), (places / "folder-green.svg").string());
}

TEST_F(Papirus, RefusalsWriteNothing) {
    for (const char* bad : {"purple", "Green", "../green", "", "green/x"}) {
        testkit::Run_Result r = run(bad);
        EXPECT_EQ(r.status, 2) << bad << r.output;
        EXPECT_FALSE(fs::exists(home / "icons/Papirus-Tanvo")) << bad;
    }
    EXPECT_EQ(testkit::run({TANVO_PAPIRUS_ACCENT}).status, 2);
    EXPECT_EQ(testkit::run({TANVO_PAPIRUS_ACCENT, "--help"}).status, 0);
    testkit::Run_Result none =
        testkit::run({TANVO_PAPIRUS_ACCENT, "green"},
                     {"XDG_DATA_DIRS=" + (dir.path / "none").string(), "XDG_DATA_HOME=" + home.string()});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.output.find("tanvo-papirus-accent: the Papirus icon theme isn't installed"), std::string::npos)
        << none.output;
}
