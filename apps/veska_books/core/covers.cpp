// Book covers: decoded once per key off the UI thread, at three sizes, and kept in a map
// of bounded size (the least recently shown dropped first).
#include <algorithm>

#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_books/core/state.hpp"
#include "veska/picture/image.hpp"

namespace veska_books {

namespace {

// Brings cover pictures from disk to the screen through a bounded store. cover_wanted marks a key
// as asked and starts cover_work, which decodes off the UI thread and posts Cover_Ready;
// picture_keep stores the image and picture looks it up. In the store, `asked` prevents a second
// job for a key, `held` owns the images and `order` lists the same keys, latest shown first.
// Images that are replaced or pushed out move to `leaving`.
constexpr std::string_view prefixes[] = {"s:", "b:", "g:"};
// The longest edge asked of the decoder. Both tables are indexed by the value of Cover_Kind, so a
// new kind needs an entry in each, at the same position.
constexpr int edges[] = {112, 640, 320};

// Holds its own copies of the strings, since the job can outlive the view that cover_wanted was
// given.
struct Cover_Job {
    std::string path, key;
    int edge = 0;
    bool square = false;
};

void cover_work(veska::Job& job) {
    std::unique_ptr<Cover_Job> c = veska::job_take<Cover_Job>(job);
    if (!c) return;
    auto pic = picdecode::decode(c->path, c->edge, &job.stop);
    if (!pic || pic->width < 1 || pic->height < 1) return;  // the key stays asked: not tried again
    auto img = std::make_shared<veska::Image>();
    if (c->square && pic->width != pic->height) {
        int side = 0;
        img->pixels = squared(pic->pixels, pic->width, pic->height, side);
        img->width = img->height = side;
    } else {
        img->width = pic->width;
        img->height = pic->height;
        img->pixels = std::move(pic->pixels);
    }
    img->version = 1;
    veska::job_post(job, Msg{msg::Cover_Ready{.key = std::move(c->key), .img = std::move(img)}});
}

// splice relinks the node without copying the key. A key already in front, or not in the list,
// changes nothing.
void touch(Pictures& p, const std::string& key) {
    const auto it = std::ranges::find(p.order, key);
    if (it != p.order.begin() && it != p.order.end()) p.order.splice(p.order.begin(), p.order, it);
}

}  // namespace

// Places the picture at the bottom of a transparent square as wide as its longer edge, centred
// across. A 4 by 2 picture fills rows 2 and 3 of a 4 by 4 square; a 2 by 4 one starts at column 1.
// An odd spare column goes to the right.
std::vector<std::uint8_t> squared(const std::vector<std::uint8_t>& rgba, int w, int h, int& side) {
    side = std::max(w, h);
    const auto sz = static_cast<std::size_t>(side);
    std::vector<std::uint8_t> out(sz * sz * 4, 0);
    // Too few bytes for the stated size would make the copy read past the end, so the square stays
    // blank.
    if (rgba.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4) return out;
    const std::size_t col = static_cast<std::size_t>((side - w) / 2);
    for (int i = 0; i < h; ++i) {
        const auto row = static_cast<std::size_t>(side - h + i);
        std::copy_n(rgba.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(i) * w * 4),
                    static_cast<std::size_t>(w) * 4,
                    out.begin() + static_cast<std::ptrdiff_t>((row * sz + col) * 4));
    }
    return out;
}

// The prefix keeps the sizes of one file apart: "s:/c.png" and "g:/c.png" are two entries.
std::string cover_key(std::string_view path, Cover_Kind kind) {
    return std::string(prefixes[static_cast<std::size_t>(kind)]) + std::string(path);
}

Cmd cover_wanted(State& s, std::string_view path, Cover_Kind kind) {
    if (path.empty()) return {};
    std::string key = cover_key(path, kind);
    // Marked before the job runs, so redraws while it decodes start no second one.
    if (s.pictures.asked.contains(key)) return {};
    s.pictures.asked[key] = true;
    return veska::job<Msg>(cover_work,
                           Cover_Job{.path = std::string(path),
                                     .key = std::move(key),
                                     .edge = edges[static_cast<std::size_t>(kind)],
                                     .square = kind == Cover_Kind::Grid},
                           {});
}

namespace {
// The covers of shelf rows [first, last) of one kind, batched; the empty command when none
// is asked for.
Cmd rows_covers(State& s, std::int64_t first, std::int64_t last, Cover_Kind kind) {
    Cmd out{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    const std::int64_t end = std::min(last, static_cast<std::int64_t>(s.shelf.size()));
    // Both ends are held to the shelf: rows -2 to 5 of a shelf of three become 0 to 3.
    for (std::int64_t i = std::max<std::int64_t>(first, 0); i < end; ++i) {
        Cmd c = cover_wanted(s, s.shelf[static_cast<std::size_t>(i)].cover, kind);
        if (c.core.kind != veska::Cmd_Kind::None) out.core.cmds.push_back(std::move(c.core));
    }
    if (out.core.cmds.empty()) return {};
    return out;
}
}  // namespace

Cmd shelf_covers(State& s) {
    return rows_covers(s, 0, static_cast<std::int64_t>(s.shelf.size()), Cover_Kind::Shelf);
}

Cmd library_covers(State& s, std::int64_t first, std::int64_t last) {
    return rows_covers(s, first, last, Cover_Kind::Grid);
}

void picture_keep(State& s, std::string key, std::shared_ptr<veska::Image> img) {
    if (!img) return;
    Pictures& p = s.pictures;
    auto [it, fresh] = p.held.try_emplace(key);
    // picture hands out raw pointers, so an image taken out is moved to `leaving`, which keeps it
    // alive, and not destroyed here.
    if (!fresh && it->second) p.leaving.push_back(std::move(it->second));
    it->second = std::move(img);
    if (fresh)
        p.order.push_front(key);
    else
        touch(p, key);
    // Drops from the back until the cap is met; the new key stands in front and would go last. The
    // lookup needs no check because `order` and `held` gain and lose their keys together.
    while (p.held.size() > p.cap && !p.order.empty()) {
        const std::string old = p.order.back();
        p.order.pop_back();
        const auto gone = p.held.find(old);
        if (gone->second) p.leaving.push_back(std::move(gone->second));
        p.held.erase(gone);
        p.asked.erase(old);  // asked again should it be shown again
    }
}

// Each lookup counts as a showing and moves the key to the front, so covers being drawn are
// dropped last. Null means not decoded yet, failed or dropped. The store keeps ownership of the
// image.
veska::Image* picture(State& s, std::string_view key) {
    const auto it = s.pictures.held.find(std::string(key));
    if (it == s.pictures.held.end()) return nullptr;
    touch(s.pictures, it->first);
    return it->second.get();
}

}  // namespace veska_books
