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

template <class F>
PFN_DDI Fn(F* f) {
  return reinterpret_cast<PFN_DDI>(f);
}

// The table in its order of storage.
const DRVFN kDdiFunctionTable[32] = {
    {INDEX_DrvDisableDriver, Fn(&DrvDisableDriver)},
    {INDEX_DrvEnablePDEV, Fn(&DrvEnablePDEV)},
    {INDEX_DrvResetPDEV, Fn(&DrvResetPDEV)},
    {INDEX_DrvCompletePDEV, Fn(&DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, Fn(&DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, Fn(&DrvEnableSurface)},
    {INDEX_DrvDisableSurface, Fn(&DrvDisableSurface)},
    {INDEX_DrvBitBlt, Fn(&DrvBitBlt)},
    {INDEX_DrvStretchBlt, Fn(&DrvStretchBlt)},
    {INDEX_DrvCopyBits, Fn(&DrvCopyBits)},
    {INDEX_DrvGradientFill, Fn(&DrvGradientFill)},
    {INDEX_DrvStretchBltROP, Fn(&DrvStretchBltROP)},
    {INDEX_DrvTextOut, Fn(&DrvTextOut)},
    {INDEX_DrvGetGlyphMode, Fn(&DrvGetGlyphMode)},
    {INDEX_DrvRealizeBrush, Fn(&DrvRealizeBrush)},
    {INDEX_DrvPaint, Fn(&DrvPaint)},
    {INDEX_DrvFillPath, Fn(&DrvFillPath)},
    {INDEX_DrvStrokeAndFillPath, Fn(&DrvStrokeAndFillPath)},
    {INDEX_DrvLineTo, Fn(&DrvLineTo)},
    {INDEX_DrvStrokePath, Fn(&DrvStrokePath)},
    {INDEX_DrvStartDoc, Fn(&DrvStartDoc)},
    {INDEX_DrvStartPage, Fn(&DrvStartPage)},
    {INDEX_DrvSendPage, Fn(&DrvSendPage)},
    {INDEX_DrvEndDoc, Fn(&DrvEndDoc)},
    {INDEX_DrvStartBanding, Fn(&DrvStartBanding)},
    {INDEX_DrvNextBand, Fn(&DrvNextBand)},
    {INDEX_DrvQueryFont, Fn(&DrvQueryFont)},
    {INDEX_DrvQueryFontTree, Fn(&DrvQueryFontTree)},
    {INDEX_DrvQueryFontData, Fn(&DrvQueryFontData)},
    {INDEX_DrvDestroyFont, Fn(&DrvDestroyFont)},
    {INDEX_DrvQueryTrueTypeOutline, Fn(&DrvQueryTrueTypeOutline)},
    {INDEX_DrvEscape, Fn(&DrvEscape)},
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
