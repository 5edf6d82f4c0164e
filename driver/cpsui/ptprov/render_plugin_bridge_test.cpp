// The bridge to the rendering plug-in: which entry points it calls on a
// library that exports all, one or none of them (test-only stand-ins in a
// driver directory of their own), that the library is unmapped after each
// call, and the refresh of the selected watermark from the printer's list.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "oemdev.h"
#include "print_ticket_provider.h"
#include "printer_fixture.h"
#include "ptprov_test_util.h"
#include "render_plugin_bridge.h"

namespace zemra::ptprov {
namespace {

using namespace fixture;

// Points the spooler's driver directory at `dir` for the scope.
class DriverDirectory {
 public:
  explicit DriverDirectory(const std::string& dir) {
    if (const char* old = std::getenv("ZEMRA_DRIVER_DIR")) old_ = old, hadOld_ = true;
    setenv("ZEMRA_DRIVER_DIR", dir.c_str(), 1);
  }
  ~DriverDirectory() {
    if (hadOld_) setenv("ZEMRA_DRIVER_DIR", old_.c_str(), 1);
    else unsetenv("ZEMRA_DRIVER_DIR");
  }

 private:
  std::string old_;
  bool hadOld_ = false;
};

// The stand-ins: "whole" exports the four entry points, "delete_only" only
// DeletePrintTicket; "none" has no library.
std::string FakeDir(const char* kind) { return std::string(ZEMRA_FAKE_RENDER_DIR) + "/" + kind; }

// The calls the stand-in marked in a document, in order, with their detail.
std::vector<std::string> Marks(IXMLDOMDocument2* doc) {
  std::vector<std::string> marks;
  const std::string xml = testing::XmlOf(doc);
  for (size_t at = xml.find("<rendered "); at != std::string::npos; at = xml.find("<rendered ", at + 1)) {
    auto attr = [&](const std::string& name) {
      const size_t from = xml.find(name + "=\"", at) + name.size() + 2;
      return xml.substr(from, xml.find('"', from) - from);
    };
    const std::string detail = attr("detail");
    marks.push_back(attr("call") + (detail.empty() ? "" : " " + detail));
  }
  return marks;
}

bool Mapped(const std::string& dir) {
  void* h = dlopen((dir + "/3/ZEMRAW_G.dll").c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

struct Record {
  Record() {
    devmode.dmSize = sizeof(DEVMODEW);
    oemdev::SetHeader(&s, kOemDevFrame);
    s.dwSize2 = INT32(kOemDevSize);
    Seal();
  }
  void Seal() { s.dwChecksum = ComputeSettingsChecksum(&s); }
  BYTE* Bytes() { return reinterpret_cast<BYTE*>(&s); }
  uint16_t Selected() {
    uint16_t n;
    std::memcpy(&n, Bytes() + kSelectedWatermarkOffset, 2);
    return n;
  }
  void Select(uint16_t n) { std::memcpy(Bytes() + kSelectedWatermarkOffset, &n, 2); }
  std::u16string Title() { return reinterpret_cast<const char16_t*>(Bytes() + kWatermarkRecordOffset + 32); }
  void SetTitleAndText(const std::u16string& title, const std::u16string& text) {
    std::memcpy(Bytes() + kWatermarkRecordOffset + 32, title.c_str(), (title.size() + 1) * 2);
    std::memcpy(Bytes() + kWatermarkRecordOffset + 96, text.c_str(), (text.size() + 1) * 2);
  }
  DEVMODEW devmode{};
  OEMDEV s{};
};

class RenderPluginBridgeTest : public PrinterWithLists {};

// The plug-in is mapped at the bridge's first call, kept for the calls that
// follow and unmapped when the bridge goes.
TEST_F(RenderPluginBridgeTest, CallsWhatTheLibraryExportsAndUnmapsItWithTheBridge) {
  struct Case {
    const char* kind;
    std::vector<std::string> ticketMarks, capabilityMarks;
    int capabilityResult;
    VARIANT_BOOL preserveWhiteSpace;
  } cases[] = {
      {"none", {}, {}, 0, VARIANT_FALSE},
      {"whole",
       {"DeletePrintTicket", "OutputPJL_StartCommand flags=0 printer devmode settings state-zero"},
       {"DeleteCapabilities", "OutputPC_StartCommand printer"},
       7,
       VARIANT_TRUE},
      {"delete_only", {"DeletePrintTicket"}, {}, 0, VARIANT_TRUE},
  };
  for (const Case& c : cases) {
    DriverDirectory dir(FakeDir(c.kind));
    auto bridge = std::make_unique<RenderPluginBridge>();
    const bool present = std::string(c.kind) != "none";
    Record r;
    ComRef<IXMLDOMDocument2> ticket = testing::LoadDoc(testing::Ticket(u""));
    ComRef<IXMLDOMDocument2> caps = testing::LoadDoc(testing::Ticket(u"", u"xmlns:ns0000", u"PrintCapabilities"));
    EXPECT_FALSE(Mapped(FakeDir(c.kind))) << c.kind;
    EXPECT_EQ(bridge->RunTicketCommands(sizeof(DEVMODEW), &r.devmode, sizeof(OEMDEV), &r.s, ticket.Get(), printer_),
              S_OK)
        << c.kind;
    EXPECT_EQ(Mapped(FakeDir(c.kind)), present) << c.kind;
    EXPECT_EQ(bridge->RunCapabilityCommands(nullptr, caps.Get(), printer_), c.capabilityResult) << c.kind;
    bridge.reset();
    EXPECT_FALSE(Mapped(FakeDir(c.kind))) << c.kind;
    EXPECT_EQ(Marks(ticket.Get()), c.ticketMarks) << c.kind;
    EXPECT_EQ(Marks(caps.Get()), c.capabilityMarks) << c.kind;
    VARIANT_BOOL preserve = VARIANT_FALSE;
    ticket->get_preserveWhiteSpace(&preserve);
    EXPECT_EQ(preserve, c.preserveWhiteSpace) << c.kind;
  }
}

TEST(RenderPluginBridge, LibraryPathIsNeverCut) {
  {
    DriverDirectory dir("/opt/driver");
    EXPECT_EQ(testing::Utf8(RenderPluginLibraryPath()), "/opt/driver\\3\\ZEMRAW_G.dll");
  }
  // A directory that leaves no room for the rest gives no path at all.
  DriverDirectory dir("/" + std::string(250, 'd'));
  EXPECT_EQ(RenderPluginLibraryPath(), u"");
}

// The printer's list: two shared watermarks and one of the user's own.
TEST_F(RenderPluginBridgeTest, RefreshesTheSelectedWatermarkFromThePrintersList) {
  SetWatermarkTexts(true, 1, u"Draft", u"DRAFT", 'a');
  SetWatermarkTexts(true, 2, u"Secret", u"SECRET", 'b');
  SetWatermarkTexts(false, 1, u"Mine", u"MINE", 'c');
  SetCount(u"WMInfoCnt", 2, true);
  SetCount(u"WMInfoCnt", 1, false);
  struct Case {
    const char* name;
    uint16_t selected;
    std::u16string keptTitle, keptText;
    uint16_t selectedAfter;
    std::u16string titleAfter;
    bool written;  // the record's bytes changed
  } cases[] = {
      {"other texts are replaced", 1, u"Old", u"OLD", 1, u"Secret", true},
      {"the user's own list follows the shared one", 2, u"Old", u"OLD", 2, u"Mine", true},
      {"a number past the list reads record 0", 3, u"Old", u"OLD", 0, u"Draft", true},
      {"the same texts leave the record alone", 1, u"Secret", u"SECRET", 1, u"Secret", false},
  };
  for (const Case& c : cases) {
    Record r;
    r.Select(c.selected);
    r.SetTitleAndText(c.keptTitle, c.keptText);
    r.Seal();
    const OEMDEV before = r.s;
    DEVOBJ device{};
    device.hPrinter = printer_;
    device.pOEMDM = &r.s;
    EXPECT_EQ(RenderPluginBridge().RefreshWatermarkRecord(device), S_OK) << c.name;
    EXPECT_EQ(r.Selected(), c.selectedAfter) << c.name;
    EXPECT_EQ(r.Title(), c.titleAfter) << c.name;
    EXPECT_EQ(std::memcmp(&before, &r.s, sizeof(OEMDEV)) != 0, c.written) << c.name;
    EXPECT_EQ(r.s.dwChecksum, ComputeSettingsChecksum(&r.s)) << c.name;
  }
  // The user's complete order puts their own watermark first.
  for (int i = 0; i < 3; ++i) {
    BYTE order[kWatermarkOrderSize] = {};
    const DWORD shared = i == 0 ? 0 : 1;
    std::memcpy(order + 32, &shared, 4);
    SetUser(u"WMOrder", u"WMOrder0" + W(std::to_string(i)), REG_BINARY, order, sizeof(order));
  }
  Record r;
  r.SetTitleAndText(u"Draft", u"DRAFT");
  r.Seal();
  DEVOBJ device{};
  device.hPrinter = printer_;
  device.pOEMDM = &r.s;
  EXPECT_EQ(RenderPluginBridge().RefreshWatermarkRecord(device), S_OK);
  EXPECT_EQ(r.Title(), u"Mine");
}

// Without a printer, settings or a list there is nothing to take: the kept
// watermark stays (a printer without watermarks does not wipe it), and only
// a number past the list is reset.
TEST_F(RenderPluginBridgeTest, WithoutAListTheKeptWatermarkStays) {
  Record r;
  r.Select(4);
  r.SetTitleAndText(u"Kept", u"KEPT");
  r.Seal();
  DEVOBJ device{};
  device.pOEMDM = &r.s;
  EXPECT_EQ(RenderPluginBridge().RefreshWatermarkRecord(device), S_OK);  // no printer
  EXPECT_EQ(r.Selected(), 4);
  device.hPrinter = printer_;
  device.pOEMDM = nullptr;
  EXPECT_EQ(RenderPluginBridge().RefreshWatermarkRecord(device), S_OK);  // no settings
  device.pOEMDM = &r.s;
  EXPECT_EQ(RenderPluginBridge().RefreshWatermarkRecord(device), S_OK);
  EXPECT_EQ(r.Selected(), 0);
  EXPECT_EQ(r.Title(), u"Kept");
  EXPECT_EQ(r.s.dwChecksum, ComputeSettingsChecksum(&r.s));
}

// The ticket commands refresh the watermark with or without the library.
TEST_F(RenderPluginBridgeTest, TicketCommandsRefreshTheWatermarkWithoutTheLibrary) {
  SetWatermarkTexts(true, 1, u"Draft", u"DRAFT");
  SetCount(u"WMInfoCnt", 1, true);
  for (const char* kind : {"none", "whole"}) {
    DriverDirectory dir(FakeDir(kind));
    Record r;
    r.SetTitleAndText(u"Old", u"OLD");
    r.Seal();
    ComRef<IXMLDOMDocument2> ticket = testing::LoadDoc(testing::Ticket(u""));
    EXPECT_EQ(RenderPluginBridge().RunTicketCommands(0, &r.devmode, 0, &r.s, ticket.Get(), printer_), S_OK);
    EXPECT_EQ(r.Title(), u"Draft") << kind;
    EXPECT_EQ(r.s.dwChecksum, ComputeSettingsChecksum(&r.s)) << kind;
  }
}

// The provider runs the ticket bridge ahead of its own writers and the
// capabilities bridge ahead of the model's capabilities.
TEST_F(RenderPluginBridgeTest, ProviderRunsTheBridges) {
  DriverDirectory dir(FakeDir("whole"));
  const std::u16string package = W(ZEMRA_PACKAGE_DIR);
  ComRef<IPrintTicketProvider> p(new PrintTicketProvider(
      std::make_unique<DeviceModel>((package + u"/ZEMRAW_D.WRB").c_str()), package + u"/ZEMRAW_M.WRB"));
  DWORD options = 0;
  INT count = 0;
  BSTR* names = nullptr;
  ASSERT_EQ(p->BindPrinter(printer_, 1, &options, &count, &names), S_OK);
  SysFreeString(names[0]);
  CoTaskMemFree(names);

  Record r;
  r.s.nOrientation = 1;
  r.Seal();
  ComRef<IXMLDOMDocument2> ticket = testing::LoadDoc(testing::Ticket(u""));
  ASSERT_EQ(p->ConvertDevModeToPrintTicket(sizeof(DEVMODEW), &r.devmode, sizeof(OEMDEV), &r.s, ticket.Get()), S_OK);
  EXPECT_EQ(Marks(ticket.Get()), (std::vector<std::string>{
                                     "DeletePrintTicket",
                                     "OutputPJL_StartCommand flags=0 printer devmode settings state-zero"}));
  EXPECT_NE(testing::XmlOf(ticket.Get()).find("ns0000:PageQZdmPaperOrientation"), std::string::npos);

  ComRef<IXMLDOMDocument2> caps;
  ASSERT_EQ(CreateEmptyCapabilities(caps.Out()), S_OK);
  ASSERT_EQ(p->CompletePrintCapabilities(nullptr, caps.Get()), S_OK);
  EXPECT_EQ(Marks(caps.Get()), (std::vector<std::string>{"DeleteCapabilities", "OutputPC_StartCommand printer"}));
  EXPECT_NE(testing::XmlOf(caps.Get()).find("ns0000:PageQZdmPaperSize"), std::string::npos);
  // The plug-in goes with the provider.
  EXPECT_TRUE(Mapped(FakeDir("whole")));
  p.Reset();
  EXPECT_FALSE(Mapped(FakeDir("whole")));
}

}  // namespace
}  // namespace zemra::ptprov
