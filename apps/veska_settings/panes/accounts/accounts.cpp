// The Accounts pane's state and messages: the accounts read, the real name handed to
// AccountsService after a pause, the picture framed and stored, and the password changed
// through PAM.
#include <security/pam_appl.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "apps/conf/conf.hpp"
#include "apps/pamconv/pamconv.hpp"
#include "apps/veska_settings/settings.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "sys/secret/secret.hpp"

namespace veska_settings {

namespace {

using conf::trim;

// 64 MiB, compared with the file's size before a buffer for it is allocated.
constexpr std::size_t picture_file_max = 64u << 20;
// 2^26 = 67108864 pixels, as in a picture of 8192 by 8192. The file's size alone is no bound,
// since a small compressed file can decode to a very large picture.
constexpr std::int64_t picture_pixels_max = std::int64_t{1} << 26;

// Empty pieces are kept, so field numbers stay right: "a::b" split at ':' gives "a", "" and "b",
// and an empty string gives one empty piece. The pieces are views into s and last only as long as
// its text.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    while (true) {
        std::size_t at = s.find(sep);
        out.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return out;
        s.remove_prefix(at + 1);
    }
}

std::optional<long long> uid_number(std::string_view s) {
    return conf::whole_number(s);
}

// The image and its flag change together, so the flag is not left true for a destroyed image.
void drop_image(veska::Image& img, bool& ok) {
    veska::image_destroy(&img);
    ok = false;
}

// Where the accounts are read from; TANVO_PASSWD_FILE and TANVO_GROUP_FILE stand in for
// them in tests.
std::string env_or(const char* name, const char* fallback) {
    // A variable set to an empty string counts as unset.
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

constexpr const char* icons_dir = "/var/lib/AccountsService/icons";

// The square is in pixels of the full-size source. An empty source removes the picture, and a side
// below 1 asks picture_store for the centred square.
struct Picture_Input {
    std::string source, face, user;
    int x = 0, y = 0, side = 0;
};

struct Name_Input {
    std::string user, name;
};

struct Password_Input {
    std::string user, current, fresh;
    Password_Input(std::string u, std::string c, std::string f)
        : user(std::move(u)), current(std::move(c)), fresh(std::move(f)) {}
    // Moved, never copied: each copy of a password is one more to wipe.
    Password_Input(Password_Input&&) noexcept = default;
    // The declared destructor suppresses the implicit move, so the move above is spelled out; with
    // the copies deleted, an accidental copy fails to compile.
    Password_Input(const Password_Input&) = delete;
    Password_Input& operator=(const Password_Input&) = delete;
    // Wiping in the destructor covers each way out of password_job, the early return included.
    ~Password_Input() {
        secret::wipe(current);
        secret::wipe(fresh);
    }
};

std::string face_path() {
    return home_dir() + "/.face";
}

// Takes the new name as the current one before the job has finished, so settling the same text
// again starts no second job; Acc_Name_Done clears it if the save fails. An empty user means the
// account is not known yet, and nothing is sent.
Cmd name_settle(Accounts_Pane& a) {
    a.name_editing = false;
    std::string name(trim(veska::text_view(a.name_text)));
    if (name == a.me.name || a.me.user.empty()) return {};
    a.me.name = name;
    return veska::job<Msg>(accounts_name_job, Name_Input{a.me.user, name}, {});
}

// Gathers all the job needs here, so the job does not touch State. The read started with it has a
// new generation, which makes Acc_Read drop the result of an earlier read.
Cmd picture_set(State& s, std::string source, int x, int y, int side) {
    Accounts_Pane& a = s.accounts;
    Picture_Input in{std::move(source), face_path(), a.me.user, x, y, side};
    Cmd set = veska::job<Msg>(picture_set_job, std::move(in), {});
    return veska::batch(std::move(set), accounts_start(s));
}

// A closed or empty choice becomes no_change, because the handler must yield a message. The path
// travels by number through carry, since messages have to be trivially copyable.
Msg on_chosen(const veska::Ev<veska::Files>& ev) {
    const veska::Files& f = ev.value;
    if (ev.value.why == platform::Files_Why::Not_Shown) return No_Chooser{};
    if (!f.ok || f.paths.empty()) return no_change;
    return Msg{Acc_Picked{carry(f.paths.front())}};
}

// The password change's answers: the first hidden question is answered with the current
// password, every later one with the new password; a question PAM asks in the open is not
// answered, and lines it shows are passed over.
struct Conversation {
    // Views only: the passwords they point to have to outlive the PAM transaction.
    std::string_view current, fresh;
    int hidden = 0;
};

std::optional<std::string_view> answer(void* data, pamconv::Ask kind, std::string_view) {
    auto* c = static_cast<Conversation*>(data);
    switch (kind) {
        case pamconv::Ask::Hidden:
            // Counts the hidden questions as they come: for current, new and repeated password the
            // answers are current, fresh, fresh.
            return c->hidden++ == 0 ? c->current : c->fresh;
        case pamconv::Ask::Visible:
            return std::nullopt;
        case pamconv::Ask::Error:
        case pamconv::Ask::Info:
            break;
    }
    return std::string_view();
}

}  // namespace

