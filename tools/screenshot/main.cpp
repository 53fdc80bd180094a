// Saves a PNG of one output (or the whole layout) through the compositor's IPC socket.
//
// usage: screenshot OUT.png [CAPTURE]   (CAPTURE: "out" [NAME], "all", "reg X Y W H"…;
// the socket is $TANVOSOCK or the first tanvo-ipc-*.sock in $XDG_RUNTIME_DIR)
#include <glob.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "apps/compipc/compipc.hpp"
#include "apps/conf/atomic.hpp"
#include "veska/picture/image.hpp"

namespace {

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "screenshot: %s\n", message.c_str());
    std::exit(1);
}

std::string socket_path() {
    if (const char* s = std::getenv("TANVOSOCK"); s && *s) return s;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string pattern = std::string(runtime ? runtime : "") + "/tanvo-ipc-*.sock";
    glob_t found{};
    std::string first;
    if (::glob(pattern.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0) first = found.gl_pathv[0];
    ::globfree(&found);
    if (first.empty()) die("no compositor socket (TANVOSOCK is not set)");
    return first;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) die("usage: screenshot OUT.png [CAPTURE]");
    const std::string out = argv[1];
    std::string what;
    for (int i = 2; i < argc; ++i) what += (i > 2 ? " " : "") + std::string(argv[i]);
    if (what.empty()) what = "out";

    auto conn = compipc::connect(socket_path());
    if (!conn) die(compipc::failure_text(conn.error()));
    conn->deadline = std::chrono::seconds(20);  // a large layout takes a while to read back
    auto reply = compipc::request_fd(*conn, comp::ZVO_MSG_CAPTURE, what);
    if (!reply) die(compipc::failure_text(reply.error()));
    auto picture = reply->frame.type == comp::ZVO_MSG_CAPTURE
                       ? compipc::read_capture(reply->fd, reply->frame.payload)
                       : std::unexpected(compipc::Failure{compipc::Error::Bad_Reply});
    if (!picture) die("the compositor refused the capture '" + what + "'");

    veska::Image image;
    image.width = picture->w;
    image.height = picture->h;
    image.pixels = std::move(picture->px);
    auto png = veska::image_encode_png(image);
    if (!png) die("could not encode the picture");
    if (auto w = conf::write_atomic(out, std::span(*png)); !w)
        die("could not write " + out + " (" + conf::error_text(w.error()) + ")");
    std::printf("%s (%d\xc3\x97%d)\n", out.c_str(), image.width, image.height);
    return 0;
}
