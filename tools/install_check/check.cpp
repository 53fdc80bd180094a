#include "tools/install_check/check.hpp"

#include <elf.h>
#include <fcntl.h>
#include <glob.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "apps/appdb/exec.hpp"
#include "sys/files/ini.hpp"
#include "sys/files/small_file.hpp"
#include "sys/prefix/prefix.hpp"
#include "sys/spawn/spawn.hpp"

namespace installcheck {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t entry_max = 1u << 20;

bool executable(const fs::path& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// Whether the prefix's bin holds the program a command names, by its file name (a path in
// a configured file is that of the prefix the tree was configured with, which a staged
// install is not at).
bool in_bin(const fs::path& root, std::string_view command_word) {
    const std::string name = fs::path(command_word).filename().string();
    return !name.empty() && executable(root / prefix::bin_folder() / name);
}

// The program an Exec line starts: its first word, or why there is none.
std::expected<std::string, std::string> exec_program(std::string_view exec) {
    auto words = appdb::exec_words(exec);
    if (!words || words->empty()) return std::unexpected("an Exec line that can't be read: " + std::string(exec));
    return words->front().text;
}

// Icons of the prefix's hicolor theme named `name`, in any of its size folders.
bool icon_installed(const fs::path& root, std::string_view name) {
    const fs::path theme = root / prefix::share_folder() / "icons/hicolor";
    std::error_code ec;
    for (const auto& size : fs::directory_iterator(theme, ec)) {
        for (std::string_view ext : {".svg", ".png"}) {
            std::string file = std::string(name) + std::string(ext);
            if (fs::is_regular_file(size.path() / "apps" / file, ec)) return true;
        }
    }
    return false;
}

// An application's entry passes desktop-file-validate; a session entry is checked by what
// login screens read of it (desktop-file-validate refuses its DesktopNames key).
enum class Entry_Kind : std::uint8_t { Application, Session };

void check_entry(const fs::path& root, const fs::path& entry, Entry_Kind kind, std::vector<std::string>& out) {
    const std::string rel = fs::relative(entry, root).string();
    if (kind == Entry_Kind::Application) {
        auto v = spawn::run({.argv = {"desktop-file-validate", entry.string()},
                             .out = spawn::Output::Capture,
                             .err = spawn::Output::Capture});
        if (!v) {
            out.push_back(rel + ": desktop-file-validate couldn't run (" + spawn::failure_text(v.error()) + ")");
        } else if (!v->exit.exited || v->exit.code != 0) {
            std::string why = v->out + v->err;
            while (!why.empty() && why.back() == '\n') why.pop_back();
            out.push_back(rel + ": desktop-file-validate refuses it: " + why);
        }
    }
    bool ok = false;
    const std::string text = files::read_small_file(entry.string(), entry_max, &ok);
    if (!ok) {
        out.push_back(rel + ": can't be read");
        return;
    }
    const fs::path bin = root / prefix::bin_folder();
    bool named = false, started = false;
    for (const files::Ini_Line& line : files::ini_parse(text)) {
        const bool main = line.section == "Desktop Entry";
        if (!main && !line.section.starts_with("Desktop Action ")) continue;
        if (main && line.key == "Name" && !line.value.empty()) named = true;
        if (main && line.key == "Exec") started = true;
        if (line.key == "Exec" || line.key == "TryExec") {
            auto program = line.key == "Exec" ? exec_program(line.value) : std::string(line.value);
            if (!program) {
                out.push_back(rel + ": " + program.error());
            } else if (program->find('/') != std::string::npos) {
                out.push_back(rel + ": its " + std::string(line.key) + " names " + *program +
                              " by a path rather than a program of the prefix's " + std::string(prefix::bin_folder()));
            } else if (!executable(bin / *program)) {
                out.push_back(rel + ": its " + std::string(line.key) + " names " + *program + ", which is not in " +
                              std::string(prefix::bin_folder()));
            }
        } else if (line.key == "Icon" && main) {
            if (!icon_installed(root, line.value))
                out.push_back(rel + ": its icon " + std::string(line.value) + " is not in " +
                              std::string(prefix::share_folder()) + "/icons/hicolor");
        }
    }
    if (kind == Entry_Kind::Session && (!named || !started))
        out.push_back(rel + ": a session entry needs a Name and an Exec");
}

// The session entries a login screen lists: the desktop's two there, and every one valid.
void check_sessions(const fs::path& root, std::vector<std::string>& out) {
    const fs::path dir = root / prefix::share_folder() / prefix::sessions_folder;
    for (std::string_view id : prefix::sessions) {
        const fs::path e = dir / (std::string(id) + ".desktop");
        if (!fs::is_regular_file(e))
            out.push_back("the session entry " + fs::relative(e, root).string() + " is missing");
    }
    std::error_code ec;
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".desktop") entries.push_back(e.path());
    std::ranges::sort(entries);
    for (const fs::path& e : entries) check_entry(root, e, Entry_Kind::Session, out);
}

// greetd's configurations: each there, its default session's command the compositor's login
// mode with a greeter, both programs of the prefix's bin.
void check_greetd(const fs::path& root, std::vector<std::string>& out) {
    for (std::string_view name : prefix::greetd_configs) {
        const fs::path file = root / prefix::data_folder() / prefix::greetd_folder / name;
        const std::string rel = fs::relative(file, root).string();
        bool ok = false;
        const std::string text = files::read_small_file(file.string(), entry_max, &ok);
        if (!ok) {
            out.push_back("greetd's configuration " + rel + " is missing");
            continue;
        }
        std::string command;
        for (const files::Ini_Line& line : files::ini_parse(text))
            if (line.section == "default_session" && line.key == "command") command = line.value;
        if (command.size() >= 2 && command.front() == '"' && command.back() == '"')
            command = command.substr(1, command.size() - 2);
        if (command.empty()) {
            out.push_back(rel + ": its [default_session] has no command");
            continue;
        }
        auto words = appdb::exec_words(command);
        if (!words || words->size() < 4 || (*words)[1].text != "--login" || (*words)[2].text != "--") {
            out.push_back(rel + ": its command is not the compositor's login mode with a greeter: " + command);
            continue;
        }
        for (std::size_t i : {std::size_t{0}, std::size_t{3}})
            if (!in_bin(root, (*words)[i].text))
                out.push_back(rel + ": its command runs " + fs::path((*words)[i].text).filename().string() +
                              ", which is not in bin");
    }
}

// The PAM services the programs name, in the PAM folder beside the prefix (ROOT/etc/pam.d,
// or ROOT/../etc/pam.d when the prefix is a usr folder).
void check_pam(const fs::path& root, std::vector<std::string>& out) {
    const fs::path top = root.filename() == "usr" ? root.parent_path() : root;
    for (std::string_view service : prefix::pam_services) {
        const fs::path file = top / "etc/pam.d" / service;
        if (!fs::is_regular_file(file))
            out.push_back("the PAM service " + fs::relative(file, top).string() + " is missing");
    }
}

// The user units the programs start, each there and none enabled; every service's ExecStart a
// program of the prefix's bin.
void check_units(const fs::path& root, std::vector<std::string>& out) {
    const fs::path dir = root / prefix::user_units_folder;
    for (std::string_view unit : prefix::user_units)
        if (!fs::is_regular_file(dir / unit))
            out.push_back("the user unit " + fs::relative(dir / unit, root).string() + " is missing");
    // Nothing the install holds enables a unit: a link in a .wants or .requires folder of the
    // user units (the prefix's, or the system's configuration beside it) starts it at every
    // login of every user, and a user's `systemctl --user disable` can't take it away.
    const fs::path top = root.filename() == "usr" ? root.parent_path() : root;
    std::error_code ec;
    for (const fs::path& units : {dir, top / "etc/systemd/user"})
        for (auto it = fs::recursive_directory_iterator(units, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            const std::string folder = it->path().parent_path().extension().string();
            if (folder == ".wants" || folder == ".requires" || folder == ".upholds")
                out.push_back(it->path().lexically_relative(top).string() + " enables " +
                              it->path().filename().string() + " for every user");
        }
    ec.clear();
    std::vector<fs::path> services;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".service") services.push_back(e.path());
    std::ranges::sort(services);
    for (const fs::path& unit : services) {
        const std::string rel = fs::relative(unit, root).string();
        for (const files::Ini_Line& line : files::ini_parse(files::read_small_file(unit.string(), entry_max))) {
            if (line.section != "Service" || line.key != "ExecStart") continue;
            auto words = appdb::exec_words(line.value);
            const std::string first = words && !words->empty() ? words->front().text : std::string(line.value);
            if (!in_bin(root, first))
                out.push_back(rel + ": its ExecStart runs " + fs::path(first).filename().string() +
                              ", which is not in bin");
        }
    }
}

// Whether share/man/manN holds the page NAME(N), as it is installed or compressed.
bool manual_page(const fs::path& root, std::string_view name, std::string_view section) {
    const fs::path dir = root / prefix::share_folder() / ("man/man" + std::string(section));
    const std::string page = std::string(name) + "." + std::string(section);
    return fs::is_regular_file(dir / page) || fs::is_regular_file(dir / (page + ".gz"));
}

// Every program of bin has its manual page, and every page a unit's Documentation names
// (man:NAME(N)) is there: systemd-analyze verify checks them.
void check_manuals(const fs::path& root, std::vector<std::string>& out) {
    std::error_code ec;
    std::vector<std::string> programs;
    for (const auto& e : fs::directory_iterator(root / prefix::bin_folder(), ec)) programs.push_back(e.path().filename());
    std::ranges::sort(programs);
    for (const std::string& p : programs)
        if (!manual_page(root, p, "1"))
            out.push_back("bin/" + p + " has no manual page (share/man/man1/" + p + ".1)");
    std::vector<fs::path> units;
    for (const auto& e : fs::directory_iterator(root / prefix::user_units_folder, ec)) units.push_back(e.path());
    std::ranges::sort(units);
    for (const fs::path& unit : units)
        for (const files::Ini_Line& line : files::ini_parse(files::read_small_file(unit.string(), entry_max))) {
            if (line.section != "Unit" || line.key != "Documentation") continue;
            std::string_view rest = line.value;
            while (!rest.empty()) {
                const std::size_t blank = std::min(rest.find(' '), rest.size());
                const std::string_view word = rest.substr(0, blank);
                rest.remove_prefix(std::min(blank + 1, rest.size()));
                const std::size_t open = word.find('(');
                if (!word.starts_with("man:") || open == std::string_view::npos || !word.ends_with(")")) continue;
                const std::string_view name = word.substr(4, open - 4), section = word.substr(open + 1, word.size() - open - 2);
                if (!manual_page(root, name, section))
                    out.push_back(fs::relative(unit, root).string() + ": its Documentation names " + std::string(word) +
                                  ", which is not in share/man");
            }
        }
}

// Every default of a mimeapps.list names an entry of the prefix.
void check_defaults(const fs::path& root, const fs::path& list, std::vector<std::string>& out) {
    const std::string rel = fs::relative(list, root).string();
    bool ok = false;
    const std::string text = files::read_small_file(list.string(), entry_max, &ok);
    if (!ok) {
        out.push_back(rel + ": can't be read");
        return;
    }
    for (const files::Ini_Line& line : files::ini_parse(text)) {
        if (line.section != "Default Applications" || line.key.empty()) continue;
        std::string_view ids = line.value;
        while (!ids.empty()) {
            const std::size_t semi = std::min(ids.find(';'), ids.size());
            const std::string_view id = files::trim_ascii(ids.substr(0, semi));
            ids.remove_prefix(std::min(semi + 1, ids.size()));
            if (!id.empty() && !fs::is_regular_file(list.parent_path() / id))
                out.push_back(rel + ": " + std::string(line.key) + " names " + std::string(id) +
                              ", which is not an entry of the prefix");
        }
    }
}

// The desktop's own libraries (tanvo_shared_library in cmake/tanvo.cmake): the folder below
// the prefix, and the start of their names.
constexpr std::string_view library_folder = "lib/tanvo";
constexpr std::string_view library_stem = "libtanvo";

// What an ELF file says of its dynamic linking: the libraries it needs, its run path, and the
// symbols it defines for others (global functions and objects of default visibility: the
// whole symbol table when it has one, else the dynamic one; not the objects a program copied
// from a library).
struct Elf_Links {
    std::vector<std::string> needed;
    std::optional<std::string> runpath, rpath;
    std::vector<std::string> defined;
};

// A file mapped whole for reading, unmapped at the end.
struct Mapped {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    Mapped() = default;
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;
    ~Mapped() {
        if (data) ::munmap(const_cast<unsigned char*>(data), size);
    }
};

// The ELF file's links, or nothing when it is no 64-bit ELF file or is cut short. `symbols`:
// read the defined symbols too.
std::optional<Elf_Links> read_elf(const fs::path& file, bool symbols) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st{};
    Mapped m;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(sizeof(Elf64_Ehdr))) {
        void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            m.data = static_cast<const unsigned char*>(p);
            m.size = static_cast<std::size_t>(st.st_size);
        }
    }
    ::close(fd);
    if (!m.data) return std::nullopt;
    Elf64_Ehdr eh;
    std::memcpy(&eh, m.data, sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shoff > m.size ||
        eh.e_shnum > (m.size - eh.e_shoff) / sizeof(Elf64_Shdr))
        return std::nullopt;
    auto section = [&](std::size_t i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, m.data + eh.e_shoff + i * sizeof(Elf64_Shdr), sizeof sh);
        return sh;
    };
    auto fits = [&](const Elf64_Shdr& sh) { return sh.sh_offset <= m.size && sh.sh_size <= m.size - sh.sh_offset; };
    // A string of a string table section, or empty past its end.
    auto text = [&](const Elf64_Shdr& strings, std::uint64_t at) -> std::string_view {
        if (!fits(strings) || at >= strings.sh_size) return {};
        const char* s = reinterpret_cast<const char*>(m.data + strings.sh_offset + at);
        return {s, ::strnlen(s, strings.sh_size - at)};
    };
    Elf_Links out;
    // The objects a program not position-independent has copied into itself from a library
    // (R_X86_64_COPY): the library's own, which its code then reads there.
    std::set<std::string, std::less<>> copied;
    bool full_table = false;
    for (std::size_t i = 0; i < eh.e_shnum; ++i) full_table = full_table || section(i).sh_type == SHT_SYMTAB;
    for (std::size_t i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr sh = section(i);
        if (!fits(sh) || sh.sh_link >= eh.e_shnum) continue;
        // The section it refers to: its string table, or its symbol table (relocations).
        const Elf64_Shdr linked = section(sh.sh_link);
        if (sh.sh_type == SHT_DYNAMIC) {
            for (std::uint64_t at = 0; at + sizeof(Elf64_Dyn) <= sh.sh_size; at += sizeof(Elf64_Dyn)) {
                Elf64_Dyn d;
                std::memcpy(&d, m.data + sh.sh_offset + at, sizeof d);
                if (d.d_tag == DT_NULL) break;
                if (d.d_tag == DT_NEEDED) out.needed.emplace_back(text(linked, d.d_un.d_val));
                if (d.d_tag == DT_RUNPATH) out.runpath = std::string(text(linked, d.d_un.d_val));
                if (d.d_tag == DT_RPATH) out.rpath = std::string(text(linked, d.d_un.d_val));
            }
        } else if (symbols && sh.sh_type == SHT_RELA && sh.sh_entsize == sizeof(Elf64_Rela) &&
                   linked.sh_type == SHT_DYNSYM && fits(linked) && linked.sh_link < eh.e_shnum) {
            const Elf64_Shdr names = section(linked.sh_link);
            for (std::uint64_t at = 0; at + sizeof(Elf64_Rela) <= sh.sh_size; at += sizeof(Elf64_Rela)) {
                Elf64_Rela r;
                std::memcpy(&r, m.data + sh.sh_offset + at, sizeof r);
                const std::uint64_t index = ELF64_R_SYM(r.r_info);
                if (ELF64_R_TYPE(r.r_info) != R_X86_64_COPY || index >= linked.sh_size / sizeof(Elf64_Sym)) continue;
                Elf64_Sym sym;
                std::memcpy(&sym, m.data + linked.sh_offset + index * sizeof(Elf64_Sym), sizeof sym);
                copied.emplace(text(names, sym.st_name));
            }
        }
    }
    for (std::size_t i = 0; symbols && i < eh.e_shnum; ++i) {
        const Elf64_Shdr sh = section(i);
        if (!fits(sh) || sh.sh_link >= eh.e_shnum) continue;
        const Elf64_Shdr strings = section(sh.sh_link);
        if (sh.sh_type == (full_table ? SHT_SYMTAB : SHT_DYNSYM)) {
            for (std::uint64_t at = 0; at + sizeof(Elf64_Sym) <= sh.sh_size; at += sizeof(Elf64_Sym)) {
                Elf64_Sym sym;
                std::memcpy(&sym, m.data + sh.sh_offset + at, sizeof sym);
                const unsigned type = ELF64_ST_TYPE(sym.st_info);
                const std::string_view name = text(strings, sym.st_name);
                if (sym.st_shndx != SHN_UNDEF && ELF64_ST_BIND(sym.st_info) == STB_GLOBAL &&
                    ELF64_ST_VISIBILITY(sym.st_other) == STV_DEFAULT && (type == STT_FUNC || type == STT_OBJECT) &&
                    !copied.contains(name))
                    out.defined.emplace_back(name);
            }
        }
    }
    return out;
}

