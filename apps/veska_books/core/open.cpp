// Opening an audiobook: the book read on a job, then taken in at its saved place with its
// bookmarks, loaded into the player and written to the information and "last" files.
#include <filesystem>
#include <format>

#include "apps/bookcore/epub/book.hpp"
#include "apps/veska_books/core/state.hpp"
#include "sys/uri/uri.hpp"

namespace veska_books {

namespace {

struct Open_Job {
    std::string path;
};

void open_work(veska::Job& job) {
    std::unique_ptr<Open_Job> data = veska::job_take<Open_Job>(job);
    if (!data) return;
    Book_Read r = book_read(data->path);
    msg::Opened m{.err = std::move(r.err), .path = std::move(data->path)};
    if (r.book) m.book = std::make_shared<Book>(std::move(*r.book));
    veska::job_post(job, Msg{std::move(m)});
}

struct Ebook_Job {
    std::string path;
};

void ebook_work(veska::Job& job) {
    std::unique_ptr<Ebook_Job> data = veska::job_take<Ebook_Job>(job);
    if (!data) return;
    Ebook_Read r = ebook_read(data->path);
    veska::job_post(job, Msg{msg::Ebook_Opened{std::move(r.reading), std::move(r.err), std::move(data->path)}});
}

// The player given the book's parts, paused at `at`.
void load_player(State& s, const Part_At& at) {
    const Book& b = *s.book;
    s.start_part = at.part;
    s.start_at = at.offset;
    for (std::size_t i = 0; i < b.parts.size(); ++i) load(b.parts[i].path, i == 0 ? "replace" : "append");
    if (at.part > 0) cmd({"playlist-play-index", std::to_string(at.part)});
    set("speed", fixed(s.speed, 3));
    set("pause", "yes");
}

// A failed open, with the file it was about: "Couldn't open “name”. That file can't be played."
std::string open_failed(std::string_view path, std::string_view err) {
    const std::size_t slash = path.rfind('/');
    return std::format("Couldn't open “{}”. {}", slash == std::string_view::npos ? path : path.substr(slash + 1), err);
}

}  // namespace

Cmd open_book(State& s, const std::string& path) {
    s.library_shown = false;
    // Looked at first: a FIFO under a book's name would hold the reader for ever.
    if (const auto named = uri::file_to_open(path, uri::Takes::Files_And_Folders); !named)
        return book_refused(s, named.error());
    if (is_ebook(path)) {
        if (s.reading && s.reading->path == path) {
            s.show = Show::Read;
            s.window = true;
            return {};
        }
        s.opening = path;
        s.open_error.clear();
        return veska::job<Msg>(ebook_work, Ebook_Job{path}, {});
    }
    if (!s.player_ready) return {};
    if (s.book && s.book->path == path) {
        s.window = true;
        s.show = Show::Listen;
        return {};
    }
    s.opening = path;
    s.open_error.clear();
    return veska::job<Msg>(open_work, Open_Job{path}, {});
}

Cmd book_refused(State& s, std::string text) {
    if (!s.book && !s.reading) {
        s.open_error = std::move(text);
        return {};
    }
    return toast(s, std::move(text));
}

Cmd missing_book(State& s, const std::string& path) {
    return book_refused(s, uri::missing_file_text(path));
}

Cmd ebook_opened(State& s, msg::Ebook_Opened m) {
    if (m.path != s.opening) return {};
    s.opening.clear();
    if (!m.reading) return toast(s, open_failed(m.path, m.err));
    s.reading = std::move(m.reading);
    s.show = Show::Read;
    const Reading& r = *s.reading;
    std::string author;
    if (r.book && !r.book->meta.authors.empty()) author = r.book->meta.authors.front().name;
    ebook_shelve(r.path, reading_title(r), author, ebook_cover_save(r), r.section, wall_s());
    last_save(r.path);
    s.shelf = shelf_read();
    return shelf_covers(s);
}

Cmd opened(State& s, msg::Opened m) {
    if (m.path != s.opening) return {};
    s.opening.clear();
    if (!m.book) {
        // On the page of open buttons the error is its line; over a book that plays, or the
        // reader, a toast says which file could not be opened.
        if (!s.book && !s.reading) {
            s.open_error = std::move(m.err);
            return {};
        }
        return toast(s, open_failed(m.path, m.err));
    }
    s.show = Show::Listen;
    if (s.book) {
        if (!(s.paused && std::abs(s.pos - s.saved_pos) < 0.5)) {
            place_save(*s.book, s.pos, s.speed, wall_s());
            s.saved_pos = s.pos;
        }
    }
    s.book = std::move(m.book);
    const Book& b = *s.book;
    const Place place = place_read(b);
    const double at = std::clamp(place.at, 0.0, std::max(b.total - 1, 0.0));
    s.speed = place.speed;
    s.pos = at;
    s.saved_pos = at;
    const Part_At p = part_at(b, at);
    s.part = b.parts.empty() ? 0 : p.part;
    s.paused = true;
    s.ended = false;
    s.paused_at = place.paused_at;
    s.slept = false;
    s.sleep = 0;
    s.seek_until = 0;
    set_volume(s, 100);
    load_player(s, p);
    s.marks = marks_read(b);
    write_whole(book_file(b.fp, "info"), info_text(b));
    last_save(b.path);
    place_save(b, s.pos, s.speed, wall_s());
    s.saved_pos = s.pos;
    s.shelf = shelf_read();
    s.tab = b.chapters.size() < 2 && !s.marks.empty() ? 1 : 0;
    // A book the probe found cut short is said to be so as it opens, once: not again where
    // playback reaches its end.
    for (Part& p : s.book->parts)
        if (!p.told && cut_short(p.dur, p.claimed)) {
            p.told = true;
            toast(s, ends_early_text(b, p));
            break;
        }
    return veska::batch(cover_wanted(s, b.cover, Cover_Kind::Big), shelf_covers(s));
}

}  // namespace veska_books
