// Message headers and bodies on the wire.
#include "dbus/message.hpp"

#include <algorithm>
#include <bit>
#include <mutex>
#include <utility>

#include "dbus/marshal.hpp"

namespace dbus {

// Builds and reads whole messages. `encode_message` derives the body's signature, measures the
// body, then writes header and body into one buffer sized in advance; `put_header` can also be
// used alone by a writer that lays out the body itself. On the way in, `frame_length` works out a
// message's length from its first 16 bytes, and `decode_message` takes exactly that many, header
// fields first, since they hold the signature the body is decoded by. Large outgoing buffers draw
// on a single kept block, shared under a lock.
bool message_valid(const Message& m) {
    switch (m.type) {
        case Message_Type::Invalid:
            return false;
        case Message_Type::Method_Call:
            if (!object_path_valid(m.path) || !member_name_valid(m.member)) return false;
            // A call may leave its interface out, so it is checked only when present; a signal has
            // to name one.
            if (!m.interface.empty() && !interface_name_valid(m.interface)) return false;
            break;
        case Message_Type::Method_Return:
            if (m.reply_serial == 0) return false;
            break;
        case Message_Type::Error:
            if (m.reply_serial == 0 || !interface_name_valid(m.error_name)) return false;
            break;
        case Message_Type::Signal:
            if (!object_path_valid(m.path) || !interface_name_valid(m.interface) || !member_name_valid(m.member))
                return false;
            break;
    }
    if (!m.destination.empty() && !bus_name_valid(m.destination)) return false;
    if (!m.sender.empty() && !bus_name_valid(m.sender)) return false;
    return true;
}

namespace {

// A header field is a struct of a code and a variant, hence the alignment to 8 and the one-letter
// signature. From 16, the path "/a" has its code at 16, the signature in 17 to 19, the length in
// 20 to 23, and ends after its NUL at 27. Empty text writes no field at all.
void field_str(Encoder& e, Header_Field code, char type, std::string_view text) {
    if (text.empty()) return;
    put_pad(e, 8);
    put_u8(e, static_cast<std::uint8_t>(code));
    const char sig[] = {type, 0};
    put_sig(e, std::string_view(sig, 1));
    bool ok;
    if (type == 'g') {
        ok = put_sig(e, text);
    } else {
        put_pad(e, 4);
        ok = put_str(e, text);
    }
    // `put_str` and `put_sig` only report a refusal, so it is made sticky here, and `put_header`
    // can test once after the last field.
    if (!ok && e.error == Error::None) e.error = Error::Invalid_Message;
}

void field_u32(Encoder& e, Header_Field code, std::uint32_t value) {
    put_pad(e, 8);
    put_u8(e, static_cast<std::uint8_t>(code));
    put_sig(e, "u");
    put_pad(e, 4);
    put_u32(e, value);
}

// Buffers of large messages. The block of the last one let go of (zeroed by the buffer's
// allocator on the way) is kept and handed to the next of the same size, so a program that
// sends large messages one after another neither returns their pages to the system nor
// faults them in again for each. Sizes are powers of two, so that blocks match.
constexpr std::size_t reused_min = std::size_t{64} << 10;
constexpr std::size_t reused_max = std::size_t{1} << 20;

// Keeps at most one block, which belongs to this object from the time it is let go of until it is
// handed out again. `size` and `align` describe it and mean nothing while `block` is null. The
// lock lets buffers be made and dropped on different threads.
struct Reused_Block : std::pmr::memory_resource {
    std::mutex lock;
    void* block = nullptr;
    std::size_t size = 0, align = 0;

