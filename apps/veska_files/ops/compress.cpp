// Compression: the dialog's state (the items, the name typed, the kind, a locked zip's
// password), and the job writing the items into a hidden part beside the new archive
// (zip, AES zip, 7z, or a restricted pax tar with gzip, xz, zstd or bzip2), moved to its
// first free name only when it is whole.
#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <cerrno>
#include <format>

#include "apps/veska_files/listing/listing.hpp"
#include "apps/veska_files/ops/archives.hpp"
#include "apps/veska_files/paths/paths.hpp"

namespace veska_files {

namespace {

constexpr std::size_t compress_buffer = 1 << 20;
// The chosen items are at depth 0, so depths 0 to 256 are added and a deeper entry raises the
// question.
constexpr int deepest = 257;

std::string curly(std::string_view s) {
    return "\u201c" + std::string(s) + "\u201d";
}

std::string base_or_dot(std::string_view path) {
    return path.empty() ? std::string(".") : fsx::base_of(path);
}

// Shared by the whole recursion of `arc_add`, so one buffer serves every file. It doesn't own the
// two handles: `run_compress` frees them.
struct Writer_Ctx {
    std::int64_t job = 0;
    archive* out = nullptr;
    archive* disk = nullptr;
    std::vector<char> buffer;
};

// The error question's answer as arc_add's result: Retry goes on (nullopt), Skip leaves
// the item out, Cancel stops.
std::optional<bool> asked(std::int64_t job, const std::string& path, const std::string& words) {
    switch (job_ask_error(job, path, words)) {
        case Err_Decision::Retry: return std::nullopt;
        case Err_Decision::Cancel: return true;
        default: return false;
    }
}

std::string errno_words(int e) {
    return fsx::err_text(fsx::file_error(e));
}

// One item (a folder with everything in it) added as `name`; true when the job must stop.
bool arc_add(Writer_Ctx& c, const std::string& path, const std::string& name, int depth, std::string& words) {
    // Looked at before every entry, so a stop also takes effect among many small files or empty
    // folders.
    if (_job_gate(c.job)) return true;
    if (depth >= deepest) return job_ask_error(c.job, path, "Folders nested too deep to add") == Err_Decision::Cancel;
    archive_entry* e = nullptr;
    for (;;) {
        // Each attempt gets a fresh entry, so nothing half filled by a failed read is carried into
        // the retry.
        e = archive_entry_new();
        archive_entry_copy_sourcepath(e, path.c_str());
        // Result codes fall as they get worse, so this accepts success and warnings. With -1 and
        // no status given, the library looks the file up itself by the source path set above.
        if (archive_read_disk_entry_from_file(c.disk, e, -1, nullptr) >= ARCHIVE_WARN) break;
        const std::string why = arc_err(c.disk, "It can't be read");
        archive_entry_free(e);
        if (auto r = asked(c.job, path, why)) return *r;
    }
    // Frees the entry on every return from here on. It doesn't cover `fd`, which the paths below
    // close themselves.
    struct Free_Entry {
        archive_entry* e;
        ~Free_Entry() { archive_entry_free(e); }
    } hold{e};
    const auto type = archive_entry_filetype(e);
    int fd = -1;
    if (type == AE_IFREG) {
        // Opened before the header is written: until then the file can still be skipped without a
        // trace in the archive. A link that has taken the file's place meanwhile is refused rather
        // than followed.
        while ((fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)) < 0)
            if (auto r = asked(c.job, path, errno_words(errno))) return *r;
    } else if (type != AE_IFDIR && type != AE_IFLNK) {
        return false;  // pipes, sockets and devices are left out
    }
    _job_add(c.job, 0, 0, base_or_dot(path));
    // Sets the path inside the archive, which is relative to the chosen item, in place of the one
    // on disk.
    archive_entry_copy_pathname(e, name.c_str());
    if (archive_write_header(c.out, e) < ARCHIVE_WARN) {
        // A failure of the archive itself can't be skipped. It is told by `words` with false
        // returned, so callers must test both: true means stopped, non-empty `words` means failed.
        words = std::format("{}: {}", curly(name), arc_err(c.out, "it couldn't be added"));
        if (fd >= 0) ::close(fd);
        return false;
    }
    // A link's target is already in the header, so no data follows.
    if (type == AE_IFLNK) {
        _job_add(c.job, 1, 0, "");
        return false;
    }
    if (type == AE_IFREG) {
        // Reads at most the size the header gave, so bytes added to the file meanwhile are left
        // out. With full reads, 2.5 MiB takes three rounds: 1, 1 and 0.5 MiB.
        for (std::int64_t left = archive_entry_size(e); left > 0;) {
            const ssize_t got = ::read(fd, c.buffer.data(), std::min<std::int64_t>(left, std::int64_t(c.buffer.size())));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                // The header is already written, so this file can no longer be left out and the
                // whole job fails instead of asking.
                words = std::format("{} couldn't be read: {}", curly(name), errno_words(errno));
                break;
            }
            if (got == 0) break;
            if (archive_write_data(c.out, c.buffer.data(), std::size_t(got)) < 0) {
                words = std::format("{}: {}", curly(name), arc_err(c.out, "it couldn't be added"));
                break;
            }
            _job_add(c.job, 0, got, "");
            if (_job_gate(c.job)) {
                ::close(fd);
                return true;
            }
            left -= got;
        }
        ::close(fd);
        if (words.empty()) _job_add(c.job, 1, 0, "");
        return false;
    }
    // The names are gathered and the folder closed before going deeper, so nesting doesn't hold
    // one open descriptor per level. The folder itself isn't counted as an item, which matches
    // `_scan_one`.
    std::vector<std::string> names;
    for (;;) {
        DIR* d = ::opendir(path.c_str());
        if (d) {
            while (dirent* de = ::readdir(d)) {
                const std::string_view n = de->d_name;
                if (n != "." && n != "..") names.emplace_back(n);
            }
            ::closedir(d);
            break;
        }
        if (auto r = asked(c.job, path, errno_words(errno))) return *r;
    }
    // Gives the archive an order that doesn't depend on how the file system lists the folder.
    std::ranges::sort(names);
    for (const std::string& n : names) {
        const bool stop = arc_add(c, path + "/" + n, name + "/" + n, depth + 1, words);
        if (stop || !words.empty()) return stop;
    }
    return false;
}

