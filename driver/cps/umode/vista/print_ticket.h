// The print-ticket operations of the Vista kit's rendering plug-in behind
// its exports (DeletePrintTicket, DeleteCapabilities, OutputPJL_StartCommand,
// OutputPJL_WPFDocEvent, OutputPC_StartCommand), and the job-identity
// services they use.
#pragma once

#include <string>
#include <string_view>

#include "plat/msxml.h"
#include "plat/printoem.h"
#include "render_state.h"

struct ModelTable;

namespace zemra::vista {

// The job id and document name (at most 199 characters) of the print in
// hand, the last job of the printer's queue, into the state area; a spooler
// call that fails leaves the job id as it was and the name empty.
void FindCurrentSpoolJob(OemPdev* state, HANDLE printer);
// The driver's job id the UI plug-in left for the XPS path (the per-user
// value "JOBID", at most 512 bytes), as UTF-8; empty when there is none.
std::string ReadJobIdHandoff(HANDLE printer);
// The printer's part of the user's key path: the driver name, a backslash
// and the printer name without its leading backslashes (a shared printer's
// server and share), as the UI plug-in keys its hand-offs.
std::u16string PrinterKeyPathOf(std::u16string_view driver, std::u16string_view printer);

struct TicketPaper;

// The job's paper as the ticket path's job header sees it: a user form of
// the settings as it stands (no entry); else the model paper entry of the
// public DEVMODE's paper (the custom entry 256 for the settings' custom
// sizes 512 to 521), or of the settings' own paper when the model has no
// entry of that. The record takes the size and margins of the paper the job
// is printed on and the entry's paper block and seven values. false (and
// *out cleared) when neither entry exists.
bool LookupEffectivePaper(const ModelTable* mt, const OEMDEV& settings, const DEVMODEW* publicDM, TicketPaper* out);

// The private elements the command file describes, removed from a ticket or
// a capabilities document. The last removal's result.
HRESULT RemovePrivateTicketFeatures(IXMLDOMDocument2* ticket);
HRESULT RemovePrivateCapabilityFeatures(IXMLDOMDocument2* capabilities);

// The job's PJL content appended to the ticket before its closing root tag
// (the ticket is unchanged when the result would not parse).
HRESULT WriteTicketJobContent(PDEVOBJ dev, IXMLDOMDocument2* ticket);
// The job values the flags name, written again with the current values.
HRESULT RewriteTicketJobValues(IXMLDOMDocument2* ticket, PDEVOBJ dev, DWORD flags);
// The device's private capabilities appended to a capabilities document
// before its closing root tag (unchanged when the result would not parse).
HRESULT BuildPrintCapabilities(IXMLDOMDocument2* capabilities, HANDLE printer);

}  // namespace zemra::vista
