// Keys that come in one batch, each taken after what the keys before it did (a menu a key
// opened, a control a message showed), and letters typed into a field over the program's
// own text reaching the view that reads it.
#include <gtest/gtest.h>

#include "veska/edit/text_edit.hpp"
#include "veska/run/runtime.hpp"
#include "veska/testing/fake_backend.hpp"
#include "veska/widgets/menu_bar.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace run_keys_test {

using namespace veska;
using veska_test::configure;
using veska_test::Fake;
namespace pf = platform;

namespace {

struct S {
    bool second_shown = false;
};
struct M {
    int v = 0;
};
std::vector<int> got;
std::vector<std::string> open_menus;  // the titles whose menu the last view built
bool with_bar = true;

Cmd<M> upd(S& s, M m) {
    got.push_back(m.v);
    if (m.v == 1) s.second_shown = true;
    return {};
}

// A bar of three menus over a button (or the button alone); the button shows a second one
// once pressed.
void view(S& s, Ui_Of<M> u) {
    Ui& ui = *u.core;
    open_menus.clear();
    if (with_bar) {
        menu_bar(ui);
        for (const char* t : {"File", "Edit", "View"})
            if (menu_bar_menu(ui, t)) {
                open_menus.push_back(t);
                menu_item(ui, "One", box_msg(M{10}));
                end(ui);
            }
        end(ui);
    }
    button(ui, "Show", box_msg(M{1}));
    if (s.second_shown) button(ui, "Second", box_msg(M{2}));
}

std::vector<pf::Event> presses(std::initializer_list<pf::Key> keys) {
    std::vector<pf::Event> out;
    for (pf::Key k : keys) {
        out.push_back(pf::Ev_Key{pf::Surface(1), k, 0, true, false, {}});
        out.push_back(pf::Ev_Key{pf::Surface(1), k, 0, false, false, {}});
    }
    return out;
}

struct Batch_Case {
    const char* what;
    bool bar;
    std::initializer_list<pf::Key> keys;
    std::vector<std::string> menus_open;
    std::vector<int> messages;
};

TEST(Run_Keys, EachKeyOfABatchIsTakenAfterWhatTheKeysBeforeItDid) {
    const Batch_Case cases[] = {
        // Down opens Edit's menu; the Right after it is a key inside that menu: the next title's.
        {"a menu opened by a key", true, {pf::Key::F10, pf::Key::Right, pf::Key::Down, pf::Key::Right}, {"View"}, {}},
        // Enter's message shows the second button; the Tab after it reaches that button.
        {"a control shown by a message",
         false,
         {pf::Key::Tab, pf::Key::Enter, pf::Key::Tab, pf::Key::Enter},
         {},
         {1, 2}},
    };
    for (const Batch_Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fake f;
        got.clear();
        with_bar = c.bar;
        f.script = {{configure(1)}, presses(c.keys), {pf::Ev_Quit{.lost = true}}};
        App<S, M> app{.title = "keys", .update = upd, .view = view};
        Run_Hooks h{.backend = &f.b};
        h.draw = [](void*, Ui&, pf::Surface) { return true; };
        EXPECT_EQ(run(app, h), Error::Disconnected);
        EXPECT_EQ(open_menus, c.menus_open);
        EXPECT_EQ(got, c.messages);
    }
}

// ---- letters typed into a field over the program's own text ----

struct S2 {
    Text query;
};
std::string seen;  // the field's text as the last view found it
Cmd<M> upd2(S2&, M) {
    return {};
}
void view2(S2& s, Ui_Of<M> u) {
    Ui& ui = *u.core;
    seen = std::string(text_view(s.query));  // as a list filtered by the field would
    if (!dialog(ui, true, box_msg(M{9}), "Pick")) return;
    text_input(ui, {.value = &s.query, .placeholder = "Search", .focus = true, .key = 1});
    end(ui);
}

// The events of lower-case letters typed, as the backend gives them; the text points into
// `letters`, which outlives the run.
std::vector<pf::Event> typed(std::string_view letters) {
    std::vector<pf::Event> out;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        pf::Key k = pf::Key(int(pf::Key::A) + (letters[i] - 'a'));
        out.push_back(pf::Ev_Key{pf::Surface(1), k, 0, true, false, {}});
        out.push_back(pf::Ev_Text{pf::Surface(1), letters.substr(i, 1)});
        out.push_back(pf::Ev_Key{pf::Surface(1), k, 0, false, false, {}});
    }
    return out;
}

// The field gives no change message: the view, which filters by its text, is built again
// all the same.
TEST(Run_Keys, LettersTypedIntoAFieldOverTheProgramsTextReachItsView) {
    Fake f;
    seen.clear();
    f.script = {{configure(1)}, {}, typed("mono"), {}, {pf::Ev_Quit{.lost = true}}};
    App<S2, M> app{.title = "keys", .update = upd2, .view = view2};
    Run_Hooks h{.backend = &f.b};
    h.draw = [](void*, Ui&, pf::Surface) { return true; };
    EXPECT_EQ(run(app, h), Error::Disconnected);
    EXPECT_EQ(seen, "mono");
}

}  // namespace

}  // namespace run_keys_test
