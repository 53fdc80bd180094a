// Clicks through the registrations, focus moves and the Tab order with its scopes,
// default buttons, focus requests and restoration, and what node disposal ends.
#include <gtest/gtest.h>

#include "veska/input/input_dispatch.hpp"
#include "veska/testing/input_helpers.hpp"

using namespace it;

namespace {

constexpr std::uint16_t sbit(A11y_State s) { return std::uint16_t(1u << unsigned(s)); }

Node focusable_leaf(Ui& ui, std::uint64_t key = 0, std::source_location loc = std::source_location::current()) {
    Node n = vt::leaf(ui, key, loc);
    node_get(ui.tree, n)->set(Node_Flag::Focusable);
    return n;
}

std::vector<Node> tab_cycle(Ui& ui, bool backward, int steps) {
    std::vector<Node> out;
    for (int i = 0; i < steps; ++i) {
        focus_next(ui, backward);
        out.push_back(ui.tree.focus);
    }
    return out;
}

Msg int_msg(const Ev<std::int64_t>& e) { return Msg{int(e.value) * 100 + int(e.tag)}; }

}  // namespace

TEST(Click, HandlersInOrderAndDisabledNodes) {
    Scene s;
    Ui& ui = s.ui;
    Node btn = vt::leaf(ui);
    Node check = vt::leaf(ui);
    Node group = vt::group(ui);
    Node item = vt::leaf(ui);
    end(ui);
    Node opener = vt::leaf(ui);
    s.done();
    clickable(ui, btn, {.on_click = m(1)});
    change_bool(ui, check, handler_fn(bool_msg));
    Input_State& in = s.in();
    in.choices[group] = true;
    in.choice_of[item] = group;
    node_get(ui.tree, group)->set(Node_Flag::Focusable);
    node_get(ui.tree, group)->tag = 7;
    node_get(ui.tree, item)->tag = 3;
    change_int(ui, item, handler_fn(int_msg));
    in.opens[opener] = false;

    EXPECT_TRUE(click(ui, btn));
    EXPECT_EQ(take(ui), std::vector<int>{1});
    node_get(ui.tree, btn)->set(Node_Flag::Disabled);
    EXPECT_FALSE(click(ui, btn));
    EXPECT_TRUE(take(ui).empty());

    EXPECT_TRUE(click(ui, check));  // shows neither Checked, Expanded nor Pressed: sends true
    node_get(ui.tree, check)->access.states |= sbit(A11y_State::Checked);
    EXPECT_TRUE(click(ui, check));
    EXPECT_EQ(take(ui), (std::vector<int>{1, 0}));

    // An item sends its tag with the group as the Ev node; the group's own background does nothing.
    EXPECT_TRUE(click(ui, item));
    EXPECT_EQ(take(ui), std::vector<int>{307});
    EXPECT_EQ(ui.tree.focus, group);
    set_focus(ui, no_node, false);
    EXPECT_FALSE(click(ui, group));
    EXPECT_EQ(ui.tree.focus, group);

    EXPECT_TRUE(click(ui, opener));
    EXPECT_TRUE(*in.opens.find(opener));
    EXPECT_TRUE(in.view_dirty);
    EXPECT_FALSE(click(ui, no_node));
}

TEST(Click, StagesBeforeTheMessagesClaimInOrder) {
    Scene s;
    Ui& ui = s.ui;
    Node n = vt::leaf(ui);
    s.done();
    clickable(ui, n, {.on_click = m(1)});
    Input_State& in = s.in();
    static std::vector<int> seen;
    seen.clear();
    in.hooks.clicks[std::size_t(Click_Stage::Grid)] = [](Ui&, Node) {
        seen.push_back(1);
        return Click_Claim::Pass;
    };
    in.hooks.clicks[std::size_t(Click_Stage::Spin_Step)] = [](Ui&, Node) {
        seen.push_back(2);
        return Click_Claim::Refused;
    };
    EXPECT_FALSE(click(ui, n));
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_TRUE(take(ui).empty());  // refused before the click message
}