// The square to cut from a w by h picture. across and down run from -1 (left or top edge) through
// 0 (centre) to 1 (right or bottom edge). For 400 by 300 at zoom 1 the side is 300 and x is (0 +
// 1) * 100 / 2 = 50, with y 0; at zoom 2 the side is 150, x 125 and y 75.
Crop_Square crop_box(float w, float h, float zoom, float across, float down) {
    // Written as !(w > 0) so that NaN is turned away along with zero and negative sizes.
    if (!(w > 0) || !(h > 0)) return {};
    float z = std::clamp(zoom, 1.0f, 3.0f);
    float side = std::min(w, h) / z;
    auto edge = [&](float offset, float length) {
        float room = std::max(length - side, 0.0f);
        return std::clamp((std::clamp(offset, -1.0f, 1.0f) + 1) * (length - side) / 2, 0.0f, room);
    };
    return {side, edge(across, w), edge(down, h)};
}

namespace {

// Collects the names in the member lists, the fourth field, of the three administrator groups. The
// names are copied into strings, so the set does not depend on the group text; std::less<> allows
// lookups by string_view.
std::set<std::string, std::less<>> admins_of(std::string_view group) {
    std::set<std::string, std::less<>> admins;
    for (std::string_view line : split(group, '\n')) {
        auto f = split(line, ':');
        if (f.size() < 4 || (f[0] != "sudo" && f[0] != "wheel" && f[0] != "admin")) continue;
        for (std::string_view member : split(f[3], ','))
            if (!trim(member).empty()) admins.emplace(trim(member));
    }
    return admins;
}

}  // namespace

// Keeps the accounts of people: a uid from 1000 to 60000 and a shell that allows a login.
// "ann:x:1000:1000:Ann Lee,,,:/home/ann:/bin/bash" gives user "ann" and name "Ann Lee", the part
// of the fifth field before its first comma. Broken lines are skipped, not reported.
std::vector<Account> accounts_parse(std::string_view passwd, std::string_view group, std::string_view you) {
    const auto admins = admins_of(group);
    std::vector<Account> out;
    for (std::string_view line : split(passwd, '\n')) {
        if (trim(line).empty() || trim(line).starts_with('#')) continue;
        auto f = split(line, ':');
        if (f.size() < 7) continue;
        auto id = uid_number(f[2]);
        if (!id || *id < 1000 || *id > 60000) continue;
        std::string_view shell = trim(f[6]);
        if (shell.empty() || shell.ends_with("/nologin") || shell.ends_with("/false")) continue;
        Account a{.user = std::string(f[0]),
                  .name = std::string(trim(f[4].substr(0, f[4].find(',')))),
                  .uid = int(*id),
                  .admin = admins.contains(f[0]),
                  .you = !you.empty() && f[0] == you};
        out.push_back(std::move(a));
    }
    // Your own account comes first, the others follow by user name.
    std::ranges::stable_sort(out, [](const Account& a, const Account& b) {
        if (a.you != b.you) return a.you;
        return a.user < b.user;
    });
    return out;
}

