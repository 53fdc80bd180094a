// What a built view shows, for tests of a program's screens: its texts in drawing order
// (fields as "[field:TEXT]", buttons "[button:LABEL]", drop-downs "[select:VALUE]"), and the
// first text record with a given string.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "morrin/morrin.hpp"

namespace morrin::testing_text {

// Walks a built View tree and gathers the text its records hold, without layout or drawing.
// texts_of visits the variant in a View, appends the record's own string in the form for its type,
// then goes down into the children of a View_Stack and into the child of whichever record has one.
// texts starts that walk with an empty list, has searches such a list, and find_text makes the
// same depth-first walk for one exact string.
inline void texts_of(const View& v, std::vector<std::string>& out) {
    std::visit(
        [&]<class T>(const T& x) {
            if constexpr (std::is_same_v<T, View_Text>) out.push_back(x.str);
            if constexpr (std::is_same_v<T, View_Text_Input>) out.push_back("[field:" + x.text + "]");
            if constexpr (std::is_same_v<T, View_Button>) out.push_back("[button:" + x.label + "]");
            if constexpr (std::is_same_v<T, View_Select>) out.push_back("[select:" + x.value + "]");
            if constexpr (std::is_same_v<T, View_Stack>)
                for (const View& c : x.children) texts_of(c, out);
            // Chosen by the shape of the record, so a type with a child member is followed without
            // being named here; a null child is skipped.
            if constexpr (requires { x.child; })
                if (x.child) texts_of(*x.child, out);
        },
        v.v);
}
inline std::vector<std::string> texts(const View& v) {
    std::vector<std::string> out;
    texts_of(v, out);
    return out;
}
inline bool has(const std::vector<std::string>& shown, std::string_view s) {
    return std::ranges::find(shown, s) != shown.end();
}
// Matches the whole string and returns null when there is none. The pointer leads into v itself,
// so v must outlive it and stay unchanged.
inline const View_Text* find_text(const View& v, std::string_view s) {
    const View_Text* found = nullptr;
    std::visit(
        [&]<class T>(const T& x) {
            if constexpr (std::is_same_v<T, View_Text>)
                if (x.str == s) found = &x;
            if constexpr (std::is_same_v<T, View_Stack>)
                for (const View& c : x.children)
                    if (!found) found = find_text(c, s);
            if constexpr (requires { x.child; })
                if (x.child && !found) found = find_text(*x.child, s);
        },
        v.v);
    return found;
}

}  // namespace morrin::testing_text
