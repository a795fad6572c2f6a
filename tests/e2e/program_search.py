"""The program search where only the whole launcher can answer, for both end-to-end suites.

Every other case of the search is a row of tests/search/program_search_cases.h: the unit tests run the
table over the scripted platform, and the platform tests run it in real folders with the real operations
(POSIX natively, Windows under Wine), with real programs, batch files and shell scripts, corrupt files and
directories. What stays here is the rule about the launcher's own executable: a VM launcher that lies
beside it is never found, since only the current directory and PATH are searched. Only the built
launcher, started from a folder of its own, has such a folder; a test program calling the search has
none of its own to offer.
"""

# The kind of program each suite knows how to place: the stand-in VM.
VM = "vm"
