/*
 * Checks which links and paths count as openable, and how percent escapes and pasted file lists
 * are decoded. Link and decoding cases work on strings alone, while most path cases create real
 * entries in a temporary folder, because the answer depends on the type and mode the file system
 * reports.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "testkit/testkit.hpp"
#include "veska/run/url.hpp"

using namespace veska;

TEST(Url, Openable) {
    struct Case {
        std::string url;
        bool ok;
    } cases[] = {
        {"https://example.org/a?b#c", true},
        {"HTTPS://example.org", true},
        {"http://user@host", true},
        {"https://", false},
        {"http://", false},
        {"https:///path", false},
        {"http://user@/x", false},
        {"https://a b", false},
        {"https://a\tb", false},
        {"https://x/\x7f", false},
        {"https://x/\xc3\xa9", true},
        {"mailto:someone@example.org?subject=hi", true},
        {"mailto:someone@example.org?attach=/etc/passwd", false},
        {"mailto:someone@example.org?subject=x&Attachment=a", false},
        {"mailto:someone@example.org?%61ttachment=a", false},
        {"mailto:@example.org", false},
        {"mailto:nobody", false},
        {"mailto:", false},
        {"file:///etc/passwd", false},
        {"ftp://host/x", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(url_openable(c.url), c.ok) << c.url;
    // The prefix is 10 bytes long, so the whole link is exactly 8192 bytes, the longest accepted;
    // one more byte tips it over.
    std::string longest = "https://x/" + std::string(8192 - 10, 'a');
    EXPECT_TRUE(url_openable(longest));
    EXPECT_FALSE(url_openable(longest + "a"));
}

TEST(Url, PathOpenable) {
    testkit::Temp_Dir dir;
    auto make = [&](const std::string& name, mode_t mode) {
        auto p = dir.path / name;
        std::ofstream(p) << "x";
        // The mode is set explicitly because the mode of a newly created file is subject to the
        // process's umask.
        chmod(p.c_str(), mode);
        return p.string();
    };
    EXPECT_TRUE(path_openable(dir.path.string()));
    std::filesystem::create_directory(dir.path / "weird.exe");
    EXPECT_TRUE(path_openable((dir.path / "weird.exe").string())) << "a folder whatever its name";
    EXPECT_TRUE(path_openable(make("notes.txt", 0644)));
    EXPECT_TRUE(path_openable(make("archive.tar.gz", 0644)));
    EXPECT_TRUE(path_openable(make("README", 0644)));
    EXPECT_FALSE(path_openable(make("run.SH", 0644)));
    EXPECT_FALSE(path_openable(make("app.desktop", 0644)));
    EXPECT_FALSE(path_openable(make("script.txt", 0744))) << "an execute bit";
    // stat follows the link to a target that does not exist and fails, so the link itself does not
    // count as a file.
    std::filesystem::create_symlink(dir.path / "missing", dir.path / "dangling");
    EXPECT_FALSE(path_openable((dir.path / "dangling").string()));
    EXPECT_FALSE(path_openable("/dev/null"));
    EXPECT_FALSE(path_openable("/" + std::string(4096, 'a')));
    // The explicit length of 7 keeps the zero byte and what follows it; without it the string
    // would end at "/tmp".
    EXPECT_FALSE(path_openable(std::string("/tmp\0/x", 7)));
    EXPECT_FALSE(path_openable(""));
}

TEST(Url, Decoding) {
    EXPECT_EQ(uri_decode("a%2Fb"), "a/b");
    EXPECT_EQ(uri_decode("100%"), "100%");
    EXPECT_EQ(uri_decode("%zz%4"), "%zz%4");
    EXPECT_EQ(uri_decode("a+b"), "a+b");
    char host[256] = {};
    // One byte less than the buffer is offered, so the last zero stays as terminator even if the
    // name is cut.
    gethostname(host, sizeof host - 1);
    std::string list = "# comment\r\nfile:///home/u/My%20File.txt\r\nfile:/single/slash\n"
                       "file://localhost/local\nfile://" + std::string(host) + "/mine\nfile://elsewhere/theirs\n"
                       "https://example.org/x\nfile:///bad%00name\nfile://nohost\n\n";
    // Dropped are the comment, the foreign host, the web link, the name with an encoded zero byte
    // and the entry without a path.
    EXPECT_EQ(uri_list_decode(list),
              (std::vector<std::string>{"/home/u/My File.txt", "/single/slash", "/local", "/mine"}));
}
