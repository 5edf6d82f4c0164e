// Fields of byte-packed records (sheet blocks, stored settings records) read
// and written through a copy, since they need not be aligned for their type.
#pragma once

#include <cstddef>
#include <cstring>

#include "plat/types.h"

template <typename T>
T LoadField(const BYTE* record, size_t at) {
  T v;
  std::memcpy(&v, record + at, sizeof(T));
  return v;
}

template <typename T>
void StoreField(BYTE* record, size_t at, T v) {
  std::memcpy(record + at, &v, sizeof(T));
}
