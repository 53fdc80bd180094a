#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "apps/tanvo-remote/consent/consent.hpp"
#include "sys/files/atomic.hpp"
#include "testkit/testkit.hpp"

namespace {

using remote::Connection;
using remote::Hub_Mode;

TEST(RemoteConsent, HubModeWords) {
    EXPECT_EQ(remote::hub_mode_of("unattended"), Hub_Mode::Unattended);
    EXPECT_EQ(remote::hub_mode_of("unattended\n"), Hub_Mode::Unattended);
    EXPECT_EQ(remote::hub_mode_of("unattended, please"), Hub_Mode::Unattended);
    EXPECT_EQ(remote::hub_mode_of("unattendedly"), Hub_Mode::Attended);
    EXPECT_EQ(remote::hub_mode_of("attended"), Hub_Mode::Attended);
    EXPECT_EQ(remote::hub_mode_of(""), Hub_Mode::Attended);
}

TEST(RemoteConsent, WhoIsAskedTable) {
    testkit::Temp_Dir dir;
    const std::string conf = (dir.path / "remote.conf").string();
    const char* unattended[] = {"unattended = true\n", "unattended = false\n", "unattended = false # true skips asking\n"};
    const char* fleet_key[] = {"", "fleet_unattended = true\n", "fleet_unattended = false\n",
                               "fleet_unattended = trueish\n"};
    const Hub_Mode hubs[] = {Hub_Mode::Unattended, Hub_Mode::Attended, Hub_Mode::None};
    for (Connection c : {Connection::Direct, Connection::Fleet})
        for (int u = 0; u < 3; ++u)
            for (int f = 0; f < 4; ++f)
                for (Hub_Mode hub : hubs) {
                    const std::string text = std::string(unattended[u]) + fleet_key[f];
                    ASSERT_TRUE(files::write_atomic(conf, text));
                    bool skips = remote::skips_question(c, remote::read_settings(conf), hub);
                    bool want = c == Connection::Direct ? u == 0 : hub == Hub_Mode::Unattended && f == 1;
                    EXPECT_EQ(skips, want) << int(c) << " " << text << " hub " << int(hub);
                }
}

TEST(RemoteConsent, FleetModeIsReadOnceAndNeverThroughALink) {
    testkit::Temp_Dir dir;
    const std::string path = (dir.path / "tanvo-remote.fleet").string();
    auto make = [&](const char* text, mode_t mode) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text, std::strlen(text)), static_cast<ssize_t>(std::strlen(text)));
        ::fchmod(fd, mode);
        ::close(fd);
    };
    make("unattended\n", 0600);
    EXPECT_EQ(remote::take_fleet_request(path).mode, Hub_Mode::Unattended);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(remote::take_fleet_request(path).mode, Hub_Mode::None);

    make("attended\nDana Fox\n", 0600);
    auto request = remote::take_fleet_request(path);
    EXPECT_EQ(request.mode, Hub_Mode::Attended);
    EXPECT_EQ(request.technician, "Dana Fox");

    make("unattended\n", 0644);  // others could have written it
    EXPECT_EQ(remote::take_fleet_request(path).mode, Hub_Mode::None);

    const std::string target = (dir.path / "planted").string();
    ASSERT_TRUE(files::write_atomic(target, std::string_view("unattended\n")));
    ::chmod(target.c_str(), 0600);
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    EXPECT_EQ(remote::take_fleet_request(path).mode, Hub_Mode::None);
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::is_symlink(path));
}

TEST(RemoteConsent, QuestionNamesAPrintableHost) {
    EXPECT_EQ(remote::question_text("192.168.1.9"), "Allow 192.168.1.9 to view and control this computer?");
    EXPECT_EQ(remote::question_text("\x1b[2J"), "Allow 2J to view and control this computer?");
    EXPECT_EQ(remote::question_text("\x01"), "Allow a remote client to view and control this computer?");
}

// A fleet session's question names who asks: the technician the hub's request names, kept to
// the letters of names and quoted, and the hub this machine enrolled with.
TEST(RemoteConsent, AFleetQuestionNamesTheHubAndTheTechnician) {
    struct Case {
        const char* file;
        const char* hub;
        const char* question;
    } cases[] = {
        {"attended\nDana Fox", "hub.example.net",
         "Allow \u201cDana Fox\u201d, of the support of hub.example.net, to view and control this computer?"},
        {"attended", "hub.example.net", "Allow the support of hub.example.net to view and control this computer?"},
        {"attended\n  José Núñez \n", "",
         "Allow \u201cJosé Núñez\u201d, of your fleet's support, to view and control this computer?"},
        {"attended\n\x1b[2J<b>Eve</b>\x07", "hub\x1b.x",
         "Allow \u201c2JbEveb\u201d, of the support of hub.x, to view and control this computer?"},
        // A name cannot close its quotes to make words of the question.
        {"attended\nDana\u201d to view. Allow \"Eve", "hub.test",
         "Allow \u201cDana to view. Allow Eve\u201d, of the support of hub.test, to view and control this computer?"},
        {"attended\n\xff\xfe", "", "Allow your fleet's support to view and control this computer?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(remote::fleet_question_text(c.hub, remote::fleet_request_of(c.file).technician), c.question);
    }
}

// A name in a question is one line of at most 64 characters of names: nothing in it can break
// the line, turn the text around, hide in the width or push the question's words away.
TEST(RemoteConsent, AShownNameIsOneLineOfTheCharactersOfNames) {
    std::string e_acute_70;
    for (int i = 0; i < 70; ++i) e_acute_70 += "\u00e9";
    std::string e_acute_64;
    for (int i = 0; i < 64; ++i) e_acute_64 += "\u00e9";
    struct Case {
        std::string text, shown;
    } cases[] = {
        {"Dana Fox", "Dana Fox"},
        // Line and paragraph separators, a line feed, a tab: one line.
        {"Dana\u2028\u2028Checked by your administrator", "DanaChecked by your administrator"},
        {"Dana\u2029Fox\tTech\rX", "DanaFoxTechX"},
        // Bidi and other format characters, other spaces and symbols are left out.
        {"\u202eevE\u202c \u2066Dana\u2069", "evE Dana"},
        {"Da\u200bna\u00a0Fox\u3000\u2003\ufeffX", "DanaFoxX"},
        {"   Dana    Fox   ", "Dana Fox"},
        {"<b>Dana</b> & \u2605 \u00a9", "bDanab"},
        {"O'Brien-Smith dana_f@hub.test", "O'Brien-Smith dana_f@hub.test"},
        // Letters of any script, digits, and the marks that belong to a letter.
        {"Jos\u00e9 N\u00fa\u00f1ez", "Jos\u00e9 N\u00fa\u00f1ez"},
        {"\u092a\u094d\u0930\u093f\u092f\u093e 7", "\u092a\u094d\u0930\u093f\u092f\u093e 7"},
        {"\u0301\u0301Ana \u0301X", "Ana X"},
        // At most 64 characters, whole letters only.
        {std::string(500, 'a'), std::string(64, 'a')},
        {e_acute_70, e_acute_64},
        {std::string(63, 'a') + "  b", std::string(63, 'a')},
        {"\xff\xfe", ""},
        {std::string(1, '\xc3') + "Dana", "Dana"},
    };
    for (const Case& c : cases) EXPECT_EQ(remote::shown_name(c.text), c.shown) << c.text;
}

}  // namespace
