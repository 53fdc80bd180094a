// Properties: the item's details read on a job and taken back unless stale, and its
// permission bits flipped. Quick look: the large picture made on a job under the
// window's quick-look tag, kept while its key is the one asked for.
#include "apps/veska_files/props/props.hpp"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_files/listing/backup.hpp"
#include "apps/veska_files/listing/listing.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "apps/veska_files/run/run.hpp"
#include "apps/veska_files/thumbs/make.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/picture/image.hpp"

namespace veska_files {

namespace {

constexpr long btrfs_magic = 0x9123683E;
constexpr std::int64_t member_most = 64 << 20;  // archive members and backed-up files larger get no picture
// With both sides at most 2^20, width times height times 4 is at most 2^42, so the buffer check in
// ql_work can't overflow a 64-bit size.
constexpr int side_limit = 1'048'576;

struct Props_Job {
    std::int64_t seq = 0;
    std::string path;
    std::int64_t win = 0;
};

// The sequence number travels with the reading and back, so props_info can tell whether a newer
// one was asked for meanwhile.
void props_work(veska::Job& job) {
    std::unique_ptr<Props_Job> p = veska::job_take<Props_Job>(job);
    if (!p) return;
    veska::job_post(job, Msg(msg::Props_Info{p->seq, props_read(p->path), p->win}));
}

// The reentrant lookup writes into the local buffer, so jobs on several threads don't share a
// result. The name is copied into the returned string before the buffer goes. An id with no entry
// is shown as its number.
std::string user_name(uid_t id) {
    struct passwd pw{}, *found = nullptr;
    char buf[4096];
    if (::getpwuid_r(id, &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name) return found->pw_name;
    return std::to_string(id);
}
// Works as user_name does. A group entry that doesn't fit the buffer makes the lookup fail, and
// the number is shown.
std::string group_name(gid_t id) {
    struct group gr{}, *found = nullptr;
    char buf[4096];
    if (::getgrgid_r(id, &gr, buf, sizeof buf, &found) == 0 && found && found->gr_name) return found->gr_name;
    return std::to_string(id);
}

// Hidden files count as contents. A folder that can't be opened counts as not empty.
bool folder_is_empty(const std::string& path) {
    DIR* d = ::opendir(path.c_str());
    if (!d) return false;
    bool empty = true;
    while (dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(d);
    return empty;
}

struct Ql_Job {
    std::string path, key;
    std::int64_t win = 0;
};

void ql_work(veska::Job& job) {
    std::unique_ptr<Ql_Job> q = veska::job_take<Ql_Job>(job);
    if (!q) return;
    std::shared_ptr<veska::Image> img;
    // The pixel buffer must hold four bytes for each pixel of the stated size before the image is
    // built from it. If any check fails the image stays null, and the message is still posted so
    // that the window learns of the failure.
    if (auto p = ql_load(q->path, quick_look_px, &job.stop);
        p && p->width >= 1 && p->height >= 1 && p->width <= side_limit && p->height <= side_limit &&
        p->pixels.size() >= std::size_t(p->width) * std::size_t(p->height) * 4)
        if (auto one = veska::image_from_rgba(p->width, p->height, p->pixels))
            img = std::make_shared<veska::Image>(std::move(*one));
    veska::job_post(job, Msg(msg::Ql_Ready{std::move(q->key), std::move(img), q->win}));
}

// Sets either the image or ql_failed. With neither set, the picture for ql_key is still being
// made.
void ql_ready(State& s, msg::Ql_Ready& m) {
    Window& w = *s.win;
    if (!w.ql_open || m.key != w.ql_key) return;  // late or for another entry: dropped
    if (m.img)
        w.ql_image = std::move(m.img);
    else
        w.ql_failed = true;
}

void props_info(State& s, msg::Props_Info& m) {
    Window& w = *s.win;
    // If reading 4 is under way when reading 5 is asked for, props_seq is 5 and the answer to 4 is
    // dropped. An answer that arrives after the dialog closed is dropped too.
    if (m.seq != w.props_seq || !w.props_open) return;
    w.props = std::move(m.d);
    w.props_loaded = true;
}

}  // namespace

Props_Data props_read(const std::string& path) {
    Props_Data d;
    struct stat st{};
    // On failure the untouched defaults go back, and props_toggle refuses to act on data whose
    // `ok` isn't set.
    if (::stat(path.c_str(), &st) != 0) return d;
    d.ok = true;
    d.is_dir = S_ISDIR(st.st_mode);
    d.mode = std::uint32_t(st.st_mode);
    d.size = std::int64_t(st.st_size);
    // Seconds and the remainder joined into nanoseconds: 2 s and 5 ns give 2000000005.
    d.mtime = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    d.nlink = std::int64_t(st.st_nlink);
    d.owner = user_name(st.st_uid);
    d.group = group_name(st.st_gid);
    d.mime = std::string(ostel::ucd::trim_white_space(mime_of(path)));
    if (d.is_dir) {
        struct statfs fs{};
        // The attribute and the emptiness matter only for the optimise switch, so the folder scan
        // and the lsattr process are spared on other file systems.
        if (::statfs(path.c_str(), &fs) == 0 && long(fs.f_type) == btrfs_magic) {
            d.is_btrfs = true;
            d.dir_empty = folder_is_empty(path);
            const std::vector<std::string> lines = capture_argv({"lsattr", "-d", "--", path}, 5);
            if (!lines.empty()) {
                std::string_view attrs = lines.front();
                // lsattr prints the flags, a space, then the path. Cutting at the first space
                // keeps a capital C in the path, as in "/x/Cats", from being taken for the
                // attribute.
                if (const std::size_t sp = attrs.find(' '); sp != std::string_view::npos && sp > 0)
                    attrs = attrs.substr(0, sp);
                d.nocow = attrs.find('C') != std::string_view::npos;
            }
        }
    } else if (is_image(path)) {
        if (auto p = picdecode::decode(path, 0)) {
            // The full size is preferred where the decoder gives one; otherwise the size of the
            // decoded picture stands in.
            d.w = p->full_width > 0 ? p->full_width : p->width;
            d.h = p->full_height > 0 ? p->full_height : p->height;
        }
    }
    return d;
}

std::string permission_words(std::uint32_t mode) {
    std::string letters = "---------";
    // Letter i belongs to bit 8 - i, from the owner's read bit down. Mode 0640 sets bits 8, 7 and
    // 5, giving "rw-r-----" and 640. File type and special bits are left out of both forms.
    for (int i = 0; i < 9; ++i)
        if (mode & (1u << (8 - i))) letters[std::size_t(i)] = "rwxrwxrwx"[i];
    return std::format("{} \u00b7 {:03o}", letters, mode & 0777);
}

Cmd props_start(State& s, bool folder) {
    Window& w = *s.win;
    std::string path;
    bool is_dir = true;
    // With nothing focused, the window's own folder is shown, as when `folder` is set. Virtual
    // places have no item to read and open nothing.
    if (const File_Entry* e = folder ? nullptr : focused_entry(s)) {
        path = entry_path(s, *e);
        is_dir = e->is_dir || e->link_dir;
        if (path.empty()) return {};
    } else {
        path = w.path;
        if (path.empty() || is_virtual(path)) return {};
    }
    w.props_path = std::move(path);
    w.props_is_dir = is_dir;
    // The old details are cleared before the new reading starts, so a permission switch can't
    // apply the previous item's mode to the new path.
    w.props = {};
    w.props_loaded = false;
    w.props_open = true;
    w.ctx_open = false;
    return props_probe_again(s);
}

Cmd props_probe_again(State& s) {
    Window& w = *s.win;
    // Raising the number is what makes earlier readings stale, so it must come before the job is
    // made with it. Folders also get their total size asked for.
    ++w.props_seq;
    Cmd read = veska::job<Msg>(props_work, Props_Job{w.props_seq, w.props_path, w.id}, {});
    if (!w.props_is_dir) return read;
    return veska::batch(std::move(read), dir_size_ask(s, w.props_path));
}

void props_toggle(State& s, std::uint32_t bit) {
    Window& w = *s.win;
    // The bound on `bit` keeps the shift below defined for a 32-bit value.
    if (!w.props_loaded || !w.props.ok || bit >= 32) return;
    // Flips one bit: bit 1 on 0644 gives 0646. chmod gets the mode without the file type bits but
    // with setuid, setgid and sticky kept, and the stored mode changes only once chmod has
    // succeeded.
    const std::uint32_t mode = w.props.mode ^ (1u << bit);
    if (::chmod(w.props_path.c_str(), mode_t(mode & 07777)) != 0) {
        push_toast(s, "Couldn't change the permissions. Only the owner can.", veska::Tone::Warning);
        return;
    }
    w.props.mode = mode;
}

std::optional<Thumb_Pixels> ql_load(const std::string& path, int side, const std::atomic<bool>* stop) {
    if (path.starts_with("archive:/")) {
        const auto split = arc_split(path);
        if (!split || split->inner.empty()) return std::nullopt;
        // The thumbnail is made inside the callback, while the extracted member is at hand. The
        // call's own result isn't needed, as an empty `out` already means no picture.
        std::optional<Thumb_Pixels> out;
        (void)arc_members_out(split->archive, {split->inner}, member_most, false, stop,
                              [&](std::size_t, const std::string& copy) { out = thumb_make(copy, side, {.stop = stop}); });
        return out;
    }
    if (path.starts_with("backup://")) {
        // The copy taken out is this function's to delete. That happens after decoding, and a
        // failed removal doesn't cost the picture.
        const std::string copy = bk_take_out(path, member_most, false);
        if (copy.empty()) return std::nullopt;
        auto out = thumb_make(copy, side, {.stop = stop});
        std::error_code ec;
        std::filesystem::remove(copy, ec);
        return out;
    }
    return thumb_make(path, side, {.stop = stop});
}

// Clearing the key matters as much as the image: ql_start skips the work when the key is
// unchanged, so a kept key would block loading the same entry again.
void ql_free(Window& w) {
    w.ql_image.reset();
    w.ql_key.clear();
    w.ql_failed = false;
}

Cmd ql_start(State& s) {
    const File_Entry* e = focused_entry(s);
    if (!e) return {};
    Window& w = *s.win;
    w.ql_open = true;
    Cmd details = preview_for(s);
    const std::string path = entry_path(s, *e);
    if (e->is_dir || !thumbnailable(e->name) || is_network_path(path)) return details;
    // The modification time is part of the key, so an edited file gets a new picture. The suffix
    // keeps it distinct from the plain thumbnail's key.
    const std::string key = thumb_key(path, e->mtime) + ":ql";
    if (key == w.ql_key) return details;  // there, or on its way
    ql_free(w);
    w.ql_key = key;
    const std::uint64_t tag = job_tag(w.id, Job_Kind::Quick_Look);
    // The earlier job under this tag is cancelled ahead of the new one. Should its result still
    // arrive, ql_ready drops it by its key.
    return veska::batch(std::move(details), veska::cancel<Msg>(tag),
                        veska::job<Msg>(ql_work, Ql_Job{path, key, w.id}, {}, tag));
}

Cmd props_update(State& s, Msg& m) {
    Window& w = *s.win;
    switch (m.tag()) {
        case Msg_Tag::Props_Start:
            return props_start(s, m.as<Msg_Tag::Props_Start>().folder);
        case Msg_Tag::Props_Info:
            props_info(s, m.as<Msg_Tag::Props_Info>());
            return {};
        case Msg_Tag::Props_Toggle:
            props_toggle(s, m.as<Msg_Tag::Props_Toggle>().bit);
            return {};
        // A reading still under way isn't cancelled; props_info ignores it while the dialog is
        // closed.
        case Msg_Tag::Props_Close:
            w.props_open = false;
            return {};
        case Msg_Tag::Optimise_Toggle:
            return optimise_toggle(s, m.as<Msg_Tag::Optimise_Toggle>().on);
        case Msg_Tag::Optimise_Done:
            return optimise_done(s, m.as<Msg_Tag::Optimise_Done>());
        case Msg_Tag::Ql_Open:
            return ql_start(s);
        case Msg_Tag::Ql_Ready:
            ql_ready(s, m.as<Msg_Tag::Ql_Ready>());
            return {};
        // Closing frees the picture and cancels the job, so opening the same entry again starts
        // afresh.
        case Msg_Tag::Ql_Close:
            w.ql_open = false;
            ql_free(w);
            return veska::cancel<Msg>(job_tag(w.id, Job_Kind::Quick_Look));
        default:
            return {};
    }
}

}  // namespace veska_files
