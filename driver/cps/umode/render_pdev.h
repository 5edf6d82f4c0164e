// The plug-in's device state over its life (EnablePDEV, ResetPDEV,
// DisablePDEV) and the 27 drawing hooks it gives the host.
#pragma once

#include "render_state.h"

// Builds the state of a new device context into rec (zero-filled first) and
// returns it. Changes GDIINFO and DEVINFO as the settings ask.
OemPdev* ConstructOemPdev(PDEVOBJ dev, GDIINFO* gdi, DEVINFO* devinfo, const DRVENABLEDATA* host, OemPdev* rec);
// Carries the job's state from the old device context to the new one; 1.
int ResetOemPdev(PDEVOBJ oldDev, PDEVOBJ newDev);
// Frees the state of a device context.
void DisableOemPdev(PDEVOBJ dev);
// True when the job records an overlay form (the spool output then goes to
// the form file).
bool IsFormCreation(const OEMDEV* s);
HRESULT RenderWritePrinter(PDEVOBJ dev, PVOID buffer, DWORD size, PDWORD written);