// A bar built above a text whose buttons are asked to follow it: Tab goes from the text to
// the bar's buttons and then on to what follows the text in the tree; Shift+Tab the other way.
TEST(Focus, AGroupAskedToFollowItsAnchorComesAfterItInTheTabOrder) {
    Scene s;
    Ui& ui = s.ui;
    Node before = focusable_leaf(ui);
    Node bar = vt::group(ui);
    Node keep = focusable_leaf(ui);
    Node reload = focusable_leaf(ui);
    end(ui);
    Node page = vt::group(ui);
    Node text = focusable_leaf(ui);
    end(ui);
    Node after = focusable_leaf(ui);
    tab_after(ui, bar, page);
    s.done();
    set_focus(ui, text, false);
    EXPECT_EQ(tab_cycle(ui, false, 5), (std::vector<Node>{keep, reload, after, before, text}));
    EXPECT_EQ(tab_cycle(ui, true, 3), (std::vector<Node>{before, after, reload}));
    // A group inside its anchor, or an anchor that is gone, leaves the order as the tree has it.
    tab_after(ui, keep, bar);
    tab_after(ui, bar, Node{});
    ui.input->tab_after.erase(ui.input->tab_after.begin());
    set_focus(ui, before, false);
    EXPECT_EQ(tab_cycle(ui, false, 4), (std::vector<Node>{keep, reload, text, after}));
}

TEST(Focus, TabOrderWithTabFirstPointerOnlyAndWrapping) {
    Scene s;
    Ui& ui = s.ui;
    Node box = vt::group(ui);
    Node p = focusable_leaf(ui);
    Node q = vt::group(ui);
    Node q_inner = focusable_leaf(ui);
    end(ui);
    Node r = focusable_leaf(ui);
    Node ptr = focusable_leaf(ui);
    end(ui);
    s.done();
    (void)box;
    node_get(ui.tree, q)->set(Node_Flag::Focusable);
    node_get(ui.tree, q)->set(Node_Flag::Tab_First);
    node_get(ui.tree, ptr)->set(Node_Flag::Pointer_Only_Focus);
    std::vector<Node> order;
    collect_focusable(ui, ui.tree.root, order);
    EXPECT_EQ(order, (std::vector<Node>{q, q_inner, p, r}));
    EXPECT_EQ(tab_cycle(ui, false, 5), (std::vector<Node>{q, q_inner, p, r, q}));
    EXPECT_TRUE(ui.tree.focus_visible);
    set_focus(ui, no_node, false);
    EXPECT_EQ(tab_cycle(ui, true, 2), (std::vector<Node>{r, p}));
    // A pointer-only node still takes focus from the pointer.
    EXPECT_TRUE(set_focus(ui, ptr, false));
    EXPECT_FALSE(set_focus(ui, ptr, false));  // no change
    // Hidden focus is kept but skipped by Tab: the next Tab starts from the first entry.
    set_focus(ui, p, true);
    set_hidden(ui.tree, p, true);
    EXPECT_EQ(ui.tree.focus, p);
    focus_next(ui, false);
    EXPECT_EQ(ui.tree.focus, q);
}

