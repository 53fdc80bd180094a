// The desktop's menu: its text as the compositor reads it, each answer to its message, and
// the exchange with a socket that answers, refuses, closes or never answers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <thread>

#include "apps/compipc/frame.hpp"
#include "apps/veska_files/desktop/desktop.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "comp/ipc/ipc.hpp"
#include "comp/ipc/menu_parse.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::menu_test {
namespace {

// The state picks non-default choices, so the marks in the text must come from it: sort column 2
// puts (*) on Size, zoom 1.35 on Large. The second half changes the state and builds the text
// again to see the marks and wording follow.
TEST(Desk_Menu, TextByteForByte) {
    State s = testing::state_for({});
    s.win->path = "/tmp";
    s.win->desktop = true;
    s.win->sort_col = 2;
    s.win->sort_desc = true;
    s.zoom = 1.35f;
    s.show_hidden = true;
    // Full paths go in and labels come out without folder or extension. A tab or newline in a name
    // would split the item's line, so both turn into spaces. ".hidden" keeps its whole name, since
    // a leading dot starts no extension. The number in ":template:1" is the index in this list.
    const std::vector<std::string> templates = {"/t/Letter.odt", "/t/Tab\there.txt", "/t/Two\nlines", "/t/.hidden"};
    // An item is label, tab, command, tab, shortcut, and the second tab stays when there is no
    // shortcut. Two leading spaces put a line in the submenu of the unindented label above it.
    const std::string want =
        "!title Desktop\n"
        "New folder\t:new-folder\tCtrl+Shift+N\n"
        "New file\t:new-file\t\n"
        "New document\n"
        "  Letter\t:template:0\t\n"
        "  Tab here\t:template:1\t\n"
        "  Two lines\t:template:2\t\n"
        "  .hidden\t:template:3\t\n"
        "Paste\t:paste\tCtrl+V\n"
        "---\n"
        "Sort by\n"
        "  ( ) Name\t:sort:0\t\n"
        "  ( ) Modified\t:sort:1\t\n"
        "  (*) Size\t:sort:2\t\n"
        "  ( ) Kind\t:sort:3\t\n"
        "  ---\n"
        "  ( ) Smallest first\t:sort-up\t\n"
        "  (*) Largest first\t:sort-down\t\n"
        "Tidy up\t:tidy\t\n"
        "Icon size\n"
        "  ( ) Small\t:size:0\t\n"
        "  ( ) Medium\t:size:1\t\n"
        "  (*) Large\t:size:2\t\n"
        "  ( ) Extra large\t:size:3\t\n"
        "[x] Show hidden files\t:hidden\tCtrl+H\n"
        "---\n"
        "Change wallpaper\u2026\t:wallpaper\t\n"
        "Display settings\u2026\t:displays\t\n"
        "---\n"
        "Open the Desktop folder\t:open-folder\t\n"
        "Open terminal here\t:terminal\t\n"
        "Select all\t:select-all\tCtrl+A\n";
    const std::string text = desk_menu_text(s, templates);
    EXPECT_EQ(text, want);

    // The compositor's own reader (after its directives) sees the same menu: the submenus
    // with their items, each answered to this program.
    const std::string items = text.substr(text.find('\n') + 1);
    comp::menu_list m = comp::menu_parse(items);
    std::vector<std::string> top;
    for (const comp::menu_item& it : m.items) top.push_back(it.sep ? "---" : it.label);
    EXPECT_EQ(top, (std::vector<std::string>{"New folder", "New file", "New document", "Paste", "---", "Sort by",
                                             "Tidy up", "Icon size", "Show hidden files", "---", "Change wallpaper\u2026",
                                             "Display settings\u2026", "---", "Open the Desktop folder",
                                             "Open terminal here", "Select all"}));
    // Separators take an index too, so "Icon size" is item 7 and "Show hidden files" item 8. The
    // assertion stops the test here, because the next lines go through `sub`.
    ASSERT_TRUE(m.items[2].sub);
    EXPECT_EQ(m.items[2].sub->items.size(), 4u);
    EXPECT_EQ(m.items[2].sub->items[1].label, "Tab here");
    // The colon is still part of the command at this point; desk_menu_msg takes the id without it.
    EXPECT_EQ(m.items[2].sub->items[1].cmd, ":template:1");
    EXPECT_EQ(m.items[8].check, 2);  // a checked box
    ASSERT_TRUE(m.items[7].sub);
    EXPECT_EQ(m.items[7].sub->items[2].check, 4);  // the radio that is on
    // Parsed a second time so that the list handed to menu_section_own can be compared with `m`,
    // which that call does not touch.
    comp::menu_list own = comp::menu_parse(items);
    comp::menu_section_own(own);
    EXPECT_EQ(own.items.size(), m.items.size());

    // Sorted by name, a size no row has, no templates, hidden files off.
    s.win->sort_col = 0;
    s.win->sort_desc = false;
    s.zoom = 1.2f;
    s.show_hidden = false;
    const std::string plain = desk_menu_text(s, {});
    EXPECT_EQ(plain.find("New document"), std::string::npos);
    // Sorting by column 0 changes the wording of the two directions as well as the mark: "Smallest
    // first" becomes "A to Z", with the ids sort-up and sort-down unchanged.
    EXPECT_NE(plain.find("  (*) A to Z\t:sort-up\t\n  ( ) Z to A\t:sort-down\t\n"), std::string::npos);
    EXPECT_EQ(plain.find("(*) Small"), std::string::npos);
    EXPECT_EQ(plain.find("(*) Medium"), std::string::npos);
    EXPECT_NE(plain.find("[ ] Show hidden files"), std::string::npos);
}

// Ids must match exactly: a trailing space or the label "New folder" gives no message, and neither
// does a missing, negative or non-numeric index.
TEST(Desk_Menu, AnswersToMessages) {
    struct Case {
        std::string_view id;
        Msg_Tag tag;  // None: nothing
    };
    // Sizes run from 0 to 3, so "size:4" is the first one past the end. A template index may be
    // written in hexadecimal.
    const Case cases[] = {
        {"new-folder", Msg_Tag::New_Folder},   {"new-file", Msg_Tag::New_File},
        {"template:1", Msg_Tag::New_From_Template}, {"template:0x2", Msg_Tag::New_From_Template},
        {"template:", Msg_Tag::None},          {"template:-1", Msg_Tag::None},
        {"paste", Msg_Tag::Paste_Ask},         {"sort:2", Msg_Tag::Sort_By},
        {"sort:two", Msg_Tag::None},           {"sort-up", Msg_Tag::Sort_Dir},
        {"sort-down", Msg_Tag::Sort_Dir},      {"tidy", Msg_Tag::Desk_Tidy},
        {"size:0", Msg_Tag::Zoom_Set},         {"size:3", Msg_Tag::Zoom_Set},
        {"size:4", Msg_Tag::None},             {"size:7", Msg_Tag::None},
        {"size:x", Msg_Tag::None},             {"hidden", Msg_Tag::Toggle_Hidden},
        {"wallpaper", Msg_Tag::Desk_Open_Page}, {"displays", Msg_Tag::Desk_Open_Page},
        {"open-folder", Msg_Tag::Desk_Open_Folder}, {"terminal", Msg_Tag::Terminal_Here},
        {"select-all", Msg_Tag::Select_All},   {"", Msg_Tag::None},
        {"New folder", Msg_Tag::None},         {"new-folder ", Msg_Tag::None},
    };
    for (const Case& c : cases) {
        std::optional<Msg> m = desk_menu_msg(c.id);
        // An empty optional is turned into Msg_Tag::None, so ids with and without a message go
        // through the same comparison.
        EXPECT_EQ(m ? m->tag() : Msg_Tag::None, c.tag) << c.id;
    }
    EXPECT_EQ(desk_menu_msg("template:0x2")->as<Msg_Tag::New_From_Template>().index, 2);
    EXPECT_EQ(desk_menu_msg("sort:2")->as<Msg_Tag::Sort_By>().col, 2);
    EXPECT_TRUE(desk_menu_msg("sort-down")->as<Msg_Tag::Sort_Dir>().descending);
    // The same 1.35 that marks Large, the row with id size:2, in the menu text. The two must
    // agree, or choosing a size would leave its radio unmarked.
    EXPECT_FLOAT_EQ(desk_menu_msg("size:2")->as<Msg_Tag::Zoom_Set>().zoom, 1.35f);
    EXPECT_EQ(desk_menu_msg("displays")->as<Msg_Tag::Desk_Open_Page>().page, "display");
    EXPECT_EQ(desk_menu_msg("wallpaper")->as<Msg_Tag::Desk_Open_Page>().page, "appearance");

    // Chosen on the desktop, the item's message is handled at once: the zoom is set (and
    // held to its range), the hidden files shown; "size:4" changes nothing.
    State s = testing::state_for({});
    s.win->desktop = true;
    testing::settle(s, desk_menu_chosen(s, "size:3"));
    EXPECT_FLOAT_EQ(s.zoom, 1.7f);
    // 1.7 is left over from the step before, so an unchanged zoom shows that the id was dropped
    // and not clamped to the largest size.
    testing::settle(s, desk_menu_chosen(s, "size:4"));
    EXPECT_FLOAT_EQ(s.zoom, 1.7f);
    testing::settle(s, desk_menu_chosen(s, "hidden"));
    EXPECT_TRUE(s.show_hidden);
}

// An empty `chosen` has two meanings that `refused` tells apart: the menu was shown and dismissed,
// or it could not be had at all. A refusal makes the desktop open its own menu; a dismissal must
// not.
TEST(Desk_Menu, RepliesRead) {
    struct Case {
        std::string_view body;
        std::string chosen;
        bool refused;
    };
    // An object without "chosen" counts as dismissed unless it says success is false. An empty
    // body, text that is not JSON and a top-level array all count as refused.
    const Case cases[] = {
        {R"({"chosen":"new-folder"})", "new-folder", false},
        {R"({ "chosen" : "size:2" })", "size:2", false},
        {R"({"chosen":null})", "", false},
        {R"({"chosen":"a\"b"})", "a\"b", false},
        {R"({"success":false,"error":"unknown message type"})", "", true},
        {R"({"success": false})", "", true},
        {R"({"success":true})", "", false},
        {"", "", true},
        {"not json", "", true},
        {R"(["chosen"])", "", true},
    };
    for (const Case& c : cases) {
        Desk_Menu_Reply r = desk_menu_reply(c.body);
        EXPECT_EQ(r.chosen, c.chosen) << c.body;
        EXPECT_EQ(r.refused, c.refused) << c.body;
    }
}

