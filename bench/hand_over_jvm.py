#!/usr/bin/python3
"""make bench's part for the running editor with a real JVM (POSIX): the time from the launcher's start to
a document's arrival in the demonstration editor that runs already, beside a new editor's start to its
first document, through the packaged build with the hand-over.

The install folder is laid out as tests/e2e/test_running_editor_jvm.py lays it out: the packaged build with
the hand-over (the tests' packaged-running-editor), a jlink runtime of java.base and java.desktop (made
once, kept in build/posix/jlink-runtime-desktop), the demonstration editor (tests/programs/java/instance-editor)
with dervo-instance.jar on its class path, headless, recording each document it receives. A run is timed
from just before the launcher is spawned to the launcher's end (the editor has claimed the request) and to
the document's line in the editor's record. A new editor is timed the same way with a user folder of its
own, so that no editor is found: its JVM starts, the library takes its lock and the editor records its
command line's document; the editor is then ended. The first paint of a Swing editor is measured by
bench/first_paint.py in the same bench.md.

Run by bench/run, which puts section() into bench.md; alone: bench/hand_over_jvm.py [RUNS].
"""

import os
import shutil
import signal
import statistics
import subprocess
import sys
import time
from typing import Dict, List, Tuple

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOP)
from tests import support  # noqa: E402
from tests.e2e.test_bundled_runtime_jvm import bundled_runtime  # noqa: E402

BUILD = os.path.join(TOP, "build", "posix")
MODULES = "java.base,java.desktop"
JVM_OPTIONS = ["-XX:TieredStopAtLevel=1", "-XX:+UseSerialGC", "-XX:-UsePerfData", "-Ddervo.demo.headless=true"]
# New editors: each a whole JVM's start, so fewer of them.
NEW_EDITOR_RUNS = 10
# A run's times in microseconds: the launcher's end, then the document's arrival.
Row = Tuple[float, float]


def lay_out(work: str) -> Dict[str, str]:
    """The install folder, a folder of documents, and the editor's record."""
    shutil.rmtree(work, ignore_errors=True)
    install, documents = os.path.join(work, "install"), os.path.join(work, "documents")
    os.makedirs(documents)
    launcher = os.path.join(BUILD, "test-programs", "packaged-running-editor", "dervo")
    support.make_install_folder(install, launcher, launcher_name="dervo", runtime=None,
                                tokens=b"classes:lib/dervo-instance.jar -Xmx64m -Ddervo.demo=bench\n")
    shutil.copytree(os.path.join(BUILD, "java", "instance-editor"), os.path.join(install, "classes"))
    os.makedirs(os.path.join(install, "lib"))
    shutil.copyfile(os.path.join(BUILD, "java", "dervo-instance.jar"), os.path.join(install, "lib", "dervo-instance.jar"))
    image = bundled_runtime(os.path.join(BUILD, "jlink-runtime-desktop"), MODULES)
    shutil.copytree(image, os.path.join(install, "runtime"), copy_function=os.link)
    os.link(os.path.join(install, "runtime", "bin", "java"), os.path.join(install, "runtime", "bin", "javaw.exe"))
    record = os.path.join(work, "record.txt")
    options = JVM_OPTIONS + ["-Ddervo.demo.record=" + record]
    support.write(os.path.join(install, "dervo.jvmargs"), "".join('"%s"\n' % o for o in options).encode())
    return {"work": work, "install": install, "documents": documents, "record": record}


def record_lines(layout: Dict[str, str]) -> int:
    data = support.read_or_none(layout["record"])
    return 0 if data is None else data.count(b"\n")


def timed_run(layout: Dict[str, str], document: str, state: str) -> Row:
    """One launch with document, the user's state folder state; its times (see Row)."""
    environment = dict(os.environ, XDG_STATE_HOME=state, XDG_CONFIG_HOME=os.path.join(layout["work"], "config"))
    path = os.path.join(layout["documents"], document)
    support.write(path, b"a document\n")
    before = record_lines(layout)
    launcher = os.path.join(layout["install"], "dervo")
    start = time.perf_counter_ns()
    pid = os.posix_spawn(launcher, [launcher, path], environment)
    os.waitpid(pid, 0)
    ended = time.perf_counter_ns()
    while record_lines(layout) == before:
        if time.perf_counter_ns() - start > 30e9:
            raise RuntimeError("no document arrived within 30 s")
        time.sleep(0.0002)
    return (ended - start) / 1000, (time.perf_counter_ns() - start) / 1000


def end_editor(state: str) -> None:
    """Ends the editor whose folder is under state, by the process id it wrote, and waits until it is gone."""
    product = os.path.join(state, "Dervo")
    for name in os.listdir(product) if os.path.isdir(product) else []:
        pid_file = os.path.join(product, name, "pid")
        data = support.read_or_none(pid_file) if name.startswith("editor-") else None
        if not data:
            continue
        pid = int(data.split()[0])
        try:
            os.kill(pid, signal.SIGTERM)
            for _ in range(2000):
                os.kill(pid, 0)
                time.sleep(0.005)
        except ProcessLookupError:
            pass


def measure(runs: int) -> Tuple[List[Row], List[Row]]:
    subprocess.run(["cmake", "--build", "--preset", "posix", "--target", "dervo_packaged_running_editor",
                    "dervo_instance_jar", "dervo_instance_editor"], check=True, stdout=subprocess.DEVNULL, cwd=TOP)
    layout = lay_out(os.path.join(TOP, "build", "bench", "hand-over-jvm"))
    running_state = os.path.join(layout["work"], "state-running")
    try:
        timed_run(layout, "first.txt", running_state)
        running = [timed_run(layout, "doc-%d.txt" % number, running_state) for number in range(runs)]
    finally:
        end_editor(running_state)
    fresh = []
    for number in range(NEW_EDITOR_RUNS):
        state = os.path.join(layout["work"], "state-new-%d" % number)
        try:
            fresh.append(timed_run(layout, "new-%d.txt" % number, state))
        finally:
            end_editor(state)
    return running, fresh


def figures(rows: List[Row], column: int) -> str:
    values = [row[column] / 1000 for row in rows]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return "%.2f ms (%.2f to %.2f)" % (statistics.median(values), q[0], q[2])


def section(runs: int = 100) -> List[str]:
    """The lines of bench.md for the hand-over to a real JVM's editor: medians with their quartiles."""
    lines = ["", "## A document for the running editor, with a real JVM (POSIX)", "",
             "The packaged build with the hand-over, a jlink runtime of %s and the demonstration editor with "
             "dervo-instance.jar (headless); %d runs to the running editor, %d new editors, median (quartiles). "
             "From the launcher's start to its end and to the document's line in the editor's record." % (
                 MODULES, runs, NEW_EDITOR_RUNS), "",
             "| | Launcher's end | The document in the editor |", "|---|---|---|"]
    try:
        running, fresh = measure(runs)
    except (OSError, RuntimeError, subprocess.CalledProcessError) as error:
        return lines + ["| not measured: %s | | |" % error]
    lines.append("| to the running editor | %s | %s |" % (figures(running, 0), figures(running, 1)))
    lines.append("| a new editor (its JVM's start) | %s | %s |" % (figures(fresh, 0), figures(fresh, 1)))
    ratio = statistics.median(r[1] for r in fresh) / statistics.median(r[1] for r in running)
    lines += ["", "A new editor's document arrives %.0f times later than a running editor's." % ratio]
    return lines


def main() -> int:
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 100
    print("\n".join(section(runs)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
