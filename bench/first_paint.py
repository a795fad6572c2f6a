#!/usr/bin/python3
"""make bench, the editor's part: time to first paint of a small Swing editor on a real jlink runtime under
Xvfb, through the packaged build with and without the class-data sharing it manages, against plain java
with the same options, paired and interleaved.

The editor (tests/programs/java/swing-editor) opens a window with a menu bar, a toolbar, a 200 KB document
and a status bar, and when the document has painted and Toolkit.sync() has returned it records the time,
its maximum heap and the class-data archives its VM mapped, and exits. A run's time is from just before
its first process is started to that record's time. The runtime is java.base, java.desktop and
java.logging, linked by jlink with its base archive (--generate-cds-archive), made once and kept; every
variant gets -Xmx512m and one property from the classpath file, and plain java gets the same arguments.

Series, each of pairs in alternating order (plain first, then second first), every run waited for to
its VM's end (a training VM writes its archive at its exit):
  managed       the packaged build with its archive in place (made by a warm-up start)
  managed, unshared java   the same against plain java with -Xshare:off, which maps no archive: as plain
                java starts on a runtime that jlink made without its base archive (jlink's default)
  first start   the packaged build on a start that trains: its archive and record removed before each run
  unmanaged     a packaged build made with DERVO_CLASS_DATA_SHARING=OFF
  verify        plain java with the archive, against the same with -XX:+VerifySharedSpaces

Output: a section of OUT/bench.md (written or replaced), and OUT/first-paint-<series>.tsv with every pair.
OUT is DERVO_BENCH_OUT or build/bench. DERVO_BENCH_JVM_PAIRS sets the pairs per series (default 30).
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time
from typing import Callable, Dict, List, Optional, Tuple

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = os.path.join(TOP, "tests", "programs", "java", "swing-editor", "com", "morvel", "editor", "Editor.java")
MODULES = "java.base,java.desktop,java.logging"
OPTIONS = ["-Xmx512m", "-Dswing.bench=1"]
MAIN = "com.morvel.editor.Editor"
SECTION = "## Time to first paint of the Swing editor, with and without class-data sharing"
RUN_SECONDS = 60


def jdk_home() -> str:
    jlink = shutil.which("jlink")
    if jlink is None:
        sys.exit("first_paint.py: no jlink on PATH")
    return os.path.dirname(os.path.dirname(os.path.realpath(jlink)))


def runtime(keep: str) -> str:
    """The Swing runtime, kept in keep and made again when the JDK's release file changes."""
    home = jdk_home()
    with open(os.path.join(home, "release"), encoding="utf-8") as handle:
        release = handle.read()
    image = os.path.join(keep, "swing-runtime")
    stamp = image + ".json"
    try:
        with open(stamp, encoding="utf-8") as handle:
            if json.load(handle) == {"release": release, "modules": MODULES} and os.path.isdir(image):
                return image
    except (OSError, ValueError):
        pass
    shutil.rmtree(image, ignore_errors=True)
    subprocess.run([os.path.join(home, "bin", "jlink"), "--add-modules", MODULES, "--strip-debug", "--no-man-pages",
                    "--no-header-files", "--generate-cds-archive", "--output", image], check=True,
                   stdout=subprocess.DEVNULL)
    with open(stamp, "w", encoding="utf-8") as handle:
        json.dump({"release": release, "modules": MODULES}, handle)
    return image