// A compositor socket served here: each connection's first frame is read and kept, then
// `answer` (raw bytes; empty: close at once) is sent, or nothing until the test ends.
struct Menu_Peer {
    // Declared before `path`, which is built from it; members are initialised in order of
    // declaration.
    testkit::Temp_Dir dir{"files-menu-ipc"};
    std::string path = dir.path.string() + "/ipc.sock";
    int fd = -1;
    std::string answer;
    bool silent = false;
    // Filled in by the serving thread, as is `got_type`, so a test joins `th` before it looks at
    // either.
    std::string got;
    std::uint32_t got_type = 0;
    std::thread th;
    int client = -1;

    // The socket is bound and listening before the thread starts, so a test can connect as soon as
    // the constructor returns; the connection waits in the backlog until it is accepted.
    explicit Menu_Peer(std::string a, bool never_answer = false) : answer(std::move(a)), silent(never_answer) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path.c_str());
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        EXPECT_EQ(::listen(fd, 4), 0);
        th = std::thread([this] {
            client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            char head[compipc::header_size];
            if (!read_all(head, sizeof head)) return;
            // A header that does not decode ends the thread with the connection still open, and
            // the destructor closes it.
            auto h = compipc::decode_header(head, compipc::max_request);
            if (!h) return;
            got_type = h->type;
            got.resize(h->length);
            if (!read_all(got.data(), got.size())) return;
            // Returning without a close is what makes the peer silent: the other side sees neither
            // an answer nor an end of stream until the destructor shuts the connection down.
            if (silent) return;
            if (!answer.empty()) (void)!::write(client, answer.data(), answer.size());
            ::close(client);
            // Marks the descriptor as closed, so the destructor does not close a number that may
            // since have been given to something else.
            client = -1;
        });
    }
    // A stream socket may hand over a frame in pieces, so this reads on until `n` bytes are in.
    // End of stream or an error gives false; a length of zero succeeds without reading, which
    // covers a frame with no body.
    bool read_all(char* p, std::size_t n) {
        while (n > 0) {
            ssize_t r = ::read(client, p, n);
            if (r <= 0) return false;
            p += r;
            n -= std::size_t(r);
        }
        return true;
    }
    ~Menu_Peer() {
        if (client >= 0) ::shutdown(client, SHUT_RDWR);
        ::shutdown(fd, SHUT_RDWR);
        // Shutting down the listening socket first ends an accept4 that is still waiting; without
        // that the join would hang when no client came. The descriptors are closed after the join,
        // when the thread can no longer use them.
        th.join();
        if (client >= 0) ::close(client);
        ::close(fd);
    }
};

