// Typed D-Bus values, signatures and the names the protocol validates.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// The signature of an array's element or of a dict's key or value, in eight bytes so that
// a value's record stays small (half of what two strings made it): up to seven bytes, all
// but the rarest, held in place, a longer one on the heap. Reads as a string_view.
class Type_Sig {
public:
    Type_Sig() noexcept { set_small({}); }
    Type_Sig(std::string_view s) { assign(s); }
    Type_Sig(const char* s) : Type_Sig(std::string_view(s)) {}
    Type_Sig(const std::string& s) : Type_Sig(std::string_view(s)) {}
    Type_Sig(const Type_Sig& o) : Type_Sig(o.view()) {}
    Type_Sig(Type_Sig&& o) noexcept {
        std::memcpy(raw_, o.raw_, sizeof raw_);
        o.set_small({});
    }
    Type_Sig& operator=(const Type_Sig& o) {
        if (this != &o) *this = Type_Sig(o);
        return *this;
    }
    Type_Sig& operator=(Type_Sig&& o) noexcept {
        unsigned char t[sizeof raw_];
        std::memcpy(t, raw_, sizeof raw_);
        std::memcpy(raw_, o.raw_, sizeof raw_);
        std::memcpy(o.raw_, t, sizeof raw_);
        return *this;
    }
    ~Type_Sig() {
        if (!small()) delete[] heap();
    }

    std::string_view view() const noexcept {
        if (small()) return {reinterpret_cast<const char*>(raw_ + 1), std::size_t{raw_[0]} >> 1};
        const char* h = heap();
        std::size_t n;
        std::memcpy(&n, h, sizeof n);
        return {h + sizeof n, n};
    }
    operator std::string_view() const noexcept { return view(); }
    const char* data() const noexcept { return view().data(); }
    std::size_t size() const noexcept { return view().size(); }
    bool empty() const noexcept { return size() == 0; }
    char operator[](std::size_t i) const noexcept { return view()[i]; }
    char front() const noexcept { return view().front(); }
    std::string_view substr(std::size_t pos, std::size_t n = std::string_view::npos) const {
        return view().substr(pos, n);
    }

    friend bool operator==(const Type_Sig& a, const Type_Sig& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const Type_Sig& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const Type_Sig& a, const char* b) noexcept { return a.view() == b; }
    friend bool operator==(const Type_Sig& a, const std::string& b) noexcept { return a.view() == b; }

private:
    static_assert(std::endian::native == std::endian::little && sizeof(char*) == 8);
    // In place: the first byte is the length times two plus one, the text follows. On the
    // heap: the bytes are a pointer (even) to the length, the text and a NUL.
    unsigned char raw_[8];
    bool small() const noexcept { return raw_[0] & 1; }
    const char* heap() const noexcept {
        char* p;
        std::memcpy(&p, raw_, sizeof p);
        return p;
    }
    void set_small(std::string_view s) noexcept {
        std::memset(raw_, 0, sizeof raw_);
        raw_[0] = static_cast<unsigned char>(s.size() << 1 | 1);
        if (!s.empty()) std::memcpy(raw_ + 1, s.data(), s.size());
    }
    void assign(std::string_view s) {
        if (s.size() < sizeof raw_) return set_small(s);
        assign_long(s);
    }
    void assign_long(std::string_view s);
};

struct Array {
    Type_Sig sig;  // the signature of one element
    std::vector<Value> items;
    friend bool operator==(const Array&, const Array&) = default;
};
struct Dict {
    Type_Sig key_sig;    // one basic code
    Type_Sig value_sig;  // one complete type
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
