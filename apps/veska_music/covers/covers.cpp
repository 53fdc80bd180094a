// Which covers are wanted, their decoding on job threads, and the bounded tables the
// decoded pictures are kept in.
#include "apps/veska_music/covers/covers.hpp"

#include <algorithm>

#include "apps/picdecode/picdecode.hpp"
#include "veska/picture/image.hpp"
#include "veska/run/job.hpp"

namespace veska_music {

namespace {

// Turns the page shown into decode jobs and files their pictures in tables keyed by size prefix
// and art path. covers_wanted and tiles_wanted gather commands from cover_wanted, whose jobs run
// cover_work; that reads only its own job data and posts Cover_Ready, which cover_ready stores
// before evict_covers trims that size. covers_asked stops a second job for a key, covers_used
// holds its last stamp from cover_clock, and eviction clears both. The prefixes are indexed by
// Cover_Size, so they must stay in the order of that enum.
constexpr std::string_view prefixes[] = {"t:", "b:", "s:"};

struct Cover_Job {
    std::string path, key;
    int side = 0;
    bool tint = false;
};

const Track* current_track(const State& s) {
    const auto it = s.lib.by_path.find(s.order.current);
    return it == s.lib.by_path.end() ? nullptr : &s.lib.tracks[static_cast<std::size_t>(it->second)];
}

}  // namespace

void cmd_add(Cmd& out, Cmd c) {
    if (c.core.kind == veska::Cmd_Kind::None) return;
    if (out.core.kind == veska::Cmd_Kind::None) {
        out = std::move(c);
        return;
    }
    if (out.core.kind != veska::Cmd_Kind::Batch) {
        // The lone command is moved out before `out` is overwritten with an empty batch. Adding A,
        // B and C gives A, then a batch of A and B, then a batch of all three; a batch added to a
        // batch goes in as one nested entry.
        Cmd first = std::move(out);
        out = Cmd{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
        out.core.cmds.push_back(std::move(first.core));
    }
    out.core.cmds.push_back(std::move(c.core));
}

std::string cover_key(Cover_Size size, std::string_view art) {
    std::string key(prefixes[static_cast<std::size_t>(size)]);
    key += art;
    return key;
}

int cover_side(Cover_Size size) {
    switch (size) {
        case Cover_Size::Tile: return 256;
        case Cover_Size::Big: return 640;
        case Cover_Size::Small: return 112;
    }
    return 256;
}

Cmd cover_wanted(State& s, std::string_view art, Cover_Size size) {
    if (art.empty()) return {};
    std::string key = cover_key(size, art);
    const std::uint64_t stamp = ++s.cover_clock;
    // The stamp is renewed before the asked check, so a cover already held counts as recently
    // wanted although no job starts.
    if (const auto used = s.covers_used.find(key); used != s.covers_used.end()) used->second = stamp;
    if (s.covers_asked.contains(key)) return {};
    s.covers_asked.insert(key);
    s.covers_used[key] = stamp;
    return veska::job<Msg>(cover_work,
                           Cover_Job{.path = std::string(art),
                                     .key = std::move(key),
                                     .side = cover_side(size),
                                     .tint = size == Cover_Size::Big},
                           {});
}

Cmd tiles_wanted(State& s) {
    const std::vector<std::int64_t> list =
        tile_albums(s, s.show == Show::Artist ? Tile_List::Artist : Tile_List::Albums);
    const auto [first, end] = s.albums_range;
    // A range of 0 to 4 has a margin of 12, not 4, so the tiles up to 15 are asked for when the
    // list is that long.
    const std::int64_t margin = std::max<std::int64_t>(end - first, 12);
    const std::int64_t to = std::min<std::int64_t>(end + margin, static_cast<std::int64_t>(list.size()));
    Cmd out;
    for (std::int64_t i = std::max<std::int64_t>(first - margin, 0); i < to; ++i)
        cmd_add(out, cover_wanted(s, s.lib.albums[static_cast<std::size_t>(list[static_cast<std::size_t>(i)])].art,
                              Cover_Size::Tile));
    return out;
}

Cmd covers_wanted(State& s) {
    Cmd out;
    if (s.show == Show::Albums || s.show == Show::Artist) cmd_add(out, tiles_wanted(s));
    if (const Track* t = s.loaded ? current_track(s) : nullptr) {
        cmd_add(out, cover_wanted(s, t->art, Cover_Size::Small));
        if (s.show == Show::Playing) cmd_add(out, cover_wanted(s, t->art, Cover_Size::Big));
    }
    if (s.show == Show::Album)
        if (const std::int64_t a = album_index(s.lib, s.album_key); a >= 0)
            cmd_add(out, cover_wanted(s, s.lib.albums[static_cast<std::size_t>(a)].art, Cover_Size::Big));
    return out;
}

void cover_work(veska::Job& job) {
    std::unique_ptr<Cover_Job> c = veska::job_take<Cover_Job>(job);
    if (!c) return;
    auto pic = picdecode::decode(c->path, c->side, &job.stop);
    // Both the size test and the stop flag end here without a message, so State never hears of the
    // job.
    if (!pic || pic->width < 1 || pic->height < 1) return;  // the key stays asked: not tried again
    msg::Cover_Ready r{.key = std::move(c->key), .path = std::move(c->path)};
    // The width is widened before multiplying, so the product is not computed in int. The tint
    // must be read here, as the pixels are moved into the image further down.
    if (c->tint && pic->pixels.size() >= static_cast<std::size_t>(pic->width) * pic->height * 4)
        if (const std::optional<Tint> t = cover_tint(pic->pixels, pic->width, pic->height)) {
            r.tint = *t;
            r.tinted = true;
        }
    // The picture is built whole before it is posted, and the job keeps no pointer to it
    // afterwards.
    r.img = std::make_shared<veska::Image>();
    r.img->width = pic->width;
    r.img->height = pic->height;
    r.img->pixels = std::move(pic->pixels);
    r.img->version = 1;
    veska::job_post(job, Msg{std::move(r)});
}

veska::Image* cover_image(const State& s, std::string_view key) {
    const auto it = s.covers.find(std::string(key));
    return it == s.covers.end() ? nullptr : it->second.get();
}

void evict_covers(State& s, Cover_Size size, std::size_t held) {
    const std::string_view prefix = prefixes[static_cast<std::size_t>(size)];
    std::vector<std::pair<std::uint64_t, std::string>> keys;
    for (const auto& [key, img] : s.covers)
        if (key.starts_with(prefix)) {
            const auto used = s.covers_used.find(key);
            // The stamp comes first in the pair, so sorting puts the oldest first, and a key
            // without a stamp counts as 0 and goes before the rest. The key is copied because its
            // map entry is erased below.
            keys.emplace_back(used == s.covers_used.end() ? 0 : used->second, key);
        }
    if (keys.size() <= held) return;
    std::ranges::sort(keys);
    // With 361 keys and 360 held, only i = 0 passes.
    for (std::size_t i = 0; i + held < keys.size(); ++i) {
        const std::string& key = keys[i].second;
        const auto it = s.covers.find(key);
        // The picture moves to `leaving` instead of being freed here, since the window may still
        // be using it.
        if (it->second) s.leaving.push_back(std::move(it->second));
        s.covers.erase(it);
        // Without this the evicted cover would stay marked as asked and never be decoded again.
        s.covers_asked.erase(key);
        s.covers_used.erase(key);
    }
}

void cover_ready(State& s, msg::Cover_Ready& m) {
    if (!m.img) return;
    std::shared_ptr<veska::Image>& slot = s.covers[m.key];
    // A picture already under the key takes the same way out as an evicted one.
    if (slot) s.leaving.push_back(std::move(slot));
    slot = std::move(m.img);
    // The first tint found for a path stays, and evict_covers leaves it in place when the big
    // picture goes.
    if (m.tinted) s.tints.try_emplace(m.path, m.tint);
    if (m.key.starts_with(prefixes[0]))
        evict_covers(s, Cover_Size::Tile, tiles_held);
    else if (m.key.starts_with(prefixes[1]))
        evict_covers(s, Cover_Size::Big, big_held);
    else
        evict_covers(s, Cover_Size::Small, small_held);
}

}  // namespace veska_music
