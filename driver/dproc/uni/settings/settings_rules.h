// Rules that bring related document settings back into agreement, and the
// translation between the public duplex of the DEVMODE and the private
// duplex and binding. Each returns 1 when it changed something, else 0.
#pragma once

#include "plat/spooler.h"
#include "settings/sheet_geometry.h"

int NormalizeBinding(OEMDEV* s);
int NormalizePageLayout(OEMDEV* s);
int NormalizeBookletOrder(OEMDEV* s);
int NormalizeLayoutMode(OEMDEV* s);
int MergeBindingFromPublicOrientation(OEMDEV* s, const DEVMODEW* dm);
int MergeBindingFromOrientation(OEMDEV* s);
int MergeDuplexFromPublicDuplex(OEMDEV* s, const DEVMODEW* dm);
int ResetBindingForLayout(OEMDEV* s, int duplex);
int UpdatePublicDuplex(DEVMODEW* dm, const OEMDEV* s);
int UpdatePublicDuplexEx(DEVMODEW* dm, const OEMDEV* s, BOOL excel, const OEMDEV* defaults);
// N-up layout class: 0 "2up"/"6up"-style index 1 with a portrait page, 1
// index 1 with a landscape page, 2 indices 2 to 5, -1 otherwise.
BOOL IsMonoDriver(HANDLE printer, LPCWSTR name);
void ApplyMonochromeRules(OEMDEV* s, HANDLE printer, LPCWSTR name);
int GetNupLayoutClass(const OEMDEV* s);
// Staple mode and punch number against the binding edge: the position data
// of the model's staple (punch) option may name a replacement for the edge.
int NormalizeStapleMode(OEMDEV* s);
int NormalizeSheetStapleMode(const void* page);
// The sheet's forms of the rules: the binding only on a model that binds by
// sheet orientation; the poster and booklet checks of the host's document
// block (0 on a fax sheet). Each answers non-zero when it changed a value.
int NormalizeSheetBinding(const void* page);
int CheckSheetPosterSupport(const void* page);
int CheckSheetBookletSupport(const void* page);
int NormalizePunchNum(OEMDEV* s);
// The settings rules of a sheet run on a buffer of settings (the poster and
// booklet checks of the plug-in's sheets, binding when the model binds by
// sheet orientation, page layout, staple mode, booklet order, layout mode),
// then the monochrome rule; 1 when a rule changed it.
int NormalizeDocSettingsForSheet(const void* page, OEMDEV* s);
