/*
 * Runs a PAM transaction and turns PAM's C conversation into calls to the caller's procedure.
 * `begin` allocates the Transaction and registers `converse` with a pointer to it; the later steps
 * may then call back into `converse`, which asks for answers and hands PAM heap copies. Most steps
 * store their status in `last`, which the deleter gives to pam_end.
 */
#include "apps/pamconv/pamconv.hpp"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace pamconv {

struct Transaction {
    pam_handle_t* handle = nullptr;
    // PAM is given this structure's address, and its data pointer leads back to the Transaction,
    // so the object must stay where it was allocated.
    pam_conv conv{};
    Answers answers;
    int last = PAM_SUCCESS;
};

namespace {

// `n` is how many entries to look through; the array itself is freed whatever `n` is. Each answer
// is wiped before it is freed, so a password doesn't linger on the heap.
void drop_replies(pam_response* replies, int n) {
    for (int k = 0; k < n; ++k)
        if (replies[k].resp) {
            explicit_bzero(replies[k].resp, std::strlen(replies[k].resp));
            std::free(replies[k].resp);
        }
    std::free(replies);
}

std::optional<Ask> ask_of(int style) {
    constexpr std::pair<int, Ask> kinds[] = {{PAM_PROMPT_ECHO_OFF, Ask::Hidden},
                                             {PAM_PROMPT_ECHO_ON, Ask::Visible},
                                             {PAM_ERROR_MSG, Ask::Error},
                                             {PAM_TEXT_INFO, Ask::Info}};
    for (auto [s, k] : kinds)
        if (s == style) return k;
    return std::nullopt;
}

int converse(int n, const pam_message** msgs, pam_response** out, void* data) {
    const Answers& a = static_cast<Transaction*>(data)->answers;
    if (n <= 0 || n > PAM_MAX_NUM_MSG || !msgs || !out || !a.answer) return PAM_CONV_ERR;
    // Zeroed memory matters: a null `resp` marks an entry without an answer, both for PAM and for
    // `drop_replies`.
    auto* replies = static_cast<pam_response*>(std::calloc(std::size_t(n), sizeof(pam_response)));
    if (!replies) return PAM_BUF_ERR;
    for (int i = 0; i < n; ++i) {
        const pam_message* m = msgs[i];
        std::optional<Ask> kind = m ? ask_of(m->msg_style) : std::nullopt;
        if (!kind) {  // a kind this conversation cannot answer
            // Only the entries before `i` can hold answers, so that is as far as the wiping goes.
            drop_replies(replies, i);
            return PAM_CONV_ERR;
        }
        std::optional<std::string_view> answer = a.answer(a.data, *kind, m->msg ? m->msg : "");
        if (!answer) {
            drop_replies(replies, i);
            return PAM_CONV_ERR;
        }
        if (*kind != Ask::Hidden && *kind != Ask::Visible) continue;
        // The view needn't end in a zero byte, so the copy is bounded by its size and gets its own
        // terminator.
        replies[i].resp = strndup(answer->data(), answer->size());
        // Called before the copy is checked, so the caller can wipe its buffer even when memory
        // ran out.
        if (a.copied) a.copied(a.data);
        if (!replies[i].resp) {
            drop_replies(replies, i);
            return PAM_BUF_ERR;
        }
    }
    *out = replies;
    return PAM_SUCCESS;
}

}  // namespace

void Transaction_End::operator()(Transaction* t) const {
    // pam_end needs the handle and the conversation data still in place, so the Transaction is
    // deleted after it.
    if (t && t->handle) pam_end(t->handle, t->last);
    delete t;
}

Transaction_Ptr begin(std::string_view service, std::string_view user, const Answers& answers, int* status) {
    Transaction_Ptr t(new Transaction{});
    t->answers = answers;
    t->conv = {converse, t.get()};
    const std::string s(service), u(user);
    // The status is stored before the check below, so a failed start also ends with its own code
    // when `t` is destroyed.
    t->last = pam_start(s.c_str(), u.c_str(), &t->conv, &t->handle);
    if (status) *status = t->last;
    if (t->last != PAM_SUCCESS) {
        // pam_start may leave a handle behind on failure: it is ended as any other.
        return nullptr;
    }
    return t;
}

int authenticate(Transaction& t, int flags) {
    return t.last = pam_authenticate(t.handle, flags);
}

int account(Transaction& t, int flags) {
    return t.last = pam_acct_mgmt(t.handle, flags);
}

int change_token(Transaction& t, int flags) {
    return t.last = pam_chauthtok(t.handle, flags);
}

int credentials(Transaction& t, int flags) {
    return pam_setcred(t.handle, flags);
}

std::string user(const Transaction& t) {
    const void* item = nullptr;
    if (pam_get_item(t.handle, PAM_USER, &item) != PAM_SUCCESS || !item) return {};
    // Copied into a string because the item remains PAM's and may change at a later step.
    return static_cast<const char*>(item);
}

int last_status(const Transaction& t) {
    return t.last;
}

}  // namespace pamconv