// The ELF files of a folder of the prefix (programs, helpers, libraries), in order.
std::vector<fs::path> elf_files(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        // A link (tanvo-clip-store) is its target's other name.
        if (e.is_symlink(ec) || !e.is_regular_file(ec)) continue;
        char magic[SELFMAG] = {};
        std::ifstream(e.path(), std::ios::binary).read(magic, SELFMAG);
        if (std::memcmp(magic, ELFMAG, SELFMAG) == 0) out.push_back(e.path());
    }
    std::ranges::sort(out);
    return out;
}

// The programs, helpers and libraries of the prefix find the desktop's libraries they need
// through their own run path, in the prefix's library folder ($ORIGIN-relative, so the prefix
// may move: the staged install and /usr alike); and none that needs one holds a copy of that
// library's code itself (a second copy of its globals in the process). A program that needs
// none of them (one that links the packages itself) is not asked.
void check_libraries(const fs::path& root, std::vector<std::string>& out) {
    const fs::path libs = root / library_folder;
    // Each library's exported symbols, by the library's file name.
    std::map<std::string, std::set<std::string>, std::less<>> exported;
    for (const fs::path& lib : elf_files(libs)) {
        auto links = read_elf(lib, true);
        if (!links) {
            out.push_back(fs::relative(lib, root).string() + " can't be read as an ELF file");
            continue;
        }
        exported[lib.filename().string()] = {links->defined.begin(), links->defined.end()};
    }
    std::vector<fs::path> files = elf_files(root / prefix::bin_folder());
    for (const fs::path& f : elf_files(root / prefix::libexec_folder())) files.push_back(f);
    for (const fs::path& f : elf_files(libs)) files.push_back(f);
    for (const fs::path& file : files) {
        const std::string rel = fs::relative(file, root).string();
        auto links = read_elf(file, true);
        if (!links) {
            out.push_back(rel + " can't be read as an ELF file");
            continue;
        }
        std::vector<std::string> own;
        for (const std::string& n : links->needed)
            if (n.starts_with(library_stem)) own.push_back(n);
        if (own.empty()) continue;
        if (!links->runpath)
            out.push_back(rel + " needs " + own.front() + " but has no run path (DT_RUNPATH)" +
                          (links->rpath ? " (only the older DT_RPATH)" : ""));
        // The run path's folders, $ORIGIN being the file's own.
        std::vector<fs::path> folders;
        const std::string runpath = links->runpath.value_or("");
        std::string_view rest = runpath;
        while (!rest.empty()) {
            const std::size_t colon = std::min(rest.find(':'), rest.size());
            std::string entry(rest.substr(0, colon));
            rest.remove_prefix(std::min(colon + 1, rest.size()));
            if (entry.empty()) continue;
            bool from_origin = false;
            for (std::string_view origin : {"${ORIGIN}", "$ORIGIN"})
                if (!from_origin && entry.starts_with(origin)) {
                    entry = file.parent_path().string() + entry.substr(origin.size());
                    from_origin = true;
                }
            if (!from_origin)
                out.push_back(rel + ": its run path names " + entry + ", not a folder found from its own ($ORIGIN)");
            else
                folders.push_back(fs::path(entry).lexically_normal());
        }
        for (const std::string& n : own) {
            const auto found = std::ranges::find_if(folders, [&](const fs::path& d) { return fs::exists(d / n); });
            if (links->runpath && found == folders.end()) {
                out.push_back(rel + " needs " + n + ", which its run path (" + *links->runpath + ") does not find");
            } else if (links->runpath && *found != libs.lexically_normal()) {
                out.push_back(rel + " finds " + n + " in " + found->string() + ", not in the prefix's " +
                              std::string(library_folder));
            }
            const auto lib = exported.find(n);
            if (lib == exported.end()) continue;
            std::size_t copies = 0;
            std::string example;
            for (const std::string& s : links->defined)
                if (lib->second.contains(s) && copies++ == 0) example = s;
            if (copies > 0)
                out.push_back(rel + " holds its own copy of " + std::to_string(copies) + " of the symbols of " + n +
                              ", which it loads too (" + example + ")");
        }
    }
}

}  // namespace