// The writer set up for the kind; empty on success, else the words.
std::string set_kind(archive* w, Arc_Format f, const secret::Bytes& password) {
    // Reads the library's message at the moment of failure, so it must be called before another
    // call on `w` can replace it.
    auto fail = [&] { return arc_err(w, "The archive couldn't be started"); };
    switch (f) {
        case Arc_Format::Zip:
        case Arc_Format::Zip_Locked:
            if (archive_write_set_format_zip(w) != ARCHIVE_OK) return fail();
            break;
        case Arc_Format::Seven_Z:
            if (archive_write_set_format_7zip(w) != ARCHIVE_OK) return fail();
            (void)archive_write_set_options(w, "7zip:compression=lzma2");
            break;
        // The tar kinds share one format and differ only in the filter added below.
        default:
            if (archive_write_set_format_pax_restricted(w) != ARCHIVE_OK) return fail();
            break;
    }
    // Zip and 7z match none of these lines, so `r` stays ARCHIVE_OK for them.
    int r = ARCHIVE_OK;
    if (f == Arc_Format::Tar_Gz) r = archive_write_add_filter_gzip(w);
    if (f == Arc_Format::Tar_Xz) r = archive_write_add_filter_xz(w);
    if (f == Arc_Format::Tar_Zst) r = archive_write_add_filter_zstd(w);
    if (f == Arc_Format::Tar_Bz2) r = archive_write_add_filter_bzip2(w);
    if (r != ARCHIVE_OK) return fail();
    // Options address a module by name, so the filter has to be added first. A refusal is ignored
    // here: the archive is then still written, just without the extra threads.
    if (f == Arc_Format::Tar_Xz) (void)archive_write_set_options(w, "xz:threads=4");
    if (f == Arc_Format::Tar_Zst) (void)archive_write_set_options(w, "zstd:threads=4");
    if (f == Arc_Format::Zip_Locked) {
        // Unlike the thread options, a refusal here ends the job; otherwise a locked zip would be
        // written without encryption.
        if (archive_write_set_options(w, "zip:encryption=aes256") != ARCHIVE_OK) return fail();
        // a terminated copy for the library, zeroed as soon as it has taken it
        secret::Bytes copy(password);
        copy.push_back(0);
        r = archive_write_set_passphrase(w, reinterpret_cast<const char*>(copy.data()));
        secret::wipe(copy);
        if (r != ARCHIVE_OK) return fail();
    }
    return {};
}

}  // namespace

