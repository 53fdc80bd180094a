// One PAM transaction and its conversation. The stack's questions and lines go to the
// caller's procedure one at a time; each answer is copied for PAM alone (PAM wipes and
// frees it; what the conversation copied before a refusal is wiped here), and the
// transaction ends with pam_end on every path. Status codes are PAM's own (PAM_SUCCESS,
// PAM_AUTH_ERR…, from <security/pam_appl.h>).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct pam_handle;

namespace pamconv {

enum class Ask : std::uint8_t {
    Hidden,   // a question answered without echo: a password
    Visible,  // a question answered in the open
    Error,    // a line to show as an error; its answer is not read
    Info,     // a line to show; its answer is not read
};

// The caller's side of the conversation: called for each message with its kind and text.
// For a question it gives the answer; for a line any value but nullopt goes on. Nullopt
// ends the conversation, and the stack takes that as a failure.
struct Answers {
    std::optional<std::string_view> (*answer)(void* data, Ask kind, std::string_view text) = nullptr;
    void* data = nullptr;
    // Called once an answer has been copied for PAM: the caller may wipe what it handed in.
    void (*copied)(void* data) = nullptr;
};

struct Transaction;
struct Transaction_End {
    void operator()(Transaction* t) const;  // pam_end with the last status, then frees it
};
using Transaction_Ptr = std::unique_ptr<Transaction, Transaction_End>;

// pam_start for `service` and `user`; `*status` (when given) is pam_start's. Null when it
// fails. `answers` must outlive the transaction.
Transaction_Ptr begin(std::string_view service, std::string_view user, const Answers& answers, int* status = nullptr);
int authenticate(Transaction& t, int flags = 0);  // pam_authenticate
int account(Transaction& t, int flags = 0);       // pam_acct_mgmt
int change_token(Transaction& t, int flags = 0);  // pam_chauthtok
// pam_setcred; its result is returned and the transaction's status (what pam_end gets) stays.
int credentials(Transaction& t, int flags);
// The account PAM holds now (PAM_USER): a module may have changed it.
std::string user(const Transaction& t);
// The status of the last step (pam_start's before any).
int last_status(const Transaction& t);

}  // namespace pamconv
