// The calculator's window built as the toolkit builds it: messages go through update, the
// queued edits through the real sum field, and its change messages back through update.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "apps/veska_calculator/core/state.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/editor_actions.hpp"
#include "veska/widgets/widget_text_input.hpp"

namespace calculator_view_test {

using namespace veska_calculator;
using veska::Node;
using veska::Node_Data;

namespace {

struct Window {
    veska::Ui ui;
    State s;
    std::vector<veska::Cmd_Core> cmds;  // what update asked for, oldest first

    Window() {
        const std::filesystem::path dir = std::filesystem::path(std::getenv("HOME")) / "calc-view";
        std::filesystem::create_directories(dir);
        std::filesystem::remove(dir / "calculator.conf");
        s.conf_path = dir / "calculator.conf";
        s.refocus = false;
        build();
    }
    void build() {
        veska::build_begin(ui);
        view(s, veska::Ui_Of<Msg>{&ui});
        veska::build_finish(ui);
        veska::layout(ui, {660, 560});
    }
    // The messages the widgets queued, through update, and the window built again, until
    // nothing more comes.
    void settle() {
        for (int round = 0; round < 20; ++round) {
            build();
            if (ui.msgs.empty()) return;
            veska::Msg_Queue q = std::move(ui.msgs);
            ui.msgs.clear();
            for (veska::Msg_Box& b : q)
                if (Msg* m = veska::msg_get<Msg>(b)) cmds.push_back(update(s, *m).core);
        }
        ADD_FAILURE() << "the window never settled";
    }
    void send(Msg m) {
        cmds.push_back(update(s, std::move(m)).core);
        settle();
    }
    void press(std::string_view key) { send(msg::Key{std::string(key)}); }
    std::string sum() const { return std::string(veska::text_view(s.sum)); }

    Node_Data& at(Node n) { return *veska::node_get(ui.tree, n); }
    template <class Keep>
    void find(Node n, Keep keep, std::vector<Node>& out) {
        for (Node c = at(n).first; Node_Data* d = veska::node_get(ui.tree, c); c = d->next) {
            if (keep(*d)) out.push_back(c);
            find(c, keep, out);
        }
    }
    std::vector<Node> built_by(std::string_view builder) {
        std::vector<Node> out;
        find(ui.tree.root, [&](const Node_Data& d) { return d.builder == builder; }, out);
        return out;
    }
    Node field() {
        auto fields = built_by("text_input");
        return fields.empty() ? Node{} : fields[0];
    }
    // Every text shown, in tree order.
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        std::vector<Node> nodes;
        find(ui.tree.root, [](const Node_Data& d) { return std::holds_alternative<veska::Text_Kind>(d.kind); }, nodes);
        for (Node n : nodes) out.emplace_back(std::get<veska::Text_Kind>(at(n).kind).str);
        return out;
    }
    bool shows(std::string_view t) {
        for (const std::string& x : texts())
            if (x == t) return true;
        return false;
    }
    // The keypad keys: clickable boxes named by their key.
    std::vector<std::string> keys() {
        std::vector<std::string> out;
        std::vector<Node> nodes;
        find(
            ui.tree.root, [](const Node_Data& d) { return d.builder == "container" && !d.access.name.empty(); }, nodes);
        for (Node n : nodes) out.emplace_back(at(n).access.name);
        return out;
    }
    // Whether a node of the window is named `name` for screen readers.
    std::size_t named_count(std::string_view name) {
        std::vector<Node> nodes;
        find(ui.tree.root, [&](const Node_Data& d) { return d.access.name == name; }, nodes);
        return nodes.size();
    }
    bool named(std::string_view name) { return named_count(name) > 0; }
    // The name of the live region readers hear, the result line.
    std::string heard() {
        std::vector<Node> nodes;
        find(ui.tree.root, [](const Node_Data& d) { return d.access.live != veska::Live::Off; }, nodes);
        EXPECT_EQ(nodes.size(), 1u);
        return nodes.empty() ? std::string() : std::string(at(nodes[0]).access.name);
    }
    // The pauses update asked for since the last look, oldest first.
    std::vector<msg::Typing_Paused> pauses() {
        std::vector<msg::Typing_Paused> out;
        for (veska::Cmd_Core& c : cmds)
            if (c.kind == veska::Cmd_Kind::Delay)
                if (Msg* m = veska::msg_get<Msg>(c.msg))
                    if (auto* p = std::get_if<msg::Typing_Paused>(m)) out.push_back(*p);
        cmds.clear();
        return out;
    }
    // The caret at the end of the sum, as after typing.
    void caret_to_end() {
        veska::text_input_set_selection(ui, field(), std::int64_t(s.sum.len), std::int64_t(s.sum.len));
    }
    void type(std::string_view t) {
        caret_to_end();
        veska::input_put(ui, field(), t, false, false);
        settle();
    }
    void equals_on(std::string_view sum) {
        send(msg::Clear{});
        type(sum);
        send(msg::Equals{});
    }
};

}  // namespace

