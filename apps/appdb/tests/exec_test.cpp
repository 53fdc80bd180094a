/*
 * Checks how an Exec= line becomes something to run: cleaned of field codes, split into words,
 * filled with files, and joined again into a line for /bin/sh. Most expectations are tables
 * written by hand. Two tests ask another program instead, the shell for quoting and python3 for
 * file URIs, so python3 has to be installed. Quoting is applied twice for terminal entries, once
 * for the words and once for the whole line, and several tests depend on both layers.
 */
#include <gtest/gtest.h>

#include <random>

#include "apps/appdb/exec.hpp"
#include "sys/spawn/spawn.hpp"

namespace {

using appdb::Exec_Word;

TEST(AppdbExec, CleanExecRemovesFieldCodes) {
    // Known codes go, while %x, %1 and a lone % at the end stay as written. Blanks at both ends
    // are trimmed but those inside are kept, so "foo %U --bar" is left with two spaces where the
    // code stood.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"firefox %u", "firefox"},
        {"foo %U --bar", "foo  --bar"},
        {"printf 100%%", "printf 100%"},
        {"app %x", "app %x"},
        {"app %1 %", "app %1 %"},
        {"  viewer %f %F %i %c %k %d %D %n %N %v %m  ", "viewer"},
        {"sh -c \"echo \\\"hi\\\"\" %U", "sh -c \"echo \\\"hi\\\"\""},
        {"", ""},
    };
    for (auto [in, out] : cases) EXPECT_EQ(appdb::clean_exec(in), out) << in;
}

TEST(AppdbExec, ExecWordsFollowTheDesktopEntryQuoting) {
    struct Case {
        std::string_view exec;
        std::optional<std::vector<std::pair<std::string, bool>>> words;
    };
    using W = std::vector<std::pair<std::string, bool>>;
    // The flag is true as soon as part of the word stood in quotes: a"b c"d is the one word "ab
    // cd", marked quoted. A backslash before a letter without a meaning, as in \q, stays, and so
    // does one at the end of the line. An empty line gives an empty list, but an open quote gives
    // no result at all.
    const Case cases[] = {
        {"sh -c \"echo \\\"hi\\\" $HOME\"", W{{"sh", false}, {"-c", false}, {"echo \"hi\" $HOME", true}}},
        {"a\"b c\"d", W{{"ab cd", true}}},
        {"\"\"", W{{"", true}}},
        {"", W{}},
        {"  a \t\n b  ", W{{"a", false}, {"b", false}}},
        {"a\\sb", W{{"a", false}, {"b", false}}},  // \s is a blank before splitting
        {"\"a\\sb\"", W{{"a b", true}}},           // inside quotes it stays in the word
        {"a\\\\b \"\\$x \\q\"", W{{"a\\b", false}, {"$x \\q", true}}},
        {"say \"unterminated", std::nullopt},
        {"x\\", W{{"x\\", false}}},
    };
    for (const Case& c : cases) {
        auto got = appdb::exec_words(c.exec);
        // Once both sides agree on having a value, an empty result means that none was wanted, so
        // the row can be skipped and neither optional is read while empty.
        ASSERT_EQ(got.has_value(), c.words.has_value()) << c.exec;
        if (!got) continue;
        W flat;
        for (const Exec_Word& w : *got) flat.emplace_back(w.text, w.quoted);
        EXPECT_EQ(flat, *c.words) << c.exec;
    }
}

// A session's command: field codes go outside quotes only, and "%%" is a percent sign.
TEST(AppdbExec, ExecWordsDropFieldCodesOutsideQuotes) {
    using V = std::vector<std::string>;
    // A word made of nothing but a code disappears, so "run %f --x" has two words, while the
    // quoted empty word in the fifth row is kept. A code in the middle of a word is cut out and
    // the rest joined: a%Ub becomes ab.
    const std::pair<std::string_view, std::optional<V>> cases[] = {
        {"sh -c \"echo \\\"a b\\\" %U\"", V{"sh", "-c", "echo \"a b\" %U"}},
        {"run %f --x", V{"run", "--x"}},
        {"run a%%b", V{"run", "a%b"}},
        {"run %% x", V{"run", "%", "x"}},
        {"run \"\" x", V{"run", "", "x"}},
        {"run a%Ub %i", V{"run", "ab"}},
        {"run 100%", V{"run", "100%"}},
        {"run \"open", std::nullopt},
    };
    for (const auto& [exec, want] : cases) {
        auto got = appdb::exec_words(exec, appdb::Field_Codes::Drop);
        ASSERT_EQ(got.has_value(), want.has_value()) << exec;
        if (!got) continue;
        V flat;
        for (const Exec_Word& w : *got) flat.push_back(w.text);
        EXPECT_EQ(flat, *want) << exec;
    }
}

// Sets exec_raw and leaves exec empty, because open commands are built from the raw line with its
// field codes. The fixed name is what %c expands to in the tables.
appdb::App app_with(std::string exec_raw, bool terminal = false, std::string icon = {}) {
    appdb::App a;
    a.name = "Viewer";
    a.exec_raw = std::move(exec_raw);
    a.terminal = terminal;
    a.icon = std::move(icon);
    return a;
}

