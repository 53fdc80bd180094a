// Commands: what `update` asks the toolkit to do. One non-template record carries every
// kind; `Cmd<Msg>` only adds the application's message type to it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.hpp"
#include "veska/file_io.hpp"
#include "veska/job.hpp"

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

// The fields each kind reads; a kind leaves the others as they are.
struct Cmd_Core {
    Cmd_Kind kind = Cmd_Kind::None;
    void (*work)(Job& job) = nullptr;  // Job
    void* data = nullptr;              // Job
    Handler<Job_Done> on_done;         // Job
    std::uint64_t tag = 0;             // Job, Cancel
    std::vector<Cmd_Core> cmds;        // Batch
    std::int64_t delay_ms = 0;         // Delay
    Msg_Box msg;                       // Delay
    std::uint64_t id = 0;              // Toplevel, Workspace
    platform::Toplevel_Action toplevel_action{};
    platform::Workspace_Action workspace_action{};
    std::string output;          // Workspace
    Handler<Poster> on_poster;   // Poster
    std::string path;                  // Read_File, Write_File
    std::vector<std::uint8_t> bytes;   // Write_File
    Handler<File_Read> on_read;        // Read_File
    Handler<File_Written> on_write;    // Write_File
};

template <class M>
struct Cmd {
    Cmd_Core core;
};

template <class M>
Cmd<M> quit() {
    return {{.kind = Cmd_Kind::Quit}};
}
// No command: None; one: itself; more: a Batch run in order.
template <class M, class... C>
Cmd<M> batch(Cmd<M> first, C... rest) {
    if constexpr (sizeof...(rest) == 0) {
        return first;
    } else {
        Cmd<M> b{{.kind = Cmd_Kind::Batch}};
        b.core.cmds.reserve(1 + sizeof...(rest));
        b.core.cmds.push_back(std::move(first.core));
        (b.core.cmds.push_back(std::move(rest.core)), ...);
        return b;
    }
}
template <class M>
Cmd<M> delay(std::int64_t ms, M msg) {
    Cmd<M> c{{.kind = Cmd_Kind::Delay}};
    c.core.delay_ms = ms;
    c.core.msg = box_msg(std::move(msg));
    return c;
}
template <class M>
Cmd<M> job(void (*work)(Job&), void* data, Handler<Job_Done> on_done, std::uint64_t tag = 0) {
    Cmd<M> c{{.kind = Cmd_Kind::Job, .work = work, .data = data}};
    c.core.on_done = std::move(on_done);
    c.core.tag = tag;
    return c;
}
template <class M>
Cmd<M> cancel(std::uint64_t tag) {
    Cmd<M> c{{.kind = Cmd_Kind::Cancel}};
    c.core.tag = tag;
    return c;
}
// Reads a whole file off the loop thread; `on_read` gets the bytes (or the error) with `tag`.
template <class M>
Cmd<M> read_file(std::string path, Handler<File_Read> on_read, std::uint64_t tag = 0) {
    Cmd<M> c{{.kind = Cmd_Kind::Read_File}};
    c.core.path = std::move(path);
    c.core.on_read = std::move(on_read);
    c.core.tag = tag;
    return c;
}
// Replaces a whole file safely (a temporary sibling renamed over it) off the loop thread.
template <class M>
Cmd<M> write_file(std::string path, std::vector<std::uint8_t> bytes, Handler<File_Written> on_write,
                  std::uint64_t tag = 0) {
    Cmd<M> c{{.kind = Cmd_Kind::Write_File}};
    c.core.path = std::move(path);
    c.core.bytes = std::move(bytes);
    c.core.on_write = std::move(on_write);
    c.core.tag = tag;
    return c;
}
template <class M>
Cmd<M> get_poster(Handler<Poster> on_poster) {
    Cmd<M> c{{.kind = Cmd_Kind::Poster}};
    c.core.on_poster = std::move(on_poster);
    return c;
}

struct Runtime;
// Carries the command out; false when it (or one inside a batch) asks to quit.
bool run_cmd(Runtime& rt, Cmd_Core& c);

}  // namespace veska
