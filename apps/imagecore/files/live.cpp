// Between file documents and live ones: a file document laid onto new canvases, and a live
// document gathered from its canvases read back.
#include "apps/imagecore/files/file_doc.hpp"

namespace imagecore {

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
        doc->stack.push_back({ids[i], p >= 0 ? ids[std::size_t(p)] : 0});
    }
    doc->active = file.active >= 0 ? ids[std::size_t(file.active)] : ids.back();
    doc->dirty = doc_rect(*doc);
    return doc;
}

Gather_Plan gather_plan(const Document& doc) {
    Gather_Plan plan;
    for (const Stack_Entry& e : doc.stack) {
        const Layer* l = layer(doc, e.id);
        if (!l) continue;
        if (l->canvas != 0) plan.canvases.push_back(l->canvas);
        if (l->mask != 0) plan.canvases.push_back(l->mask);
    }
    return plan;
}

std::optional<File_Doc> gather(const Document& doc, std::span<const Bytes> reads, Bytes composite) {
    File_Doc file;
    file.size = doc.size;
    file.format = doc.format;
    file.space = doc.space;
    const std::size_t area = std::size_t(doc.size[0] * doc.size[1]);
    std::size_t next = 0;
    auto take = [&](std::size_t bytes) -> std::optional<Bytes> {
        if (next >= reads.size() || reads[next].size() != bytes) return std::nullopt;
        return reads[next++];
    };
    for (std::size_t i = 0; i < doc.stack.size(); ++i) {
        const Layer* l = layer(doc, doc.stack[i].id);
        if (!l) return std::nullopt;
        File_Layer fl{.kind = l->kind, .props = l->props};
        const std::uint32_t parent = doc.stack[i].parent;
        if (parent != 0) fl.parent = stack_index(doc, parent);
        if (l->canvas != 0) {
            auto px = take(area * pixel_bytes(doc.format));
            if (!px) return std::nullopt;
            fl.pixels = std::move(*px);
        }
        if (l->mask != 0) {
            auto m = take(area * 4);
            if (!m) return std::nullopt;
            fl.mask = std::move(*m);
            for (std::size_t p = 0; p < fl.mask.size(); p += 4) {
                fl.mask[p + 1] = fl.mask[p + 2] = fl.mask[p];
                fl.mask[p + 3] = 255;
            }
        }
        if (doc.stack[i].id == doc.active) file.active = std::int64_t(i);
        file.layers.push_back(std::move(fl));
    }
    if (next != reads.size() || composite.size() != area * pixel_bytes(doc.format)) return std::nullopt;
    file.composite = std::move(composite);
    if (!file_doc_valid(file)) return std::nullopt;
    return file;
}

}  // namespace imagecore
