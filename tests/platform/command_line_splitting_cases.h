// Splitting a command line as CommandLineToArgvW does, case by case, in one table that two columns run:
// our own splitting (SplitCommandLine), natively and under Wine (tests/unit/command_line_splitting_test),
// and the system's CommandLineToArgvW beside it under Wine (tests/platform/windows_platform_test), so that
// a row on which the two part fails in the second.
//
// Each row is a whole command line, the program name first, and the elements Windows gives for it. The
// rows were checked against Wine 8's CommandLineToArgvW, which agrees with every one; Wine's own tests of
// it, which also run on Windows, show the same rules for the program name and for runs of quotes. An empty
// line is not here: the system gives the path of the process's own file for it, which the tests check
// on their own.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

// A line as the tests show it: between brackets, every unit outside printable ASCII in hex, as <d>.
inline std::string ShownLine(const std::wstring& line) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string shown = "[";
  for (const wchar_t unit : line) {
    // wchar_t is signed on POSIX; every unit of a line is a UTF-16 unit all the same.
    const auto value = static_cast<uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(unit));
    if (value >= 0x20 && value < 0x7f) {
      shown.push_back(static_cast<char>(value));
      continue;
    }
    shown.push_back('<');
    int shift = 28;
    while (shift > 0 && (value >> shift) == 0) shift -= 4;
    for (; shift >= 0; shift -= 4) shown.push_back(kDigits[(value >> shift) & 0xF]);
    shown.push_back('>');
  }
  shown.push_back(']');
  return shown;
}

struct SplittingCase {
  std::wstring line;                   // the whole command line
  std::vector<std::wstring> elements;  // what CommandLineToArgvW gives for it
};

