// A window given a new size by the desktop: views that depend on their own size (the
// columns of a table, the rows a list builds) are built again for it before the frame
// that shows it, not at some later event.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "veska/tree/containers.hpp"
#include "veska/views/list.hpp"
#include "veska/run/runtime.hpp"
#include "veska/views/table.hpp"
#include "veska/testing/fake_backend.hpp"

namespace run_resize_test {

using namespace veska;
using veska_test::Fake;
namespace pf = platform;

namespace {

struct Rows {
    Selection sel;
};
struct Tick {};
Cmd<Tick> update(Rows&, Tick) {
    return {};
}
const Column columns[] = {{.title = "Name"}, {.title = "Size", .width = 100}};
void view(Rows& s, Ui_Of<Tick> typed) {
    Ui& ui = *typed.core;
    container(ui, {.align = Align::Stretch, .flex = 1});
    List_Range r = table(ui, {.columns = columns, .count = 1000, .selection = &s.sel, .row_height = 20, .flex = 1});
    for (std::int64_t i = r.first; i < r.last; ++i) {
        table_row(ui, i);
        cell_text(ui, "row");
        cell_text(ui, "1 kB");
        end(ui);
    }
    end(ui);
    end(ui);
}

// What each frame showed: the table's width, the width its columns were shared for, and
// whether the rows built are the rows its viewport shows.
struct Drawn {
    float table_w = 0, shared_w = 0;
    bool rows_as_needed = false;
    std::int64_t last_row = 0;
};
std::vector<Drawn> drawn;

pf::Event configure(float w, float h) {
    return pf::Ev_Configure{.surface = pf::Surface(1), .size = {w, h}};
}

}  // namespace

TEST(Run_Resize, TablesAndListsFollowANewWindowSizeInTheFrameThatShowsIt) {
    Fake f;
    drawn.clear();
    f.script = {{configure(400, 300)}, {pf::Ev_Redraw{pf::Surface(1)}},  // the first frame
                {configure(900, 700)}, {pf::Ev_Redraw{pf::Surface(1)}},  // wider and taller
                {pf::Ev_Quit{}}};
    App<Rows, Tick> app{.title = "resize", .update = update, .view = view};
    Run_Hooks h{.backend = &f.b};
    h.draw = [](void*, Ui& ui, pf::Surface) {
        Drawn d;
        for (auto& [n, s] : ui.tree.tables) {
            const Node_Data* nd = node_get(ui.tree, n);
            d.table_w = nd->rect.w - nd->layout.padding[1] - nd->layout.padding[3];
            d.shared_w = s.built_w;
            const List_State* ls = ui.lists.find(s.list);
            List_Range need = list_range(ui, s.list, *ls);
            d.rows_as_needed = need.first == ls->first && need.last == ls->last;
            d.last_row = ls->last;
        }
        drawn.push_back(d);
        return true;
    };
    EXPECT_EQ(run(app, h), Error::None);
    ASSERT_EQ(drawn.size(), 2u);
    for (const Drawn& d : drawn) {
        EXPECT_NEAR(d.shared_w, d.table_w, 0.5f) << "columns shared for another width";
        EXPECT_TRUE(d.rows_as_needed) << "other rows built than the window shows";
    }
    EXPECT_GT(drawn[1].table_w, drawn[0].table_w + 400);
    EXPECT_GT(drawn[1].last_row, drawn[0].last_row + 15);
}

}  // namespace run_resize_test
