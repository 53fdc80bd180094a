// What the clipboard commands offer and what a paste makes of the forms it finds.
#pragma once

#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.hpp"
#include "platform/requests.hpp"
#include "veska/clip/clip_later.hpp"
#include "veska/tree/tree.hpp"
#include "veska/run/handler.hpp"
#include "veska/picture/image.hpp"
#include "veska/run/mailbox.hpp"

namespace veska {

// The answer to Paste.
struct Pasted {
    std::string text;
    std::vector<std::string> files;
    bool cut = false;
};

// The answer to Paste_Image: the decoded picture (ok false when there was none or it
// did not decode), the form it came in and its bytes.
struct Pasted_Image {
    std::shared_ptr<Image> image;
    std::string mime;
    std::vector<std::uint8_t> data;
    bool ok = false;
};

// One picture paste in flight: read and decoded on a job thread, then posted back.
struct Picture_Op {
    platform::Clip_Reader reader;
    bool reading = false;  // the bytes still have to be read through `reader`
    std::vector<std::uint8_t> data;
    std::string mime;
    std::shared_ptr<Image> image;
    bool ok = false;
    Handler<Pasted_Image> on_image;
    std::shared_ptr<Mailbox> mailbox;
};

// On the thread that works the paste: reads the bytes when they are still to be read,
// decodes them and posts the op to its mailbox.
void picture_op_run(const std::shared_ptr<Picture_Op>& op);

// Copied files (relative paths taken from the current folder): a URI list, the copied-files form, the cut marker when cut, and the paths as text.
std::vector<platform::Clip_Item> clip_files_items(const std::vector<std::string>& paths, bool cut);
// The same forms for files still being made: each form hands out its bytes once `wait`
// says they are ready (see veska/clip/clip_later.hpp); without a handle, as they are.
std::vector<platform::Clip_Item> clip_files_waiting(const std::vector<std::string>& paths, Files_Wait* wait);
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