// A sidebar of pages: one Tab stop at its chosen row; the arrow keys move through its rows
// and choose the one they reach, and stop at either end.
TEST(Focus, ArrowRowsAreOneTabStopAndTheArrowsChooseInside) {
    Scene s;
    Ui& ui = s.ui;
    Node search = focusable_leaf(ui);
    Node pages = vt::group(ui);
    Node first = focusable_leaf(ui);
    Node second = focusable_leaf(ui);
    Node third = focusable_leaf(ui);
    end(ui);
    Node after = focusable_leaf(ui);
    s.done();
    node_get(ui.tree, pages)->set(Node_Flag::Arrow_Rows);
    node_get(ui.tree, second)->access.states |= sbit(A11y_State::Selected);
    for (auto [row, msg] : {std::pair{first, 1}, {second, 2}, {third, 3}}) clickable(ui, row, {.on_click = m(msg)});

    std::vector<Node> order;
    collect_focusable(ui, ui.tree.root, order);
    EXPECT_EQ(order, (std::vector<Node>{search, second, after})) << "the selected row stands for them";
    set_focus(ui, search, true);
    EXPECT_EQ(tab_cycle(ui, false, 2), (std::vector<Node>{second, after}));
    EXPECT_EQ(tab_cycle(ui, true, 1), std::vector<Node>{second});

    const struct {
        Key key;
        Node focus;
        std::vector<int> chosen;
    } steps[] = {
        {Key::Down, third, {3}}, {Key::Down, third, {}}, {Key::Home, first, {1}},
        {Key::Up, first, {}},    {Key::End, third, {3}}, {Key::Up, second, {2}},
    };
    for (const auto& step : steps) {
        EXPECT_TRUE(focused_key(ui, step.key, {})) << key_name(step.key);
        EXPECT_EQ(ui.tree.focus, step.focus) << key_name(step.key);
        EXPECT_EQ(take(ui), step.chosen) << key_name(step.key);
    }
    // The focused row stands for them now; Tab leaves them.
    node_get(ui.tree, second)->access.states &= std::uint16_t(~sbit(A11y_State::Selected));
    set_focus(ui, first, true);
    EXPECT_EQ(tab_cycle(ui, false, 1), std::vector<Node>{after});
    // Outside them the arrows are not theirs.
    EXPECT_FALSE(arrow_rows_key(ui, Key::Down));
}

// A radio group of cards laid out in a row is one Tab stop at its checked card, and Left and
// Right choose among the cards as Up and Down do; rows of a column leave Left and Right alone.
// A menu bar's titles are one Tab stop too, its own keys moving among them.
TEST(Focus, ArrowRowsAcrossTakeLeftAndRightAndAMenuBarIsOneStop) {
    Scene s;
    Ui& ui = s.ui;
    Node cards = vt::group(ui);
    Node light = focusable_leaf(ui);
    Node dark = focusable_leaf(ui);
    Node dim = focusable_leaf(ui);
    end(ui);
    Node bar = vt::group(ui);
    Node file = focusable_leaf(ui);
    Node edit = focusable_leaf(ui);
    end(ui);
    Node after = focusable_leaf(ui);
    s.done();
    Node_Data& cd = *node_get(ui.tree, cards);
    cd.set(Node_Flag::Arrow_Rows);
    cd.layout.axis = Axis::Row;
    node_get(ui.tree, dim)->access.states |= sbit(A11y_State::Checked);
    node_get(ui.tree, bar)->access.role = Role::Menu_Bar;
    for (auto [card, msg] : {std::pair{light, 1}, {dark, 2}, {dim, 3}}) clickable(ui, card, {.on_click = m(msg)});

    std::vector<Node> order;
    collect_focusable(ui, ui.tree.root, order);
    EXPECT_EQ(order, (std::vector<Node>{dim, file, after})) << "the checked card and the first title stand for them";
    set_focus(ui, edit, true);
    order.clear();
    collect_focusable(ui, ui.tree.root, order);
    EXPECT_EQ(order, (std::vector<Node>{dim, edit, after})) << "the focused title stands for the bar";

    set_focus(ui, dim, true);
    const struct {
        Key key;
        Node focus;
        std::vector<int> chosen;
    } steps[] = {
        {Key::Left, dark, {2}},  {Key::Left, light, {1}}, {Key::Left, light, {}},
        {Key::Right, dark, {2}}, {Key::Down, dim, {3}},   {Key::Right, dim, {}},
    };
    for (const auto& step : steps) {
        EXPECT_TRUE(focused_key(ui, step.key, {})) << key_name(step.key);
        EXPECT_EQ(ui.tree.focus, step.focus) << key_name(step.key);
        EXPECT_EQ(take(ui), step.chosen) << key_name(step.key);
    }
    cd.layout.axis = Axis::Column;
    EXPECT_FALSE(arrow_rows_key(ui, Key::Left)) << "a column's rows leave Left alone";
    EXPECT_TRUE(arrow_rows_key(ui, Key::Up));
}

