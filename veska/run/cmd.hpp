// Commands: what `update` asks the toolkit to do. One non-template record carries every
// kind; `Cmd<Msg>` only adds the application's message type to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.hpp"
#include "platform/requests.hpp"
#include "veska/input/clipboard.hpp"
#include "veska/run/file_io.hpp"
#include "veska/run/job.hpp"
#include "veska/tree/reveal.hpp"
#include "veska/run/url.hpp"

namespace veska {

#define TANVO_CMD_KINDS(X)                                                                                          \
    X(None) X(Quit) X(Open_Files) X(Save_File) X(Job) X(Cancel) X(Batch) X(Delay) X(Read_File) X(Write_File)       \
        X(Copy_Text) X(Copy_Files) X(Copy_Html) X(Paste) X(Copy_Image) X(Paste_Image) X(Gpu_Open) X(Canvas_Read) \
            X(Toplevel) X(Workspace) X(Activate) X(Poster) X(Lock) X(Unlock) X(Open_Url) X(Open_Path)             \
                X(Reveal_Path) X(Secret_Get) X(Secret_Set) X(Secret_Delete) X(Notify) X(Notify_Close) X(Focus)    \
                    X(Reveal) X(Hold) X(Forget_Image)

enum class Cmd_Kind : std::uint8_t {
#define TANVO_X(k) k,
    TANVO_CMD_KINDS(TANVO_X)
#undef TANVO_X
};
std::string_view name(Cmd_Kind k);
inline constexpr std::size_t cmd_kind_count = 36;

struct Image;
struct Canvas_Host;

// The answers of the kinds below.
struct Files {
    std::vector<std::string> paths;
    bool ok = false;
    platform::Files_Why why{};
    std::vector<std::string> uris;
};
struct Gpu {
    Canvas_Host* host = nullptr;
};
struct Canvas_Read {
    std::uint32_t canvas = 0;
    std::int64_t x = 0, y = 0, w = 0, h = 0;
    std::uint8_t format = 0;
    std::vector<std::uint8_t> pixels;
    bool ok = false;
};
enum class Secret_Status : std::uint8_t { Ok, Not_Found, No_Keyring, Denied, Locked, Failed };
// A keyring request's answer. A handler procedure copies the value it keeps (the toolkit
// wipes the copy it handed over) and lets go of it through `secret_scrub_value`.
struct Secret {
    std::string service, account;
    std::vector<std::uint8_t> value;
    Secret_Status status = Secret_Status::Ok;
    std::string error;  // a short sentence; empty for Ok and Not_Found
};
// Overwrites the value with zeros and frees it; the status becomes Not_Found.
void secret_scrub_value(Secret& s);
struct Notification {
    std::uint64_t tag = 0;
    platform::Notify_Event event{};
    std::string action;
    platform::Notify_Close_Reason reason{};
    std::string error;
};

// The fields each kind reads; a kind leaves the others as they are. Construction, copy,
// move and destruction are defined in cmd.cpp: inline, every file that makes or returns a
// command compiled them for all the fields. The default constructor is not defaulted here,
// so `return {}` (value-initialization) runs it alone instead of zeroing the whole record
// before it: every field has its own initializer.
struct Cmd_Core {
    Cmd_Core() noexcept;
    explicit Cmd_Core(Cmd_Kind k, void (*job_work)(Job& job) = nullptr);
    Cmd_Core(const Cmd_Core&);
    Cmd_Core(Cmd_Core&&) noexcept;
    Cmd_Core& operator=(const Cmd_Core&);
    Cmd_Core& operator=(Cmd_Core&&) noexcept;
    ~Cmd_Core();

