// Spool buffers and job output: the growable byte stores behind the capture
// and job streams, the records of stored pages and streams, and the buffered
// output of the job to the spooler.
#pragma once

#include "render_pdev.h"

constexpr DWORD kSpoolChunkSize = 65536;
constexpr DWORD kSpoolMemory = 1;
constexpr DWORD kSpoolTempFile = 2;

struct SpoolBufferFile {
  DWORD kind;           // kSpoolMemory or kSpoolTempFile
  WCHAR path[MAX_PATH];  // temporary file (kind 2)
  HANDLE file;           // temporary file (kind 2)
  BYTE** chunks;         // kind 1: chunks of kSpoolChunkSize zero-filled bytes
  DWORD chunkCount;
  ULONGLONG capacity;  // chunkCount * kSpoolChunkSize
  ULONGLONG written;   // the end of the data
};

#pragma pack(push, 1)
// A recorded page or stream inside a store. Handed to the fax UI core, so the
// layout is fixed.
struct StoredStreamRecord {
  INT position;    // 1-based place in its list
  INT pageNumber;  // page number given when stored
  SpoolBufferFile* store;
  DWORD offset;
  DWORD length;
  BYTE page[520];  // page settings snapshot; byte 539 of the record is the page mark
};
#pragma pack(pop)
static_assert(sizeof(StoredStreamRecord) == 544);
static_assert(offsetof(StoredStreamRecord, offset) == 16);
static_assert(offsetof(StoredStreamRecord, page) == 24);

// Every PCL XL and job-language byte goes through here: appended to the
// capture stream while recording, else to the job output. A failed write is
// kept in the job state (kJobCaptureLost, kJobOutputStopped) and makes this
// and every later write to the same destination return FALSE, so a writer
// that makes several writes need only check the last result or
// XL_OutputIntact once.
BOOL XL_WriteBytes(RenderPdev* pdev, const void* bytes, DWORD length);

// TRUE while no byte written to the current destination (the capture stream
// while recording, else the job output) has been lost.
BOOL XL_OutputIntact(const RenderPdev* pdev);

BOOL MakeSpoolTempPath(DWORD jobNumber, WCHAR path[MAX_PATH]);
SpoolBufferFile* SpoolBufferFile_Create(DWORD jobNumber, DWORD kind);
// Empties the store; with keep clear also releases its memory or deletes its
// file (the store record itself is freed by its owner with
// SpoolBufferFile_Free).
void SpoolBufferFile_Reset(SpoolBufferFile* store, BOOL keep);
// Resets without keep and frees the store record.
void SpoolBufferFile_Free(SpoolBufferFile* store);
BOOL SpoolBufferFile_Grow(SpoolBufferFile* store, ULONGLONG size);
BOOL SpoolBufferFile_Write(SpoolBufferFile* store, DWORD offset, const void* bytes, DWORD length);
BOOL SpoolBufferFile_Read(SpoolBufferFile* store, DWORD offset, void* buffer, DWORD length, DWORD* read);
BOOL SpoolBufferFile_CopyRange(SpoolBufferFile* source, DWORD sourceOffset, SpoolBufferFile* target,
                               DWORD targetOffset, DWORD length);

void InitStoredStreamRecord(StoredStreamRecord* record, INT position, SpoolBufferFile* store,
                            const BYTE* pageSnapshot);
StoredStreamRecord* CreateStoredStream(const StoredStreamRecord* templ, SpoolBufferFile* target, INT pageNumber);
StoredStreamRecord* AppendStoredStream(StoredStreamRecord* list, DWORD count, const StoredStreamRecord* templ,
                                       SpoolBufferFile* target, INT pageNumber);
// Frees a record or list made by CreateStoredStream or AppendStoredStream.
void FreeStoredStreams(StoredStreamRecord* list);

BOOL WriteJobOutput(RenderPdev* pdev, const void* bytes, DWORD length);
BOOL FlushJobOutput(RenderPdev* pdev);

// The spooler's write call. The job output passes every byte through it; a
// host or a test may put its own writer in place (returns the previous one).
using JobOutputWriter = BOOL (*)(HANDLE hPrinter, LPVOID buffer, DWORD length, LPDWORD written);
JobOutputWriter SetJobOutputWriter(JobOutputWriter writer);

// A spooler that keeps accepting zero bytes is taken as failed after this
// many calls in a row.
constexpr int kMaxZeroByteWrites = 64;
