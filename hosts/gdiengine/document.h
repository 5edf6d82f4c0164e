// Documents replayed on a printer device context: PDF pages rasterised by
// Ghostscript at the device resolution and sent as blits in bands, plain
// text, and the page-description text format of this folder's README.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine.h"
#include "ghostscript.h"
#include "plat/user.h"

namespace gdiengine {

using Settings = std::vector<std::pair<std::string, std::string>>;

// The fax printer of the sample family.
inline constexpr char16_t kFaxDriverName[] = u"ORVENTA Sample Fax";

// Stores the fax kit's default settings for a new printer of the fax driver:
// its default DEVMODE (built by the fax kit's settings model) and its device
// settings ("Private DevMode01" and "Private DevMode02").
bool InstallFaxDefaults(const std::u16string& printer, std::string* error);

// The text of message `number` of the fax model's general message table
// (UTF-8, its line breaks as blanks); empty when the model has none.
std::string FaxModelMessage(int number);

// The job's DEVMODE: the printer's, with each KEY=VALUE of the settings set
// (KEY a key of the fax settings record, VALUE a number in its range).
bool BuildJobDevmode(const std::u16string& printer, const Settings& settings, std::vector<BYTE>* devmode,
                     std::string* error);

// Replays the pages of a page-description text on the device context.
bool ReplayPageDescription(PrinterDc& dc, const std::string& text, std::string* error);
// Replays a PDF file, each page rasterised by Ghostscript at the device
// resolution on the device's paper and sent in bands of rows. A page
// Ghostscript draws with errors goes out as far as it drew it, and
// `warnings` gets a line naming the page and what Ghostscript said.
// `started` is a rendering of the file begun before the device was enabled,
// on a guess of its page: taken when it asked for the device's paper and
// resolution, else stopped unseen and the file rendered anew.
bool ReplayPdf(PrinterDc& dc, const std::string& path, std::string* error,
               std::vector<std::string>* warnings = nullptr, std::unique_ptr<GhostscriptPages> started = nullptr);
// The characters of a text file: UTF-8 when its bytes are UTF-8 (or
// UTF-16 marked so), else the machine's ANSI code page. False, with what is
// wrong, when the bytes are no text (a picture, a program), hold nothing, or
// are beyond the bounds of a text fax (a line or the whole too long).
bool ReadText(const std::string& bytes, std::u16string* text, std::string* error);
// Replays text, a fixed number of lines a page: tabs stop every eight
// columns, a form feed starts a page, a line longer than the printable width
// wraps, and a character the font lacks comes from an installed font that
// has it.
bool ReplayText(PrinterDc& dc, const std::u16string& text, std::string* error);

// The answer the user gives the fax driver's send-to dialog for the jobs
// that follow (through the platform's modal hook), given as a user gives it:
// each recipient's fax number typed and added to the list (and typed again
// when the printer asks for it), the cover sheet ticked where the dialog
// offers it, and OK. A number the dialog does not take as given ends it
// with Cancel. An empty list removes the answer, so the dialog counts as
// closed and the driver cancels the job. Where the dialog does not offer the
// cover sheet, the job's fax settings choose it (FaxSetting.fgFaxCoverSheet).
struct SendToAnswer {
  SendToAnswer() = default;
  explicit SendToAnswer(std::vector<std::u16string> n) : numbers(std::move(n)) {}
  std::vector<std::u16string> numbers;
  bool coverSheet = false;
};
void AnswerSendTo(const SendToAnswer& answer);
// The same answer from a modal hook of the caller's own: true when the
// window was the send-to dialog (or its number confirmation) and was
// answered.
bool AnswerSendToDialog(plat::ui::Modal& m, const SendToAnswer& answer);
// Keeps the cover sheet record as the user's stored cover sheet of the
// printer, which the send-to dialog takes for the job (as the cover sheet
// dialog of the printing preferences keeps it); false with the reason.
bool StoreCoverSheet(const std::u16string& printer, const std::vector<BYTE>& record, std::string* error);

// Prints a document (PDF, page description or text, told apart by their
// first bytes) to the printer as one spooler job; the job id, or 0 with a
// message.
DWORD PrintDocument(const std::u16string& printer, const std::string& path, const Settings& settings,
                    std::string* error, std::vector<std::string>* warnings = nullptr);

}  // namespace gdiengine
