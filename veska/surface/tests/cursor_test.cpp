// The pointer cursor over a fake backend that records what it is set to: the hot node's
// role, pointer areas and their pictures, sending only changes, and popups taking it too.
#include <gtest/gtest.h>

#include <vector>

#include "veska/picture/image.hpp"
#include "veska/surface/cursor.hpp"
#include "veska/testing/view_rig.hpp"
#include "veska/widgets/widgets.hpp"

using namespace it;
namespace pf = platform;

namespace {

// One recorded cursor call. Size and hotspot stay zero for a plain cursor, so comparing whole
// records also shows that no picture was sent.
struct Set {
    pf::Surface surface{};
    pf::Cursor cursor{};
    pf::Vec2i size{}, hotspot{};
    friend bool operator==(const Set&, const Set&) = default;
};
// The backend hooks capture nothing, so they reach the log through this pointer. Only one Rig may
// live at a time: a second would take over the records, and its destructor leaves the pointer
// null.
std::vector<Set>* sets = nullptr;

// A test fills in roles, area_cursor and picture before it calls build, because the view reads
// them while building.
struct Rig : vr::View_Rig {
    std::vector<Set> log;
    std::vector<std::pair<Role, Node>> boxes;
    std::vector<Role> roles;
    Node area{};
    pf::Cursor area_cursor = pf::Cursor::Default;
    const Image* picture = nullptr;
    explicit Rig(bool images = true) {
        sets = &log;
        f.b.surface_set_cursor = [](pf::Backend&, pf::Surface s, pf::Cursor c) { sets->push_back({s, c}); };
        // With images false this hook is not installed, which is how the fallback for a backend
        // without picture cursors is tested.
        if (images)
            f.b.surface_set_cursor_image = [](pf::Backend&, pf::Surface s, std::span<const std::uint8_t>,
                                              pf::Vec2i size, pf::Vec2i hot,
                                              float) { sets->push_back({s, pf::Cursor::Picture, size, hot}); };
        view = [this](Ui& ui) {
            boxes.clear();
            // Box keys count up from 1 and the area uses 100, so the list of roles must stay
            // shorter than that to keep keys distinct.
            std::uint64_t k = 1;
            for (Role r : roles) {
                Node n = box(ui, {.width = 40, .height = 20, .key = k++});
                clickable(ui, n, {.on_click = m(int(k))});
                // Set after clickable, so the node ends up with the role under test.
                node_get(ui.tree, n)->access.role = r;
                boxes.push_back({r, n});
            }
            area = box(ui, {.width = 40, .height = 20, .key = 100});
            if (area_cursor != pf::Cursor::Default || picture)
                pointer_area(ui, area, {.cursor = area_cursor, .cursor_image = picture, .hotspot = {3, 4}});
        };
    }
    ~Rig() { sets = nullptr; }
    // Needs a built view, since it aims at the middle of the node's absolute rectangle. The sync
    // is called explicitly, so the log holds its calls by the time this returns.
    void over(Node n) {
        Rect r = node_get(t(), n)->abs;
        pointer_move(ui(), {r.x + r.w / 2, r.y + r.h / 2}, true);
        cursor_sync(sc(), f.b);
    }
};

}  // namespace

TEST(Cursor, TheHotNodesRoleChoosesIt) {
    Rig r;
    r.roles = {Role::Search_Box,    Role::Text_Input, Role::Spin_Button, Role::Menu_Item,
               Role::Column_Header, Role::Generic,    Role::Tab};
    r.build();
    // Runs parallel to the roles above, so both lists must keep the same order and length.
    const pf::Cursor want[] = {pf::Cursor::Pointer, pf::Cursor::Text,    pf::Cursor::Text,   pf::Cursor::Pointer,
                               pf::Cursor::Pointer, pf::Cursor::Default, pf::Cursor::Pointer};
    for (std::size_t i = 0; i < r.boxes.size(); ++i) {
        r.log.clear();
        r.over(r.boxes[i].second);
        pf::Cursor got = r.sc().cursor_sent.cursor;
        EXPECT_EQ(got, want[i]) << "role " << int(r.boxes[i].first);
        // The first box is compared with Default, the state before anything was sent. Text_Input
        // to Spin_Button stays on Text and logs nothing; Menu_Item to Column_Header likewise stays
        // on Pointer.
        bool changed = i == 0 ? want[i] != pf::Cursor::Default : want[i] != want[i - 1];
        EXPECT_EQ(r.log.size(), changed ? 1u : 0u) << "sent only when it changes; role " << int(r.boxes[i].first);
    }
}

TEST(Cursor, AShapingPointerAreaWinsOverTheRoleAndPopupsTakeItToo) {
    Rig r;
    r.area_cursor = pf::Cursor::Move;
    r.build();
    r.sc().popups.push_back(std::make_unique<Popup_Ctx>());
    // A number other than the main surface's 1, so the log tells the two apart and shows the main
    // surface being set first.
    r.sc().popups.back()->surface = pf::Surface(7);
    r.over(r.area);
    EXPECT_EQ(r.log, (std::vector<Set>{{pf::Surface(1), pf::Cursor::Move}, {pf::Surface(7), pf::Cursor::Move}}));
    r.log.clear();
    cursor_sync(r.sc(), r.f.b);
    EXPECT_TRUE(r.log.empty()) << "a steady cursor sends nothing";
    r.sc().popups.clear();
}

TEST(Cursor, APictureIsSentOnceAgainWhenItChangesAndIsACrosshairWithoutImages) {
    Image img = *image_from_rgba(2, 2, std::vector<std::uint8_t>(16, 255));
    img.version = 1;
    for (bool images : {true, false}) {
        Rig r(images);
        r.picture = &img;
        r.area_cursor = pf::Cursor::Picture;
        r.build();
        r.over(r.area);
        if (!images) {
            // The whole record is compared, so the fallback must also carry no size or hotspot.
            EXPECT_EQ(r.log, (std::vector<Set>{{pf::Surface(1), pf::Cursor::Crosshair}}));
            continue;
        }
        EXPECT_EQ(r.log, (std::vector<Set>{{pf::Surface(1), pf::Cursor::Picture, {2, 2}, {3, 4}}}));
        r.log.clear();
        cursor_sync(r.sc(), r.f.b);
        EXPECT_TRUE(r.log.empty());
        // There is no rebuild and no pointer move, so the version going from 1 to 2 is what causes
        // the single resend.
        img.version = 2;  // new pixels in the same image
        cursor_sync(r.sc(), r.f.b);
        EXPECT_EQ(r.log.size(), 1u);
    }
}
