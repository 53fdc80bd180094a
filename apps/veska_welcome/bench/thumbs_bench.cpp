// The wallpaper page's thumbnails from a cold cache beside the thumbnailer run by hand:
// N pictures of 24 megapixels (6000 × 4000, default 30), first through the welcome
// program's own thumbnail jobs (one job per picture, all started at once as the program
// starts them, timed until every wall holds its thumbnail), then through
// `xargs -P<cores>` of the same thumbnailer (gdk-pixbuf's, or glycin's where gdk-pixbuf
// ships none) over the same files into an empty folder. Prints both times and their ratio. Run: welcome_thumbs_bench [pictures] [folder].
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "apps/veska_welcome/core/state.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace fs = std::filesystem;

namespace {

int sh(const std::string& line) {
    int st = std::system(line.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace veska_welcome;
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const fs::path root = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "welcome-thumbs-bench";
    fs::remove_all(root);
    fs::create_directories(root / "walls");
    // One 24-megapixel PNG of gradients, copied under N names: each name is a
    // picture the cache has never seen.
    const fs::path first = root / "walls/wall-00.png";
    {
        std::ofstream py(root / "make.py");
        py << "import sys,zlib,struct\n"
              "w,h=6000,4000\n"
              "line=b'\\0'+bytes(v for x in range(w) for v in (x*255//w,(x//7)%256,128))\n"
              "raw=b''.join(line[:1]+bytes([y*255//h])+line[2:] for y in range(h))\n"
              "ch=lambda t,d: struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)\n"
              "open(sys.argv[1],'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+ch(b'IHDR',struct.pack('>IIBBBBB',w,h,8,2,0,0,0))"
              "+ch(b'IDAT',zlib.compress(raw,1))+ch(b'IEND',b''))\n";
    }
    if (sh("python3 '" + (root / "make.py").string() + "' '" + first.string() + "'") != 0) {
        std::fputs("welcome_thumbs_bench: couldn't make the picture\n", stderr);
        return 1;
    }
    State s;
    for (int i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "wall-%02d.png", i);
        if (i) fs::copy_file(first, root / "walls" / name);
        s.walls.push_back({(root / "walls" / name).string(), nullptr});
    }

    // The welcome program: its thumbnail jobs into an empty cache.
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    veska_test::Cmd_Runtime<State, Msg> rt(s, update);
    auto t0 = std::chrono::steady_clock::now();
    for (const Wall& w : s.walls) rt.run(thumb_job(w.path));
    rt.settle(std::chrono::minutes(10));
    const double ours = seconds_since(t0);
    int shown = 0;
    for (const Wall& w : s.walls) shown += w.img && w.img->width > 0;

    // By hand: xargs over every core, into an empty folder.
    fs::create_directories(root / "byhand");
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    t0 = std::chrono::steady_clock::now();
    // The thumbnailer the jobs run: gdk-pixbuf's where it is installed, else glycin's.
    const bool gdk = sh("command -v gdk-pixbuf-thumbnailer >/dev/null") == 0;
    const std::string walls = (root / "walls").string(), out = (root / "byhand").string();
    const std::string each = gdk ? "gdk-pixbuf-thumbnailer -s 256 '" + walls + "/{}' '" + out + "/{}'"
                                 : "glycin-thumbnailer --input 'file://" + walls + "/{}' --output '" + out +
                                       "/{}' --size 256";
    int rc = sh("cd '" + walls + "' && ls | xargs -P" + std::to_string(cores) + " -I{} " + each);
    const double by_hand = seconds_since(t0);

    std::printf("%d pictures of 6000x4000, cold cache\n", n);
    std::printf("  tanvo-welcome's thumbnail jobs (one a picture, all at once, until every tile shows): %.2f s, "
                "%d of %d shown\n",
                ours, shown, n);
    std::printf("  xargs -P%u %s (size 256) into an empty folder: %.2f s (exit %d)\n", cores,
                gdk ? "gdk-pixbuf-thumbnailer" : "glycin-thumbnailer", by_hand, rc);
    std::printf("  ratio (welcome / by hand): %.2f\n", by_hand > 0 ? ours / by_hand : 0.0);
    fs::remove_all(root);
    return 0;
}
