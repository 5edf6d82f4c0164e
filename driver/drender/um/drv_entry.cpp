// The rendering core's library entry: process attach and detach, the
// function table of its graphics-driver entry points, and the model data
// that every render device of the process shares.
#include <cstring>
#include <mutex>

#include "drv_internal.h"
#include "model_data_file.h"
#include "plat/kernel.h"
#include "xl_compress.h"
#include "xl_font.h"

namespace {

// An entry point as the table holds it: F must be the function type the
// engine calls it through, so an entry point that drifts from it stops the
// build rather than being called through a pointer of another type.
template <class F>
PFN_DDI Fn(F f) {
  return reinterpret_cast<PFN_DDI>(f);
}

// The entry points the engine has no type of its own for.
using PFN_DrvPaint = decltype(&DrvPaint);
using PFN_DrvLineTo = decltype(&DrvLineTo);
using PFN_DrvDestroyFont = decltype(&DrvDestroyFont);
using PFN_DrvQueryTrueTypeOutline = decltype(&DrvQueryTrueTypeOutline);

// The table in its order of storage.
const DRVFN kDdiFunctionTable[32] = {
    {INDEX_DrvDisableDriver, Fn<PFN_DrvDisableDriver>(&DrvDisableDriver)},
    {INDEX_DrvEnablePDEV, Fn<PFN_DrvEnablePDEV>(&DrvEnablePDEV)},
    {INDEX_DrvResetPDEV, Fn<PFN_DrvResetPDEV>(&DrvResetPDEV)},
    {INDEX_DrvCompletePDEV, Fn<PFN_DrvCompletePDEV>(&DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, Fn<PFN_DrvDisablePDEV>(&DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, Fn<PFN_DrvEnableSurface>(&DrvEnableSurface)},
    {INDEX_DrvDisableSurface, Fn<PFN_DrvDisableSurface>(&DrvDisableSurface)},
    {INDEX_DrvBitBlt, Fn<PFN_DrvBitBlt>(&DrvBitBlt)},
    {INDEX_DrvStretchBlt, Fn<PFN_DrvStretchBlt>(&DrvStretchBlt)},
    {INDEX_DrvCopyBits, Fn<PFN_DrvCopyBits>(&DrvCopyBits)},
    {INDEX_DrvGradientFill, Fn<PFN_DrvGradientFill>(&DrvGradientFill)},
    {INDEX_DrvStretchBltROP, Fn<PFN_DrvStretchBltROP>(&DrvStretchBltROP)},
    {INDEX_DrvTextOut, Fn<PFN_DrvTextOut>(&DrvTextOut)},
    {INDEX_DrvGetGlyphMode, Fn<PFN_DrvGetGlyphMode>(&DrvGetGlyphMode)},
    {INDEX_DrvRealizeBrush, Fn<PFN_DrvRealizeBrush>(&DrvRealizeBrush)},
    {INDEX_DrvPaint, Fn<PFN_DrvPaint>(&DrvPaint)},
    {INDEX_DrvFillPath, Fn<PFN_DrvFillPath>(&DrvFillPath)},
    {INDEX_DrvStrokeAndFillPath, Fn<PFN_DrvStrokeAndFillPath>(&DrvStrokeAndFillPath)},
    {INDEX_DrvLineTo, Fn<PFN_DrvLineTo>(&DrvLineTo)},
    {INDEX_DrvStrokePath, Fn<PFN_DrvStrokePath>(&DrvStrokePath)},
    {INDEX_DrvStartDoc, Fn<PFN_DrvStartDoc>(&DrvStartDoc)},
    {INDEX_DrvStartPage, Fn<PFN_DrvStartPage>(&DrvStartPage)},
    {INDEX_DrvSendPage, Fn<PFN_DrvSendPage>(&DrvSendPage)},
    {INDEX_DrvEndDoc, Fn<PFN_DrvEndDoc>(&DrvEndDoc)},
    {INDEX_DrvStartBanding, Fn<PFN_DrvStartBanding>(&DrvStartBanding)},
    {INDEX_DrvNextBand, Fn<PFN_DrvNextBand>(&DrvNextBand)},
    {INDEX_DrvQueryFont, Fn<PFN_DrvQueryFont>(&DrvQueryFont)},
    {INDEX_DrvQueryFontTree, Fn<PFN_DrvQueryFontTree>(&DrvQueryFontTree)},
    {INDEX_DrvQueryFontData, Fn<PFN_DrvQueryFontData>(&DrvQueryFontData)},
    {INDEX_DrvDestroyFont, Fn<PFN_DrvDestroyFont>(&DrvDestroyFont)},
    {INDEX_DrvQueryTrueTypeOutline, Fn<PFN_DrvQueryTrueTypeOutline>(&DrvQueryTrueTypeOutline)},
    {INDEX_DrvEscape, Fn<PFN_DrvEscape>(&DrvEscape)},
};
static_assert(sizeof(kDdiFunctionTable) == 512);

}  // namespace

void DrvDisableDriver() {}

ZEMRA_EXPORT ULONG QueryFunctionTblPtr(DRVFN* destination, ULONG capacity) {
  if (!destination) return 32;
  if (capacity < 32) return SetLastError(ERROR_BAD_DRIVER_LEVEL), 0;
  std::memcpy(destination, kDdiFunctionTable, sizeof(kDdiFunctionTable));
  return 32;
}

ZEMRA_EXPORT INT SetChildInfo() { return 0; }

ZEMRA_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_hRenderModule = reinterpret_cast<HMODULE>(instance);
    return LoadRenderModelData() ? TRUE : FALSE;
  }
  if (reason == DLL_PROCESS_DETACH) ReleaseRenderModelData();
  return TRUE;
}
