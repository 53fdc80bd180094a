// What the clipboard commands offer and what a paste makes of the forms it finds.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.hpp"
#include "platform/requests.hpp"
#include "veska/tree.hpp"

namespace veska {

// The answer to Paste.
struct Pasted {
    std::string text;
    std::vector<std::string> files;
    bool cut = false;
};

// Copied files: a URI list, the copied-files form, the cut marker when cut, and the paths as text.
std::vector<platform::Clip_Item> clip_files_items(const std::vector<std::string>& paths, bool cut);
// Copied rich text: the markup when there is any, then the text under each text type.
std::vector<platform::Clip_Item> clip_html_items(std::string_view html, std::string_view text);
// The picture type a paste takes among the offered types: the first preferred form
// offered (ASCII case ignored), else the first other "image/" type; empty for none.
std::string_view picture_form(std::span<const std::string> mimes);
// The widgets' way to the backend's clipboard and primary selection.
Clipboard_Hooks clipboard_hooks(platform::Backend& b);
// The text and the three file forms of the clipboard, each empty when absent.
Pasted paste_outcome(std::string_view text, std::string_view uri_list, std::string_view gnome, std::string_view kde);

}  // namespace veska
