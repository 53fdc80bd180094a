// The file manager's messages: one record per message of msg_table.hpp (veska_files::msg),
// their tags (Msg_Tag, 0 for no message) and the union over them. A message owns its
// strings and lists; the update step stores them or lets them go.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_files/core/msg_table.hpp"
#include "apps/veska_files/core/records.hpp"
#include "apps/veska_files/listing/entry.hpp"
#include "platform/event.hpp"
#include "sys/secret/secret.hpp"
#include "veska/input/input.hpp"
#include "veska/run/cmd.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/feedback.hpp"

namespace veska_files {

namespace msg {
#define F(type, name) type name{};
#define NONE
#define X(name, family, fields) \
    struct name {               \
        fields                  \
    };
VESKA_FILES_MSGS(X)
#undef X
#undef NONE
#undef F
}  // namespace msg

enum class Msg_Tag : std::uint16_t {
    None,
#define X(name, family, fields) name,
    VESKA_FILES_MSGS(X)
#undef X
};
inline constexpr std::size_t msg_count = std::size_t(Msg_Tag::Bk_Step);

template <class T>
struct Tag_Of;
template <Msg_Tag T>
struct Record_Of;
#define X(name, family, fields)                         \
    template <>                                         \
    struct Tag_Of<msg::name> {                          \
        static constexpr Msg_Tag value = Msg_Tag::name; \
    };                                                  \
    template <>                                         \
    struct Record_Of<Msg_Tag::name> {                   \
        using type = msg::name;                         \
    };
VESKA_FILES_MSGS(X)
#undef X
template <class T>
concept Message_Record = requires { Tag_Of<T>::value; };

// One message: its tag and its record, on the heap. Copying, moving and freeing are one
// switch over the tags, in msg.cpp: no file that makes or passes a message compiles a
// table of all of them.
struct Msg {
    Msg() = default;
    template <Message_Record T>
    Msg(T record) : tag_(Tag_Of<T>::value), data_(new T(std::move(record))) {}
    Msg(const Msg&);
    Msg(Msg&& o) noexcept : tag_(o.tag_), data_(o.data_) {
        o.tag_ = Msg_Tag::None;
        o.data_ = nullptr;
    }
    Msg& operator=(const Msg&);
    Msg& operator=(Msg&&) noexcept;
    ~Msg();
    Msg_Tag tag() const { return tag_; }
    // The record when the message is one; else null.
    template <Message_Record T>
    T* get_if() {
        return tag_ == Tag_Of<T>::value ? static_cast<T*>(data_) : nullptr;
    }
    template <Message_Record T>
    const T* get_if() const {
        return tag_ == Tag_Of<T>::value ? static_cast<const T*>(data_) : nullptr;
    }
    // The record of a message known to carry tag T.
    template <Msg_Tag T>
    typename Record_Of<T>::type& as() {
        return *static_cast<typename Record_Of<T>::type*>(data_);
    }
    template <Msg_Tag T>
    const typename Record_Of<T>::type& as() const {
        return *static_cast<const typename Record_Of<T>::type*>(data_);
    }

private:
    void reset();
    Msg_Tag tag_ = Msg_Tag::None;
    void* data_ = nullptr;
};
using Cmd = veska::Cmd<Msg>;

// "Loaded", "Go_Back"; "None" for tag 0 and for a tag past the table.
std::string_view tag_name(Msg_Tag t);
// "navigation", "view", ... : the family that handles the message.
std::string_view family_name(Msg_Tag t);

}  // namespace veska_files
