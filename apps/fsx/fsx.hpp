// File operations that never replace by accident, and the words of their errors. Every
// path is absolute or relative to the current folder; nothing keeps state between calls.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace fsx {

// An error value: a family and a code in it. `General` codes are the file layer's own
// (1 exists, 2 does not exist, …), `System` codes are errno numbers.
enum class Fs_Error_Kind : std::uint32_t { None, General, Stream, Allocator, System };
struct Fs_Error {
    Fs_Error_Kind kind = Fs_Error_Kind::None;
    std::int32_t code = 0;
    explicit operator bool() const { return kind != Fs_Error_Kind::None; }
    bool operator==(const Fs_Error&) const = default;
};
inline constexpr Fs_Error no_error{};
inline constexpr Fs_Error exists_error{Fs_Error_Kind::General, 1};
inline Fs_Error sys_error(int err) {
    return err == 0 ? no_error : Fs_Error{Fs_Error_Kind::System, err};
}
// An errno of opening, reading, writing, stat, listing or making an entry as the file
// layer reports it: EACCES reads "Permission denied" as a stream error, ENOENT "File does
// not exist", and so on; other numbers stay system errors.
Fs_Error file_error(int err);
// Something is at the target: the general "exists" or EEXIST.
bool is_exists(Fs_Error e);
// The words, first letter upper-cased: "File already exists", "No space left on device".
std::string err_text(Fs_Error e);

// Renames without ever replacing the target; `exists_error` when something is there.
// Where the file system has no no-replace rename, an lstat check and a plain rename.
Fs_Error rename_noreplace(const std::string& from, const std::string& to);
// rename_noreplace; when that is refused with EACCES and `fix` is set, the item (a folder
// that needs write permission to change parent) gets owner write for the rename.
Fs_Error move_out(const std::string& from, const std::string& to, bool fix);
// Removes a file, a link (never what it points to) or a folder with everything in it. A
// mounted file system inside the folder stops the removal with EXDEV and stays whole.
Fs_Error remove_tree(const std::string& path);
// Removes everything inside the open folder `fd` (taken over and closed), which lies on `dev`.
Fs_Error empty_dir(int fd, dev_t dev, int depth);
bool lexists(const std::string& path);
// The folder at the relative path below the open folder `top`, opened part by part and
// never through a link or ".." (a new descriptor, or -1 with errno set); with `make`,
// missing folders are made on the way.
int open_beneath(int top, std::string_view rel, bool make);
// The same with `make`, each folder it makes made `mode` and given to `uid`:`gid` through
// its own descriptor (a home's owner, for a program running as root in their home; -1
// leaves either as it is).
int make_beneath(int top, std::string_view rel, mode_t mode, uid_t uid, gid_t gid);
// st_dev by stat, 0 when it can't be read.
dev_t dev_of(const std::string& path);

// "%s/.%s.tf-part-%d-%d": the hidden part beside `target` a replacement is written to,
// by process and job (a long name shortened to fit, as files::sibling_name does).
std::string swap_part(const std::string& target, std::int64_t job);
// Puts the part in the target's place in one step: a rename over a file, an exchange of
// names when either is a folder, which leaves the old item at the part's name.
Fs_Error swap_in(const std::string& part, const std::string& target);
// swap_in, then the old item removed from the part's name.
Fs_Error finish_swap(const std::string& part, const std::string& target);
// folder/name when free, else "stem (copy).ext", "stem (copy 2).ext", … (the extension
// from the last dot that is not the first character).
std::string unique_dst(std::string_view folder, std::string_view name);

// The text before the last "/" ("/" for a top-level path, "." for none), and after it.
std::string parent_of(std::string_view path);
std::string base_of(std::string_view path);

}  // namespace fsx
