// The print-ticket provider as the print system drives it: created through
// the Vista kit's UI plug-in (ZEMRAW_C.DLL) by its class factory, bound to a
// printer of the sample driver, asked for tickets, capabilities and
// conversions again and again on the DEVMODE the driver keeps, with the
// packaged rendering plug-in in the driver directory's folder "3".
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/credential_store.h"
#include "oemdev.h"
#include "plat/com.h"
#include "plat/spooler.h"
#include "print_ticket_provider.h"
#include "ptprov_test_util.h"
#include "store/temp_store.h"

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

  plat::testing::TempStore store_;
  HANDLE printer_ = nullptr;
  HMODULE module_ = nullptr;
  IPrintTicketProvider* provider_ = nullptr;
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

}  // namespace
}  // namespace zemra::ptprov
