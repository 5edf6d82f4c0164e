// The PostScript injection dispatcher: what the plug-in writes at each of
// the host's injection points, and in which order.
#pragma once

#include "render_state.h"

// 1 on every path; 0 only when the host refused a write into the job.
int DoPsInjection(PDEVOBJ dev, DWORD index, PVOID data, DWORD size, IPrintOemDriverPS* drv);

// Cover pages and soft overlay forms (the pages the plug-in adds itself).
void EmitFrontCover(PsOut& out, PDEVOBJ dev);
void EmitBackCover(PsOut& out, PDEVOBJ dev);
void EmitSoftOverlayForm(PsOut& out, PDEVOBJ dev, int formNumber);
bool IsOverlayPrinting(const OEMDEV* s);
// The user's stored credentials, output method and box go into the job's
// settings (nothing without settings or a printer).
void LoadUserAuthSettings(PDEVOBJ dev);
