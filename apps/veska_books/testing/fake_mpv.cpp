/*
 * Replaces the process's player and clocks with ones a test controls, so that code driving mpv
 * runs without it. The functions in the player's table record options, property writes and
 * commands in one shared Fake_Mpv, and answer reads of the playlist position from it. Time stands
 * still until a test writes through virtual_mono or virtual_wall. fake_install has to run before
 * the code under test touches the player.
 */
#include "apps/veska_books/testing/fake_mpv.hpp"

#include <cstdlib>
#include <cstring>
#include <format>

namespace veska_books::testing {

namespace {

// Only its address matters: it gives a handle that isn't null, and the functions below ignore the
// handle they get.
char fake_handle;
std::int64_t mono_now = 0, wall_now = 0;

mpv_handle* handle() {
    return reinterpret_cast<mpv_handle*>(&fake_handle);
}
mpv_handle* f_create() {
    return handle();
}
int f_initialize(mpv_handle*) {
    return 0;
}
int f_set_option(mpv_handle*, const char* n, const char* v) {
    fake_mpv().calls.push_back(std::format("option {} {}", n, v));
    return 0;
}
int f_set_property(mpv_handle*, const char* n, const char* v) {
    fake_mpv().calls.push_back(std::format("set {} {}", n, v));
    return 0;
}
int f_get_property(mpv_handle*, const char* n, mpv_format f, void* out) {
    // Every other name or format gets a negative result, which is how mpv reports an error, and
    // `out` is left untouched.
    if (std::strcmp(n, "playlist-pos") != 0 || f != MPV_FORMAT_INT64) return -1;
    *static_cast<std::int64_t*>(out) = fake_mpv().playlist_pos;
    return 0;
}
int f_command(mpv_handle*, const char** args) {
    std::string line = "cmd";
    // The argument list ends with a null pointer, as in mpv's own call.
    for (; *args; ++args) line += std::format(" {}", *args);
    fake_mpv().calls.push_back(line);
    return 0;
}
int f_observe(mpv_handle*, std::uint64_t, const char*, mpv_format) {
    return 0;
}
// Returns at once whatever the timeout, with a zeroed event, which mpv defines as MPV_EVENT_NONE.
// Being static, it outlives the call.
mpv_event* f_wait(mpv_handle*, double) {
    static mpv_event none{};
    return &none;
}
void f_wakeup(mpv_handle*) {}

}  // namespace

Fake_Mpv& fake_mpv() {
    static Fake_Mpv f;
    return f;
}

std::int64_t& virtual_mono() {
    return mono_now;
}
std::int64_t& virtual_wall() {
    return wall_now;
}

void fake_install(std::int64_t mono, std::int64_t wall) {
    Mpv& m = mpv();
    // The functions are matched to the table by position, so their order has to follow that of its
    // fields.
    m.api = {f_create, f_initialize, f_set_option, f_set_property, f_get_property, f_command, f_observe, f_wait,
             f_wakeup};
    m.handle = handle();
    fake_mpv() = {};
    mono_now = mono;
    wall_now = wall;
    // The lambdas read the counters at each call, so a write through virtual_mono shows at the
    // next reading.
    clocks() = {[] { return mono_now; }, [] { return wall_now; }};
}

void fake_reset() {
    mpv() = {};
    fake_mpv() = {};
    ::unsetenv("PIPEWIRE_PROPS");  // what starting the player set
}

Book book_of(std::vector<double> parts, std::vector<double> chapters) {
    Book b;
    b.path = "/books/test";
    b.title = "Test Book";
    b.author = "A. Writer";
    double at = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        b.parts.push_back({std::format("/books/test/{}.mp3", i + 1), at, parts[i], parts[i]});
        at += parts[i];
    }
    b.total = at;
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        const double end = i + 1 < chapters.size() ? chapters[i + 1] : b.total;
        // part_at reads b.parts and the last chapter ends at b.total, so both are filled in first.
        // Parts of 100 and 50 with chapters at 0 and 120 give a total of 150 and a second chapter
        // 30 long.
        b.chapters.push_back({std::format("Chapter {}", i + 1), chapters[i], end - chapters[i], part_at(b, chapters[i]).part});
    }
    return b;
}

}  // namespace veska_books::testing