std::vector<std::string> check(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    const fs::path apps = root / prefix::share_folder() / "applications";
    std::vector<fs::path> entries, lists;
    for (const auto& e : fs::directory_iterator(apps, ec)) {
        const std::string name = e.path().filename().string();
        if (name.ends_with(".desktop")) entries.push_back(e.path());
        if (name.ends_with("mimeapps.list")) lists.push_back(e.path());
    }
    if (entries.empty()) out.push_back(fs::relative(apps, root).string() + " holds no desktop entry");
    std::ranges::sort(entries);
    std::ranges::sort(lists);
    for (const fs::path& e : entries) check_entry(root, e, Entry_Kind::Application, out);
    for (const fs::path& l : lists) check_defaults(root, l, out);
    check_sessions(root, out);
    check_greetd(root, out);
    check_pam(root, out);
    check_units(root, out);
    check_manuals(root, out);
    for (std::string_view h : prefix::helpers) {
        const fs::path p = root / prefix::libexec_folder() / h;
        if (!executable(p)) out.push_back("the helper " + fs::relative(p, root).string() + " is missing");
    }
    check_libraries(root, out);
    for (std::string_view d : prefix::shipped_data) {
        const fs::path p = root / prefix::data_folder() / d;
        if (!fs::exists(p, ec)) out.push_back("the data " + fs::relative(p, root).string() + " is missing");
    }
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_symlink(ec) && !fs::exists(it->path(), ec))
            out.push_back(fs::relative(it->path(), root).string() + " is a link to nothing (" +
                          fs::read_symlink(it->path(), ec).string() + ")");
    }
    return out;
}

