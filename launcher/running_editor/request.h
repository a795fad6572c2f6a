// The files through which a document goes to the running editor: a request's form, its name, and the
// name of the editor's folder. Code without system calls, shared by the launcher, the tests' stand-in
// editor and the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>

// The largest request an editor reads, in bytes; anything larger is dropped unread.
inline constexpr size_t kLargestRequest = size_t{64} * 1024;
// The first line of every request of this version of the protocol.
inline constexpr char kRequestHeader[] = "dervo-request 1\n";
// What names a request in inbox/ and claimed/: "<process id>-<unique>" and this.
inline constexpr char kRequestSuffix[] = ".request";
// Room for the editor's folder's name: "editor-" and 16 hexadecimal digits, with the NUL.
inline constexpr size_t kEditorNameCapacity = 24;

enum class RequestAction {
  kOpen,   // open the document and come to the front
  kFront,  // come to the front: the launcher was started without a document
};

// A request as read: path points into the bytes read, which it outlives no longer.
struct Request {
  RequestAction action;
  const char* path;   // kOpen: the document's full path, UTF-8, without its line feed; otherwise null
  size_t pathLength;  // its bytes
};

// Whether count bytes are UTF-8 as the protocol takes it: the shortest form of every character, no
// surrogate, nothing beyond U+10FFFF.
[[nodiscard]] bool IsUtf8(const char* bytes, size_t count);

// Writes the request for document (UTF-8, NUL-terminated; null: a request to come to the front) into
// buffer (capacity bytes). Returns its length, or 0 when it cannot be a request (a path that is empty,
// holds a line feed or is not UTF-8, or a request that does not fit capacity or kLargestRequest).
[[nodiscard]] size_t WriteRequest(const char* document, char* buffer, size_t capacity);

// Reads count bytes as a request; false for anything but exactly one request of this version.
[[nodiscard]] bool ReadRequest(const char* bytes, size_t count, Request* request);

// Whether name (a file's name alone) is one that a request has: "<digits>-<one or more of [0-9a-z]>"
// then kRequestSuffix.
[[nodiscard]] bool IsRequestName(const char* name);

// The FNV-1a 64-bit hash of a NUL-terminated text, which names the folder of an install.
[[nodiscard]] uint64_t InstallHash(const char* text);

// Writes "editor-" and hash in 16 lowercase hexadecimal digits into name (kEditorNameCapacity bytes).
void WriteEditorName(uint64_t hash, char (&name)[kEditorNameCapacity]);