    Cmd_Kind kind = Cmd_Kind::None;
    void (*work)(Job& job) = nullptr;  // Job
    Job_Data data;                     // Job
    Handler<Job_Done> on_done;         // Job
    bool token_first = false;          // Job: started once the desktop gave an activation token
    std::uint64_t tag = 0;             // Job, Cancel
    std::vector<Cmd_Core> cmds;        // Batch
    std::int64_t delay_ms = 0;         // Delay
    Msg_Box msg;                       // Delay
    std::uint64_t id = 0;              // Toplevel, Workspace
    platform::Toplevel_Action toplevel_action{};
    platform::Workspace_Action workspace_action{};
    std::string output;          // Workspace
    Handler<Poster> on_poster;   // Poster
    std::string path;                  // Read_File, Write_File, Open_Path, Reveal_Path
    std::vector<std::uint8_t> bytes;   // Write_File, Secret_Set
    Handler<File_Read> on_read;        // Read_File
    Handler<File_Written> on_write;    // Write_File
    platform::File_Dialog dialog;      // Open_Files, Save_File
    Handler<Files> on_files;
    Handler<Gpu> on_gpu;               // Gpu_Open
    Canvas_Host* host = nullptr;       // Canvas_Read
    std::uint32_t canvas = 0;
    std::int64_t x = 0, y = 0, w = 0, h = 0;
    Handler<Canvas_Read> on_canvas_read;
    std::string service, account;      // Secret_Get, Secret_Set, Secret_Delete
    Handler<Secret> on_secret;
    std::string token;                 // Activate: the desktop's activation token
    platform::Notify_Desc notification;  // Notify, Notify_Close
    Handler<Notification> on_notify;
    std::string url;                   // Open_Url
    Handler<Url_Opened> on_url;
    Handler<Path_Opened> on_path;      // Open_Path, Reveal_Path
    Msg_Box on_locked, on_finished, on_shown;  // Lock; an empty on_shown: none
    Image* image = nullptr;            // Forget_Image
    std::string text, html;            // Copy_Text, Copy_Html
    std::vector<std::string> paths;    // Copy_Files
    bool cut = false;                  // Copy_Files
    bool primary = false;              // Copy_Text, Paste: the primary selection
    Handler<Pasted> on_paste;          // Paste
    Handler<Pasted_Image> on_image;    // Paste_Image
    platform::Clip_Later* later = nullptr;  // Copy_Image: one reference, the command's
    Reveal_Ask reveal;                 // Reveal
    Hold_Ask hold;                     // Hold
    std::optional<std::uint64_t> surface;  // Reveal, Hold: only the surface with this tag
};

template <class M>
struct Cmd {
    Cmd_Core core;
};

template <class M>
Cmd<M> quit() {
    return {Cmd_Core(Cmd_Kind::Quit)};
}
// No command: None; one: itself; more: a Batch run in order.
template <class M, class... C>
Cmd<M> batch(Cmd<M> first, C... rest) {
    if constexpr (sizeof...(rest) == 0) {
        return first;
    } else {
        Cmd<M> b{Cmd_Core(Cmd_Kind::Batch)};
        b.core.cmds.reserve(1 + sizeof...(rest));
        b.core.cmds.push_back(std::move(first.core));
        (b.core.cmds.push_back(std::move(rest.core)), ...);
        return b;
    }
}
template <class M>
Cmd<M> delay(std::int64_t ms, M msg) {
    Cmd<M> c{Cmd_Core(Cmd_Kind::Delay)};
    c.core.delay_ms = ms;
    c.core.msg = box_msg(std::move(msg));
    return c;
}
// Runs `work` on a thread of its own with `data` (nullptr for none, a Job_Data, or a value
// the job then owns: `job_take<T>` in the work hands it over).
template <class M>
Cmd<M> job(void (*work)(Job&), Job_Data data, Handler<Job_Done> on_done, std::uint64_t tag = 0) {
    Cmd<M> c{Cmd_Core(Cmd_Kind::Job, work)};
    c.core.data = std::move(data);
    c.core.on_done = std::move(on_done);
    c.core.tag = tag;
    return c;
}
template <class M, class T>
    requires(!std::is_same_v<T, Job_Data> && !std::is_same_v<T, std::nullptr_t>)
Cmd<M> job(void (*work)(Job&), T data, Handler<Job_Done> on_done, std::uint64_t tag = 0) {
    return job<M>(work, job_data(std::move(data)), std::move(on_done), tag);
}
// A job that starts a program for what the user just did: it runs once the desktop has
// given an activation token for that input (in `Job::activation_token`, for the program's
// XDG_ACTIVATION_TOKEN, so that its window shows in front), or at once with none where the
// desktop gives none.
template <class M, class T>
Cmd<M> job_with_token(void (*work)(Job&), T data, Handler<Job_Done> on_done, std::uint64_t tag = 0) {
    Cmd<M> c = job<M>(work, std::move(data), std::move(on_done), tag);
    c.core.token_first = true;
    return c;
}
// Raises and focuses the surface `tag` (0: the first window) with the desktop's activation
// token; one not open yet is raised once it opens.
template <class M>
Cmd<M> activate(std::uint64_t tag, std::string token) {
    Cmd<M> c{Cmd_Core(Cmd_Kind::Activate)};
    c.core.tag = tag;
    c.core.token = std::move(token);
    return c;
}
template <class M>
Cmd<M> cancel(std::uint64_t tag) {
    Cmd<M> c{Cmd_Core(Cmd_Kind::Cancel)};
    c.core.tag = tag;
    return c;
}
// Reads a whole file off the loop thread; `on_read` gets the bytes (or the error) with `tag`.
template <class M>
Cmd<M> read_file(std::string path, Handler<File_Read> on_read, std::uint64_t tag = 0) {
    Cmd<M> c{Cmd_Core(Cmd_Kind::Read_File)};
    c.core.path = std::move(path);
    c.core.on_read = std::move(on_read);
    c.core.tag = tag;
    return c;
}
// Replaces a whole file safely (a temporary sibling renamed over it) off the loop thread.
template <class M>
Cmd<M> write_file(std::string path, std::vector<std::uint8_t> bytes, Handler<File_Written> on_write,
                  std::uint64_t tag = 0) {
    Cmd<M> c{Cmd_Core(Cmd_Kind::Write_File)};
    c.core.path = std::move(path);
    c.core.bytes = std::move(bytes);
    c.core.on_write = std::move(on_write);
    c.core.tag = tag;
    return c;
}
// The picture on the clipboard, decoded off the loop thread; `on_image` gets it (ok false
// when there is none or it does not decode).
template <class M>
Cmd<M> paste_image(Handler<Pasted_Image> on_image) {
    Cmd<M> c{Cmd_Core(Cmd_Kind::Paste_Image)};
    c.core.on_image = std::move(on_image);
    return c;
}
template <class M>
Cmd<M> get_poster(Handler<Poster> on_poster) {
    Cmd<M> c{Cmd_Core(Cmd_Kind::Poster)};
    c.core.on_poster = std::move(on_poster);
    return c;
}

// A file dialog; the answer comes as Files with `tag`.
template <class M>
Cmd<M> open_files(Handler<Files> on_done, std::string title = {}, bool multiple = false, bool directory = false,
                  std::vector<platform::File_Filter> filters = {}, std::string folder = {},
                  std::string accept_label = {}, std::uint64_t tag = 0) {
    Cmd<M> c{Cmd_Core(Cmd_Kind::Open_Files)};
    c.core.dialog = {.title = std::move(title), .accept_label = std::move(accept_label), .folder = std::move(folder),
                     .multiple = multiple, .directory = directory, .filters = std::move(filters)};
    c.core.on_files = std::move(on_done);
    c.core.tag = tag;
    return c;
}
template <class M>
Cmd<M> save_file(Handler<Files> on_done, std::string title = {}, std::string name = {},
                 std::vector<platform::File_Filter> filters = {}, std::string folder = {},
                 std::string accept_label = {}, std::uint64_t tag = 0) {
    Cmd<M> c{Cmd_Core(Cmd_Kind::Save_File)};
    c.core.dialog = {.save = true, .title = std::move(title), .accept_label = std::move(accept_label),
                     .folder = std::move(folder), .name = std::move(name), .filters = std::move(filters)};
    c.core.on_files = std::move(on_done);
    c.core.tag = tag;
    return c;
}
// Web and mail links, checked before they leave the program.
template <class M>
Cmd<M> open_url(std::string url, Handler<Url_Opened> on_done = {}) {
    Cmd<M> c{Cmd_Core(Cmd_Kind::Open_Url)};
    c.core.url = std::move(url);
    c.core.on_url = std::move(on_done);
    return c;
}
// A file or folder with its default application; reveal_path shows it in its folder.
template <class M>
Cmd<M> open_path(std::string path, Handler<Path_Opened> on_done = {}) {
    Cmd<M> c{Cmd_Core(Cmd_Kind::Open_Path)};
    c.core.path = std::move(path);
    c.core.on_path = std::move(on_done);
    return c;
}
template <class M>
Cmd<M> reveal_path(std::string path, Handler<Path_Opened> on_done = {}) {
    Cmd<M> c = open_path<M>(std::move(path), std::move(on_done));
    c.core.kind = Cmd_Kind::Reveal_Path;
    return c;
}
template <class M>
Cmd<M> secret_get(std::string service, std::string account, Handler<Secret> on_done, std::uint64_t tag = 0) {
    Cmd<M> c{Cmd_Core(Cmd_Kind::Secret_Get)};
    c.core.service = std::move(service);
    c.core.account = std::move(account);
    c.core.on_secret = std::move(on_done);
    c.core.tag = tag;
    return c;
}
// Stores the value under the service and account; the command's copy of the value is
// wiped when it is queued.
template <class M>
Cmd<M> secret_set(std::string service, std::string account, std::vector<std::uint8_t> value, Handler<Secret> on_done,
                  std::uint64_t tag = 0) {
    Cmd<M> c = secret_get<M>(std::move(service), std::move(account), std::move(on_done), tag);
    c.core.kind = Cmd_Kind::Secret_Set;
    c.core.bytes = std::move(value);
    return c;
}
template <class M>
Cmd<M> secret_delete(std::string service, std::string account, Handler<Secret> on_done, std::uint64_t tag = 0) {
    Cmd<M> c = secret_get<M>(std::move(service), std::move(account), std::move(on_done), tag);
    c.core.kind = Cmd_Kind::Secret_Delete;
    return c;
}

// HTML on the clipboard with its plain text beside it.
template <class M>
Cmd<M> copy_html(std::string html, std::string text) {
    Cmd<M> c{Cmd_Core(Cmd_Kind::Copy_Html)};
    c.core.html = std::move(html);
    c.core.text = std::move(text);
    return c;
}
template <class M>
Cmd<M> copy_text(std::string text, bool primary = false) {
    Cmd<M> c{Cmd_Core(Cmd_Kind::Copy_Text)};
    c.core.text = std::move(text);
    c.core.primary = primary;
    return c;
}
template <class M>
Cmd<M> copy_files(std::vector<std::string> paths, bool cut = false) {
    Cmd<M> c{Cmd_Core(Cmd_Kind::Copy_Files)};
    c.core.paths = std::move(paths);
    c.core.cut = cut;
    return c;
}

// Offers a picture as "image/png" whose bytes `later` makes when a receiver asks; the
// command holds one reference of `later` and lets it go once carried out.
template <class M>
Cmd<M> copy_image(platform::Clip_Later* later) {
    Cmd<M> c{Cmd_Core(Cmd_Kind::Copy_Image)};
    c.core.later = later;
    return c;
}

struct Runtime;
// Carries the command out; false when it (or one inside a batch) asks to quit.
bool run_cmd(Runtime& rt, Cmd_Core& c);

}  // namespace veska
