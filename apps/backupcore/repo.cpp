// Opening a repository, its locks, its key files and its index.
#include "apps/backupcore/internal.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>

namespace backupcore {

std::string_view error_name(Error e) {
    static constexpr std::string_view names[] = {"None",         "Not_A_Backup", "Newer_Format", "Wrong_Secret",
                                                 "Locked",       "Damaged",      "Write_Failed", "Read_Failed",
                                                 "Cancelled",    "Not_Found",    "Already_There"};
    auto i = std::size_t(e);
    return i < std::size(names) ? names[i] : "Unknown";
}

Repo::~Repo() {
    unlock_writes(*this);
    wipe(enc.b.data(), enc.b.size());
    wipe(idk.b.data(), idk.b.size());
}

void set_why(Repo& repo, const char* format, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    repo.why = buf;
}

static std::optional<Config> read_config(const std::string& folder) {
    auto bytes = read_file(join(folder, "config"), 1 << 20);
    if (!bytes) return std::nullopt;
    return parse_config(as_text(*bytes));
}

bool is_backup(const std::string& folder) {
    auto c = read_config(folder);
    return c && c->format == "tanvo-backup";
}

std::expected<Repo_Ptr, Error> open(const std::string& folder) {
    auto c = read_config(folder);
    if (!c || c->format != "tanvo-backup") return std::unexpected(Error::Not_A_Backup);
    if (c->version > 1) return std::unexpected(Error::Newer_Format);
    auto repo = std::make_unique<Repo>();
    repo->path = folder;
    repo->config = std::move(*c);
    return repo;
}

void repo_close(Repo_Ptr& repo) { repo.reset(); }

std::expected<Repo_Ptr, Error> new_repo(const std::string& folder) {
    for (const char* sub : {"keys", "snapshots", "index", "packs", "locks", "tools"})
        if (!make_dirs(join(folder, sub))) return std::unexpected(Error::Write_Failed);
    auto repo = std::make_unique<Repo>();
    repo->path = folder;
    repo->config = {"tanvo-backup", 1, random_hex(16), rfc3339(now_ns() / 1000000000), 524288, 1048576, 8388608};
    random_bytes(repo->enc.b);
    random_bytes(repo->idk.b);
    repo->unlocked = true;
    repo_ready(*repo);
    return repo;
}

bool write_config(const Repo& repo) {
    return write_atomic(join(repo.path, "config"), as_bytes(config_json(repo.config)));
}

// ---- locks ----------------------------------------------------------------------

std::string host_name() {
    utsname u{};
    if (uname(&u) != 0) return "computer";
    return std::string(u.nodename, strnlen(u.nodename, sizeof u.nodename));
}

Lock_Info lock_info_now() {
    std::int64_t secs = now_ns() / 1000000000;
    return {host_name(), std::int64_t(getpid()), rfc3339(secs), secs};
}

bool lock_is_stale(const std::string& path) {
    auto bytes = read_file(path, 1 << 16);
    if (!bytes) return false;
    auto info = parse_lock(as_text(*bytes));
    if (!info) return true;
    if (info->host == host_name()) {
        if (info->pid <= 0 || info->pid > INT32_MAX) return true;
        return ::kill(pid_t(info->pid), 0) != 0 && errno == ESRCH;
    }
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return false;
    return now_ns() / 1000000000 - st.st_mtim.tv_sec >= 10801;
}

// Writes an exclusively created file: None, Locked when the name is taken, or
// Write_Failed.
static Error create_with(const std::string& path, const std::string& text) {
    if (!fault_step()) return Error::Write_Failed;
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd) return errno == EEXIST ? Error::Locked : Error::Write_Failed;
    if (!write_all(fd.fd, as_bytes(text))) {
        fsync(fd.fd);
        fd.reset();
        ::unlink(path.c_str());
        return Error::Write_Failed;
    }
    fsync(fd.fd);
    return Error::None;
}

// Puts a lock file in place whole, so that no rival ever reads it half written (and
// takes it for stale): written beside its name, then linked to it, which fails when
// the name is taken. Where links aren't supported, an exclusive create at the name.
static Error place_lock(const std::string& path, const std::string& text) {
    std::string beside = path + "." + random_hex(8) + ".tmp";
    if (Error e = create_with(beside, text); e != Error::None) return Error::Write_Failed;
    int rc = fault_step() ? ::link(beside.c_str(), path.c_str()) : (errno = EIO, -1);
    int err = errno;
    ::unlink(beside.c_str());
    if (rc == 0) return Error::None;
    if (err == EEXIST) return Error::Locked;
    if (err == EPERM || err == ENOTSUP || err == ENOSYS || err == EMLINK) return create_with(path, text);
    return Error::Write_Failed;
}