std::string running_user() {
    passwd pw{}, *found = nullptr;
    std::vector<char> buf(16384);
    // getpwuid_r returns 0 with a null result when the uid has no entry, so both are tested.
    // pw_name points into buf, and the return copies it before buf goes away.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !pw.pw_name) return {};
    return pw.pw_name;
}

// Builds the user's own entry from the system's user lookup rather than the passwd text, for when
// accounts_parse left it out. Uid 0 is an administrator without being in a group.
Account running_account(std::string_view group) {
    passwd pw{}, *found = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !pw.pw_name) return {};
    std::string_view gecos = pw.pw_gecos ? pw.pw_gecos : "";
    return {.user = pw.pw_name,
            .name = std::string(trim(gecos.substr(0, gecos.find(',')))),
            .uid = int(pw.pw_uid),
            .admin = pw.pw_uid == 0 || admins_of(group).contains(std::string_view(pw.pw_name)),
            .you = true};
}

std::string accounts_object(std::string_view user) {
    if (user.empty()) return {};
    std::string out = capture(
        "busctl --system call org.freedesktop.Accounts /org/freedesktop/Accounts org.freedesktop.Accounts "
        "FindUserByName s " +
        sh_quote(user));
    // busctl prints an object path as its type and a quoted string, such as o
    // "/org/freedesktop/Accounts/User1000"; the text between the first two quotes is the path.
    // Missing or empty quotes give an empty string, which callers take as no service or no such
    // account.
    std::size_t a = out.find('"');
    std::size_t b = a == std::string::npos ? a : out.find('"', a + 1);
    if (b == std::string::npos || b == a + 1) return {};
    return out.substr(a + 1, b - a - 1);
}

// Waits for two busctl calls, one to find the account's object and one to set the name.
// accounts_name_job runs it off the update path, while accounts_flush calls it directly and waits.
Name_Problem accounts_set_name(std::string_view user, std::string_view name) {
    std::string object = accounts_object(user);
    if (object.empty()) {
        std::fputs("tanvo-settings: AccountsService isn't there or doesn't know this account\n", stderr);
        return Name_Problem::No_Service;
    }
    if (run_wait("busctl --system call org.freedesktop.Accounts " + sh_quote(object) +
                 " org.freedesktop.Accounts.User SetRealName s " + sh_quote(name)))
        return Name_Problem::None;
    std::fputs("tanvo-settings: AccountsService refused the change\n", stderr);
    return Name_Problem::Refused;
}

Password_Result password_change(std::string_view user, std::string_view current, std::string_view fresh) {
    auto breaks = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };
    // Repeats the length and line-break checks of Acc_Password_Set, so they hold for other callers
    // too, and also turns away line breaks in the current password. The length is counted in
    // bytes, not characters.
    if (user.empty() || int(fresh.size()) < password_least || breaks(current) || breaks(fresh))
        return Password_Result::Refused;
    // A module that asks no current password (as for root) takes the current one as the
    // new and then the new one as its repetition: they differ, and nothing changes.
    Conversation c{current, fresh};
    // PAM calls answer back with the address of c, so c is declared before the transaction and
    // destroyed after it.
    const pamconv::Answers answers{answer, &c};
    pamconv::Transaction_Ptr t = pamconv::begin("passwd", user, answers);
    if (!t) return Password_Result::Failed;
    switch (pamconv::change_token(*t)) {
        case PAM_SUCCESS:
            return Password_Result::Changed;
        case PAM_AUTH_ERR:
        case PAM_PERM_DENIED:
        case PAM_AUTHTOK_RECOVERY_ERR:
        case PAM_USER_UNKNOWN:
            return Password_Result::Wrong_Current;
        // The new password was not accepted, reported like one that fails the checks above. Codes
        // not listed here become Failed, which blames neither password.
        case PAM_AUTHTOK_ERR:
            return Password_Result::Refused;
        default:
            return Password_Result::Failed;
    }
}