namespace {

// What the triggers of an installed system make from the packages' files: no package holds it.
bool made_by_triggers(std::string_view rel) {
    const std::string share = std::string(prefix::share_folder()) + "/";
    return rel == share + "applications/mimeinfo.cache" || rel == share + "icons/hicolor/icon-theme.cache" ||
           (rel.starts_with(share + "mime/") && !rel.starts_with(share + "mime/packages/"));
}

// A line's glob below the system's root as a path below the prefix: usr/X is X, etc/X the
// prefix's etc/X; empty for another place.
std::string below_prefix(const fs::path& root, std::string_view pattern) {
    if (pattern.starts_with("usr/")) return (root / pattern.substr(4)).string();
    if (pattern.starts_with("etc/")) return (root / pattern).string();
    return {};
}

// A package's claim on a file, once however many of its lines match it (its lines are read
// one after another).
void claim(std::vector<std::string>& packages, const std::string& package) {
    if (packages.empty() || packages.back() != package) packages.push_back(package);
}

}  // namespace

std::vector<std::string> package_claims(const fs::path& root, const fs::path& debian) {
    std::vector<std::string> out;
    std::error_code ec;
    std::vector<fs::path> lists;
    for (const auto& e : fs::directory_iterator(debian, ec))
        if (e.path().extension() == ".install") lists.push_back(e.path());
    std::ranges::sort(lists);
    if (lists.empty()) out.push_back(debian.string() + " holds no .install list");
    // Each file of the prefix (relative) and the packages that claim it.
    std::map<std::string, std::vector<std::string>> claims;
    for (const fs::path& list : lists) {
        const std::string package = list.stem().string(), name = list.filename().string();
        bool ok = false;
        const std::string text = files::read_small_file(list.string(), entry_max, &ok);
        if (!ok) {
            out.push_back(name + ": can't be read");
            continue;
        }
        std::string_view rest = text;
        while (!rest.empty()) {
            const std::size_t nl = std::min(rest.find('\n'), rest.size());
            std::string_view line = files::trim_ascii(rest.substr(0, nl));
            rest.remove_prefix(std::min(nl + 1, rest.size()));
            if (line.empty() || line.front() == '#') continue;
            // "SOURCE [DESTINATION]": the source is what is claimed.
            const std::string_view source = line.substr(0, std::min(line.find_first_of(" \t"), line.size()));
            const std::string pattern = below_prefix(root, source);
            if (pattern.empty()) {
                out.push_back(name + ": " + std::string(source) + " is neither below usr/ nor etc/");
                continue;
            }
            glob_t g{};
            const int r = ::glob(pattern.c_str(), GLOB_BRACE | GLOB_NOSORT, nullptr, &g);
            if (r != 0 || g.gl_pathc == 0) out.push_back(name + ": " + std::string(source) + " matches no file");
            for (std::size_t i = 0; i < g.gl_pathc; ++i) {
                const fs::path match = g.gl_pathv[i];
                if (fs::is_directory(fs::symlink_status(match, ec))) {
                    for (auto it = fs::recursive_directory_iterator(match, ec);
                         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
                        if (!it->is_directory(ec) || it->is_symlink(ec))
                            claim(claims[fs::relative(it->path(), root).string()], package);
                } else {
                    claim(claims[fs::relative(match, root).string()], package);
                }
            }
            ::globfree(&g);
        }
    }
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) continue;
        const std::string rel = fs::relative(it->path(), root).string();
        if (made_by_triggers(rel)) continue;
        const auto c = claims.find(rel);
        if (c == claims.end()) {
            out.push_back(rel + " is in no package");
        } else if (c->second.size() > 1) {
            std::string who;
            for (const std::string& p : c->second) who += (who.empty() ? "" : ", ") + p;
            out.push_back(rel + " is in more than one package: " + who);
        }
    }
    return out;
}

