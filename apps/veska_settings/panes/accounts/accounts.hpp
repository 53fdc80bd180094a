// The Accounts pane. Who the user is on this machine: name, picture and password, and the
// other accounts.
//
// The accounts are read from the passwd and group files; the real name and the picture go
// to AccountsService through `busctl`; the picture is decoded, framed and written here as
// ".face"; the password is changed through PAM, as the user, with the current one first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_settings/base.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/input/input.hpp"
#include "veska/picture/image.hpp"

namespace veska_settings {

struct Account {
    std::string user;  // the login name
    std::string name;  // the real name: the comment field up to its first ",", trimmed
    int uid = 0;
    bool admin = false;  // a member of "sudo", "wheel" or "admin"
    bool you = false;    // the account of the user running the program
    friend bool operator==(const Account&, const Account&) = default;
};

enum class Crop_Field : std::uint8_t { Zoom, Across, Down };

// The square of a W × H picture that the crop values frame; all 0 for an empty picture.
struct Crop_Square {
    float side = 0, x = 0, y = 0;
};
Crop_Square crop_box(float w, float h, float zoom, float across, float down);

// Why a password change ended as it did.
enum class Password_Result : std::uint8_t { None, Busy, Changed, Wrong_Current, Refused, Failed };
// Why the last picture change failed; None when it worked.
enum class Picture_Problem : std::uint8_t { None, Unreadable, Unsaved, Not_Taken };
// Why the last real name was not saved; None when it was (or none was sent yet).
enum class Name_Problem : std::uint8_t { None, No_Service, Refused };

inline constexpr std::int64_t name_settle_ms = 600;

inline constexpr int password_least = 8;  // bytes
inline constexpr int face_side = 512, crop_source_side = 480, crop_view_side = 160;

struct Accounts_Pane {
    int acc_gen = 0;  // raised by every read started and every edit of the name field
    bool acc_loaded = false;
    std::vector<Account> people;  // the user's own first
    Account me;                   // the entry with `you`; empty when there is none
    std::string acc_picture;      // the picture the last read found; empty for none
    bool name_editing = false;    // typed and not handed on yet
    veska::Text name_text;
    Name_Problem name_problem = Name_Problem::None;
    bool password_open = false;
    veska::Text password_current, password_text, password_again;  // secret
    Password_Result password_result = Password_Result::None;
    veska::Image face;
    bool face_ok = false;
    Picture_Problem picture_problem = Picture_Problem::None;
    bool crop_shown = false;
    std::string crop_path;
    veska::Image crop_source;  // the file scaled down to fit 480 × 480
    bool crop_source_ok = false;
    int crop_width = 0, crop_height = 0;  // the file's own size
    float crop_zoom = 1, crop_across = 0, crop_down = 0;
    veska::Image crop_view;  // the 160 × 160 preview
    bool crop_ready = false;
    bool crop_dragging = false;
    veska::Vec2 crop_last;
};

// What an account read found, carried.
struct Accounts_Found {
    std::vector<Account> people;
    std::string picture;
};

struct Acc_Read {
    Carried found = 0;  // Accounts_Found
    int gen = 0;
};
struct Acc_Name {};
struct Acc_Name_Settle {
    int gen = 0;
};
struct Acc_Name_Done {
    Name_Problem problem = Name_Problem::None;
};
struct Acc_Picture {};
struct Acc_Picked {
    Carried path = 0;  // std::string
};
struct Acc_Face {
    Carried img = 0;  // veska::Image; none when the file could not be decoded
};
struct Acc_Drop_Picture {};
struct Acc_Password {
    bool open = false;
};
struct Acc_Password_Set {};
struct Acc_Password_Done {
    Password_Result result = Password_Result::Failed;
};
struct Acc_Crop_Ready {
    Carried img = 0;  // veska::Image; none when the file could not be decoded
    int w = 0, h = 0;
};
struct Acc_Crop_Set {
    Crop_Field field = Crop_Field::Zoom;
    float value = 0;
};
struct Acc_Crop_Drag {
    veska::Pointer_At at;
};
struct Acc_Crop_Use {};
struct Acc_Crop_Close {};
struct Acc_Picture_Done {
    Picture_Problem problem = Picture_Problem::None;
};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_ACCOUNTS_MSGS(X) \
    X(Acc_Read, accounts_update) \
    X(Acc_Name, accounts_update) \
    X(Acc_Name_Settle, accounts_update) \
    X(Acc_Name_Done, accounts_update) \
    X(Acc_Picture, accounts_update) \
    X(Acc_Picked, accounts_update) \
    X(Acc_Face, accounts_update) \
    X(Acc_Drop_Picture, accounts_update) \
    X(Acc_Password, accounts_update) \
    X(Acc_Password_Set, accounts_update) \
    X(Acc_Password_Done, accounts_update) \
    X(Acc_Crop_Ready, accounts_update) \
    X(Acc_Crop_Set, accounts_update) \
    X(Acc_Crop_Drag, accounts_update) \
    X(Acc_Crop_Use, accounts_update) \
    X(Acc_Crop_Close, accounts_update) \
    X(Acc_Picture_Done, accounts_update)
// clang-format on

// The accounts of a passwd and a group text: uids 1000 to 60000 with a login shell, the
// account named `you` marked as yours and first, the rest by login name.
std::vector<Account> accounts_parse(std::string_view passwd, std::string_view group, std::string_view you);
// The login name of the running user (from its uid, whatever USER says), or empty.
std::string running_user();
// The running user's own entry in the password database (whatever its uid and shell), an
// administrator when it is root or in an administrators' group of `group`; empty user
// when the database does not know the uid.
Account running_account(std::string_view group);
// The user's AccountsService object path, or empty. Runs `busctl` and waits.
std::string accounts_object(std::string_view user);
// Calls SetRealName for `user` and waits: why AccountsService did not take it, if so.
Name_Problem accounts_set_name(std::string_view user, std::string_view name);
// Changes the running user's password through PAM (service "passwd"): the current one is
// given first, then the new one. A password holding a CR or LF is refused unasked.
Password_Result password_change(std::string_view user, std::string_view current, std::string_view fresh);
// The picture's square at (x, y) of `side` pixels scaled to `out` × `out`.
veska::Image picture_square(const veska::Image& src, int x, int y, int side, int out);
// The picture scaled down (never up) to fit `most` × `most`.
veska::Image picture_fit(const veska::Image& src, int most);
// Decodes a picture file: none when it is no regular file, too large, or not a picture.
std::optional<veska::Image> picture_file(const std::string& path);
// Writes the square of the picture file as a 512 × 512 PNG at `face` (removes `face` for
// an empty source) and hands it to AccountsService: what went wrong, if anything.
Picture_Problem picture_store(const std::string& source, int x, int y, int side, const std::string& face,
                              std::string_view user);

Cmd accounts_start(State& s);
void accounts_read_job(veska::Job& job);
void crop_open_job(veska::Job& job);
void picture_load_job(veska::Job& job);
void picture_set_job(veska::Job& job);
void accounts_name_job(veska::Job& job);
void password_job(veska::Job& job);
// Rebuilds the 160 × 160 preview from the source and the crop values.
void crop_preview(Accounts_Pane& a);
Cmd accounts_update(State& s, Msg& m);
void accounts_view(State& s, veska::Ui& ui);
// Writes the real name still waiting for its pause.
void accounts_flush(State& s);

}  // namespace veska_settings
