// The print-ticket provider as the print system drives it: created through
// the Vista kit's UI plug-in (ZEMRAW_C.DLL) by its class factory, bound to a
// printer of the sample driver, asked for tickets, capabilities and
// conversions again and again on the DEVMODE the driver keeps, with the
// packaged rendering plug-in in the driver directory's folder "3".
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "devmode_ticket.h"
#include "dev_settings.h"
#include "files/credential_store.h"
#include "oemdev.h"
#include "plat/com.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/spooler.h"
#include "print_ticket_provider.h"
#include "ptprov_test_util.h"
#include "store/temp_store.h"
#include "core/text.h"

namespace zemra::ptprov {
namespace {

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class ProviderRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZEMRA_DRIVER_DIR", ZEMRA_PACKAGE_DIR, 1);
    // The sample driver as `zemra printer add` installs it: the PostScript
    // driver host with the package's plug-ins.
    std::u16string driver = u"ORVENTA Sample Color PS", dir = W(ZEMRA_PACKAGE_DIR), config = u"PSHOSTUI.DLL";
    std::u16string deps(u"ZEMRAA_C.DLL\0ZEMRAA_G.DLL\0", 26);
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = driver.data();
    di.pDriverPath = dir.data();
    di.pConfigFile = config.data();
    di.pDependentFiles = deps.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    std::u16string name = u"Office", port = u"IP_127.0.0.1";
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = name.data();
    pi.pDriverName = driver.data();
    pi.pPortName = port.data();
    printer_ = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(printer_, nullptr);
    // No shared watermarks: the sheet would take the first one into the
    // settings' watermark record, which the stored defaults predate.
    const DWORD none = 0;
    ASSERT_EQ(SetPrinterDataW(printer_, u"WMInfoCnt", REG_DWORD, reinterpret_cast<const BYTE*>(&none), 4),
              DWORD(ERROR_SUCCESS));
    ASSERT_EQ(plat::com::CreateInstanceFromLibrary(W(std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAW_C.DLL").c_str(),
                                                   CLSID_PrintTicketProvider, IID_IPrintTicketProvider,
                                                   reinterpret_cast<void**>(&provider_), &module_),
              S_OK);
    DWORD options = 0;
    INT count = 0;
    BSTR* names = nullptr;
    ASSERT_EQ(provider_->BindPrinter(printer_, 1, &options, &count, &names), S_OK);
    for (INT i = 0; i < count; ++i) SysFreeString(names[i]);
    CoTaskMemFree(names);
  }
  void TearDown() override {
    if (provider_) provider_->Release();
    for (HMODULE m : modules_) FreeLibrary(m);
    if (module_) FreeLibrary(module_);
    if (printer_) ClosePrinter(printer_);
    unsetenv("ZEMRA_DRIVER_DIR");
  }

  // The printer's DEVMODE as its driver gives it.
  std::vector<BYTE> Devmode() {
    const LONG size = DocumentPropertiesW(nullptr, printer_, nullptr, nullptr, nullptr, 0);
    EXPECT_GT(size, 0);
    std::vector<BYTE> dm(size_t(size > 0 ? size : 0));
    EXPECT_EQ(DocumentPropertiesW(nullptr, printer_, nullptr, reinterpret_cast<DEVMODEW*>(dm.data()), nullptr,
                                  DM_OUT_BUFFER),
              IDOK);
    return dm;
  }
  // The private record inside a DEVMODE.
  static OEMDEV* Record(std::vector<BYTE>& dm) {
    auto* d = reinterpret_cast<DEVMODEW*>(dm.data());
    BYTE* area = dm.data() + d->dmSize;
    for (size_t at = 0; at + sizeof(OEMDEV) <= d->dmDriverExtra; ++at)
      if (oemdev::HasHeader(area + at, kOemDevFrame)) return reinterpret_cast<OEMDEV*>(area + at);
    ADD_FAILURE() << "no private record in the DEVMODE";
    return nullptr;
  }
  static ComRef<IXMLDOMDocument2> EmptyTicket() { return testing::LoadDoc(testing::Ticket(u"")); }
  std::string Convert(std::vector<BYTE>& dm) {
    ComRef<IXMLDOMDocument2> ticket = EmptyTicket();
    EXPECT_EQ(provider_->ConvertDevModeToPrintTicket(ULONG(dm.size()), reinterpret_cast<DEVMODEW*>(dm.data()),
                                                     sizeof(OEMDEV), Record(dm), ticket.Get()),
              S_OK);
    return testing::XmlOf(ticket.Get());
  }

  // The ticket text of the settings in `dm`.
  std::string TicketOf(std::vector<BYTE>& dm) { return Convert(dm); }
  // Takes a ticket's text into `dm`; the DEVMODE's record keeps a sound
  // checksum.
  void Take(const std::string& xml, std::vector<BYTE>& dm) {
    ComRef<IXMLDOMDocument2> ticket = testing::LoadDoc(plat::Utf8ToUtf16(xml));
    ASSERT_EQ(provider_->ConvertPrintTicketToDevMode(ticket.Get(), ULONG(dm.size()),
                                                     reinterpret_cast<DEVMODEW*>(dm.data()), sizeof(OEMDEV),
                                                     Record(dm)),
              S_OK);
    EXPECT_EQ(Record(dm)->dwChecksum, ComputeSettingsChecksum(Record(dm)));
  }
  // The ticket validated in place; its answer.
  HRESULT Validate(std::string* xml) {
    ComRef<IXMLDOMDocument2> ticket = testing::LoadDoc(plat::Utf8ToUtf16(*xml));
    const HRESULT hr = provider_->ValidatePrintTicket(ticket.Get());
    *xml = testing::XmlOf(ticket.Get());
    return hr;
  }

