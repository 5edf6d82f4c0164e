// Exports that answer 0: a host that binds them by name finds an entry that
// does nothing. They live in an object of their own, so that a library that
// links the settings model's objects for their routines (the rendering
// plug-in, with a SetChildInfo of its own) does not take them along.
#include "plat/types.h"
#include "plat/user.h"

namespace {
INT_PTR AnswerZero() { return 0; }
}  // namespace

#define ZEMRA_ZERO_EXPORT(name) \
  ZEMRA_EXPORT INT_PTR name(HWND, UINT, WPARAM, LPARAM) { return AnswerZero(); }

ZEMRA_ZERO_EXPORT(Prc_DocCoverPageProc)
ZEMRA_ZERO_EXPORT(Prc_DocCoverPageProc_T3)
ZEMRA_ZERO_EXPORT(Prc_DocFinishingProc_T1)
ZEMRA_ZERO_EXPORT(Prc_DocQualityPrnMonoProc)
ZEMRA_ZERO_EXPORT(SetChildInfo)
#if defined(KIT_S)
// The fax build has fax pages and services of its own for the others.
ZEMRA_ZERO_EXPORT(Prc_DocOtherProc)
ZEMRA_ZERO_EXPORT(Prc_DocQualityProc)
#else
ZEMRA_ZERO_EXPORT(FPB_Request_Abbr)
ZEMRA_ZERO_EXPORT(Prc_DocFaxProc)
ZEMRA_ZERO_EXPORT(Prc_DocQualityMonoProc)
#endif
#undef ZEMRA_ZERO_EXPORT