std::optional<veska::Image> picture_file(const std::string& path) {
    // O_NONBLOCK keeps the open from hanging on a named pipe, and O_NOCTTY keeps a terminal from
    // becoming the controlling one. The type and size are then read from the open descriptor, so
    // they belong to the very file that is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st{};
    std::vector<std::uint8_t> bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::size_t(st.st_size) <= picture_file_max) {
        bytes.resize(std::size_t(st.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            // An error or an early end stops the loop, and the buffer is cut to what arrived; the
            // decoder decides whether that is enough.
            if (n <= 0) break;
            got += std::size_t(n);
        }
        bytes.resize(got);
    }
    ::close(fd);
    if (bytes.empty()) return std::nullopt;
    auto img = veska::image_load(bytes, picture_pixels_max);
    if (!img || !veska::image_drawable(*img)) return std::nullopt;
    // An animation is taken by its first frame.
    if (img->frames > 1 && img->cols > 0) {
        // Frames lie in a grid of cols columns, and the row count is rounded up: 10 frames in 4
        // columns make (10 + 3) / 4 = 3 rows, so a 400 by 300 sheet has frames of 100 by 100. The
        // first frame is copied line by line because the sheet's lines are wider than the frame's.
        int fw = img->width / img->cols;
        int fh = img->height / ((img->frames + img->cols - 1) / img->cols);
        std::vector<std::uint8_t> first(std::size_t(fw) * std::size_t(fh) * 4);
        for (int r = 0; r < fh; ++r)
            std::memcpy(first.data() + std::size_t(r) * std::size_t(fw) * 4,
                        img->pixels.data() + std::size_t(r) * std::size_t(img->width) * 4, std::size_t(fw) * 4);
        return veska::image_from_rgba(fw, fh, first);
    }
    return img;
}

veska::Image picture_square(const veska::Image& src, int x, int y, int side, int out) {
    // Each pixel is the mean of the source pixels under it (at least the nearest one).
    std::vector<std::uint8_t> px(std::size_t(out) * std::size_t(out) * 4);
    // Source pixels per output pixel. A side of 300 drawn at 100 gives 3, so each output pixel
    // averages 3 by 3; a side of 50 gives 0.5, where the y0 + 1 and x0 + 1 bounds below still
    // leave one source pixel to read.
    double step = double(side) / out;
    for (int r = 0; r < out; ++r) {
        int y0 = y + int(r * step), y1 = std::max(y + int((r + 1) * step), y0 + 1);
        y0 = std::clamp(y0, 0, src.height - 1), y1 = std::clamp(y1, y0 + 1, src.height);
        for (int c = 0; c < out; ++c) {
            int x0 = x + int(c * step), x1 = std::max(x + int((c + 1) * step), x0 + 1);
            x0 = std::clamp(x0, 0, src.width - 1), x1 = std::clamp(x1, x0 + 1, src.width);
            std::uint64_t sum[4] = {};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    const std::uint8_t* p = &src.pixels[(std::size_t(sy) * std::size_t(src.width) + sx) * 4];
                    for (int k = 0; k < 4; ++k) sum[k] += p[k];
                }
            // At least 1, as both ranges hold a pixel. Adding n / 2 below rounds to nearest: a sum
            // of 42 over 4 pixels gives 44 / 4 = 11, not 10.
            std::uint64_t n = std::uint64_t(y1 - y0) * std::uint64_t(x1 - x0);
            for (int k = 0; k < 4; ++k)
                px[(std::size_t(r) * std::size_t(out) + c) * 4 + k] = std::uint8_t((sum[k] + n / 2) / n);
        }
    }
    veska::Image img;
    img.width = out, img.height = out, img.pixels = std::move(px), img.version = 1;
    return img;
}

// Shrinks so the longer side is at most `most`, keeping the proportions, and never enlarges: 4000
// by 3000 with a limit of 1000 gives 1000 by 750. It takes the nearest source pixel instead of a
// mean, and a very thin picture keeps at least one pixel each way.
veska::Image picture_fit(const veska::Image& src, int most) {
    double f = std::min(1.0, double(most) / std::max(src.width, src.height));
    int w = std::max(1, int(src.width * f)), h = std::max(1, int(src.height * f));
    std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h) * 4);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            int sx = std::min(src.width - 1, int(c / f)), sy = std::min(src.height - 1, int(r / f));
            std::memcpy(&px[(std::size_t(r) * w + c) * 4], &src.pixels[(std::size_t(sy) * src.width + sx) * 4], 4);
        }
    veska::Image img;
    img.width = w, img.height = h, img.pixels = std::move(px), img.version = 1;
    return img;
}

