#!/usr/bin/python3
"""make bench's part for the running editor: the time from the launcher's start to a document's arrival
in an editor that runs already, beside the time to a new editor's first record, natively and under Wine.

The launcher is the packaged build with the hand-over (the tests' packaged-running-editor), the editor
the stand-in editor in C (tests/programs), which records each document it receives. A run is timed from
just before the launcher is spawned to the launcher's end (the editor has claimed the request) and to the
document's arrival in the editor's record. Natively this script times the runs itself (posix_spawn, then
the record polled); under Wine bench/hand_over_windows.c does, inside Wine. A new editor is timed the
same way with a user folder of its own for each run, so that no editor is found: its first record line is
its command line's document. The stand-in is a small C program, not a VM: the JVM's own start (a quarter
of a second and more to a Swing editor's first paint) comes on top of a new editor's figure.

Run by bench/run, which puts section() into bench.md; alone: bench/hand_over.py [RUNS].
"""

import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from typing import Callable, List, Mapping, Optional, Tuple

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLASSPATH_FILE = "dervoeditorclasspath"
LONG_LIFE_MS = "600000"
SHORT_LIFE_MS = "0"
# The first starts alternate between the two builds in this many chunks.
CHUNKS = 4


# A run's times in microseconds: the launcher's end, then the document's arrival.
Row = Tuple[float, ...]
# The running editor's runs, a new editor's, and the first starts with and without the hand-over.
Measured = Tuple[List[Row], List[Row], Tuple[List[Row], List[Row]]]


def build(preset: str, targets: List[str]) -> None:
    subprocess.run(["cmake", "--build", "--preset", preset, "--target"] + targets, check=True,
                   stdout=subprocess.DEVNULL)


def lay_out(work: str, launcher: str, editor: str, runs: int) -> Tuple[str, str]:
    """An install folder with the launcher, its classpath file and the stand-in editor as its runtime's
    javaw.exe; a folder of documents doc-<n>.txt. Returns both."""
    shutil.rmtree(work, ignore_errors=True)
    install = os.path.join(work, "install")
    os.makedirs(os.path.join(install, "runtime", "bin"))
    shutil.copy(launcher, install)
    shutil.copy(editor, os.path.join(install, "runtime", "bin", "javaw.exe"))
    with open(os.path.join(install, CLASSPATH_FILE), "w") as f:
        f.write("lib/editor.jar -Xmx64m -Dbench=1\n")
    documents = os.path.join(work, "documents")
    os.makedirs(documents)
    for run in ["first"] + [str(number) for number in range(runs)]:
        with open(os.path.join(documents, "doc-%s.txt" % run), "w") as f:
            f.write("a document\n")
    return install, documents


def record_bytes(install: str) -> int:
    return sum(os.path.getsize(os.path.join(install, name)) for name in os.listdir(install)
               if name.startswith("stand-in-record."))


def wait_for(predicate: Callable[[], bool], seconds: float) -> None:
    deadline = time.monotonic() + seconds
    while not predicate():
        if time.monotonic() > deadline:
            raise RuntimeError("the stand-in editor did not come up")
        time.sleep(0.005)


def time_posix_run(launcher: str, install: str, document: str, environment: Mapping[str, str],
                   end_only: bool = False) -> Row:
    before = record_bytes(install)
    start = time.perf_counter_ns()
    pid = os.posix_spawn(launcher, [launcher, document], environment)
    os.waitpid(pid, 0)
    ended = time.perf_counter_ns()
    while not end_only and record_bytes(install) == before:
        if time.perf_counter_ns() - start > 20e9:
            raise RuntimeError("no document arrived within 20 s")
    return (ended - start) / 1000, (time.perf_counter_ns() - start) / 1000


def first_starts(run_chunk: Callable[[str, int], List[Row]]) -> Tuple[List[Row], List[Row]]:
    """A first start's launcher end with the hand-over and without it (today's packaged build), in chunks
    that alternate, so that a drift of the machine's speed falls on both alike."""
    with_hand_over: List[Row] = []
    today: List[Row] = []
    for chunk in range(CHUNKS):
        with_hand_over += run_chunk("running-editor", chunk)
        today += run_chunk("packaged", chunk)
    return with_hand_over, today


