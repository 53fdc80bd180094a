/*
 * Reads requests as text lines, some followed by raw picture bytes or point lines, and writes
 * answers worked out by ONNX models. A Finder carries the runtime, the loaded sessions and the
 * last look from one request to the next, so start_finder comes before serve and end_finder after
 * it. For each request, serve first takes the picture data off the input, then checks the runtime,
 * then loads the models needed and runs them. Keeping the input in step matters most: bytes left
 * unread would be taken for the next request.
 */
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "apps/tanvo-subject/finder.hpp"
#include "sys/prefix/prefix.hpp"

namespace subjectfinder {
namespace {

using modelwire::Err;
namespace said = modelwire::said;

bool readable(const std::string& path) {
    return access(path.c_str(), R_OK) == 0;
}

// One line of at most `room` bytes; the rest of a longer line is read and dropped, so a
// line is always one request. False at the end of input before any byte.
bool read_line(std::FILE* in, std::string& line, std::size_t room) {
    line.clear();
    int c = 0;
    bool any = false;
    while ((c = std::getc(in)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (line.size() < room) line.push_back(static_cast<char>(c));
    }
    return any;
}

// Bytes that grow as they arrive: a size on a request line costs memory only when its data
// comes.
struct Bytes {
    std::unique_ptr<std::uint8_t, decltype(&std::free)> p{nullptr, &std::free};
    std::size_t size = 0;
};

// Exactly `n` bytes, or false at an early end of input or when memory runs out.
bool read_exact(std::FILE* in, Bytes& b, std::size_t n) {
    std::size_t capacity = 0;
    b.size = 0;
    while (b.size < n) {
        if (b.size == capacity) {
            // Doubles from 1 MiB and stops at `n`: 3000000 bytes grow as 1048576, 2097152,
            // 3000000. The cap also keeps fread from taking bytes of the next request.
            const std::size_t next = std::min(n, std::max<std::size_t>(capacity * 2, std::size_t{1} << 20));
            void* grown = std::realloc(b.p.get(), next);
            // A failed realloc leaves the old block alone, still owned by `b.p`. After a
            // successful one the old pointer is dead, so it is released, not freed.
            if (!grown) return false;
            (void)b.p.release();
            b.p.reset(static_cast<std::uint8_t*>(grown));
            capacity = next;
        }
        const std::size_t got = std::fread(b.p.get() + b.size, 1, capacity - b.size, in);
        if (got == 0) return false;
        b.size += got;
    }
    return true;
}

void answer(std::FILE* out, Err code, std::string_view text) {
    const std::string line = modelwire::error_line(code, text);
    std::fwrite(line.data(), 1, line.size(), out);
    // The other side may wait for this line before it sends more, so it must not stay in the
    // buffer.
    std::fflush(out);
}

struct Model {
    const char* file;
    std::string_view missing, not_loaded;
};
constexpr Model subject_model{"subject.onnx", said::subject_missing, said::subject_not_loaded};
// Encoder and decoder share their texts: an answer does not tell which of the two is at fault.
constexpr Model encoder_model{"objects-encoder.onnx", said::objects_missing, said::objects_not_loaded};
constexpr Model decoder_model{"objects-decoder.onnx", said::objects_missing, said::objects_not_loaded};
constexpr Model eraser_model{"erase.onnx", said::eraser_missing, said::eraser_not_loaded};

// The session of `m`, loaded on first need; false after answering code 2 or 1.
bool ensure(Finder& f, OrtSession*& session, const Model& m, std::FILE* out) {
    if (session) return true;
    const std::string path = f.models + "/" + m.file;
    if (!readable(path)) {
        answer(out, Err::Model_Missing, m.missing);
        return false;
    }
    // Stored straight into the finder's own field: a failed load leaves it null, so the next
    // request that needs the model tries again.
    session = ortbind::load(*f.rt, path);
    if (!session) answer(out, Err::Model_Failed, m.not_loaded);
    return session != nullptr;
}

bool in_side_range(long long v) {
    return v >= 1 && v <= modelwire::max_side;
}

}  // namespace

// The last `--models` with a value wins, then the environment's folder. An empty `--models` value
// skips the environment too and goes on to the user's folder.
std::string models_folder(std::span<char* const> args, const char* models_env, const char* data_home,
                          const char* home) {
    const char* chosen = nullptr;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (std::strcmp(args[i], "--models") != 0) continue;
        if (i + 1 >= args.size()) break;
        chosen = args[++i];
    }
    if (!chosen) chosen = models_env;
    if (chosen && *chosen) return chosen;
    const std::string user = data_home && *data_home ? std::string(data_home) + "/tanvo/models"
                                                     : std::string(home ? home : "") + "/.local/share/tanvo/models";
    // One readable file is enough to choose the user's folder; ensure then looks for every model
    // there, with no second folder to fall back on.
    for (const char* file : {"subject.onnx", "objects-encoder.onnx", "erase.onnx"})
        if (readable(user + "/" + file)) return user;
    return prefix::data("models");
}

Finder start_finder(std::string models) {
    Finder f;
    f.models = std::move(models);
    f.times = std::getenv("TQ_SUBJECT_TIMES") != nullptr;
    // Without a runtime `f.rt` stays empty and the finder is still usable: serve reads the
    // requests and refuses them.
    if (auto rt = ortbind::start(program)) f.rt = std::move(*rt);
    return f;
}

// Sessions are released through the runtime's api, so they go before finish. A second call finds
// `f.rt` empty and does nothing.
void end_finder(Finder& f) {
    if (!f.rt) return;
    drop_look(f);
    for (OrtSession** s : {&f.subject, &f.encoder, &f.decoder, &f.eraser}) {
        if (*s) f.rt->api->ReleaseSession(*s);
        *s = nullptr;
    }
    ortbind::finish(*f.rt);
    f.rt.reset();
}

int serve(Finder& f, std::FILE* in, std::FILE* out) {
    std::string line;
    while (read_line(in, line, modelwire::request_line_room)) {
        const auto req = modelwire::parse_request_line(line);
        if (!req) continue;
        const std::string& word = req->word;
        if (word == "QUIT") return 0;

        const bool erase = word == "ERASE";
        // Owned by this one request; `p` only points into `picture`, so both must live until the
        // model has run.
        Bytes picture, area;
        Picture p;
        if (word == "SUBJECT" || word == "LOOK" || erase) {
            // With no valid size there is no telling where the next request starts, so serving
            // ends instead of going on.
            if (req->numbers < 2 || !in_side_range(req->first) || !in_side_range(req->second)) {
                answer(out, Err::Malformed, said::no_picture);
                return 0;
            }
            const std::size_t w = static_cast<std::size_t>(req->first), h = static_cast<std::size_t>(req->second);
            if (!read_exact(in, picture, w * h * 3)) {
                answer(out, Err::Malformed, said::no_picture);
                return 0;
            }
            if (erase && !read_exact(in, area, w * h)) {
                answer(out, Err::Malformed, said::no_fill);
                return 0;
            }
            p = {picture.p.get(), static_cast<int>(w), static_cast<int>(h)};
        }

        // The count is checked before the runtime, since the branch without a runtime trusts it to
        // skip the point lines. A refused count reads no point lines.
        if (word == "CLICK") {
            if (req->numbers < 1) {
                answer(out, Err::Malformed, said::no_count);
                continue;
            }
            if (req->first < 1 || req->first > modelwire::max_points) {
                answer(out, Err::Malformed, said::bad_count);
                continue;
            }
        }
        if (!f.rt) {
            if (word == "CLICK") {
                std::string dropped;
                for (long long k = 0; k < req->first && read_line(in, dropped, modelwire::point_line_room); ++k) {
                }
            }
            answer(out, Err::Runtime_Missing, ortbind::missing_text);
            continue;
        }

        if (word == "SUBJECT") {
            if (ensure(f, f.subject, subject_model, out) && !run_subject(f, p, out))
                answer(out, Err::Model_Failed, said::subject_failed);
        } else if (word == "LOOK") {
            // Dropped before the models are checked, so a look that fails at any step leaves
            // nothing for a later CLICK to use.
            drop_look(f);
            // ensure has already answered when it returns false; the && chain keeps a second error
            // from following it.
            if (ensure(f, f.encoder, encoder_model, out) && ensure(f, f.decoder, decoder_model, out) &&
                !run_look(f, p, out))
                answer(out, Err::Model_Failed, said::objects_failed);
        } else if (word == "CLICK") {
            std::array<modelwire::Click_Point, modelwire::max_points> points{};
            const auto n = static_cast<std::size_t>(req->first);
            bool readable_points = true;
            std::string point_line;
            // A bad line does not stop the loop: the remaining point lines must still be taken, or
            // they would be read as requests. Only the end of input breaks it.
            for (std::size_t k = 0; k < n; ++k) {
                if (!read_line(in, point_line, modelwire::point_line_room)) {
                    readable_points = false;
                    break;
                }
                const auto pt = modelwire::parse_point_line(point_line);
                if (pt)
                    points[k] = *pt;
                else
                    readable_points = false;
            }
            if (!readable_points)
                answer(out, Err::Malformed, said::bad_points);
            else if (!f.looked[0])
                answer(out, Err::Not_Looked, said::not_looked);
            else if (!run_click(f, Click{{points.data(), n}}, out))
                answer(out, Err::Model_Failed, said::objects_failed);
        } else if (erase) {
            if (ensure(f, f.eraser, eraser_model, out) && !run_erase(f, p, {area.p.get(), area.size}, out))
                answer(out, Err::Model_Failed, said::eraser_failed);
        } else {
            answer(out, Err::Malformed, said::unknown);
        }
    }
    return 0;
}

}  // namespace subjectfinder