// Works in two steps: the face file is written or removed first, then AccountsService is told.
// Not_Taken therefore means that the file step is already done and only the service refused.
Picture_Problem picture_store(const std::string& source, int x, int y, int side, const std::string& face,
                              std::string_view user) {
    if (source.empty()) {
        // The error code keeps remove from throwing, and its result is ignored; the service is
        // still told below, with an empty path.
        std::error_code ec;
        std::filesystem::remove(face, ec);
    } else {
        auto img = picture_file(source);
        if (!img) return Picture_Problem::Unreadable;
        // No square was given, so the largest centred one is used: for 400 by 300, side 300 at x
        // 50, y 0.
        if (side < 1) {
            Crop_Square sq = crop_box(float(img->width), float(img->height), 1, 0, 0);
            x = int(sq.x), y = int(sq.y), side = int(sq.side);
        }
        // The file is read again here and may have changed since the square was chosen, so the
        // square is fitted to the picture as it is now. The side goes first, because the limits
        // for x and y depend on it.
        side = std::clamp(side, 1, std::min(img->width, img->height));
        x = std::clamp(x, 0, img->width - side), y = std::clamp(y, 0, img->height - side);
        auto png = veska::image_encode_png(picture_square(*img, x, y, side, face_side));
        // A link planted at ".face" is replaced, not followed.
        if (!png || !files::write_atomic(face, *png, {.mode = 0644, .follow_link = false}))
            return Picture_Problem::Unsaved;
    }
    std::string object = accounts_object(user);
    // Without the service the change to the face file alone counts as success.
    if (object.empty()) return Picture_Problem::None;
    // 2>&1 puts busctl's error text into the captured output, which is where the failure is looked
    // for.
    std::string out =
        capture("busctl --system call org.freedesktop.Accounts " + sh_quote(object) +
                " org.freedesktop.Accounts.User SetIconFile s " + sh_quote(source.empty() ? "" : face) + " 2>&1");
    if (out.find("Call failed") == std::string::npos) return Picture_Problem::None;
    // The text is cut from the colon on, so "Call failed: reason" is logged as "AccountsService
    // said: reason".
    std::size_t colon = out.find(':', 1);
    if (colon != std::string::npos)
        std::fprintf(stderr, "tanvo-settings: AccountsService said%s\n", std::string(trim(out.substr(colon))).c_str());
    return Picture_Problem::Not_Taken;
}

Cmd accounts_start(State& s) {
    return veska::job<Msg>(accounts_read_job, gen_data(++s.accounts.acc_gen), {});
}

void accounts_read_job(veska::Job& job) {
    // The generation goes back with the result, so accounts_update can tell whether a newer read
    // has started since.
    int gen = job_gen(job);
    Accounts_Found found;
    std::string user = running_user();
    const std::string group = files::read_small_file(env_or("TANVO_GROUP_FILE", "/etc/group"), conf::settings_file_max);
    found.people = accounts_parse(
        files::read_small_file(env_or("TANVO_PASSWD_FILE", "/etc/passwd"), conf::settings_file_max), group, user);
    // An account the list leaves out (root, a system uid, one from a directory service)
    // is still the user's own.
    if (std::ranges::none_of(found.people, &Account::you))
        if (Account own = running_account(group); !own.user.empty()) found.people.insert(found.people.begin(), own);
    std::error_code ec;
    // The picture AccountsService holds is preferred to ~/.face. The second test needs a home
    // directory, since an empty one would make the path "/.face".
    std::string icon = std::string(icons_dir) + "/" + user;
    if (!user.empty() && std::filesystem::exists(icon, ec))
        found.picture = icon;
    else if (std::string face = face_path(); !home_dir().empty() && std::filesystem::exists(face, ec))
        found.picture = face;
    veska::job_post(job, Msg{Acc_Read{carry(std::move(found)), gen}});
}

