// Spool buffers and job output.
#include "xl_output.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "plat/kernel.h"
#include "spool_file.h"

namespace {

BOOL NoSpoolerWriter(HANDLE, LPVOID, DWORD, LPDWORD written) {
  if (written) *written = 0;
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

JobOutputWriter g_jobWriter = DefaultJobOutputWriter() ? DefaultJobOutputWriter() : NoSpoolerWriter;

// Memory store: byte n lies in chunk n / 65536 at n % 65536.
BOOL MemoryWrite(SpoolBufferFile* store, ULONGLONG offset, const BYTE* bytes, DWORD length) {
  ULONGLONG end = offset + length;
  if (store->capacity < end && !SpoolBufferFile_Grow(store, end)) return FALSE;
  while (length > 0) {
    DWORD chunk = static_cast<DWORD>(offset / kSpoolChunkSize);
    DWORD at = static_cast<DWORD>(offset % kSpoolChunkSize);
    DWORD n = std::min<DWORD>(length, kSpoolChunkSize - at);
    std::memcpy(store->chunks[chunk] + at, bytes, n);
    bytes += n;
    offset += n;
    length -= n;
  }
  return TRUE;
}

void MemoryRead(const SpoolBufferFile* store, ULONGLONG offset, BYTE* buffer, DWORD length) {
  while (length > 0) {
    DWORD chunk = static_cast<DWORD>(offset / kSpoolChunkSize);
    DWORD at = static_cast<DWORD>(offset % kSpoolChunkSize);
    DWORD n = std::min<DWORD>(length, kSpoolChunkSize - at);
    std::memcpy(buffer, store->chunks[chunk] + at, n);
    buffer += n;
    offset += n;
    length -= n;
  }
}

void FreeChunks(SpoolBufferFile* store) {
  for (DWORD i = 0; i < store->chunkCount; ++i) std::free(store->chunks[i]);
  std::free(store->chunks);
  store->chunks = nullptr;
  store->chunkCount = 0;
  store->capacity = 0;
}

// Hands bytes to the spooler until all are written or a call fails. A failed
// call stops the job output for good (state bit 0x8). A spooler that accepts
// nothing over and over counts as failed rather than being waited on forever.
void WriteToSpooler(RenderPdev* pdev, const BYTE* bytes, DWORD length) {
  int zeroWrites = 0;
  while (length > 0 && !(pdev->jobState & kJobOutputStopped)) {
    DWORD written = 0;
    if (!g_jobWriter(pdev->hPrinter, const_cast<BYTE*>(bytes), length, &written)) {
      pdev->jobState |= kJobOutputStopped;
      break;
    }
    if (written == 0) {
      if (++zeroWrites >= kMaxZeroByteWrites) {
        SetLastError(ERROR_WRITE_FAULT);
        pdev->jobState |= kJobOutputStopped;
      }
      continue;
    }
    zeroWrites = 0;
    written = std::min(written, length);
    bytes += written;
    length -= written;
    pdev->jobState |= kJobDataPassed;
  }
}

BYTE* OutputData(RenderPdev* pdev) { return pdev->outputBlock + kJobOutputDataOffset; }

BOOL OutputResult(const RenderPdev* pdev) { return (pdev->jobState & kJobOutputStopped) ? FALSE : TRUE; }

}  // namespace

JobOutputWriter SetJobOutputWriter(JobOutputWriter writer) {
  JobOutputWriter old = g_jobWriter;
  g_jobWriter = writer ? writer : NoSpoolerWriter;
  return old;
}

namespace {

bool Recording(const RenderPdev* pdev) { return pdev->recording && pdev->captureStream; }

}  // namespace

BOOL XL_OutputIntact(const RenderPdev* pdev) {
  return (pdev->jobState & (Recording(pdev) ? kJobCaptureLost : kJobOutputStopped)) ? FALSE : TRUE;
}

BOOL XL_WriteBytes(RenderPdev* pdev, const void* bytes, DWORD length) {
  if (!Recording(pdev)) return WriteJobOutput(pdev, bytes, length);
  // A recording with a gap is unusable: nothing is appended after it, and
  // the loss stays in the job state for the page sequencing to see.
  if (pdev->jobState & kJobCaptureLost) return FALSE;
  if (length == 0) return TRUE;
  if (!SpoolBufferFile_Write(pdev->captureStream, static_cast<DWORD>(pdev->captureStream->written), bytes, length)) {
    pdev->jobState |= kJobCaptureLost;
    return FALSE;
  }
  return TRUE;
}

SpoolBufferFile* SpoolBufferFile_Create(DWORD jobNumber, DWORD kind) {
  auto* store = static_cast<SpoolBufferFile*>(std::calloc(1, sizeof(SpoolBufferFile)));
  if (!store) return nullptr;
  if (kind == kSpoolTempFile) {
    store->kind = kSpoolTempFile;
    if (!SpoolTempFile_Open(store, jobNumber)) {
      std::free(store);
      return nullptr;
    }
    return store;
  }
  store->kind = kSpoolMemory;
  if (!SpoolBufferFile_Grow(store, kSpoolChunkSize)) {
    std::free(store);
    return nullptr;
  }
  return store;
}

void SpoolBufferFile_Reset(SpoolBufferFile* store, BOOL keep) {
  if (!store) return;
  store->written = 0;
  if (store->kind == kSpoolTempFile) {
    if (keep)
      SpoolTempFile_Truncate(store);
    else
      SpoolTempFile_Delete(store);
  } else if (!keep) {
    FreeChunks(store);
  }
}

void SpoolBufferFile_Free(SpoolBufferFile* store) {
  if (!store) return;
  SpoolBufferFile_Reset(store, FALSE);
  std::free(store);
}

BOOL SpoolBufferFile_Grow(SpoolBufferFile* store, ULONGLONG size) {
  if (!store || store->kind == kSpoolTempFile) return FALSE;
  ULONGLONG needed = (size + kSpoolChunkSize - 1) / kSpoolChunkSize;
  if (needed <= store->chunkCount) return TRUE;
  // Offsets are 32-bit: a store never grows past 4 GB.
  if (needed > (ULONGLONG{1} << 32) / kSpoolChunkSize) return FALSE;
  auto** table = static_cast<BYTE**>(std::calloc(needed, sizeof(BYTE*)));
  if (!table) return FALSE;
  for (DWORD i = 0; i < store->chunkCount; ++i) table[i] = store->chunks[i];
  for (ULONGLONG i = store->chunkCount; i < needed; ++i) {
    table[i] = static_cast<BYTE*>(std::calloc(1, kSpoolChunkSize));
    if (!table[i]) {
      for (ULONGLONG j = store->chunkCount; j < i; ++j) std::free(table[j]);
      std::free(table);
      return FALSE;
    }
  }
  std::free(store->chunks);
  store->chunks = table;
  store->chunkCount = static_cast<DWORD>(needed);
  store->capacity = needed * kSpoolChunkSize;
  return TRUE;
}

BOOL SpoolBufferFile_Write(SpoolBufferFile* store, DWORD offset, const void* bytes, DWORD length) {
  if (!store || !bytes || length == 0) return FALSE;
  ULONGLONG end = ULONGLONG{offset} + length;
  if (end > 0xFFFFFFFFull) return FALSE;  // past what a 32-bit offset can address
  BOOL ok = store->kind == kSpoolTempFile ? SpoolTempFile_Write(store, offset, static_cast<const BYTE*>(bytes), length)
                                          : MemoryWrite(store, offset, static_cast<const BYTE*>(bytes), length);
  if (!ok) return FALSE;
  store->written = std::max(store->written, end);
  return TRUE;
}

BOOL SpoolBufferFile_Read(SpoolBufferFile* store, DWORD offset, void* buffer, DWORD length, DWORD* read) {
  if (read) *read = 0;
  if (!store || !buffer || length == 0 || offset >= store->written) return FALSE;
  DWORD count = 0;
  if (store->kind == kSpoolTempFile) {
    if (!SpoolTempFile_Read(store, offset, static_cast<BYTE*>(buffer), length, &count)) return FALSE;
  } else {
    count = static_cast<DWORD>(std::min<ULONGLONG>(length, store->written - offset));
    MemoryRead(store, offset, static_cast<BYTE*>(buffer), count);
  }
  if (read) *read = count;
  return TRUE;
}

BOOL SpoolBufferFile_CopyRange(SpoolBufferFile* source, DWORD sourceOffset, SpoolBufferFile* target,
                               DWORD targetOffset, DWORD length) {
  if (!source || !target || sourceOffset >= source->written) return FALSE;
  if (source->kind == kSpoolMemory && source != target) {
    // Straight from the source's chunks.
    for (DWORD rest = length; rest > 0;) {
      const ULONGLONG left = source->written > sourceOffset ? source->written - sourceOffset : 0;
      const DWORD at = sourceOffset % kSpoolChunkSize;
      const DWORD n = static_cast<DWORD>(std::min<ULONGLONG>({rest, kSpoolChunkSize - at, left}));
      const BYTE* bytes = source->chunks[sourceOffset / kSpoolChunkSize] + at;
      // A range that runs past the data fails.
      if (n == 0 || !SpoolBufferFile_Write(target, targetOffset, bytes, n)) return FALSE;
      sourceOffset += n;
      targetOffset += n;
      rest -= n;
    }
    return TRUE;
  }
  BYTE* bounce = static_cast<BYTE*>(std::malloc(kSpoolChunkSize));
  if (!bounce) return FALSE;
  BOOL ok = TRUE;
  DWORD rest = length;
  while (rest > 0) {
    DWORD got = 0;
    DWORD want = std::min<DWORD>(rest, kSpoolChunkSize);
    // A read that yields nothing (the range runs past the data) is a failure,
    // not a reason to try again.
    if (!SpoolBufferFile_Read(source, sourceOffset, bounce, want, &got) || got == 0 ||
        !SpoolBufferFile_Write(target, targetOffset, bounce, got)) {
      ok = FALSE;
      break;
    }
    sourceOffset += got;
    targetOffset += got;
    rest -= got;
  }
  std::free(bounce);
  return ok;
}

void InitStoredStreamRecord(StoredStreamRecord* record, INT position, SpoolBufferFile* store,
                            const BYTE* pageSnapshot) {
  record->position = position;
  record->offset = 0;
  record->store = store;
  record->length = store ? static_cast<DWORD>(store->written) : 0;
  if (pageSnapshot)
    std::memcpy(record->page, pageSnapshot, sizeof(record->page));
  else
    std::memset(record->page, 0, sizeof(record->page));
}

namespace {

// Fills *out as CreateStoredStream describes; FALSE when the copy fails.
BOOL MakeStoredStream(StoredStreamRecord* out, const StoredStreamRecord* templ, SpoolBufferFile* target,
                      INT pageNumber) {
  *out = *templ;
  out->pageNumber = pageNumber;
  if (target) {
    if (target->written > 0xFFFFFFFFull) return FALSE;
    DWORD at = static_cast<DWORD>(target->written);
    if (!SpoolBufferFile_CopyRange(templ->store, templ->offset, target, at, templ->length)) return FALSE;
    out->store = target;
    out->offset = at;
  }
  return TRUE;
}

}  // namespace

StoredStreamRecord* CreateStoredStream(const StoredStreamRecord* templ, SpoolBufferFile* target, INT pageNumber) {
  if (!templ) return nullptr;
  auto* record = static_cast<StoredStreamRecord*>(std::malloc(sizeof(StoredStreamRecord)));
  if (!record) return nullptr;
  if (!MakeStoredStream(record, templ, target, pageNumber)) {
    std::free(record);
    return nullptr;
  }
  return record;
}

StoredStreamRecord* AppendStoredStream(StoredStreamRecord* list, DWORD count, const StoredStreamRecord* templ,
                                       SpoolBufferFile* target, INT pageNumber) {
  if (!templ) return nullptr;
  if (!list && count == 0) return CreateStoredStream(templ, target, pageNumber);
  if (!list || count == 0) return nullptr;
  if (count >= 0x7FFFFFFF / sizeof(StoredStreamRecord)) return nullptr;
  auto* grown = static_cast<StoredStreamRecord*>(std::malloc((size_t{count} + 1) * sizeof(StoredStreamRecord)));
  if (!grown) return nullptr;
  std::memcpy(grown, list, size_t{count} * sizeof(StoredStreamRecord));
  if (!MakeStoredStream(&grown[count], templ, target, pageNumber)) {
    std::free(grown);
    return nullptr;
  }
  std::free(list);
  return grown;
}

void FreeStoredStreams(StoredStreamRecord* list) { std::free(list); }

BOOL WriteJobOutput(RenderPdev* pdev, const void* bytes, DWORD length) {
  if (length == 0) return OutputResult(pdev);
  const BYTE* p = static_cast<const BYTE*>(bytes);
  // Without an output block nothing can be gathered: every write is direct.
  DWORD capacity = pdev->outputBlock ? pdev->outputCapacity : 0;
  if (length > capacity) {
    if (pdev->outputFill) FlushJobOutput(pdev);
    if (pdev->suppressOutput || pdev->dropJob) {
      pdev->jobState |= kJobDataPassed;
      return OutputResult(pdev);
    }
    WriteToSpooler(pdev, p, length);
    return OutputResult(pdev);
  }
  if (pdev->outputFill + length >= capacity) FlushJobOutput(pdev);
  std::memcpy(OutputData(pdev) + pdev->outputFill, p, length);
  pdev->outputFill += length;
  return OutputResult(pdev);
}

BOOL FlushJobOutput(RenderPdev* pdev) {
  if (pdev->outputFill == 0) return OutputResult(pdev);
  DWORD fill = pdev->outputFill;
  pdev->outputFill = 0;
  if (pdev->suppressOutput || pdev->dropJob) {
    pdev->jobState |= kJobDataPassed;
    return OutputResult(pdev);
  }
  WriteToSpooler(pdev, OutputData(pdev), fill);
  return OutputResult(pdev);
}
