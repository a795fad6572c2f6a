/* The run that the benchmark times, shared by the floor programs and the drivers.
 *
 * Each program is started in a folder that holds the classpath file below and the stand-in VM launcher
 * under the name javaw.exe, with the document as its one argument. The launcher then reads the file,
 * finds ./javaw.exe at its first candidate but one (javaw.com comes first), starts it and writes its
 * six-line report. The floor programs do only the start and the report, with the values that the
 * launcher works out written in here. */
#ifndef DERVO_BENCH_SCENARIO_H
#define DERVO_BENCH_SCENARIO_H

#define BENCH_CLASSPATH_FILE "dervoeditorclasspath"
#define BENCH_CLASSPATH_TEXT "lib/editor.jar -Xmx64m -Dbench=1\n"
#define BENCH_DOCUMENT "doc.txt"
#define BENCH_CHILD "javaw.exe"

/* The VM command line that the launcher builds, and the argument vector that the POSIX launcher gives
 * the child after splitting that line again as Windows would. */
#define BENCH_VM_COMMAND_LINE \
  "javaw -cp lib/editor.jar -Djava.library.path=.\\lib\\Win32 -Xmx64m -Dbench=1 com.morvel.editor.Editor \"doc.txt\""
#define BENCH_VM_ARGUMENTS                                                                         \
  {                                                                                                \
    "javaw", "-cp", "lib/editor.jar", "-Djava.library.path=.\\lib\\Win32", "-Xmx64m", "-Dbench=1", \
        "com.morvel.editor.Editor", "doc.txt", 0                                                   \
  }

/* Lines 2 to 6 of the report; line 1 is the start result. */
#define BENCH_REPORT_TAIL "dervoeditorclasspath\r\n-Xmx64m\r\n-Dbench=1\r\n\"doc.txt\"\r\njavaw\r\n"

/* The stand-in child writes its command line to the file this variable names, when it is set, so that
 * the benchmark can check that the launcher and the floor start it alike. */
#define BENCH_RECORD_VARIABLE "DERVO_BENCH_RECORD"

/* A run that fails to start, or that starts no VM, is tried again this many times in all before the
 * drivers give up: Wine now and then fails to create a process (its internal error 1359), and one such
 * moment must not end a bench of a thousand pairs. A program that fails every time is broken, and the
 * bench ends with the reason. */
#define BENCH_TRIES 5

#endif
