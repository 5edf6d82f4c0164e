// File version information: the version resource (VS_VERSIONINFO) of a
// library or of the running program, and the walk through its tree.
//
// Each node of the tree: u16 length (the node with its children), u16
// value length (bytes for binary values, characters for texts), u16 type
// (1 text, 0 binary), the key (UTF-16, terminated), padding to 4 bytes,
// the value, padding to 4 bytes, then the children, each 4-byte aligned.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "plat/kernel.h"
#include "plat/resource.h"

namespace {

constexpr size_t Align4(size_t n) { return (n + 3) & ~size_t(3); }

uint16_t U16(const BYTE* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

char16_t Fold(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

bool SameKey(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// One node of the block, read within [0, end).
struct Node {
  size_t begin = 0, end = 0;  // the node, children included
  std::u16string key;
  size_t value = 0;           // where the value starts
  uint16_t valueLength = 0;
  uint16_t type = 0;
  size_t children = 0;        // where the children start
};

bool ReadNode(const BYTE* block, size_t at, size_t limit, Node* n) {
  if (at + 6 > limit) return false;
  const size_t length = U16(block + at);
  if (length < 6 || at + length > limit) return false;
  n->begin = at;
  n->end = at + length;
  n->valueLength = U16(block + at + 2);
  n->type = U16(block + at + 4);
  n->key.clear();
  size_t p = at + 6;
  for (;; p += 2) {
    if (p + 2 > n->end) return false;  // an unterminated key
    const char16_t c = U16(block + p);
    if (!c) break;
    n->key += c;
  }
  n->value = Align4(p + 2);
  const size_t valueBytes = n->type == 1 ? size_t(n->valueLength) * 2 : n->valueLength;
  if (n->value + valueBytes > n->end) {
    if (valueBytes) return false;
    n->value = n->end;
  }
  n->children = Align4(n->value + valueBytes);
  return true;
}

// The block of the version resource of FILE; empty when it has none.
std::vector<BYTE> VersionBlock(LPCWSTR file) {
  if (!file || !*file) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return {};
  }
  // The running program carries its resources in itself; any other file is
  // mapped as data for the read.
  WCHAR self[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  const bool isSelf = n > 0 && n < MAX_PATH && plat::ToLinuxPath(file) == plat::ToLinuxPath(self);
  HMODULE module = nullptr;
  if (!isSelf) {
    module = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return {};
    }
  }
  std::vector<BYTE> block;
  if (HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(1), RT_VERSION)) {
    const DWORD size = SizeofResource(module, res);
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, res)));
    if (data && size) block.assign(data, data + size);
  }
  if (module) FreeLibrary(module);
  if (block.empty()) SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return block;
}

}  // namespace

extern "C" {

DWORD WINAPI GetFileVersionInfoSizeExW(DWORD, LPCWSTR file, LPDWORD handle) {
  if (handle) *handle = 0;
  const std::vector<BYTE> block = VersionBlock(file);
  return block.size() > UINT32_MAX ? 0 : DWORD(block.size());
}

BOOL WINAPI GetFileVersionInfoExW(DWORD, LPCWSTR file, DWORD, DWORD len, LPVOID data) {
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::vector<BYTE> block = VersionBlock(file);
  if (block.empty()) return FALSE;
  std::memcpy(data, block.data(), std::min<size_t>(len, block.size()));
  return TRUE;
}

BOOL WINAPI VerQueryValueW(LPCVOID blockData, LPCWSTR subBlock, LPVOID* buffer, PUINT len) {
  if (!blockData || !subBlock || !buffer || !len) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const BYTE* block = static_cast<const BYTE*>(blockData);
  Node node;
  if (!ReadNode(block, 0, U16(block), &node)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return FALSE;
  }
  // Each part of the path names a child of the node before it.
  std::u16string_view path(subBlock);
  while (!path.empty()) {
    const size_t skip = path.find_first_not_of(u'\\');
    if (skip == std::u16string_view::npos) break;
    path.remove_prefix(skip);
    const size_t cut = path.find(u'\\');
    const std::u16string_view part = path.substr(0, cut);
    path.remove_prefix(cut == std::u16string_view::npos ? path.size() : cut);
    bool found = false;
    for (size_t at = node.children; at < node.end;) {
      Node child;
      if (!ReadNode(block, at, node.end, &child)) break;
      if (SameKey(child.key, part)) {
        node = child;
        found = true;
        break;
      }
      at = Align4(child.end);
    }
    if (!found) {
      SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
      return FALSE;
    }
  }
  *buffer = const_cast<BYTE*>(block + node.value);
  *len = node.valueLength;
  return TRUE;
}

}  // extern "C"
