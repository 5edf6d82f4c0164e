// The PJL job header and trailer of the rendering plug-in: the model command
// file, read once at attach, and the writers called at the start and the end
// of the job's stream.
#pragma once

#include "command_file.h"
#include "pjl_cipher.h"
#include "pjl_interim.h"
#include "pjl_values.h"
#include "render_state.h"

// Reads ZEMRAA_M.WRB from the plug-in's folder; damaged parts are reported
// to the debug output and left out. Called once at attach.
void LoadModelCommandFile(const WCHAR* dir);
void FreeModelCommandFile();
const CommandFile& ModelCommandFile();

// Writes the job header (at the start of the stream) and the trailer (at its
// end), one write per command.
void WritePjlJobHeader(PsOut& out, PDEVOBJ dev);
void WritePjlJobTrailer(PsOut& out, PDEVOBJ dev);
// Writes the begin-setup commands of the command file's BeginPage sections.
void WriteBeginSetupCommands(PsOut& out, PDEVOBJ dev);
// Selects a tray (by its id in the model's tray list) with its command of
// the "BP_InTray" sections; a tray without a command writes nothing.
void WriteInTrayCommand(PsOut& out, PDEVOBJ dev, int trayId);
// The printer-overlay command ("PrinterOverlay" of the "BP_Overlay"
// sections) of a job that prints a form stored in the device.
void EmitPrinterOverlayCommand(PsOut& out, PDEVOBJ dev);
// Writes the sheet's output-paper command of "BP_OutPaperSize" at an
// injection point (101 page set-up, 18 trailer); pass 0 considers tab
// paper only, any other pass the paper in effect.
void WriteOutPaperBeginPageCommand(PsOut& out, PDEVOBJ dev, int point, int pass);

// The values of the job on the device object, as the job header reads them:
// the job's identity, the settings and model, the user's hand-offs and the
// device options of the printer; with `interim`, the interim input record
// of the authentication server is read into it when the printer uses one.
// A document event (`documentEvent`) reads no hand-offs and takes the kept
// interim record "InterimUI".
// The job's value cipher is set up in `cipher`. CleanseJobValues clears the
// enciphered passwords and the device key the two hold.
PjlJobValues RenderJobValues(PDEVOBJ dev, PjlJobCipher* cipher, PjlInterimRecord* interim = nullptr,
                             bool documentEvent = false);
void CleanseJobValues(PjlJobValues* job, PjlJobCipher* cipher);
// The model's PJL data read at attach (null before).
const PjlModel* LoadedPjlModel();
