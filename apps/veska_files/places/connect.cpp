// Connecting to shares and signing in, on jobs that own copies of what they use (each
// password a secret, wiped when it goes), and unmounting shares.
#include "apps/veska_files/places/connect.hpp"

#include <cstdlib>
#include <format>

#include "apps/veska_files/listing/listing.hpp"
#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "apps/veska_files/places/network.hpp"
#include "veska/run/job.hpp"

namespace veska_files {

namespace {

// The result is a view into the caller's text and lasts no longer than that text does. Input of
// nothing but blanks gives an empty view, and inner blanks stay: "\t my share \n" becomes "my
// share".
std::string_view trim(std::string_view s) {
    constexpr std::string_view blank = " \t\r\n\v\f";
    const std::size_t a = s.find_first_not_of(blank);
    if (a == std::string_view::npos) return {};
    return s.substr(a, s.find_last_not_of(blank) - a + 1);
}

// Borrows the bytes without copying them, so the view must be used before the buffer is wiped,
// moved or resized.
std::string_view view_of(const secret::Bytes& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

secret::Bytes bytes_of(std::string_view text) {
    return secret::Bytes(text.begin(), text.end());
}

std::string login_name() {
    const char* u = std::getenv("USER");
    return u ? std::string(u) : std::string();
}

// With anonymous set, the work function reads neither user nor pass.
struct Net_Mount_Job {
    std::string uri, user;
    secret::Bytes pass;
    bool anonymous = false;
};
struct Net_Store_Job {
    std::string uri, user;
    secret::Bytes pass;
};
// seq and win are sent back with the listing, so the reply can be matched to the load and window
// that asked for it. With use_keyring set, user and pass are replaced by what the lookup finds.
struct Net_Browse_Job {
    std::int64_t seq = 0, win = 0;
    std::string uri, user;
    secret::Bytes pass;
    bool remember = false, use_keyring = false;
};
struct Net_Unmount_Job {
    std::string target;
    bool leave = false;
};

// The posted message carries no result. Whether the mount worked is found out in net_mounted,
// which looks for the folder that the address is mounted at.
void net_mount_work(veska::Job& job) {
    Net_Mount_Job* j = veska::job_peek<Net_Mount_Job>(job.data);
    if (!j) return;
    if (j->anonymous)
        mount_anonymous(j->uri);
    else
        mount_with_password(j->uri, j->user, view_of(j->pass));
    secret::wipe(j->pass);
    veska::job_post(job, Msg(msg::Net_Mounted{}));
}

void net_keyring_work(veska::Job& job) {
    const std::string* uri = veska::job_peek<std::string>(job.data);
    if (!uri) return;
    Saved_Share found = keyring_share_lookup(*uri);
    msg::Net_Keyring out;
    out.uri = *uri;
    out.user = std::move(found.user);
    out.pass = std::move(found.secret);
    veska::job_post(job, Msg(std::move(out)));
}

void net_store_work(veska::Job& job) {
    Net_Store_Job* j = veska::job_peek<Net_Store_Job>(job.data);
    if (!j) return;
    keyring_share_store(j->uri, j->user, view_of(j->pass));
    secret::wipe(j->pass);
}

// Mounts with credentials and then lists the server. The reply is an ordinary Loaded message for
// the window, and an empty listing is what marks the attempt as failed.
void net_browse_work(veska::Job& job) {
    Net_Browse_Job* j = veska::job_peek<Net_Browse_Job>(job.data);
    if (!j) return;
    if (j->use_keyring) {
        Saved_Share found = keyring_share_lookup(j->uri);
        j->user = std::move(found.user);
        j->pass = std::move(found.secret);
    }
    msg::Loaded out;
    // A lookup that found no password, or a password field left empty, skips both the mount and
    // the listing, and so ends in the failure branch below.
    if (!j->pass.empty()) {
        mount_with_password(j->uri, j->user, view_of(j->pass));
        out.entries = uri_entries(j->uri, &job.stop).entries;
        // Credentials are saved after they have produced a listing, so a mistyped password isn't
        // kept. The wipe has to stay below this line, which still reads the password.
        if (!out.entries.empty() && j->remember) keyring_share_store(j->uri, j->user, view_of(j->pass));
    }
    secret::wipe(j->pass);
    if (out.entries.empty()) {
        // A failed attempt with saved credentials asks for a sign-in instead of showing an error,
        // since the user hasn't typed anything yet. A failed attempt with typed ones gives the
        // error text.
        out.needs_auth = j->use_keyring;
        if (!j->use_keyring) out.err = "Couldn't sign in. Check the username and password.";
    }
    out.seq = j->seq;
    out.path = "uri:" + j->uri;
    out.win = j->win;
    veska::job_post(job, Msg(std::move(out)));
}

void net_unmount_work(veska::Job& job) {
    const Net_Unmount_Job* j = veska::job_peek<Net_Unmount_Job>(job.data);
    if (!j) return;
    msg::Net_Unmounted out;
    // share_unmount's text is taken as the reason for a failure, so an empty text means success.
    out.msg = share_unmount(j->target);
    out.ok = out.msg.empty();
    out.leave = j->leave;
    veska::job_post(job, Msg(std::move(out)));
}

// Raises the count that net_mounted lowers when the job's message arrives. The strings and the
// password are moved into the job, which shares nothing with State while it runs.
Cmd mount_job(State& s, std::string uri, std::string user, secret::Bytes pass, bool anonymous) {
    ++s.mount_jobs;
    return veska::job<Msg>(net_mount_work,
                           veska::job_data(Net_Mount_Job{std::move(uri), std::move(user), std::move(pass), anonymous}), {});
}

// The sign-in dialog, for the pending mount or for the window's server listing.
void creds_open(State& s, bool browse, std::string user) {
    s.net_creds_open = true;
    s.net_creds_browse = browse;
    s.net_win = s.win->id;
    s.net_remember = false;
    // Without a user name to offer, the field starts with the value of USER, or empty if that
    // isn't set.
    veska::text_set(s.net_user_field, user.empty() ? login_name() : user);
    veska::text_wipe(s.net_pass_field);
}

Cmd browse_job(State& s, std::int64_t seq, std::string user, secret::Bytes pass, bool remember, bool use_keyring) {
    Window& w = *s.win;
    w.loading = true;
    Net_Browse_Job j;
    j.seq = seq;
    j.win = w.id;
    j.uri = w.path.substr(4);
    j.user = std::move(user);
    j.pass = std::move(pass);
    j.remember = remember;
    j.use_keyring = use_keyring;
    return veska::job<Msg>(net_browse_work, veska::job_data(std::move(j)), {});
}

}  // namespace

// An empty pending address means that no connection is awaited: net_mounted and net_keyring then
// do nothing more with a late reply.
void net_pending_clear(State& s) {
    s.net_pending_uri.clear();
    s.net_pending_user.clear();
    secret::wipe(s.net_pending_pass);
}

Cmd open_uri(State& s, std::string_view text) {
    const std::string_view t = trim(text);
    if (t.empty()) return {};
    if (t.find("://") == std::string_view::npos) return go_to(s, t);
    if (t.starts_with("file://")) {
        std::string p = uri_to_path(t);
        if (p.empty()) return {};
        return go_to(s, p);
    }
    if (bare_smb_server(t)) return go_to(s, "uri:" + std::string(t));
    if (std::string folder = gvfs_fuse_for(t); !folder.empty()) return go_to(s, folder);
    net_pending_clear(s);
    s.net_win = s.win->id;
    s.net_pending_uri = std::string(t);
    // Both flags start over with each new connection, which gives it its own keyring lookup and
    // its own typed attempt.
    s.net_keyring_asked = false;
    s.net_creds_tried = false;
    return mount_job(s, std::string(t), {}, {}, true);
}

// Runs after each mount attempt and picks the next step. If no folder has appeared, a failed guest
// attempt leads to the keyring, a failed attempt with saved credentials to the dialog, and a
// failed attempt with typed ones to a warning that ends the connection.
Cmd net_mounted(State& s) {
    if (s.mount_jobs > 0) --s.mount_jobs;
    if (s.net_pending_uri.empty()) return {};
    if (std::string folder = gvfs_fuse_for(s.net_pending_uri); !folder.empty()) {
        Cmd store;
        if (s.net_remember && !s.net_pending_pass.empty())
            store = veska::job<Msg>(net_store_work,
                                    veska::job_data(Net_Store_Job{s.net_pending_uri, s.net_pending_user, s.net_pending_pass}),
                                    {});
        // The store job has its own copy of the address, user and password by now, so the pending
        // ones can be wiped. Clearing earlier would save empty credentials.
        net_pending_clear(s);
        return veska::batch(std::move(store), devices_refresh(s), go_to(s, folder));
    }
    if (!s.net_keyring_asked) {
        s.net_keyring_asked = true;
        return veska::job<Msg>(net_keyring_work, veska::job_data(s.net_pending_uri), {});
    }
    if (s.net_creds_tried) {
        push_toast(s, std::format("Couldn't connect to {}. Check the username and password.", pretty_uri(s.net_pending_uri)),
                   veska::Tone::Warning);
        net_pending_clear(s);
        return {};
    }
    creds_open(s, false, s.net_pending_user);
    return {};
}

Cmd net_keyring(State& s, msg::Net_Keyring& m) {
    // Only for the connection it was looked up for; m wipes its password when it goes.
    if (s.net_pending_uri.empty() || m.uri != s.net_pending_uri) return {};
    // If this mount fails too, net_mounted finds net_keyring_asked set and opens the dialog
    // instead of looking again.
    if (!m.pass.empty()) return mount_job(s, s.net_pending_uri, std::move(m.user), std::move(m.pass), false);
    creds_open(s, false, m.user);
    return {};
}

Cmd net_creds_go(State& s) {
    if (!s.net_creds_open) return {};
    std::string user(trim(veska::text_view(s.net_user_field)));
    // The password must be copied before the field is wiped on the next line.
    secret::Bytes pass = bytes_of(veska::text_view(s.net_pass_field));
    veska::text_wipe(s.net_pass_field);
    s.net_creds_open = false;
    Window& w = *s.win;
    if (s.net_creds_browse) {
        // The window may have moved on from the server while the dialog was open, and then there
        // is nothing to list.
        if (!w.path.starts_with("uri:")) return {};
        return browse_job(s, ++w.load_seq, std::move(user), std::move(pass), s.net_remember, false);
    }
    if (s.net_pending_uri.empty()) return {};
    s.net_creds_tried = true;
    s.net_pending_user = user;
    secret::wipe(s.net_pending_pass);
    // One copy waits here until net_mounted knows that the mount worked and may save it; the other
    // goes with the job.
    s.net_pending_pass = pass;
    return mount_job(s, s.net_pending_uri, std::move(user), std::move(pass), false);
}

// Giving up the dialog also gives up the pending connection and wipes its password.
void net_creds_close(State& s) {
    s.net_creds_open = false;
    veska::text_wipe(s.net_pass_field);
    net_pending_clear(s);
}

Cmd net_sign_in(State& s, std::int64_t seq) {
    Window& w = *s.win;
    if (!w.path.starts_with("uri:")) return {};
    // The first request for a given seq tries the keyring and runs under that same seq. If seq 7
    // comes back still wanting a password, it equals net_sign_in_seq and the dialog opens, so the
    // lookup doesn't repeat forever.
    if (seq != s.net_sign_in_seq) {
        s.net_sign_in_seq = seq;
        return browse_job(s, seq, {}, {}, false, true);
    }
    creds_open(s, true, {});
    return {};
}

Cmd net_guest_go(State& s) {
    std::string_view name = trim(veska::text_view(s.net_share_field));
    while (!name.empty() && (name.front() == '/' || name.front() == '\\')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.remove_suffix(1);
    const Window& w = *s.win;
    if (name.empty() || !w.path.starts_with("uri:")) return {};
    std::string_view base = std::string_view(w.path).substr(4);
    if (base.ends_with('/')) base.remove_suffix(1);
    const std::string uri = std::format("{}/{}", base, uri_escape(name, false));
    veska::text_set(s.net_share_field, "");
    s.net_creds_open = false;
    veska::text_wipe(s.net_pass_field);
    return open_uri(s, uri);
}

Cmd net_connect_start(State& s) {
    s.win->side_ctx = false;
    veska::text_set(s.net_address_field, "");
    s.net_connect_open = true;
    s.net_win = s.win->id;
    return {};
}

Cmd net_connect_go(State& s) {
    const std::string typed(trim(veska::text_view(s.net_address_field)));
    if (typed.empty()) return {};
    s.net_connect_open = false;
    std::optional<std::string> uri = remote_address(typed, true);
    return open_uri(s, uri ? *uri : typed);
}

void net_connect_close(State& s) {
    s.net_connect_open = false;
}

Cmd net_unmount(State& s, std::int64_t index, std::int64_t gen) {
    s.win->side_ctx = false;
    // index is a position in the list as it was at generation gen. After a change it could point
    // at another share, so an outdated request is dropped.
    if (gen != s.net_gen || index < 0 || std::size_t(index) >= s.network_places.size()) return {};
    const std::string& path = s.network_places[std::size_t(index)].path;
    std::string uri;
    if (is_network_path(path)) {
        const std::size_t slash = path.rfind('/');
        std::string_view last = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
        // The lookup takes the folder's own name, the part after the last slash. A path ending in
        // a slash leaves that empty, and "." is passed instead.
        uri = gvfs_uri_for_dir(last.empty() ? std::string_view(".") : last);
    }
    if (uri.empty()) {
        push_toast(s, "The system mounted this share, so it has to be unmounted there.", veska::Tone::Warning);
        return {};
    }
    // Unmounts share the counter with mounts; net_unmounted lowers it again.
    ++s.mount_jobs;
    s.net_win = s.win->id;
    return veska::job<Msg>(net_unmount_work,
                           veska::job_data(Net_Unmount_Job{std::move(uri), net_mount_at(s, s.win->path) == index}), {});
}

Cmd net_unmounted(State& s, msg::Net_Unmounted& m) {
    if (s.mount_jobs > 0) --s.mount_jobs;
    if (m.ok && m.leave) return veska::batch(devices_refresh(s), go_to(s, "network://"));
    if (m.ok && s.win->path == "network://") return veska::batch(devices_refresh(s), load(s));
    if (!m.ok) push_toast(s, std::format("Couldn't unmount the share: {}", m.msg), veska::Tone::Warning);
    return devices_refresh(s);
}

void net_place_add(State& s, std::int64_t index, std::int64_t gen) {
    s.win->side_ctx = false;
    if (gen != s.net_gen || index < 0 || std::size_t(index) >= s.network_places.size()) return;
    const Side_Entry& row = s.network_places[std::size_t(index)];
    // The plain path is the fallback. Where an address is known for the folder, that is kept
    // instead, so the place doesn't depend on the share being mounted.
    std::string place = row.path;
    if (is_network_path(row.path)) {
        const std::size_t slash = row.path.rfind('/');
        const std::string uri = gvfs_uri_for_dir(std::string_view(row.path).substr(slash == std::string::npos ? 0 : slash + 1));
        if (!uri.empty()) place = "uri:" + uri;
    }
    const std::size_t before = s.bookmarks.size();
    bookmark_add(s, place);
    // bookmark_add may leave the list as it was. Without the size check, back() would then be some
    // other bookmark and would get this share's label.
    if (s.bookmarks.size() > before) {
        s.bookmarks.back().label = row.label;
        save_bookmarks(s.bookmarks);
    }
}

}  // namespace veska_files