TEST(Desk_Menu, ExchangeWithTheCompositor) {
    const std::string text = "!title Desktop\nNew folder\t:new-folder\t\n";
    {
        Menu_Peer peer(compipc::encode(comp::ZVO_MSG_MENU, R"({"chosen":"new-folder"})"));
        ::setenv("TANVOSOCK", peer.path.c_str(), 1);
        Desk_Menu_Reply r = desk_menu_exchange(text);
        EXPECT_FALSE(r.refused);
        EXPECT_EQ(r.chosen, "new-folder");
        // The join makes the thread's writes to `got` and `got_type` visible here.
        peer.th.join();
        // The destructor joins `th` again, and joining a thread that is not joinable throws, so an
        // empty one takes its place.
        peer.th = std::thread([] {});
        EXPECT_EQ(peer.got_type, comp::ZVO_MSG_MENU);
        EXPECT_EQ(peer.got, text);
    }
    struct Case {
        std::string what, bytes;
        bool refused;
    };
    // The bad header is given with its length, 16, because a plain literal would end at the first
    // zero byte. The cut answer keeps 20 bytes: the 14 of an i3 IPC header and 6 of the 14-byte
    // body, so the read ends in mid-body.
    const Case cases[] = {
        {"dismissed", compipc::encode(comp::ZVO_MSG_MENU, R"({"chosen":null})"), false},
        {"refused", compipc::encode(comp::ZVO_MSG_MENU, R"({"success":false,"error":"unknown message type"})"), true},
        {"closed without an answer", "", true},
        {"a bad header", std::string("i3-ipX\x02\0\0\0\x0b\0\0\0{}", 16), true},
        {"an answer cut short", compipc::encode(comp::ZVO_MSG_MENU, R"({"chosen":"x"})").substr(0, 20), true},
    };
    for (const Case& c : cases) {
        // A peer accepts one connection and its thread then ends, so each case needs a new one.
        Menu_Peer peer(c.bytes);
        ::setenv("TANVOSOCK", peer.path.c_str(), 1);
        Desk_Menu_Reply r = desk_menu_exchange(text);
        EXPECT_EQ(r.refused, c.refused) << c.what;
        EXPECT_EQ(r.chosen, "") << c.what;
    }
    ::setenv("TANVOSOCK", "/nonexistent/ipc.sock", 1);
    // A socket that cannot be connected to and an unset TANVOSOCK both come back as refusals, so
    // callers have one failure to handle.
    EXPECT_TRUE(desk_menu_exchange(text).refused);
    ::unsetenv("TANVOSOCK");
    EXPECT_TRUE(desk_menu_exchange(text).refused);
}