void picture_load_job(veska::Job& job) {
    auto path = job_input<std::string>(job);
    if (!path) return;
    Carried img = 0;
    // An unreadable picture leaves img at 0, and the message is still sent, so Acc_Face drops the
    // old face either way.
    if (auto pic = picture_file(*path)) img = carry(picture_fit(*pic, face_side / 2));
    veska::job_post(job, Msg{Acc_Face{img}});
}

void crop_open_job(veska::Job& job) {
    auto path = job_input<std::string>(job);
    if (!path) return;
    Acc_Crop_Ready ready;
    if (auto pic = picture_file(*path)) {
        // w and h are the size of the original, while img is a reduced copy. The preview works on
        // the copy and Acc_Crop_Use on the original size, so the stored square is cut at full
        // resolution.
        ready.w = pic->width, ready.h = pic->height;
        ready.img = carry(picture_fit(*pic, crop_source_side));
    }
    veska::job_post(job, Msg{ready});
}

void picture_set_job(veska::Job& job) {
    auto in = job_input<Picture_Input>(job);
    if (!in) return;
    Picture_Problem p = picture_store(in->source, in->x, in->y, in->side, in->face, in->user);
    veska::job_post(job, Msg{Acc_Picture_Done{p}});
}

void accounts_name_job(veska::Job& job) {
    if (auto in = job_input<Name_Input>(job))
        veska::job_post(job, Msg{Acc_Name_Done{accounts_set_name(in->user, in->name)}});
}

void password_job(veska::Job& job) {
    auto in = job_input<Password_Input>(job);
    if (!in) return;
    Password_Result r = password_change(in->user, in->current, in->fresh);
    if (r != Password_Result::Changed) std::fputs("tanvo-settings: the password wasn't changed\n", stderr);
    // Sent for failures too: the pane stays Busy and takes no other password until this message
    // arrives.
    veska::job_post(job, Msg{Acc_Password_Done{r}});
}

void crop_preview(Accounts_Pane& a) {
    // Dropped before the checks, so each early return leaves crop_ready false and Acc_Crop_Use
    // does nothing.
    drop_image(a.crop_view, a.crop_ready);
    const veska::Image& src = a.crop_source;
    if (!a.crop_source_ok || src.width < 1 || src.height < 1) return;
    Crop_Square sq = crop_box(float(src.width), float(src.height), a.crop_zoom, a.crop_across, a.crop_down);
    if (sq.side < 1) return;
    int s = int(sq.side), x0 = int(sq.x), y0 = int(sq.y);
    std::vector<std::uint8_t> px(std::size_t(crop_view_side) * crop_view_side * 4);
    for (int r = 0; r < crop_view_side; ++r)
        for (int c = 0; c < crop_view_side; ++c) {
            // Maps a preview column to a source column in whole numbers: with s at 300, the column
            // halfway across reads x0 + 150.
            int sx = std::clamp(x0 + s * c / crop_view_side, 0, src.width - 1);
            int sy = std::clamp(y0 + s * r / crop_view_side, 0, src.height - 1);
            std::memcpy(&px[(std::size_t(r) * crop_view_side + c) * 4],
                        &src.pixels[(std::size_t(sy) * src.width + sx) * 4], 4);
        }
    a.crop_view.width = a.crop_view.height = crop_view_side;
    a.crop_view.pixels = std::move(px);
    a.crop_view.version = 1;
    a.crop_ready = true;
}