TEST(AppdbExec, OpenCommandsExpandFilesAsTheFieldCodesAsk) {
    // The blank and the apostrophe show whether paths are quoted: it's has to come out as
    // 'it'\''s'.
    const std::vector<std::string> three = {"/tmp/a b.txt", "/tmp/it's", "/tmp/c"};
    struct Case {
        const char* name;
        appdb::App app;
        std::vector<std::string> files;
        std::vector<std::string> lines;
    };
    // The code decides how many lines there are: %F puts the files into one line, %f makes one
    // line per file. A list code inside a longer word expands to nothing, yet still gives a line
    // per file, so two files give '--files=' twice. For a terminal entry the finished line is
    // quoted once more as a single word, which turns each ' into '\'' and 'less' into
    // '\''less'\''.
    const Case cases[] = {
        {"%F: one line for all", app_with("viewer %F"), three, {"'viewer' '/tmp/a b.txt' '/tmp/it'\\''s' '/tmp/c'"}},
        {"%f: one line per file",
         app_with("viewer %f"),
         three,
         {"'viewer' '/tmp/a b.txt'", "'viewer' '/tmp/it'\\''s'", "'viewer' '/tmp/c'"}},
        {"%f inside a word",
         app_with("viewer --file=%f"),
         {"/a", "/b"},
         {"'viewer' '--file=/a'", "'viewer' '--file=/b'"}},
        {"%F inside a word is no file list",
         app_with("viewer --files=%F"),
         {"/a", "/b"},
         {"'viewer' '--files='", "'viewer' '--files='"}},
        {"%U: URIs", app_with("viewer %U"), {"/tmp/a b.txt"}, {"'viewer' 'file:///tmp/a%20b.txt'"}},
        {"%u", app_with("viewer %u --new"), {"/x"}, {"'viewer' 'file:///x' '--new'"}},
        {"%i with an icon",
         app_with("viewer %i %f", false, "viewer-icon"),
         {"/x"},
         {"'viewer' '--icon' 'viewer-icon' '/x'"}},
        {"%i without an icon disappears", app_with("viewer %i %f"), {"/x"}, {"'viewer' '/x'"}},
        {"%c and %%", app_with("viewer --title=%c 100%% %f"), {"/x"}, {"'viewer' '--title=Viewer' '100%' '/x'"}},
        {"a quoted empty word stays", app_with("viewer \"\" %k %f"), {"/x"}, {"'viewer' '' '/x'"}},
        {"no file code: nothing", app_with("viewer --new"), three, {}},
        {"%%f is no file code", app_with("viewer %%f"), three, {}},
        {"no files: nothing", app_with("viewer %F"), {}, {}},
        {"an unterminated quote: nothing", app_with("viewer \"%F"), three, {}},
        {"a terminal entry hands -e one line",
         app_with("less %f", true),
         {"/tmp/a b"},
         {"tanvo-terminal -e ''\\''less'\\'' '\\''/tmp/a b'\\'''"}},
        {"a terminal entry with all files",
         app_with("vim -p %F", true),
         {"/a", "/b"},
         {"tanvo-terminal -e ''\\''vim'\\'' '\\''-p'\\'' '\\''/a'\\'' '\\''/b'\\'''"}},
    };
    for (const Case& c : cases) EXPECT_EQ(appdb::open_commands(c.app, c.files), c.lines) << c.name;
}

// Unlike open_commands, this does not give up on an entry without a file code but puts the path
// last: "plain --new" gives 'plain' '--new' '/p/a b.png'. An unterminated quote still gives no
// line.
TEST(AppdbExec, OneFileOpensWithEveryEntry) {
    // With a single file %f and %F give the same words. The URI codes also encode the blank, as
    // %20, both as a word of their own and inside one.
    const struct {
        const char* name;
        appdb::App app;
        std::optional<std::string> line;
    } cases[] = {
        {"%U", app_with("paint --open %U"), "'paint' '--open' 'file:///p/a%20b.png'"},
        {"%F", app_with("paint %F"), "'paint' '/p/a b.png'"},
        {"no file code: the file last", app_with("plain --new"), "'plain' '--new' '/p/a b.png'"},
        {"%%f is no file code", app_with("plain %%f"), "'plain' '%f' '/p/a b.png'"},
        {"a terminal entry", app_with("tview %f", true), "tanvo-terminal -e ''\\''tview'\\'' '\\''/p/a b.png'\\'''"},
        {"an unterminated quote", app_with("paint \"%f"), std::nullopt},
        {"%f inside a word", app_with("ed --file=%f"), "'ed' '--file=/p/a b.png'"},
        {"%u inside a word", app_with("ed --uri=%u"), "'ed' '--uri=file:///p/a%20b.png'"},
        {"%i with an icon, %F", [] { auto a = app_with("paint %i %F"); a.icon = "paint-icon"; return a; }(),
         "'paint' '--icon' 'paint-icon' '/p/a b.png'"},
        {"%i without an icon vanishes", app_with("paint %i %F"), "'paint' '/p/a b.png'"},
        {"%c is the name", [] { auto a = app_with("paint --class=%c %f"); a.name = "Big Paint"; return a; }(),
         "'paint' '--class=Big Paint' '/p/a b.png'"},
        {"%% inside quotes stays one %", app_with("paint \"100%%\" %f"), "'paint' '100%' '/p/a b.png'"},
        {"a terminal entry with %F", app_with("tview --all %F", true),
         "tanvo-terminal -e ''\\''tview'\\'' '\\''--all'\\'' '\\''/p/a b.png'\\'''"},
    };
    for (const auto& c : cases) EXPECT_EQ(appdb::open_command(c.app, "/p/a b.png"), c.line) << c.name;
}