Error lock_writes(Repo& repo) {
    std::string path = join(join(repo.path, "locks"), "writer.json");
    std::string text = lock_json(lock_info_now());
    Error e = place_lock(path, text);
    if (e == Error::Locked) {
        // Judging a lock stale and removing it is one step for the processes of this
        // computer, so two of them can't both remove a lock and both win.
        Fd dir(::open(join(repo.path, "locks").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir) flock(dir.fd, LOCK_EX);
        if (!lock_is_stale(path)) return Error::Locked;
        ::unlink(path.c_str());
        e = place_lock(path, text);
    }
    if (e != Error::None) return e;
    repo.lock_path = path;
    repo.lock_text = text;
    repo.lock_touched = now_ns();
    return Error::None;
}

void unlock_writes(Repo& repo) {
    if (repo.lock_path.empty()) return;
    // Only our own lock is removed: another computer may have taken a lock it
    // thought stale, and its file must stay.
    if (lock_still_mine(repo)) ::unlink(repo.lock_path.c_str());
    repo.lock_path.clear();
    repo.lock_text.clear();
}

void refresh_lock(Repo& repo) {
    if (repo.lock_path.empty()) return;
    std::int64_t now = now_ns();
    if (now - repo.lock_touched <= 600000000000) return;
    utimensat(AT_FDCWD, repo.lock_path.c_str(), nullptr, 0);
    repo.lock_touched = now;
}

bool lock_still_mine(Repo& repo) {
    if (repo.lock_path.empty()) return false;
    auto bytes = read_file(repo.lock_path, 1 << 16);
    return bytes && as_text(*bytes) == repo.lock_text;
}

bool someone_reading(Repo& repo) {
    std::string locks = join(repo.path, "locks");
    bool live = false;
    for (auto& name : list_names(locks)) {
        if (!name.starts_with("reading-") || !name.ends_with(".json")) continue;
        std::string path = join(locks, name);
        if (lock_is_stale(path))
            remove_file(path);
        else
            live = true;
    }
    return live;
}

std::string take_reading(Repo& repo) {
    std::string name = "reading-" + random_hex(8) + ".json";
    if (!write_atomic(join(join(repo.path, "locks"), name), as_bytes(lock_json(lock_info_now())))) return {};
    return name;
}

void let_go_reading(Repo& repo, const std::string& name) {
    if (!name.empty()) remove_file(join(join(repo.path, "locks"), name));
}

// ---- key files ------------------------------------------------------------------

std::optional<Key_File> read_key_file(const Repo& repo, std::string_view name) {
    if (name.size() <= 4 || !name.ends_with(".json") || name.find('/') != std::string_view::npos)
        return std::nullopt;
    auto bytes = read_file(join(join(repo.path, "keys"), name), 1 << 16);
    if (!bytes) return std::nullopt;
    return parse_key_file(as_text(*bytes));
}

static Secret master_of(const Repo& repo) {
    Secret m(64);
    std::memcpy(m.data(), repo.enc.b.data(), 32);
    std::memcpy(m.data() + 32, repo.idk.b.data(), 32);
    return m;
}

std::optional<std::string> add_key_file(Repo& repo, Key_Kind kind, Byte_View secret, const Kdf_Params& params) {
    std::string name = random_hex(8) + ".json";
    Key_File k;
    k.created = rfc3339(now_ns() / 1000000000);
    k.host = host_name();
    Key32 kek;
    if (kind == Key_Kind::Machine) {
        if (secret.size() != 32) return std::nullopt;
        k.kind = "machine";
        k.kdf = "none";
        std::memcpy(kek.b.data(), secret.data(), 32);
    } else {
        k.kind = kind == Key_Kind::Password ? "password" : "recovery";
        k.kdf = "argon2id";
        k.memory_kib = params.memory_kib;
        k.passes = params.passes;
        k.lanes = params.lanes;
        Bytes salt(16);
        random_bytes(salt);
        k.salt = b64(salt);
        auto derived = derive_kek(secret, salt, k.memory_kib, k.passes, k.lanes);
        if (!derived) return std::nullopt;
        kek = *derived;
    }
    std::string aad = key_aad(repo, name);
    Secret master = master_of(repo);
    Bytes wrapped(64 + seal_overhead);
    seal_into(kek, as_bytes(aad), master, wrapped);
    k.wrapped = b64(wrapped);
    if (!write_atomic(join(join(repo.path, "keys"), name), as_bytes(key_file_json(k)))) return std::nullopt;
    return name;
}

static void take_master(Repo& repo, const Secret& master) {
    std::memcpy(repo.enc.b.data(), master.data(), 32);
    std::memcpy(repo.idk.b.data(), master.data() + 32, 32);
    repo.unlocked = true;
    repo_ready(repo);
}

bool unlock_with(Repo& repo, Byte_View secret, std::uint8_t kinds) {
    for (auto& name : list_names(join(repo.path, "keys"))) {
        auto k = read_key_file(repo, name);
        if (!k || k->kdf != "argon2id") continue;
        std::uint8_t cls = k->kind == "password" ? Unlock_Password : Unlock_Other;
        if (!(kinds & cls)) continue;
        auto salt = unb64(k->salt);
        auto wrapped = unb64(k->wrapped);
        if (!salt || !wrapped) continue;
        auto kek = derive_kek(secret, *salt, k->memory_kib, k->passes, k->lanes);
        if (!kek) continue;
        auto master = unwrap_keys(*kek, key_aad(repo, name), *wrapped);
        if (!master) continue;
        take_master(repo, *master);
        return true;
    }
    return false;
}

Error unlock_machine(Repo& repo, const Key32& machine_key) {
    for (auto& name : list_names(join(repo.path, "keys"))) {
        auto k = read_key_file(repo, name);
        if (!k || k->kind != "machine") continue;
        auto wrapped = unb64(k->wrapped);
        if (!wrapped) continue;
        auto master = unwrap_keys(machine_key, key_aad(repo, name), *wrapped);
        if (!master) continue;
        take_master(repo, *master);
        load_index(repo);
        return Error::None;
    }
    return Error::Wrong_Secret;
}

// ---- index ----------------------------------------------------------------------

void put_entry(Bytes& out, const Pack_Entry& e) {
    out.push_back(e.kind);
    out.insert(out.end(), e.id.begin(), e.id.end());
    put_u32(out, e.offset);
    put_u32(out, e.length);
    put_u32(out, e.raw_len);
}

std::optional<Pack_Entry> read_entry(Byte_View bytes, std::size_t& pos) {
    if (pos > bytes.size() || bytes.size() - pos < 45 || bytes[pos] >= 2) return std::nullopt;
    const std::uint8_t* p = bytes.data() + pos;
    Pack_Entry e;
    e.kind = p[0];
    std::memcpy(e.id.data(), p + 1, 32);
    e.offset = le32(p + 33);
    e.length = le32(p + 37);
    e.raw_len = le32(p + 41);
    pos += 45;
    return e;
}

std::uint32_t pack_number(Repo& repo, const Id& pack) {
    auto it = repo.pack_numbers.find(pack);
    if (it != repo.pack_numbers.end()) return it->second;
    auto n = std::uint32_t(repo.packs.size());
    repo.packs.push_back(pack);
    repo.pack_numbers.emplace(pack, n);
    return n;
}

void load_index(Repo& repo) {
    repo.index.clear();
    repo.packs.clear();
    repo.pack_numbers.clear();
    repo.index_files.clear();
    std::string folder = join(repo.path, "index");
    auto names = list_names(folder);
    std::sort(names.begin(), names.end());
    for (auto& name : names) {
        if (is_tmp_name(name)) continue;
        auto file = read_file(join(folder, name));
        std::optional<Bytes> plain;
        if (file) plain = unseal_file(repo, "index:" + name, *file);
        if (!plain) {
            set_why(repo, "an index file doesn't open: %s", name.c_str());
            continue;
        }
        Byte_View b = *plain;
        std::size_t pos = 1;
        bool ok = b.size() >= 5 && b[0] == 1;
        std::uint32_t packs = 0;
        if (ok) ok = (packs = *get_u32(b, pos), true);
        for (std::uint32_t p = 0; ok && p < packs; ++p) {
            if (b.size() - pos < 36) {
                ok = false;
                break;
            }
            Id pack{};
            std::memcpy(pack.data(), b.data() + pos, 32);
            pos += 32;
            std::uint32_t n = *get_u32(b, pos);
            std::uint32_t number = pack_number(repo, pack);
            for (std::uint32_t i = 0; i < n; ++i) {
                auto e = read_entry(b, pos);
                if (!e) {
                    ok = false;
                    break;
                }
                repo.index.try_emplace(e->id, Loc{number, e->offset, e->length, e->raw_len, e->kind});
            }
        }
        if (!ok) set_why(repo, "an index file is damaged: %s", name.c_str());
        repo.index_files.push_back(name);
    }
}

std::optional<std::string> write_index(Repo& repo, const std::vector<Id>& packs,
                                       const std::vector<std::vector<Pack_Entry>>& entries) {
    Bytes index{1};
    put_u32(index, std::uint32_t(packs.size()));
    for (std::size_t i = 0; i < packs.size(); ++i) {
        index.insert(index.end(), packs[i].begin(), packs[i].end());
        put_u32(index, std::uint32_t(entries[i].size()));
        for (auto& e : entries[i]) put_entry(index, e);
    }
    std::string name = random_hex(16);
    Bytes sealed = seal_file(repo, "index:" + name, index);
    if (!write_atomic(join(join(repo.path, "index"), name), sealed)) return std::nullopt;
    repo.index_files.push_back(name);
    return name;
}

std::vector<std::string> record_names(const Repo& repo) {
    std::vector<std::string> out;
    for (auto& n : list_names(join(repo.path, "snapshots")))
        if (!is_tmp_name(n)) out.push_back(std::move(n));
    return out;
}

}  // namespace backupcore