TEST(Focus, ModalAndPopupScopes) {
    Scene s;
    Ui& ui = s.ui;
    Node a = focusable_leaf(ui);
    scope_open(ui, ui.tree.overlay, std::source_location::current());
    Node dialog = vt::group(ui);
    Node field = focusable_leaf(ui);
    Node ok = focusable_leaf(ui);
    Node cancel = focusable_leaf(ui);
    end(ui);
    end(ui);
    s.done();
    (void)a;
    node_get(ui.tree, field)->access.role = Role::Text_Input;
    node_get(ui.tree, ok)->access.role = Role::Button;
    node_get(ui.tree, ok)->access.states |= sbit(A11y_State::Default);
    node_get(ui.tree, cancel)->access.role = Role::Button;
    clickable(ui, ok, {.on_click = m(1)});
    clickable(ui, cancel, {.on_click = m(2)});
    Input_State& in = s.in();
    in.modal = dialog;
    EXPECT_EQ(tab_cycle(ui, false, 4), (std::vector<Node>{field, ok, cancel, field}));
    EXPECT_EQ(default_button_of(ui, dialog), ok);
    // Enter in the text field clicks the default button; on another button it is that button's.
    set_focus(ui, field, true);
    EXPECT_TRUE(enter_to_default(ui));
    EXPECT_EQ(take(ui), std::vector<int>{1});
    set_focus(ui, cancel, true);
    EXPECT_FALSE(enter_to_default(ui));
    in.modal = no_node;
    set_focus(ui, field, true);
    EXPECT_FALSE(enter_to_default(ui));  // no modal dialog: no default button
    // A keyboard popup scopes Tab the same way.
    in.keyboard_popup = dialog;
    set_focus(ui, cancel, true);
    focus_next(ui, false);
    EXPECT_EQ(ui.tree.focus, field);
}

TEST(Focus, InitialFocusPrefersTheDefaultButtonUnlessAFieldComesFirst) {
    for (bool field_first : {false, true}) {
        Scene s;
        Ui& ui = s.ui;
        Node dialog = vt::group(ui);
        Node first = focusable_leaf(ui);
        Node def = focusable_leaf(ui);
        end(ui);
        s.done();
        node_get(ui.tree, first)->access.role = field_first ? Role::Text_Input : Role::Checkbox;
        node_get(ui.tree, def)->access.states |= sbit(A11y_State::Default);
        focus_initial(ui, dialog);
        EXPECT_EQ(ui.tree.focus, field_first ? first : def);
    }
}

TEST(Focus, RefusedForAHiddenAncestorAndMovedUpByInert) {
    Scene s;
    Ui& ui = s.ui;
    Node outer = vt::group(ui);
    Node box = vt::group(ui);
    Node leaf = focusable_leaf(ui);
    end(ui);
    end(ui);
    Node other = focusable_leaf(ui);
    s.done();
    node_get(ui.tree, outer)->set(Node_Flag::Focusable);
    set_focus(ui, other, false);
    set_hidden(ui.tree, box, true);
    EXPECT_FALSE(set_focus(ui, leaf, true));
    EXPECT_EQ(ui.tree.focus, other);
    set_hidden(ui.tree, box, false);
    EXPECT_TRUE(set_focus(ui, leaf, true));
    set_inert(ui.tree, box);
    EXPECT_EQ(ui.tree.focus, outer);
}

TEST(Focus, ModalFocusIsRestoredWhenTheDialogGoes) {
    Ui ui;
    Node before{}, field{};
    for (int pass = 0; pass < 2; ++pass) {
        build_begin(ui);
        before = focusable_leaf(ui, 1);
        if (pass == 0) {
            scope_open(ui, ui.tree.overlay, std::source_location::current());
            Node dialog = vt::group(ui, 5);
            field = focusable_leaf(ui, 2);
            end(ui);
            end(ui);
            if (input_of(ui).modal == no_node) {
                set_focus(ui, before, false);
                input_of(ui).modal = dialog;
                input_of(ui).modal_return = before;
            }
        } else {
            scope_open(ui, ui.tree.overlay, std::source_location::current());
            end(ui);
        }
        build_finish(ui);
        focus_after_build(ui);
        if (pass == 0) {
            EXPECT_EQ(ui.tree.focus, before);  // focus outside the dialog stays
            set_focus(ui, field, true);
        }
    }
    EXPECT_EQ(input_of(ui).modal, no_node);
    EXPECT_EQ(ui.tree.focus, before);
}