TEST(Calculator_Edits, ChangeSignAndBackThroughTheField) {
    Window w;
    w.press("7");
    EXPECT_EQ(w.sum(), "7");
    w.send(msg::Negate{});
    EXPECT_EQ(w.sum(), "-7");
    w.send(msg::Negate{});
    EXPECT_EQ(w.sum(), "7");
    for (auto [start, after] : std::vector<std::pair<std::string, std::string>>{
             {"12+3.5", "12+-3.5"}, {"12-3", "12--3"}, {"4×-2", "4×2"}, {"2+", "2+-"}, {"", "-"}}) {
        w.send(msg::Clear{});
        w.type(start);
        w.send(msg::Negate{});
        EXPECT_EQ(w.sum(), after) << start;
    }
    for (auto [start, after] :
         std::vector<std::pair<std::string, std::string>>{{"sin(", ""}, {"5+", "5"}, {"3²", "3"}, {"2log2(", "2"}}) {
        w.send(msg::Clear{});
        w.type(start);
        w.send(msg::Back{});
        EXPECT_EQ(w.sum(), after) << start;
    }
    // A selection is removed exactly.
    w.send(msg::Clear{});
    w.type("12345");
    veska::text_input_set_selection(w.ui, w.field(), 1, 3);
    w.send(msg::Back{});
    EXPECT_EQ(w.sum(), "145");
}

TEST(Calculator_Edits, KeysRightAfterAnAnswer) {
    struct Case {
        const char* key;
        const char* sum;
    } cases[] = {{"7", "7"}, {"+", "42+"}, {"sin(", "sin("}, {"ans", "ans"}, {"⁻¹", "42⁻¹"}, {"√", "√"}};
    Window w;
    for (const Case& c : cases) {
        w.equals_on("40+2");
        ASSERT_EQ(w.sum(), "42");
        ASSERT_TRUE(just_evaluated(w.s));
        w.press(c.key);
        EXPECT_EQ(w.sum(), c.sum) << c.key;
        EXPECT_FALSE(just_evaluated(w.s));
    }
    // Back right after an answer clears it, whatever is selected.
    w.equals_on("40+2");
    veska::text_input_set_selection(w.ui, w.field(), 0, 1);
    w.send(msg::Back{});
    EXPECT_EQ(w.sum(), "");
    // Several keys before one pass of the view go in in the order pressed.
    w.equals_on("40+2");
    for (const char* k : {"7", "+", "8", "×", "2"}) (void)update(w.s, Msg{msg::Key{k}});
    EXPECT_EQ(w.s.edits.size(), 5u);
    w.settle();
    EXPECT_EQ(w.sum(), "7+8×2");
    EXPECT_TRUE(w.s.edits.empty());
    // Typing into the field after an answer: a digit starts anew, an operator goes on.
    w.equals_on("2+3");
    w.type("7");
    EXPECT_EQ(w.sum(), "7");
    w.equals_on("2+3");
    w.type("+");
    EXPECT_EQ(w.sum(), "5+");
    w.equals_on("2+3");
    w.type("s");
    EXPECT_EQ(w.sum(), "s");
}