    void* do_allocate(std::size_t n, std::size_t a) override {
        {
            std::lock_guard hold(lock);
            // Size and alignment must both match, because the block will be given back with the
            // values asked for now. The exchange empties the slot under the lock, so two callers
            // can't get the same block.
            if (block && size == n && align == a) return std::exchange(block, nullptr);
        }
        return std::pmr::new_delete_resource()->allocate(n, a);
    }
    void do_deallocate(void* p, std::size_t n, std::size_t a) override {
        void* drop = p;
        std::size_t drop_size = n, drop_align = a;
        {
            std::lock_guard hold(lock);
            if (n >= reused_min && n <= reused_max && std::has_single_bit(n)) {
                // The newcomer takes the slot and the block that was there is freed in its place,
                // with its own size and alignment. If the slot was empty, `drop` becomes null and
                // nothing is freed. The freeing itself waits until the lock is released.
                drop = std::exchange(block, p);
                drop_size = std::exchange(size, n);
                drop_align = std::exchange(align, a);
            }
        }
        if (drop) std::pmr::new_delete_resource()->deallocate(drop, drop_size, drop_align);
    }
    bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
};

// Lives to the end of the program, past every buffer it gave out.
Reused_Block& reused_block() {
    static Reused_Block* r = new Reused_Block;
    return *r;
}

// An empty buffer with room for `n` bytes.
Bytes message_buffer(std::size_t n) {
    if (n < reused_min || n > reused_max) {
        Bytes b;
        b.reserve(n);
        return b;
    }
    secret::Allocator<std::uint8_t> from(&reused_block());
    Bytes b(from);
    // 100000 bytes get 131072, for example. Rounding up can't pass `reused_max`, itself a power of
    // two, so the block qualifies for keeping later.
    b.reserve(std::bit_ceil(n));
    return b;
}

}  // namespace

std::pmr::memory_resource* message_blocks() {
    return &reused_block();
}

// `out` must be empty on entry: the field length is patched at 12 and counted from 16, both from
// the buffer's start. After an error it may hold part of a header, which the caller has to
// discard.
Error put_header(Encoder& out, const Message& m, std::string_view sig, std::size_t body_len, std::size_t* sig_at) {
    if (!message_valid(m)) return Error::Invalid_Message;
    if (m.fds.size() > UINT32_MAX || body_len > max_message) return Error::Too_Large;
    put_u8(out, 'l');
    put_u8(out, static_cast<std::uint8_t>(m.type));
    put_u8(out, m.flags);
    put_u8(out, 1);
    put_u32(out, static_cast<std::uint32_t>(body_len));
    put_u32(out, m.serial);
    // Holds the place of the fields' byte count until they are written.
    put_u32(out, 0);
    field_str(out, Header_Field::Path, 'o', m.path);
    field_str(out, Header_Field::Interface, 's', m.interface);
    field_str(out, Header_Field::Member, 's', m.member);
    field_str(out, Header_Field::Error_Name, 's', m.error_name);
    if (m.reply_serial != 0) field_u32(out, Header_Field::Reply_Serial, m.reply_serial);
    field_str(out, Header_Field::Destination, 's', m.destination);
    field_str(out, Header_Field::Sender, 's', m.sender);
    // The signature's text ends just before its NUL.
    field_str(out, Header_Field::Signature, 'g', sig);
    // Has to come before another field is added, since it counts back from the buffer's end. 0
    // stands for no signature, as no text can start there.
    if (sig_at) *sig_at = sig.empty() ? 0 : out.buf.size() - 1 - sig.size();
    if (!m.fds.empty()) field_u32(out, Header_Field::Unix_Fds, static_cast<std::uint32_t>(m.fds.size()));
    // The 8 allows for the padding still to come, at most 7 bytes.
    if (out.error == Error::None && out.buf.size() + body_len + 8 > max_message) out.error = Error::Too_Large;
    if (out.error != Error::None) return out.error;
    // The count stops at the last field, before the padding. Fields ending at 61 give 45, and the
    // body then starts at 64.
    put_u32_at(out, 12, static_cast<std::uint32_t>(out.buf.size() - 16));
    put_pad(out, 8);
    return Error::None;
}

// An upper bound, so a buffer reserved with it doesn't have to grow, and move, while the header is
// written.
std::size_t header_room(const Message& m, std::size_t sig_len) {
    // Each field's padding and codes take under 24 bytes.
    return 16 + m.path.size() + m.interface.size() + m.member.size() + m.error_name.size() + m.destination.size() +
           m.sender.size() + sig_len + 9 * 24 + 8;
}

std::expected<Bytes, Error> encode_message(Message& m) {
    if (!message_valid(m)) return std::unexpected(Error::Invalid_Message);
    char sig[256];
    std::size_t sig_len = 0;
    for (const Value& v : m.body) {
        // Signatures are written end to end, each call getting the room that remains. A result of
        // 0 fails the message.
        std::size_t n = write_signature(std::span<char>(sig + sig_len, sizeof sig - sig_len), v, 0);
        if (n == 0) return std::unexpected(Error::Invalid_Message);
        sig_len += n;
    }
    // The body is checked and measured first; it starts at a multiple of 8, so it is laid
    // out as it would be from 0.
    Error err = Error::None;
    std::size_t body_len = 0;
    for (const Value& v : m.body) body_len = encoded_end(v, body_len, 0, err);
    if (err != Error::None) return std::unexpected(err);
    // From here on `m` carries the new signature, even if a later step fails.
    m.signature.assign(sig, sig_len);
    if (m.fds.size() > UINT32_MAX || body_len > max_message) return std::unexpected(Error::Too_Large);

    Encoder out{.buf = message_buffer(header_room(m, sig_len) + body_len)};
    err = put_header(out, m, m.signature, body_len, nullptr);
    if (err != Error::None) {
        secret::wipe(out.buf);
        return std::unexpected(err);
    }
    std::size_t at = out.buf.size();
    // The added bytes must be zero, as the writer steps over padding and NULs without writing
    // them. The room was reserved above, so nothing moves.
    out.buf.resize(at + body_len, 0);
    for (const Value& v : m.body) at = encode_checked(out.buf, at, v);
    // `out.buf` is a member, so without the move it would be copied into the result.
    return std::move(out.buf);
}

namespace {

std::uint32_t read_u32_at(std::span<const std::uint8_t> b, std::size_t pos, bool big) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        int k = big ? 3 - i : i;
        v |= static_cast<std::uint32_t>(b[pos + i]) << (8 * k);
    }
    return v;
}

}  // namespace

