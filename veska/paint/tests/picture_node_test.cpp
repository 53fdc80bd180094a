/*
 * Checks what becomes of a custom node when the image it shows is freed or forgotten. The image is
 * described twice, by a raw pointer in the node and by a Picture slot the tree keys by node.
 * Painting can use the pointer while the image is held, then draws from the slot alone once the
 * slot is marked released and the pointer cleared. One test destroys the image without telling the
 * tree, the other lets go by image and by subtree.
 */
#include <gtest/gtest.h>

#include "veska/paint/paint.hpp"
#include "veska/paint/picture.hpp"
#include "veska/tree/tree.hpp"

using namespace veska;

namespace {

// A picture node under `parent`, showing `img`, with a slot as its builder would make.
Node picture_node(Tree& t, Node parent, Image* img) {
    Node n = node_new(t, Kind_Tag::Custom, std::source_location::current());
    node_insert_before(t, parent, n, Node{});
    Node_Data* nd = node_get(t, n);
    nd->kind = Custom_Kind{.paint = paint_image, .user = img};
    nd->abs = {10, 20, 30, 40};
    nd->builder = "image";
    // The id, version and size are copied while the image is alive, which is what leaves enough to
    // draw from after it is gone.
    t.picture_slots[n] = Picture{.id = image_id(img), .version = img->version, .size = {img->width, img->height}};
    return n;
}

std::vector<Draw_Image> painted(Tree& t, Node n) {
    Layer out;
    paint_image(t, n, *node_get(t, n), out);
    std::vector<Draw_Image> got;
    for (auto& c : out.cmds)
        if (auto* d = std::get_if<Draw_Image>(&c)) got.push_back(*d);
    return got;
}

}  // namespace

TEST(PictureNode, PaintsWhileHeldThenFromItsSlotOnceFreed) {
    Tree t;
    // The buffer must hold width × height × 4 bytes: 3 × 2 × 4 = 24.
    Image img = std::move(*image_from_rgba(3, 2, std::vector<std::uint8_t>(24, 9)));
    Node a = picture_node(t, t.root, &img), b = picture_node(t, t.root, &img);
    auto first = painted(t, a);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].size, (std::array<std::int64_t, 2>{3, 2}));
    EXPECT_EQ(picture_find(t, first[0].id), &img);

    image_destroy(&img);  // freed without image_forget
    // One capture spans the paints of both nodes, so the text can show that the second adds no
    // warning.
    testing::internal::CaptureStderr();
    auto after = painted(t, a);
    auto second = painted(t, b);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("veska: a picture went away while a node was still showing it (image at"), std::string::npos);
    EXPECT_NE(said.find("read 0 x 0, 0 x 0"), std::string::npos) << said;
    // The second search starts one past the first match, so it finds nothing when the warning was
    // printed once.
    EXPECT_EQ(said.find("went away", said.find("went away") + 1), std::string::npos) << "warned once per tree";
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].id, first[0].id) << "the same texture keeps being drawn";
    EXPECT_EQ(node_get(t, a)->custom()->user, nullptr);
    EXPECT_TRUE(t.picture_slots.find(a)->released);
    EXPECT_EQ(second.size(), 1u);
}

TEST(PictureNode, ForgetAndReleaseLetGoOfEveryNode) {
    Tree t;
    Image img = std::move(*image_from_rgba(2, 2, std::vector<std::uint8_t>(16, 1)));
    Node box = node_new(t, Kind_Tag::Box, std::source_location::current());
    node_insert_before(t, t.root, box, Node{});
    Node inner = node_new(t, Kind_Tag::Box, std::source_location::current());
    node_insert_before(t, box, inner, Node{});
    Node a = picture_node(t, t.root, &img), b = picture_node(t, inner, &img);
    painted(t, a);
    image_forget(t, &img);
    for (Node n : {a, b}) {
        EXPECT_EQ(node_get(t, n)->custom()->user, nullptr);
        EXPECT_TRUE(t.picture_slots.find(n)->released);
    }
    EXPECT_EQ(picture_find(t, img.id), nullptr);
    EXPECT_EQ(painted(t, a).size(), 1u) << "a released slot still draws from its texture";

    Image other = std::move(*image_from_rgba(1, 1, std::vector<std::uint8_t>(4, 1)));
    Node c = picture_node(t, inner, &other);
    pictures_release(t, box);
    EXPECT_TRUE(t.picture_slots.find(c)->released) << "under a child that has no slot of its own";
    EXPECT_EQ(node_get(t, c)->custom()->user, nullptr);
    // A null image must be accepted; with no expectation after it, this can fail only by crashing.
    image_forget(t, nullptr);
}
