#include "xl_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <numeric>
#include <vector>

#include "plat/kernel.h"
#include "test_pdev.h"

namespace {

using Bytes = std::vector<BYTE>;

Bytes Sequence(size_t n, BYTE start = 0) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), start);
  return b;
}

struct StoreDeleter {
  void operator()(SpoolBufferFile* s) const { SpoolBufferFile_Free(s); }
};
using Store = std::unique_ptr<SpoolBufferFile, StoreDeleter>;

TEST(SpoolBufferFile, MemoryStoreGrowsInChunks) {
  Store s(SpoolBufferFile_Create(7, kSpoolMemory));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->chunkCount, 1u);
  Bytes data = Sequence(70000);
  ASSERT_TRUE(SpoolBufferFile_Write(s.get(), 0, data.data(), 70000));
  EXPECT_EQ(s->capacity, 131072u);
  EXPECT_EQ(s->written, 70000u);
  Bytes back(100);
  DWORD got = 0;
  ASSERT_TRUE(SpoolBufferFile_Read(s.get(), 69950, back.data(), 100, &got));
  EXPECT_EQ(got, 50u);
  EXPECT_EQ(0, std::memcmp(back.data(), data.data() + 69950, 50));
  EXPECT_FALSE(SpoolBufferFile_Read(s.get(), 70000, back.data(), 1, &got));
  EXPECT_FALSE(SpoolBufferFile_Write(s.get(), 0, data.data(), 0));
  EXPECT_FALSE(SpoolBufferFile_Write(s.get(), 0, nullptr, 1));
  // A write that would pass the 32-bit offset range fails and changes nothing.
  EXPECT_FALSE(SpoolBufferFile_Write(s.get(), 0xFFFFFFF0u, data.data(), 100));
  EXPECT_EQ(s->written, 70000u);
  EXPECT_EQ(s->chunkCount, 2u);
}

TEST(SpoolBufferFile, ChunkBoundary) {
  Store s(SpoolBufferFile_Create(7, kSpoolMemory));
  Bytes data = Sequence(65536);
  ASSERT_TRUE(SpoolBufferFile_Write(s.get(), 0, data.data(), 65536));
  EXPECT_EQ(s->chunkCount, 1u);
  BYTE one = 9;
  ASSERT_TRUE(SpoolBufferFile_Write(s.get(), 65536, &one, 1));
  EXPECT_EQ(s->chunkCount, 2u);
  SpoolBufferFile_Reset(s.get(), TRUE);
  EXPECT_EQ(s->written, 0u);
  EXPECT_EQ(s->chunkCount, 2u) << "keep holds the chunks";
  SpoolBufferFile_Reset(s.get(), FALSE);
  EXPECT_EQ(s->chunkCount, 0u);
  EXPECT_EQ(s->capacity, 0u);
  // A released store grows again on the next write.
  ASSERT_TRUE(SpoolBufferFile_Write(s.get(), 10, &one, 1));
  EXPECT_EQ(s->written, 11u);
}

TEST(SpoolBufferFile, CopyRangeAcrossChunks) {
  Store a(SpoolBufferFile_Create(1, kSpoolMemory)), b(SpoolBufferFile_Create(2, kSpoolMemory));
  Bytes data = Sequence(200000, 3);
  ASSERT_TRUE(SpoolBufferFile_Write(a.get(), 0, data.data(), 200000));
  ASSERT_TRUE(SpoolBufferFile_CopyRange(a.get(), 1000, b.get(), 5, 150000));
  EXPECT_EQ(b->written, 150005u);
  Bytes back(150000);
  DWORD got = 0;
  ASSERT_TRUE(SpoolBufferFile_Read(b.get(), 5, back.data(), 150000, &got));
  EXPECT_EQ(got, 150000u);
  EXPECT_EQ(0, std::memcmp(back.data(), data.data() + 1000, 150000));
  // A range that runs past the source's data fails instead of looping.
  EXPECT_FALSE(SpoolBufferFile_CopyRange(a.get(), 190000, b.get(), 0, 20000));
  EXPECT_FALSE(SpoolBufferFile_CopyRange(a.get(), 200000, b.get(), 0, 1));
  EXPECT_FALSE(SpoolBufferFile_CopyRange(nullptr, 0, b.get(), 0, 1));
}

