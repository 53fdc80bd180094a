// The subject finder's protocol, both sides: the requests the paint program writes to
// tanvo-subject, the lines the finder reads, its answers with the exact sizes each request
// expects, and its error codes and sentences. Lines end in one LF; picture data follows
// its line as raw bytes (8-bit R, G, B per pixel, rows top to bottom, no padding).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace modelwire {

inline constexpr int subject_side = 1024;  // SUBJECT answers a 1024 × 1024 mask
inline constexpr int click_side = 256;     // CLICK answers a 256 × 256 mask
inline constexpr int erase_side = 512;     // ERASE answers a 512 × 512 picture
inline constexpr int max_side = 30000;     // sides of a picture sent, 1 to this
inline constexpr int max_points = 64;      // points of a CLICK, 1 to this
inline constexpr std::size_t request_line_room = 255;
inline constexpr std::size_t point_line_room = 127;
inline constexpr std::size_t word_room = 15;

enum class Request : std::uint8_t { Subject, Look, Click, Erase };

struct Click_Point {
    float x = 0, y = 0;  // fractions of the looked picture's width and height
    int label = 1;       // 0 to 3 pass to the model; others count as 0
};

// "SUBJECT %d %d\n", "LOOK %d %d\n", "ERASE %d %d\n": the data follows.
std::string picture_request(Request r, int width, int height);
// "CLICK %d\n" and a "%.6f %.6f %d\n" line per point.
std::string click_request(std::span<const Click_Point> points);
inline constexpr std::string_view quit_request = "QUIT\n";

// Error codes of "ERR %d %s\n".
enum class Err : std::uint8_t {
    Model_Failed = 1,     // a model couldn't be loaded or run
    Model_Missing = 2,    // a model file isn't installed
    Runtime_Missing = 3,  // ONNX Runtime isn't installed
    Malformed = 4,        // the request made no sense
    Not_Looked = 5,       // a click before any look
};

namespace said {
inline constexpr std::string_view subject_not_loaded = "the subject finder's model couldn't be loaded";
inline constexpr std::string_view subject_failed = "the subject finder's model couldn't run";
inline constexpr std::string_view objects_not_loaded = "the object finder's model couldn't be loaded";
inline constexpr std::string_view objects_failed = "the object finder's model couldn't run";
inline constexpr std::string_view eraser_not_loaded = "the eraser's model couldn't be loaded";
inline constexpr std::string_view eraser_failed = "the eraser's model couldn't run";
inline constexpr std::string_view subject_missing = "the subject finder's model isn't installed";
inline constexpr std::string_view objects_missing = "the object finder's model isn't installed";
inline constexpr std::string_view eraser_missing = "the eraser's model isn't installed";
inline constexpr std::string_view no_picture = "it wasn't given a picture";
inline constexpr std::string_view no_fill = "it wasn't given what to fill";
inline constexpr std::string_view no_count = "a click needs its points";
inline constexpr std::string_view bad_count = "a click is one to 64 points";
inline constexpr std::string_view bad_points = "a click's points weren't readable";
inline constexpr std::string_view unknown = "it doesn't know that";
inline constexpr std::string_view not_looked = "no picture has been looked at";
}  // namespace said

// The finder's answer lines.
std::string error_line(Err code, std::string_view text);
std::string mask_line(int width, int height);
std::string picture_line(int width, int height);
inline constexpr std::string_view ok_line = "OK\n";

// A request line as the finder reads it: a word of at most 15 characters and up to two
// decimal integers after it ("%15s %d %d"). Numbers too large for an int read as out of range.
struct Request_Line {
    std::string word;
    int numbers = 0;  // how many were read
    long long first = 0, second = 0;
};
// Nullopt when not even the word can be read (an empty or blank line).
std::optional<Request_Line> parse_request_line(std::string_view line);
// A point line ("%f %f %d"); nullopt without all three values.
std::optional<Click_Point> parse_point_line(std::string_view line);

// The client's reading of an answer line (the bytes before its LF) for a request: the kind
// the request expects at the size it expects, or an error; anything else makes no sense.
enum class Answer_Kind : std::uint8_t { Ok, Mask, Picture, Error };
struct Answer_Head {
    Answer_Kind kind = Answer_Kind::Ok;
    int width = 0, height = 0;
    std::size_t data_bytes = 0;  // bytes that follow the line
    int code = 0;                // of an error; 0 when it had none readable
    std::string text;            // of an error: what follows the code
};
std::optional<Answer_Head> read_answer_line(std::string_view line, Request sent);

// The client's reading of one answer from its bytes as they arrive, in pieces of any size.
enum class Read_State : std::uint8_t { Waiting, Done, Nonsense };
inline constexpr std::size_t answer_line_room = 4096;  // a longer line makes no sense
struct Answer_Read {
    Request sent = Request::Subject;
    std::string bytes;  // what has arrived
    std::optional<Answer_Head> head;
    std::size_t data_at = 0;  // where the data begins in `bytes`, once the line is read
};
Read_State take(Answer_Read& r, std::string_view more);
// The answer's data once Done, and what arrived after it.
std::string_view answer_data(const Answer_Read& r);
std::string_view after_answer(const Answer_Read& r);

}  // namespace modelwire
