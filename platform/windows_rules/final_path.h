// The launcher's own path in the form its folder can be entered by, from the final path that Windows
// gives for its file. Code without a system call: every platform builds it, so that the native tests run
// its table too (no share can be staged under Wine).
#pragma once

// finalPath is what GetFinalPathNameByHandleW wrote (VOLUME_NAME_DOS): \\?\C:\... for a drive,
// \\?\UNC\server\share\... for a share. Returns the same path as SetCurrentDirectoryW and the parent
// folder rule take it: C:\..., or \\server\share\... (made in place, within finalPath). Null for any
// other form (a volume GUID path such as \\?\Volume{...}\, a device path, no \\?\ at all): the caller
// keeps the module's own path.
wchar_t* EnterableFormOfFinalPath(wchar_t* finalPath);