// What /bin/sh makes of a line: the words it runs, each printed with a NUL after it.
std::vector<std::string> sh_words(const std::string& line) {
    // printf repeats its format for each argument, so every word comes out with a NUL behind it.
    // No argument can hold a NUL, so words with line breaks or blanks come back whole. Callers
    // pass at least one word, because printf without arguments would still print one NUL and look
    // like one empty word.
    auto r = spawn::run({.argv = {"/bin/sh", "-c", "printf '%s\\0' " + line}, .out = spawn::Output::Capture});
    // This check does not end the function, so r is tested again before its output is read.
    EXPECT_TRUE(r && r->exit.exited && r->exit.code == 0) << line;
    std::vector<std::string> out;
    if (!r) return out;
    std::string_view s = r->out;
    while (!s.empty()) {
        std::size_t z = s.find('\0');
        out.emplace_back(s.substr(0, z));
        // If the last piece has no NUL behind it, the rest is dropped, so the loop ends in that
        // case too.
        s.remove_prefix(z == std::string_view::npos ? s.size() : z + 1);
    }
    return out;
}

TEST(AppdbExec, ShellJoinRoundTripsThroughTheShell) {
    EXPECT_EQ(appdb::shell_join({"it's"}), "'it'\\''s'");
    EXPECT_EQ(appdb::shell_join({}), "");
    EXPECT_EQ(appdb::shell_join({""}), "''");
    // A fixed seed makes each run draw the same words, so a failure can be repeated.
    std::mt19937 rng(67);
    // Mostly characters that mean something to the shell. The last letter is two bytes long and
    // its bytes are drawn one at a time, so words may hold broken UTF-8 and must still come back
    // unchanged.
    const std::string alphabet = std::string("ab '\"\\$`*?~;&|<>(){}[]#!%\t\n-=") + "\xc3\xa9";
    for (int round = 0; round < 60; ++round) {
        // One to six words of 0 to 11 bytes each, so empty words occur but an empty line does not.
        std::vector<std::string> words(1 + rng() % 6);
        for (std::string& w : words) {
            std::size_t n = rng() % 12;
            for (std::size_t i = 0; i < n; ++i) w.push_back(alphabet[rng() % alphabet.size()]);
        }
        // The terminal's line reaches its -e as one word, and that word is the line again.
        EXPECT_EQ(sh_words(appdb::shell_join(words)), words) << appdb::shell_join(words);
        const std::string line = appdb::shell_join(words);
        // Cutting three characters before the end of the prefix leaves out the terminal program
        // and keeps its -e. The shell must then see two words, -e and the whole line.
        auto wrapped = sh_words(appdb::in_terminal(line).substr(appdb::terminal_prefix.size() - 3));
        ASSERT_EQ(wrapped.size(), 2u);
        EXPECT_EQ(wrapped[1], line);
    }
}

TEST(AppdbExec, FileUrisMatchGlibsQuoting) {
    // The byte FF is not valid UTF-8 and must be encoded all the same. Its literal is split
    // because the b of "byte" is a hex digit.
    const std::string paths[] = {"/tmp/a b.txt",
                                 "/home/\xc3\xa9t\xc3\xa9/x",
                                 "/a%b#c?d&e+f",
                                 "relative/./x~y_z-1",
                                 "/bad\xff"
                                 "byte",
                                 "/"};
    for (const std::string& p : paths) {
        auto r = spawn::run(
            {.argv = {"python3", "-c",
                      "import os,sys,urllib.parse;"
                      "sys.stdout.write('file://'+urllib.parse.quote(os.fsencode(sys.argv[1]),safe='/-._~!$&\\'()*+,:=@'))",
                      p},
             .env = spawn::env_with(std::vector<std::string>{"LC_ALL=C.UTF-8"}),
             .out = spawn::Output::Capture});
        ASSERT_TRUE(r && r->exit.code == 0) << p;
        EXPECT_EQ(appdb::exec_file_uri(p), r->out) << p;
    }
    // A result written out by hand, which pins the upper-case hex digits without relying on
    // Python.
    EXPECT_EQ(appdb::exec_file_uri("/\xc3\xa9"), "file:///%C3%A9");
}

}  // namespace
