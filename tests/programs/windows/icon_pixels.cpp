// Prints the pixels that the Windows icon calls give for an executable's icon and for an .ico file, so
// that a test can tell whether two encodings of an icon look the same to Windows.
//
// Usage: icon_pixels EXE ICO
// One line per image, in this order:
//   exe-loadimage-16, exe-loadimage-32   LoadImageW of the executable's first icon group at 16 and 32 pixels
//   exe-extract-large, exe-extract-small ExtractIconExW of the executable's first icon
//   ico-loadimage-16, ico-loadimage-32   LoadImageW of the .ico file at 16 and 32 pixels
//   ico-extract-large, ico-extract-small ExtractIconExW of the .ico file
// Each line is "NAME WIDTH HEIGHT COLOUR MASK": COLOUR is the colour bitmap as 32-bpp BGRA, top row
// first, in hex; MASK has one digit per pixel, 1 where the AND mask is set. A call that fails gives
// "NAME failed", and the exit status is then 1.
#include <windows.h>

#include <shellapi.h>
#include <stdio.h>

namespace {

constexpr int kMaxSide = 256;

// The colour and mask bits of one icon as 32-bpp top-down rows.
unsigned int g_pixels[kMaxSide * kMaxSide];

bool ReadBitmap(HDC dc, HBITMAP bitmap, int width, int height) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), g_pixels, &info, DIB_RGB_COLORS) == height;
}

bool PrintIcon(const char* name, HICON icon) {
  if (icon == nullptr) {
    printf("%s failed\n", name);
    return false;
  }
  ICONINFO info = {};
  BITMAP colour = {};
  bool ok = GetIconInfo(icon, &info) != 0 && info.hbmColor != nullptr &&
            GetObjectW(info.hbmColor, sizeof(colour), &colour) == sizeof(colour) && colour.bmWidth <= kMaxSide &&
            colour.bmHeight <= kMaxSide;
  HDC dc = GetDC(nullptr);
  const int width = ok ? colour.bmWidth : 0;
  const int height = ok ? colour.bmHeight : 0;
  if (ok) ok = ReadBitmap(dc, info.hbmColor, width, height);
  if (ok) {
    printf("%s %d %d ", name, width, height);
    for (int i = 0; i < width * height; ++i) {
      const unsigned int bgra = g_pixels[i];
      printf("%02x%02x%02x%02x", bgra & 0xFF, (bgra >> 8) & 0xFF, (bgra >> 16) & 0xFF, bgra >> 24);
    }
    // A colour icon's mask bitmap has the colour bitmap's size; read as 32 bpp, a set bit is white.
    ok = ReadBitmap(dc, info.hbmMask, width, height);
    putchar(' ');
    for (int i = 0; ok && i < width * height; ++i) putchar((g_pixels[i] & 0xFFFFFF) != 0 ? '1' : '0');
    putchar('\n');
  }
  if (!ok) printf("%s failed\n", name);
  ReleaseDC(nullptr, dc);
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  DestroyIcon(icon);
  return ok;
}

// The shell's large and small icon of a file, as Explorer asks for them.
bool PrintExtracted(const char* largeName, const char* smallName, const wchar_t* file) {
  HICON largeIcon = nullptr;
  HICON smallIcon = nullptr;
  ExtractIconExW(file, 0, &largeIcon, &smallIcon, 1);
  const bool largeOk = PrintIcon(largeName, largeIcon);
  return PrintIcon(smallName, smallIcon) && largeOk;
}

// The first icon group of a module, the one Explorer shows.
BOOL CALLBACK TakeFirstGroup(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
  *reinterpret_cast<LPCWSTR*>(found) = name;
  return FALSE;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr || count != 3) {
    (void)fputs("usage: icon_pixels EXE ICO\n", stderr);  // the exit status says it anyway
    return 2;
  }
  const wchar_t* exe = argv[1];
  const wchar_t* ico = argv[2];
  bool ok = true;

  HMODULE module = LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  LPCWSTR group = nullptr;
  if (module != nullptr)
    EnumResourceNamesW(module, MAKEINTRESOURCEW(14), TakeFirstGroup, reinterpret_cast<LONG_PTR>(&group));
  const bool loaded = module != nullptr && group != nullptr;
  ok &= PrintIcon("exe-loadimage-16",
                  loaded ? static_cast<HICON>(LoadImageW(module, group, IMAGE_ICON, 16, 16, 0)) : nullptr);
  ok &= PrintIcon("exe-loadimage-32",
                  loaded ? static_cast<HICON>(LoadImageW(module, group, IMAGE_ICON, 32, 32, 0)) : nullptr);

  ok &= PrintExtracted("exe-extract-large", "exe-extract-small", exe);

  ok &=
      PrintIcon("ico-loadimage-16", static_cast<HICON>(LoadImageW(nullptr, ico, IMAGE_ICON, 16, 16, LR_LOADFROMFILE)));
  ok &=
      PrintIcon("ico-loadimage-32", static_cast<HICON>(LoadImageW(nullptr, ico, IMAGE_ICON, 32, 32, LR_LOADFROMFILE)));

  ok &= PrintExtracted("ico-extract-large", "ico-extract-small", ico);

  if (module != nullptr) FreeLibrary(module);
  LocalFree(argv);
  return ok ? 0 : 1;
}
