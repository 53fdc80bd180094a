// Typed D-Bus values, signatures and the names the protocol validates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sys/secret/secret.hpp"

namespace dbus {

enum class Error : std::uint8_t {
    None,
    No_Address,
    Bad_Address,
    Socket,
    Auth,
    Protocol,
    Disconnected,
    Timeout,
    Remote,
    Invalid_Message,
    Too_Large,
    Not_Connected,
};
std::string_view name(Error e);

// Limits, all inclusive.
inline constexpr int max_depth = 64;                       // containers of every kind together
inline constexpr std::size_t max_string = 0x8000000;       // string or object path bytes
inline constexpr std::size_t max_signature = 255;          // signature bytes
inline constexpr std::size_t max_array_bytes = 0x4000000;  // byte count of an array, dict or []u8
inline constexpr std::size_t max_array_items = 0x100000;   // elements read per array or dict

struct Value;
struct Dict_Entry;

struct Object_Path {
    std::string path;
    friend bool operator==(const Object_Path&, const Object_Path&) = default;
};
struct Signature {
    std::string sig;
    friend bool operator==(const Signature&, const Signature&) = default;
};
// The index of a descriptor in its message's descriptor list, never the descriptor.
enum class Unix_Fd : std::int32_t {};

// Byte arrays of values, and every buffer of message bytes: wiped when they let go of memory.
using Bytes = secret::Bytes;

struct Array {
    std::string sig;  // the signature of one element
    std::vector<Value> items;
    friend bool operator==(const Array&, const Array&) = default;
};
struct Dict {
    std::string key_sig;    // one basic code
    std::string value_sig;  // one complete type
    std::vector<Dict_Entry> entries;
    friend bool operator==(const Dict&, const Dict&) = default;
};
struct Struct {
    std::vector<Value> fields;
    friend bool operator==(const Struct&, const Struct&) = default;
};
// A boxed value that carries its own signature on the wire. Copies are deep.
struct Variant {
    std::unique_ptr<Value> value;
    Variant();
    explicit Variant(Value v);
    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;
    ~Variant();
    friend bool operator==(const Variant& a, const Variant& b);
};

// The index of each member is its tag: 0 is the nil value.
using Value_Base = std::variant<std::monostate, bool, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t,
                                std::uint32_t, std::int64_t, std::uint64_t, double, std::string, Object_Path, Signature,
                                Unix_Fd, Bytes, Array, Dict, Struct, Variant>;
struct Value : Value_Base {
    using Value_Base::Value_Base;
    using Value_Base::operator=;
    Value() = default;
    const Value_Base& base() const { return *this; }
    friend bool operator==(const Value& a, const Value& b) { return a.base() == b.base(); }
};

struct Dict_Entry {
    Value key;
    Value value;
    friend bool operator==(const Dict_Entry&, const Dict_Entry&) = default;
};

// Signatures and names.
std::size_t signature_first(std::string_view sig, int depth, bool in_array);
int alignment_of(char code);
bool signature_valid(std::string_view sig);       // at most 255 bytes of complete types
bool single_complete_type(std::string_view sig);  // exactly one complete type
bool value_matches_sig(const Value& v, std::string_view sig, int depth);
std::size_t write_signature(std::span<char> buf, const Value& v, int depth);  // 0 on failure
bool value_signature(std::string& out, const Value& v, int depth);
bool object_path_valid(std::string_view s);
bool bus_name_valid(std::string_view s);
bool interface_name_valid(std::string_view s);  // also error names
bool member_name_valid(std::string_view s);
bool utf8_valid(std::string_view s);

// Accessors: each looks through nested variants (at most 64 levels) first.
const Value& unwrap(const Value& v);
template <class T>
const T* as(const Value& v) {
    return std::get_if<T>(&unwrap(v));
}
std::optional<std::string_view> as_string(const Value& v);
std::optional<std::string_view> as_object_path(const Value& v);
const Struct* as_struct(const Value& v);
std::optional<std::span<const std::uint8_t>> as_bytes(const Value& v);
std::optional<std::vector<std::string_view>> as_strings(const Value& v);
Value variant(Value v);

// Zeroes every string, object path and byte array in the values (nested ones too) where it
// lies and empties the list. For messages that carried a secret: the connection does it for
// every message it lets go of; a reply `call` returned and a body that was sent are the
// caller's. A body built by moving values into place holds the only copy of each.
void wipe_values(std::vector<Value>& values);
void wipe_value(Value& v);  // the same for one value, which stays an empty one of its kind

// Builders for common shapes.
Value object_path(std::string path);
Value signature(std::string sig);
Value string_array(std::span<const std::string_view> items);

}  // namespace dbus
