// message_box: finds the message box that a program shows, reads it and can press its OK button, from
// another process of the same Wine prefix and desktop.
//
// A message box is a top-level dialog window of class #32770. Its text is the static control with id
// 0xFFFF, its icon a static control of style SS_ICON. An icon handle cannot be read from another
// process, so the icon is recognised by its pixels: the control's square of the screen is compared with
// each of the system's four message icons drawn here over the same background.
//
// Options (ASCII; "--opt VALUE" and "--opt=VALUE" are both accepted):
//   --owner HEX      the full path of the program whose boxes count (4 hex digits per UTF-16 code unit,
//                    compared ignoring case); "-" counts the boxes of every program
//   --wait-ms N      how long to look for a box before reporting that there is none (default 10000)
//   --press-ok       presses OK on the box once it is read
// Standard output receives, one a line:
//   boxes=N          the boxes of the owner seen when the first was found (or at the end: 0)
// and when a box was found, about the first of them:
//   pid=N            the process that shows it
//   title=HEX        its title
//   text=HEX         its text
//   icon=NAME        error, warning, information, question, unknown (an icon none of these), none
//   buttons=HEX,...  the control id (hex) of each visible button
//   rect=L,T,R,B     its place on the screen, in pixels
//   pressed=ok       after --press-ok
// or "error=usage". Exit status 0, or 2 on a usage error.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "hex_units.h"

namespace {

constexpr int kUsage = 2;
constexpr DWORD kDefaultWaitMs = 10000;
constexpr DWORD kPollMs = 50;
// A box is drawn in steps after it becomes visible: its icon is looked at for up to this long.
constexpr DWORD kIconWaitMs = 3000;
// Channels may differ this much (rounding in blending) and still count as the same pixel.
constexpr int kChannelTolerance = 8;
constexpr int kMessageTextId = 0xFFFF;

struct Request {
  bool anyOwner = false;
  std::wstring owner;
  DWORD waitMs = kDefaultWaitMs;
  bool pressOk = false;
};

bool ParseArguments(int argc, char** argv, Request* request) {
  bool haveOwner = false;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--press-ok") {
      request->pressOk = true;
      continue;
    }
    const char* value = nullptr;
    const size_t equals = option.find('=');
    if (equals != std::string::npos) {
      value = argv[i] + equals + 1;
      option.resize(equals);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      return false;
    }
    if (option == "--owner") {
      haveOwner = true;
      request->anyOwner = std::strcmp(value, "-") == 0;
      if (!request->anyOwner && (!DecodeUnits(value, &request->owner) || request->owner.empty())) return false;
    } else if (option == "--wait-ms") {
      char* end = nullptr;
      const unsigned long milliseconds = std::strtoul(value, &end, 10);
      if (*value == '\0' || *end != '\0' || milliseconds >= INFINITE) return false;
      request->waitMs = static_cast<DWORD>(milliseconds);
    } else {
      return false;
    }
  }
  return haveOwner;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64];
  const int length = GetClassNameW(window, name, static_cast<int>(std::size(name)));
  return std::wstring(name, length > 0 ? static_cast<size_t>(length) : 0);
}

// The full path of the program that runs process id; empty when it cannot be read.
std::wstring ImageOf(DWORD processId) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return L"";
  std::vector<wchar_t> path(32768);
  DWORD size = static_cast<DWORD>(path.size());
  const BOOL read = QueryFullProcessImageNameW(process, 0, path.data(), &size);
  CloseHandle(process);
  return read ? std::wstring(path.data(), size) : L"";
}

bool SameName(const std::wstring& left, const std::wstring& right) {
  return CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                              static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

struct Search {
  const Request* request;
  std::vector<HWND> boxes;
};

BOOL CALLBACK CollectBox(HWND window, LPARAM parameter) {
  Search& search = *reinterpret_cast<Search*>(parameter);
  if (!IsWindowVisible(window) || ClassOf(window) != L"#32770") return TRUE;
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (search.request->anyOwner || SameName(ImageOf(processId), search.request->owner)) search.boxes.push_back(window);
  return TRUE;
}

std::vector<HWND> FindBoxes(const Request& request) {
  Search search = {&request, {}};
  EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&search));
  return search.boxes;
}

std::wstring TextOf(HWND window) {
  std::vector<wchar_t> text(8192);
  const int length = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  return std::wstring(text.data(), length > 0 ? static_cast<size_t>(length) : 0);
}

std::wstring MessageOf(HWND box) {
  std::vector<wchar_t> text(8192);
  const UINT length = GetDlgItemTextW(box, kMessageTextId, text.data(), static_cast<int>(text.size()));
  return std::wstring(text.data(), length);
}

struct Children {
  HWND icon = nullptr;
  std::vector<int> buttons;
};

BOOL CALLBACK CollectChild(HWND child, LPARAM parameter) {
  Children& children = *reinterpret_cast<Children*>(parameter);
  if (!IsWindowVisible(child)) return TRUE;
  const std::wstring name = ClassOf(child);
  const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
  if (SameName(name, L"Static") && (style & SS_TYPEMASK) == SS_ICON && children.icon == nullptr) children.icon = child;
  if (SameName(name, L"Button")) children.buttons.push_back(GetDlgCtrlID(child));
  return TRUE;
}

// Pixels of a rectangle as 0x00RRGGBB values, row by row from the top.
using Pixels = std::vector<uint32_t>;

