// One login as one conversation with greetd over the socket GREETD_SOCK names: frames of a
// 32-bit length in the machine's order and that many bytes of JSON. The conversation runs
// as a job; it posts Login_Asks and Login_Says as greetd asks and tells, then exactly one
// Login_Done. The password and answers live only in page-locked buffers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_greeter/core/state.hpp"
#include "sys/secret/secret.hpp"
#include "veska/run/job.hpp"

namespace veska_greeter {

inline constexpr std::uint32_t frame_max = 1'048'576;

struct Login {
    std::string user;
    secret::Buffer password;  // locked; answers greetd's first hidden question
    bool password_sent = false;
    std::vector<std::string> cmd;
    std::vector<std::string> env;
    std::mutex mu;  // guards answer, answered and cancelled
    std::condition_variable cond;
    secret::Buffer answer;  // locked
    bool answered = false;
    bool cancelled = false;
    veska::Job* job = nullptr;
};

// What the login job carries: the conversation, which the update step owns and frees on
// Login_Done.
struct Login_Ref {
    Login* login = nullptr;
};

// The conversation record; null when the password does not fit its locked buffer.
Login* login_make(std::string_view user, std::string_view password, const Session& session);
// The job's work: the job's data is a Login_Ref.
void login_work(veska::Job& job);
// The user's answer to the open question (an answer of 513 bytes or more cancels).
void login_answer(Login* login, std::string_view answer);
// Tells the conversation to give up.
void login_cancel(Login* login);
// Wipes and frees the record; null does nothing.
void login_free(Login* login);

// The requests as greetd reads them (the secret one is built in locked memory by the job).
std::string create_session_request(std::string_view user);
std::string start_session_request(const std::vector<std::string>& cmd, const std::vector<std::string>& env);
inline constexpr std::string_view cancel_session_request = R"({"type":"cancel_session"})";

}  // namespace veska_greeter
