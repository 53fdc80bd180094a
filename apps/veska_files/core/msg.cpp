// The message union's special members and the tables of names.
#include "apps/veska_files/core/msg.hpp"

#include <array>

namespace veska_files {

namespace {

// The record pointer is untyped, so the tag alone picks the type to copy-construct; a tag that
// doesn't match p would make the cast invalid.
void* copy_of(Msg_Tag tag, const void* p) {
    switch (tag) {
#define X(name, family, fields) \
    case Msg_Tag::name:         \
        return new msg::name(*static_cast<const msg::name*>(p));
        VESKA_FILES_MSGS(X)
#undef X
        case Msg_Tag::None:
            break;
    }
    return nullptr;
}

void free_of(Msg_Tag tag, void* p) {
    switch (tag) {
#define X(name, family, fields)            \
    case Msg_Tag::name:                    \
        delete static_cast<msg::name*>(p); \
        return;
        VESKA_FILES_MSGS(X)
#undef X
        case Msg_Tag::None:
            break;
    }
}

}  // namespace

Msg::Msg(const Msg& o) : tag_(o.tag_), data_(o.data_ ? copy_of(o.tag_, o.data_) : nullptr) {}
Msg& Msg::operator=(const Msg& o) {
    // The copy is finished in a temporary before the move assignment frees the old record, so a
    // throwing copy leaves this message unchanged.
    if (this != &o) *this = Msg(o);
    return *this;
}
Msg& Msg::operator=(Msg&& o) noexcept {
    if (this != &o) {
        reset();
        tag_ = o.tag_;
        data_ = o.data_;
        // Emptying the source leaves one owner; otherwise both destructors would delete the same
        // record.
        o.tag_ = Msg_Tag::None;
        o.data_ = nullptr;
    }
    return *this;
}
Msg::~Msg() {
    reset();
}
void Msg::reset() {
    // Free before clearing the tag, which selects the destructor to run.
    if (data_) free_of(tag_, data_);
    tag_ = Msg_Tag::None;
    data_ = nullptr;
}

namespace {
#define X(name, family, fields) #name,
// "None" fills slot 0, so a tag's value is its index; a message listed after Bk_Step would
// overflow the array and fail to compile.
constexpr std::array<std::string_view, msg_count + 1> names = {"None", VESKA_FILES_MSGS(X)};
#undef X
#define X(name, family, fields) #family,
constexpr std::array<std::string_view, msg_count + 1> families = {"none", VESKA_FILES_MSGS(X)};
#undef X
}  // namespace

std::string_view tag_name(Msg_Tag t) {
    return std::size_t(t) < names.size() ? names[std::size_t(t)] : names[0];
}
std::string_view family_name(Msg_Tag t) {
    // A tag past the table gives lowercase "none".
    return std::size_t(t) < families.size() ? families[std::size_t(t)] : families[0];
}

}  // namespace veska_files
