// Splitting a Windows command line into its elements exactly as CommandLineToArgvW does, into buffers
// the caller owns. The packaged build splits its own command line with it, so that it needs nothing
// from SHELL32 (see platform/windows/own_argument_vector.cpp). It makes no system call: the tests and
// the fuzz targets run it natively too, and the Windows platform tests hold it against the real
// CommandLineToArgvW.
#pragma once

#include <cstddef>

// The longest command line a process has: its length in bytes is a 16-bit number.
inline constexpr size_t kLongestCommandLine = 32767;
// Room enough to split any such line. The text of the elements, each with its NUL, never takes more
// units than the line and one more (an element's NUL takes the place of the blank or the quotes around
// it; the one more is for a line that begins with a blank, whose program name is empty). A line of
// n units has at most n / 2 + 1 elements (a blank and one unit each after the program name), and the
// vector ends with a null.
inline constexpr size_t kSplitTextCapacity = kLongestCommandLine + 1;
inline constexpr size_t kSplitElementCapacity = kLongestCommandLine / 2 + 2;

// Splits line into its elements: the texts, one after another and each NUL-terminated, go into text
// (textCapacity units), pointers to them into elements (elementCapacity entries), which ends with a null
// entry. Returns the number of elements, or -1 when the texts or the pointers do not fit (nothing is
// written past either buffer then, and neither holds a vector).
//
// An empty line gives no element: CommandLineToArgvW gives the path of the process's own file then,
// which only the system knows. Otherwise element 0 is the program name, by its own rules, and the
// arguments follow. Blanks are spaces and tabs; every other unit (line breaks, other control characters,
// U+00A0 and U+3000 among them) is an ordinary character.
//
// The program name:
//
//   command line           elements               rule
//   "C:\My App\a.exe" x    C:\My App\a.exe | x    a line that begins with a quote: the name runs
//                                                 to the next quote,
//   "a b"c d               a b | c | d            and ends there: the next argument begins at once,
//   "a b                   a b                    or to the end of the line
//   a"b c                  a"b | c                otherwise to the first blank; quotes are plain
//   C:\dir\ x              C:\dir\ | x            backslashes are always plain characters
//    x                     (empty) | x            a line that begins with a blank: an empty name
//
// The arguments, after the program name, separated by runs of blanks (none arise from blanks at the
// end of the line):
//
//   "a b" c                a b | c                quotes group blanks into an argument and vanish
//   ab"c d"e               abc de                 a quoted part may stand anywhere in an argument
//   "" a                   (empty) | a            only quotes give an empty argument
//   "a b                   a b                    an unclosed quote runs to the end of the line
//   a\\b \c\               a\\b | \c\             backslashes are plain unless a quote follows;
//   a\\\"b                 a\"b                   then 2n + 1 give n and a literal quote,
//   "a\\" b                a\ | b                 and 2n give n, the quote counting as any other
//   a""b c                 ab | c                 a run of quotes outside a quoted part: 3n give
//   a"""b c                a"b | c                n quotes, 3n + 1 give n and open a quoted part,
//                                                 3n + 2 give n
//   "a"""b c"              a"b c                  inside a quoted part: 3n give n and it stays open,
//   "a"""" b               a" | b                 3n + 1 give n and close it,
//   "a""b c                a"b | c                3n + 2 give n + 1 and close it
//
// CommandLineToArgvW's rules for the program name are not the C runtime's (which lets quotes toggle
// anywhere in it), and its runs of quotes are the older C runtime's: a quote doubled inside a quoted
// part gives a quote and closes the part.
int SplitCommandLine(const wchar_t* line, wchar_t* text, size_t textCapacity, wchar_t** elements,
                     size_t elementCapacity);
