/*
 * Turns text, state and microphone level into commands sent to the compositor one request at a
 * time. type_text is the caller that reads the answers: it cuts the text with piece_end, encodes
 * each piece with type_command and stops at the first failure, leaving earlier pieces typed. The
 * state and level reports drop their answers, and say goes through notify-send instead.
 */
#include "apps/veska_dictate/talk/talk.hpp"

#include <cstdio>
#include <format>

#include "apps/compipc/compipc.hpp"
#include "sys/spawn/spawn.hpp"

namespace veska_dictate {

namespace {

std::expected<std::string, compipc::Failure> command(std::string_view text) {
    return compipc::request(0, text);
}

}  // namespace

std::size_t piece_end(std::string_view rest) {
    if (rest.size() <= piece_max) return rest.size();
    // rest[600] exists here because the text is longer than that. Bytes of the form 10xxxxxx
    // continue a character, so the cut steps back past them: with é on indexes 599 and 600 it
    // lands on 599.
    std::size_t cut = piece_max;
    while (cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

std::string type_command(std::string_view piece) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "dictate-type ";
    out.reserve(out.size() + 2 * piece.size());
    for (char c : piece) {
        // Plain char may be signed, and a negative value would index outside hex. Byte 0xC3 gives
        // c, then 3.
        const auto b = static_cast<unsigned char>(c);
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string type_text(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = piece_end(text);
        // A cut of 0 would remove nothing from the text and the loop would not end.
        if (end == 0) return "it isn't text";
        auto answer = command(type_command(text.substr(0, end)));
        if (!answer) return "the compositor didn't answer";
        if (answer->find("\"success\":false") != std::string::npos) {
            const std::string_view marker = "\"error\":\"";
            const std::size_t at = answer->find(marker);
            if (at == std::string::npos) return "it was refused";
            const std::size_t from = at + marker.size();
            const std::size_t to = answer->find('"', from);
            return answer->substr(from, to == std::string::npos ? std::string::npos : to - from);
        }
        text.remove_prefix(end);
    }
    return {};
}

void tell_state(std::string_view word) {
    (void)command(std::format("dictate-state {}", word));
}

void tell_level(int level) {
    (void)command(std::format("dictate-level {}", level));
}

void say(std::string_view text) {
    spawn::Options o;
    o.argv = {"notify-send", "-a", "Dictation", "-i", "audio-input-microphone", "Dictation", std::string(text)};
    o.out = o.err = spawn::Output::Null;
    (void)spawn::run(o, std::chrono::seconds(10));  // a notifier that hangs doesn't hold the session
    std::fprintf(stderr, "tanvo-dictate: %.*s\n", int(text.size()), text.data());
}

}  // namespace veska_dictate
