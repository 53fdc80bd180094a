/*
 * Runs the program that reads PDF files as a separate process, inside bubblewrap when that works,
 * and talks to it over two pipes. Starting goes from a plan to a command line to a child whose
 * handle kills and reaps it when the last holder lets go. A request is one line of escaped,
 * tab-separated fields; an answer is a status word, a length word and that many bytes. Nothing but
 * their order ties answers to requests, so the helper's lock must be held from the first byte sent
 * to the last one read. A failed exchange marks the helper dead, and later requests get an empty
 * answer at once.
 */
#include "apps/veska_documents/helper/helper.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "apps/picdecode/picdecode.hpp"
#include "sys/prefix/prefix.hpp"
#include "sys/secret/secret.hpp"
#include "sys/spawn/spawn.hpp"

namespace veska_documents {

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's shadow needs far more address space than any limit leaves, and
// the test build runs its own programs as helpers.
constexpr std::uint64_t memory_limit = 0;
#else
constexpr std::uint64_t memory_limit = helper_memory;
#endif

bool exists(const std::string& p) { return ::access(p.c_str(), F_OK) == 0; }

// The deleter of Helper_Ref. The negative pid kills the whole process group, so children of the
// sandbox go too, and waitpid then collects the child so that no zombie stays.
void stop(Helper* h) {
    if (!h) return;
    {
        std::lock_guard hold(h->lock);
        if (h->to >= 0) ::close(h->to);
        if (h->from >= 0) ::close(h->from);
        h->to = h->from = -1;
        if (h->pid > 0) {
            ::kill(-h->pid, SIGKILL);
            int status = 0;
            while (::waitpid(h->pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    // Comes after the inner block because the lock is part of the helper and must be released
    // before it is freed.
    delete h;
}

// A pipe may take just part of the line, so the rest is offered again until none is left. An
// interrupted write is no failure.
bool write_all(Helper& h, std::string_view line) {
    while (!line.empty()) {
        const ssize_t n = spawn::write_quietly(h.to, line.data(), line.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        line.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Zero from read means that the other end is closed, so a helper that dies in the middle of an
// answer ends the wait with false.
bool read_all(Helper& h, std::uint8_t* out, std::size_t n) {
    while (n > 0) {
        const ssize_t got = ::read(h.from, out, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// Death is final: after a broken exchange, leftover bytes could be taken for the answer to the
// next request.
Answer gone(Helper& h) {
    h.dead = true;
    return {};
}

}  // namespace

// Without the self check, moving a body onto itself would free the bytes it goes on pointing to.
// The source is emptied so that one body alone frees them, with free, as they come from malloc.
Body& Body::operator=(Body&& o) noexcept {
    if (this != &o) {
        std::free(data);
        data = o.data, size = o.size;
        o.data = nullptr, o.size = 0;
    }
    return *this;
}
Body::~Body() { std::free(data); }

// The environment wins, then the program's own folder, then a sibling pdfhelper folder, then the
// installed place; the bare name is the last resort. For /b/app/x the first two folders are /b/app
// and /b/pdfhelper. Linux adds " (deleted)" to the link of a removed program, and a path of 4096
// bytes may have been cut, so neither is used to look around.
std::string find_helper(const char* env, std::string_view exe) {
    if (env && *env) return env;
    if (exe.empty() || exe.size() >= 4096 || exe.ends_with(" (deleted)")) return std::string(helper_name);
    const std::filesystem::path dir = std::filesystem::path(exe).parent_path();
    for (const std::filesystem::path& p : {dir / helper_name, dir / ".." / "pdfhelper" / helper_name})
        if (exists(p.string())) return p.lexically_normal().string();
    if (std::string installed = prefix::helper(helper_name); exists(installed)) return installed;
    return std::string(helper_name);
}

std::string helper_program() {
    char buf[4096];
    // readlink adds no ending zero, so the length it returns bounds the text. On failure the path
    // is empty and the folder search is skipped.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    const std::string_view exe = n > 0 ? std::string_view(buf, static_cast<std::size_t>(n)) : std::string_view();
    return find_helper(std::getenv("TANVO_PDF_HELPER"), exe);
}

Helper_Command helper_command(const Sandbox_Plan& plan) {
    if (plan.bwrap.empty()) return {{plan.program}, plan.nss_dir};
    std::vector<picdecode::Bind> binds;
    if (!plan.file.empty()) binds.push_back({plan.file, plan.file});
    if (!plan.nss_dir.empty()) {
        // The database appears under another name inside the sandbox, so the command returns
        // "/nssdb" for it; without a sandbox the real folder is returned.
        binds.push_back({plan.nss_dir, "/nssdb"});
        for (const char* p : {"/etc/ssl", "/etc/pki", "/etc/pkcs11", "/etc/ca-certificates"})
            if (exists(p)) binds.push_back({p, p});
    }
    if (plan.program.starts_with("/") && !plan.program.starts_with("/usr/"))
        binds.push_back({plan.program, plan.program});
    return {picdecode::sandbox_argv(plan.bwrap, binds, {plan.program}), plan.nss_dir.empty() ? "" : "/nssdb"};
}

// The child leads a new process group, which is what lets one signal to -pid reach everything it
// starts. Returns null when it cannot be started.
Helper_Ref helper_start_argv(const std::vector<std::string>& argv, std::string nss_seen) {
    spawn::Options o{.argv = argv,
                     .input = spawn::Input::Bytes,
                     .out = spawn::Output::Capture,
                     .err = spawn::Output::Null,
                     .new_group = true,
                     .death_signal = SIGKILL,
                     .address_space = memory_limit,
                     .no_new_privs = true};
    auto child = spawn::start(o);
    if (!child) return nullptr;
    auto* h = new Helper;
    h->pid = child->pid;
    h->to = child->in;
    h->from = child->out;
    h->nss_seen = std::move(nss_seen);
    return Helper_Ref(h, stop);
}

Helper_Ref helper_start(const std::string& file, const std::string& nss_dir) {
    Sandbox_Plan plan{.bwrap = picdecode::sandbox_program(), .program = helper_program(), .file = file,
                      .nss_dir = nss_dir};
    if (plan.bwrap.empty()) {
        static std::atomic<bool> said{false};
        // exchange returns the old value in one step, so the message appears once per process even
        // when several threads start helpers together.
        if (!said.exchange(true))
            std::fprintf(stderr,
                         "tanvo-documents: bubblewrap does not work here, so PDF files are read without a sandbox "
                         "(with a 4 GiB memory limit and no new privileges)\n");
    }
    Helper_Command c = helper_command(plan);
    return helper_start_argv(c.argv, std::move(c.nss_seen));
}

bool helper_memory_limited() { return memory_limit != 0; }

// Takes no lock on purpose: a job waiting for an answer holds it, and the kill is what ends that
// wait. The child is not reaped here, so its pid cannot pass to another process before the last
// holder goes.
void helper_kill(const Helper_Ref& h) {
    if (h && h->pid > 0) ::kill(-h->pid, SIGKILL);
}

// Escaping keeps a raw tab as a separator and a raw newline as the end of the request, whatever
// the fields contain. The backslash is escaped as well, so that the text can be turned back
// without doubt.
std::string request_line(std::span<const std::string> fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) line += '\t';
        for (char c : fields[i]) {
            if (c == '\\')
                line += "\\\\";
            else if (c == '\n')
                line += "\\n";
            else if (c == '\t')
                line += "\\t";
            else
                line += c;
        }
    }
    line += '\n';
    return line;
}

Answer helper_ask(Helper* h, std::span<const std::string> fields) {
    if (!h) return {};
    std::lock_guard hold(h->lock);
    return helper_ask_held(*h, fields);
}

Answer helper_ask(const Helper_Ref& h, std::initializer_list<std::string> fields) {
    return helper_ask(h.get(), std::span<const std::string>(fields.begin(), fields.size()));
}

// The caller must already hold the helper's lock.
Answer helper_ask_held(Helper& h, std::span<const std::string> fields) {
    if (h.dead) return {};
    std::string line = request_line(fields);
    const bool sent = write_all(h, line);
    // Wiped before the result of the write is looked at, so a failed send leaves no copy in this
    // line either.
    secret::wipe(line);  // a password may have been in it
    if (!sent) return gone(h);
    std::uint8_t head[8];
    if (!read_all(h, head, sizeof head)) return gone(h);
    Answer a;
    a.status = u32le(head);
    const std::uint64_t length = u32le(std::span<const std::uint8_t>(head + 4, 4));
    // The length is the helper's word and could be almost 4 GiB, so it is checked before any
    // memory is taken.
    if (length > body_cap) return gone(h);
    // Leaves before malloc, which may return null for zero bytes and would make a good helper look
    // dead.
    if (length == 0) return a;
    a.body.data = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(length)));
    if (!a.body.data) return gone(h);  // its pipe would be out of step with the requests
    a.body.size = static_cast<std::size_t>(length);
    if (!read_all(h, a.body.data, a.body.size)) return gone(h);
    return a;
}

// Needs at least four bytes and does not check. Each byte is widened to unsigned before its shift,
// as a high last byte would otherwise reach the sign bit of an int. 2c 01 00 00 gives 300.
std::uint32_t u32le(std::span<const std::uint8_t> b) {
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

// Undoes the escaping in a single pass, so an escaped backslash followed by n stays a backslash
// and an n. An unknown escape gives the character itself, and a lone backslash at the end is kept.
std::string unescaped(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    }
    return out;
}

}  // namespace veska_documents
