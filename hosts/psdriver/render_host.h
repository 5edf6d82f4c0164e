// The render side of the PostScript driver host: it runs one job through
// the rendering plug-in. The page content comes from Ghostscript
// (ps2write, as a subprocess), which turns a PDF or PostScript document
// into DSC PostScript; the host splits it at its page comments and places
// each page between the plug-in's page injection points, after a small
// prolog of its own that defines the procedures the plug-in's code calls.
// Everything the plug-in and the host write goes to the spooler through the
// plug-in's WritePrinter.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "plat/drvui.h"
#include "plat/printoem.h"
#include "plat/spooler.h"

namespace psdriver {

struct RenderJob {
  // The open printer. Its handle's default DEVMODE (OpenPrinter's
  // defaults) is the job's, as a program's device context hands it to the
  // spooler; the document events read it back from the job.
  HANDLE printer = nullptr;
  std::u16string pluginPath;     // full path of the rendering plug-in
  DEVMODEW* publicDevmode = nullptr;
  void* privateDevmode = nullptr;  // the plug-in's part (OEMDEV)
  DEVMODEW* driverDevmode = nullptr;  // the whole driver DEVMODE (create-DC event), when there is one
  std::string document;          // path of the PDF or PostScript document
  std::u16string documentName;
  std::string ghostscript = "gs";  // the interpreter to run
  int timeLimitSeconds = 600;      // Ghostscript is stopped past it
  // The model leaves booklets to the driver: a booklet job's pages are laid
  // two to a sheet side in booklet order here (otherwise the device makes
  // the booklet from the pages as they come).
  bool bookletByDriver = false;
  const std::atomic<bool>* cancel = nullptr;  // set to stop the job (Ghostscript is stopped)
};

struct RenderResult {
  bool ok = false;
  int pages = 0;        // pages of the document
  int sheetFaces = 0;   // faces the job prints (sheets' sides, after N-up and imposition)
  DWORD jobId = 0;      // the spooler's job, once started
  std::string error;    // why the job failed (Ghostscript's own message when it refused the document)
};

// Runs the job: Ghostscript converts the document (a document it cannot
// read never makes a job), the document events of the printer's driver are
// fired as the print system fires them around the device context and the
// spool job, and the plug-in's injection points frame every page. The job is
// left in the spooler only when everything went through.
RenderResult RunRenderJob(const RenderJob& job);

// Pieces of the job, for tests.
struct PageBox {
  double llx = 0, lly = 0, urx = 0, ury = 0;  // in points; all 0 when the page gave none
  bool empty() const { return urx <= llx || ury <= lly; }
};
struct DscDocument {
  std::string prolog;               // between %%BeginProlog and %%EndProlog
  std::string setup;                // between %%BeginSetup and %%EndSetup
  std::vector<std::string> pages;   // each page's body after its %%Page: line
  std::vector<PageBox> boxes;       // each page's %%PageBoundingBox
  std::string trailer;              // after %%Trailer
};
// Splits DSC PostScript at its structure comments; false when it has no
// pages.
bool SplitDsc(const std::string& text, DscDocument* out);
// Where a document page of BOX lies on a logical page of W x H points: the
// PostScript that maps the page's own space into it. A page turned the
// other way from the sheet is turned a quarter; a page larger than the
// sheet is scaled down to fit, a smaller one keeps its size (GROW: it is
// scaled up to fill the sheet too); either is centred.
std::string FitPageTransform(const PageBox& box, double w, double h, bool grow = false);
// How the sheets of a booklet take the document's pages: for each sheet
// face in print order, the page on its left and on its right (0-based, -1 a
// blank). PAGES pages make ceil(PAGES / 4) sheets, both faces each.
std::vector<std::pair<int, int>> BookletFaces(int pages);

// Converts a document to DSC PostScript with Ghostscript, sandboxed: SAFER,
// the document named by its absolute path (never read as an option), a
// private temporary folder for this run only, a time limit and a stop
// when CANCEL is set or this process ends. A run that reads no page ("No
// pages will be processed", "unable to proceed", zero pages) is a failure;
// the error then holds Ghostscript's message.
bool ConvertWithGhostscript(const std::string& gs, const std::string& document, std::string* postscript,
                            std::string* error, int timeLimitSeconds = 600,
                            const std::atomic<bool>* cancel = nullptr);
// The same, to an XPS package (Ghostscript's xpswrite).
bool ConvertToXpsWithGhostscript(const std::string& gs, const std::string& document, std::string* xps,
                                 std::string* error, int timeLimitSeconds = 600,
                                 const std::atomic<bool>* cancel = nullptr);

// The document events of the printer's driver (DrvDocumentEvent of its
// configuration file), fired as the print system fires them: only the
// events the driver asked for in its filter (asked on FILTER_DC: a printer
// device context, or the XPS path's (HDC)-1), all of them when it gave none.
class DocumentEvents {
 public:
  explicit DocumentEvents(HANDLE printer, HDC filterDc = nullptr);
  ~DocumentEvents();
  DocumentEvents(const DocumentEvents&) = delete;
  DocumentEvents& operator=(const DocumentEvents&) = delete;
  // The driver's answer (DOCUMENTEVENT_*); success when the event is not
  // wanted or the driver has no document events.
  int Fire(HDC dc, int event, ULONG cbIn = 0, void* in = nullptr, ULONG cbOut = 0, void* out = nullptr);

 private:
  HANDLE printer_;
  HMODULE module_ = nullptr;
  PFN_DrvDocumentEvent fn_ = nullptr;
  bool filtered_ = false;
  std::vector<DWORD> wanted_;
};

// The host's own prolog: the short procedures the plug-in's code calls.
const char* HostProlog();
// A text as a PostScript string literal body: backslash, parentheses and
// control characters escaped.
std::string EscapePsString(const std::u16string& text);

}  // namespace psdriver
