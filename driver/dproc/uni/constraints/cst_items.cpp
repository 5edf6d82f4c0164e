#include "constraints/cst_items.h"

#include "constraints/feature_items.h"

#include <cstring>

#include "plat/kernel.h"

ConstraintItem* g_pConstraintItems = nullptr;

bool SameKey32(LPCWSTR a, LPCWSTR b) {
  if (!a || !b) return false;
  for (int i = 0; i < 32; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

namespace {
bool Empty(LPCWSTR s) { return !s || s[0] == 0; }
}  // namespace

int CountConstraintItems() {
  if (!g_pConstraintItems) return 0;
  int n = 0;
  while (g_pConstraintItems[n].szFeature[0] != 0) ++n;
  return n;
}

int FindConstraintItemIndex(LPCWSTR feature, LPCWSTR option) {
  if (!g_pConstraintItems || Empty(feature)) return -1;
  // On a model that binds by sheet orientation the binding-edge item answers
  // to all three of its keys, whichever one it carries now.
  int bindingEdge = -1;
  if (ModelBindsByOrientation() && (SameKey32(feature, u"BindingEdge_PRN_Portrait") ||
                                    SameKey32(feature, u"BindingEdge_PRN_Landscape") || SameKey32(feature, u"BindingEdge_PS")))
    bindingEdge = GetBindingEdgeItemIndex();
  for (int i = 0; g_pConstraintItems[i].szFeature[0] != 0; ++i) {
    const ConstraintItem& it = g_pConstraintItems[i];
    if (i != bindingEdge && !SameKey32(it.szFeature, feature)) continue;
    if (Empty(option) || it.szOption[0] == 0 || SameKey32(it.szOption, option)) return i;
  }
  return -1;
}

int FindConstraintItemByControl(UINT controlId) {
  if (!g_pConstraintItems) return -1;
  for (int i = 0; g_pConstraintItems[i].szFeature[0] != 0; ++i)
    if (static_cast<WORD>(g_pConstraintItems[i].nControlId) == static_cast<WORD>(controlId)) return i;
  return -1;
}

void NarrowItemKey(LPCWSTR key, CHAR (&out)[33]) {
  int i = 0;
  for (; key && i < 32 && key[i]; ++i) out[i] = key[i] < 0x80 ? static_cast<CHAR>(key[i]) : '?';
  out[i] = 0;
}

void WidenItemKey(const CHAR* key, WCHAR (&out)[33]) {
  const int bytes = key ? static_cast<int>(strnlen(key, 32)) : 0;
  // A key of ASCII alone (every key of the model data) is the same text in
  // every ANSI code page: widened byte by byte.
  int ascii = 0;
  while (ascii < bytes && static_cast<unsigned char>(key[ascii]) < 0x80) {
    out[ascii] = WCHAR(key[ascii]);
    ++ascii;
  }
  if (ascii == bytes) {
    out[bytes] = 0;
    return;
  }
  const int units = bytes > 0 ? MultiByteToWideChar(CP_ACP, 0, key, bytes, out, 32) : 0;
  if (units > 0 || bytes == 0) {
    out[units] = 0;
    return;
  }
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(key[i]) < 0x80 ? WCHAR(key[i]) : u'?';
  out[bytes] = 0;
}

BOOL IsUserPaperSizeKey(LPCWSTR feature) {
  static const WCHAR* const keys[] = {u"UserPaper_Width", u"UserPaper_Length", u"OutUserPaper_Width", u"OutUserPaper_Length"};
  for (LPCWSTR k : keys)
    if (SameKey32(feature, k)) return TRUE;
  return FALSE;
}

size_t ItemFieldBytes(INT32 type) {
  switch (type) {
    case kValueUInt8: case kValueInt8: return 1;
    case kValueInt16: case kValueUInt16: return 2;
    default: return 4;
  }
}

INT32 ReadItemValue(const void* field, const ConstraintItem& item) {
  if (!field) return 0;
  switch (item.nValueType) {
    case 1: case 2: case 3: case 7: case 8: case 10: {
      INT32 v;
      std::memcpy(&v, field, sizeof v);
      return v;
    }
    case 4: return *static_cast<const UINT8*>(field);
    case 9: return *static_cast<const INT8*>(field);
    case 5: {
      INT16 v;
      std::memcpy(&v, field, sizeof v);
      return v;
    }
    case 6: {
      UINT16 v;
      std::memcpy(&v, field, sizeof v);
      return v;
    }
    default: return 0;
  }
}

void WriteItemValue(const ConstraintItem& item, void* field, INT32 value) {
  if (!field) return;
  switch (item.nValueType) {
    case 1: case 2: case 3: case 7: case 8: std::memcpy(field, &value, sizeof value); break;
    case 4: case 9: *static_cast<UINT8*>(field) = static_cast<UINT8>(value); break;
    case 5: case 6: {
      UINT16 v = static_cast<UINT16>(value);
      std::memcpy(field, &v, sizeof v);
      break;
    }
    default: break;
  }
}

namespace {
// A record whose size is smaller than the common head cannot be stepped
// over safely; the list ends there.
bool Usable(const FeatureOption* o) {
  return o->cbSize >= static_cast<INT32>(sizeof(FeatureOptionHead)) && o->szKey[0] != 0;
}
const FeatureOption* Next(const FeatureOption* o) {
  return reinterpret_cast<const FeatureOption*>(reinterpret_cast<const BYTE*>(o) + o->cbSize);
}
}  // namespace

int CountItemOptions(const ConstraintItem& item) {
  int n = 0;
  for (const FeatureOption* o = item.pOptions; o && Usable(o); o = Next(o)) ++n;
  return n;
}

FeatureOption* ItemOption(const ConstraintItem& item, int index) {
  if (index < 0) return nullptr;
  const FeatureOption* o = item.pOptions;
  for (int i = 0; o && Usable(o); o = Next(o), ++i)
    if (i == index) return const_cast<FeatureOption*>(o);
  return nullptr;
}
