// What the runtime's start-up code needs of this program, and no more.
//
// Before it calls WinMain, the start-up code of mingw-w64's runtime hands the image's list of runtime
// pseudo-relocations to _pei386_runtime_relocator, which patches references to data that the program
// imports from DLLs without declaring it imported. This image has no such references: it is linked with
// --disable-auto-import and --disable-runtime-pseudo-reloc, which turn any of them into a link error. The
// list is therefore always empty, and the runtime's relocator, together with the error reporting and
// section walking it brings (some 2.5 KiB, with VirtualQuery, VirtualProtect and fprintf among the
// imports), would only ever walk an empty list. This one does nothing, which is all there is to do.
extern "C" void _pei386_runtime_relocator() {}
