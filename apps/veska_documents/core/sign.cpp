// Certificates, signing and the signature check (see sign.hpp).
#include "apps/veska_documents/core/sign.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "apps/pdfhelper/signature_room.hpp"
#include "apps/veska_documents/core/state.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"

namespace veska_documents {

namespace {

// stat follows symlinks, so a link to a folder counts as one; a path that can't be read counts as
// not a folder.
bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Returns a view into s, so the caller's text must outlive it. Text that is all whitespace gives
// an empty view, which sign_run relies on to tell whether the helper gave a reason.
std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

// Makes each missing parent in turn, then the folder itself: "/a/b" tries "/a", then "/a/b".
// Starting at 1 skips the leading slash, so mkdir is never asked for an empty name.
bool make_folders(const std::string& path) {
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        // EEXIST is let through because most parents are already there. It also covers a plain
        // file of that name, which is why the end result is tested with is_folder.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return is_folder(path);
}

// A 0700 folder of this process's own under the private base, removed with what it holds.
struct Private_Folder {
    // Empty when the folder couldn't be made; callers must test it before using at().
    std::string path;
    std::vector<std::string> files;  // names in it to remove
    explicit Private_Folder(std::string wanted) {
        // mkdir fails if the name exists, so a folder that something else made is neither used nor
        // removed at the end.
        if (::mkdir(wanted.c_str(), 0700) == 0) path = std::move(wanted);
    }
    Private_Folder(const Private_Folder&) = delete;
    ~Private_Folder() {
        if (path.empty()) return;
        // rmdir only removes an empty folder, so each file has to be unlinked first. Names that
        // were never created just fail to unlink, which does no harm.
        for (const std::string& f : files) ::unlink((path + "/" + f).c_str());
        ::rmdir(path.c_str());
    }
    // Notes the name for removal and returns its full path; it creates nothing. Register a file
    // before it is written, so that an early return still removes it.
    std::string at(const std::string& name) {
        files.push_back(name);
        return path + "/" + name;
    }
};

// The process id separates running processes and the tag's address separates live objects within
// one, so two jobs at work on different objects get different folders. The tag is only printed,
// never followed.
std::string tagged_name(const char* what, const void* tag) {
    char name[160];
    std::snprintf(name, sizeof name, "/tanvo-documents-%s-%d-%p", what, int(::getpid()), tag);
    return private_base() + name;
}

bool write_new(const std::string& path, std::string_view bytes, unsigned mode) {
    return files::write_new(path, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, mode)
        .has_value();
}

// Reads digits from the very start and ignores what follows: "12abc" gives 12. Text with no number
// there, or one too big for long long, leaves v at 0.
long long leading_integer(std::string_view s) {
    long long v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Keeps empty pieces, so field positions hold: "a,,b" split by ',' gives "a", "" and "b". There is
// always at least one piece, and the pieces are views into s.
std::vector<std::string_view> split(std::string_view s, char by) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(by, start);
        out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

}  // namespace

// An empty TANVO_NSS_DIR counts as unset.
std::string nss_dir() {
    if (const char* d = std::getenv("TANVO_NSS_DIR"); d && *d) return d;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.pki/nssdb";
}

std::string private_base() {
    const char* rt = std::getenv("XDG_RUNTIME_DIR");
    return rt && *rt ? rt : "/tmp";
}

// Returns an empty string on success, otherwise the sentence to show. The password is wiped on
// every path, and the store is made first if its folder is missing.
std::string import_run(Import_Job& job) {
    const std::string db = "sql:" + job.nss;
    if (!is_folder(job.nss)) {
        const bool made = make_folders(job.nss);
        // If the folders couldn't be made, certutil isn't run; an empty Failure stands in so that
        // one test below handles both cases.
        const auto r = made ? spawn::run(captured({"certutil", "-N", "-d", db, "--empty-password"}))
                            : std::expected<spawn::Result, spawn::Failure>(std::unexpected(spawn::Failure{}));
        if (!r || !r->exit.exited || r->exit.code != 0) {
            job.password.wipe();
            return "The certificate store couldn't be made (are the NSS tools, libnss3-tools, installed?).";
        }
    }
    // Lives until the function returns, so the password file is still there while pk12util runs
    // and is removed on every return after it.
    Private_Folder folder(tagged_name("p12", &job));
    const std::string password_file = folder.path.empty() ? std::string() : folder.at("password");
    // The password goes through a 0600 file, not on the command line, where other processes could
    // see it in the argument list.
    const bool written = !password_file.empty() && write_new(password_file, job.password.view(), 0600);
    job.password.wipe();
    if (!written) return "The certificate couldn't be brought in.";
    const auto r = spawn::run(captured({"pk12util", "-i", job.file, "-d", db, "-w", password_file}));
    if (!r) return "The NSS tools (libnss3-tools) aren't installed.";
    if (r->exit.exited && r->exit.code == 0) return {};
    if (r->err.find("password") != std::string::npos || r->err.find("PASSWORD") != std::string::npos)
        return "That isn't its password.";
    return "The certificate couldn't be brought in: " + std::string(trimmed(r->err));
}

// A missing store means no certificates; unlike import_run, this doesn't create one.
std::vector<Cert> certs_find_run(const std::string& nss) {
    if (!is_folder(nss)) return {};
    return pdfsign::certs(nss);
}

// "/home/a/report.pdf" becomes "/home/a/report (signed).pdf", then "report (signed 2).pdf" and so
// on while the name is taken. The name is only looked for, not reserved.
std::string signed_copy_path(const std::string& path) {
    std::string folder = ".", file = path.empty() ? "." : path;
    if (const std::size_t slash = path.rfind('/'); slash != std::string::npos) {
        // For a file in the root the folder is left empty, since the "/" added below already
        // supplies the root.
        folder = slash == 0 ? "" : path.substr(0, slash);
        file = path.substr(slash + 1);
    }
    if (file.ends_with(".pdf")) file.resize(file.size() - 4);
    if (file.ends_with(".PDF")) file.resize(file.size() - 4);
    std::string dest = folder + "/" + file + " (signed).pdf";
    for (int n = 2; is_there(dest); ++n) dest = folder + "/" + file + " (signed " + std::to_string(n) + ").pdf";
    return dest;
}

// The helper prepares a PDF with a zero-filled gap, the bytes around the gap are signed here, and
// the signature is written into the gap as hex. The password is wiped on every path.
std::string sign_run(Sign_Job& job) {
    if (!job.doc || !job.doc->helper) {
        job.password.wipe();
        return "Documents couldn't make the PDF to sign.";
    }
    pending_send(*job.doc, job.pending);
    const Answer a = helper_ask(job.doc->helper, {"sign", std::to_string(job.page), job.rect, job.name, job.reason,
                                                  job.picture});
    if (a.status != 0) {
        job.password.wipe();
        if (a.status == status_gone) return "Documents couldn't make the PDF to sign.";
        const std::string_view why = trimmed(a.body.text());
        return why.empty() ? "It couldn't be signed." : "It couldn't be signed: " + std::string(why);
    }
    // The range line, then the prepared file: the two signed parts must be the whole file
    // but the reserved run, a "<…>" of zeros with room for the signature.
    const std::string_view body = a.body.text();
    const std::size_t nl = body.find('\n');
    long long r[4] = {-1, -1, -1, -1};
    // Copied to a string because sscanf needs a terminating zero; with no newline it is empty and
    // the file is refused.
    const std::string line(body.substr(0, nl == std::string_view::npos ? 0 : nl));
    const std::string_view file = nl == std::string_view::npos ? std::string_view() : body.substr(nl + 1);
    const long long size = static_cast<long long>(file.size());
    // The four numbers are offset and length of each signed part. If the room were 4 bytes, "0 100
    // 110 40" would fit a 150-byte file: '<' at 100, eight zeros, '>' at 109. The order of the
    // tests matters: the bounds are proved before file is indexed, and r[2] > r[1] + 1 keeps the
    // unsigned gap length from wrapping.
    const bool sound = nl != std::string_view::npos &&
                       std::sscanf(line.c_str(), "%lld %lld %lld %lld", &r[0], &r[1], &r[2], &r[3]) == 4 &&
                       r[0] == 0 && r[1] > 0 && r[2] > r[1] + 1 && r[3] >= 0 && r[2] + r[3] == size &&
                       file[std::size_t(r[1])] == '<' && file[std::size_t(r[2] - 1)] == '>' &&
                       std::size_t(r[2] - r[1] - 2) == 2 * pdfhelper::signature_room &&
                       file.substr(std::size_t(r[1]) + 1, std::size_t(r[2] - r[1] - 2)).find_first_not_of('0') ==
                           std::string_view::npos;
    if (!sound) {
        job.password.wipe();
        return "It couldn't be signed: the PDF reader gave back a broken file.";
    }
    // Both parts leave out the '<' and '>' too, so only bytes outside the gap are signed and
    // filling it later doesn't disturb them.
    const std::string_view parts[] = {file.substr(0, std::size_t(r[1])), file.substr(std::size_t(r[2]))};
    auto der = pdfsign::sign(job.nss, job.cert, job.password.view(), parts);
    job.password.wipe();
    if (!der) {
        if (der.error() == pdfsign::Error::Wrong_Password) return "That isn't the certificate's password.";
        return "It couldn't be signed: " + std::string(pdfsign::error_text(der.error()));
    }
    // The room is counted in signature bytes, each taking two hex digits; a longer one would
    // overwrite '>' and the signed part after it.
    if (der->size() > pdfhelper::signature_room) return "It couldn't be signed: the signature is too long.";
    std::string out(file);
    static constexpr char digits[] = "0123456789abcdef";
    // Byte 0x3a at i = 0 puts '3' at r[1] + 1 and 'a' at r[1] + 2. The file's length must not
    // change, or the offsets would no longer hold; digits left over stay '0'.
    for (std::size_t i = 0; i < der->size(); ++i) {
        const auto b = static_cast<unsigned char>((*der)[i]);
        out[std::size_t(r[1]) + 1 + 2 * i] = digits[b >> 4];
        out[std::size_t(r[1]) + 2 + 2 * i] = digits[b & 15];
    }
    const Over_Error e = write_over(job.dest, {reinterpret_cast<const std::uint8_t*>(out.data()), out.size()});
    return over_message(e, job.dest);
}

// One signature a line, tab-separated: page, four rectangle numbers, status, certificate state,
// escaped signer, time in seconds.
std::vector<Signature> parse_signatures(std::string_view body) {
    std::vector<Signature> out;
    for (std::string_view line : split(body, '\n')) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        const auto f = split(line, '\t');
        // Drops short lines, among them the empty piece after a final newline; extra fields are
        // ignored.
        if (f.size() < 9) continue;
        Signature s;
        s.page = static_cast<int>(leading_integer(f[0]));
        for (int i = 0; i < 4; ++i) s.rect[std::size_t(i)] = std::strtof(std::string(f[std::size_t(i) + 1]).c_str(), nullptr);
        s.status = f[5];
        s.cert = f[6];
        s.signer = unescaped(f[7]);
        s.at = leading_integer(f[8]);
        out.push_back(std::move(s));
    }
    return out;
}

// Checks against a throwaway store holding a copy of the user's certificates. An empty list can
// mean no signatures or a check that couldn't be done.
std::vector<Signature> check_run(const std::string& path, const std::string& password, const std::string& nss,
                                 const void* tag) {
    Private_Folder folder(tagged_name("check", tag));
    if (folder.path.empty()) return {};
    const std::string certs = folder.at("cert9.db");
    // These two aren't written here: they are files an NSS "sql:" store consists of, registered so
    // that the folder can be emptied and removed.
    folder.at("key4.db");
    folder.at("pkcs11.txt");
    // The certificates only: the user's key database is never read.
    if (auto bytes = files::read_file_bytes(nss + "/cert9.db", std::uint64_t{1} << 30))
        (void)write_new(certs, {reinterpret_cast<const char*>(bytes->data()), bytes->size()}, 0644);
    (void)spawn::run(captured({"certutil", "-N", "-d", "sql:" + folder.path, "--empty-password"}));
    Helper_Ref h = helper_start(path, folder.path);
    if (!h) return {};
    (void)helper_ask(h, {"nss", h->nss_seen});
    const Answer opened = password.empty() ? helper_ask(h, {"open", path}) : helper_ask(h, {"open", path, password});
    std::vector<Signature> out;
    if (opened.status == 0) {
        const Answer a = helper_ask(h, {"signatures"});
        if (a.status == 0) out = parse_signatures(a.body.text());
    }
    // The helper is stopped before folder goes out of scope and its store is deleted.
    helper_kill(h);
    return out;
}

// Zero means no bar. The extra lines need at least two signatures: three with details open give
// sigs_row_h + 3 * sigs_line_h, while one gives the single row.
float sigs_bar_height(const State& s) {
    if (!s.doc || s.signatures.empty()) return 0;
    const bool lines = s.sigs_details && s.signatures.size() >= 2;
    return sigs_row_h + (lines ? sigs_line_h * float(s.signatures.size()) : 0);
}

Cmd signatures_check(const Doc_Ref& doc) {
    return veska::job<Msg>(check_work, Check_Job{doc}, {});
}

// The job's half of signatures_check: takes its input, runs the check and posts the result with
// the document it belongs to. The document's address serves as the folder tag.
void check_work(veska::Job& job) {
    std::unique_ptr<Check_Job> in = veska::job_take<Check_Job>(job);
    if (!in || !in->doc) return;
    msg::Signatures_Checked out{.doc = in->doc,
                                .sigs = check_run(in->doc->path, in->doc->password, nss_dir(), in->doc.get())};
    veska::job_post(job, Msg{std::move(out)});
}

// The day is in UTC, whatever the local zone: 86400 gives "2 January 1970". Zero or less means no
// known time and gives an empty string, which signature_words leaves out.
std::string day_words(std::int64_t seconds) {
    if (seconds <= 0) return {};
    static constexpr const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return {};
    return std::to_string(tm.tm_mday) + " " + months[tm.tm_mon] + " " + std::to_string(tm.tm_year + 1900);
}

// The flag says the document is intact, not that the signer is trusted: revoked, expired and
// unknown certificates still give true. A status not known here falls to "couldn't check", so the
// certificate is only looked at once the status is "valid".
Signature_Words signature_words(const Signature& s) {
    const std::string day = day_words(s.at);
    const std::string head = "Signed by " + (s.signer.empty() ? std::string("someone") : s.signer) +
                             (day.empty() ? std::string() : " on " + day);
    if (s.status == "unsigned") return {"A place for a signature that hasn't been signed.", false};
    if (s.status == "changed") return {head + ". The document has been changed since it was signed.", false};
    if (s.status == "invalid") return {head + ". The signature isn't valid.", false};
    if (s.status != "valid") return {head + ". Documents couldn't check the signature.", false};
    if (s.cert == "trusted") return {head + " — intact, with a certificate this computer trusts.", true};
    if (s.cert == "revoked") return {head + " — intact, but its certificate has been withdrawn.", true};
    if (s.cert == "expired") return {head + " — intact, though its certificate has since expired.", true};
    return {head + " — intact, though its certificate isn't from anyone this computer trusts.", true};
}

// A single signature speaks for itself. Otherwise one bad one spoils the lot: two with one changed
// give "This PDF has 2 signatures, not all of them good." and false.
Signature_Words signatures_summary(const std::vector<Signature>& sigs) {
    if (sigs.size() == 1) return signature_words(sigs[0]);
    bool good = true;
    for (const Signature& s : sigs) good = good && signature_words(s).good;
    return {"This PDF has " + std::to_string(sigs.size()) + " signatures" +
                (good ? "." : ", not all of them good."),
            good};
}

}  // namespace veska_documents
