// The command-line modes run as the program itself over fixture catalogues: a gzipped
// DEP-11 file, a Flathub folder with its gzipped AppStream file, a popularity table, a
// private dpkg status read by the real dpkg-query, and stand-ins for apt and flatpak.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/veska_store/cli/cli.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void put_gz(const fs::path& p, const std::string& text) {
    gzFile f = gzopen(p.c_str(), "wb");
    gzwrite(f, text.data(), static_cast<unsigned>(text.size()));
    gzclose(f);
}

struct Fixture {
    fs::path dir = fs::temp_directory_path() / ("store-cli-" + std::to_string(::getpid()));
    fs::path src = testkit::source_dir() / "apps/veska_store/cli/tests/fixtures";
    std::vector<std::string> env;

    Fixture() {
        fs::remove_all(dir);
        fs::create_directories(dir / "flathub");
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "dpkg");
        put_gz(dir / "Components-amd64.yml.gz", slurp(src / "catalog.yml"));
        put_gz(dir / "flathub/appstream.xml.gz", slurp(src / "appstream.xml"));
        std::ofstream(dir / "dpkg/status")
            << "Package: gimp\nStatus: install ok installed\nPriority: optional\nVersion: 2.10\n"
               "Architecture: amd64\nMaintainer: m\nDescription: d\n\n"
               "Package: base-files\nStatus: install ok installed\nPriority: required\nEssential: yes\n"
               "Version: 13\nArchitecture: amd64\nMaintainer: m\nDescription: d\n\n"
               "Package: kate\nStatus: deinstall ok config-files\nPriority: optional\nVersion: 22\n"
               "Architecture: amd64\nMaintainer: m\nDescription: d\n\n";
        script("apt", "echo 'Listing... Done'\necho 'gimp/stable 2.99 amd64 [upgradable from: 2.10]'\n");
        script("flatpak", "case \"$1\" in list) printf 'org.example.Notes\\tuser\\n' ;; esac\n");
        env = spawn::env_with(std::vector<std::string>{
            "TANVO_STORE_CATALOG=" + (dir / "Components-amd64.yml.gz").string(),
            "TANVO_STORE_FLATHUB=" + (dir / "flathub").string(),
            "TANVO_STORE_POPULARITY=" + (src / "popularity.tsv").string(),
            "DPKG_ADMINDIR=" + (dir / "dpkg").string(),
            "PATH=" + (dir / "bin").string() + ":/usr/bin:/bin",
        });
    }
    ~Fixture() { fs::remove_all(dir); }

    void script(const char* name, const std::string& body) const {
        std::ofstream(dir / "bin" / name) << "#!/bin/sh\n" << body;
        fs::permissions(dir / "bin" / name, fs::perms::owner_all);
    }

    struct Out {
        int status = -1;
        std::string out, err;
    };
    Out store(std::vector<std::string> args) const {
        spawn::Options o;
        o.argv = {TANVO_STORE};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.env = env;
        o.out = spawn::Output::Capture;
        o.err = spawn::Output::Capture;
        auto r = spawn::run(o, std::chrono::seconds(60));
        if (!r) return {};
        return {r->exit.exited ? r->exit.code : -1, r->out, r->err};
    }
};

// The summary line's times vary from run to run.
std::string without_times(std::string s) {
    std::size_t a = s.find(" (read in ");
    std::size_t b = s.find(")\n", a);
    if (a == std::string::npos || b == std::string::npos) return s;
    return s.replace(a, b + 1 - a, " (read in T, state in T)");
}

}  // namespace

TEST(StoreCli, GoldenOutput) {
    Fixture f;
    for (auto [args, golden] : {std::pair{std::vector<std::string>{"--dump"}, "dump.txt"},
                                {std::vector<std::string>{"--search", "text", "EDITOR"}, "search.txt"},
                                {std::vector<std::string>{"--explore"}, "explore.txt"}}) {
        auto r = f.store(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(without_times(r.out), slurp(f.src / golden)) << golden << ":\n" << r.out;
    }
}

TEST(StoreCli, DumpCounts) {
    Fixture f;
    auto lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
    auto zero = f.store({"--dump", "0"});
    EXPECT_EQ(zero.status, 0);
    EXPECT_EQ(lines(zero.out), 1);
    EXPECT_EQ(without_times(zero.out), "6 apps: 4 from Debian, 3 from Flathub, 1 from both; 3 installed (read in T, state in T)\n");
    EXPECT_NE(zero.out.find("s, state in "), std::string::npos) << zero.out;
    EXPECT_EQ(lines(f.store({"--dump", "2"}).out), 3);
    EXPECT_EQ(lines(f.store({"--dump", "99"}).out), 7);
    EXPECT_EQ(lines(f.store({"--dump", "x"}).out), 7);
    EXPECT_EQ(lines(f.store({"--dump", "-3"}).out), 1);
    auto none = f.store({"--search", "zzzz"});
    EXPECT_NE(none.out.find("\n0 found for \u201czzzz\u201d\n"), std::string::npos) << none.out;
    auto all = f.store({"--search"});
    EXPECT_NE(all.out.find("\n6 found for \u201c\u201d\n"), std::string::npos) << all.out;
}

TEST(StoreCli, Usage) {
    Fixture f;
    auto r = f.store({"--frobnicate"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tanvo-store: --dump [N] | --search WORDS | --explore | --flatpak install|remove|update REF | "
                     "--flatpak update-all\n");
    EXPECT_EQ(r.out, "");
}

TEST(StoreCli, ShortDurations) {
    using namespace std::chrono;
    EXPECT_EQ(veska_store::short_duration(microseconds(850)), "850µs");
    EXPECT_EQ(veska_store::short_duration(microseconds(12500)), "12.5ms");
    EXPECT_EQ(veska_store::short_duration(milliseconds(1200)), "1.2s");
    EXPECT_EQ(veska_store::short_duration(nanoseconds(40)), "40ns");
}
