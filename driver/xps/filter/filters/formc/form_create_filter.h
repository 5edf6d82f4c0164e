// ZEMRAX_D: the form-create filter. A job whose ticket asks the driver to
// create a form is not printed: its first page becomes a form archive (the
// page as a resource dictionary holding one visual brush keyed "QZFormKey",
// with the images, fonts, colour profiles and dictionaries it uses) at the
// path the ticket names, and the job is cancelled. Every other job passes
// unchanged.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "filter_base.h"
#include "filter_entry.h"
#include "form_archive.h"
#include "print_schema.h"
#include "pt_features.h"

namespace xpsfilters {

// {D857E93C-3B3C-4C3B-BEF1-79DC599AC4F7}
inline constexpr CLSID kFormCreateFilterClsid = {
    0xD857E93C, 0x3B3C, 0x4C3B, {0xBE, 0xF1, 0x79, 0xDC, 0x59, 0x9A, 0xC4, 0xF7}};

struct FormCreateSettings {
  int captureOn = 0;
  int removeWhiteBackgrounds = 0;
  int presentationVersion12 = 0;
  std::u16string archiveFileName;
  std::u16string formName;
  std::u16string parentProcessName;  // upper-cased
};

struct FormCaptureParams {
  FormCreateSettings settings;
  xpsfw::PaperSizeInfo paperSize, outputPaperSize;
  int orientation = 1;  // 0 landscape, 1 portrait
};

struct CapturedPartEntry {
  std::u16string sourceName;
  std::u16string entryName;
  int kind = 0;
  std::u16string contentType;
};
// Source part name -> entry; the first entry of a name stays.
using FormPartTable = std::map<std::u16string, CapturedPartEntry>;

class FormCreateFilter final : public xpsfw::XpsFilterBase {
 public:
  HRESULT ProcessFixedDocument(IFixedDocument* document) override;
  HRESULT ProcessFixedDocumentSequence(IFixedDocumentSequence* sequence) override;
  HRESULT ProcessXpsDocument(IXpsDocument* document) override;
  HRESULT ProcessFixedPage(IFixedPage* page) override;
  // In capture mode every result cancels the job; otherwise results stay
  // as they are, so a failure is never reported as a good job.
  HRESULT AdjustResult(HRESULT result) const;

 private:
  HRESULT CapturePage(IFixedPage* page);

  xpsfw::GdiplusSession gdiplus_;
  zemra::ComPtr<IXpsDocument> heldXpsDocument_;
  FormCreateSettings settings_;
  bool recorded_ = false;
};

HRESULT PTFeature_GetJobQZdmOverlayCreate(xpsfw::PrintTicketDocument* ticket, FormCreateSettings* settings);
HRESULT ReadFormPaperSizes(xpsfw::PrintTicketDocument* ticket, xpsfw::PaperSizeInfo* paper,
                           xpsfw::PaperSizeInfo* output);
// Fills the archive header from the capture's paper, orientation and form name.
HRESULT MakeFormHeader(const FormCaptureParams& params, xpsforms::FormArchiveHeader* header);

class CaptureIdentity;

// The job user's temporary folder ("%TMP%\" expanded for the user, else
// "%USERPROFILE%\"), cut to `size` - 1 characters; E_FAIL when neither
// expands or `size` is above MAX_PATH.
HRESULT GetUserTempFolder(HANDLE userToken, size_t size, std::u16string* folder);

// One recorded page, the job's first. From its construction until RecordPage
// ends the thread runs as the job's user, so every work file is made in that
// user's temporary folder and every file is created, moved and removed as
// the user; only while it takes parts from the pipeline and parses their
// markup does it return to its own identity.
class FormCapture {
 public:
  // Throws CXDException: E_FAIL when the user cannot be impersonated or has
  // no temporary folder (nothing is written then), or the failure of making
  // the ZIP work file.
  FormCapture(const FormCaptureParams& params, std::u16string tempPath, HANDLE userToken);
  ~FormCapture();  // removes the work files a failed capture leaves
  FormCapture(const FormCapture&) = delete;
  FormCapture& operator=(const FormCapture&) = delete;
  // Writes the form archive of `page` to the file the settings name and
  // returns the thread to its own identity; the target is replaced only by a
  // complete archive.
  HRESULT RecordPage(IFixedPage* page);

 private:
  HRESULT Record(IFixedPage* page);
  HRESULT MakeTempFileName(std::string* name) const;

  FormCaptureParams params_;
  std::u16string folder_;
  std::unique_ptr<CaptureIdentity> user_;
  std::string zipName_, formName_;
  std::unique_ptr<xpsforms::FormArchiveWriter> writer_;
};

}  // namespace xpsfilters