void run_compress(const Transfer_Args& a) {
    const Utf8_Names utf8;
    // the password's bytes are zeroed when the job's record lets them go
    const Transfer_Extra& extra = a.extra;
    auto end = [&](Job_State s, const std::string& words) { _job_finish(a.id, s, words); };
    std::int64_t items = 0, bytes = 0;
    // Counted before writing, so the progress has its totals from the start.
    for (const std::string& src : a.srcs) _scan_one(src, items, bytes, 0);
    _job_totals(a.id, items, bytes);
    // Counting a large tree can take a while; a stop here leaves nothing to remove, as no part
    // exists yet.
    if (_job_gate(a.id)) return end(Job_State::Stopped, "");
    const std::string part = fsx::swap_part(a.dst, a.id);
    Writer_Ctx c{.job = a.id, .out = archive_write_new(), .disk = archive_read_disk_new(), .buffer = {}};
    c.buffer.resize(compress_buffer);
    // Links are stored as links, not as the files they point to.
    archive_read_disk_set_symlink_physical(c.disk);
    archive_read_disk_set_standard_lookup(c.disk);
    auto drop = [&](bool close) {
        if (close) archive_write_close(c.out);
        archive_write_free(c.out);
        archive_read_free(c.disk);
    };
    std::string words = set_kind(c.out, extra.format, extra.password);
    if (words.empty() && archive_write_open_filename(c.out, part.c_str()) != ARCHIVE_OK)
        words = arc_err(c.out, "The archive couldn't be started");
    if (!words.empty()) {
        drop(false);
        ::unlink(part.c_str());
        return end(Job_State::Failed, words);
    }
    bool stopped = false;
    for (const std::string& src : a.srcs) {
        // Each item enters under its base name, so "/home/u/Pics" is stored as "Pics/…" and no
        // absolute path gets in.
        stopped = arc_add(c, src, base_or_dot(src), 0, words);
        if (stopped || !words.empty()) break;
    }
    if (!stopped && words.empty()) {
        // Closed explicitly because the last data, such as a zip's directory, is written at this
        // point and an error must be seen. The part is renamed only after this has succeeded.
        if (archive_write_close(c.out) != ARCHIVE_OK) words = arc_err(c.out, "The archive couldn't be finished");
        drop(false);
    } else {
        drop(false);
    }
    if (stopped || !words.empty()) {
        ::unlink(part.c_str());
        return end(stopped ? Job_State::Stopped : Job_State::Failed, words);
    }
    const std::string folder = fsx::parent_of(a.dst), name = fsx::base_of(a.dst);
    // The free name found by `numbered_path` can be taken before the rename, which then refuses to
    // replace it. Each round looks for a name again; another kind of error ends the job at once.
    for (int i = 0; i < 8; ++i) {
        const fsx::Fs_Error e = fsx::rename_noreplace(part, numbered_path(folder, name, false));
        if (!e) return end(Job_State::Done, "");
        if (!fsx::is_exists(e)) {
            ::unlink(part.c_str());
            return end(Job_State::Failed, "The archive couldn't be put in place: " + fsx::err_text(e));
        }
    }
    ::unlink(part.c_str());
    end(Job_State::Failed, "The archive couldn't be put in place: the name kept being taken");
}