Cmd accounts_update(State& s, Msg& m) {
    Accounts_Pane& a = s.accounts;
    switch (m.kind()) {
        case Msg_Kind::Acc_Read: {
            auto& r = std::get<Acc_Read>(m);
            // Taken out before the generation is compared, so the payload of an outdated read is
            // not left behind.
            auto found = take_carried<Accounts_Found>(r.found);
            if (!found || r.gen != a.acc_gen) return {};
            a.people = std::move(found->people);
            a.acc_picture = std::move(found->picture);
            // Cleared first, so no earlier account remains if the list has none marked as yours.
            a.me = {};
            for (const Account& p : a.people)
                if (p.you) a.me = p;
            a.acc_loaded = true;
            // The field is left alone while the user is typing, so a finished read cannot
            // overwrite an unsaved name.
            if (!a.name_editing && !a.me.name.empty() && a.me.name != veska::text_view(a.name_text))
                veska::text_set(a.name_text, a.me.name);
            if (a.acc_picture.empty()) {
                drop_image(a.face, a.face_ok);
                return {};
            }
            return veska::job<Msg>(picture_load_job, a.acc_picture, {});
        }
        case Msg_Kind::Acc_Name:
            a.name_editing = true;
            // Each edit starts its own delay under a new number, and only the last one still
            // matches: if three edits take 5, 6 and 7, the settles for 5 and 6 return and 7 saves.
            // A settle also returns when accounts_flush has already ended the editing.
            return veska::delay(name_settle_ms, Msg{Acc_Name_Settle{++a.acc_gen}});
        case Msg_Kind::Acc_Name_Settle:
            if (std::get<Acc_Name_Settle>(m).gen != a.acc_gen || !a.name_editing) return {};
            return name_settle(a);
        case Msg_Kind::Acc_Name_Done:
            a.name_problem = std::get<Acc_Name_Done>(m).problem;
            // What was not saved is not the name: the next read shows the stored one.
            if (a.name_problem != Name_Problem::None) a.me.name.clear();
            return {};
        case Msg_Kind::Acc_Picture:
            return veska::open_files<Msg>(veska::handler_fn(on_chosen), "A picture of you", false, false, {},
                                          home_dir(), "Use this picture");
        case Msg_Kind::Acc_Picked: {
            auto path = take_carried<std::string>(std::get<Acc_Picked>(m).path);
            if (!path) return {};
            a.crop_path = std::move(*path);
            a.crop_shown = true;
            a.crop_zoom = 1, a.crop_across = 0, a.crop_down = 0;
            a.crop_width = a.crop_height = 0;
            a.crop_dragging = false;
            // The old source and preview go at once, so the previous picture cannot be used while
            // crop_open_job reads the new one.
            drop_image(a.crop_source, a.crop_source_ok);
            drop_image(a.crop_view, a.crop_ready);
            return veska::job<Msg>(crop_open_job, a.crop_path, {});
        }
        case Msg_Kind::Acc_Face: {
            drop_image(a.face, a.face_ok);
            if (auto img = take_carried<veska::Image>(std::get<Acc_Face>(m).img)) {
                a.face = std::move(*img);
                a.face_ok = true;
            }
            return {};
        }
        case Msg_Kind::Acc_Drop_Picture:
            return picture_set(s, {}, 0, 0, 0);
        case Msg_Kind::Acc_Password: {
            a.password_open = std::get<Acc_Password>(m).open;
            // A change still under way keeps Busy, so reopening the form cannot start a second one
            // beside it.
            if (a.password_open && a.password_result != Password_Result::Busy)
                a.password_result = Password_Result::None;
            // Wiped on opening and on closing alike, so no typed password outlasts the form.
            veska::text_wipe(a.password_current);
            veska::text_wipe(a.password_text);
            veska::text_wipe(a.password_again);
            return {};
        }
        case Msg_Kind::Acc_Password_Set: {
            // A view into the field's own text: it has to be copied into the job's input before
            // the fields are wiped below.
            std::string_view fresh = veska::text_view(a.password_text);
            if (!a.password_open || a.password_result == Password_Result::Busy || int(fresh.size()) < password_least ||
                fresh != veska::text_view(a.password_again) || veska::text_view(a.password_current).empty() ||
                fresh.find_first_of("\r\n") != fresh.npos)
                return {};
            a.password_result = Password_Result::Busy;
            Password_Input in{running_user(), std::string(veska::text_view(a.password_current)), std::string(fresh)};
            Cmd job = veska::job<Msg>(password_job, std::move(in), {});
            veska::text_wipe(a.password_current);
            veska::text_wipe(a.password_text);
            veska::text_wipe(a.password_again);
            return job;
        }
        case Msg_Kind::Acc_Password_Done:
            a.password_result = std::get<Acc_Password_Done>(m).result;
            // On other results the form stays open with its fields already empty, so the passwords
            // have to be typed again.
            if (a.password_result == Password_Result::Changed) a.password_open = false;
            return {};
        case Msg_Kind::Acc_Crop_Ready: {
            auto& r = std::get<Acc_Crop_Ready>(m);
            drop_image(a.crop_source, a.crop_source_ok);
            if (auto img = take_carried<veska::Image>(r.img)) {
                a.crop_source = std::move(*img);
                a.crop_source_ok = true;
            }
            a.crop_width = r.w, a.crop_height = r.h;
            crop_preview(a);
            return {};
        }
        case Msg_Kind::Acc_Crop_Set: {
            auto& c = std::get<Acc_Crop_Set>(m);
            // std::clamp would pass NaN through, so a value that is not finite becomes 0, the
            // centre, or 1 for the zoom.
            float v = std::isfinite(c.value) ? c.value : 0;
            if (c.field == Crop_Field::Zoom)
                a.crop_zoom = std::clamp(std::isfinite(c.value) ? v : 1, 1.0f, 3.0f);
            else
                (c.field == Crop_Field::Across ? a.crop_across : a.crop_down) = std::clamp(v, -1.0f, 1.0f);
            crop_preview(a);
            return {};
        }
        case Msg_Kind::Acc_Crop_Drag: {
            const veska::Pointer_At& at = std::get<Acc_Crop_Drag>(m).at;
            if (!at.held) {
                a.crop_dragging = false;
                return {};
            }
            // The first event of a drag only records where it began, as there is no earlier
            // position to measure from.
            if (!a.crop_dragging) {
                a.crop_dragging = true;
                a.crop_last = at.pos;
                return {};
            }
            float dx = at.pos.x - a.crop_last.x, dy = at.pos.y - a.crop_last.y;
            a.crop_last = at.pos;
            if (!a.crop_source_ok || !(at.size.x > 0)) return {};
            float w = float(a.crop_source.width), h = float(a.crop_source.height);
            float side = crop_box(w, h, a.crop_zoom, a.crop_across, a.crop_down).side;
            // Turns pointer movement into source pixels, then into the -1 to 1 range, with the
            // sign reversed so the picture follows the pointer. With w 400, side 300 and a view
            // 200 wide, moving 10 to the right is 15 source pixels: across falls by 2 * 10 * 300 /
            // (200 * 100) = 0.3, and x by 0.3 * 100 / 2 = 15. Without room to move, w - side would
            // be a zero divisor.
            if (w > side)
                a.crop_across = std::clamp(a.crop_across - 2 * dx * side / (at.size.x * (w - side)), -1.0f, 1.0f);
            if (h > side && at.size.y > 0)
                a.crop_down = std::clamp(a.crop_down - 2 * dy * side / (at.size.y * (h - side)), -1.0f, 1.0f);
            crop_preview(a);
            return {};
        }
        case Msg_Kind::Acc_Crop_Use: {
            if (!a.crop_shown || !a.crop_ready) return {};
            // Hidden before the job starts, so a second press finds crop_shown false and stores
            // nothing more.
            a.crop_shown = false;
            Crop_Square sq;
            if (a.crop_width > 0 && a.crop_height > 0)
                sq = crop_box(float(a.crop_width), float(a.crop_height), a.crop_zoom, a.crop_across, a.crop_down);
            return picture_set(s, a.crop_path, int(sq.x), int(sq.y), int(sq.side));
        }
        case Msg_Kind::Acc_Crop_Close:
            // Only hides the cropper: a picture still loading arrives later and fills the source
            // without showing it again.
            a.crop_shown = false;
            a.crop_dragging = false;
            return {};
        case Msg_Kind::Acc_Picture_Done:
            a.picture_problem = std::get<Acc_Picture_Done>(m).problem;
            return {};
        default:
            return {};
    }
}

void accounts_flush(State& s) {
    Accounts_Pane& a = s.accounts;
    if (!a.name_editing) return;
    // Ends the editing, so a settle still waiting for its delay returns without saving a second
    // time.
    a.name_editing = false;
    std::string name(trim(veska::text_view(a.name_text)));
    // Saves now and waits for the answer, where name_settle starts a job. The name in memory
    // changes only once the service has taken it.
    if (name != a.me.name && !a.me.user.empty() && accounts_set_name(a.me.user, name) == Name_Problem::None)
        a.me.name = name;
}

}  // namespace veska_settings