TEST(Desk_Menu, ABackgroundClickAsksOffTheLoopAndARefusalOpensOurOwn) {
    testkit::Temp_Dir t("files-desk-menu");
    testing::put(t.path.string() + "/Desktop/a.txt", "a");
    State s = testing::state_for({});
    s.win->path = t.path.string() + "/Desktop";
    s.win->desktop = true;
    testing::settle(s, load(s));
    const std::int64_t id = s.win->id;

    // A compositor that never answers: the click returns at once with a job.
    {
        Menu_Peer peer("", true);
        ::setenv("TANVOSOCK", peer.path.c_str(), 1);
        // Row -1 is the background. The command is inspected but not settled, so the test does not
        // wait on the silent peer; the menu stays shut because the answer is still to come.
        Cmd c = update(s, Msg(msg::Context{-1}));
        EXPECT_EQ(c.core.kind, veska::Cmd_Kind::Job);
        EXPECT_FALSE(s.win->ctx_open);
    }
    // No compositor: the in-app menu opens at the background.
    ::unsetenv("TANVOSOCK");
    // Settling carries the job through to its answer, here a refusal, and that opens the menu.
    testing::settle(s, update(s, Msg(msg::Context{-1})));
    EXPECT_TRUE(s.win->ctx_open);
    EXPECT_EQ(s.win->ctx_row, -1);
    // An answer for another window changes nothing; one for this one runs its item.
    s.win->ctx_open = false;
    // This state has one window, so id + 100 belongs to none. Since "hidden" is a toggle,
    // show_hidden would reveal an answer that was wrongly taken.
    testing::settle(s, update(s, Msg(msg::Desk_Menu_Answer{id + 100, "hidden", false})));
    EXPECT_FALSE(s.show_hidden);
    testing::settle(s, update(s, Msg(msg::Desk_Menu_Answer{id, "hidden", false})));
    EXPECT_TRUE(s.show_hidden);
    // Empty and not refused is a dismissal, so the in-app menu stays shut.
    testing::settle(s, update(s, Msg(msg::Desk_Menu_Answer{id, "", false})));
    EXPECT_FALSE(s.win->ctx_open);
    // A right click on an icon is the listing's own menu.
    testing::settle(s, update(s, Msg(msg::Context{0})));
    // Row 0 is a.txt, the folder's one file; ctx_row tells this menu from the background's -1.
    EXPECT_TRUE(s.win->ctx_open);
    EXPECT_EQ(s.win->ctx_row, 0);
}

}  // namespace
}  // namespace veska_files::menu_test
