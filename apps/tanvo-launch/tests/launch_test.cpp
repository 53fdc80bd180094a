// tanvo-launch run as its callers run it: desktop entries by id, command lines, and what is
// refused. A recording program writes the arguments it was started with, one a line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace {

// The status stays -1 when spawn::run gives no result, so it can't pass for the 0, 1 or 2 that the
// tests expect.
struct Ran {
    int status = -1;
    std::string out, err;
};

Ran launch(const std::vector<std::string>& args, const std::string& from = {}) {
    std::vector<std::string> argv{TANVO_LAUNCH};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = spawn::run({.argv = argv, .out = spawn::Output::Capture, .err = spawn::Output::Capture, .cwd = from});
    if (!r) return {};
    return {spawn::shell_code(r->exit), r->out, r->err};
}

std::string slurp(const fs::path& p) {
    std::ifstream f(p);
    return {std::istreambuf_iterator<char>(f), {}};
}

struct Launch : ::testing::Test {
    testkit::Temp_Dir tmp;
    // Both paths are built from tmp, so tmp has to stay declared above them: members are
    // initialised in the order they are declared.
    fs::path rec = tmp.path / "rec", said = tmp.path / "said";
    fs::path apps = fs::path(std::getenv("HOME")) / ".local/share/applications";

    void SetUp() override {
        // The script writes to a second name and then renames it. The redirection creates its file
        // before the loop has printed anything, so args(), which waits only for the file to exist,
        // could otherwise read half a list.
        std::ofstream(rec) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << said.string()
                           << ".new' && mv '" << said.string() << ".new' '" << said.string() << "'\n";
        fs::permissions(rec, fs::perms::owner_all);
        fs::create_directories(apps);
    }
    // The body brings its own Name and Exec lines, each ended by a line break; the id is given
    // without ".desktop".
    void entry(const std::string& id, const std::string& body) {
        std::ofstream(apps / (id + ".desktop")) << "[Desktop Entry]\nType=Application\n" << body;
    }
    // What the recording program was started with, once it ran.
    std::string args() {
        // The program may still be running when tanvo-launch has ended, hence the wait. If it
        // never writes, the wait runs out and the text read is empty, which fails the caller's
        // comparison.
        testkit::wait_for([&] { return fs::exists(said); }, std::chrono::seconds(10));
        return slurp(said);
    }
};

TEST_F(Launch, StartsWhatItIsGiven) {
    // Worked through: the quoted pair stays one argument, %c becomes the name inside its word, %i
    // becomes the two arguments --icon and rec-icon, %U disappears because no files are given, and
    // %% becomes a single percent sign.
    entry("org.test.Rec", "Name=Rec App\nIcon=rec-icon\nExec=" + rec.string() +
                              " \"two words\" --name=%c %i %U \"100%%\"\n");
    entry("org.test.Term", "Name=Term\nTerminal=true\nExec=" + rec.string() + " top\n");
    struct Case {
        const char* name;
        std::string arg;
        std::string want;
    } cases[] = {
        {"an entry id with its field codes and quotes", "org.test.Rec.desktop",
         "two words\n--name=Rec App\n--icon\nrec-icon\n100%\n"},
        {"the id without .desktop, in another case", "ORG.test.rec", "two words\n--name=Rec App\n--icon\nrec-icon\n100%\n"},
        {"a command line with quoted spaces", rec.string() + " 'a b' \"c  d\" e", "a b\nc  d\ne\n"},
        {"plain words", rec.string() + "   x   y", "x\ny\n"},
        {"a shell chain whose first program is missing", "no-such-terminal-x || " + rec.string() + " fell-through",
         "fell-through\n"},
    };
    for (const Case& c : cases) {
        // Without this, args() would find the file of the case before and return its arguments at
        // once.
        fs::remove(said);
        Ran r = launch({c.arg});
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(args(), c.want) << c.name;
    }
    // A terminal application goes through tanvo-terminal -e, found on PATH.
    fs::create_directories(tmp.path / "bin");
    std::ofstream(tmp.path / "bin/tanvo-terminal") << "#!/bin/sh\nexec '" << rec.string() << "' \"$@\"\n";
    fs::permissions(tmp.path / "bin/tanvo-terminal", fs::perms::owner_all);
    setenv("PATH", (tmp.path.string() + "/bin:" + std::getenv("PATH")).c_str(), 1);
    fs::remove(said);
    EXPECT_EQ(launch({"org.test.Term.desktop"}).status, 0);
    // Two lines mean two arguments: -e, and the whole command as one string in which each word is
    // quoted.
    EXPECT_EQ(args(), "-e\n'" + rec.string() + "' 'top'\n");
}