namespace {

// The program's standard output once it ran to its end with status 0, or what went wrong.
std::expected<std::string, std::string> run_quietly(std::vector<std::string> argv) {
    const std::string what = argv.front();
    auto r = spawn::run({.argv = std::move(argv), .out = spawn::Output::Capture, .err = spawn::Output::Capture});
    if (!r) return std::unexpected(what + " couldn't run (" + spawn::failure_text(r.error()) + ")");
    if (!r->exit.exited || r->exit.code != 0) return std::unexpected(what + " failed: " + r->out + r->err);
    return std::move(r->out);
}

}  // namespace

std::expected<void, std::string> install_tree(const fs::path& build, const fs::path& root) {
    auto r = run_quietly({"cmake", "--install", build.string(), "--prefix", root.string()});
    if (!r) return std::unexpected(r.error());
    return {};
}

std::expected<void, std::string> make_caches(const fs::path& root) {
    const fs::path share = root / prefix::share_folder();
    for (std::vector<std::string> argv : {
             std::vector<std::string>{"update-desktop-database", "-q", (share / "applications").string()},
             std::vector<std::string>{"gtk-update-icon-cache", "-q", "-f", "-t", (share / "icons/hicolor").string()},
             std::vector<std::string>{"update-mime-database", (share / "mime").string()},
         })
        if (auto r = run_quietly(std::move(argv)); !r) return std::unexpected(r.error());
    return {};
}