TEST(StoredStreams, CreateAndAppend) {
  Store src(SpoolBufferFile_Create(1, kSpoolMemory)), dst(SpoolBufferFile_Create(2, kSpoolMemory));
  Bytes page = Sequence(300);
  SpoolBufferFile_Write(src.get(), 0, page.data(), 300);
  SpoolBufferFile_Write(dst.get(), 0, page.data(), 10);
  StoredStreamRecord templ;
  BYTE snapshot[520];
  std::memset(snapshot, 0x5A, sizeof(snapshot));
  InitStoredStreamRecord(&templ, 4, src.get(), snapshot);
  EXPECT_EQ(templ.length, 300u);
  EXPECT_EQ(templ.offset, 0u);
  EXPECT_EQ(templ.page[519], 0x5A);

  StoredStreamRecord* list = AppendStoredStream(nullptr, 0, &templ, nullptr, 1);
  ASSERT_TRUE(list);
  EXPECT_EQ(list[0].store, src.get());
  EXPECT_EQ(list[0].pageNumber, 1);
  for (int i = 2; i <= 3; ++i) {
    StoredStreamRecord* grown = AppendStoredStream(list, i - 1, &templ, nullptr, i);
    ASSERT_TRUE(grown);
    list = grown;
  }
  StoredStreamRecord* four = AppendStoredStream(list, 3, &templ, dst.get(), 9);
  ASSERT_TRUE(four);
  list = four;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i].pageNumber, i + 1);
    EXPECT_EQ(list[i].store, src.get());
  }
  EXPECT_EQ(list[3].store, dst.get());
  EXPECT_EQ(list[3].offset, 10u);
  EXPECT_EQ(list[3].length, 300u);
  EXPECT_EQ(list[3].position, 4);
  EXPECT_EQ(dst->written, 310u);
  Bytes back(300);
  DWORD got;
  SpoolBufferFile_Read(dst.get(), 10, back.data(), 300, &got);
  EXPECT_EQ(back, page);

  EXPECT_EQ(AppendStoredStream(list, 0, &templ, nullptr, 1), nullptr);
  EXPECT_EQ(AppendStoredStream(nullptr, 2, &templ, nullptr, 1), nullptr);
  EXPECT_EQ(AppendStoredStream(list, 4, nullptr, nullptr, 1), nullptr);
  FreeStoredStreams(list);
}

TEST(JobOutput, BuffersSmallWritesAndPassesLargeOnes) {
  SpoolerCapture spooler;
  TestPdev p;
  p->recording = 0;
  Bytes a = Sequence(511), one = {0xEE};
  EXPECT_TRUE(WriteJobOutput(p.get(), a.data(), 511));
  EXPECT_EQ(spooler.calls, 0);
  EXPECT_TRUE(WriteJobOutput(p.get(), one.data(), 1));
  EXPECT_EQ(spooler.bytes, a) << "the 511 bytes are flushed first";
  EXPECT_EQ(p->outputFill, 1u);
  Bytes big = Sequence(4096, 7);
  EXPECT_TRUE(XL_WriteBytes(p.get(), big.data(), 4096));
  Bytes expected = a;
  expected.insert(expected.end(), one.begin(), one.end());
  expected.insert(expected.end(), big.begin(), big.end());
  EXPECT_EQ(spooler.bytes, expected);
  EXPECT_TRUE(FlushJobOutput(p.get()));
  EXPECT_TRUE(p->jobState & kJobDataPassed);
}

TEST(JobOutput, RecordingGoesToTheCaptureStream) {
  SpoolerCapture spooler;
  TestPdev p;
  Bytes a = Sequence(10);
  EXPECT_TRUE(XL_WriteBytes(p.get(), a.data(), 10));
  EXPECT_TRUE(XL_WriteBytes(p.get(), a.data(), 10));
  EXPECT_EQ(p->captureStream->written, 20u);
  EXPECT_EQ(spooler.calls, 0);
}

