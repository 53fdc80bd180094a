// The clipboard history as the shell reads it from tanvo-clip-store's folder: one snapshot
// per worker run, its entries and strings in one arena that goes with it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <vector>

#include "veska/tree/node.hpp"

namespace tanvo_shell {

enum class Clip_Kind : std::uint8_t { Text, Command, Link, Email, Colour, Image };
// Which kinds the history shows.
enum class Clip_Filter : std::uint8_t { All, Pinned, Text, Links, Images };
// The status line's note: a picture saved or not, the history cleared.
enum class Clip_Note : std::uint8_t { None, Saved, Save_Failed, Cleared };

struct Clip_Entry {
    std::pmr::string id;
    Clip_Kind kind = Clip_Kind::Text;
    std::int64_t bytes = 0;
    std::pmr::string text;      // a text item's first 600 bytes, invalid UTF-8 removed
    std::pmr::string path;      // the item file
    std::pmr::string thumb;     // a picture's "<id>.png" link in the thumbnail folder
    int width = 0, height = 0;  // a PNG picture's size from its header
    std::int64_t time = 0;      // the item file's modification time, seconds
    bool pinned = false;

    using allocator_type = std::pmr::polymorphic_allocator<>;
    Clip_Entry() = default;
    explicit Clip_Entry(allocator_type a) : id(a), text(a), path(a), thumb(a) {}
    Clip_Entry(const Clip_Entry& o, allocator_type a)
        : id(o.id, a),
          kind(o.kind),
          bytes(o.bytes),
          text(o.text, a),
          path(o.path, a),
          thumb(o.thumb, a),
          width(o.width),
          height(o.height),
          time(o.time),
          pinned(o.pinned) {}
    Clip_Entry(Clip_Entry&& o, allocator_type a) : Clip_Entry(o, a) {}
    Clip_Entry(const Clip_Entry&) = default;
    Clip_Entry(Clip_Entry&&) = default;
    Clip_Entry& operator=(const Clip_Entry&) = default;
    Clip_Entry& operator=(Clip_Entry&&) = default;
};

struct Clip_Arena {
    std::pmr::monotonic_buffer_resource arena{std::size_t(1) << 20};
    std::pmr::vector<Clip_Entry> entries{&arena};
};

// What one worker run posts: `gen` is its job's number, `now` the time of the read.
struct Clip_Store {
    std::int64_t gen = 0;
    std::shared_ptr<Clip_Arena> store;
    bool paused = false, enabled = true;
    std::int64_t now = 0;
};

// A row the view built: its node and its position in the shown list.
struct Clip_Row {
    veska::Node node{};
    int index = 0;
};

// What the UI asks of one worker run; an empty request only reads.
struct Clip_Request {
    std::array<std::string, 3> argv;  // a store command, run first when argv[0] is not empty
    bool set_private = false, private_on = false;
    bool clear = false;  // delete every unpinned item
    std::string copy_from, copy_to;
};

}  // namespace tanvo_shell