std::expected<fs::path, std::string> shared_install(const fs::path& build) {
    const std::size_t tree = std::hash<std::string>{}(fs::absolute(build).lexically_normal().string());
    const fs::path root = fs::temp_directory_path() / ("tanvo-installed-" + std::to_string(tree));
    const std::string lock_path = root.string() + ".lock";
    const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return std::unexpected("can't open " + lock_path);
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    // What the install copied this time: nothing when the prefix is up to date, and then its
    // caches are too (and are not written under a reader).
    auto r = run_quietly({"cmake", "--install", build.string(), "--prefix", root.string()});
    std::expected<fs::path, std::string> out = root;
    if (!r)
        out = std::unexpected(r.error());
    else if (r->find("-- Installing: ") != std::string::npos ||
             !fs::exists(root / prefix::share_folder() / "mime/mime.cache"))
        if (auto c = make_caches(root); !c) out = std::unexpected(c.error());
    ::close(lock);
    return out;
}

std::expected<void, std::string> linked_copy(const fs::path& root, const fs::path& copy) {
    std::error_code ec;
    fs::copy(root, copy,
             fs::copy_options::recursive | fs::copy_options::create_hard_links | fs::copy_options::copy_symlinks, ec);
    if (ec) return std::unexpected("can't copy " + root.string() + " as links: " + ec.message());
    return {};
}

}  // namespace installcheck
