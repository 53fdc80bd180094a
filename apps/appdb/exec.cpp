/*
 * Turns the Exec value of an entry into something that can be run. clean_exec only strips the
 * field codes from the text; the other route splits the value into words, expands the codes in
 * each word and, where a command line is wanted, quotes the words again. Expansion comes after
 * splitting, so a file name with spaces or quotes stays one argument. Terminal programs are
 * wrapped last, around the finished line. The functions share no state and work from the App they
 * are given.
 */
#include "apps/appdb/exec.hpp"

#include "ostel/ucd/ucd.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/uri/uri.hpp"

namespace appdb {

namespace {

// The codes that clean_exec drops. Any other pair, such as "%z", stays in the text with its
// percent sign.
bool removed_code(char c) {
    switch (c) {
        case 'f':
        case 'F':
        case 'u':
        case 'U':
        case 'i':
        case 'c':
        case 'k':
        case 'd':
        case 'D':
        case 'n':
        case 'N':
        case 'v':
        case 'm':
            return true;
        default:
            return false;
    }
}

bool file_code(char c) {
    return c == 'f' || c == 'F' || c == 'u' || c == 'U';
}

// Reads the text in pairs, so "%%f" is a literal percent sign followed by an f and does not count
// as a file code.
bool takes_files(std::string_view exec) {
    for (std::size_t i = 0; i + 1 < exec.size(); ++i) {
        if (exec[i] != '%') continue;
        if (file_code(exec[i + 1])) return true;
        ++i;  // "%%" and every other pair are passed over whole
    }
    return false;
}

// The first of two levels of unescaping: this one undoes the escapes of the entry's string value,
// and exec_words then handles backslashes inside quotes. Four backslashes in a quoted word become
// two here and one there. An unknown escape such as \" keeps its backslash for the second level.
std::string resolve_escapes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char n = s[i + 1];
            char r = n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n == '\\' ? '\\' : 0;
            if (r) {
                out.push_back(r);
                ++i;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// The words that run `app` on `files` (all of them, or one): field codes expanded, a file
// given to an Exec without file codes at its end; empty when Exec cannot be split.
std::vector<std::string> exec_args(const App& app, const std::vector<std::string>& files) {
    auto words = exec_words(app.exec_raw);
    if (!words) return {};
    std::vector<std::string> args;
    bool used_file = false;
    for (const Exec_Word& w : *words) {
        // A word that is just this code becomes as many arguments as there are files, and none at
        // all without files.
        if (w.text == "%F") {
            args.insert(args.end(), files.begin(), files.end());
            used_file = true;
            continue;
        }
        if (w.text == "%U") {
            for (const std::string& f : files) args.push_back(exec_file_uri(f));
            used_file = true;
            continue;
        }
        // On its own the code gives two arguments, or none when the entry has no icon.
        if (w.text == "%i") {
            if (!app.icon.empty()) {
                args.push_back("--icon");
                args.push_back(app.icon);
            }
            continue;
        }
        std::string arg;
        const std::string& t = w.text;
        // Codes inside a longer word are filled in without splitting it: "--file=%f" with "/a b"
        // is the single argument "--file=/a b". A percent sign at the very end is kept.
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (t[i] != '%' || i + 1 == t.size()) {
                arg.push_back(t[i]);
                continue;
            }
            char code = t[++i];
            switch (code) {
                case 'f':
                    if (!files.empty()) arg += files.front();
                    used_file = true;
                    break;
                case 'u':
                    if (!files.empty()) arg += exec_file_uri(files.front());
                    used_file = true;
                    break;
                case 'F':
                case 'U':
                    used_file = true;
                    break;
                case 'c':
                    arg += app.name;
                    break;
                case '%':
                    arg.push_back('%');
                    break;
                default:
                    break;  // %k, %i inside a word, the deprecated codes and unknown pairs
            }
        }
        // A word that expanded to nothing is dropped, so a lone %f without files leaves no empty
        // argument. A quoted word stays even when empty, because "" in Exec is an argument of its
        // own.
        if (!arg.empty() || w.quoted) args.push_back(std::move(arg));
    }
    // Appending one file is enough: open_commands passes several only when a word is exactly %F or
    // %U, and either of those sets used_file.
    if (!used_file && !files.empty()) args.push_back(files.front());
    return args;
}

// Appends the command line for `files` (all of them, or one) to `out`.
void add_command(std::vector<std::string>& out, const App& app, const std::vector<std::string>& files) {
    std::vector<std::string> args = exec_args(app, files);
    // An Exec that cannot be split, or that yields no words, adds nothing, so callers may get
    // fewer commands than they have files.
    if (args.empty()) return;
    std::string line = shell_join(args);
    out.push_back(app.terminal ? in_terminal(line) : std::move(line));
}

}  // namespace

// Works on the raw text, so quotes and backslashes stay as written. "app %U" becomes "app" once
// the space left behind is trimmed, and "app 5%%" becomes "app 5%".
std::string clean_exec(std::string_view exec) {
    std::string out;
    out.reserve(exec.size());
    for (std::size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] == '%' && i + 1 < exec.size()) {
            char c = exec[++i];
            if (c == '%')
                out.push_back('%');
            else if (!removed_code(c)) {
                out.push_back('%');
                out.push_back(c);
            }
            continue;
        }
        out.push_back(exec[i]);
    }
    return std::string(ostel::ucd::trim_white_space(out));
}

