// Reading a window's location: the listing job, its request, and the two reads of a real
// folder (names only, and whole with sizes and times).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "apps/veska_files/listing/entry.hpp"
#include "veska/run/job.hpp"

struct archive;  // libarchive's reader

namespace veska_files {

// A folder this large (or on a network mount) gets a names-only result first.
inline constexpr std::size_t partial_at = 1500;

// How long one gio run may take for the network's servers and for a URI.
inline constexpr std::chrono::milliseconds gio_network_deadline{8000}, gio_uri_deadline{12000};
struct Gio_Deadlines {
    std::chrono::milliseconds network = gio_network_deadline, uri = gio_uri_deadline;
};

struct Load_Request {
    std::int64_t seq = 0;
    std::string path;
    std::int64_t win = 0;
    // When the path is not an existing folder, list this one instead (a window opened on
    // a path that the UI thread did not check); empty: report the error.
    std::string fallback;
    Gio_Deadlines gio;
};

// The stop flag is there and set.
inline bool stopped(const std::atomic<bool>* stop) {
    return stop && stop->load(std::memory_order_relaxed);
}

struct Read_Result {
    std::vector<File_Entry> entries;
    std::string err;  // "Can't read %s: %v"; empty on success
};
// The whole folder, links not followed; stops early (with what it has) when `stop` is set.
Read_Result read_entries(const std::string& folder, const std::atomic<bool>* stop = nullptr);
// Names and folder marks from the directory records alone; false when it cannot be opened.
bool read_names(const std::string& folder, std::vector<File_Entry>& out, const std::atomic<bool>* stop = nullptr);
// The names of the folder's ".hidden" (a regular file, capped, never a FIFO).
std::unordered_set<std::string> hidden_names(const std::string& folder);
// The words of an errno: "Permission denied", "No such file or directory".
std::string error_words(int code);
// The bytes free to an ordinary user on the file system holding the path.
bool disk_usage(const std::string& path, float& used_frac, std::int64_t& total, std::int64_t& avail);

// The places that are not folders (listing/virtual.cpp). The recently used files: the
// newest recent_most that exist. The network: the mounted shares, then the servers gio
// sees (asked twice, 1.2 s apart, when none answer). A URI: its children as gio lists
// them, mounted anonymously and asked again when nothing came; a bare "smb://host" that
// lists nothing asks for a sign-in.
inline constexpr std::size_t recent_most = 200;
std::vector<File_Entry> recent_entries();
// The servers in the output of "gio list -a standard::target-uri network:///".
std::vector<File_Entry> parse_net_servers(std::string_view out);
std::vector<File_Entry> network_entries(const std::atomic<bool>* stop = nullptr,
                                        std::chrono::milliseconds deadline = gio_network_deadline);
// The children in the output of "gio list" of `uri`, each leading to a "uri:" place.
std::vector<File_Entry> parse_gio_list(std::string_view uri, std::string_view out);
bool bare_smb_server(std::string_view uri);
struct Uri_Listing {
    std::vector<File_Entry> entries;
    bool needs_auth = false;
};
Uri_Listing uri_entries(const std::string& uri, const std::atomic<bool>* stop = nullptr,
                        std::chrono::milliseconds deadline = gio_uri_deadline);
// A member's name made safe to show or write (listing/archive.cpp): empty and "." parts
// dropped (a leading "/" too), so the name is relative. Refuse: a ".." part or a NUL, the
// member would land elsewhere; Skip: nothing left, or the "__MACOSX" folder's metadata.
enum class Name_Verdict : std::uint8_t { Ok, Skip, Refuse };
struct Clean_Name {
    std::string name;  // empty unless Ok
    Name_Verdict verdict = Name_Verdict::Ok;
};
Clean_Name arc_clean_name(std::string_view raw);
// A file name around its archive extension: "photos.tar.gz" is "photos" and ".tar.gz",
// "my.tar.files.zip" "my.tar.files" and ".zip", ".bashrc" has none. Case is kept.
struct Name_Split {
    std::string stem, ext;
};
Name_Split arc_split_ext(std::string_view name);
// libarchive's words for the reader's or writer's failure, first letter upper-cased; the
// fallback when it has none.
std::string arc_err(archive* a, std::string_view fallback);
// For its life, this thread's character-type locale is "C.UTF-8", so libarchive reads and
// writes member names as UTF-8; the previous one comes back after (other threads keep theirs).
struct Utf8_Names {
    Utf8_Names();
    ~Utf8_Names();
    Utf8_Names(const Utf8_Names&) = delete;
    Utf8_Names& operator=(const Utf8_Names&) = delete;
    void* prev = nullptr;
    void* made = nullptr;
};
// The index of an archive (listing/archive.cpp): every item by its full path inside, the
// folders it only implies among them; or the sentence saying why it can't be read. It is
// kept (for a few archives) until the file's time or size changes.
struct Arc_Item {
    std::string path;
    bool is_dir = false;
    std::int64_t size = 0, mtime = 0;
};
struct Arc_Index {
    std::vector<Arc_Item> items;
    std::string err;
};
// The index with the lock of the kept indexes held: read it, then let the lock go.
struct Arc_Held {
    std::unique_lock<std::mutex> lock;
    const Arc_Index* index = nullptr;
};
Arc_Held arc_index_lock(const std::string& archive);
// The data of the entry libarchive's reader `a` stands on written to `dest`, a new file
// (0600; never an existing file or a link), each block at its offset. Data beyond `limit`
// gives false, or with `keep_head` the file cut at the limit and true. False as well when
// the file can't be made or written, or the data can't be read, or when `stopped` (asked
// after each block) says so.
bool arc_look_write(archive* a, const std::string& dest, std::int64_t limit, bool keep_head,
                    const std::function<bool()>* stopped = nullptr);
// One reading of the archive for the members asked for (inner paths): the first entry of
// each that is a regular, unencrypted file (at most `limit` long unless `keep_head`) is
// written to a scratch file in a new private folder, named by its index and a plain
// extension only, and handed to `use` with its index; the file is removed right after and
// the folder at the end. Stops early once `stop` is set. False when the archive can't be
// opened or no scratch folder made.
bool arc_members_out(const std::string& archive_file, const std::vector<std::string>& members, std::int64_t limit,
                     bool keep_head, const std::atomic<bool>* stop,
                     const std::function<void(std::size_t, const std::string&)>& use);
// What taking a member out may be given: libarchive's passphrase callback with its data
// (without one a member locked with a password is not read), and a question asked after
// each block written (true: stop).
struct Member_Hooks {
    const char* (*pass)(archive*, void*) = nullptr;
    void* pass_data = nullptr;
    std::function<bool()> stopped;
};
// One member (an inner path) taken out whole to `dest`, a new file (0600; never an existing
// file or a link): the first entry of that name, when it is a plain file. A file half
// written is removed.
enum class Take_Out : std::uint8_t { Done, Missing, Not_A_File, Locked, Unreadable, Not_Written, Stopped };
Take_Out arc_member_to(const std::string& archive_file, const std::string& member, const std::string& dest,
                       const Member_Hooks* hooks);
// The items of the folder an "archive:" location names, or the error text.
void archive_entries(const std::string& location, std::vector<File_Entry>& out, std::string& err);

namespace msg {
struct Loaded;
}
// Fills the entries (and the error text) of a virtual place the listing job was asked for.
void list_virtual(msg::Loaded& done, const Gio_Deadlines& gio, const std::atomic<bool>* stop);

// The listing job: posts Loaded (a partial one first for large or network folders).
void load_work(veska::Job& job);

}  // namespace veska_files
