/*
 * Reads a host's sheet context at fixed byte offsets once its first two bytes have told the
 * layout. The kind decides which offsets hold, so it is settled before a field of one layout is
 * read. For PostScript sheets, flags and permissions go on through the document block to the
 * host's OEMUIPSPARAM. Nothing is cached.
 */
#include "sheet_layout.h"

#include <cstring>

#include "byte_fields.h"

using namespace sheet;

namespace {

const OEMUIPSPARAM* UipsParam(const void* page) {
  const BYTE* b = GetSheetDocBlock(page);
  return b ? LoadField<const OEMUIPSPARAM*>(b, kDocOemUipsParam) : nullptr;
}

}  // namespace

BYTE* GetSheetBlock(const void* page) {
  return page ? LoadField<BYTE*>(static_cast<const BYTE*>(page), kPageParamOffset) : nullptr;
}

// Byte 0 is tested first, because zero there means fax whatever byte 1 holds: 0,2 is Fax, 1,2 is
// PsPrinter and 1,3 is None.
SheetKind GetSheetKind(const void* page) {
  const BYTE* b = GetSheetBlock(page);
  if (!b) return SheetKind::None;
  if (b[0] == 0) return SheetKind::Fax;
  if (b[1] == 1) return SheetKind::PsDocument;
  if (b[1] == 2) return SheetKind::PsPrinter;
  return SheetKind::None;
}

BYTE* GetSheetDocBlock(const void* page) {
  BYTE* b = GetSheetBlock(page);
  switch (GetSheetKind(page)) {
    case SheetKind::PsDocument: return b;
    case SheetKind::PsPrinter: return LoadField<BYTE*>(b, kPrnDocBlock);
    default: return nullptr;
  }
}

DWORD GetSheetHostFlags(const void* page) {
  const OEMUIPSPARAM* p = UipsParam(page);
  return p ? p->dwFlags : 0;
}

// Fax comes first because a fax sheet has no document block, and the path below would refuse it.
BOOL IsSheetChangeAllowed(const void* page) {
  if (GetSheetKind(page) == SheetKind::Fax) return LoadField<INT32>(GetSheetBlock(page), kFaxChangeAllowed) != 0;
  const OEMUIPSPARAM* p = UipsParam(page);
  return p && !(p->dwFlags & DM_NOPERMISSION);
}

BOOL IsPrinterSheetChangeAllowed(const void* page) {
  if (GetSheetKind(page) == SheetKind::Fax) return LoadField<INT32>(GetSheetBlock(page), kFaxChangeAllowed) != 0;
  const OEMUIPSPARAM* p = UipsParam(page);
  return p && !(p->dwFlags & DPS_NOPERMISSION);
}