TEST(JobOutput, ALostRecordingWriteStaysAFailure) {
  SpoolerCapture spooler;
  TestPdev p;
  Bytes a = Sequence(10);
  // Writing nothing is no failure.
  EXPECT_TRUE(XL_WriteBytes(p.get(), a.data(), 0));
  EXPECT_TRUE(XL_OutputIntact(p.get()));

  // A file store without its file: every write to it fails, as a store does
  // when memory or disk runs out.
  SpoolBufferFile failing{};
  failing.kind = kSpoolTempFile;
  SpoolBufferFile* capture = p->captureStream;
  p->captureStream = &failing;
  EXPECT_FALSE(XL_WriteBytes(p.get(), a.data(), 10));
  EXPECT_TRUE(p->jobState & kJobCaptureLost);
  // The store takes bytes again, but the recording has a gap: nothing is
  // appended after it, and every later write reports the loss.
  p->captureStream = capture;
  EXPECT_FALSE(XL_WriteBytes(p.get(), a.data(), 10));
  EXPECT_FALSE(XL_WriteBytes(p.get(), a.data(), 0));
  EXPECT_FALSE(XL_OutputIntact(p.get()));
  EXPECT_EQ(capture->written, 0u);
  // The job output is another destination: it still works.
  p->recording = 0;
  EXPECT_TRUE(XL_OutputIntact(p.get()));
  EXPECT_TRUE(XL_WriteBytes(p.get(), a.data(), 10));
  EXPECT_TRUE(FlushJobOutput(p.get()));
  EXPECT_EQ(spooler.bytes, a);
}

TEST(JobOutput, DropAndSuppressDiscardSilently) {
  SpoolerCapture spooler;
  TestPdev p;
  p->recording = 0;
  p->dropJob = 1;
  Bytes big = Sequence(4096);
  EXPECT_TRUE(WriteJobOutput(p.get(), big.data(), 4096));
  EXPECT_TRUE(p->jobState & kJobDataPassed);
  EXPECT_EQ(spooler.calls, 0);
  p->dropJob = 0;
  p->suppressOutput = 1;
  EXPECT_TRUE(WriteJobOutput(p.get(), big.data(), 100));
  EXPECT_TRUE(FlushJobOutput(p.get()));
  EXPECT_EQ(spooler.calls, 0);
}

TEST(JobOutput, AFailedWriteIsAFailure) {
  SpoolerCapture spooler;
  spooler.failAfterCalls = 0;
  TestPdev p;
  p->recording = 0;
  Bytes a = Sequence(100);
  EXPECT_TRUE(WriteJobOutput(p.get(), a.data(), 100)) << "buffered, nothing sent yet";
  EXPECT_FALSE(FlushJobOutput(p.get()));
  EXPECT_TRUE(p->jobState & kJobOutputStopped);
  // Once stopped, nothing more reaches the spooler and every write reports it.
  EXPECT_FALSE(WriteJobOutput(p.get(), a.data(), 100));
  EXPECT_FALSE(FlushJobOutput(p.get()));
  Bytes big = Sequence(4096);
  EXPECT_FALSE(XL_WriteBytes(p.get(), big.data(), 4096));
  EXPECT_EQ(spooler.calls, 1);
  EXPECT_TRUE(spooler.bytes.empty());
}

TEST(JobOutput, ASpoolerThatAcceptsNothingIsNotWaitedOnForever) {
  SpoolerCapture spooler;
  spooler.zeroBytesFrom = 0;
  TestPdev p;
  p->recording = 0;
  Bytes big = Sequence(4096);
  EXPECT_FALSE(WriteJobOutput(p.get(), big.data(), 4096));
  EXPECT_EQ(spooler.calls, kMaxZeroByteWrites);
  EXPECT_TRUE(p->jobState & kJobOutputStopped);
}

TEST(JobOutput, WithoutOutputBlockEveryWriteIsDirect) {
  SpoolerCapture spooler;
  TestPdev p;
  p->recording = 0;
  p->outputBlock = nullptr;
  Bytes a = Sequence(3);
  EXPECT_TRUE(WriteJobOutput(p.get(), a.data(), 3));
  EXPECT_EQ(spooler.bytes, a);
}

