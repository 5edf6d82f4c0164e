// ZEMRAX_E: the form-print filter. Prints a form recorded by the form-create
// filter on the pages of a job: the archive's parts are added to the output
// once per job and each selected page gets a Canvas that paints the form
// behind its content ("Back") or over it ("Front"). A second form can serve
// the pages after the first. An archive that is missing, damaged or not
// allowed leaves the pages as they are.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "filter_base.h"
#include "filter_entry.h"
#include "form_archive.h"
#include "print_schema.h"

namespace xpsfilters {

// {7605D4BF-30D6-4F43-9844-0DD3E9516FBB}
inline constexpr CLSID kFormPrintFilterClsid = {
    0x7605D4BF, 0x30D6, 0x4F43, {0x98, 0x44, 0x0D, 0xD3, 0xE9, 0x51, 0x6F, 0xBB}};

struct FormPrintSettings {
  int enabled = 0;
  int pages = 0;      // 0 AllPage, 1 1stPageOnly, 2 EvenPage, 3 OddPage
  int placement = 0;  // 0 Back, 1 Front, 2 FrontTransparent
  std::u16string archivePath;
  int removeWhite = 0;
  int version12 = 0;
  int otherForm = 0;
  std::u16string otherArchivePath;
};

HRESULT PTFeature_GetJobQZdmOverlayPrint(xpsfw::PrintTicketDocument* ticket, FormPrintSettings* settings);

// One form of the job: its archive, checked when the job starts, copied and
// indexed at the first page that uses it. The archive file is opened and read
// only as the job's user (`userToken`); its copy in the temporary folder is
// the filter's own.
class FormPage {
 public:
  FormPage(const std::u16string& archivePath, const FormPrintSettings& settings, std::u16string tempFolder,
           HANDLE userToken, int index);
  ~FormPage();
  bool Valid() const { return valid_; }
  // Why the form cannot be printed, once: empty when it can, or when the
  // reason was taken already.
  std::u16string TakeFailure();
  HRESULT AddFormParts(IXpsDocumentConsumer* consumer, IFixedPage* page);
  // The Canvas that paints the form on a page of that size.
  HRESULT BuildFormMarkup(double pageWidth, double pageHeight, std::u16string* markup);
  const FormPrintSettings& Settings() const { return settings_; }
  const std::vector<xpsforms::FormPartEntry>& Parts() const { return parts_; }

 private:
  HRESULT OpenArchive();
  HRESULT ReadPartIndex();
  void Refuse(std::u16string why) {
    valid_ = false;
    if (why_.empty()) why_ = std::move(why);
  }

  FormPrintSettings settings_;
  std::string archive_;  // Linux path, empty when refused
  std::u16string tempFolder_;
  HANDLE userToken_;
  xpsforms::FormArchiveHeader header_{};
  bool valid_ = true, partsLoaded_ = false, multiDictionary_ = false, failureTaken_ = false;
  std::u16string path_;  // as the ticket names it
  std::u16string why_;
  std::vector<xpsforms::FormPartEntry> parts_;
  std::string zipCopy_;
  std::unique_ptr<xpsforms::FormArchiveReader> zipReader_;
  // Parts written in this job, by key: each is written once and attached to
  // every page that prints the form.
  std::map<std::u16string, zemra::ComPtr<IPartBase>> written_;
};

class FormPrintFilter final : public xpsfw::XpsFilterBase {
 public:
  ~FormPrintFilter() override;
  HRESULT ProcessFixedDocumentSequence(IFixedDocumentSequence* sequence) override;
  HRESULT ProcessFixedPage(IFixedPage* page) override;

 private:
  bool IsPageSelected() const;
  FormPage* SelectForm() const;

  xpsfw::GdiplusSession gdiplus_;
  int pageCounter_ = 0;
  bool haveSettings_ = false;
  FormPrintSettings settings_;
  xpsfw::VariantHolder userToken_;  // the job user's token, as the property bag gives it
  std::unique_ptr<FormPage> mainForm_, secondForm_;
};

}  // namespace xpsfilters
