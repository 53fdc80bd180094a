/*
 * Fetches window thumbnails for the preview popover and hands them to a Thumb_Sink, while
 * Dock::thumbs records the size of each picture the sink accepted. thumbs_update requests the
 * wanted windows that are not held, then drops those no longer wanted. A reply is a JSON text with
 * a file descriptor, which holds either pixels to copy or a dmabuf to import. The sink and the
 * view tree find a picture by the same thumb_key.
 */
#include <unistd.h>
#include <vulkan/vulkan_core.h>

#include "apps/compipc/compipc.hpp"
#include "apps/json/json.hpp"
#include "apps/morrin_dock/draw/draw.hpp"
#include "morrin/renderer.hpp"

namespace morrin_dock {

// Gives nullopt when the text nests too deeply or its root is no object. The values are not judged
// here: fetch_thumb checks ok, the sides and the kind.
std::optional<Thumb_Meta> parse_thumb_meta(std::string_view text) {
    if (!json::nesting_within(text, 16)) return std::nullopt;
    json::Doc doc(text);
    yyjson_val* root = doc.root();
    if (!yyjson_is_obj(root)) return std::nullopt;
    Thumb_Meta m;
    m.ok = json::boolean(root, "ok");
    m.kind = json::str(root, "kind");
    m.w = json::integer(root, "w");
    m.h = json::integer(root, "h");
    if (m.kind == "dmabuf") {
        m.fourcc = std::uint32_t(json::integer(root, "fourcc"));
        m.modifier = yyjson_get_uint(yyjson_obj_get(root, "modifier"));
        m.stride = std::uint32_t(json::integer(root, "stride"));
        m.offset = std::uint32_t(json::integer(root, "offset"));
    }
    return m;
}

std::string thumb_key(std::int64_t window) {
    return "thumb:" + std::to_string(window);
}

// The callbacks hold r by reference, so the renderer must outlive the sink.
Thumb_Sink renderer_sink(morrin::Renderer& r) {
    Thumb_Sink s;
    s.put_pixels = [&r](const std::string& key, std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> px) {
        return morrin::image_load_pixels(r, key, w, h, px);
    };
    s.import_dmabuf = [&r](const std::string& key, int fd, const Thumb_Meta& m) {
        return morrin::image_import_dmabuf(r, key, fd, std::uint32_t(m.w), std::uint32_t(m.h), m.fourcc, m.modifier,
                                           m.stride, m.offset);
    };
    s.drop = [&r](const std::string& key) {
        if (!morrin::image_cache_find(r, key)) return;
        // Frames already submitted may still read the image, so the device must be idle before it
        // is dropped. An unknown key returns earlier and spares this wait.
        if (r.device) r.vk.vkDeviceWaitIdle(r.device);
        morrin::image_cache_drop(r, key);
    };
    return s;
}

void thumbs_release_all(Dock& d, const Thumb_Sink& sink) {
    for (const auto& [id, size] : d.thumbs)
        if (sink.drop) sink.drop(thumb_key(id));
    d.thumbs.clear();
}

namespace {

// One window's thumbnail into the sink; false when it was refused (it is asked again).
bool fetch_thumb(Dock& d, const Thumb_Sink& sink, std::int64_t id) {
    Thumb_Reply reply = d.links.thumbnail(std::to_string(id));
    const int fd = reply.fd;
    // The descriptor belongs to this function from here on, so each path below has to close it
    // exactly once.
    auto close_fd = [fd] {
        if (fd >= 0) ::close(fd);
    };
    if (reply.text.size() > 511) reply.text.resize(511);
    auto meta = parse_thumb_meta(reply.text);
    if (!meta || !meta->ok || meta->w < 1 || meta->h < 1 || meta->w > thumb_side_max || meta->h > thumb_side_max ||
        fd < 0) {
        close_fd();
        return false;
    }
    bool stored = false;
    if (meta->kind == "shm") {
        // The file's size is checked against the rows before it is mapped.
        const std::uint64_t cap = std::uint64_t(thumb_side_max) * std::uint64_t(thumb_side_max) * 4;
        auto picture = compipc::read_capture(fd, reply.text, cap);
        close_fd();
        if (picture && sink.put_pixels)
            stored = sink.put_pixels(thumb_key(id), std::uint32_t(picture->w), std::uint32_t(picture->h), picture->px);
    } else if (meta->kind == "dmabuf") {
        stored = sink.import_dmabuf && sink.import_dmabuf(thumb_key(id), fd, *meta);
        close_fd();  // the renderer keeps a duplicate of its own
    } else {
        close_fd();
    }
    // A size is entered only after the sink took the picture; a refused window stays absent, which
    // is why the next thumbs_update asks for it again.
    if (stored) d.thumbs[id] = {float(meta->w), float(meta->h)};
    return stored;
}

}  // namespace

// With 1 and 2 held and 2 and 3 wanted, this fetches 3, keeps 2 without asking again, and drops 1.
void thumbs_update(Dock& d, const Thumb_Sink& sink, std::span<const std::int64_t> wanted) {
    if (d.links.thumbnail)
        for (std::int64_t id : wanted)
            if (!d.thumbs.contains(id)) fetch_thumb(d, sink, id);
    for (auto it = d.thumbs.begin(); it != d.thumbs.end();) {
        if (std::find(wanted.begin(), wanted.end(), it->first) != wanted.end()) {
            ++it;
            continue;
        }
        // The key is built from the entry, so the drop has to come before the erase.
        if (sink.drop) sink.drop(thumb_key(it->first));
        it = d.thumbs.erase(it);
    }
}

}  // namespace morrin_dock