// A sum it can't work out stays in the field selected, so that the next key, typed or on
// the keypad, starts a new sum instead of going on from the rejected one.
TEST(Calculator_Update, ARejectedSumIsSelectedAndTheNextKeyReplacesIt) {
    for (bool keypad : {false, true})
        for (std::string_view rejected : {"5 km in miles", "2+", "2+3)"}) {
            Window w;
            w.equals_on(rejected);
            ASSERT_TRUE(w.shows("That isn't a sum I can work out")) << rejected;
            EXPECT_EQ(w.sum(), rejected);
            const veska::Text_Input_State* st = veska::text_input_state(w.ui.tree, w.field());
            ASSERT_TRUE(st);
            EXPECT_EQ(std::min(st->anchor, st->caret), 0) << rejected;
            EXPECT_EQ(std::max(st->anchor, st->caret), std::int64_t(rejected.size())) << rejected;
            if (keypad) {
                w.press("1");
            } else {
                veska::input_put(w.ui, w.field(), "1", false, false);
                w.settle();
            }
            EXPECT_EQ(w.sum(), "1") << rejected;
            EXPECT_FALSE(w.shows("That isn't a sum I can work out"));
            w.press("+");
            w.press("1");
            w.send(msg::Equals{});
            ASSERT_EQ(w.s.tape.size(), 1u) << rejected;
            EXPECT_EQ(w.s.tape[0].answer, "2");
        }
    // A sum it can work out but not answer keeps the caret where it was.
    Window w;
    w.equals_on("1/0");
    EXPECT_TRUE(w.shows("Can't divide by zero"));
    w.press("1");
    EXPECT_EQ(w.sum(), "1/01");
}

TEST(Calculator_Update, EqualsTheTapeAndCopying) {
    Window w;
    // Blank sums change nothing.
    w.type("   ");
    w.send(msg::Equals{});
    EXPECT_TRUE(w.s.tape.empty());
    EXPECT_EQ(w.s.error, calccore::Calc_Error::None);
    // An unfinished sum is an error, and the sum stays.
    w.equals_on("2+");
    EXPECT_EQ(w.s.error, calccore::Calc_Error::Not_A_Sum);
    EXPECT_EQ(w.sum(), "2+");
    EXPECT_TRUE(w.shows("That isn't a sum I can work out"));
    w.type("1");
    EXPECT_EQ(w.s.error, calccore::Calc_Error::None) << "any change of the sum clears the error";
    EXPECT_FALSE(w.shows("That isn't a sum I can work out"));

    for (auto [typed, recorded] : std::vector<std::pair<std::string, std::string>>{
             {"(2+3", "(2+3)"}, {"((1", "((1))"}, {"2×(3+(4", "2×(3+(4))"}})
        w.equals_on(typed);
    ASSERT_EQ(w.s.tape.size(), 3u);
    EXPECT_EQ(w.s.tape[0].sum, "(2+3)");
    EXPECT_EQ(w.s.tape[0].answer, "5");
    EXPECT_EQ(w.s.tape[1].sum, "((1))");
    EXPECT_EQ(w.s.tape[2].sum, "2×(3+(4))");
    EXPECT_EQ(w.s.tape[2].answer, "14");
    EXPECT_EQ(w.sum(), "14");
    EXPECT_EQ(w.s.ans, 14);
    EXPECT_TRUE(w.shows("2×(3+(4)) =")) << "the sum line reads the recorded sum";
    // A second Equals on the answer adds no row.
    w.send(msg::Equals{});
    EXPECT_EQ(w.s.tape.size(), 3u);

    // Shown grouped, kept and copied plain.
    w.equals_on("2469/2");
    EXPECT_EQ(w.s.tape.back().answer, "1234.5");
    Preview p = preview(w.s);
    EXPECT_EQ(p.text, "1,234.5");
    EXPECT_TRUE(p.settled);
    EXPECT_TRUE(w.shows("1,234.5"));
    w.cmds.clear();
    w.send(msg::Copy_Answer{});
    ASSERT_FALSE(w.cmds.empty());
    EXPECT_EQ(w.cmds[0].kind, veska::Cmd_Kind::Copy_Text);
    EXPECT_EQ(w.cmds[0].text, "1234.5");
    EXPECT_FALSE(w.cmds[0].primary);
    w.send(msg::Tape_Context{3});
    w.cmds.clear();
    w.send(msg::Tape_Copy{false});
    ASSERT_FALSE(w.cmds.empty());
    EXPECT_EQ(w.cmds[0].text, "1234.5");
    EXPECT_FALSE(w.s.ctx_open);

    // Live preview: muted while typing, nothing for an unfinished sum, and no copy button.
    w.send(msg::Clear{});
    w.type("2+3");
    p = preview(w.s);
    EXPECT_EQ(p.text, "5");
    EXPECT_FALSE(p.settled);
    EXPECT_TRUE(w.named("Copy the answer"));
    w.type("+");
    EXPECT_TRUE(preview(w.s).text.empty());
    EXPECT_FALSE(w.named("Copy the answer")) << "no copy button without a result";
    w.cmds.clear();
    w.send(msg::Copy_Answer{});
    EXPECT_EQ(w.cmds[0].kind, veska::Cmd_Kind::None);
}

