// The render side of the PostScript driver host: it runs one job through
// the rendering plug-in. The page content comes from Ghostscript
// (ps2write, as a subprocess), which turns a PDF or PostScript document
// into DSC PostScript; the host splits it at its page comments and places
// each page between the plug-in's page injection points, after a small
// prolog of its own that defines the procedures the plug-in's code calls.
// Everything the plug-in and the host write goes to the spooler through the
// plug-in's WritePrinter.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "plat/printoem.h"
#include "plat/spooler.h"

namespace psdriver {

struct RenderJob {
  HANDLE printer = nullptr;      // open printer, job started (StartDocPrinter)
  DWORD jobId = 0;
  std::u16string pluginPath;     // full path of the rendering plug-in
  DEVMODEW* publicDevmode = nullptr;
  void* privateDevmode = nullptr;  // the plug-in's part (OEMDEV)
  std::string document;          // path of the PDF or PostScript document
  std::u16string documentName;
  std::string ghostscript = "gs";  // the interpreter to run
  // Called once the document converted, before anything is written: starts
  // the spool job and fills printer and jobId. A document that cannot be
  // read never makes a job.
  std::function<bool(RenderJob*)> startJob;
};

struct RenderResult {
  bool ok = false;
  int pages = 0;        // pages of the document
  std::string error;    // why the job failed (Ghostscript's own message when it refused the document)
};

RenderResult RunRenderJob(const RenderJob& job);

// Pieces of the job, for tests.
struct DscDocument {
  std::string prolog;               // between %%BeginProlog and %%EndProlog
  std::string setup;                // between %%BeginSetup and %%EndSetup
  std::vector<std::string> pages;   // each page's body after its %%Page: line
  std::string trailer;              // after %%Trailer
};
// Splits DSC PostScript at its structure comments; false when it has no
// pages.
bool SplitDsc(const std::string& text, DscDocument* out);
// Converts a document to DSC PostScript with Ghostscript; on failure the
// error holds Ghostscript's message.
bool ConvertWithGhostscript(const std::string& gs, const std::string& document, std::string* postscript,
                            std::string* error);
// The host's own prolog: the short procedures the plug-in's code calls.
const char* HostProlog();
// A text as a PostScript string literal body: backslash, parentheses and
// control characters escaped.
std::string EscapePsString(const std::u16string& text);

}  // namespace psdriver
