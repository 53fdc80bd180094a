// The editor's window driven in-process: the state, the view, the messages it sent, its
// texts and the text area of a document.
#pragma once

#include <algorithm>
#include <vector>

#include "apps/veska_editor/core/state.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/testing/tree_texts.hpp"
#include "veska/testing/view_rig.hpp"

namespace veska_editor::testing {

struct Editor_Rig : vr::Event_Rig {
    State s;
    Editor_Rig() : Event_Rig({980, 720}) {
        app.msg_ops = &veska::msg_ops_of<Msg>;
        view = [this](veska::Ui& ui) { veska_editor::view(s, veska::Ui_Of<Msg>{&ui}); };
    }
    std::vector<Msg> taken() {
        std::vector<Msg> out;
        for (veska::Msg_Box& b : ui().msgs)
            if (Msg* m = veska::msg_get<Msg>(b)) out.push_back(*m);
        ui().msgs.clear();
        return out;
    }
    bool shows(std::string_view text) {
        const auto all = veska_test::tree_texts(t(), true);
        return std::ranges::find(all, text) != all.end();
    }
    veska::Text_Area_State* area(const Doc& d) {
        for (auto& [n, a] : veska::text_areas(t()).areas.items)
            if (a.doc == &d.document) return &a;
        return nullptr;
    }
};

}  // namespace veska_editor::testing
