// Paper lookups of the rendering side: which paper a page is printed on,
// its size and margins (0.1 mm), from the job settings and the model's paper
// table. The sheet extents come from the settings model's output-paper
// routines; these add the names, ids and PostScript paper data.
#pragma once

#include "model/model_table.h"
#include "oemdev.h"
#include "settings/output_paper.h"

using PageSheetInfo = HalfSheetExtent;

int LookupPaperEntry(const ModelTable* mt, INT32 paper, BOOL outputSize, const OEMDEV* s, CHAR name[32], INT32* id,
                     PageSheetInfo* info, BYTE psData[128]);
int LookupOutputPaper(const ModelTable* mt, const OEMDEV* s, CHAR name[32], INT32* id, PageSheetInfo* info,
                      BYTE psData[128]);
// A document paper larger than the device feeds is printed on the model's
// largest paper; `printer` lets system forms be measured (without one they
// are never found larger).
int GetPageExtentAndMargins(const ModelTable* mt, const OEMDEV* s, SIZE* size, RECT* margins,
                            HANDLE printer = nullptr);
int GetPagePaperEntry(const ModelTable* mt, const OEMDEV* s, CHAR name[32], INT32* id, PageSheetInfo* info,
                      BYTE psData[128], HANDLE printer = nullptr);
int IsDocumentPaperOutput(const ModelTable* mt, const OEMDEV* s);
// The largest paper the device feeds: of the model's papers (user sizes and
// papers marked unavailable left out), the one of the largest area, the
// first of equals; -1 when the model lists none.
INT32 LargestModelPaper(const ModelTable* mt);
// Without a printer handle, system forms are never found larger.
int PaperExceedsDeviceMaximum(const ModelTable* mt, const OEMDEV* s, HANDLE printer);