  // Another provider, made by the class factory and bound to the printer,
  // as a print system makes one for each job.
  ComRef<IPrintTicketProvider> NewProvider() {
    ComRef<IPrintTicketProvider> p;
    HMODULE module = nullptr;
    EXPECT_EQ(plat::com::CreateInstanceFromLibrary(W(std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAW_C.DLL").c_str(),
                                                   CLSID_PrintTicketProvider, IID_IPrintTicketProvider,
                                                   reinterpret_cast<void**>(p.Out()), &module),
              S_OK);
    if (module) modules_.push_back(module);
    DWORD options = 0;
    INT count = 0;
    BSTR* names = nullptr;
    if (p) {
      EXPECT_EQ(p->BindPrinter(printer_, 1, &options, &count, &names), S_OK);
    }
    for (INT i = 0; i < count; ++i) SysFreeString(names[i]);
    CoTaskMemFree(names);
    return p;
  }
  // The capabilities a provider completes on an empty document, with the
  // selection namespaces the document is left with.
  static std::string CapabilitiesOf(IPrintTicketProvider* p) {
    ComRef<IXMLDOMDocument2> caps = testing::LoadDoc(testing::Ticket(u"", u"", u"PrintCapabilities"));
    EXPECT_EQ(p->CompletePrintCapabilities(nullptr, caps.Get()), S_OK);
    Bstr name(u"SelectionNamespaces");
    VARIANT v;
    VariantInit(&v);
    std::string selection;
    if (SUCCEEDED(caps->getProperty(name.Get(), &v)) && v.vt == VT_BSTR)
      selection = testing::Utf8(std::u16string(v.bstrVal, SysStringLen(v.bstrVal)));
    VariantClear(&v);
    return selection + "\n" + testing::XmlOf(caps.Get());
  }

  plat::testing::TempStore store_;
  HANDLE printer_ = nullptr;
  HMODULE module_ = nullptr;
  IPrintTicketProvider* provider_ = nullptr;
  std::vector<HMODULE> modules_;
};

// A DEVMODE converted into a ticket again and again stays exactly as the
// application holds it, though the rendering plug-in takes the user's
// stored credentials into the job's values; every conversion gives the
// same whole ticket.
TEST_F(ProviderRoad, DevmodeToTicketLeavesTheCallersDevmodeAlone) {
  {
    OEMDEV stored{};
    const std::u16string user = u"Alicia";
    std::memcpy(reinterpret_cast<BYTE*>(&stored) + credential_offsets::kUserName, user.data(), user.size() * 2);
    ASSERT_TRUE(SaveUserCredentials(printer_, u"ORVENTA", &stored));
  }
  std::vector<BYTE> dm = Devmode();
  const std::vector<BYTE> before = dm;
  const std::string first = Convert(dm);
  EXPECT_GT(first.size(), 20000u);
  for (int pass = 2; pass <= 3; ++pass) {
    SCOPED_TRACE(pass);
    const std::string again = Convert(dm);
    EXPECT_TRUE(again == first) << again.size() << " bytes, the first ticket " << first.size();
    ASSERT_EQ(dm.size(), before.size());
    EXPECT_TRUE(std::memcmp(dm.data(), before.data(), dm.size()) == 0) << "the caller's DEVMODE was written";
  }
}

// The option a ticket gives a private feature, or "".
std::string OptionOf(const std::string& xml, const std::string& feature) {
  const std::string head = "name=\"ns0000:" + feature + "\"><psf:Option name=\"ns0000:";
  const size_t at = xml.find(head);
  if (at == std::string::npos) return {};
  const size_t from = at + head.size();
  return xml.substr(from, xml.find('"', from) - from);
}

// The ticket with a feature's option replaced.
std::string WithOption(std::string xml, const std::string& feature, const std::string& option) {
  const std::string head = "name=\"ns0000:" + feature + "\"><psf:Option name=\"ns0000:";
  const size_t at = xml.find(head);
  EXPECT_NE(at, std::string::npos) << feature;
  if (at == std::string::npos) return xml;
  const size_t from = at + head.size();
  return xml.replace(from, xml.find('"', from) - from, option);
}

// The value of a parameter's ParameterInit, or "".
std::string ValueOf(const std::string& xml, const std::string& parameter) {
  const std::string head = "<psf:ParameterInit name=\"ns0000:" + parameter + "Ref\">";
  const size_t at = xml.find(head);
  if (at == std::string::npos) return {};
  const size_t from = xml.find('>', xml.find("<psf:Value", at)) + 1;
  return xml.substr(from, xml.find('<', from) - from);
}

// The ticket with a parameter's Value element replaced.
std::string WithValue(std::string xml, const std::string& parameter, const std::string& value) {
  const std::string head = "<psf:ParameterInit name=\"ns0000:" + parameter + "Ref\">";
  const size_t at = xml.find(head);
  EXPECT_NE(at, std::string::npos) << parameter;
  if (at == std::string::npos) return xml;
  const size_t from = at + head.size();
  return xml.replace(from, xml.find("</psf:ParameterInit>", from) - from, value);
}

// The end of the Feature element that starts at `at`, with what nests in it.
size_t FeatureEnd(const std::string& xml, size_t at) {
  size_t end = at + 1;
  for (int depth = 1; depth > 0;) {
    const size_t open = xml.find("<psf:Feature ", end), close = xml.find("</psf:Feature>", end);
    if (close == std::string::npos) return xml.size();
    depth += open < close ? 1 : -1;
    end = open < close ? open + 1 : close + 14;
  }
  return end;
}

// The ticket with the public feature `name` (and what nests in it) given
// as `element`, in place of the one it had.
std::string WithPublic(std::string xml, const std::string& name, const std::string& element) {
  const size_t at = xml.find("<psf:Feature name=\"psk:" + name + "\">");
  if (at != std::string::npos) xml.erase(at, FeatureEnd(xml, at) - at);
  const size_t end = xml.rfind("</psf:PrintTicket>");
  return xml.insert(end, element);
}

std::string Integer(int64_t v) { return "<psf:Value xsi:type=\"xsd:integer\">" + std::to_string(v) + "</psf:Value>"; }

std::string Before(const std::string& xml, const std::string& extra) {
  const size_t end = xml.rfind("</psf:PrintTicket>");
  return xml.substr(0, end) + extra + xml.substr(end);
}

// A ticket that asks for landscape among items the printer cannot take:
// the landscape is taken and every bad item leaves its setting as it was;
// validation puts the settings' own value in each bad item's place and
// reports the conflicts resolved.
TEST_F(ProviderRoad, EachBadItemIsPassedOverAndTheRestTaken) {
  std::vector<BYTE> dm = Devmode();
  const std::string own = TicketOf(dm);
  ASSERT_EQ(OptionOf(own, "PageQZdmPaperOrientation"), "Portrait");
  const OEMDEV before = *Record(dm);
  std::string ticket = WithOption(own, "PageQZdmPaperOrientation", "Landscape");
  ticket = WithOption(ticket, "PageQZdmScaling", "Huge");
  ticket = WithValue(ticket, "PageQZdmCopies", Integer(10000));
  ticket = WithValue(ticket, "PageQZdmScalingScale", "<psf:Value xsi:type=\"xsd:integer\">3<b>4</b></psf:Value>");
  ticket = WithValue(ticket, "JobQZdmPrintQualityColoradjustBrightness",
                     "<psf:Value xsi:type=\"xsd:string\">3</psf:Value>");
  ticket = Before(ticket, "<psf:ParameterInit name=\"psk:JobCopiesAllDocuments\">" + Integer(0) +
                              "</psf:ParameterInit><psf:Feature name=\"ns0000:PageQZdmNoSuchThing\"><psf:Option "
                              "name=\"ns0000:ON\"/></psf:Feature>");
  std::vector<BYTE> took = dm;
  Take(ticket, took);
  // Landscape, and nothing else.
  OEMDEV expected = before;
  expected.nOrientation = 2;
  expected.dwChecksum = ComputeSettingsChecksum(&expected);
  EXPECT_EQ(std::memcmp(Record(took), &expected, sizeof expected), 0);

  std::string validated = ticket;
  EXPECT_EQ(Validate(&validated), S_PT_CONFLICT_RESOLVED);
  EXPECT_EQ(OptionOf(validated, "PageQZdmPaperOrientation"), "Landscape");
  EXPECT_EQ(OptionOf(validated, "PageQZdmScaling"), OptionOf(own, "PageQZdmScaling"));
  EXPECT_EQ(ValueOf(validated, "PageQZdmCopies"), ValueOf(own, "PageQZdmCopies"));
  EXPECT_EQ(ValueOf(validated, "PageQZdmScalingScale"), ValueOf(own, "PageQZdmScalingScale"));
  EXPECT_EQ(ValueOf(validated, "JobQZdmPrintQualityColoradjustBrightness"),
            ValueOf(own, "JobQZdmPrintQualityColoradjustBrightness"));
  testing::ExpectJudgedSound(testing::LoadDoc(plat::Utf8ToUtf16(validated)).Get());
  // Without the public copies, which still ask for what the printer
  // cannot take, the validated ticket has nothing left to resolve; the name
  // the printer does not know stays as given.
  std::string again = validated;
  const std::string copies = "<psf:ParameterInit name=\"psk:JobCopiesAllDocuments\">" + Integer(0) + "</psf:ParameterInit>";
  ASSERT_NE(again.find(copies), std::string::npos);
  again.erase(again.find(copies), copies.size());
  EXPECT_EQ(Validate(&again), S_PT_NO_CONFLICT);
  EXPECT_NE(again.find("PageQZdmNoSuchThing"), std::string::npos);
  // A ticket that names a private feature twice is no ticket the printer
  // can read: refused, nothing taken.
  const std::string twice = Before(ticket, "<psf:Feature name=\"ns0000:PageQZdmRotate180\"><psf:Option "
                                           "name=\"ns0000:ON\"/></psf:Feature>");
  std::string refused = twice;
  EXPECT_EQ(Validate(&refused), E_PRINTTICKET_FORMAT);
  std::vector<BYTE> kept = dm;
  Take(twice, kept);
  EXPECT_EQ(std::memcmp(kept.data(), dm.data(), dm.size()), 0);
}

// Shifts travel in thousandths of an inch, signed; the settings keep a
// binding shift in hundredths of an inch and its length in whole
// millimetres, an image shift as its size, its direction and its length in
// tenths of a millimetre. The input tray and a custom paper's size are the
// public DEVMODE's too. Read back, the ticket gives the values it was given.
TEST_F(ProviderRoad, ValuesMeetTheSettingsUnitsBothWays) {
  std::vector<BYTE> dm = Devmode();
  const std::string own = TicketOf(dm);
  std::string ticket = WithValue(own, "PageQZdmBindShiftLengthFront", Integer(1000));
  ticket = WithValue(ticket, "PageQZdmBindShiftLengthBack", Integer(1965));
  ticket = WithValue(ticket, "PageQZdmImageShiftLengthFrontHorizontal", Integer(-98));
  ticket = WithValue(ticket, "PageQZdmImageShiftLengthFrontVertical", Integer(500));
  ticket = WithValue(ticket, "PageQZdmImageShiftLengthFrontInterval", Integer(500));
  ticket = WithOption(ticket, "PageQZdmInputTray", "TRAY2");
  ticket = WithOption(ticket, "PageQZdmPaperSize", "UserPaper");
  ticket = WithValue(ticket, "PageQZdmOrgUserPaperSettingWidthMM", Integer(1500));
  ticket = WithValue(ticket, "PageQZdmOrgUserPaperSettingLengthMM", Integer(2000));
  Take(ticket, dm);
  const OEMDEV& s = *Record(dm);
  EXPECT_EQ(s.nBindingUp_Inch, 100);
  EXPECT_EQ(s.nBindingUp, 25);  // one inch
  EXPECT_EQ(s.nBindingDown_Inch, 196);
  EXPECT_EQ(s.nBindingDown, 50);
  EXPECT_EQ(s.ImgShiftFronSide.nX_Inch, 98);
  EXPECT_EQ(s.ImgShiftFronSide.byHShift, 0);
  EXPECT_EQ(s.ImgShiftFronSide.nX, 25);
  EXPECT_EQ(s.ImgShiftFronSide.nY_Inch, 500);
  EXPECT_EQ(s.ImgShiftFronSide.byVShift, 1);
  EXPECT_EQ(s.ImgShiftFronSide.nY, 127);
  EXPECT_EQ(s.ImgShiftFronSide.nInterval_Inch, 500);
  EXPECT_EQ(s.ImgShiftFronSide.nInterval, 127);
  const auto* pub = reinterpret_cast<const DEVMODEW*>(dm.data());
  EXPECT_EQ(pub->dmDefaultSource, 258);
  EXPECT_EQ(pub->dmPaperWidth, 1500);
  EXPECT_EQ(pub->dmPaperLength, 2000);
  const std::string back = TicketOf(dm);
  EXPECT_EQ(ValueOf(back, "PageQZdmBindShiftLengthFront"), "1000");
  EXPECT_EQ(ValueOf(back, "PageQZdmBindShiftLengthBack"), "1960");
  EXPECT_EQ(ValueOf(back, "PageQZdmImageShiftLengthFrontHorizontal"), "-98");
  EXPECT_EQ(ValueOf(back, "PageQZdmImageShiftLengthFrontVertical"), "500");
  EXPECT_EQ(OptionOf(back, "PageQZdmInputTray"), "TRAY2");
}

// Features that keep their value in one field are read together: the
// one that changes the setting wins over the one that carries the old
// value along (and is named as resolved), and a switch and its kind agree
// on the kind. Written again, both give the value taken.
TEST_F(ProviderRoad, FeaturesSharingAFieldAgree) {
  // Two copies: the model's rules staple no single copy.
  std::vector<BYTE> dm = Devmode();
  Record(dm)->nCopies = 2;
  Record(dm)->dwChecksum = ComputeSettingsChecksum(Record(dm));
  const std::string own = TicketOf(dm);
  ASSERT_EQ(OptionOf(own, "JobQZdmPerPageSettingStapleType"), "StapleOff");
  std::string ticket = WithOption(own, "PageQZdmStaple", "ON");
  ticket = WithOption(ticket, "PageQZdmStapleType", "2StaplesLeft");
  ticket = WithOption(ticket, "PageQZdmHolePunchType", "2HolesTop");
  std::vector<BYTE> took = dm;
  Take(ticket, took);
  EXPECT_EQ(Record(took)->bStaple, 1);
  EXPECT_EQ(Record(took)->nStapleMode, 5);
  EXPECT_EQ(Record(took)->nPunchNum, 6);
  const std::string back = TicketOf(took);
  EXPECT_EQ(OptionOf(back, "PageQZdmStapleType"), "2StaplesLeft");
  EXPECT_EQ(OptionOf(back, "JobQZdmPerPageSettingStapleType"), "2StaplesLeft");
  std::string validated = ticket;
  EXPECT_EQ(Validate(&validated), S_PT_CONFLICT_RESOLVED);
  EXPECT_EQ(OptionOf(validated, "JobQZdmPerPageSettingStapleType"), "2StaplesLeft");

  // A square box: the box switch's "ON" stands for a round and a square
  // one; with the square kind the box is square, and stays in the ticket.
  ASSERT_EQ(OptionOf(own, "PageQZdmWatermarkTextFontBox"), "OFF");
  ASSERT_EQ(OptionOf(own, "PageQZdmWatermarkTextFontBoxType"), "") << "no kind without a box";
  std::string squared = WithOption(own, "PageQZdmWatermarkTextFontBox", "ON");
  const std::string box = "<psf:Feature name=\"ns0000:PageQZdmWatermarkTextFontBox\"><psf:Option name=\"ns0000:ON\"/>";
  const size_t at = squared.find(box);
  ASSERT_NE(at, std::string::npos);
  squared.insert(at + box.size(), "<psf:Feature name=\"ns0000:PageQZdmWatermarkTextFontBoxType\"><psf:Option "
                                  "name=\"ns0000:Square\"/></psf:Feature>");
  took = dm;
  Take(squared, took);
  EXPECT_EQ(Record(took)->WmkInfo.wFrame, 3);
  const std::string written = TicketOf(took);
  EXPECT_EQ(OptionOf(written, "PageQZdmWatermarkTextFontBox"), "ON");
  EXPECT_EQ(OptionOf(written, "PageQZdmWatermarkTextFontBoxType"), "Square");
}

// The model's own rules judge what a ticket asks for, as the property sheet
// judges a user's choices: booklet printing cannot take 4 pages per sheet
// (the N-up asked for with it is refused), and 20 copies are collated. The
// ticket taken gives settings the sheet would give; validation puts the
// values the rules chose in the ticket and reports the conflicts resolved.
TEST_F(ProviderRoad, TheModelsRulesJudgeTickets) {
  std::vector<BYTE> dm = Devmode();
  const std::string own = TicketOf(dm);
  ASSERT_EQ(OptionOf(own, "PageQZdmNin1"), "OFF");
  ASSERT_EQ(OptionOf(own, "JobQZdmCollate"), "CollateOff");
  const std::string fourUp =
      "<psf:Feature name=\"ns0000:PageQZdmNin1\"><psf:Option name=\"ns0000:ON\"/><psf:Feature "
      "name=\"ns0000:PageQZdmNin1Type\"><psf:Option name=\"ns0000:4in1\"/></psf:Feature></psf:Feature>";
  // The N-up feature with what nests in it.
  const size_t nup = own.find("<psf:Feature name=\"ns0000:PageQZdmNin1\">");
  ASSERT_NE(nup, std::string::npos);
  const size_t nupEnd = FeatureEnd(own, nup);
  struct Case {
    const char* what;
    std::string ticket;
    const char* feature;
    const char* expected;  // the option the settings end with
  } cases[] = {
      {"4-up alone is taken", std::string(own).replace(nup, nupEnd - nup, fourUp), "PageQZdmNin1Type", "4in1"},
      {"booklet with 4-up", WithOption(std::string(own).replace(nup, nupEnd - nup, fourUp), "PageQZdmDuplexType",
                                       "Booklet"),
       "PageQZdmNin1Type", "2in1"},
      {"20 copies uncollated", WithValue(own, "PageQZdmCopies", Integer(20)), "JobQZdmCollate", "CollateOn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> took = dm;
    Take(c.ticket, took);
    const std::string back = TicketOf(took);
    EXPECT_EQ(OptionOf(back, c.feature), c.expected);
    std::string validated = c.ticket;
    const bool judged = std::string(c.what) != "4-up alone is taken";
    EXPECT_EQ(Validate(&validated), judged ? S_PT_CONFLICT_RESOLVED : S_PT_NO_CONFLICT);
    EXPECT_EQ(OptionOf(validated, c.feature), c.expected);
    // The validated ticket asks for what the settings took.
    std::vector<BYTE> again = dm;
    Take(validated, again);
    EXPECT_EQ(std::memcmp(Record(again), Record(took), sizeof(OEMDEV)), 0);
  }
}

// The colour mode speaks the model's options: the capabilities offer full
// colour, greyscale and two colours, a ticket carries the mode the settings
// hold, and the public output colour of an application's ticket chooses it.
TEST_F(ProviderRoad, ColourModeFollowsTheModelsOptions) {
  ComRef<IXMLDOMDocument2> caps = testing::LoadDoc(testing::Ticket(u"", u"", u"PrintCapabilities"));
  ASSERT_EQ(provider_->CompletePrintCapabilities(nullptr, caps.Get()), S_OK);
  const std::string offered = testing::XmlOf(caps.Get());
  const size_t mode = offered.find("name=\"ns0000:JobQZdmPrintQualityColorMode\"");
  ASSERT_NE(mode, std::string::npos);
  const std::string feature = offered.substr(mode, offered.find("</psf:Feature>", mode) - mode);
  for (const char* option : {"FullColor", "Grayscale", "2Color"})
    EXPECT_NE(feature.find(std::string("<psf:Option name=\"ns0000:") + option + "\""), std::string::npos) << option;

  std::vector<BYTE> dm = Devmode();
  ASSERT_EQ(Record(dm)->nColorMode, 0);
  const std::string own = TicketOf(dm);
  EXPECT_EQ(OptionOf(own, "JobQZdmPrintQualityColorMode"), "FullColor");
  std::vector<BYTE> two = dm;
  Take(WithOption(own, "JobQZdmPrintQualityColorMode", "2Color"), two);
  EXPECT_EQ(Record(two)->nColorMode, 2);

  // An application that asks for greyscale in the public feature alone.
  const std::string head = "<psf:Feature name=\"psk:PageOutputColor\"><psf:Option name=\"psk:";
  std::string grey = own;
  const size_t at = grey.find(head);
  if (at == std::string::npos) {
    grey = Before(grey, head + "Grayscale\"/></psf:Feature>");
  } else {
    const size_t from = at + head.size();
    grey.replace(from, grey.find('"', from) - from, "Grayscale");
  }
  std::vector<BYTE> took = dm;
  Take(grey, took);
  EXPECT_EQ(Record(took)->nColorMode, 1);
  EXPECT_EQ(OptionOf(TicketOf(took), "JobQZdmPrintQualityColorMode"), "Grayscale");
  EXPECT_EQ(Validate(&grey), S_PT_CONFLICT_RESOLVED);
  EXPECT_EQ(OptionOf(grey, "JobQZdmPrintQualityColorMode"), "Grayscale");
}

// The public layout an application writes (pages per sheet with the
// direction they take, booklet binding, a square scale) becomes the
// driver's own settings; validation writes the private features that say
// it, each nested where it belongs.
TEST_F(ProviderRoad, PublicLayoutBecomesTheDriversSettings) {
  std::vector<BYTE> dm = Devmode();
  const std::string own = TicketOf(dm);
  const std::string nup =
      "<psf:Feature name=\"psk:DocumentNUp\"><psf:Option><psf:ScoredProperty name=\"psk:PagesPerSheet\">" +
      Integer(4) +
      "</psf:ScoredProperty></psf:Option><psf:Feature name=\"psk:PresentationDirection\"><psf:Option "
      "name=\"psk:BottomLeft\"/></psf:Feature></psf:Feature>";
  const std::string scale =
      "<psf:Feature name=\"psk:PageScaling\"><psf:Option name=\"psk:CustomSquare\"><psf:ScoredProperty "
      "name=\"psk:Scale\"><psf:ParameterRef name=\"psk:PageScalingScale\"/></psf:ScoredProperty></psf:Option>"
      "</psf:Feature><psf:ParameterInit name=\"psk:PageScalingScale\">" +
      Integer(50) + "</psf:ParameterInit>";
  const std::string booklet =
      "<psf:Feature name=\"psk:JobBindAllDocuments\"><psf:Option name=\"psk:Booklet\"/></psf:Feature>";
  struct Case {
    const char* what;
    std::string ticket;
    std::vector<std::pair<std::string, std::string>> options;  // private feature, option
  } cases[] = {
      {"4 pages per sheet from the right, by columns",
       WithPublic(WithPublic(own, "JobNUpAllDocumentsContiguously", ""), "DocumentNUp", nup),
       {{"PageQZdmNin1", "ON"}, {"PageQZdmNin1Type", "4in1"}, {"PageQZdmNin1OrderType", "UpperRight_Columns"}}},
      {"half size", WithPublic(own, "PageScaling", scale), {{"PageQZdmScaling", "Manual"}}},
      {"booklet", WithPublic(own, "JobBindAllDocuments", booklet), {{"PageQZdmDuplexType", "Booklet"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> took = dm;
    Take(c.ticket, took);
    const std::string back = TicketOf(took);
    for (const auto& [feature, option] : c.options) EXPECT_EQ(OptionOf(back, feature), option) << feature;
    std::string validated = c.ticket;
    EXPECT_EQ(Validate(&validated), S_PT_CONFLICT_RESOLVED);
    for (const auto& [feature, option] : c.options) EXPECT_EQ(OptionOf(validated, feature), option) << feature;
    testing::ExpectJudgedSound(testing::LoadDoc(plat::Utf8ToUtf16(validated)).Get());
  }
  std::vector<BYTE> half = dm;
  Take(WithPublic(own, "PageScaling", scale), half);
  EXPECT_EQ(ValueOf(TicketOf(half), "PageQZdmScalingScale"), "50");
}

// The capabilities and the tickets speak one vocabulary: every private
// feature a ticket of the provider carries (the job values the rendering
// plug-in adds among them) is declared, nested as the ticket nests it, with
// the option it chooses, and every parameter's value keeps to its
// definition. Every option the capabilities declare is then taken by the
// provider into the setting it stands for. Asked again, the provider gives
// the same capabilities.
TEST_F(ProviderRoad, CapabilitiesDeclareWhatTicketsCarry) {
  // Asked again and again, each time on a new document (the last one
  // freed), the provider gives the same capabilities.
  std::string first;
  for (int pass = 1; pass <= 3; ++pass) {
    ComRef<IXMLDOMDocument2> again = testing::LoadDoc(testing::Ticket(u"", u"", u"PrintCapabilities"));
    ASSERT_EQ(provider_->CompletePrintCapabilities(nullptr, again.Get()), S_OK);
    if (pass == 1) {
      first = testing::XmlOf(again.Get());
    } else {
      EXPECT_TRUE(testing::XmlOf(again.Get()) == first) << "pass " << pass;
    }
  }
  ComRef<IXMLDOMDocument2> caps = testing::LoadDoc(testing::Ticket(u"", u"", u"PrintCapabilities"));
  ASSERT_EQ(provider_->CompletePrintCapabilities(nullptr, caps.Get()), S_OK);
  testing::ExpectJudgedSound(caps.Get());
  const std::string capsFile = testing::WriteTemp(testing::XmlOf(caps.Get()));
  const std::string check = std::string(ZEMRA_PYTHON) + " " + ZEMRA_TESTDATA_DIR + "/check_contract.py ";

  // Two copies printed 2-sided, under which the model's rules refuse no
  // single option (a single copy is not stapled, an overlay on even pages
  // is for 2-sided printing).
  std::vector<BYTE> dm = Devmode();
  Record(dm)->nCopies = 2;
  Record(dm)->nDuplex = 2;
  Record(dm)->dwChecksum = ComputeSettingsChecksum(Record(dm));
  const std::string own = TicketOf(dm);
  // The sub-features of N-up, stapling, the watermark's box and scaling
  // shown too.
  std::vector<BYTE> nested = dm;
  Record(nested)->bNup = 1;
  Record(nested)->nNup = 3;
  Record(nested)->bNupBorder_ui = 1;
  Record(nested)->bStaple = 1;
  Record(nested)->WmkInfo.wFrame = 3;
  Record(nested)->dwChecksum = ComputeSettingsChecksum(Record(nested));
  for (const std::string& ticket : {own, TicketOf(nested)}) {
    const std::string file = testing::WriteTemp(ticket);
    std::string out;
    EXPECT_EQ(testing::Run(check + capsFile + " " + file, &out), 0) << out;
    unlink(file.c_str());
  }

  // Each declared option in a ticket of its own (inside the features it
  // nests in, as the settings hold them).
  std::string listed;
  ASSERT_EQ(testing::Run(check + "--options " + capsFile, &listed), 0) << listed;
  unlink(capsFile.c_str());
  const std::u16string modelPath = W(std::string(ZEMRA_PACKAGE_DIR) + "/3/ZEMRAW_D.WRB");
  DeviceModel model(modelPath.c_str());
  TicketVocabulary vocabulary;
  ASSERT_EQ(vocabulary.Load(&model), S_OK);
  auto field = [](std::vector<BYTE>& d, const TicketVocabulary::Entry& e) {
    uint32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const BYTE*>(Record(d)) + e.offset, e.size);
    return v;
  };
  std::istringstream lines(listed);
  std::string line;
  int taken = 0;
  std::vector<std::string> wrong;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string path, option, more;
    words >> path >> option >> more;
    // An option whose values come from parameters (a custom colour) needs
    // them beside it.
    if (option.empty() || !more.empty()) continue;
    std::vector<std::string> chain;
    for (size_t from = 0, slash;; from = slash + 1) {
      slash = path.find('/', from);
      chain.push_back(path.substr(from, slash - from));
      if (slash == std::string::npos) break;
    }
    const TicketVocabulary::Entry* e = vocabulary.Find(W(chain.back()));
    if (!e || e->size == 0 || e->size > 4) continue;  // worked out, not stored
    std::set<uint32_t> named;
    const uint32_t mask = e->size == 4 ? 0xFFFFFFFFu : (1u << (8 * e->size)) - 1;
    for (const OptionItem& item : e->items)
      if (item.optionKey && option == item.optionKey) named.insert(uint32_t(item.value) & mask);
    if (named.empty()) continue;  // one of the printer's own list entries
    std::u16string body, close;
    bool whole = true;
    for (size_t k = 0; k + 1 < chain.size(); ++k) {
      const std::string current = OptionOf(own, chain[k]);
      if (current.empty()) whole = false;
      body += u"<psf:Feature name='ns0000:" + W(chain[k]) + u"'><psf:Option name='ns0000:" + W(current) + u"'/>";
      close += u"</psf:Feature>";
    }
    if (!whole) continue;
    body += u"<psf:Feature name='ns0000:" + W(chain.back()) + u"'><psf:Option name='ns0000:" + W(option) +
            u"'/></psf:Feature>" + close;
    std::vector<BYTE> took = dm;
    Take(testing::Utf8(testing::Ticket(body)), took);
    if (!named.count(field(took, *e))) wrong.push_back(path + " " + option);
    ++taken;
  }
  EXPECT_GT(taken, 500);
  std::string names;
  for (const std::string& w : wrong) names += "\n  " + w;
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " options not taken:" << names;
}

// Capabilities are kept from call to call only while nothing they are made
// of changes. After each kind of change the next answer is the one a
// provider that never answered gives, byte for byte, and so is an answer
// kept.
TEST_F(ProviderRoad, KeptCapabilitiesFollowEachChangeOfWhatTheyAreMadeOf) {
  // A driver directory of its own, whose model data file can be replaced:
  // the package's files, the model data file copied.
  namespace fs = std::filesystem;
  const fs::path package(ZEMRA_PACKAGE_DIR), driverDir = fs::path(store_.dir()) / "driver";
  fs::create_directories(driverDir / "3");
  for (const fs::directory_entry& e : fs::directory_iterator(package))
    if (e.path().filename() != "3") fs::create_symlink(e.path(), driverDir / e.path().filename());
  for (const fs::directory_entry& e : fs::directory_iterator(package / "3"))
    if (e.path().filename() != "ZEMRAW_D.WRB") fs::create_symlink(e.path(), driverDir / "3" / e.path().filename());
  const fs::path model = driverDir / "3" / "ZEMRAW_D.WRB";
  fs::copy_file(package / "3" / "ZEMRAW_D.WRB", model);
  setenv("ZEMRA_DRIVER_DIR", driverDir.c_str(), 1);
  // No answer may be kept while the model data file is as young as the
  // clock's tick: the provider is asked once it is older, so that a kept
  // answer could be handed out.
  auto settle = [&] {
    for (plat::FileStamp stamp; plat::ReadFileStamp(plat::ToWindowsPath(model.string()), &stamp) && !stamp.settled;)
      usleep(1000);
  };
  settle();

  ComRef<IPrintTicketProvider> provider = NewProvider();
  ASSERT_TRUE(provider);
  std::string before = CapabilitiesOf(provider.Get());
  ASSERT_TRUE(CapabilitiesOf(provider.Get()) == before);
  ASSERT_TRUE(CapabilitiesOf(NewProvider().Get()) == before);

  // The model data file with A4 (2100 by 2970 tenths of a millimetre in each
  // of its paper tables) a millimetre wider.
  std::ifstream in(model, std::ios::binary);
  const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::string changedModel = original;
  const int32_t a4[2] = {2100, 2970}, wider = 2110;
  int papers = 0;
  for (size_t at = 0; at + sizeof a4 <= changedModel.size(); ++at)
    if (std::memcmp(changedModel.data() + at, a4, sizeof a4) == 0) {
      std::memcpy(changedModel.data() + at, &wider, sizeof wider);
      ++papers;
    }
  ASSERT_GT(papers, 0);
  auto writeFile = [](const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return out.good() ? 0 : 1;
  };
  const std::u16string formName = u"Index card 150x200";
  // The printer's device options with the forms switch set: the system's
  // forms are offered too.
  auto setFormsSwitch = [&] {
    DevOptionArea area{};
    DWORD type = 0, got = 0;
    GetPrinterDataW(printer_, const_cast<LPWSTR>(u"DevOption"), &type, reinterpret_cast<BYTE*>(&area), sizeof area,
                    &got);
    area.UseServerForm = 1;
    return int(SetPrinterDataW(printer_, u"DevOption", REG_BINARY, reinterpret_cast<const BYTE*>(&area), sizeof area));
  };
  auto addForm = [&] {
    FORM_INFO_1W form{};
    form.pName = const_cast<LPWSTR>(formName.c_str());
    form.Size = {150000, 200000};
    form.ImageableArea = {0, 0, 150000, 200000};
    return AddFormW(printer_, 1, reinterpret_cast<LPBYTE>(&form)) ? 0 : 1;
  };
  // The user's own overlay forms, under the printer's key of the user.
  auto setUserForms = [&] {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\ORVENTA\\ORVENTA Sample Color PS\\Office", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
      return 1;
    const DWORD count = 2;
    const LONG rc = RegSetValueExW(key, u"FormCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), 4);
    RegCloseKey(key);
    return int(rc);
  };
  // Another process removes the form again.
  auto removeFormElsewhere = [&] {
    const pid_t pid = fork();
    if (pid == 0) {
      HANDLE h = nullptr;
      PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
      if (!OpenPrinterW(const_cast<LPWSTR>(u"Office"), &h, &d)) _exit(1);
      _exit(DeleteFormW(h, const_cast<LPWSTR>(formName.c_str())) ? 0 : 2);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const fs::path replacement = driverDir / "3" / "model.new";
  const struct {
    const char* what;
    std::function<int()> change;
  } changes[] = {
      {"a device option", setFormsSwitch},
      {"a form added", addForm},
      {"a user setting", setUserForms},
      {"another process writing", removeFormElsewhere},
      {"the model data file replaced",
       [&] {
         if (writeFile(replacement, changedModel)) return 1;
         fs::rename(replacement, model);
         return 0;
       }},
      {"the model data file written over", [&] { return writeFile(model, original); }},
  };
  // For each change a provider that never answered, made with the first
  // one: a provider reads the model's vocabulary when it is made, the rest
  // of the capabilities at each call.
  std::vector<ComRef<IPrintTicketProvider>> witnesses;
  for (size_t i = 0; i < std::size(changes); ++i) witnesses.push_back(NewProvider());
  // Where two answers part, for a short failure message.
  auto parting = [](const std::string& a, const std::string& b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return a.substr(at > 80 ? at - 80 : 0, 200) + "\n  vs\n" + b.substr(at > 80 ? at - 80 : 0, 200);
  };
  for (size_t i = 0; i < std::size(changes); ++i) {
    SCOPED_TRACE(changes[i].what);
    ASSERT_EQ(changes[i].change(), 0);
    settle();
    const std::string after = CapabilitiesOf(provider.Get());
    EXPECT_FALSE(after == before) << "the capabilities did not change";
    const std::string fresh = CapabilitiesOf(witnesses[i].Get());
    EXPECT_TRUE(after == fresh) << parting(after, fresh);
    // Kept, it stays the same.
    const std::string again = CapabilitiesOf(provider.Get());
    EXPECT_TRUE(again == after) << parting(again, after);
    before = after;
  }
  setenv("ZEMRA_DRIVER_DIR", ZEMRA_PACKAGE_DIR, 1);
}

}  // namespace
}  // namespace zemra::ptprov
