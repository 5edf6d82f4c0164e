// Heap, global and local memory. Every block carries a small header with its
// size and a tag, so sizes can be answered, re-allocations keep the contents
// and a pointer that is not one of our blocks is refused instead of freed.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "plat/kernel.h"

namespace {

constexpr uint32_t kTagHeap = 0x48454150;    // "HEAP"
constexpr uint32_t kTagGlobal = 0x474C4F42;  // "GLOB"
constexpr uint32_t kTagFreed = 0xDEADBEEF;

struct PrivateHeap;

struct alignas(16) Header {
  size_t size;
  PrivateHeap* heap;  // null for the process heap and global/local blocks
  uint32_t tag;
  uint32_t flags;
  uint32_t locks;
  uint32_t pad;
};
static_assert(sizeof(Header) % 16 == 0);

struct PrivateHeap {
  std::mutex mu;
  std::unordered_set<Header*> blocks;
};

// The process heap is a fixed, recognisable value; private heaps are their
// PrivateHeap object.
int g_processHeapTag;
HANDLE ProcessHeap() { return &g_processHeapTag; }

Header* HeaderOf(LPCVOID mem) {
  if (!mem) return nullptr;
  return reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(mem)) - sizeof(Header));
}

void* NewBlock(size_t bytes, bool zero, uint32_t tag, PrivateHeap* heap, uint32_t flags) {
  if (bytes > (size_t(1) << 40)) return nullptr;
  Header* h = static_cast<Header*>(zero ? calloc(1, sizeof(Header) + bytes) : malloc(sizeof(Header) + bytes));
  if (!h) return nullptr;
  h->size = bytes;
  h->heap = heap;
  h->tag = tag;
  h->flags = flags;
  h->locks = 0;
  h->pad = 0;
  if (heap) {
    std::lock_guard<std::mutex> lock(heap->mu);
    heap->blocks.insert(h);
  }
  return h + 1;
}

void ReleaseBlock(Header* h) {
  h->tag = kTagFreed;
  free(h);
}

Header* Resize(Header* h, size_t bytes, bool zero) {
  size_t old = h->size;
  PrivateHeap* heap = h->heap;
  if (heap) {
    std::lock_guard<std::mutex> lock(heap->mu);
    heap->blocks.erase(h);
  }
  Header* n = static_cast<Header*>(realloc(h, sizeof(Header) + bytes));
  if (!n) {
    if (heap) {
      std::lock_guard<std::mutex> lock(heap->mu);
      heap->blocks.insert(h);
    }
    return nullptr;
  }
  n->size = bytes;
  if (zero && bytes > old) memset(reinterpret_cast<char*>(n + 1) + old, 0, bytes - old);
  if (heap) {
    std::lock_guard<std::mutex> lock(heap->mu);
    heap->blocks.insert(n);
  }
  return n;
}

// The C library's allocator gives the top of its heap back to the system
// whenever more than its trim threshold lies free there, and it starts with
// a small threshold that it raises only once a large block has been given
// back. A process that repeats one piece of work in rounds (the
// user-interface library is attached and detached for each page, dialog and
// job start) gave its heap back at the end of each round and faulted it in
// anew in the next. One large block, taken and given back as the process
// starts, raises the thresholds as a later one would: blocks below 1 MB then
// come from the heap, and up to twice that may stay free at its top. The
// allocator goes on raising them by itself when larger blocks come back.
[[maybe_unused]] const bool g_heapThresholdsRaised = [] {
  void* block = malloc(size_t(1) << 20);
  __asm__ volatile("" : : "r"(block) : "memory");  // the pair is the point: keep it
  free(block);
  return true;
}();

bool IsHeapBlock(Header* h) { return h && h->tag == kTagHeap; }
bool IsGlobalBlock(Header* h) { return h && h->tag == kTagGlobal; }

}  // namespace

