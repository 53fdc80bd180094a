// The PDF helper processes: finding `tanvo-pdf-helper`, its sandbox command, starting and
// stopping it, and one exchange at a time with it: a request line out, a framed answer back.
// Exchanges happen on job threads only; a helper's lock is held for the whole of one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veska_documents {

inline constexpr std::uint32_t status_gone = 255;             // the helper is gone: no body
inline constexpr std::uint64_t body_cap = std::uint64_t{1} << 30;  // the longest answer body taken
inline constexpr std::uint64_t helper_memory = std::uint64_t{4} << 30;  // its address space
inline constexpr std::string_view helper_name = "tanvo-pdf-helper";

// One running helper process, in a process group of its own.
struct Helper {
    std::mutex lock;  // held for one whole exchange, and by helper_stop
    pid_t pid = -1;
    int to = -1, from = -1;  // its standard input and output
    bool dead = false;       // a write or read failed, or an answer was too long; never cleared
    std::string nss_seen;    // where it finds the certificate folder it was given ("" for none)
};

// Stops (kills and reaps) the helper when the last holder lets go.
using Helper_Ref = std::shared_ptr<Helper>;

// An answer body: malloc'd, so that an answer that cannot be held is refused, not thrown.
struct Body {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    Body() = default;
    Body(Body&& o) noexcept : data(o.data), size(o.size) { o.data = nullptr, o.size = 0; }
    Body& operator=(Body&& o) noexcept;
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;
    ~Body();
    std::span<const std::uint8_t> bytes() const { return {data, size}; }
    std::string_view text() const { return {reinterpret_cast<const char*>(data), size}; }
};

struct Answer {
    std::uint32_t status = status_gone;
    Body body;
};

// ---- finding and the command ----

// The program to run: `env` (TANVO_PDF_HELPER) when not empty, as it stands; else beside
// `exe` (the text of /proc/self/exe, not counted when empty, too long or " (deleted)"),
// then in ../pdfhelper beside it, cleaned; else the bare name, found on PATH.
std::string find_helper(const char* env, std::string_view exe);
// The same for this process.
std::string helper_program();

// What the helper process may see: the one document, a certificate folder.
struct Sandbox_Plan {
    std::string bwrap;  // the working bubblewrap; empty: none
    std::string program, file, nss_dir;
};
struct Helper_Command {
    std::vector<std::string> argv;
    std::string nss_seen;  // the certificate folder as the helper sees it
};
// Under bubblewrap: /usr and the system's read-only files, the document at its own path,
// the certificate folder at /nssdb (with the system's certificate stores), the program
// when it lives outside /usr. Without it: the program alone, given the real folder.
Helper_Command helper_command(const Sandbox_Plan& plan);

// ---- processes ----

// Starts argv with pipes to its standard input and output, in a process group of its
// own, killed with this program, with at most 4 GiB of address space and no new
// privileges; none when it cannot be started.
Helper_Ref helper_start_argv(const std::vector<std::string>& argv, std::string nss_seen = {});
// Starts the helper for `file` (empty: none) and `nss_dir` (empty: none), sandboxed when
// bubblewrap works here (said once on standard error when it does not).
Helper_Ref helper_start(const std::string& file, const std::string& nss_dir);
// Whether helpers get the address-space limit (not in a build with the address sanitizer).
bool helper_memory_limited();
// Kills the helper's process group at once, without its lock: exchanges in flight read
// their end and give status_gone. The process is reaped when the last holder lets go.
void helper_kill(const Helper_Ref& h);

// ---- exchanges ----

// The request line: fields joined by TAB, each with backslash, LF and TAB escaped, and LF.
std::string request_line(std::span<const std::string> fields);
// One exchange; status_gone at once for none or a dead helper.
Answer helper_ask(Helper* h, std::span<const std::string> fields);
Answer helper_ask(const Helper_Ref& h, std::initializer_list<std::string> fields);
// The same for a caller that holds the helper's lock.
Answer helper_ask_held(Helper& h, std::span<const std::string> fields);

std::uint32_t u32le(std::span<const std::uint8_t> b);
// A text field of an answer line with the helper's escapes undone.
std::string unescaped(std::string_view s);

}  // namespace veska_documents
