// Value boxes, accessors and error names.
#include "dbus/value.hpp"

namespace dbus {

// The table is indexed by the enum's number, so its order must follow Error exactly and a new
// error needs its name at the same position. A value past the end, such as 12, gives "Unknown".
std::string_view name(Error e) {
    static constexpr std::string_view names[] = {
        "None",         "No_Address", "Bad_Address", "Socket",          "Auth",      "Protocol",
        "Disconnected", "Timeout",    "Remote",      "Invalid_Message", "Too_Large", "Not_Connected",
    };
    auto i = static_cast<std::size_t>(e);
    return i < std::size(names) ? names[i] : "Unknown";
}

// Builds the heap form for text of eight bytes or more: the length, the text and a NUL, so eight
// characters take 8 + 8 + 1 = 17 bytes. It overwrites raw_ without freeing anything, so raw_ must
// not own a block yet.
void Type_Sig::assign_long(std::string_view s) {
    const std::size_t n = s.size();
    char* h = new char[sizeof n + n + 1];
    std::memcpy(h, &n, sizeof n);
    std::memcpy(h + sizeof n, s.data(), n);
    h[sizeof n + n] = 0;
    // Memory from new is aligned, so the pointer's lowest byte, stored first, is even. That is how
    // small() tells this form from the one in place.
    std::memcpy(raw_, &h, sizeof h);
}

// These members are defined here because Value is still incomplete where the header declares
// Variant, and unique_ptr needs the whole type to delete it.
Variant::Variant() = default;
Variant::Variant(Value v) : value(std::make_unique<Value>(std::move(v))) {}
Variant::Variant(const Variant& other) : value(other.value ? std::make_unique<Value>(*other.value) : nullptr) {}
Variant::Variant(Variant&& other) noexcept = default;
Variant& Variant::operator=(const Variant& other) {
    // The copy is made before the old value is freed, so assigning from a variant nested inside
    // this one works.
    if (this != &other) value = other.value ? std::make_unique<Value>(*other.value) : nullptr;
    return *this;
}
Variant& Variant::operator=(Variant&& other) noexcept = default;
Variant::~Variant() = default;
bool operator==(const Variant& a, const Variant& b) {
    // Two empty boxes are equal, an empty and a full one are not; neither is dereferenced.
    if (!a.value || !b.value) return !a.value && !b.value;
    return *a.value == *b.value;
}

// The result refers into `v` or is `v` itself. An empty box is returned as it is, and after 64
// boxes the search stops at whatever lies there.
const Value& unwrap(const Value& v) {
    const Value* p = &v;
    for (int i = 0; i < max_depth; ++i) {
        auto* box = std::get_if<Variant>(p);
        if (!box || !box->value) break;
        p = box->value.get();
    }
    return *p;
}

std::optional<std::string_view> as_string(const Value& v) {
    if (auto* s = as<std::string>(v)) return std::string_view(*s);
    return std::nullopt;
}

std::optional<std::string_view> as_object_path(const Value& v) {
    if (auto* s = as<Object_Path>(v)) return std::string_view(s->path);
    return std::nullopt;
}

const Struct* as_struct(const Value& v) {
    return as<Struct>(v);
}

std::optional<std::span<const std::uint8_t>> as_bytes(const Value& v) {
    if (auto* b = as<Bytes>(v)) return std::span<const std::uint8_t>(*b);
    return std::nullopt;
}

// All or nothing: only an array declared "s" qualifies, so strings wrapped in an array of variants
// give none, while an empty "as" gives an empty list. The views last as long as `v`.
std::optional<std::vector<std::string_view>> as_strings(const Value& v) {
    auto* a = as<Array>(v);
    if (!a || a->sig != "s") return std::nullopt;
    std::vector<std::string_view> out;
    out.reserve(a->items.size());
    for (const Value& item : a->items) {
        auto* s = std::get_if<std::string>(&item);
        if (!s) return std::nullopt;
        out.emplace_back(*s);
    }
    return out;
}

namespace {

void wipe_string(std::string& s) {
    secret::wipe(s);
}

}  // namespace

void wipe_value(Value& v) {
    // Nesting is bounded by the values' builders (decoding stops at 64 levels), so this recursion is too.
    if (auto* s = std::get_if<std::string>(&v)) {
        wipe_string(*s);
    } else if (auto* p = std::get_if<Object_Path>(&v)) {
        wipe_string(p->path);
    } else if (auto* b = std::get_if<Bytes>(&v)) {
        // The whole capacity is zeroed, since bytes past the current size may remain from longer
        // content.
        secret::wipe(b->data(), b->capacity());
        b->clear();
    } else if (auto* a = std::get_if<Array>(&v)) {
        wipe_values(a->items);
    } else if (auto* d = std::get_if<Dict>(&v)) {
        for (Dict_Entry& e : d->entries) {
            wipe_value(e.key);
            wipe_value(e.value);
        }
        d->entries.clear();
    } else if (auto* st = std::get_if<Struct>(&v)) {
        wipe_values(st->fields);
    } else if (auto* box = std::get_if<Variant>(&v)) {
        if (box->value) wipe_value(*box->value);
    }
}

void wipe_values(std::vector<Value>& values) {
    for (Value& v : values) wipe_value(v);
    // Clearing comes last: it destroys the elements, after which their memory could no longer be
    // reached to zero it.
    values.clear();
}

Value variant(Value v) {
    return Value(Variant(std::move(v)));
}
Value object_path(std::string path) {
    return Value(Object_Path{std::move(path)});
}
Value signature(std::string sig) {
    return Value(Signature{std::move(sig)});
}

// Copies each string, so the caller's text may go afterwards. The element signature is set even
// for no items, which keeps an empty array typed.
Value string_array(std::span<const std::string_view> items) {
    Array a{.sig = "s"};
    a.items.reserve(items.size());
    for (std::string_view s : items) a.items.emplace_back(std::string(s));
    return Value(std::move(a));
}

}  // namespace dbus