void compress_clear(Window& w) {
    w.compress_paths.clear();
    // Wipes the typed password, so whoever needs it must copy it before calling this.
    veska::text_wipe(w.compress_password);
    w.compress_open = false;
}

void compress_start(State& s) {
    Window& w = *s.win;
    std::vector<std::string> paths = selected_paths(s);
    if (paths.empty() || (!s.bin_files.empty() && w.path == s.bin_files)) return;
    // The archive is placed in the first item's folder, so all items must share that folder.
    const std::string parent = fsx::parent_of(paths[0]);
    for (const std::string& p : paths)
        if (fsx::parent_of(p) != parent) {
            push_toast(s, "Compress items from one folder at a time.", veska::Tone::Warning);
            return;
        }
    compress_clear(w);
    std::string proposal = "Archive";
    if (paths.size() == 1) {
        proposal = base_or_dot(paths[0]);
        struct stat st{};
        // A file loses its extension ("notes.txt" proposes "notes") but a folder named "v1.2"
        // keeps its whole name. `stat` follows links, so a link to a folder counts as one; an item
        // that can't be looked at is treated as a file.
        if (!(::stat(paths[0].c_str(), &st) == 0 && S_ISDIR(st.st_mode))) proposal = arc_split_ext(proposal).stem;
    }
    w.compress_paths = std::move(paths);
    veska::text_set(w.compress_field, proposal);
    w.compress_format = Arc_Format::Zip;
    w.compress_open = true;
}

// Gives the typed name without outer spaces or a known archive ending, or an empty string when it
// can't be used. `compress_go` takes empty as a refusal.
std::string compress_name(const Window& w) {
    std::string_view name = veska::text_view(w.compress_field);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
    const std::string low = lower_name(name);
    for (std::string_view ext : ARC_FORMAT_EXT)
        if (ext.size() < name.size() && low.ends_with(ext)) {
            name.remove_suffix(ext.size());
            break;
        }
    // Checked after the ending is gone, since removing it can leave a bare dot: "..zip" without
    // ".zip" is ".".
    if (name == "." || name == ".." || name.find('/') != std::string_view::npos) return {};
    return std::string(name);
}

Cmd compress_go(State& s) {
    Window& w = *s.win;
    const std::string stem = compress_name(w);
    const bool locked = w.compress_format == Arc_Format::Zip_Locked;
    if (!w.compress_open || stem.empty() || w.compress_paths.empty() ||
        (locked && veska::text_view(w.compress_password).empty()))
        return {};
    // The format's value is the index into the table, so the enum and the table must keep the same
    // order.
    const std::string file = stem + std::string(ARC_FORMAT_EXT[std::size_t(w.compress_format)]);
    const std::string dst = join(fsx::parent_of(w.compress_paths[0]), file);
    const std::string what = w.compress_paths.size() == 1 ? curly(base_or_dot(w.compress_paths[0]))
                                                          : std::format("{} items", w.compress_paths.size());
    Transfer_Extra extra{.format = w.compress_format};
    if (locked) {
        const std::string_view pw = veska::text_view(w.compress_password);
        // Copied into the job's own bytes before `compress_clear` wipes the field.
        extra.password.assign(pw.begin(), pw.end());
    }
    w.keep_names = {file};
    Cmd c = start_transfer_with(s, FS_Op::Compress, w.compress_paths, dst, Conflict_Policy::Keep_Both,
                                std::format("Compressing {} into {}", what, curly(file)), std::move(extra));
    // Must stay last: the paths and the password are read from the window up to here.
    compress_clear(w);
    return c;
}

}  // namespace veska_files
