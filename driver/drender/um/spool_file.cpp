// Temporary job stream files and the spooler's write call.
#include "spool_file.h"

#include "plat/kernel.h"
#include "plat/spooler.h"

BOOL MakeSpoolTempPath(DWORD jobNumber, WCHAR path[MAX_PATH]) {
  path[0] = 0;
  DWORD n = GetTempPathW(MAX_PATH, path);
  // The name adds 12 characters and a terminator, so a 246-character folder needs 259 of the 260
  // in MAX_PATH. A return value above that also covers the case where GetTempPathW reports the
  // size it would have needed.
  if (n == 0 || n > 246) {
    path[0] = 0;
    return FALSE;
  }
  // The mask keeps the number to six hex digits, which the length limit above counts on: job 26
  // gives zq00001a.tmp.
  if (FAILED(StringCchPrintfW(path + n, MAX_PATH - n, u"zq%06x.tmp", jobNumber & 0xFFFFFF))) {
    path[0] = 0;
    return FALSE;
  }
  return TRUE;
}

BOOL SpoolTempFile_Open(SpoolBufferFile* store, DWORD jobNumber) {
  if (!MakeSpoolTempPath(jobNumber, store->path)) return FALSE;
  // CREATE_ALWAYS empties a leftover file of the same name.
  HANDLE h = CreateFileW(store->path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FALSE;
  store->file = h;
  return TRUE;
}

namespace {

BOOL Seek(HANDLE h, DWORD offset) {
  LARGE_INTEGER at;
  at.QuadPart = offset;
  return SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
}

}  // namespace

void SpoolTempFile_Truncate(SpoolBufferFile* store) {
  if (!store->file) return;
  // SetEndOfFile cuts at the current position, so the seek to 0 has to succeed first.
  if (Seek(store->file, 0)) SetEndOfFile(store->file);
}

void SpoolTempFile_Delete(SpoolBufferFile* store) {
  if (store->file) {
    // Closed before deleting, since the handle was opened without delete sharing.
    CloseHandle(store->file);
    store->file = nullptr;
    DeleteFileW(store->path);
  }
}

BOOL SpoolTempFile_Write(SpoolBufferFile* store, DWORD offset, const BYTE* bytes, DWORD length) {
  if (!store->file || !Seek(store->file, offset)) return FALSE;
  while (length > 0) {
    DWORD written = 0;
    // A success with 0 bytes counts as failure; otherwise the loop would never end.
    if (!WriteFile(store->file, bytes, length, &written, nullptr) || written == 0) return FALSE;
    bytes += written;
    length -= written;
  }
  return TRUE;
}

BOOL SpoolTempFile_Read(SpoolBufferFile* store, DWORD offset, BYTE* buffer, DWORD length, DWORD* read) {
  *read = 0;
  if (!store->file || !Seek(store->file, offset)) return FALSE;
  while (*read < length) {
    DWORD got = 0;
    if (!ReadFile(store->file, buffer + *read, length - *read, &got, nullptr)) return FALSE;
    // End of file is still a success, so callers must check *read for a short result.
    if (got == 0) break;
    *read += got;
  }
  return TRUE;
}

JobOutputWriter DefaultJobOutputWriter() { return &WritePrinter; }
