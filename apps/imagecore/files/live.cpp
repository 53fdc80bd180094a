// Between file documents and live ones: a file document laid onto new canvases, and a live
// document gathered from its canvases read back.
#include "apps/imagecore/files/file_doc.hpp"

namespace imagecore {

// Validation comes first because the code below uses parents as indices without checking them
// again. A group stands after its children in the file, so its id is unknown while they are made:
// one pass makes the layers, a second links them. A null return drops the half-built document with
// its Doc_Ptr.
Doc_Ptr doc_from_file(veska::Canvas_Host* host, const File_Doc& file) {
    if (!file_doc_valid(file)) return nullptr;
    Doc_Ptr doc = doc_blank(host, file.size[0], file.size[1], file.format, file.space);
    if (!doc) return nullptr;
    const auto [w, h] = file.size;
    std::vector<std::uint32_t> ids;
    for (const File_Layer& fl : file.layers) {
        auto id = layer_make(*doc, fl.kind, fl.props.name);
        if (!id) return nullptr;
        Layer& l = *layer(*doc, *id);
        l.props = fl.props;
        // A canvas of 0 means the layer has none, and empty pixels leave the new canvas as
        // layer_make left it.
        if (l.canvas != 0 && !fl.pixels.empty() && !veska::canvas_write(host, l.canvas, 0, 0, w, h, fl.pixels))
            return nullptr;
        if (!fl.mask.empty()) {
            auto mask = mask_make(*doc, true);
            if (!mask || !veska::canvas_write(host, *mask, 0, 0, w, h, fl.mask)) return nullptr;
            l.mask = *mask;
        }
        ids.push_back(*id);
    }
    for (std::size_t i = 0; i < file.layers.size(); ++i) {
        const std::int64_t p = file.layers[i].parent;
        // With ids 7, 8, 9 and a first layer whose parent is 2, the entry becomes {7, 9}; a parent
        // of -1 becomes 0.
        doc->stack.push_back({ids[i], p >= 0 ? ids[std::size_t(p)] : 0});
    }
    doc->active = file.active >= 0 ? ids[std::size_t(file.active)] : ids.back();
    doc->dirty = doc_rect(*doc);
    return doc;
}

// canvases and slots grow in step: slots[i] tells which layer, and whether its pixels or its mask,
// the read of canvases[i] belongs to. gather_end expects the reads in that same order.
Gather gather_begin(const Document& doc) {
    Gather g;
    File_Doc& file = g.file;
    file.size = doc.size;
    file.format = doc.format;
    file.space = doc.space;
    for (std::size_t i = 0; i < doc.stack.size(); ++i) {
        const Layer* l = layer(doc, doc.stack[i].id);
        if (!l) continue;
        File_Layer fl{.kind = l->kind, .props = l->props};
        const std::uint32_t parent = doc.stack[i].parent;
        if (parent != 0) fl.parent = stack_index(doc, parent);
        // The layer is not pushed yet, so the current size is the index it is about to get.
        if (l->canvas != 0) g.canvases.push_back(l->canvas), g.slots.push_back({file.layers.size(), false});
        if (l->mask != 0) g.canvases.push_back(l->mask), g.slots.push_back({file.layers.size(), true});
        if (doc.stack[i].id == doc.active) file.active = std::int64_t(file.layers.size());
        file.layers.push_back(std::move(fl));
    }
    return g;
}

// Moves the buffers out of reads; after a false return the gathered document may be partly filled.
bool gather_end(Gather& g, std::span<Bytes> reads, Bytes composite) {
    File_Doc& file = g.file;
    const std::size_t area = std::size_t(file.size[0] * file.size[1]);
    if (reads.size() != g.slots.size() || composite.size() != area * pixel_bytes(file.format)) return false;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const Gather::Slot slot = g.slots[i];
        if (reads[i].size() != area * (slot.mask ? 4 : pixel_bytes(file.format))) return false;
        File_Layer& fl = file.layers[slot.layer];
        if (!slot.mask) {
            fl.pixels = std::move(reads[i]);
            continue;
        }
        fl.mask = std::move(reads[i]);
        // The first channel holds the mask's value: 40, 0, 0, 0 becomes 40, 40, 40, 255.
        for (std::size_t p = 0; p < fl.mask.size(); p += 4) {
            fl.mask[p + 1] = fl.mask[p + 2] = fl.mask[p];
            fl.mask[p + 3] = 255;
        }
    }
    file.composite = std::move(composite);
    return file_doc_valid(file);
}

}  // namespace imagecore
