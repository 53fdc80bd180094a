/*
 * Asks the compositor for one picture over an open connection, encodes it as PNG and writes it to
 * disk, stopping at the first step that fails and turning that failure into a message for the
 * user.
 */
#include "apps/compipc/png.hpp"

#include "sys/files/atomic.hpp"
#include "veska/picture/image.hpp"

namespace compipc {

std::expected<Saved_Png, std::string> capture_png(const Connection& c, std::string_view what, const std::string& path) {
    auto reply = request_fd(c, comp::ZVO_MSG_CAPTURE, what);
    if (!reply) return std::unexpected(failure_text(reply.error()));
    // A reply of another type becomes Bad_Reply here, so its payload and descriptor are not read
    // as a picture.
    auto picture = reply->frame.type == comp::ZVO_MSG_CAPTURE
                       ? read_capture(reply->fd, reply->frame.payload)
                       : std::unexpected(Failure{Error::Bad_Reply});
    if (!picture) return std::unexpected("the compositor refused the capture '" + std::string(what) + "'");
    veska::Image image;
    image.width = picture->w;
    image.height = picture->h;
    image.pixels = std::move(picture->px);
    auto png = veska::image_encode_png(image);
    if (!png) return std::unexpected(std::string("could not encode the picture"));
    if (auto w = files::write_atomic(path, std::span(*png)); !w)
        return std::unexpected("could not write " + path + " (" + files::error_text(w.error()) + ")");
    return Saved_Png{image.width, image.height};
}

}  // namespace compipc
