// The PJL job header and trailer of the rendering plug-in: the model command
// file, read once at attach, and the writers called at the start and the end
// of the job's stream.
#pragma once

#include "command_file.h"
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
// Writes the sheet's output-paper command of "BP_OutPaperSize" at an
// injection point (101 page set-up, 18 trailer); pass 0 considers tab
// paper only, any other pass the paper in effect.
void WriteOutPaperBeginPageCommand(PsOut& out, PDEVOBJ dev, int point, int pass);
