/*
 * Keeps the table of speech models, says which ones are installed and downloads what is missing.
 * The table sits behind one mutex and is handed out as a shared pointer, so a reader keeps its own
 * table even if another is put in place meanwhile. A download runs from the list of lacking files
 * through curl, a size check and a digest check to a rename, one file after another. Readiness
 * goes by the size on disk alone, so the digest check before the rename is what vouches for the
 * contents. Any other table has to be put in place before these calls are made.
 */
#include "apps/speechcore/speechcore.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "apps/conf/conf.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace speechcore {

namespace {

// The folder an XDG variable names when it is set, not empty and absolute; else HOME's.
Model_Table published() {
    // The whisper.cpp models and the voice-activity model as their publishers distribute them.
    Model_Table t;
    // The order matters: callers name a model by its place here, so index 0 is tiny.en and 2 is
    // small. File, size and digest belong together, as a file whose size or digest differs is
    // thrown away after the download.
    t.models = {{
        {"tiny.en", "Quick", "English · 78 MB · rough", "ggml-tiny.en.bin",
         "/ggerganov/whisper.cpp/resolve/main/ggml-tiny.en.bin",
         "921e4cf8686fdd993dcd081a5da5b6c365bfde1162e72b08d75ac75289920b1f", 77704715, "en"},
        {"base.en", "Balanced", "English · 148 MB", "ggml-base.en.bin",
         "/ggerganov/whisper.cpp/resolve/main/ggml-base.en.bin",
         "a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002", 147964211, "en"},
        {"small", "Best", "Many languages · 488 MB · slower", "ggml-small.bin",
         "/ggerganov/whisper.cpp/resolve/main/ggml-small.bin",
         "1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b", 487601967, "auto"},
    }};
    t.voice_finder = {"silero",
                      "Silero voice detector",
                      "",
                      "ggml-silero-v6.2.0.bin",
                      "/ggml-org/whisper-vad/resolve/main/ggml-silero-v6.2.0.bin",
                      "2aa269b785eeb53a82983a20501ddf7c1d9c48e33ab63a41391ac6c9f7fb6987",
                      885098,
                      ""};
    t.base_url = "https://huggingface.co";
    return t;
}

std::mutex table_lock;
// Call it only with `table_lock` held: it hands out the slot itself, which `use_models` assigns
// to.
std::shared_ptr<const Model_Table>& table_slot() {
    static std::shared_ptr<const Model_Table> slot = std::make_shared<const Model_Table>(published());
    return slot;
}
std::shared_ptr<const Model_Table> table() {
    std::lock_guard hold(table_lock);
    return table_slot();
}

// The file's size; -1 when it can't be examined.
std::int64_t size_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return st.st_size;
}

// Without a callback the answer is no, so default hooks mean a run that can't be stopped.
bool stopped(const Fetch_Hooks& h) {
    return h.stopped && h.stopped(h.ctx);
}

std::string base_url(const Model_Table& t) {
    std::string v = xdg::env("TANVO_SPEECH_URL");
    return v.empty() ? t.base_url : v;
}

// Waiting after the kill reaps the child, so no zombie stays and curl is gone before the caller
// unlinks its ".part" file. A wait broken by a signal is tried again; any other error ends the
// loop.
void kill_and_wait(pid_t pid) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// One file of the download; empty when it is in place.
std::string fetch_one(const Speech_Model& m, const std::string& base, std::int64_t done, std::int64_t total,
                      const Fetch_Hooks& hooks) {
    // The ".part" file lies in the same folder as the final one, so the rename never has to cross
    // file systems.
    const std::string final_path = model_path(m), part = final_path + ".part";
    ::unlink(part.c_str());  // nothing is resumed
    // With -f curl exits with 22 on an HTTP error instead of saving the error page, and -L follows
    // redirects.
    spawn::Options o{.argv = {"curl", "-fsSL", "--retry", "2", "--connect-timeout", "20", "-o", part, base + m.path},
                     .out = spawn::Output::Null,
                     .err = spawn::Output::Null};
    auto child = spawn::start(o);
    if (!child) return "the download couldn't be started (is curl installed?)";
    const pid_t pid = child->pid;
    int status = 0;
    for (;;) {
        // WNOHANG gives 0 while curl still runs; the loop then sleeps, asks `stopped` and reports
        // progress. An interrupted call counts as still running.
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) {
            kill_and_wait(pid);
            ::unlink(part.c_str());
            return "the download stopped";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        if (stopped(hooks)) {
            kill_and_wait(pid);
            ::unlink(part.c_str());
            return std::string(fetch_cancelled);
        }
        // Until curl has made the file its size is -1 and nothing is reported. `done` adds the
        // files already fetched: with the 885098-byte voice finder in place, tiny.en starts from
        // 885098 of 78589813.
        if (std::int64_t got = size_of(part); got >= 0 && hooks.progress) hooks.progress(hooks.ctx, got + done, total);
    }
    spawn::Exit e = spawn::exit_of(status);
    if (!e.exited || e.code != 0) {
        ::unlink(part.c_str());
        return curl_failure(spawn::shell_code(e));
    }
    std::optional<std::string> digest;
    // The size comes first because it is cheap: a file of the wrong length is never hashed, and
    // its empty digest fails the next test.
    if (size_of(part) == m.size) digest = file_sha256(part, hooks);
    if (!digest || *digest != m.sha256) {
        ::unlink(part.c_str());
        // An empty digest can also mean that hashing was stopped, so the hook is asked again to
        // tell a cancel from a wrong file.
        return stopped(hooks) ? std::string(fetch_cancelled) : "the file that came wasn't the right one, so it wasn't kept";
    }
    if (std::rename(part.c_str(), final_path.c_str()) != 0) {
        ::unlink(part.c_str());
        return "it couldn't be saved";
    }
    return {};
}

}  // namespace

