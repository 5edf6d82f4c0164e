// The plug-in's private part of the DEVMODE: its size, its defaults, the
// conversion and merge that keep the public fields and the private settings
// (OEMDEV) in step, and the checks that find and validate the private part
// inside a whole DEVMODE.
#pragma once

#include "dev_settings.h"
#include "oemdev.h"
#include "plat/printoem.h"
#include "plat/spooler.h"
#include "public_devmode.h"

// The body of IPrintOemUI::DevMode: modes OEMDM_SIZE to OEMDM_MERGE.
// E_FAIL with ERROR_INVALID_PARAMETER for a null block or another mode, and
// for OEMDM_DEFAULT without an output record; S_OK otherwise.
HRESULT OemDevMode(DWORD mode, POEMDMPARAM p);

// The record part of the convert and merge modes; 0 when a record is missing.
BOOL MergeOemDevmode(POEMDMPARAM p);

// The public-field steps of the convert and merge modes (collate, the Excel
// rule, paper, scale, source, duplex, resolution, binding edge, overlay) on
// the block's public DEVMODEs and records; all four must be given. The
// rendering plug-in runs the same steps on its own record.
void MergePublicDevmodeFields(POEMDMPARAM p);

// Whether a private record may be trusted: its frame, the model and
// page-description texts of the default record and its checksum; with a
// public DEVMODE also its driver-extra size (the record and the core
// driver's part).
bool IsOemDevmodeValid(HANDLE printer, const DEVMODEW* dm, const OEMDEV* s);

// The private record inside a whole DEVMODE (size, signature and version
// found within dmDriverExtra), or null. Reads nothing past dmDriverExtra.
OEMDEV* FindOemDevInDevmode(DEVMODEW* dm);

// The size of the core driver's part: the 16-bit value at byte 8 after the
// public fields; 0 when dmDriverExtra is 10 or less.
DWORD CoreDriverPartSize(const DEVMODEW* dm);

// Whether a whole DEVMODE's private part may be used.
bool CheckDevmodeOemPart(HANDLE printer, const DEVMODEW* dm);

// Whether a spooler form may be used as a paper of this model: inside the
// model's user-size ranges, or the size of a model paper; not wider than long
// on a portrait-only model; not named as a model paper.
bool IsFormUsableAsPaper(const FORM_INFO_1W* form);

// Monochrome stamp and overlay defaults for a "...Mono" driver or a model
// without colour.
void ApplyMonoDriverDefaults(OEMDEV* s, HANDLE printer, const DEVMODEW* dm);

// Sets dmDuplex from the private settings (or the defaults); 1 when it changed.
BOOL SetPublicDuplex(DEVMODEW* out, const OEMDEV* s, BOOL useDefaults);

// Moves the binding edge into the family of the N-up layout; 1 when changed.
int AdjustBindingForNupLayout(OEMDEV* s);

// File name and extension of the calling process, at most 15 characters,
// zero-filled to 16.
void GetHostProcessName(WCHAR out[16]);

// The printer's DevOptionArea (printer data "DevOption"); 0 when missing
// (the area is then all zero).
DWORD ReadDevOptionData(DevOptionArea* out, HANDLE printer);

// The default record of the process, with the checksum.
const OEMDEV& DefaultOemDev();