// A window's main control takes the focus from its first build; once anything has held the
// focus, naming it again (a new list after a view change, a list that came late) moves nothing.
TEST(Focus, TheControlNamedFromTheStartTakesTheFocusOnceWithoutARing) {
    struct Case {
        const char* what;
        bool focus_first;  // something holds the focus before the control is named
        bool named_late;   // the first build names nothing
    };
    const Case cases[] = {{"named at the first build", false, false},
                          {"named once it is there", false, true},
                          {"something was focused first", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ui ui;
        Node other{}, list{};
        for (int pass = 0; pass < 3; ++pass) {
            build_begin(ui);
            other = focusable_leaf(ui, 1);
            list = focusable_leaf(ui, 2 + std::uint64_t(pass));  // a new node each pass
            if (pass == 0 && c.focus_first) set_focus(ui, other, false);
            if (!(c.named_late && pass == 0)) focus_from_start(ui, list);
            build_finish(ui);
            focus_after_build(ui);
            if (pass == 0 && !c.focus_first && !c.named_late) {
                EXPECT_EQ(ui.tree.focus, list);
                EXPECT_FALSE(ui.tree.focus_visible);
            }
            if (pass == 1 && c.named_late) EXPECT_EQ(ui.tree.focus, list);
        }
        // The list of the first pass that took the focus is gone; no later one took it.
        EXPECT_NE(ui.tree.focus, list) << "named again, the new list moves nothing";
        if (c.focus_first) EXPECT_EQ(ui.tree.focus, other);
    }
}

// The control named to take the focus when none holds it takes it from the focused control a
// build drops (a page's button replaced by the next page's), without a ring; while the focused
// control stays, it stays.
TEST(Focus, TheControlForNoFocusTakesItFromOneTheBuildDropped) {
    for (bool dropped : {true, false}) {
        SCOPED_TRACE(dropped ? "the focused control dropped" : "the focused control kept");
        Ui ui;
        build_begin(ui);
        Node next = focusable_leaf(ui, 1);
        build_finish(ui);
        focus_after_build(ui);
        set_focus(ui, next, true);
        build_begin(ui);
        Node kept = dropped ? no_node : focusable_leaf(ui, 1);
        Node after = focusable_leaf(ui, 2);
        focus_when_none(ui, after);
        build_finish(ui);
        focus_after_build(ui);
        EXPECT_EQ(ui.tree.focus, dropped ? after : kept);
        if (dropped) {
            EXPECT_FALSE(ui.tree.focus_visible);
        }
    }
}

// A press on nothing that takes the keys (a lock screen's wallpaper) leaves them to the control
// named for no focus at once, without a ring: the next key is its. Once a build names none, the
// press leaves the focus to none.
TEST(Focus, APressOnNothingLeavesTheKeysToTheControlForNoFocus) {
    Ui ui;
    const auto build = [&](bool named) {
        build_begin(ui);
        input_view_begin(ui);
        Node field = focusable_leaf(ui, 1);
        focusable_leaf(ui, 2);
        if (named) focus_when_none(ui, field);
        build_finish(ui);
        focus_after_build(ui);
        return field;
    };
    const Node field = build(true);
    ASSERT_EQ(ui.tree.focus, field);
    focus_from_pointer(ui, no_node);
    EXPECT_EQ(ui.tree.focus, field);
    EXPECT_FALSE(ui.tree.focus_visible);
    build(false);
    focus_from_pointer(ui, no_node);
    EXPECT_EQ(ui.tree.focus, no_node);
}

// A key area takes the focus whenever nothing holds it, without a ring, but not from a dialog
// that holds the keys.
TEST(Focus, AKeyAreaTakesTheFocusNoneHoldsButNotFromADialog) {
    for (bool dialog : {false, true}) {
        SCOPED_TRACE(dialog ? "a dialog open" : "no dialog");
        Ui ui;
        build_begin(ui);
        Node button = focusable_leaf(ui, 1);
        Node area = vt::leaf(ui, 2);
        key_area(ui, area, "Canvas");
        scope_open(ui, ui.tree.overlay, std::source_location::current());
        Node box = vt::group(ui, 3);
        Node ok = focusable_leaf(ui, 4);
        end(ui);
        end(ui);
        build_finish(ui);
        if (dialog) {
            input_of(ui).modal = box;
            set_focus(ui, ok, false);
        }
        focus_after_build(ui);
        EXPECT_EQ(ui.tree.focus, dialog ? ok : area);
        EXPECT_FALSE(ui.tree.focus_visible);
        std::vector<Node> order;
        collect_focusable(ui, ui.tree.root, order);
        EXPECT_EQ(order, (std::vector<Node>{button, area})) << "a Tab stop";
    }
}

TEST(Disposal, ForgettingEndsHoverTracksKeyHoldsAndFocus) {
    Ui ui;
    Node n{};
    for (int pass = 0; pass < 2; ++pass) {
        build_begin(ui);
        node_get(ui.tree, ui.tree.root)->abs = {0, 0, 100, 100};
        if (pass == 0) {
            n = focusable_leaf(ui);
            node_get(ui.tree, n)->abs = {0, 0, 50, 50};
            node_get(ui.tree, n)->tag = 4;
            hoverable(ui, n, handler_fn(bool_msg));
            Key keys[] = {Key::A, Key::B};
            key_hold(ui, n, keys, handler_fn(+[](const Ev<Key_Hold>& e) {
                         return Msg{int(e.value.key) * 10 + (e.value.down ? 1 : 0)};
                     }));
            pointer_track(ui, n, handler_fn(+[](const Ev<Pointer_At>& e) {
                              return Msg{e.value.inside || e.value.held ? 500 : 600};
                          }));
        }
        build_finish(ui);
        if (pass == 0) {
            set_focus(ui, n, true);
            pointer_move(ui, {5, 5}, true);
            key_holds_dispatch(ui, Key::A, true, {});
            key_holds_dispatch(ui, Key::B, true, {});
            deliver_tracks_and_samples(ui);
            ui.msgs.clear();
        }
    }
    // Hover false, the track's last state, then one release per held key.
    EXPECT_EQ(take(ui), (std::vector<int>{40, 600, int(Key::A) * 10, int(Key::B) * 10}));
    EXPECT_EQ(ui.tree.focus, no_node);
    EXPECT_EQ(input_of(ui).hot, no_node);
    EXPECT_TRUE(input_of(ui).hovered.empty());
}

TEST(Focus, TracksAreToldWhereTheFocusCameAndWentOnceAMove) {
    Scene s;
    Ui& ui = s.ui;
    Node a = focusable_leaf(ui);
    Node b = focusable_leaf(ui);
    Node c = focusable_leaf(ui);
    s.done();
    node_get(ui.tree, a)->tag = 1;
    node_get(ui.tree, b)->tag = 2;
    // has: +10, by the keyboard: +100; the tag in the ones.
    const auto told = handler_fn(+[](const Ev<Focus_At>& e) {
        return Msg{int(e.tag) + (e.value.has ? 10 : 0) + (e.value.by_key ? 100 : 0)};
    });
    focus_track(ui, a, told);
    focus_track(ui, b, told);
    deliver_tracks_and_samples(ui);
    EXPECT_TRUE(take(ui).empty());
    set_focus(ui, a, false);
    deliver_tracks_and_samples(ui);
    EXPECT_EQ(take(ui), std::vector<int>{11});
    deliver_tracks_and_samples(ui);
    EXPECT_TRUE(take(ui).empty()) << "told once";
    focus_next(ui, false);  // Tab to b
    deliver_tracks_and_samples(ui);
    EXPECT_EQ(take(ui), (std::vector<int>{1, 112}));
    set_focus(ui, c, true);  // c tracks nothing
    deliver_tracks_and_samples(ui);
    EXPECT_EQ(take(ui), std::vector<int>{2});
}
