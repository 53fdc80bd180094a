// Reading and saving 200 MB text files beside iconv and dos2unix doing the same work on the
// same files, timed in one run each, with `cat FILE >/dev/null` as the floor of reading.
//
// - load, UTF-16 LE with CRLF: textfile::load (read, mark, decode to UTF-8, CRLF to LF)
//   beside `iconv -f UTF-16 -t UTF-8 FILE | dos2unix >/dev/null`.
// - load, Windows-1252 with LF: textfile::load with the Western fallback (read, UTF-8 check
//   that fails, decode) beside `iconv -f CP1252 -t UTF-8 FILE >/dev/null`.
// - save, UTF-16 LE with CRLF: textfile::save (LF to CRLF, encode, write, fsync, rename)
//   beside `unix2dos <UTF8 | iconv -f UTF-8 -t UTF-16LE >OUT` (no fsync: it does less).
// - save, Windows-1252: textfile::save beside `iconv -f UTF-8 -t CP1252 <UTF8 >OUT`.
// The parts of a load and a save alone (the read, decoding with and without endings to
// fold, encoding) say which dominates. Each line's counters: our MB/s, the peer's MB/s and
// ours over the peer's (above 1: faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "apps/textfile/textfile.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t target_bytes = 200u << 20;

struct Fixture {
    testkit::Temp_Dir dir{"textfile-bench"};
    fs::path utf16, cp1252, utf8_lf, out;
    std::string text;  // the UTF-8, LF text of both files
    std::string utf16_bytes, utf8_crlf_bytes;
    Fixture() {
        const std::string line = "Caf\u00e9 na\u00efve \u20ac12, \u201cquoted\u201d and plain words of a line\n";
        text.reserve(target_bytes / 2 + line.size());
        while (text.size() < target_bytes / 2) text += line;  // UTF-16 doubles it to about 200 MB
        utf16 = dir.path / "utf16-crlf.txt";
        cp1252 = dir.path / "cp1252.txt";
        utf8_lf = dir.path / "utf8-lf.txt";
        out = dir.path / "out.txt";
        textfile::encode(text, {textfile::Encoding::UTF16LE, true, textfile::Line_Ending::CRLF}, utf16_bytes);
        std::string western, big;
        while (big.size() < target_bytes) big += line;
        textfile::encode(big, {textfile::Encoding::Windows1252, false, textfile::Line_Ending::LF}, western);
        textfile::encode(text, {textfile::Encoding::UTF8, false, textfile::Line_Ending::CRLF}, utf8_crlf_bytes);
        std::ofstream(utf16, std::ios::binary) << utf16_bytes;
        std::ofstream(cp1252, std::ios::binary) << western;
        std::ofstream(utf8_lf, std::ios::binary) << text;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

double seconds(const std::function<void()>& work) {
    auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void shell(const std::string& line) {
    if (std::system(line.c_str()) != 0) std::abort();
}

// Ours and the peer's in each iteration; the reported time is ours.
void side_by_side(benchmark::State& state, std::uint64_t bytes, const std::function<void()>& ours,
                  const std::string& peer) {
    double mine = 0, theirs = 0;
    for (auto _ : state) {
        const double t = seconds(ours);
        mine += t;
        theirs += seconds([&] { shell(peer); });
        state.SetIterationTime(t);
    }
    const double mb = double(bytes) * double(state.iterations()) / 1e6;
    state.counters["ours_MBps"] = mb / mine;
    state.counters["peer_MBps"] = mb / theirs;
    state.counters["ours_over_peer"] = theirs / mine;
    state.SetBytesProcessed(std::int64_t(bytes * state.iterations()));
}

void q(std::string& s, const fs::path& p) {
    s += "'" + p.string() + "'";
}

void load_utf16_crlf(benchmark::State& state) {
    Fixture& f = fixture();
    std::string peer = "iconv -f UTF-16 -t UTF-8 ";
    q(peer, f.utf16);
    peer += " | dos2unix >/dev/null";
    side_by_side(
        state, fs::file_size(f.utf16),
        [&] { benchmark::DoNotOptimize(textfile::load(f.utf16.string(), false).text.size()); }, peer);
    state.SetLabel("load vs iconv | dos2unix");
}

void load_cp1252(benchmark::State& state) {
    Fixture& f = fixture();
    std::string peer = "iconv -f CP1252 -t UTF-8 ";
    q(peer, f.cp1252);
    peer += " >/dev/null";
    side_by_side(
        state, fs::file_size(f.cp1252),
        [&] { benchmark::DoNotOptimize(textfile::load(f.cp1252.string(), true).text.size()); }, peer);
    state.SetLabel("load (Western fallback) vs iconv");
}

void save_utf16_crlf(benchmark::State& state) {
    Fixture& f = fixture();
    std::string peer = "unix2dos <";
    q(peer, f.utf8_lf);
    peer += " 2>/dev/null | iconv -f UTF-8 -t UTF-16LE >";
    q(peer, f.out);
    side_by_side(
        state, f.text.size(),
        [&] {
            textfile::save(f.out.string(), f.text, {textfile::Encoding::UTF16LE, true, textfile::Line_Ending::CRLF});
        },
        peer);
    state.SetLabel("save vs unix2dos | iconv");
}

void save_cp1252(benchmark::State& state) {
    Fixture& f = fixture();
    std::string peer = "iconv -f UTF-8 -t CP1252 <";
    q(peer, f.utf8_lf);
    peer += " >";
    q(peer, f.out);
    side_by_side(
        state, f.text.size(),
        [&] {
            textfile::save(f.out.string(), f.text, {textfile::Encoding::Windows1252, false, textfile::Line_Ending::LF});
        },
        peer);
    state.SetLabel("save vs iconv");
}

// The floor: reading the file and nothing else, ours beside cat.
void read_floor(benchmark::State& state) {
    Fixture& f = fixture();
    std::string peer = "cat ";
    q(peer, f.utf16);
    peer += " >/dev/null";
    side_by_side(
        state, fs::file_size(f.utf16),
        [&] { benchmark::DoNotOptimize(files::read_file_bytes(f.utf16.string(), 1ull << 30)->size()); }, peer);
    state.SetLabel("read_file_bytes vs cat");
}

// The parts alone, in memory.
void part(benchmark::State& state, std::uint64_t bytes, const std::function<void()>& work) {
    for (auto _ : state) state.SetIterationTime(seconds(work));
    state.SetBytesProcessed(std::int64_t(bytes * state.iterations()));
}

void decode_utf16_crlf(benchmark::State& state) {
    Fixture& f = fixture();
    part(state, f.utf16_bytes.size(),
         [&] { benchmark::DoNotOptimize(textfile::decode(f.utf16_bytes, false).text.size()); });
    state.SetLabel("UTF-16 decoding with CRLF folding");
}

void fold_utf8_crlf(benchmark::State& state) {
    Fixture& f = fixture();
    part(state, f.utf8_crlf_bytes.size(),
         [&] { benchmark::DoNotOptimize(textfile::decode(f.utf8_crlf_bytes, false).text.size()); });
    state.SetLabel("UTF-8 check and CRLF folding alone");
}

void encode_utf16_crlf(benchmark::State& state) {
    Fixture& f = fixture();
    std::string out;
    part(state, f.text.size(), [&] {
        textfile::encode(f.text, {textfile::Encoding::UTF16LE, true, textfile::Line_Ending::CRLF}, out);
        benchmark::DoNotOptimize(out.data());
    });
    state.SetLabel("LF to CRLF and UTF-16 encoding, no disk");
}

BENCHMARK(read_floor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(load_utf16_crlf)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(decode_utf16_crlf)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(fold_utf8_crlf)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(load_cp1252)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(save_utf16_crlf)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(encode_utf16_crlf)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(save_cp1252)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