// `Complete` says that the length is known, not that all those bytes have arrived; the caller
// compares it with what it holds.
Frame frame_length(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 16) return {Frame_Status::Need_More, 0};
    if ((bytes[0] != 'l' && bytes[0] != 'B') || bytes[3] != 1) return {Frame_Status::Invalid, 0};
    bool big = bytes[0] == 'B';
    std::uint64_t body = read_u32_at(bytes, 4, big);
    std::uint64_t fields = read_u32_at(bytes, 12, big);
    if (fields > max_array_bytes || body > max_message) return {Frame_Status::Invalid, 0};
    // The padding after the fields is in neither count: 45 bytes of fields and a body of 10 give
    // 16 + 48 + 10 = 74. Both counts came from 32 bits, so the 64-bit sum can't overflow.
    std::uint64_t total = 16 + (fields + 7) / 8 * 8 + body;
    if (total > max_message) return {Frame_Status::Invalid, 0};
    return {Frame_Status::Complete, static_cast<std::size_t>(total)};
}

std::size_t decoded_budget(std::size_t frame_bytes) {
    // The allowance grows with the frame, so a small message can't expand without limit, and a
    // fixed ceiling holds for large ones.
    return std::min(frame_bytes * decoded_per_frame_byte + decoded_floor, max_decoded);
}