const Model_Table& published_models() {
    static const Model_Table t = published();
    return t;
}

std::shared_ptr<const Model_Table> models() {
    return table();
}

void use_models(Model_Table t) {
    std::lock_guard hold(table_lock);
    table_slot() = std::make_shared<const Model_Table>(std::move(t));
}

std::string speech_dir() {
    return xdg::data_home() + "/tanvo/speech";
}

std::string model_path(const Speech_Model& m) {
    return speech_dir() + "/" + m.file;
}

// A missing file has size -1, which matches no table entry.
bool model_ready(const Speech_Model& m) {
    return size_of(model_path(m)) == m.size;
}

bool speech_ready(int index) {
    if (index < 0 || index >= model_count) return false;
    // Both checks use one table, even if `use_models` runs between them.
    std::shared_ptr<const Model_Table> t = table();
    return model_ready(t->models[std::size_t(index)]) && model_ready(t->voice_finder);
}

void remove_models(std::span<const int> keep) {
    std::shared_ptr<const Model_Table> t = table();
    std::vector<std::string> kept;
    for (int i : keep)
        if (i >= 0 && i < model_count) kept.push_back(t->models[std::size_t(i)].file);
    if (!kept.empty()) kept.push_back(t->voice_finder.file);
    std::error_code ec;
    // A missing folder sets `ec` and gives an empty range, so there is simply nothing to delete.
    for (const auto& e : std::filesystem::directory_iterator(speech_dir(), ec)) {
        const std::string name = e.path().filename().string();
        // Names are compared whole, so the ".part" file of a kept model goes too.
        if (name.size() < 5 || !name.starts_with("ggml-") || std::ranges::find(kept, name) != kept.end()) continue;
        std::error_code rm;
        std::filesystem::remove(e.path(), rm);
    }
}

std::string config_path(std::string_view name) {
    return conf::config_path(name);
}

std::string curl_failure(int code) {
    switch (code) {
        // In curl's numbering these are failures to resolve the proxy or host, to connect, to
        // finish in time and to set up TLS.
        case 5:
        case 6:
        case 7:
        case 28:
        case 35:
            return "Hugging Face couldn't be reached — is the computer online?";
        case 22:
            return "Hugging Face didn't have it (the download failed)";
        case 23:
            return "it couldn't be saved — is the disk full?";
        default:
            return "the download failed (curl " + std::to_string(code) + ")";
    }
}

std::vector<Speech_Model> fetch_list(const Model_Table& t, int index) {
    std::vector<Speech_Model> out;
    if (index < 0 || index >= model_count) return out;
    // The voice finder goes first, so a retry after a failed model finds it in place and skips it.
    for (const Speech_Model* m : {&t.voice_finder, &t.models[std::size_t(index)]})
        if (size_of(model_path(*m)) != m->size) out.push_back(*m);
    return out;
}

std::string fetch(int index, const Fetch_Hooks& hooks) {
    std::shared_ptr<const Model_Table> t = table();
    std::error_code ec;
    std::filesystem::create_directories(speech_dir(), ec);  // a failure shows below
    std::vector<Speech_Model> list = fetch_list(*t, index);
    std::int64_t total = 0, done = 0;
    // Only the lacking files count, so progress runs from 0 to what this call really fetches.
    for (const Speech_Model& m : list) total += m.size;
    const std::string base = base_url(*t);
    for (const Speech_Model& m : list) {
        if (std::string why = fetch_one(m, base, done, total, hooks); !why.empty()) return why;
        done += m.size;  // what arrived stays, so a second try fetches only the rest
    }
    return {};
}

std::optional<std::string> file_sha256(const std::string& path, const Fetch_Hooks& hooks) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::unique_ptr<unsigned char[]> block(new unsigned char[hash_block]);
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
    // The size taken at the start sets the length. An empty file skips the loop and yields the
    // digest of no bytes.
    for (off_t left = st.st_size; ok && left > 0;) {
        if (stopped(hooks)) {
            ok = false;
            break;
        }
        ssize_t n = ::read(fd, block.get(), hash_block);
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 here means that the file became shorter since `fstat`, so no digest is
        // given.
        if (n <= 0) {
            ok = false;
            break;
        }
        ok = EVP_DigestUpdate(ctx.get(), block.get(), std::size_t(n)) == 1;
        left -= n;
    }
    ::close(fd);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    // `ok` is tested first, as it is false when the context couldn't be made.
    if (!ok || EVP_DigestFinal_ex(ctx.get(), md, &len) != 1) return std::nullopt;
    std::string hex;
    for (unsigned i = 0; i < len; ++i) {
        // Two digits and the closing zero.
        char two[3];
        std::snprintf(two, sizeof two, "%02x", md[i]);
        hex += two;
    }
    return hex;
}

}  // namespace speechcore
