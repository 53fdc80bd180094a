/*
 * Gathers what the login screen shows: the accounts, their pictures, the wallpaper and the last
 * login. Two job functions do the slow work and hand over their results only as posted messages.
 * The account job asks the account service over D-Bus, falls back to the password file, then
 * orders and cuts the list before decoding pictures. Built-in paths go through g_roots, which lets
 * tests move them, while paths named by the service or the settings are used as they stand. The
 * last login is written and read through one small key = value file.
 */
#include "apps/veska_greeter/accounts/accounts.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "apps/conf/conf.hpp"
#include "apps/loginlook/loginlook.hpp"
#include "dbus/connection.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "sys/prefix/prefix.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_greeter {

namespace {

constexpr std::string_view accounts_name = "org.freedesktop.Accounts";
constexpr std::size_t passwd_max = 16u << 20;

// Follows links, so a dangling one counts as missing, and so does a path that stat may not reach.
// A folder counts as existing.
bool exists(const std::string& path) {
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// A missing property and one of another type both give an empty string. The result is a copy
// because v ends with this function.
std::string string_prop(const dbus::Value& dict, std::string_view name) {
    dbus::Value v = prop(dict, name);
    auto s = dbus::as_string(v);
    return s ? std::string(*s) : std::string{};
}
// Only a real boolean true counts, so an account whose answer lacks Locked is kept.
bool true_prop(const dbus::Value& dict, std::string_view name) {
    dbus::Value v = prop(dict, name);
    const bool* b = dbus::as<bool>(v);
    return b && *b;
}

// The accounts AccountsService lists; nullopt when it could not be asked.
std::optional<std::vector<Account>> service_accounts() {
    auto bus = dbus::connect_address(system_bus_address(), 2000);
    if (!bus || !*bus) return std::nullopt;
    dbus::Connection& c = **bus;
    dbus::Message list = dbus::method_call(std::string(accounts_name), "/org/freedesktop/Accounts",
                                           std::string(accounts_name), "ListCachedUsers");
    dbus::Call_Result r = dbus::call(c, list, 3000);
    // An error, an empty reply or a value that is not an array leads to nullopt and so to the
    // password file. An empty array is a valid answer and gives an empty list.
    const dbus::Array* paths =
        r.error == dbus::Error::None && !r.reply.body.empty() ? dbus::as<dbus::Array>(r.reply.body[0]) : nullptr;
    if (!paths) {
        dbus::disconnect(*bus);
        return std::nullopt;
    }
    std::vector<Account> out;
    for (const dbus::Value& item : paths->items) {
        auto path = dbus::as_object_path(item);
        if (!path) continue;
        dbus::Message get =
            dbus::method_call(std::string(accounts_name), std::string(*path), "org.freedesktop.DBus.Properties",
                              "GetAll", {dbus::Value(std::string("org.freedesktop.Accounts.User"))});
        dbus::Call_Result g = dbus::call(c, get, 2000);
        // An account that cannot be read is skipped, and the others still make the list.
        if (g.error != dbus::Error::None || g.reply.body.empty()) continue;
        const dbus::Value& props = g.reply.body[0];
        if (true_prop(props, "SystemAccount") || true_prop(props, "Locked")) continue;
        Account a;
        a.user = string_prop(props, "UserName");
        if (a.user.empty()) continue;
        a.name = string_prop(props, "RealName");
        if (a.name.empty()) a.name = a.user;
        std::string icon = string_prop(props, "IconFile");
        // A picture that is not there is dropped here, so the job does not try to decode it later.
        if (exists(icon)) a.icon = icon;
        a.session = string_prop(props, "Session");
        if (a.session.empty()) a.session = string_prop(props, "XSession");
        // The time is taken as a signed or an unsigned number. Unsigned values above INT64_MAX are
        // capped, since wrapping to a negative would sort the newest login last.
        dbus::Value login = prop(props, "LoginTime");
        if (const auto* s = dbus::as<std::int64_t>(login))
            a.login = *s;
        else if (const auto* u = dbus::as<std::uint64_t>(login))
            a.login = static_cast<std::int64_t>(std::min<std::uint64_t>(*u, INT64_MAX));
        out.push_back(std::move(a));
    }
    dbus::disconnect(*bus);
    return out;
}

}  // namespace

std::string system_bus_address() {
    std::string a = xdg::env("DBUS_SYSTEM_BUS_ADDRESS");
    return a.empty() ? "unix:path=/run/dbus/system_bus_socket" : a;
}

// Something that is not a dictionary gives nil, just like an absent name. The first matching entry
// wins.
dbus::Value prop(const dbus::Value& dict, std::string_view name) {
    const dbus::Dict* d = dbus::as<dbus::Dict>(dict);
    if (!d) return {};
    for (const dbus::Dict_Entry& e : d->entries) {
        auto key = dbus::as_string(e.key);
        if (key && *key == name) return dbus::unwrap(e.value);
    }
    return {};
}

std::vector<Account> passwd_accounts(std::string_view text) {
    std::vector<Account> out;
    conf::each_line(text, conf::Dialect{}, [&](std::string_view line) {
        std::vector<std::string_view> f;
        // Splits at each colon and keeps empty fields: "a::b" gives "a", "" and "b". A line ending
        // in a colon thus has an empty last field, which the field count and the shell check below
        // rely on.
        for (std::size_t at = 0;;) {
            std::size_t colon = line.find(':', at);
            f.push_back(line.substr(at, colon == std::string_view::npos ? std::string_view::npos : colon - at));
            if (colon == std::string_view::npos) break;
            at = colon + 1;
        }
        if (f.size() < 7) return;
        auto uid = conf::whole_number(f[2]);
        if (!uid || *uid < 1000 || *uid > 59999) return;
        // Compares the ending only, so nologin is recognised in whatever folder it lives.
        if (f[6].empty() || f[6].ends_with("nologin") || f[6].ends_with("false")) return;
        if (f[0].empty()) return;
        Account a;
        a.user = f[0];
        // Without a comma, find gives npos and substr takes the whole field. A field such as " , ,
        // " trims to nothing, and the user name steps in.
        a.name = conf::trim(f[4].substr(0, f[4].find(',')));
        if (a.name.empty()) a.name = a.user;
        std::string icon = g_roots.path(std::string(icons_folder) + a.user);
        if (exists(icon)) a.icon = icon;
        out.push_back(std::move(a));
    });
    return out;
}

// Sorting comes before cutting, so the accounts dropped are those with the oldest logins.
// Password-file accounts all have login 0 and fall into name order, compared by bytes: capitals
// come before small letters.
void order_accounts(std::vector<Account>& list) {
    std::ranges::sort(list, [](const Account& a, const Account& b) {
        if (a.login != b.login) return a.login > b.login;
        return a.name < b.name;
    });
    if (list.size() > accounts_max) list.resize(accounts_max);
}

// Accounts_Ready is posted even when both sources fail, with an empty list.
void accounts_work(veska::Job& job) {
    std::vector<Account> list;
    if (auto from_service = service_accounts()) {
        list = std::move(*from_service);
    } else {
        bool ok = false;
        std::string text = files::read_small_file(g_roots.path("/etc/passwd"), passwd_max, &ok);
        if (ok) list = passwd_accounts(text);
    }
    order_accounts(list);
    // Users and picture paths are copied out first because the list is moved into the message
    // below. The tiles can then appear before any picture is decoded.
    std::vector<std::pair<std::string, std::string>> pictures;
    for (const Account& a : list)
        if (!a.icon.empty()) pictures.emplace_back(a.user, a.icon);
    veska::job_post(job, Msg{msg::Accounts_Ready{std::move(list)}});
    for (auto& [user, icon] : pictures) {
        // Checked before each picture, so a stopped job decodes at most the one it is on.
        if (veska::job_stopped(job)) return;
        if (auto img = loginlook::picture(icon, 256))
            veska::job_post(job, Msg{msg::Avatar_Ready{user, std::move(img)}});
    }
}

std::string default_wallpaper() {
    return prefix::data("wallpapers/Tanvo.png");
}

void wall_work(veska::Job& job) {
    std::string path = read_wallpaper_setting(g_roots.path(config_file));
    // The fallback depends on whether the file exists, not on whether it decodes. Only the default
    // goes through g_roots; a configured path is used as written.
    if (path.empty() || !exists(path)) path = g_roots.path(default_wallpaper());
    if (auto img = loginlook::picture(path, 3840)) veska::job_post(job, Msg{msg::Wall_Ready{std::move(img)}});
}

std::string state_path() {
    std::string base = xdg::state_home();
    if (base.empty()) return {};
    return base + "/tanvo-greeter/last";
}

// A repeated key takes its last value and unknown keys are passed over. Without a path all three
// fields stay empty.
Last_Login last_read() {
    Last_Login out;
    std::string path = state_path();
    if (path.empty()) return out;
    std::string text = files::read_small_file(path, 1u << 16);
    conf::each_setting(text, conf::Dialect{}, [&](std::string_view key, std::string_view value) {
        if (key == "user")
            out.user = value;
        else if (key == "session")
            out.session = value;
        else if (key == "screen")
            out.screen = value;
    });
    return out;
}

std::expected<void, std::string> last_write(std::string_view user, std::string_view session, std::string_view screen) {
    std::string path = state_path();
    if (path.empty()) return {};
    std::error_code ec;
    // A folder that already exists is no error, and the error_code form reports a failure as a
    // value instead of throwing.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
    std::string text = "user = " + std::string(user) + "\nsession = " + std::string(session) +
                       "\nscreen = " + std::string(screen) + "\n";
    auto w = files::write_atomic(path, text, {.mode = 0644});
    if (!w) return std::unexpected(files::error_text(w.error()));
    return {};
}

}  // namespace veska_greeter