TEST(SpoolBufferFile, TemporaryFileStore) {
  Store s(SpoolBufferFile_Create(0x12abcdef, kSpoolTempFile));
  ASSERT_TRUE(s);
  std::u16string path(s->path);
  EXPECT_EQ(path.substr(path.size() - 12), u"zqabcdef.tmp");
  Bytes data = Sequence(70000, 1);
  ASSERT_TRUE(SpoolBufferFile_Write(s.get(), 0, data.data(), 70000));
  ASSERT_TRUE(SpoolBufferFile_Write(s.get(), 100, data.data(), 10));
  EXPECT_EQ(s->written, 70000u);
  Bytes back(100);
  DWORD got = 0;
  ASSERT_TRUE(SpoolBufferFile_Read(s.get(), 69950, back.data(), 100, &got));
  EXPECT_EQ(got, 50u);
  EXPECT_EQ(0, std::memcmp(back.data(), data.data() + 69950, 50));
  ASSERT_TRUE(SpoolBufferFile_Read(s.get(), 100, back.data(), 10, &got));
  EXPECT_EQ(0, std::memcmp(back.data(), data.data(), 10));

  // Copies between a file store and a memory store, both ways, across the
  // memory store's chunks; a range past the data fails.
  Store m(SpoolBufferFile_Create(2, kSpoolMemory));
  ASSERT_TRUE(SpoolBufferFile_CopyRange(s.get(), 0, m.get(), 0, 70000));
  EXPECT_EQ(m->written, 70000u);
  ASSERT_TRUE(SpoolBufferFile_CopyRange(m.get(), 3, s.get(), 70000, 69990));
  EXPECT_EQ(s->written, 139990u);
  Bytes copied(69990);
  ASSERT_TRUE(SpoolBufferFile_Read(s.get(), 70000, copied.data(), 69990, &got));
  EXPECT_EQ(got, 69990u);
  Bytes held = data;  // the file store's bytes, 100 to 109 written over
  std::memcpy(held.data() + 100, data.data(), 10);
  EXPECT_EQ(0, std::memcmp(copied.data(), held.data() + 3, 69990));
  EXPECT_FALSE(SpoolBufferFile_CopyRange(m.get(), 69000, s.get(), 0, 1001));

  // A second store of the same job number cannot open the file that is held.
  EXPECT_EQ(SpoolBufferFile_Create(0xabcdef, kSpoolTempFile), nullptr);

  SpoolBufferFile_Reset(s.get(), TRUE);
  EXPECT_EQ(s->written, 0u);
  EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << "keep leaves an empty file";
  EXPECT_FALSE(SpoolBufferFile_Read(s.get(), 0, back.data(), 1, &got));
  EXPECT_FALSE(SpoolBufferFile_Grow(s.get(), 10)) << "file stores do not grow";
  SpoolBufferFile_Reset(s.get(), FALSE);
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << "without keep the file is gone";
}

}  // namespace

namespace {

TEST(RenderPdevRecord, ValidityTest) {
  TestPdev p;
  EXPECT_TRUE(IsValidRenderPdev(p.get()));
  EXPECT_FALSE(IsValidRenderPdev(nullptr));
  p->marker2 = 0;
  EXPECT_FALSE(IsValidRenderPdev(p.get())) << "second marker overwritten";
  p->marker2 = kRenderPdevMarker;
  p->size = kRenderPdevSize - 1;
  EXPECT_FALSE(IsValidRenderPdev(p.get()));
  p->size = kRenderPdevSize;
  // The fields the fax UI core reads by offset from its copy.
  const BYTE* base = reinterpret_cast<const BYTE*>(p.get());
  p->jobId = 0x11223344;
  p->geometry[2].printableWidthDots = 4760;
  p->storedPageCount = 3;
  DWORD v;
  std::memcpy(&v, base + 14392, 4);
  EXPECT_EQ(v, 0x11223344u);
  std::memcpy(&v, base + 14500, 4);
  EXPECT_EQ(v, 4760u);
  std::memcpy(&v, base + 27800, 4);
  EXPECT_EQ(v, 3u);
  WORD m;
  std::memcpy(&m, base + 30416, 2);
  EXPECT_EQ(m, kRenderPdevMarker);
}

}  // namespace
