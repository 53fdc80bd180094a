// The password check: one PAM transaction under the service "tanvo-lock" on a job thread
// of its own. The typed password and the answers to the stack's questions sit in locked
// private pages, zeroed before use and after every copy out; a question goes to the lock
// screen as a message and its answer comes back through the record's mutex.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "sys/prefix/prefix.hpp"

namespace veska {
struct Job;
}

namespace veska_locker {

inline constexpr std::size_t secret_max = 512;  // the longest password or answer taken
inline constexpr std::string_view pam_service = prefix::lock_pam_service;

// A private anonymous mapping, locked in memory where the system allows.
struct Locked_Area {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

struct Auth {
    std::string login;  // the account checked; never empty
    Locked_Area pw;
    std::size_t pw_len = 0;
    bool pw_given = false;  // the password has answered the first hidden prompt
    std::mutex mu;          // guards reply, reply_len, answered and cancelled
    std::condition_variable cond;
    Locked_Area reply;
    std::size_t reply_len = 0;
    bool answered = false, cancelled = false;
    const std::atomic<bool>* stop = nullptr;  // the job's stop flag, set by auth_run
    std::string pam_user;                     // the account PAM held after authenticating (checked against login)
    ~Auth();
};

enum class Auth_Refusal : std::uint8_t { No_User, Too_Long };

// A check of `password` for `login`, the password copied into locked memory. Refused for
// an empty account name (nobody to check) and for a password over 512 bytes or locked
// memory that cannot be had.
struct Auth_Made {
    std::shared_ptr<Auth> auth;
    Auth_Refusal refusal{};
};
Auth_Made auth_make(std::string_view login, std::string_view password);

// What the stack says while the check runs: a line (`question` false; `flag` an error) or a
// question for the user (`flag`: answered in the open).
struct Auth_Event {
    bool question = false;
    std::string text;
    bool flag = false;
};
struct Auth_Sink {
    void (*post)(void* user, Auth_Event ev) = nullptr;
    void* user = nullptr;
    const std::atomic<bool>* stop = nullptr;  // set: a waiting question is cancelled
};

// The transaction on the calling thread: authenticate, check the account (running the
// change of an expired password), refresh the credentials after success. Returns the PAM
// result; an account other than `login` authenticated is PAM_PERM_DENIED. The password
// area is wiped on every path.
int auth_run(Auth& a, const Auth_Sink& sink);
// The job's work: auth_run posting Auth_Says and Auth_Asks, then Auth_Done. Its data is
// the shared Auth.
void auth_work(veska::Job& job);

// From the loop thread: the answer to the pending question, or (too long, no area) a cancel.
void auth_answer(Auth& a, std::string_view answer);
void auth_cancel(Auth& a);

struct Auth_Notice {
    std::string_view text;
    bool counts = false;  // a wrong password: the back-off counts it
};
Auth_Notice auth_message(int pam_result);

}  // namespace veska_locker
