// Network listings and mounts against a scripted gio on PATH that logs its argv and its
// standard input, and typed server addresses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_files/places/network.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_files {
namespace {

namespace fs = std::filesystem;

// A gio that appends "ARGV…" and "<stdin: …>" to log, and for `list` prints the file
// list-N (N the how-manieth list call, from 1) when there is one.
struct Gio_Stub {
    testkit::Temp_Dir dir;
    testkit::Env_Guard env;
    Gio_Stub() {
        const fs::path gio = dir.path / "gio";
        std::ofstream(gio) << "#!/bin/sh\n"
                              "d='" << dir.path.string() << "'\n"
                              "echo \"$*\" >> \"$d/log\"\n"
                              "if [ \"$1\" = mount ]; then printf '<stdin: %s>\\n' \"$(cat | tr '\\n' '|')\" >> \"$d/log\"; fi\n"
                              "if [ \"$1\" = list ]; then n=$(grep -c '^list' \"$d/log\"); [ -f \"$d/list-$n\" ] && cat \"$d/list-$n\"; fi\n"
                              "exit 0\n";
        fs::permissions(gio, fs::perms::owner_all);
        env.set("PATH", dir.path.string() + ":/usr/bin:/bin");
    }
    void answer(int call, const std::string& text) { std::ofstream(dir.path / ("list-" + std::to_string(call))) << text; }
    std::string log() const {
        std::ifstream in(dir.path / "log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

std::vector<std::pair<std::string, std::string>> rows_of(const std::vector<File_Entry>& entries) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const File_Entry& e : entries) {
        EXPECT_TRUE(e.is_dir) << e.name;
        EXPECT_EQ(e.name_lower, lower_name(e.name));
        out.emplace_back(e.name, e.target);
    }
    return out;
}

TEST(Net_Servers, TargetUrisOfGiosListing) {
    const std::vector<std::string> lines = {
        "NAS\tstandard::target-uri=smb://NAS/",
        "odd line without fields",
        "Empty\tstandard::target-uri=",
        "Box\tstandard::type=2\tstandard::target-uri=sftp://box:22/home",
        "standard::target-uri=smb://nas/",
    };
    EXPECT_EQ(rows_of(parse_net_servers(lines)), (std::vector<std::pair<std::string, std::string>>{
                                                     {"NAS \u00b7 smb", "uri:smb://NAS/"},
                                                     {"box/home \u00b7 sftp", "uri:sftp://box:22/home"},
                                                     {"nas \u00b7 smb", "uri:smb://nas/"},
                                                 }));
}

TEST(Uri_Entries, ServerThatListsNothingWantsASignIn) {
    Gio_Stub gio;
    const Uri_Listing got = uri_entries("smb://nas/");
    EXPECT_TRUE(got.entries.empty());
    EXPECT_TRUE(got.needs_auth);
    EXPECT_EQ(gio.log(), "list -- smb://nas/\nmount --anonymous -- smb://nas/\n<stdin: >\nlist -- smb://nas/\n")
        << "one guest mount between two listings";

    Gio_Stub share;
    const Uri_Listing music = uri_entries("smb://nas/music");
    EXPECT_TRUE(music.entries.empty());
    EXPECT_FALSE(music.needs_auth) << "a share, not a server";
}

TEST(Uri_Entries, ChildrenLeadToTheirAddresses) {
    for (const char* uri : {"smb://nas/", "smb://nas"}) {
        Gio_Stub gio;
        gio.answer(1, "Team Files\n  \nPublic\n");
        const Uri_Listing got = uri_entries(uri);
        EXPECT_FALSE(got.needs_auth);
        EXPECT_EQ(rows_of(got.entries), (std::vector<std::pair<std::string, std::string>>{
                                            {"Team Files", "uri:smb://nas/Team%20Files"},
                                            {"Public", "uri:smb://nas/Public"},
                                        }))
            << uri;
        EXPECT_EQ(gio.log(), std::string("list -- ") + uri + "\n") << "no guest mount when it lists";
    }
    Gio_Stub late;
    late.answer(2, "Public\n");
    EXPECT_EQ(uri_entries("smb://nas/").entries.size(), 1u) << "listed after the guest mount";
}

// The password goes on gio's standard input only; smb asks a domain, which stays empty.
TEST(Gio_Mount, CredentialsOnStandardInputOnly) {
    Gio_Stub gio;
    mount_with_password("smb://nas/music", "me", "p a's\"s");
    mount_with_password("smb://nas/x", "", "pw");
    mount_with_password("sftp://box/home", "me", "pw2");
    EXPECT_EQ(gio.log(), "mount -- smb://nas/music\n<stdin: me||p a's\"s|>\n"
                         "mount -- smb://nas/x\n<stdin: ||pw|>\n"
                         "mount -- sftp://box/home\n<stdin: me|pw2|>\n");
}

TEST(Remote_Address, TypedForms) {
    const struct {
        const char* text;
        bool bare;
        const char* uri;  // nullptr: not an address
    } cases[] = {
        {"\\\\nas\\Music", false, "smb://nas/Music"},
        {"//nas/Music", false, "smb://nas/Music"},
        {"nas/Music", true, "smb://nas/Music"},
        {"nas/Music", false, nullptr},
        {"nas/My Music/", true, "smb://nas/My%20Music"},
        {"  sftp://host/dir \t", false, "sftp://host/dir"},
        {"//", false, nullptr},
        {"//nas//Music", false, "smb://nas/Music"},
        {"/home/user", true, nullptr},
        {"~/x", true, nullptr},
        {"./x", true, nullptr},
        {"   ", true, nullptr},
        {"nas\\a b\\c'd", true, "smb://nas/a%20b/c%27d"},
    };
    for (const auto& c : cases) {
        const Address a = remote_address(c.text, c.bare);
        EXPECT_EQ(a.ok, c.uri != nullptr) << c.text;
        EXPECT_EQ(a.uri, c.uri ? c.uri : "") << c.text;
    }
}

}  // namespace
}  // namespace veska_files
