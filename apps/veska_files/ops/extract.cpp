// Extraction: an archive written by libarchive's disk writer into a new hidden folder
// inside the destination (no link on disk followed, no ".." taken, every name cleaned and
// placed under that folder), then its results moved out under free names. A member whose
// data failed is removed, never left looking whole.
#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <format>

#include "apps/veska_files/listing/listing.hpp"
#include "apps/veska_files/ops/archives.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "apps/trash/trash.hpp"

namespace veska_files {

namespace {

// Also serves as a marker: extract_one compares its fatal words with this text to tell a full disk
// from other endings, so both must come from this one constant.
constexpr std::string_view no_space = "There isn't enough space on the disk";
constexpr int put_tries = 8;

std::string curly(std::string_view s) {
    return "\u201c" + std::string(s) + "\u201d";
}

std::string err_words(int e) {
    return fsx::err_text(fsx::sys_error(e));
}

// A used-up quota counts as a full disk.
bool full(int e) {
    return e == ENOSPC || e == EDQUOT;
}

std::string stem_or_archive(const std::string& archive) {
    std::string stem = arc_split_ext(fsx::base_of(archive)).stem;
    return stem.empty() ? "Archive" : stem;
}

// `from` moved to a free name for `name` in `dst`, trying again while the name is taken
// meanwhile. Empty on success, else the error words ("" + the taken-name sentence).
std::string put_out(const std::string& from, const std::string& dst, std::string_view name, bool is_dir,
                    bool rename_only, std::string& placed) {
    // Another program can take the name between numbered_path's look and the move, so each turn
    // picks a fresh one. Only "already exists" is worth another try; any other error is returned
    // at once.
    for (int i = 0; i < put_tries; ++i) {
        const std::string to = numbered_path(dst, name, is_dir);
        const fsx::Fs_Error e = rename_only ? fsx::rename_noreplace(from, to) : fsx::move_out(from, to, true);
        if (!e) {
            placed = to;
            return {};
        }
        if (!fsx::is_exists(e)) return fsx::err_text(e);
    }
    return "the name kept being taken";
}

// A picked folder brings everything below it: "a/b" picks "a/b" and "a/b/c", but not "a/bc", since
// the character after the prefix must be '/'.
bool picked(std::string_view name, const std::vector<std::string>& inner) {
    for (const std::string& p : inner)
        if (name == p || (name.size() > p.size() && name.starts_with(p) && name[p.size()] == '/')) return true;
    return false;
}

}  // namespace

// libarchive calls this whenever it needs a password, again if the last one failed; from the
// second call on, the question is told so. Returning null ends the asking, and gave_up makes that
// final, so extract_one can tell a declined password from damaged data.
const char* arc_pass_cb(archive*, void* data) {
    Arc_Pass& c = *static_cast<Arc_Pass*>(data);
    if (c.gave_up) return nullptr;
    std::vector<unsigned char> typed;
    const bool ok = job_ask_password(c.job, *c.archive, c.asked >= 1, typed);
    ++c.asked;
    // The old password is wiped before the buffer is refilled, as assigning could move to new
    // memory and leave it readable in the old.
    secret::wipe(c.buffer);
    if (!ok) {
        c.gave_up = true;
        return nullptr;
    }
    c.buffer.assign(typed.begin(), typed.end());
    c.buffer.push_back(0);
    secret::wipe(typed.data(), typed.size());
    // libarchive gets a pointer into the buffer, not a copy, so the buffer has to live in the
    // Arc_Pass and stay unchanged after the return.
    return reinterpret_cast<const char*>(c.buffer.data());
}

// Counts up from 2 until nothing has the name: stem "a" with extension ".txt" gives "a 2.txt",
// then "a 3.txt". A folder's name is not split, so "v1.2" becomes "v1.2 2". The name is free only
// at the moment of looking, so the caller must still move without replacing.
std::string numbered_path(const std::string& folder, std::string_view name, bool is_dir) {
    // The root becomes an empty string, so the joined path starts with one slash and not two.
    const std::string dir = folder == "/" ? "" : folder;
    std::string first = dir + "/" + std::string(name);
    if (!fsx::lexists(first)) return first;
    const Name_Split split = is_dir ? Name_Split{std::string(name), {}} : arc_split_ext(name);
    for (std::int64_t n = 2;; ++n) {
        std::string c = std::format("{}/{} {}{}", dir, split.stem, n, split.ext);
        if (!fsx::lexists(c)) return c;
    }
}

// One item at the top is moved out under its own name; with several, the temporary folder itself
// becomes the result, named after the archive. An empty folder gives neither an error nor a placed
// path, which extract_one reads as nothing having come out.
Delivered arc_deliver(const std::string& tmp, const std::string& dst, const std::string& archive) {
    Delivered out;
    DIR* d = ::opendir(tmp.c_str());
    if (!d) {
        out.err = "What came out can't be read: " + err_words(errno);
        return out;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
        // Only none, one or several matters, so reading stops at the second name.
        if (names.size() > 1) break;
    }
    ::closedir(d);
    if (names.empty()) return out;
    if (names.size() == 1) {
        const std::string item = tmp + "/" + names[0];
        struct stat st{};
        // lstat, so a link to a folder is named like a file.
        const bool dir = ::lstat(item.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        const std::string err = put_out(item, dst, names[0], dir, false, out.placed);
        if (!err.empty()) out.err = "It couldn't be put in place: " + err;
        else ::rmdir(tmp.c_str());
        return out;
    }
    // A plain rename turns the hidden folder into the visible one. Afterwards tmp no longer
    // exists, which is how extract_one knows not to remove it.
    const std::string err = put_out(tmp, dst, stem_or_archive(archive), true, true, out.placed);
    if (!err.empty()) out.err = "It couldn't be put in place: " + err;
    return out;
}

// Each picked item lands directly in dst under its base name, without the folders above it.
// `placed` ends as the last item put out. An error stops the loop, and items already moved stay
// where they are.
Delivered arc_deliver_picked(const std::string& tmp, const std::string& dst, const std::string& inner_dir,
                             const std::vector<std::string>& inner) {
    Delivered out;
    const std::string root = inner_dir.empty() ? tmp : tmp + "/" + inner_dir;
    for (const std::string& p : inner) {
        const std::string item = root + "/" + p;
        struct stat st{};
        // A picked item that never came out is passed over here; extract_one has counted it if it
        // failed.
        if (::lstat(item.c_str(), &st) != 0) continue;
        const std::string name = fsx::base_of(p);
        const std::string err = put_out(item, dst, name, S_ISDIR(st.st_mode), false, out.placed);
        if (!err.empty()) {
            out.err = curly(name) + " couldn't be put in place: " + err;
            return out;
        }
    }
    return out;
}

// Takes one archive out into dst: all of it when `inner` is empty, else only those items, named
// relative to inner_dir. An empty note with `stopped` false means everything asked for came out; a
// note can also accompany a partial result that was delivered. It blocks until done, password
// questions included, so it belongs on a worker thread.
Extracted extract_one(std::int64_t job, const std::string& archive_path, const std::string& dst,
                      const std::string& inner_dir, const std::vector<std::string>& inner) {
    Extracted out;
    char real_buf[PATH_MAX];
    // The disk writer refuses to go through links, and would refuse a destination reached by one,
    // so the path is resolved first.
    if (!::realpath(dst.c_str(), real_buf)) {
        out.note = std::format("Can't extract into {}: {}", dst, err_words(errno));
        return out;
    }
    const std::string real = real_buf;
    // Being inside the destination, the folder can normally be put in place by a rename. For
    // "/home/u" and "a.zip", process 41 and job 7 give "/home/u/.a.zip.tf-extract-41-7". mkdir
    // fails if that exists, so leftovers are never mixed in.
    const std::string tmp = std::format("{}/.{}.tf-extract-{}-{}", real == "/" ? "" : real,
                                        fsx::base_of(archive_path), ::getpid(), job);
    if (::mkdir(tmp.c_str(), 0777) != 0) {
        out.note = "Can't extract here: " + err_words(errno);
        return out;
    }
    archive* rd = archive_read_new();
    archive_read_support_filter_all(rd);
    archive_read_support_format_all(rd);
    // The raw format takes a lone compressed file that holds no archive, and is not part of "all".
    // It also accepts plain data, which is turned away in the loop below.
    archive_read_support_format_raw(rd);
    Arc_Pass pass{.job = job, .archive = &archive_path};
    archive_read_set_passphrase_callback(rd, &pass, arc_pass_cb);
    archive* wr = archive_write_disk_new();
    // Each return from here on goes through this, so both handles are freed once, and the reader
    // before `pass`, which it points to.
    auto finish = [&](Extracted r) {
        archive_read_free(rd);
        archive_write_free(wr);
        return r;
    };
    if (archive_read_open_filename(rd, archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
        out.note = arc_err(rd, "It isn't an archive Files can open");
        (void)fsx::remove_tree(tmp);
        return finish(std::move(out));
    }
    // The option against absolute paths must stay off, since each entry's path is rewritten to an
    // absolute one under tmp. Permissions are not asked for, so the umask applies to the modes.
    archive_write_disk_set_options(
        wr, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

    std::int64_t failures = 0, written = 0, consumed = 0;
    std::string first_failure, fatal;
    auto keep = [](std::string& note, std::string words) {
        if (note.empty()) note = std::move(words);
    };
    // Filter -1 counts the bytes read from the archive file itself, so progress matches the file
    // sizes run_extract totals. Only the growth is added: from 65536 to 131072 adds 65536.
    auto count_read = [&] {
        const std::int64_t now = archive_filter_bytes(rd, -1);
        if (now > consumed) _job_add(job, 0, now - consumed, "");
        consumed = std::max(consumed, now);
    };
    const std::string prefix = inner_dir.empty() ? std::string() : inner_dir + "/";
    bool stopped = false;
    archive_entry* e = nullptr;
    for (;;) {
        const int r = archive_read_next_header(rd, &e);
        if (r == ARCHIVE_EOF) break;
        if (r == ARCHIVE_FATAL) {
            fatal = arc_err(rd, "The archive is damaged");
            break;
        }
        // Fatal is handled above and a warning still gives a usable entry, so this is one bad
        // entry; reading goes on with the next.
        if (r < ARCHIVE_WARN) {
            ++failures;
            keep(first_failure, arc_err(rd, "An entry couldn't be read"));
            continue;
        }
        if (_job_gate(job)) {
            stopped = true;
            break;
        }
        std::string raw;
        if (archive_format(rd) == ARCHIVE_FORMAT_RAW) {
            // Raw without any compression filter means no format was recognised: any file at all
            // would match, so it is no archive.
            if (archive_filter_code(rd, 0) == ARCHIVE_FILTER_NONE) {
                out.note = "It isn't an archive Files can open";
                (void)fsx::remove_tree(tmp);
                return finish(std::move(out));
            }
            // A raw stream has no member name worth using, so the result takes the archive's name
            // without its ending.
            raw = stem_or_archive(archive_path);
        } else {
            const char* n = archive_entry_pathname_utf8(e);
            // The UTF-8 form is null when the name can't be converted; the stored bytes are used
            // then.
            if (!n) n = archive_entry_pathname(e);
            raw = n ? n : "";
        }
        const Clean_Name clean = arc_clean_name(raw);
        if (clean.verdict == Name_Verdict::Skip) continue;
        if (!inner.empty()) {
            // When picking, a refused name can't be one of the picked items, so it isn't counted
            // as a failure.
            if (clean.verdict != Name_Verdict::Ok) continue;
            std::string_view rel = clean.name;
            if (!prefix.empty()) {
                if (!rel.starts_with(prefix)) continue;
                // Names are compared below inner_dir: with "docs" and the picked item "a", the
                // member "docs/a/x" becomes "a/x" and matches.
                rel.remove_prefix(prefix.size());
            }
            if (!picked(rel, inner)) continue;
        }
        if (clean.verdict == Name_Verdict::Refuse) {
            ++failures;
            keep(first_failure, curly(raw) + " would land outside the folder, so it was left in");
            continue;
        }
        const char* link = archive_entry_hardlink_utf8(e);
        if (!link) link = archive_entry_hardlink(e);
        const auto type = archive_entry_filetype(e);
        // Devices, pipes and sockets are left out without counting as failures. A hard link is let
        // through whatever its type, as the entry may carry none.
        if (!link && type != AE_IFDIR && type != AE_IFREG && type != AE_IFLNK) continue;
        _job_add(job, 0, 0, fsx::base_of(clean.name));
        const std::string target = tmp + "/" + clean.name;
        archive_entry_copy_pathname(e, target.c_str());
        if (link) {
            const Clean_Name to = arc_clean_name(link);
            if (to.verdict != Name_Verdict::Ok) {
                ++failures;
                keep(first_failure, curly(raw) + " links outside the folder, so it was left in");
                continue;
            }
            // A hard link names another member, so it needs the same move under tmp as the entry's
            // own path; otherwise it would be looked up from the working directory.
            archive_entry_copy_hardlink(e, (tmp + "/" + to.name).c_str());
        }
        if (archive_entry_is_encrypted(e)) {
            // The mask drops the variant bits, leaving the format family. These formats can't be
            // unlocked here, so the run ends before a file is made.
            const int f = archive_format(rd) & ARCHIVE_FORMAT_BASE_MASK;
            if (f == ARCHIVE_FORMAT_RAR || f == ARCHIVE_FORMAT_RAR_V5 || f == ARCHIVE_FORMAT_7ZIP) {
                fatal = "It's locked with a password, and Files can only open locked zips";
                break;
            }
        }
        // libarchive hands a locked zip's link its target still encrypted: no link to nowhere
        if (type == AE_IFLNK && archive_entry_is_data_encrypted(e)) {
            ++failures;
            keep(first_failure, curly(raw) + " is a link locked with a password, so it was left in");
            continue;
        }
        const int h = archive_write_header(wr, e);
        // Nothing was opened for this member, so there is nothing to clean up. A full disk or a
        // fatal writer ends the run, as later members would fail too; otherwise only this one is
        // lost.
        if (h < ARCHIVE_WARN) {
            if (full(archive_errno(wr))) {
                fatal = no_space;
                break;
            }
            ++failures;
            const std::string words = std::format("{}: {}", curly(clean.name), arc_err(wr, "it couldn't be written"));
            keep(first_failure, words);
            if (h == ARCHIVE_FATAL) {
                fatal = words;
                break;
            }
            continue;
        }
        // the data block by block at its offsets, so holes stay holes
        bool complete = false, leave = false;
        const void* buf = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        // Only the end of the data sets `complete`; every other way out leaves a partial file,
        // unlinked below. `leave` also ends the outer loop, while without it the next header call
        // skips this member's unread data.
        for (;;) {
            const int d = archive_read_data_block(rd, &buf, &size, &offset);
            count_read();
            if (d == ARCHIVE_EOF) {
                complete = true;
                break;
            }
            // A declined password arrives as a read error, so it is looked for before the error is
            // counted as a failure.
            if (d < ARCHIVE_WARN && pass.gave_up) {
                stopped = leave = true;  // the password was declined, or the job is gone
                break;
            }
            if (d < ARCHIVE_WARN) {
                ++failures;
                keep(first_failure, std::format("{}: {}", curly(clean.name), arc_err(rd, "it couldn't be read")));
                if (d == ARCHIVE_FATAL) {
                    fatal = arc_err(rd, "The archive is damaged");
                    leave = true;
                }
                break;
            }
            // the disk writer reports a failed write(2) as a mere warning and would later
            // stretch the file to its full size: any warning here is data not written
            if (size > 0 && archive_write_data_block(wr, buf, size, offset) < ARCHIVE_OK) {
                if (full(archive_errno(wr))) {
                    fatal = no_space;
                    leave = true;
                } else {
                    ++failures;
                    keep(first_failure,
                         std::format("{}: {}", curly(clean.name), arc_err(wr, "it couldn't be written")));
                }
                break;
            }
            if (_job_gate(job)) {
                stopped = leave = true;
                break;
            }
        }
        // Called even after a failed read, since it closes the file the writer has open. A full
        // disk may show only here, and then the member is not whole.
        const int f = archive_write_finish_entry(wr);
        if (f < ARCHIVE_WARN && full(archive_errno(wr))) {
            fatal = no_space;
            complete = false;
            leave = true;
        }
        if (!complete) {
            // what came of the member so far is no whole file: it goes
            struct stat st{};
            // Folders are kept, as they may already hold other members.
            if (::lstat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(target.c_str());
        } else {
            ++written;
            _job_add(job, 1, 0, "");
        }
        if (leave) break;
    }
    // Folder times are held back until the close, and by path, so it must come before anything is
    // moved out of tmp.
    archive_write_close(wr);
    if (stopped) {
        (void)fsx::remove_tree(tmp);
        // Stopping delivers nothing, not even members that were already whole.
        out.stopped = true;
        return finish(std::move(out));
    }
    // A full disk gives back all its space. Other fatal errors go on below, so the members taken
    // out before the damage are still delivered.
    if (fatal == no_space) {
        (void)fsx::remove_tree(tmp);
        out.note = fatal;
        return finish(std::move(out));
    }
    Delivered put = inner.empty() ? arc_deliver(tmp, real, archive_path)
                                  : arc_deliver_picked(tmp, real, inner_dir, inner);
    // tmp is gone when it became the result or was removed after its only item left. In every
    // other case, picked items included, what remains is removed here.
    const bool became_result = inner.empty() && !put.placed.empty() && !fsx::lexists(tmp);
    if (!became_result) (void)fsx::remove_tree(tmp);
    out.placed = put.placed;
    // The most telling reason wins: a failed delivery, then a fatal end, then failures. With 2
    // failures and 5 written, the note reads "2 items couldn't come out" followed by the first
    // reason.
    if (!put.err.empty()) out.note = put.err;
    else if (!fatal.empty() && written >= 1)
        out.note = std::format("{} \u2014 what came out before that is in {}", fatal, curly(fsx::base_of(put.placed)));
    else if (!fatal.empty()) out.note = fatal;
    else if (failures >= 1 && written == 0) out.note = first_failure;
    else if (failures == 0 && put.placed.empty()) out.note = "There's nothing in it";
    else if (failures >= 1)
        out.note = std::format("{} {} couldn't come out \u00b7 {}", failures, failures == 1 ? "item" : "items",
                               first_failure);
    return finish(std::move(out));
}

// Archives are taken out one after another. A failed one doesn't hold up the rest, but a stop ends
// the run, leaving results already delivered in place.
void run_extract(const Transfer_Args& a) {
    const Utf8_Names utf8;
    std::int64_t bytes = 0;
    for (const std::string& src : a.srcs) {
        struct stat st{};
        // A source that can't be read adds nothing to the total; extract_one reports it when its
        // turn comes.
        if (::stat(src.c_str(), &st) == 0) bytes += st.st_size;
    }
    _job_totals(a.id, 0, bytes);
    std::int64_t failed = 0;
    std::string first;
    for (const std::string& src : a.srcs) {
        if (_job_gate(a.id)) {
            _job_finish(a.id, Job_State::Stopped, "");
            return;
        }
        // An empty destination, as extract_sel sends, puts each archive's result beside that
        // archive.
        const std::string dst = a.dst.empty() ? fsx::parent_of(src) : a.dst;
        const Extracted x = extract_one(a.id, src, dst, a.extra.inner_dir, a.extra.inner);
        if (x.stopped) {
            _job_finish(a.id, Job_State::Stopped, "");
            return;
        }
        if (!x.note.empty()) {
            ++failed;
            if (first.empty()) first = std::format("{}: {}", fsx::base_of(src), x.note);
        }
    }
    // A lone archive's reason is shown by itself; for several, the count comes first, as in "2 of
    // 3 archives", followed by the first reason.
    if (failed == 0) _job_finish(a.id, Job_State::Done, "");
    else if (a.srcs.size() == 1) _job_finish(a.id, Job_State::Failed, first);
    else
        _job_finish(a.id, Job_State::Failed,
                    std::format("{} of {} archives didn't come out whole \u00b7 {}", failed, a.srcs.size(), first));
}

// Extracts the selected archives where they lie, and does nothing in the bin. Folders and links to
// folders are passed over even when their names end like an archive's.
Cmd extract_sel(State& s) {
    const Window& w = *s.win;
    if (!s.bin_files.empty() && w.path == s.bin_files) return {};
    std::vector<std::string> srcs;
    for (std::size_t r = 0; r < w.rows.size(); ++r) {
        const File_Entry& e = w.entries[std::size_t(w.rows[r])];
        if (w.selection.rows.contains(std::int64_t(r)) && !e.is_dir && !e.link_dir && is_archive(e.name))
            srcs.push_back(entry_path(s, e));
    }
    return start_transfer(s, FS_Op::Extract, srcs, "", Conflict_Policy::Keep_Both);
}

namespace {

Msg extract_folder_picked(const veska::Ev<veska::Files>& ev) {
    return Msg(msg::Extract_To_Picked{ev.value});
}

// A single item is named by its last part, so "docs/a.txt" shows as a.txt in quotes; more become a
// count such as "3 items".
std::string picked_words(const std::vector<std::string>& inner) {
    return inner.size() == 1 ? curly(fsx::base_of(inner[0])) : std::format("{} items", inner.size());
}

}  // namespace

void extract_to_clear(State& s) {
    s.extract_to_srcs.clear();
    s.extract_to_inner.clear();
    s.extract_to_open = false;
}

// Works out what to extract, keeps it in the state and opens the folder picker; extract_to_picked
// goes on from there. Inside an archive the source is that archive, narrowed to the selected
// members unless `all` is set. With none selected, the inner list stays empty, which means the
// whole archive.
Cmd extract_to_ask(State& s, bool all) {
    Window& w = *s.win;
    w.ctx_open = false;
    if (s.extract_to_open || (!s.bin_files.empty() && w.path == s.bin_files)) return {};
    extract_to_clear(s);
    // Search results have no folder of their own, so the place searched is used, which may be
    // inside an archive.
    const std::string& place = w.path == "search://" ? w.search_root : w.path;
    std::string start;
    if (const auto arc = arc_split(place); arc && !arc->archive.empty()) {
        s.extract_to_srcs = {arc->archive};
        if (!all)
            for (const std::string& p : selected_paths(s))
                if (const auto m = arc_split(p); m && m->archive == arc->archive && !m->inner.empty())
                    s.extract_to_inner.push_back(m->inner);
        // The picker opens beside the archive, since the current place is not a folder on disk.
        start = fsx::parent_of(arc->archive);
    } else {
        for (std::size_t r = 0; r < w.rows.size(); ++r) {
            const File_Entry& e = w.entries[std::size_t(w.rows[r])];
            if (w.selection.rows.contains(std::int64_t(r)) && !e.is_dir && !e.link_dir && is_archive(e.name))
                s.extract_to_srcs.push_back(entry_path(s, e));
        }
        if (!s.extract_to_srcs.empty()) start = fsx::parent_of(s.extract_to_srcs[0]);
    }
    if (s.extract_to_srcs.empty()) return {};
    // Set only once there is something to extract. While it is set another question is refused, so
    // the kept lists can't change under the open picker.
    s.extract_to_open = true;
    s.extract_win = w.id;
    const std::string what = !s.extract_to_inner.empty()    ? picked_words(s.extract_to_inner)
                             : s.extract_to_srcs.size() == 1 ? curly(fsx::base_of(s.extract_to_srcs[0]))
                                                             : std::format("{} archives", s.extract_to_srcs.size());
    return veska::open_files<Msg>(veska::handler_fn(extract_folder_picked), std::format("Extract {} to", what), false,
                                  true, {}, start, "Extract");
}

// Uses the lists kept by extract_to_ask and clears them on every way out, cancelling included;
// without that, the open flag would block later questions.
Cmd extract_to_picked(State& s, const veska::Files& f) {
    if (!s.extract_to_open || !f.ok || f.paths.empty()) {
        extract_to_clear(s);
        return {};
    }
    const std::string& folder = f.paths[0];
    struct stat st{};
    // The folder is checked again, as it may have gone since it was picked. stat follows links, so
    // a link to a folder will do.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        push_toast(s, std::format("{} isn't a folder Files can extract into.", curly(fsx::base_of(folder))),
                   veska::Tone::Warning);
        extract_to_clear(s);
        return {};
    }
    const std::string where = folder_label(folder, s.home, s.bin_files);
    Cmd c;
    // Members are kept only when the source is a single archive, so the first source names it.
    // Their paths start at the archive's top, so inner_dir stays empty.
    if (!s.extract_to_inner.empty()) {
        c = start_transfer_with(s, FS_Op::Extract, s.extract_to_srcs, folder, Conflict_Policy::Keep_Both,
                                std::format("Extracting {} from {} to {}", picked_words(s.extract_to_inner),
                                            curly(fsx::base_of(s.extract_to_srcs[0])), where),
                                {.inner = s.extract_to_inner});
    } else {
        c = start_transfer(s, FS_Op::Extract, s.extract_to_srcs, folder, Conflict_Policy::Keep_Both,
                           transfer_label(FS_Op::Extract, s.extract_to_srcs, where) + " to " + where);
    }
    // Only now, as the calls above still read the kept lists.
    extract_to_clear(s);
    return c;
}

// Members dragged out of an archive and dropped on a folder become an extraction of just those
// members. The first source decides the archive; items from elsewhere, and the archive's own top,
// are skipped.
Cmd arc_drop(State& s, const std::vector<std::string>& srcs, const std::string& dst) {
    if (trash::in_trash(dst)) {
        push_toast(s, "What's inside an archive can't go in the Rubbish Bin \u2014 it isn't a file of its own.",
                   veska::Tone::Warning);
        return {};
    }
    // The empty test comes first, as srcs[0] needs an item.
    const auto first = srcs.empty() ? std::nullopt : arc_split(srcs[0]);
    if (!first) return {};
    std::vector<std::string> inner;
    for (const std::string& src : srcs)
        if (const auto m = arc_split(src); m && m->archive == first->archive && !m->inner.empty())
            inner.push_back(m->inner);
    if (inner.empty()) return {};
    const std::string title = std::format("Extracting {} from {} to {}", picked_words(inner),
                                          curly(fsx::base_of(first->archive)), folder_label(dst, s.home, s.bin_files));
    return start_transfer_with(s, FS_Op::Extract, {first->archive}, dst, Conflict_Policy::Keep_Both, title,
                               {.inner = std::move(inner)});
}

}  // namespace veska_files