extern "C" {

HANDLE WINAPI GetProcessHeap() { return ProcessHeap(); }

HANDLE WINAPI HeapCreate(DWORD, SIZE_T, SIZE_T) { return new (std::nothrow) PrivateHeap; }

BOOL WINAPI HeapDestroy(HANDLE heap) {
  if (!heap || heap == ProcessHeap()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto* ph = static_cast<PrivateHeap*>(heap);
  for (Header* h : ph->blocks) ReleaseBlock(h);
  delete ph;
  return TRUE;
}

LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  if (!heap) return nullptr;
  PrivateHeap* ph = heap == ProcessHeap() ? nullptr : static_cast<PrivateHeap*>(heap);
  void* p = NewBlock(bytes, flags & HEAP_ZERO_MEMORY, kTagHeap, ph, 0);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

LPVOID WINAPI HeapReAlloc(HANDLE heap, DWORD flags, LPVOID mem, SIZE_T bytes) {
  Header* h = HeaderOf(mem);
  if (!heap || !IsHeapBlock(h)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if ((flags & HEAP_REALLOC_IN_PLACE_ONLY) && bytes > h->size) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Header* n = Resize(h, bytes, flags & HEAP_ZERO_MEMORY);
  if (!n) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return n + 1;
}

BOOL WINAPI HeapFree(HANDLE heap, DWORD, LPVOID mem) {
  if (!mem) return TRUE;
  Header* h = HeaderOf(mem);
  if (!heap || !IsHeapBlock(h)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (h->heap) {
    std::lock_guard<std::mutex> lock(h->heap->mu);
    h->heap->blocks.erase(h);
  }
  ReleaseBlock(h);
  return TRUE;
}

SIZE_T WINAPI HeapSize(HANDLE, DWORD, LPCVOID mem) {
  Header* h = HeaderOf(mem);
  if (!IsHeapBlock(h)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<SIZE_T>(-1);
  }
  return h->size;
}

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
  void* p = NewBlock(bytes, flags & GMEM_ZEROINIT, kTagGlobal, nullptr, flags);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

HGLOBAL WINAPI GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
  Header* h = HeaderOf(mem);
  if (!IsGlobalBlock(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (flags & GMEM_MODIFY) {
    h->flags = (h->flags & ~GMEM_MOVEABLE) | (flags & GMEM_MOVEABLE);
    return mem;
  }
  Header* n = Resize(h, bytes, flags & GMEM_ZEROINIT);
  if (!n) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return n + 1;
}

LPVOID WINAPI GlobalLock(HGLOBAL mem) {
  Header* h = HeaderOf(mem);
  if (!IsGlobalBlock(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (h->flags & GMEM_MOVEABLE) __atomic_add_fetch(&h->locks, 1, __ATOMIC_RELAXED);
  return mem;
}

BOOL WINAPI GlobalUnlock(HGLOBAL mem) {
  Header* h = HeaderOf(mem);
  if (!IsGlobalBlock(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!(h->flags & GMEM_MOVEABLE) || h->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  // TRUE while the block stays locked; FALSE with NO_ERROR on the last unlock.
  uint32_t left = __atomic_sub_fetch(&h->locks, 1, __ATOMIC_RELAXED);
  if (left == 0) SetLastError(NO_ERROR);
  return left != 0;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL mem) {
  if (!mem) return nullptr;
  Header* h = HeaderOf(mem);
  if (!IsGlobalBlock(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return mem;
  }
  ReleaseBlock(h);
  return nullptr;
}

SIZE_T WINAPI GlobalSize(HGLOBAL mem) {
  Header* h = HeaderOf(mem);
  if (!IsGlobalBlock(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return h->size;
}

HGLOBAL WINAPI GlobalHandle(LPCVOID mem) {
  Header* h = HeaderOf(mem);
  if (!IsGlobalBlock(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<LPVOID>(mem);
}

HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) { return GlobalAlloc(flags, bytes); }
HLOCAL WINAPI LocalReAlloc(HLOCAL mem, SIZE_T bytes, UINT flags) { return GlobalReAlloc(mem, bytes, flags); }
LPVOID WINAPI LocalLock(HLOCAL mem) { return GlobalLock(mem); }
BOOL WINAPI LocalUnlock(HLOCAL mem) { return GlobalUnlock(mem); }
HLOCAL WINAPI LocalFree(HLOCAL mem) { return GlobalFree(mem); }
SIZE_T WINAPI LocalSize(HLOCAL mem) { return GlobalSize(mem); }

void* plat_SecureZeroMemory(void* dst, SIZE_T bytes) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(dst);
  while (bytes--) *p++ = 0;
  return dst;
}

}  // extern "C"
