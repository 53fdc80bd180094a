#!/usr/bin/env python3
"""The image viewer's whole memory: the peak of the summed PSS (and RSS) of tanvo-view and
every process below it (the decode and frame children, converters, bubblewrap), sampled every
20 ms while it opens a picture on the project's compositor, headless at 1200 x 800, with Vulkan
on lavapipe. A benchmark figure, not a test (CI does not run it).

  ./dev release tanvo-view tanvo-comp-pixman
  ./dev shell python3 apps/tanvo_view/bench/tree_memory.py [PICTURE...]

Without pictures it makes the standard cases in a temporary folder (an 8192² animated WebP,
an 8192² two-frame GIF, an eight-frame 4096² animated WebP, a folder of five 11,585² PNGs, a folder
of five 4096² JPEGs, a 64² PNG; each in a folder of its own)
and measures each. Each run
lasts until the tree has been quiet for three seconds (no process started or ended, PSS within
2 MiB), 60 s at most. Printed per case: the peak of the whole tree, of the viewer alone, and of
what ran below it, in MiB.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
RELEASE = os.path.join(TOP, "build", "release")


def say(text):
    print(f"tree_memory: {text}", file=sys.stderr, flush=True)


def lavapipe():
    for d in ("/usr/share/vulkan/icd.d", "/etc/vulkan/icd.d"):
        if os.path.isdir(d):
            for name in sorted(os.listdir(d)):
                if name.startswith("lvp_icd"):
                    return os.path.join(d, name)
    return ""


def allow_sandbox(work):
    """bubblewrap mounts a proc of its own only where a whole one is visible: inside the
    build root, a private mount namespace with a fresh proc mounted in the work folder (as the
    test programs do). The mount goes with the namespace as the script ends."""
    probe = ["bwrap", "--ro-bind", "/usr", "/usr", "--symlink", "usr/lib", "/lib", "--symlink", "usr/lib64",
             "/lib64", "--proc", "/proc", "--dev", "/dev", "--unshare-all", "true"]
    if subprocess.run(probe, capture_output=True).returncode == 0:
        return True
    try:
        os.unshare(os.CLONE_NEWNS)
        subprocess.run(["mount", "--make-rprivate", "/"], check=True)
        where = os.path.join(work, "proc")
        os.mkdir(where)
        subprocess.run(["mount", "-t", "proc", "proc", where], check=True)
    except (OSError, subprocess.CalledProcessError) as e:
        say(f"no sandbox for the children ({e})")
        return False
    return subprocess.run(probe, capture_output=True).returncode == 0


def children_map():
    kids = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rfind(")") + 2:].split()[1])
        kids.setdefault(ppid, []).append(int(name))
    return kids


def tree_of(root):
    kids = children_map()
    out, todo = [], [root]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(kids.get(p, []))
    return out


def memory_of(pid):
    """PSS and RSS in bytes (0, 0 for a process gone or a zombie)."""
    pss = rss = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1]) * 1024
                elif line.startswith("Rss:"):
                    rss = int(line.split()[1]) * 1024
    except OSError:
        pass
    return pss, rss


def measure(picture, comp_env, env):
    viewer = subprocess.Popen([os.path.join(RELEASE, "bin", "tanvo-view"), picture], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
    peak = {"tree": 0, "own": 0, "below": 0, "rss": 0, "processes": 0}
    last, quiet_since, started = None, time.monotonic(), time.monotonic()
    while time.monotonic() - started < 60 and viewer.poll() is None:
        pids = tree_of(viewer.pid)
        sizes = [memory_of(p) for p in pids]
        own = sizes[0][0]
        tree = sum(s[0] for s in sizes)
        peak["tree"] = max(peak["tree"], tree)
        peak["own"] = max(peak["own"], own)
        peak["below"] = max(peak["below"], tree - own)
        peak["rss"] = max(peak["rss"], sum(s[1] for s in sizes))
        peak["processes"] = max(peak["processes"], len(pids))
        now = (len(pids), tree)
        if last is None or now[0] != last[0] or abs(now[1] - last[1]) > (2 << 20):
            quiet_since = time.monotonic()
        last = now
        if time.monotonic() - quiet_since > 3 and len(pids) == 1:
            break
        time.sleep(0.02)
    still = viewer.poll() is None
    if still:
        os.killpg(viewer.pid, 9)
    err = viewer.communicate()[1].decode(errors="replace").strip()
    if not still:
        say(f"{os.path.basename(picture)}: the viewer ended by itself ({viewer.returncode}): {err[-400:]}")
    return peak


def png(path, side, rows_of_noise=0):
    """A PNG of side² RGBA, black but for its first rows: a few hundred kilobytes at most."""
    def chunk(t, b):
        return struct.pack(">I", len(b)) + t + b + struct.pack(">I", zlib.crc32(t + b))
    z = zlib.compressobj(9)
    row = b"\0" * (1 + 4 * side)
    noisy = b"\0" + os.urandom(4 * side)
    parts = [z.compress(noisy if y < rows_of_noise else row) for y in range(side)]
    data = b"".join(parts) + z.flush()
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", data) + chunk(b"IEND", b""))


def make_cases(d):
    run = lambda *argv: subprocess.run(argv, check=True, capture_output=True)
    for n, colour in enumerate(("#ff8000", "#0060ff")):
        run("magick", "-size", "8192x8192", f"xc:{colour}", "-fill", "white", "-draw", f"circle {2000 + 3000 * n},4096 "
            f"{2400 + 3000 * n},4096", f"PNG24:{d}/f{n}.png")
        run("cwebp", "-quiet", "-q", "50", f"{d}/f{n}.png", "-o", f"{d}/f{n}.webp")
    # Each case alone in its folder: no neighbour is decoded beside it.
    for name in ("webp", "gif", "bombs", "small"):
        os.makedirs(f"{d}/{name}")
    run("webpmux", "-frame", f"{d}/f0.webp", "+200", "-frame", f"{d}/f1.webp", "+200", "-loop", "0", "-o",
        f"{d}/webp/anim8192.webp")
    for n in (0, 1):
        run("magick", f"{d}/f{n}.png", "-colors", "16", f"{d}/f{n}.gif")
    run("gifsicle", "--loopcount", "--delay", "20", f"{d}/f0.gif", f"{d}/f1.gif", "-o", f"{d}/gif/anim8192.gif")
    for n in (0, 1):
        for ext in ("png", "webp", "gif"):
            os.remove(f"{d}/f{n}.{ext}")
    # Eight frames on a 4096² canvas, the largest the frame child composes: it plays.
    os.makedirs(f"{d}/play")
    frames = []
    for n in range(8):
        run("magick", "-size", "4096x4096", "xc:#204060", "-fill", "#ffc000", "-draw",
            f"rectangle {400 * n},1000 {400 * n + 800},3000", f"PNG24:{d}/p{n}.png")
        run("cwebp", "-quiet", "-q", "50", f"{d}/p{n}.png", "-o", f"{d}/p{n}.webp")
        os.remove(f"{d}/p{n}.png")
        frames += ["-frame", f"{d}/p{n}.webp", "+100"]
    run("webpmux", *frames, "-loop", "0", "-o", f"{d}/play/anim4096.webp")
    for n in range(8):
        os.remove(f"{d}/p{n}.webp")
    png(f"{d}/bombs/bomb1.png", 11585, rows_of_noise=4)
    for n in range(2, 6):
        shutil.copy(f"{d}/bombs/bomb1.png", f"{d}/bombs/bomb{n}.png")
    png(f"{d}/small/small.png", 64, rows_of_noise=64)
    # A folder of 4096² photos: the neighbours decoded ahead.
    os.makedirs(f"{d}/photos")
    for n in range(5):
        run("magick", "-size", "4096x4096", f"gradient:#{n * 40:02x}4080-#f0{n * 30:02x}20", "-quality", "85",
            f"{d}/photos/photo{n}.jpg")
    return [f"{d}/webp/anim8192.webp", f"{d}/gif/anim8192.gif", f"{d}/play/anim4096.webp", f"{d}/bombs/bomb1.png",
            f"{d}/photos/photo0.jpg", f"{d}/small/small.png"]


def main():
    for prog in ("tanvo-view", "tanvo-comp-pixman"):
        if not os.access(os.path.join(RELEASE, "bin", prog), os.X_OK):
            say(f"no {prog} in {RELEASE}/bin: ./dev release tanvo-view tanvo-comp-pixman first")
            return 1
    work = tempfile.mkdtemp(prefix="tree-memory-")
    sandbox = allow_sandbox(work)
    try:
        pictures = [os.path.abspath(p) for p in sys.argv[1:]] or make_cases(work)
        home = os.path.join(work, "home")
        runtime = os.path.join(home, "run")
        os.makedirs(runtime, mode=0o700)
        base = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_RUNTIME_DIR": runtime,
                "XDG_CONFIG_HOME": os.path.join(home, ".config"), "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                "XDG_DATA_HOME": os.path.join(home, ".local/share"), "LC_ALL": "C.UTF-8"}
        comp_env = dict(base, WLR_BACKENDS="headless", WLR_RENDERER="pixman", WLR_HEADLESS_OUTPUTS="1",
                        WLR_LIBINPUT_NO_DEVICES="1", TQ_HARNESS="1")
        log = open(os.path.join(work, "comp.log"), "w+")
        comp = subprocess.Popen([os.path.join(RELEASE, "bin", "tanvo-comp-pixman")], env=comp_env, stdout=log,
                                stderr=subprocess.STDOUT, start_new_session=True)
        display, mark = "", "WAYLAND_DISPLAY="
        for _ in range(600):
            log.seek(0)
            text = log.read()
            if " running \u2014 " + mark in text:
                at = text.find(mark, text.find(" running \u2014 ")) + len(mark)
                display = text[at:].split()[0]
                break
            time.sleep(0.05)
        if not display:
            say("the compositor did not start")
            os.killpg(comp.pid, 9)
            comp.wait()
            return 1
        icd = lavapipe()
        env = dict(base, WAYLAND_DISPLAY=display, VK_DRIVER_FILES=icd, VK_ICD_FILENAMES=icd)
        mib = lambda b: b / (1 << 20)
        print(f"whole tree of tanvo-view, summed PSS peak (MiB); sandbox {'on' if sandbox else 'off'}")
        print(f"{'picture':<24}{'tree':>8}{'viewer':>8}{'below':>8}{'tree RSS':>10}{'procs':>7}")
        for p in pictures:
            peak = measure(p, comp_env, env)
            print(f"{os.path.basename(p):<24}{mib(peak['tree']):>8.0f}{mib(peak['own']):>8.0f}"
                  f"{mib(peak['below']):>8.0f}{mib(peak['rss']):>10.0f}{peak['processes']:>7}", flush=True)
        os.killpg(comp.pid, 9)
        comp.wait()
        return 0
    finally:
        proc = os.path.join(work, "proc")
        if os.path.ismount(proc):
            subprocess.run(["umount", proc])
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
