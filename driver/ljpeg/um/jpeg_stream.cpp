// Memory stream and counting sink: the byte and bit operations the encoder
// uses on its source and output.
#include <algorithm>
#include <cstdlib>

#include "jpegenc.h"

namespace jpeg {
namespace {

// ---- JpegStream ------------------------------------------------------------

JpegStream* Mem(StreamBase* s) { return static_cast<JpegStream*>(s); }

bool Fail(StreamBase* s) {
  if (s->status) *s->status |= JPEG_STATUS_STREAM_END;
  return false;
}

void MemSetReadOrder(StreamBase* s, int little) { s->readLittle = (little == 1); }
void MemSetWriteOrder(StreamBase* s, int little) { s->writeLittle = (little == 1); }
int64_t MemTell(StreamBase* s) { return Mem(s)->position; }

bool MemSeek(StreamBase* s, int64_t offset, int origin) {
  JpegStream* m = Mem(s);
  int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(m->position) : int64_t(m->size);
  int64_t p = base + offset;
  if (p < 0 || p > int64_t(m->size)) return Fail(s);
  m->position = DWORD(p);
  return true;
}

bool MemReadByte(StreamBase* s, BYTE* b) {
  JpegStream* m = Mem(s);
  if (!m->buffer || m->position >= m->size) return Fail(s);
  *b = m->buffer[m->position++];
  return true;
}

bool MemReadBit(StreamBase* s, int* bit) {
  if (s->bitCount == 0) {
    BYTE b;
    if (!MemReadByte(s, &b)) return false;
    if (b == 0xFF) {
      BYTE stuffed;
      if (!MemReadByte(s, &stuffed)) return false;
      if (stuffed != 0x00) return Fail(s);
    }
    s->bitBuffer = b;
    s->bitCount = 8;
  }
  --s->bitCount;
  *bit = (s->bitBuffer >> s->bitCount) & 1;
  return true;
}

bool MemRead16(StreamBase* s, WORD* v) {
  BYTE a, b;
  if (!MemReadByte(s, &a) || !MemReadByte(s, &b)) return false;
  *v = s->readLittle ? WORD(a | (b << 8)) : WORD((a << 8) | b);
  return true;
}

bool MemRead32(StreamBase* s, DWORD* v) {
  WORD a, b;
  if (!MemRead16(s, &a) || !MemRead16(s, &b)) return false;
  *v = s->readLittle ? (DWORD(b) << 16) | a : (DWORD(a) << 16) | b;
  return true;
}

bool MemPut(StreamBase* s, BYTE b) {
  JpegStream* m = Mem(s);
  if (!m->buffer || m->position >= m->size) return Fail(s);
  m->buffer[m->position++] = b;
  return true;
}

// Emits the completed bit byte, with a stuffed zero after 0xFF.
bool MemEmitBitByte(StreamBase* s, BYTE b) {
  if (!MemPut(s, b)) return false;
  if (b == 0xFF && !MemPut(s, 0x00)) return false;
  return true;
}

bool MemWriteBit(StreamBase* s, int bit) {
  s->bitBuffer = BYTE((s->bitBuffer << 1) | (bit & 1));
  if (++s->bitCount == 8) {
    BYTE b = s->bitBuffer;
    s->bitBuffer = 0;
    s->bitCount = 0;
    return MemEmitBitByte(s, b);
  }
  return true;
}

bool MemFlushBits(StreamBase* s) {
  if (s->bitCount == 0) return true;
  BYTE b = BYTE((s->bitBuffer << (8 - s->bitCount)) | (0xFF >> s->bitCount));
  s->bitBuffer = 0;
  s->bitCount = 0;
  return MemEmitBitByte(s, b);
}

bool MemWriteByte(StreamBase* s, BYTE b) {
  if (!MemFlushBits(s)) return false;
  return MemPut(s, b);
}

bool MemWrite16(StreamBase* s, WORD v) {
  if (s->writeLittle) return MemWriteByte(s, BYTE(v)) && MemWriteByte(s, BYTE(v >> 8));
  return MemWriteByte(s, BYTE(v >> 8)) && MemWriteByte(s, BYTE(v));
}

bool MemWrite32(StreamBase* s, DWORD v) {
  if (s->writeLittle) return MemWrite16(s, WORD(v)) && MemWrite16(s, WORD(v >> 16));
  return MemWrite16(s, WORD(v >> 16)) && MemWrite16(s, WORD(v));
}

bool MemWriteBits(StreamBase* s, DWORD value, int n) {
  WORD* saved = s->status;
  s->status = nullptr;  // this slot fails without a status bit
  bool ok = true;
  for (int i = n - 1; i >= 0 && ok; --i) ok = MemWriteBit(s, (value >> i) & 1);
  s->status = saved;
  return ok;
}

const StreamOps kMemOps = {
    MemSetReadOrder, MemSetWriteOrder, MemTell,   MemSeek,    MemReadBit,
    MemReadByte,     MemRead16,        MemRead32, MemWriteBit, MemWriteByte,
    MemWrite16,      MemWrite32,       MemFlushBits, MemWriteBits,
};

// ---- CountingSink ----------------------------------------------------------

CountingSink* Sink(StreamBase* s) { return static_cast<CountingSink*>(s); }

// One byte of output: counted, and kept while the sink keeps.
void Put(StreamBase* s, BYTE b) {
  CountingSink* c = Sink(s);
  if (c->kept && ReserveKept(c, 1)) c->kept[c->count] = b;
  ++c->count;
  if (c->count > c->highWater) c->highWater = c->count;
}

// A completed bit byte, with a stuffed zero after 0xFF.
void PutBitByte(StreamBase* s, BYTE b) {
  Put(s, b);
  if (b == 0xFF) Put(s, 0x00);
}

void SinkSetReadOrder(StreamBase*, int) {}
// The order changes no count; it is remembered for the bytes kept.
void SinkSetWriteOrder(StreamBase* s, int little) { s->writeLittle = (little == 1); }
int64_t SinkTell(StreamBase* s) { return Sink(s)->count; }
bool SinkSeek(StreamBase* s, int64_t offset, int origin) {
  CountingSink* c = Sink(s);
  StopKeeping(c);  // the kept bytes would no longer follow the count
  int64_t base = origin == 0 ? 0 : origin == 1 ? c->count : c->highWater;
  if (base + offset < 0) return false;
  c->count = base + offset;
  if (c->count > c->highWater) c->highWater = c->count;
  return true;
}
bool SinkReadBit(StreamBase*, int*) { return false; }
bool SinkReadByte(StreamBase*, BYTE*) { return false; }
bool SinkRead16(StreamBase*, WORD*) { return false; }
bool SinkRead32(StreamBase*, DWORD*) { return false; }

bool SinkWriteBit(StreamBase* s, int bit) {
  s->bitBuffer = BYTE((s->bitBuffer << 1) | (bit & 1));
  if (++s->bitCount == 8) {
    const BYTE b = s->bitBuffer;
    s->bitBuffer = 0;
    s->bitCount = 0;
    PutBitByte(s, b);
  }
  return true;
}

bool SinkFlushBits(StreamBase* s) {
  if (s->bitCount == 0) return true;
  BYTE b = BYTE((s->bitBuffer << (8 - s->bitCount)) | (0xFF >> s->bitCount));
  s->bitBuffer = 0;
  s->bitCount = 0;
  PutBitByte(s, b);
  return true;
}

bool SinkWriteByte(StreamBase* s, BYTE b) {
  SinkFlushBits(s);
  Put(s, b);
  return true;
}
bool SinkWrite16(StreamBase* s, WORD v) {
  SinkFlushBits(s);
  Put(s, BYTE(s->writeLittle ? v : v >> 8));
  Put(s, BYTE(s->writeLittle ? v >> 8 : v));
  return true;
}
bool SinkWrite32(StreamBase* s, DWORD v) {
  SinkFlushBits(s);
  if (s->writeLittle) return SinkWrite16(s, WORD(v)) && SinkWrite16(s, WORD(v >> 16));
  return SinkWrite16(s, WORD(v >> 16)) && SinkWrite16(s, WORD(v));
}
bool SinkWriteBits(StreamBase* s, DWORD value, int n) {
  for (int i = n - 1; i >= 0; --i) SinkWriteBit(s, (value >> i) & 1);
  return true;
}

const StreamOps kSinkOps = {
    SinkSetReadOrder, SinkSetWriteOrder, SinkTell, SinkSeek, SinkReadBit,
    SinkReadByte, SinkRead16,   SinkRead32, SinkWriteBit, SinkWriteByte,
    SinkWrite16,  SinkWrite32,  SinkFlushBits, SinkWriteBits,
};

}  // namespace

void Jpeg_InitMemoryStream(JpegStream* s, DWORD size, BYTE* buffer, WORD* status) {
  s->ops = &kMemOps;
  s->status = status;
  s->bitBuffer = 0;
  s->bitCount = 0;
  s->readLittle = true;
  s->writeLittle = true;
  s->buffer = buffer;
  // A null buffer holds nothing, whatever size the caller claims.
  s->size = buffer ? size : 0;
  s->position = 0;
}

void InitCountingSink(CountingSink* s, WORD* status) {
  s->ops = &kSinkOps;
  s->status = status;
  s->bitBuffer = 0;
  s->bitCount = 0;
  s->readLittle = true;
  s->writeLittle = true;
  s->count = 0;
  s->highWater = 0;
  s->kept = nullptr;
  s->keptCapacity = 0;
}

bool KeepBytes(CountingSink* s, size_t capacity) {
  StopKeeping(s);
  s->kept = static_cast<BYTE*>(std::malloc(std::max<size_t>(capacity, 1)));
  s->keptCapacity = s->kept ? std::max<size_t>(capacity, 1) : 0;
  return s->kept != nullptr;
}

bool ReserveKept(CountingSink* s, size_t more) {
  if (!s->kept) return false;
  const size_t need = size_t(s->count) + more;
  if (need <= s->keptCapacity) return true;
  // A stream longer than the length field can carry is never delivered.
  if (need > 0xFFFFFFFFull) {
    StopKeeping(s);
    return false;
  }
  const size_t capacity = std::max(need, 2 * s->keptCapacity);
  BYTE* grown = static_cast<BYTE*>(std::realloc(s->kept, capacity));
  if (!grown) {
    StopKeeping(s);
    return false;
  }
  s->kept = grown;
  s->keptCapacity = capacity;
  return true;
}

void StopKeeping(CountingSink* s) {
  std::free(s->kept);
  s->kept = nullptr;
  s->keptCapacity = 0;
}

}  // namespace jpeg