TEST(Calculator_Update, ReadersHearThePreviewOnceTheKeysPauseAndTheAnswerAtOnce) {
    Window w;
    w.type("7+");
    auto paused = w.pauses();
    ASSERT_EQ(paused.size(), 1u);
    EXPECT_EQ(w.heard(), "");
    w.send(paused[0]);
    EXPECT_EQ(w.heard(), "7+") << "a sum with no value yet is said as it stands";

    // Typed on: the line shows the preview, its name waits for the keys to pause.
    w.type("3");
    std::vector<msg::Typing_Paused> early = w.pauses();
    w.type("0");
    EXPECT_TRUE(w.shows("37"));
    EXPECT_EQ(w.heard(), "7+");
    for (const msg::Typing_Paused& p : early) w.send(p);
    EXPECT_EQ(w.heard(), "7+") << "a pause the next key overtook says nothing";
    paused = w.pauses();
    ASSERT_EQ(paused.size(), 1u);
    w.send(paused[0]);
    EXPECT_EQ(w.heard(), "37");

    // Equals right after a key: the answer is said at once, the preview never.
    w.type("-27");
    EXPECT_EQ(w.heard(), "37");
    w.pauses();
    w.send(msg::Equals{});
    EXPECT_EQ(w.heard(), "= 10");
    for (const msg::Typing_Paused& p : w.pauses()) w.send(p);
    EXPECT_EQ(w.heard(), "= 10") << "putting the answer in the field is no typing";
}

