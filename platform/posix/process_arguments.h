// The POSIX launcher's own argv, handed over by main before the run starts.
#pragma once

// Remembers the process's arguments for obtainArgumentVector. argv must outlive the run.
void RecordProcessArguments(int argc, char** argv);
