#include "apps/veska_locker/auth/auth.hpp"

#include <security/pam_appl.h>
#include <sys/mman.h>

#include <chrono>
#include <cstring>
#include <optional>

#include "apps/pamconv/pamconv.hpp"
#include "apps/veska_locker/core/state.hpp"
#include "sys/secret/secret.hpp"
#include "veska/run/job.hpp"

namespace veska_locker {

namespace {

constexpr std::size_t area_size = secret_max + 1;

Locked_Area area_map() {
    void* p = ::mmap(nullptr, area_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return {};
    (void)::mlock(p, area_size);  // refused past the limit: the area is used unlocked
    (void)::madvise(p, area_size, MADV_DONTDUMP);
    return {static_cast<std::uint8_t*>(p), area_size};
}

void area_unmap(Locked_Area& a) {
    if (!a.data) return;
    secret::wipe(a.data, a.size);
    (void)::munlock(a.data, a.size);
    (void)::munmap(a.data, a.size);
    a = {};
}

// Copies `text` into the area after zeroing it; false when it does not fit.
bool area_fill(Locked_Area& a, std::size_t& len, std::string_view text) {
    if (!a.data || text.size() > secret_max || text.size() > a.size) return false;
    secret::wipe(a.data, a.size);
    std::memcpy(a.data, text.data(), text.size());
    len = text.size();
    return true;
}

void area_clear(Locked_Area& a, std::size_t& len) {
    if (a.data) secret::wipe(a.data, a.size);
    len = 0;
}

struct Conversation {
    Auth* auth;
    const Auth_Sink* sink;
    bool wipe_password = false, wipe_reply = false;  // what the last answer handed to PAM
};

void post(const Auth_Sink& s, bool question, std::string_view text, bool flag) {
    if (s.post) s.post(s.user, Auth_Event{question, std::string(text), flag});
}

// Waits for the answer to the pending question; false when it was cancelled (by the user,
// by an answer that did not fit, or by the job being stopped).
bool wait_answer(Auth& a) {
    std::unique_lock lock(a.mu);
    while (!a.answered && !a.cancelled) {
        a.cond.wait_for(lock, std::chrono::milliseconds(250));
        if (a.stop && a.stop->load(std::memory_order_acquire)) a.cancelled = true;
    }
    return !a.cancelled;
}

std::optional<std::string_view> answer(void* data, pamconv::Ask kind, std::string_view text) {
    auto& c = *static_cast<Conversation*>(data);
    Auth& a = *c.auth;
    switch (kind) {
        case pamconv::Ask::Error:
        case pamconv::Ask::Info:
            post(*c.sink, false, text, kind == pamconv::Ask::Error);
            return std::string_view();
        case pamconv::Ask::Hidden:
            if (!a.pw_given) {  // the typed password answers the first hidden prompt only
                a.pw_given = true;
                c.wipe_password = true;
                return std::string_view(reinterpret_cast<const char*>(a.pw.data), a.pw_len);
            }
            [[fallthrough]];
        case pamconv::Ask::Visible:
            post(*c.sink, true, text, kind == pamconv::Ask::Visible);
            if (!wait_answer(a)) return std::nullopt;
            c.wipe_reply = true;
            // Read outside the mutex: the loop writes the area only for a pending question,
            // and none is pending until this one has been answered and copied.
            return std::string_view(reinterpret_cast<const char*>(a.reply.data), a.reply_len);
    }
    return std::nullopt;
}

void copied(void* data) {
    auto& c = *static_cast<Conversation*>(data);
    Auth& a = *c.auth;
    if (c.wipe_password) area_clear(a.pw, a.pw_len);
    if (c.wipe_reply) {
        std::lock_guard lock(a.mu);
        area_clear(a.reply, a.reply_len);
        a.answered = false;
    }
    c.wipe_password = c.wipe_reply = false;
}

void job_event(void* user, Auth_Event ev) {
    veska::Job& j = *static_cast<veska::Job*>(user);
    if (ev.question)
        veska::job_post(j, Msg{msg::Auth_Asks{std::move(ev.text), ev.flag}});
    else
        veska::job_post(j, Msg{msg::Auth_Says{std::move(ev.text), ev.flag}});
}

}  // namespace

Auth::~Auth() {
    area_unmap(pw);
    area_unmap(reply);
    pw_len = reply_len = 0;
}

Auth_Made auth_make(std::string_view login, std::string_view password) {
    if (login.empty()) return {nullptr, Auth_Refusal::No_User};
    auto a = std::make_shared<Auth>();
    a->login = std::string(login);
    a->pw = area_map();
    a->reply = area_map();
    if (!area_fill(a->pw, a->pw_len, password)) return {nullptr, Auth_Refusal::Too_Long};
    return {std::move(a), {}};
}

int auth_run(Auth& a, const Auth_Sink& sink) {
    a.stop = sink.stop;
    Conversation c{&a, &sink};
    const pamconv::Answers answers{answer, &c, copied};
    int rc = PAM_SUCCESS;
    if (pamconv::Transaction_Ptr t = pamconv::begin(pam_service, a.login, answers, &rc)) {
        // Nothing but the account that was locked may unlock: a module that changed
        // PAM_USER has authenticated someone else.
        auto same_user = [&] { return pamconv::user(*t) == a.login; };
        rc = pamconv::authenticate(*t);
        if (rc == PAM_SUCCESS && !same_user()) rc = PAM_PERM_DENIED;
        if (rc == PAM_SUCCESS) {
            rc = pamconv::account(*t);
            if (rc == PAM_NEW_AUTHTOK_REQD) {
                post(sink, false, "Your password has expired. Choose a new one.", false);
                rc = pamconv::change_token(*t, PAM_CHANGE_EXPIRED_AUTHTOK);
            }
        }
        if (rc == PAM_SUCCESS && !same_user()) rc = PAM_PERM_DENIED;
        if (rc == PAM_SUCCESS) (void)pamconv::credentials(*t, PAM_REFRESH_CRED);
        a.pam_user = pamconv::user(*t);
    }  // pam_end here, with the last step's status
    area_clear(a.pw, a.pw_len);
    return rc;
}

void auth_work(veska::Job& job) {
    // Taken from the job: the record goes once the loop has let go of it too.
    std::shared_ptr<Auth> a;
    if (auto held = veska::job_take<std::shared_ptr<Auth>>(job)) a = std::move(*held);
    if (!a) {
        veska::job_post(job, Msg{msg::Auth_Done{false, PAM_SYSTEM_ERR}});
        return;
    }
    const int rc = auth_run(*a, {job_event, &job, &job.stop});
    veska::job_post(job, Msg{msg::Auth_Done{rc == PAM_SUCCESS, rc}});
}

void auth_answer(Auth& a, std::string_view text) {
    {
        std::lock_guard lock(a.mu);
        if (area_fill(a.reply, a.reply_len, text))
            a.answered = true;
        else
            a.cancelled = true;  // an answer that does not fit cancels the question
    }
    a.cond.notify_one();
}

void auth_cancel(Auth& a) {
    {
        std::lock_guard lock(a.mu);
        a.cancelled = true;
    }
    a.cond.notify_one();
}

Auth_Notice auth_message(int rc) {
    switch (rc) {
        case PAM_PERM_DENIED:
            return {"This account can't sign in right now.", false};
        case PAM_AUTH_ERR:
        case PAM_MAXTRIES:
            return {"Wrong password", true};
        case PAM_ACCT_EXPIRED:
            return {"This account has expired. Ask whoever looks after this computer.", false};
        case PAM_CONV_ERR:
            return {"", false};
        default:
            return {"The password couldn't be checked. Try again.", false};
    }
}

}  // namespace veska_locker
