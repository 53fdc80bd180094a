// Pictures shown by nodes: the paint procedure of picture nodes, and how the tree lets
// go of a picture the application is about to free.
#pragma once

#include "veska/picture/image.hpp"
#include "veska/tree/node.hpp"

namespace veska {

struct Tree;
struct Layer;

// The content opacity of a node being painted: the builder's, times the disabled alpha
// when the node or an ancestor is disabled.
float paint_opacity_of(Tree& t, Node n);
// The custom paint procedure of every picture node (its user pointer is the Image).
void paint_image(Tree& t, Node n, Node_Data& nd, Layer& out);
// Drops every reference the tree holds to `img`; call it before freeing a shown picture.
void image_forget(Tree& t, const Image* img);
// Marks the picture slots of a node and its subtree released (the node stays on screen
// but no longer holds its picture).
void pictures_release(Tree& t, Node n);

}  // namespace veska