std::expected<Message, Error> decode_message(std::span<const std::uint8_t> bytes, std::span<const int> fds) {
    const auto bad = std::unexpected(Error::Protocol);
    Frame f = frame_length(bytes);
    if (f.status != Frame_Status::Complete || f.length != bytes.size()) return bad;
    Reader r{.bytes = bytes, .big_endian = bytes[0] == 'B', .budget = decoded_budget(bytes.size())};
    Message m;
    std::uint8_t type, flags, version;
    std::uint32_t body_len;
    // The results are ignored because `frame_length` has seen 16 bytes and these reads take the
    // first 12.
    r_u8(r, version);  // the endianness mark
    r_u8(r, type);
    r_u8(r, flags);
    r_u8(r, version);
    r_u32(r, body_len);
    r_u32(r, m.serial);
    if (m.serial == 0) return bad;
    // A type above 4 isn't refused: the message is decoded as Invalid, and no particular field is
    // demanded of it.
    m.type = type > 4 ? Message_Type::Invalid : static_cast<Message_Type>(type);
    m.flags = flags & 7;

    // The reader stands at 12, so the last word of the fixed header serves as the array's length
    // and the fields start at 16.
    auto fields = decode_value(r, "a(yv)");
    if (!fields) return bad;
    bool seen[10] = {};
    bool has_sig = false;
    std::uint32_t fd_count = 0;
    for (Value& entry : std::get<Array>(*fields).items) {
        // The signature just decoded guarantees two parts, a byte and a variant, so neither
        // `std::get` below can throw.
        auto& parts = std::get<Struct>(entry).fields;
        auto code = std::get<std::uint8_t>(parts[0]);
        // Unknown codes are skipped, even when repeated, while a known one may come only once.
        if (code < 1 || code > 9) continue;
        if (seen[code]) return bad;
        seen[code] = true;
        Value& content = *std::get<Variant>(parts[1]).value;
        auto take_string = [&](std::string& out, bool (*valid)(std::string_view)) {
            auto* s = std::get_if<std::string>(&content);
            if (!s || !valid(*s)) return false;
            out = std::move(*s);
            return true;
        };
        bool ok = false;
        switch (static_cast<Header_Field>(code)) {
            case Header_Field::Path:
                if (auto* p = std::get_if<Object_Path>(&content)) {
                    m.path = std::move(p->path);
                    ok = true;
                }
                break;
            case Header_Field::Interface:
                ok = take_string(m.interface, interface_name_valid);
                break;
            case Header_Field::Member:
                ok = take_string(m.member, member_name_valid);
                break;
            case Header_Field::Error_Name:
                ok = take_string(m.error_name, interface_name_valid);
                break;
            case Header_Field::Reply_Serial:
                if (auto* u = std::get_if<std::uint32_t>(&content); u && *u != 0) {
                    m.reply_serial = *u;
                    ok = true;
                }
                break;
            case Header_Field::Destination:
                ok = take_string(m.destination, bus_name_valid);
                break;
            case Header_Field::Sender:
                ok = take_string(m.sender, bus_name_valid);
                break;
            case Header_Field::Signature:
                if (auto* g = std::get_if<Signature>(&content)) {
                    m.signature = std::move(g->sig);
                    has_sig = true;
                    ok = true;
                }
                break;
            case Header_Field::Unix_Fds:
                // A message can't declare more descriptors than were passed in. It may declare
                // fewer, and then just the first ones go into `m.fds`.
                if (auto* u = std::get_if<std::uint32_t>(&content); u && *u <= fds.size()) {
                    fd_count = *u;
                    ok = true;
                }
                break;
            case Header_Field::Invalid:
                break;
        }
        if (!ok) return bad;
    }
    using enum Header_Field;
    auto has = [&](Header_Field h) { return seen[static_cast<int>(h)]; };
    switch (m.type) {
        case Message_Type::Method_Call:
            if (!has(Path) || !has(Member)) return bad;
            break;
        case Message_Type::Method_Return:
            if (!has(Reply_Serial)) return bad;
            break;
        case Message_Type::Error:
            if (!has(Error_Name) || !has(Reply_Serial)) return bad;
            break;
        case Message_Type::Signal:
            if (!has(Path) || !has(Interface) || !has(Member)) return bad;
            break;
        case Message_Type::Invalid:
            break;
    }
    m.fds.assign(fds.begin(), fds.begin() + fd_count);
    // Until now the reader's count was 0, so a descriptor inside a header field was refused. Body
    // values may use indexes below `fd_count`.
    r.fd_count = fd_count;
    if (!r_align(r, 8)) return bad;
    if (r.pos + body_len != bytes.size()) return bad;
    // Body and signature have to agree: bytes need types and types need bytes. An empty signature
    // with an empty body passes.
    if (body_len != 0 && !has_sig) return bad;
    if (body_len == 0 && has_sig && !m.signature.empty()) return bad;
    std::size_t pos = 0;
    while (pos < m.signature.size()) {
        // Were `n` 0, `decode_value` would refuse the empty signature, so the loop can't stall.
        // The budget is what the header fields left over.
        std::size_t n = signature_first(std::string_view(m.signature).substr(pos), 0, false);
        auto v = decode_value(r, std::string_view(m.signature).substr(pos, n));
        if (!v) return bad;
        m.body.push_back(std::move(*v));
        pos += n;
    }
    // Bytes left after the last value mean that the signature doesn't describe the whole body.
    if (r.pos != bytes.size()) return bad;
    return m;
}

}  // namespace dbus
