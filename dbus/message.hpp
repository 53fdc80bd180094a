// Whole D-Bus messages: the record, its bytes as written, and the decoding of a received frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbus/value.hpp"

namespace dbus {

inline constexpr std::size_t max_message = 0x8000000;
// What decoding one received message may build. Every value costs a whole record, a
// four-byte element (or an empty array) as much as a string, so a frame of many small
// values could decode to tens of times its size: any message may decode to 16 MiB, a
// larger one to 8 times its frame, none past 512 MiB. Beyond that it is refused.
inline constexpr std::size_t decoded_per_frame_byte = 8;
inline constexpr std::size_t decoded_floor = std::size_t{16} << 20;
inline constexpr std::size_t max_decoded = std::size_t{512} << 20;
std::size_t decoded_budget(std::size_t frame_bytes);

enum class Message_Type : std::uint8_t { Invalid, Method_Call, Method_Return, Error, Signal };

enum Message_Flag : std::uint8_t {
    No_Reply_Expected = 1,
    No_Auto_Start = 2,
    Allow_Interactive_Authorization = 4,
};

enum class Header_Field : std::uint8_t {
    Invalid,
    Path,
    Interface,
    Member,
    Error_Name,
    Reply_Serial,
    Destination,
    Sender,
    Signature,
    Unix_Fds,
};

// One message, the same record for sending and receiving. An empty string is an absent field.
struct Message {
    Message_Type type = Message_Type::Invalid;
    std::uint8_t flags = 0;
    std::uint32_t serial = 0;
    std::string path;
    std::string interface;
    std::string member;
    std::string error_name;
    std::string destination;
    std::string sender;
    std::uint32_t reply_serial = 0;
    std::string signature;
    std::vector<Value> body;
    std::vector<int> fds;  // a Unix_Fd in the body is an index into this list
};

// The bytes of a message whose serial is set; stores the body signature into it.
std::expected<Bytes, Error> encode_message(Message& m);

struct Encoder;
// What `encode_message` and the message writer (writer.hpp) share. The memory behind large
// message buffers: the block of the last one let go of is kept for the next of its size, so
// a program sending large messages one after another does not fault their pages in again
// for each. The fixed header and header fields of `m`, checked, for a body of `sig` and
// `body_len` bytes, padded to 8 (where the body starts); `sig_at`, when given, receives
// where the signature's text lies. `header_room` bounds their size.
std::pmr::memory_resource* message_blocks();
Error put_header(Encoder& out, const Message& m, std::string_view sig, std::size_t body_len, std::size_t* sig_at);
std::size_t header_room(const Message& m, std::size_t sig_len);

enum class Frame_Status : std::uint8_t { Need_More, Invalid, Complete };
struct Frame {
    Frame_Status status = Frame_Status::Need_More;
    std::size_t length = 0;  // the whole message, when complete
};
Frame frame_length(std::span<const std::uint8_t> bytes);

// `fds` are the descriptors received with the frame; the message takes the ones it declares (by number,
// not ownership: the caller decides who closes them). Every failure is Error::Protocol, a
// message that would decode past its budget (above) too.
std::expected<Message, Error> decode_message(std::span<const std::uint8_t> bytes, std::span<const int> fds);

// The checks made before a message is written.
bool message_valid(const Message& m);

}  // namespace dbus