// A top-down 32-bit DIB section of width x height selected into a memory DC.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  uint32_t* bits = nullptr;
  int width = 0;
  int height = 0;

  Canvas(int w, int h) : width(w), height(h) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc = CreateCompatibleDC(nullptr);
    void* memory = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
    bits = static_cast<uint32_t*>(memory);
    if (dc != nullptr && bitmap != nullptr) previous = SelectObject(dc, bitmap);
  }
  ~Canvas() {
    if (previous != nullptr) SelectObject(dc, previous);
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (dc != nullptr) DeleteDC(dc);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  bool Usable() const { return bits != nullptr && previous != nullptr; }
  Pixels Read() const {
    GdiFlush();
    Pixels pixels(bits, bits + static_cast<size_t>(width) * height);
    for (uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
    return pixels;
  }
};

// What the screen shows in rect.
Pixels CaptureScreen(const RECT& rect) {
  Canvas canvas(rect.right - rect.left, rect.bottom - rect.top);
  HDC screen = GetDC(nullptr);
  if (!canvas.Usable() || screen == nullptr) {
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return {};
  }
  BitBlt(canvas.dc, 0, 0, canvas.width, canvas.height, screen, rect.left, rect.top, SRCCOPY);
  ReleaseDC(nullptr, screen);
  return canvas.Read();
}

// A system icon drawn as a static control draws it: over its background, from its top left corner.
Pixels DrawSystemIcon(WORD id, int width, int height, uint32_t background) {
  Canvas canvas(width, height);
  HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(id));
  if (!canvas.Usable() || icon == nullptr) return {};
  for (int i = 0; i < width * height; ++i) canvas.bits[i] = background;
  DrawIconEx(canvas.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
  return canvas.Read();
}

bool SamePixel(uint32_t left, uint32_t right) {
  for (int shift = 0; shift < 24; shift += 8) {
    if (std::abs(static_cast<int>((left >> shift) & 0xFF) - static_cast<int>((right >> shift) & 0xFF)) >
        kChannelTolerance)
      return false;
  }
  return true;
}

bool SamePixels(const Pixels& left, const Pixels& right) {
  if (left.empty() || left.size() != right.size()) return false;
  for (size_t i = 0; i < left.size(); ++i) {
    if (!SamePixel(left[i], right[i])) return false;
  }
  return true;
}

// Which of the system's message icons the icon control shows; "unknown" when none of them is what the
// screen shows there.
const char* RecogniseIcon(HWND icon) {
  // The resource numbers of IDI_ERROR, IDI_WARNING, IDI_INFORMATION and IDI_QUESTION, whose macros
  // have the narrow type in a build without UNICODE.
  static const struct {
    WORD id;
    const char* name;
  } kIcons[] = {{32513, "error"}, {32515, "warning"}, {32516, "information"}, {32514, "question"}};
  RECT rect;
  if (!GetWindowRect(icon, &rect) || rect.right <= rect.left || rect.bottom <= rect.top) return "unknown";
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  const Pixels shown = CaptureScreen(rect);
  // Every message icon leaves its corners clear: the top left pixel is the control's background.
  if (shown.empty()) return "unknown";
  for (const auto& candidate : kIcons) {
    if (SamePixels(shown, DrawSystemIcon(candidate.id, width, height, shown[0]))) return candidate.name;
  }
  return "unknown";
}

// The icon, looked at until it is recognised or kIconWaitMs have passed: a box may be shown before its
// controls are drawn.
const char* IconOf(HWND icon) {
  if (icon == nullptr) return "none";
  const ULONGLONG deadline = GetTickCount64() + kIconWaitMs;
  for (;;) {
    const char* name = RecogniseIcon(icon);
    if (std::strcmp(name, "unknown") != 0 || GetTickCount64() >= deadline) return name;
    Sleep(kPollMs);
  }
}

void Report(HWND box, size_t count, bool pressOk) {
  DWORD processId = 0;
  GetWindowThreadProcessId(box, &processId);
  Children children;
  EnumChildWindows(box, CollectChild, reinterpret_cast<LPARAM>(&children));
  RECT rect = {};
  GetWindowRect(box, &rect);
  std::printf("boxes=%zu\npid=%lu\n", count, static_cast<unsigned long>(processId));
  std::printf("title=%s\ntext=%s\n", EncodeUnits(TextOf(box)).c_str(), EncodeUnits(MessageOf(box)).c_str());
  std::printf("icon=%s\nbuttons=", IconOf(children.icon));
  for (size_t i = 0; i < children.buttons.size(); ++i)
    std::printf("%s%X", i == 0 ? "" : ",", static_cast<unsigned>(children.buttons[i]));
  std::printf("\nrect=%ld,%ld,%ld,%ld\n", static_cast<long>(rect.left), static_cast<long>(rect.top),
              static_cast<long>(rect.right), static_cast<long>(rect.bottom));
  if (pressOk && PostMessageW(box, WM_COMMAND, IDOK, 0)) std::printf("pressed=ok\n");
  (void)std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  Request request;
  if (!ParseArguments(argc, argv, &request)) {
    std::printf("error=usage\n");
    return kUsage;
  }
  const ULONGLONG deadline = GetTickCount64() + request.waitMs;
  for (;;) {
    const std::vector<HWND> boxes = FindBoxes(request);
    if (!boxes.empty()) {
      Report(boxes.front(), boxes.size(), request.pressOk);
      return 0;
    }
    if (GetTickCount64() >= deadline) break;
    Sleep(kPollMs);
  }
  std::printf("boxes=0\n");
  (void)std::fflush(stdout);
  return 0;
}