TEST(Calculator_Update, TapeRowsModesAndTheConverter) {
    Window w;
    w.send(msg::Toggle_Tape{});
    EXPECT_TRUE(w.shows("Each sum and its answer lands here. Click one to use its answer again."));
    EXPECT_EQ(w.named_count("Clear"), 1u) << "the keypad's AC alone: no Clear button on an empty tape";
    for (const char* sum : {"1+1", "2+2", "3+3"}) w.equals_on(sum);
    ASSERT_EQ(w.s.tape.size(), 3u);
    {
        // Newest first, answers grouped, and the hint gone.
        std::vector<std::string> t = w.texts();
        auto at = [&](std::string_view x) { return std::find(t.begin(), t.end(), x) - t.begin(); };
        EXPECT_LT(at("3+3"), at("2+2"));
        EXPECT_LT(at("2+2"), at("1+1"));
        EXPECT_FALSE(w.shows("Each sum and its answer lands here. Click one to use its answer again."));
        EXPECT_TRUE(w.named("3+3 = 6"));
        EXPECT_GT(w.named_count("Clear"), 1u) << "the tape's Clear beside the keypad's AC";
    }
    w.send(msg::Tape_Context{1});
    EXPECT_TRUE(w.s.ctx_open);
    w.send(msg::Tape_Remove{});
    ASSERT_EQ(w.s.tape.size(), 2u);
    EXPECT_EQ(w.s.tape[0].sum, "1+1");
    EXPECT_EQ(w.s.tape[1].sum, "3+3");
    // A row out of the tape closes the menu and does nothing else.
    w.send(msg::Tape_Context{5});
    w.cmds.clear();
    w.send(msg::Tape_Again{});
    EXPECT_FALSE(w.s.ctx_open);
    EXPECT_EQ(w.cmds[0].kind, veska::Cmd_Kind::None);
    // Edit this sum again.
    w.send(msg::Tape_Context{0});
    w.send(msg::Tape_Again{});
    EXPECT_EQ(w.sum(), "1+1");
    EXPECT_FALSE(just_evaluated(w.s));

    // The mode set again saves nothing and asks nothing; the angle set again saves.
    w.send(msg::Toggle_Tape{});
    const std::filesystem::path file = w.s.conf_path;
    std::filesystem::remove(file);
    w.cmds.clear();
    w.send(msg::Set_Mode{Mode::Basic});
    EXPECT_EQ(w.cmds[0].kind, veska::Cmd_Kind::None);
    EXPECT_FALSE(std::filesystem::exists(file));
    w.cmds.clear();
    w.send(msg::Set_Angle{calccore::Angle::Degrees});
    EXPECT_EQ(w.cmds[0].kind, veska::Cmd_Kind::Delay);
    EXPECT_EQ(w.cmds[0].delay_ms, 80);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(w.s.refocus);
    w.send(msg::Refocus_Done{});
    EXPECT_FALSE(w.s.refocus);

    // Basic: one pad of twenty keys and no angle control; Scientific: forty and the angles.
    w.send(msg::Set_Mode{Mode::Basic});
    EXPECT_EQ(w.keys().size(), 20u);
    EXPECT_FALSE(w.shows("Deg"));
    w.send(msg::Set_Mode{Mode::Scientific});
    std::vector<std::string> keys = w.keys();
    ASSERT_EQ(keys.size(), 40u);
    EXPECT_EQ(keys[0], "Open bracket") << "the scientific pad is on the left";
    EXPECT_EQ(keys[20], "Clear");
    EXPECT_TRUE(w.shows("Deg"));

    // Convert: no pads or sum field; the amount converts as it is typed.
    w.send(msg::Set_Mode{Mode::Convert});
    EXPECT_TRUE(w.keys().empty());
    EXPECT_TRUE(w.shows("\u2014"));
    w.send(msg::Conv_Kind{4});
    EXPECT_EQ(w.s.conv_from, 0);
    EXPECT_EQ(w.s.conv_to, 1);
    w.send(msg::Conv_Kind{0});
    w.send(msg::Conv_From{4});
    w.send(msg::Conv_To{1});
    w.cmds.clear();
    w.send(msg::Tape_Use{0});
    EXPECT_EQ(w.cmds[0].kind, veska::Cmd_Kind::None);
    EXPECT_EQ(std::string(veska::text_view(w.s.conv_text)), "2");
    EXPECT_TRUE(w.shows("5.08"));
    EXPECT_TRUE(w.shows("2 in = 5.08 cm"));
    w.send(msg::Conv_Swap{});
    EXPECT_TRUE(w.shows("2 cm \u2248 0.787402 in"));

    // An edit queued while the converter shows waits for the sum field.
    w.send(msg::Tape_Context{1});
    w.send(msg::Tape_Again{});
    EXPECT_EQ(w.s.edits.size(), 1u);
    w.send(msg::Set_Mode{Mode::Basic});
    EXPECT_EQ(w.sum(), "3+3");
    EXPECT_NE(std::filesystem::file_size(file), 0u);

    // The appearance settings unchanged: the same theme.
    w.s.theme.name = w.s.theme_key = "";
    w.send(msg::Appearance_Changed{});
    const std::string key = w.s.theme_key;
    EXPECT_FALSE(key.empty());
    w.s.theme.name = "kept";
    w.send(msg::Appearance_Changed{});
    EXPECT_EQ(w.s.theme.name, "kept") << "an unchanged key keeps the theme";
    EXPECT_EQ(w.s.theme_key, key);
}

}  // namespace calculator_view_test
