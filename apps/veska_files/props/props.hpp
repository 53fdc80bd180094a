// An item in detail: the properties dialog's reading (on a job) and its permission
// switches, and quick look's large picture of the focused entry, from the file itself, an
// archive's member or a backup's file. The dialogs are props/dialogs.cpp.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "apps/veska_files/core/state.hpp"

namespace veska {
struct Ui;
}

namespace veska_files {

struct Thumb_Pixels;

// ---- properties ----
Cmd props_start(State& s, bool folder);
// A new reading of the current item (an older one still under way is then stale).
Cmd props_probe_again(State& s);
// The details of the item at `path`, following links (the job's work, on any thread).
Props_Data props_read(const std::string& path);
void props_toggle(State& s, std::uint32_t bit);
// "rwxr-xr-x · 755": the nine permission bits as letters and in octal.
std::string permission_words(std::uint32_t mode);

// ---- copy-on-write optimise (props/optimise.cpp) ----
Cmd optimise_toggle(State& s, bool on);
Cmd optimise_done(State& s, const msg::Optimise_Done& m);
struct Optimise_Result {
    bool ok = false;
    std::string err;         // the notice to show; empty: none
    bool cancelled = false;  // the last window closed meanwhile: nothing to say
};
// The change itself, on a job's thread: the attribute for an empty folder or switching off,
// else the rebuild, waited for at most `wait_most`.
Optimise_Result optimise_folder(const std::string& folder, bool on, bool dir_empty,
                                std::chrono::milliseconds wait_most = std::chrono::hours(13));
// The rebuild's script: the space check, the stamp, the copy into `fresh` made with the
// attribute, the check for writes during the copy, its markers as lines of their own.
std::string optimise_script(const std::string& folder, const std::string& fresh);
struct Done_Words {
    bool copied = false, space = false, changed = false;
    int status = -1;  // the script's exit status, -1 when not written
};
// The markers of a finished script's output, counted only as whole lines.
Done_Words read_done(std::string_view text);

// ---- quick look ----
inline constexpr int quick_look_px = 1440;
Cmd ql_start(State& s);
void ql_free(Window& w);
// The large picture of a path: a member of an archive ("archive:…"), a backup's file
// ("backup://…") or a plain file, fitted to `side`; none when it can't be made.
std::optional<Thumb_Pixels> ql_load(const std::string& path, int side, const std::atomic<bool>* stop);

// The messages of the family: Props_*, Ql_*.
Cmd props_update(State& s, Msg& m);

// ---- the dialogs (props/dialogs.cpp) ----
void props_dialog(State& s, veska::Ui& ui, bool open);
void quick_look_dialog(State& s, veska::Ui& ui, bool open);
// The caption under quick look's picture: kind and size (or "Folder"), time, place.
std::string quick_look_caption(const State& s, const File_Entry& e, const std::string& path);

}  // namespace veska_files