// Gives nullopt for a quote that is never closed, but an empty list for a blank Exec.
std::optional<std::vector<Exec_Word>> exec_words(std::string_view exec, Field_Codes codes) {
    const std::string s = resolve_escapes(exec);
    std::vector<Exec_Word> words;
    Exec_Word word;
    // begun tells an empty word from no word: a "" b gives three words, the middle one empty,
    // while a run of blanks gives none.
    bool begun = false, quoting = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (quoting) {
            if (c == '"') {
                quoting = false;
            } else if (c == '\\' && i + 1 < s.size() &&
                       (s[i + 1] == '"' || s[i + 1] == '$' || s[i + 1] == '`' || s[i + 1] == '\\')) {
                // Inside quotes the backslash is dropped only before a double quote, dollar sign,
                // backquote or backslash; before anything else it is kept as text.
                word.text.push_back(s[++i]);
            } else {
                word.text.push_back(c);
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            if (begun) words.push_back(std::move(word));
            word = {};
            begun = false;
        } else if (c == '"') {
            // A quote does not end the word it stands in, so a"b c"d is the one word "ab cd".
            quoting = true;
            begun = true;
            word.quoted = true;
        } else if (c == '%' && codes == Field_Codes::Drop && i + 1 < s.size()) {
            // A dropped code does not begin a word, so a lone %U between blanks leaves no empty
            // word behind.
            if (s[++i] == '%') {
                word.text.push_back('%');
                begun = true;
            }
        } else {
            word.text.push_back(c);
            begun = true;
        }
    }
    if (quoting) return std::nullopt;
    if (begun) words.push_back(std::move(word));
    return words;
}

// Starts the application without files, so its file codes expand to nothing. The test for an empty
// list comes before the wrapping, so a terminal is not given an empty command. For a terminal
// program the whole command is the third word.
std::vector<std::string> start_argv(const App& app) {
    std::vector<std::string> args = exec_args(app, {});
    if (args.empty() || !app.terminal) return args;
    return {"tanvo-terminal", "-e", shell_join(args)};
}

std::vector<std::string> open_commands(const App& app, const std::vector<std::string>& files) {
    std::vector<std::string> out;
    // The shortest file code takes two characters, so a shorter Exec cannot hold one.
    if (app.exec_raw.size() < 2 || files.empty() || !takes_files(app.exec_raw)) return out;
    auto words = exec_words(app.exec_raw);
    bool all_at_once = false;
    // One word that is exactly %F or %U is enough to hand over all files together. Three files
    // give one command with "app %F" and three commands with "app %f".
    if (words)
        for (const Exec_Word& w : *words) all_at_once |= w.text == "%F" || w.text == "%U";
    if (all_at_once) {
        add_command(out, app, files);
        return out;
    }
    for (const std::string& f : files) add_command(out, app, {f});
    return out;
}

// Unlike open_commands this does not ask for a file code: an Exec of just "app" gets the file as
// its last argument.
std::optional<std::string> open_command(const App& app, const std::string& file) {
    std::vector<std::string> out;
    add_command(out, app, {file});
    if (out.empty()) return std::nullopt;
    return std::move(out.front());
}

// Each word is quoted on its own, so a shell splits the line back into the same words.
std::string shell_join(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) {
        if (!out.empty()) out.push_back(' ');
        out += spawn::sh_quote(w);
    }
    return out;
}

// The line is quoted once more as a whole, so it reaches -e as one argument with its inner quoting
// intact.
std::string in_terminal(std::string_view line) {
    return std::string(terminal_prefix) + spawn::sh_quote(line);
}

std::string exec_file_uri(std::string_view path) {
    return uri::file_uri(path);
}

}  // namespace appdb