inline const std::vector<SplittingCase>& SplittingCases() {
  static const std::vector<SplittingCase> cases = {
      // The program name: quoted, it runs to the next quote and ends there, blank or not.
      {LR"(dervo.exe)", {L"dervo.exe"}},
      {LR"("C:\Program Files\Dervo\dervo.exe" notes.txt)", {LR"(C:\Program Files\Dervo\dervo.exe)", L"notes.txt"}},
      {LR"("C:\a b\dervo.exe"notes.txt x)", {LR"(C:\a b\dervo.exe)", L"notes.txt", L"x"}},
      {LR"("a b"" c d")", {L"a b", L" c d"}},
      {LR"("a b""" c)", {L"a b", L"", L"c"}},
      {LR"("a b"""" c)", {L"a b", LR"(")", L"c"}},
      {LR"("a b"\"c" d)", {L"a b", LR"("c d)"}},
      {LR"("a\" b)", {LR"(a\)", L"b"}},
      {LR"("unclosed name)", {L"unclosed name"}},
      {LR"(")", {L""}},
      {LR"("")", {L""}},
      {LR"(""x y)", {L"", L"x", L"y"}},
      // Unquoted, it runs to the first blank; quotes and backslashes in it are plain characters.
      {LR"(a"b c"d e)", {LR"(a"b)", L"cd e"}},
      {LR"(a"b"	c)", {LR"(a"b")", L"c"}},
      {LR"(C:\dir\ x)", {LR"(C:\dir\)", L"x"}},
      {LR"(\"x "y z")", {LR"(\"x)", L"y z"}},
      {L"java", {L"java"}},
      // A line that begins with a blank has an empty program name; one of blanks alone has nothing else.
      {L" x", {L"", L"x"}},
      {L"\tx", {L"", L"x"}},
      {L"   ", {L""}},
      {L"\t", {L""}},
      {LR"( "x y" z)", {L"", L"x y", L"z"}},
      // Blanks are spaces and tabs alone: line breaks, other control characters and other spaces are plain,
      // in the program name and in the arguments.
      {L"a\nb c", {L"a\nb", L"c"}},
      {L"a\rb\x0b"
       L"c\x0c"
       L"d\x01 e",
       {L"a\rb\x0b"
        L"c\x0c"
        L"d\x01",
        L"e"}},
      {L"\n a", {L"\n", L"a"}},
      {L"p a\nb\x1f \x0b", {L"p", L"a\nb\x1f", L"\x0b"}},
      {L"p a\x00a0"
       L"b\x3000"
       L"c\x0085"
       L"d\x2028"
       L"e",
       {L"p",
        L"a\x00a0"
        L"b\x3000"
        L"c\x0085"
        L"d\x2028"
        L"e"}},
      {L"p \xd800 \xdc00\xd800 \xfeff\xffff", {L"p", L"\xd800", L"\xdc00\xd800", L"\xfeff\xffff"}},
      // Runs of blanks separate arguments; blanks at the end give none.
      {L"p a  b\t\tc \t d", {L"p", L"a", L"b", L"c", L"d"}},
      {L"p a \t ", {L"p", L"a"}},
      {L"p\t\ta", {L"p", L"a"}},
      // Quotes group blanks into an argument, anywhere in it, and are dropped.
      {LR"(p "a b" c)", {L"p", L"a b", L"c"}},
      {LR"(p ab"c d"e f)", {L"p", L"abc de", L"f"}},
      {LR"(p a"	"b)", {L"p", L"a\tb"}},
      {LR"(p "a b)", {L"p", L"a b"}},
      {LR"(p "a b   )", {L"p", L"a b   "}},
      // Only quotes give an empty argument.
      {LR"(p "" a)", {L"p", L"", L"a"}},
      {LR"(p a "")", {L"p", L"a", L""}},
      {LR"(p ")", {L"p", L""}},
      {LR"(p "" "")", {L"p", L"", L""}},
      // Backslashes are plain unless a quote follows them; then 2n + 1 give n and a literal quote, and 2n
      // give n, the quote counting as any other.
      {LR"(p a\b a\\b a\\\b \ \\)", {L"p", LR"(a\b)", LR"(a\\b)", LR"(a\\\b)", LR"(\)", LR"(\\)"}},
      {LR"(p "a\b" "a\\b")", {L"p", LR"(a\b)", LR"(a\\b)"}},
      {LR"(p \"a a\"b a\\\"b a\\\\\"b)", {L"p", LR"("a)", LR"(a"b)", LR"(a\"b)", LR"(a\\"b)"}},
      {LR"(p a\\"b c" d)", {L"p", LR"(a\b c)", L"d"}},
      {LR"(p "C:\dir\\" x)", {L"p", LR"(C:\dir\)", L"x"}},
      {LR"(p "C:\dir\" x)", {L"p", LR"(C:\dir" x)"}},
      {LR"(p "a\"b c" d)", {L"p", LR"(a"b c)", L"d"}},
      {LR"(p a\)", {L"p", LR"(a\)"}},
      {LR"(p a\\\\)", {L"p", LR"(a\\\\)"}},
      // A run of quotes outside a quoted part: 3n give n quotes, 3n + 1 give n and open a quoted part,
      // 3n + 2 give n.
      {LR"(p a"b c)", {L"p", L"ab c"}},
      {LR"(p a""b c)", {L"p", L"ab", L"c"}},
      {LR"(p a"""b c)", {L"p", LR"(a"b)", L"c"}},
      {LR"(p a""""b c" d)", {L"p", LR"(a"b c)", L"d"}},
      {LR"(p a"""""b c)", {L"p", LR"(a"b)", L"c"}},
      {LR"(p a""""""b c)", {L"p", LR"(a""b)", L"c"}},
      {LR"(p a"""""""b c" d)", {L"p", LR"(a""b c)", L"d"}},
      {LR"(p """ a)", {L"p", LR"(")", L"a"}},
      {LR"(p """"" a)", {L"p", LR"(")", L"a"}},
      {LR"(p """""" a)", {L"p", LR"("")", L"a"}},
      {LR"(p """")", {L"p", LR"(")"}},
      // Inside a quoted part: 3n give n quotes and it stays open, 3n + 1 give n and close it, 3n + 2 give
      // n + 1 and close it.
      {LR"(p "a"b c)", {L"p", L"ab", L"c"}},
      {LR"(p "a""b c)", {L"p", LR"(a"b)", L"c"}},
      {LR"(p "a"""b c" d)", {L"p", LR"(a"b c)", L"d"}},
      {LR"(p "a""""b c)", {L"p", LR"(a"b)", L"c"}},
      {LR"(p "a"""""b c)", {L"p", LR"(a""b)", L"c"}},
      {LR"(p "a""""""b c" d)", {L"p", LR"(a""b c)", L"d"}},
      {LR"(p "a"" b)", {L"p", LR"(a")", L"b"}},
      {LR"(p "a """" b")", {L"p", LR"(a ")", L"b"}},
      // Escaped quotes next to runs of quotes: the escaped one is a character, the others a run of their own.
      {LR"(p \"" a)", {L"p", LR"(" a)"}},
      {LR"(p \""" a)", {L"p", LR"(")", L"a"}},
      {LR"(p ""\" a)", {L"p", LR"(")", L"a"}},
      {LR"(p "a \\"""\\" b)", {L"p", LR"(a \"\)", L"b"}},
      {LR"(p "\\\"" a)", {L"p", LR"(\")", L"a"}},
      // Text that means something to a shell means nothing here.
      {LR"(p 'a b' %PATH% ^" a&b|c <d> $e)", {L"p", L"'a", L"b'", L"%PATH%", LR"(^ a&b|c <d> $e)"}},
      // As the shell writes a file association's command line, and as the launcher is started by it.
      {LR"("C:\Program Files\Dervo\dervo.exe" "C:\Users\Ann\My notes.dervodoc")",
       {LR"(C:\Program Files\Dervo\dervo.exe)", LR"(C:\Users\Ann\My notes.dervodoc)"}},
      {LR"(dervo.exe -cp "my classpath" java)", {L"dervo.exe", L"-cp", L"my classpath", L"java"}},
  };
  return cases;
}
