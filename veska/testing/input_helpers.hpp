// A small scene for the input tests: boxes at fixed rectangles, and the messages queued.
#pragma once

#include <vector>

#include "veska/input/input.hpp"
#include "veska/testing/helpers.hpp"

namespace it {

using namespace veska;

struct Msg {
    int v = 0;
    friend bool operator==(const Msg&, const Msg&) = default;
};
inline Msg_Box m(int v) { return box_msg(Msg{v}); }

// The values of the queued messages, emptying the queue.
inline std::vector<int> take(Ui& ui) {
    std::vector<int> out;
    for (Msg_Box& b : ui.msgs)
        if (Msg* x = msg_get<Msg>(b)) out.push_back(x->v);
    ui.msgs.clear();
    return out;
}

inline void place(Ui& ui, Node n, Rect r) { node_get(ui.tree, n)->abs = r; }

// A handler that turns a bool into 1 (true) or 0 (false) plus a base given by the node's tag.
inline Msg bool_msg(const Ev<bool>& e) { return Msg{int(e.tag) * 10 + (e.value ? 1 : 0)}; }

struct Scene {
    Ui ui;
    Scene() {
        build_begin(ui);
        place(ui, ui.tree.root, {0, 0, 200, 200});
        place(ui, ui.tree.overlay, {0, 0, 200, 200});
    }
    void done() { build_finish(ui); }
    Input_State& in() { return input_of(ui); }
};

}  // namespace it