// A program starts in the folder its caller started tanvo-launch in (the file manager's
// terminal and scripts in their folder, the session's programs in the home folder, where the
// session runs): an entry's, a command line's and a shell line's alike. Only a caller whose
// folder is gone has its program start in the home folder.
TEST_F(Launch, ProgramsStartInTheCallersFolder) {
    // The space in "a folder" also checks that the caller's folder is carried through unsplit.
    const fs::path where = tmp.path / "where", sub = tmp.path / "a folder" / "sub", gone = tmp.path / "gone";
    fs::create_directories(sub);
    std::ofstream(where) << "#!/bin/sh\npwd > '" << said.string() << ".new' && mv '" << said.string() << ".new' '"
                         << said.string() << "'\n";
    fs::permissions(where, fs::perms::owner_all);
    entry("org.test.Where", "Name=Where\nExec=" + where.string() + "\n");
    // Compared by its real path, so a home folder reached through a symbolic link still matches.
    const std::string home = fs::canonical(std::getenv("HOME")).string() + "\n";
    // The redirection in the last form makes it a shell line. It doesn't hide the result, as the
    // script sends the output of pwd to its own file.
    for (const std::string& arg :
         {std::string("org.test.Where.desktop"), where.string(), where.string() + " > /dev/null"}) {
        fs::remove(said);
        EXPECT_EQ(launch({arg}, sub.string()).status, 0) << arg;
        EXPECT_EQ(args(), fs::canonical(sub).string() + "\n") << arg;

        // Its folder removed before it starts the program.
        fs::remove(said);
        // Made again for each form, since the shell below removes it.
        fs::create_directories(gone);
        // The word "sh" fills $0, so the folder is $1, tanvo-launch $2 and the argument $3. The
        // exec keeps the process, and with it the removed working folder; a failed cd or rmdir
        // ends the chain with a status that isn't 0.
        auto r = spawn::run({.argv = {"/bin/sh", "-c", "cd \"$1\" && rmdir \"$1\" && exec \"$2\" \"$3\"", "sh",
                                      gone.string(), TANVO_LAUNCH, arg},
                             .err = spawn::Output::Capture});
        ASSERT_TRUE(r);
        EXPECT_EQ(spawn::shell_code(r->exit), 0) << arg << ": " << r->err;
        EXPECT_EQ(args(), home) << arg;
    }
}

// Status 1 stands for something that can't be found, 2 for a command line that can't be used. The
// messages are compared whole, so an extra line on standard error fails the case too.
TEST_F(Launch, SaysWhatIsMissing) {
    entry("org.test.Gone", "Name=Gone\nExec=no-such-program-xyz --flag\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {"a missing entry", {"org.test.Missing.desktop"}, 1,
         "tanvo-launch: no application has the desktop entry org.test.Missing.desktop\n"},
        {"an entry whose program is missing", {"org.test.Gone.desktop"}, 1,
         "tanvo-launch: org.test.Gone.desktop: there is no program called no-such-program-xyz\n"},
        {"a command whose program is missing", {"no-such-program-xyz --flag"}, 1,
         "tanvo-launch: 'no-such-program-xyz --flag': there is no program called no-such-program-xyz\n"},
        {"an empty line", {"  "}, 2, "tanvo-launch: the command line is empty\n"},
    };
    for (const Case& c : cases) {
        Ran r = launch(c.args);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
}

TEST_F(Launch, HelpAndWrongArguments) {
    Ran help = launch({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: tanvo-launch")) << help.out;
    Ran odd = launch({"--frob"});
    EXPECT_EQ(odd.status, 2);
    // Only the start is compared, because the usage text follows the message.
    EXPECT_TRUE(odd.err.starts_with("tanvo-launch: unknown option --frob\nusage:")) << odd.err;
    Ran two = launch({"a", "b"});
    EXPECT_EQ(two.status, 2);
    EXPECT_TRUE(two.err.starts_with("tanvo-launch: give one entry id or one quoted command line\n")) << two.err;
    EXPECT_EQ(launch({}).status, 2);
}

}  // namespace