def measure_posix(out: str, runs: int) -> Measured:
    build("posix", ["dervo_packaged_running_editor", "stand_in_editor", "dervo_packaged", "bench_programs"])
    build_dir = os.path.join(TOP, "build", "posix")
    programs = os.path.join(build_dir, "test-programs")
    launchers = {"running-editor": os.path.join(programs, "packaged-running-editor", "dervo"),
                 "packaged": os.path.join(build_dir, "packaged", "dervo")}
    install, documents = lay_out(os.path.join(out, "hand-over-posix"), launchers["running-editor"],
                                 os.path.join(programs, "stand_in_editor"), runs)
    launcher = os.path.join(install, "dervo")
    base = dict(os.environ, DERVO_STAND_IN_LIFETIME_MS=LONG_LIFE_MS, XDG_STATE_HOME=os.path.join(out, "state"))
    os.chdir(install)
    try:
        subprocess.run([launcher, os.path.join(documents, "doc-first.txt")], env=base, check=False)
        wait_for(lambda: record_bytes(install) > 0, 10)
        time.sleep(0.2)
        running = [time_posix_run(launcher, install, os.path.join(documents, "doc-%d.txt" % run), base)
                   for run in range(runs)]
        fresh = [time_posix_run(launcher, install, os.path.join(documents, "doc-%d.txt" % run),
                                dict(base, DERVO_STAND_IN_LIFETIME_MS=SHORT_LIFE_MS,
                                     XDG_STATE_HOME=os.path.join(out, "state-new", str(run))))
                 for run in range(runs)]
    finally:
        open(os.path.join(install, "stand-in-quit"), "w").close()
        os.chdir(TOP)

    child = os.path.join(build_dir, "bench-programs", "child")

    def run_chunk(name: str, chunk: int) -> List[Row]:
        place = os.path.join(out, "first-start-posix", name, str(chunk))
        folder, chunk_documents = lay_out(place, launchers[name], child, runs // CHUNKS)
        environment = dict(base, XDG_STATE_HOME=os.path.join(place, "state"))
        times: List[Row] = []
        for run in range(runs // CHUNKS):
            # What the editor would have removed; the VM, the bench's child, ends at once.
            for marker in glob.glob(os.path.join(place, "state", "Dervo", "editor-*", "starting")):
                os.remove(marker)
            time.sleep(0.002)
            times.append(time_posix_run(os.path.join(folder, "dervo"), folder,
                                        os.path.join(chunk_documents, "doc-%d.txt" % run), environment, end_only=True))
        return times
    return running, fresh, first_starts(run_chunk)


def windows_path(path: str) -> str:
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read_rows(text: str) -> List[Row]:
    return [tuple(float(field) for field in line.split("\t")) for line in text.splitlines() if line.strip()]


def measure_wine(out: str, runs: int) -> Measured:
    build("windows", ["dervo_packaged_running_editor", "stand_in_editor", "dervo_packaged", "bench_programs"])
    build_dir = os.path.join(TOP, "build", "windows")
    programs = os.path.join(build_dir, "test-programs")
    launchers = {"running-editor": os.path.join(programs, "packaged-running-editor", "dervo.exe"),
                 "packaged": os.path.join(build_dir, "packaged", "dervo.exe")}
    install, documents = lay_out(os.path.join(out, "hand-over-wine"), launchers["running-editor"],
                                 os.path.join(programs, "stand_in_editor.exe"), runs)
    launcher = os.path.join(install, "dervo.exe")
    users = os.path.join(out, "hand-over-wine", "users")
    os.makedirs(os.path.join(users, "running"))
    environment = dict(os.environ, DERVO_STAND_IN_LIFETIME_MS=LONG_LIFE_MS,
                       HAND_OVER_LOCALAPPDATA=windows_path(os.path.join(users, "running")))
    environment.setdefault("WINEPREFIX", os.path.join(TOP, "build", "wineprefix"))
    environment.setdefault("WINEDEBUG", "-all")
    driver = os.path.join(build_dir, "bench-programs", "hand_over.exe")

    def drive(program: str, folder: str, document_folder: str, count: int, users_folder: Optional[str] = None,
              **settings: str) -> List[Row]:
        command = ["wine", driver, windows_path(program), windows_path(folder), windows_path(document_folder),
                   str(count)] + ([] if users_folder is None else [windows_path(users_folder)])
        # Into a file, not a pipe: the editor that a run starts keeps the driver's output open.
        with tempfile.TemporaryFile() as output:
            subprocess.run(command, env=dict(environment, **settings), check=True, stdout=output)
            output.seek(0)
            return read_rows(output.read().decode())
    try:
        first = os.path.join(out, "hand-over-wine", "first")
        os.makedirs(first)
        shutil.copy(os.path.join(documents, "doc-first.txt"), os.path.join(first, "doc-0.txt"))
        drive(launcher, install, first, 1)
        time.sleep(0.3)
        running = drive(launcher, install, documents, runs)
        os.makedirs(os.path.join(users, "new"))
        fresh = drive(launcher, install, documents, runs, os.path.join(users, "new"),
                      DERVO_STAND_IN_LIFETIME_MS=SHORT_LIFE_MS)
    finally:
        open(os.path.join(install, "stand-in-quit"), "w").close()

    child = os.path.join(build_dir, "bench-programs", "child.exe")

    def run_chunk(name: str, chunk: int) -> List[Row]:
        base = os.path.join(out, "first-start-wine", name, str(chunk))
        folder, chunk_documents = lay_out(base, launchers[name], child, runs // CHUNKS)
        os.makedirs(os.path.join(base, "users"))
        settings = {"HAND_OVER_LOCALAPPDATA": windows_path(os.path.join(base, "users")), "HAND_OVER_END_ONLY": "1"}
        drive(os.path.join(folder, "dervo.exe"), folder, chunk_documents, 1, None, **settings)
        marker = glob.glob(os.path.join(base, "users", "Dervo", "editor-*"))
        # What the editor would have removed; the VM, the bench's child, ends at once.
        remove = windows_path(os.path.join(marker[0], "starting")) if marker else ""
        return drive(os.path.join(folder, "dervo.exe"), folder, chunk_documents, runs // CHUNKS, None,
                     HAND_OVER_REMOVE=remove, **settings)
    return running, fresh, first_starts(run_chunk)


def figures(rows: List[Row], column: int) -> str:
    values = [row[column] / 1000 for row in rows]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return "%.2f ms (%.2f to %.2f)" % (statistics.median(values), q[0], q[2])


def section(out: str, runs: int = 200) -> List[str]:
    """The lines of bench.md for the hand-over: medians with their quartiles."""
    lines = ["", "## A document for the running editor", "",
             "The packaged build with the hand-over (DERVO_RUNNING_EDITOR=ON) and the stand-in editor in C; %d runs "
             "each, median (quartiles). From the launcher's start to its end, which follows the editor's claim, and "
             "to the document's arrival in the editor's record. A new editor is the same stand-in started by the "
             "launcher when none runs: a C program's start, to which a real editor adds its JVM's (a small Swing "
             "editor paints its first window some 255 ms after its start through the packaged build)." % runs, "",
             "| Platform | To the running editor: launcher's end | arrival | A new editor: launcher's end | "
             "its first record |", "|---|---|---|---|---|"]
    first = ["", "A first start, no editor running (its folder there from an editor that ended): the launcher's end "
             "with the hand-over and with today's packaged build (no hand-over), in alternating chunks, the VM the "
             "bench's child, which ends at once (the marker that an editor would remove is removed between runs):",
             "",
             "| Platform | With the hand-over | Today | Ratio of the medians |", "|---|---|---|---|"]
    for name, measure in (("POSIX (native)", measure_posix), ("Windows under Wine", measure_wine)):
        try:
            running, fresh, (with_hand_over, today) = measure(out, runs)
        except (OSError, RuntimeError, subprocess.CalledProcessError) as error:
            lines.append("| %s | not measured: %s | | | |" % (name, error))
            continue
        lines.append("| %s | %s | %s | %s | %s |" % (name, figures(running, 0), figures(running, 1),
                                                     figures(fresh, 0), figures(fresh, 1)))
        ratio = statistics.median(r[0] for r in with_hand_over) / statistics.median(r[0] for r in today)
        first.append("| %s | %s | %s | %.3f |" % (name, figures(with_hand_over, 0), figures(today, 0), ratio))
    lines += first
    return lines


def main() -> int:
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    out = os.path.join(TOP, "build", "bench")
    os.makedirs(out, exist_ok=True)
    print("\n".join(section(out, runs)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
