// What a reader counts as the focus moves, through libatspi on the real accessibility registry:
// a list whose rows were rebuilt under the focus (a folder opened in a file manager's window,
// the row the focus stood on gone) is counted as it stands now, not as the reader first
// counted it.
#include <gtest/gtest.h>
#include <poll.h>

#include "sys/atspi/testing/bus.hpp"
#include "testkit/env.hpp"
#include "veska/run/a11y_bridge.hpp"
#include "veska/testing/a11y_rig.hpp"

namespace a11y_reader_test {

using namespace it;
using namespace std::chrono_literals;

// Answers the reader's calls until `done` holds.
template <class Done>
bool pump_until(Done done) {
    return testkit::wait_for(
        [&] {
            pollfd p{.fd = a11y_fd(), .events = POLLIN};
            ::poll(&p, 1, 20);
            a11y_pump();
            return done();
        },
        60s);
}

// The reader's lines after the first `from`.
std::vector<std::string> lines_of(const testkit::Process& p, std::size_t from = 0) {
    std::vector<std::string> out;
    std::string text = p.log_text();
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) break;
        out.push_back(text.substr(at, end - at));
    }
    if (from >= out.size()) return {};
    return {out.begin() + std::ptrdiff_t(from), out.end()};
}

// Whether the reader has counted a list's items `times` times.
bool counted(const testkit::Process& p, std::size_t times) {
    return std::ranges::count_if(lines_of(p), [](const std::string& l) { return l.starts_with("items "); }) >= times;
}

struct Stop_Bridge {
    ~Stop_Bridge() { a11y_stop(); }
};

TEST(A11y_Reader, a_list_whose_rows_were_rebuilt_under_the_focus_is_counted_as_it_stands) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    testkit::Env_Guard env("AT_SPI_BUS_ADDRESS", bus->address);
    Turns t(1);
    Ui& ui = t.ui();
    Node list = vt::group(ui);
    Node first = vt::leaf(ui, 1);
    Node second = vt::leaf(ui, 2);
    end(ui);
    place(ui, list, {0, 0, 200, 100});
    place(ui, first, {0, 0, 100, 50});
    place(ui, second, {100, 0, 100, 50});
    t.scenes[0]->done();
    t.at(list).access.role = Role::List;
    t.at(list).access.name = "Files";
    t.at(list).set(Node_Flag::Focusable);
    for (auto [n, name] : {std::pair{first, "Alpha"}, std::pair{second, "Inside"}}) {
        t.at(n).access.role = Role::List_Item;
        t.at(n).access.name = name;
    }
    Stop_Bridge stop;
    auto started = a11y_start("Files");
    ASSERT_TRUE(started) << started.error();
    t.list({0}, 0);
    t.turn();

    auto reader = testkit::spawn(
        {"python3", (testkit::source_dir() / "sys/atspi/testing/focus_reader.py").string()},
        {.env = {"AT_SPI_BUS_ADDRESS=" + bus->address, "DBUS_SESSION_BUS_ADDRESS=" + bus->session.address},
         .log = bus->session.dir.path / "reader.log"});
    ASSERT_TRUE(reader) << reader.error();
    ASSERT_TRUE(pump_until([&] { return reader->log_text().contains("ready\n") || !reader->running(); }))
        << reader->log_text();

    // The list holds the keys, its second row current: the reader counts the list's two rows.
    t.at(list).access.active = second;
    set_focus(ui, list, true);
    t.turn();
    ASSERT_TRUE(pump_until([&] { return counted(*reader, 1); })) << reader->log_text();
    EXPECT_EQ(lines_of(*reader), (std::vector<std::string>{"ready", "focus list item Inside", "items 2"}))
        << reader->log_text();

    // The rows are rebuilt for another folder of one file: the second row goes, the first
    // shows the new file, and the focus, its row gone, falls to the list.
    node_detach(ui.tree, second);
    node_free_rec(ui.tree, second);
    t.at(first).access.name = "deep.txt";
    t.at(list).access.active = no_node;
    const Lines said = t.turn();
    ASSERT_TRUE(pump_until([&] { return counted(*reader, 2); })) << reader->log_text();
    EXPECT_EQ(lines_of(*reader, 3), (std::vector<std::string>{"focus list Files", "items 1"}))
        << ::testing::PrintToString(said) << "\n"
        << reader->log_text();
}

}  // namespace a11y_reader_test