def launchers(out: str) -> Tuple[str, str]:
    """The packaged build as configured (managed sharing on), and one made with it off."""
    subprocess.run(["cmake", "--build", "--preset", "posix", "--target", "dervo_packaged"], cwd=TOP, check=True,
                   stdout=subprocess.DEVNULL)
    off = os.path.join(out, "launcher-sharing-off")
    subprocess.run(["cmake", "--preset", "posix", "-B", off, "-DDERVO_BUILD_TESTS=OFF",
                    "-DDERVO_CLASS_DATA_SHARING=OFF"], cwd=TOP, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", off, "--target", "dervo_packaged"], cwd=TOP, check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(TOP, "build", "posix", "packaged", "dervo"), os.path.join(off, "packaged", "dervo")


def install(folder: str, image: str, launcher: str, jar: str) -> str:
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    shutil.copytree(image, os.path.join(folder, "runtime"), copy_function=os.link)
    os.link(os.path.join(folder, "runtime", "bin", "java"), os.path.join(folder, "runtime", "bin", "javaw.exe"))
    shutil.copy(jar, os.path.join(folder, "editor.jar"))
    shutil.copy(launcher, os.path.join(folder, "dervo"))
    with open(os.path.join(folder, "dervoeditorclasspath"), "w", encoding="ascii") as handle:
        handle.write("editor.jar\n%s\n" % "\n".join(OPTIONS))
    return folder


def start_display() -> Tuple[subprocess.Popen, str]:
    for number in range(90, 140):
        if os.path.exists("/tmp/.X11-unix/X%d" % number) or os.path.exists("/tmp/.X%d-lock" % number):
            continue
        server = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and server.poll() is None:
            if os.path.exists("/tmp/.X11-unix/X%d" % number):
                return server, ":%d" % number
            time.sleep(0.05)
        server.kill()
        server.wait()
    sys.exit("first_paint.py: no Xvfb display could be started")


def vms_in(folder: str) -> bool:
    """Whether a process still works in folder: a VM that a launcher started there."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink("/proc/%s/cwd" % entry) != folder:
                continue
            with open("/proc/%s/stat" % entry, encoding="ascii") as handle:
                if handle.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X"):
                    return True
        except OSError:
            pass
    return False


class Bench:
    def __init__(self, out: str, display: str) -> None:
        self.out = out
        self.environment = dict(os.environ, DISPLAY=display, XDG_STATE_HOME=os.path.join(out, "state"))
        self.record = os.path.join(out, "first-paint-record.txt")

    def run(self, folder: str, command: List[str]) -> Tuple[float, Dict[str, str]]:
        """One start in folder: milliseconds to first paint, and the editor's record."""
        if os.path.exists(self.record):
            os.remove(self.record)
        started = time.time_ns()
        process = subprocess.Popen(command + [self.record], cwd=folder, env=self.environment,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + RUN_SECONDS
        while not os.path.exists(self.record):
            if time.monotonic() > deadline:
                raise RuntimeError("the editor did not paint: %s" % command)
            time.sleep(0.002)
        process.wait(RUN_SECONDS)
        while vms_in(folder) and time.monotonic() < deadline:
            time.sleep(0.01)
        with open(self.record, encoding="utf-8") as handle:
            record = dict(line.split("=", 1) for line in handle.read().splitlines())
        return (int(record["paint_ns"]) - started) / 1e6, record

    def clear_archives(self) -> None:
        folder = os.path.join(self.out, "state", "Dervo")
        for name in os.listdir(folder) if os.path.isdir(folder) else []:
            if ".jsa" in name:
                os.remove(os.path.join(folder, name))


def plain(folder: str, extra: Optional[List[str]] = None) -> List[str]:
    return ([os.path.join(folder, "runtime", "bin", "java"), "-cp", "editor.jar", "-Djava.library.path=.\\lib\\Win32"]
            + OPTIONS + (extra or []) + [MAIN])


def series(bench: Bench, pairs: int, first: Tuple[str, List[str]], second: Tuple[str, List[str]],
           before_second: Optional[Callable[[], None]] = None) -> List[Tuple[float, float, str]]:
    """pairs of (first's time, second's time, second's archives), the order alternating."""
    results = []
    for number in range(pairs):
        order = [0, 1] if number % 2 == 0 else [1, 0]
        times: Dict[int, Tuple[float, Dict[str, str]]] = {}
        for which in order:
            folder, command = (first, second)[which]
            if which == 1 and before_second is not None:
                before_second()
            times[which] = bench.run(folder, command)
        # The second's archives, and its heap (the options reached the VM whichever way it was started).
        results.append((times[0][0], times[1][0],
                        "%s; max heap %d MiB" % (times[1][1]["archives"], int(times[1][1]["max_heap"]) >> 20)))
    return results


def quartiles(values: List[float]) -> Tuple[float, float, float]:
    ordered = sorted(values)
    if len(ordered) < 4:
        median = statistics.median(ordered)
        return ordered[0], median, ordered[-1]
    low, median, high = statistics.quantiles(ordered, n=4)
    return low, median, high


def write_table(out: str, rows: List[Tuple[str, str, List[Tuple[float, float, str]], str]], pairs: int) -> None:
    lines = [SECTION, "",
             "Median of the paired ratios (second / first) of the time from the start of the first process to the "
             "first paint after Toolkit.sync(), with the quartiles; %d pairs per series, order alternating; "
             "-Xmx512m; JDK: %s; runtime: %s with its base archive; under Xvfb." % (
                 pairs, os.path.basename(jdk_home()), MODULES), "",
             "| Series | First | Second | Median ms, first | Median ms, second | Ratio (quartiles) | Goal | "
             "Second's archives; heap |", "|---|---|---|---|---|---|---|---|"]
    for name, labels, results, goal in rows:
        low, median, high = quartiles([second / first for first, second, _ in results])
        archives = sorted({archive for _, _, archive in results})
        lines.append("| %s | %s | %s | %.1f | %.1f | %.3f (%.3f–%.3f) | %s | %s |" % (
            name, labels.split("|")[0], labels.split("|")[1], statistics.median(r[0] for r in results),
            statistics.median(r[1] for r in results), median, low, high, goal, "; ".join(archives)))
        with open(os.path.join(out, "first-paint-%s.tsv" % name.replace(" ", "-")), "w", encoding="utf-8") as handle:
            handle.write("first_ms\tsecond_ms\tsecond_archives\n")
            for first, second, archive in results:
                handle.write("%.3f\t%.3f\t%s\n" % (first, second, archive))
    table = os.path.join(out, "bench.md")
    text = ""
    if os.path.exists(table):
        with open(table, encoding="utf-8") as handle:
            text = handle.read()
        if SECTION in text:
            text = text[:text.index(SECTION)].rstrip("\n") + "\n"
    with open(table, "w", encoding="utf-8") as handle:
        handle.write((text + "\n" if text else "") + "\n".join(lines) + "\n")
    print("\n".join(lines))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n", 1)[0])
    parser.add_argument("--pairs", type=int, default=int(os.environ.get("DERVO_BENCH_JVM_PAIRS", "30")),
                        help="pairs of runs per series (default DERVO_BENCH_JVM_PAIRS or 30)")
    parser.add_argument("--out", default=os.environ.get("DERVO_BENCH_OUT", os.path.join(TOP, "build", "bench")),
                        help="output folder (default DERVO_BENCH_OUT or build/bench)")
    options = parser.parse_args()
    out = os.path.realpath(options.out)
    os.makedirs(out, exist_ok=True)
    image = runtime(out)
    managed_launcher, unmanaged_launcher = launchers(out)
    classes = os.path.join(out, "swing-editor-classes")
    shutil.rmtree(classes, ignore_errors=True)
    subprocess.run([os.path.join(jdk_home(), "bin", "javac"), "-d", classes, SOURCE], check=True)
    jar = os.path.join(out, "swing-editor.jar")
    subprocess.run([os.path.join(jdk_home(), "bin", "jar"), "cf", jar, "-C", classes, "."], check=True)
    managed = install(os.path.join(out, "install-managed"), image, managed_launcher, jar)
    unmanaged = install(os.path.join(out, "install-unmanaged"), image, unmanaged_launcher, jar)
    server, display = start_display()
    try:
        bench = Bench(out, display)
        shutil.rmtree(os.path.join(out, "state"), ignore_errors=True)
        # Warm the page cache, and train the managed install's archive: its second start puts it in place.
        for _ in range(3):
            bench.run(unmanaged, plain(unmanaged))
            bench.run(managed, [os.path.join(managed, "dervo")])
            bench.run(unmanaged, [os.path.join(unmanaged, "dervo")])
        archive = [name for name in os.listdir(os.path.join(out, "state", "Dervo")) if name.endswith(".jsa")]
        shared = ["-XX:SharedArchiveFile=" + os.path.join(out, "state", "Dervo", archive[0])]
        java = (unmanaged, plain(unmanaged))
        rows = [
            ("managed", "java|packaged build", series(bench, options.pairs, java, (managed, [managed + "/dervo"])),
             "≤ 0.80"),
            ("managed, unshared java", "java -Xshare:off|packaged build",
             series(bench, options.pairs, (unmanaged, plain(unmanaged, ["-Xshare:off"])), (managed, [managed + "/dervo"])),
             "≤ 0.80"),
            ("unmanaged", "java|packaged build, sharing off",
             series(bench, options.pairs, java, (unmanaged, [unmanaged + "/dervo"])), "about 1.00"),
            ("verify", "java with the archive|the same, +VerifySharedSpaces",
             series(bench, options.pairs, (managed, plain(managed, shared)),
                    (managed, plain(managed, shared + ["-XX:+VerifySharedSpaces"]))), "(a cost)"),
        ]
        # Last: every run of it removes the archive, which the managed series needs.
        rows.insert(1, ("first start", "java|packaged build, training",
                        series(bench, options.pairs, java, (managed, [managed + "/dervo"]), bench.clear_archives),
                        "≤ 1.05"))
        write_table(out, rows, options.pairs)
    finally:
        server.kill()
        server.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
