#include <gtest/gtest.h>

#include <cstdlib>

#include "plat/settings.h"
#include "plat/spooler.h"
#include "store/temp_store.h"
#include "xps_test_package.h"

using namespace xpstest;

namespace {

std::string Read(const plat::xps::PackageReader& r, const std::string& part) {
  std::string s;
  EXPECT_EQ(r.ReadPart(part, &s), S_OK) << part;
  return s;
}

const char kJobBody[] =
    "<psf:Feature name=\"qzdm:JobQZdmJobNameMode\"><psf:Option name=\"qzdm:Auto\"/></psf:Feature>"
    "<psf:Property name=\"psk:JobName\"><psf:Value xsi:type=\"xsd:string\">Old name</psf:Value></psf:Property>"
    "<psf:Feature name=\"psk:JobDuplexAllDocumentsContiguously\"><psf:Option name=\"psk:OneSided\"/>"
    "<psf:Feature name=\"qzdm:JobQZdmInner\"><psf:Option name=\"qzdm:ON\"/></psf:Feature></psf:Feature>"
    "<psf:Feature name=\"qz:PageDuplex\"><psf:Option name=\"qz:OneSided\"/></psf:Feature>"
    "<psf:ParameterInit name=\"qzdm:JobQZdmChapterText\"><psf:Value xsi:type=\"xsd:string\">1,3</psf:Value>"
    "</psf:ParameterInit>";

std::string Property(const std::string& name, const std::string& value) {
  return "<psf:Property name=\"qzdm:" + name + "\"><psf:Value xsi:type=\"xsd:string\">" + value +
         "</psf:Value></psf:Property>";
}

// A store with one printer, and a spool job whose document name the filter
// writes into the ticket.
class CleanUp : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::settings::SetAdministrator(true);
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    std::u16string driver = u"ORVENTA Sample Color PS";
    di.pName = driver.data();
    std::u16string path = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR);
    di.pDriverPath = path.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W pi{};
    std::u16string name = u"Office", port = u"IP_192.0.2.10";
    pi.pPrinterName = name.data();
    pi.pDriverName = driver.data();
    pi.pPortName = port.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
    PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(u"Office", &printer_, &d));
    std::u16string doc = u"A&B <1>", type = u"XPS_PASS";
    DOC_INFO_1W info{doc.data(), nullptr, type.data()};
    jobId_ = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(jobId_, 0u);
  }
  void TearDown() override {
    AbortPrinter(printer_);
    ClosePrinter(printer_);
  }

  HRESULT Run(const JobSpec& spec, bool withJob = true, const std::vector<std::string>& filters = {"cleanup"}) {
    std::string in = (dir_.path() / "in.xps").string();
    EXPECT_EQ(BuildPackage(in, spec), S_OK);
    xpspipe::JobOptions o = Job(in, Out(), filters);
    if (withJob) {
      o.printerHandle = printer_;
      o.jobId = jobId_;
    }
    return xpspipe::Pipeline(o).Run();
  }
  std::string Out() const { return (dir_.path() / "out.xps").string(); }

  plat::testing::TempStore store_;
  TempDir dir_;
  HANDLE printer_ = nullptr;
  DWORD jobId_ = 0;
};

TEST_F(CleanUp, RemovesPrivateItemsFromEveryTicket) {
  JobSpec spec{Ticket(kJobBody + Property("QZdmX", "y")),
               {{Ticket("<psf:Feature name=\"qzdm:PageQZdmNin1\"><psf:Option name=\"qzdm:ON\"/></psf:Feature>"),
                 {{Ticket("<psf:Feature name=\"psk:PageOrientation\"><psf:Option name=\"psk:Portrait\"/>"
                          "</psf:Feature>")},
                  {""}}}}};
  ASSERT_EQ(Run(spec), S_OK);
  CheckWithOutsideTools(dir_, Out());
  plat::xps::PackageReader r;
  ASSERT_EQ(r.Open(Out()), S_OK);
  const auto& info = r.Info();
  std::string job = Read(r, info.sequenceTicket);
  EXPECT_EQ(job.find("\"qzdm:"), std::string::npos) << job;
  EXPECT_EQ(job.find("JobQZdmInner"), std::string::npos);  // nested in a keyword feature
  EXPECT_NE(job.find("psk:JobDuplexAllDocumentsContiguously"), std::string::npos);
  EXPECT_NE(job.find("qz:PageDuplex"), std::string::npos);
  // The job name is the spooler's document name, escaped once, last.
  EXPECT_EQ(job.find("Old name"), std::string::npos);
  size_t name = job.find("A&amp;B &lt;1&gt;");
  ASSERT_NE(name, std::string::npos) << job;
  EXPECT_GT(name, job.find("qz:PageDuplex"));
  std::string doc = Read(r, info.documents[0].ticket);
  EXPECT_EQ(doc.find("PageQZdmNin1"), std::string::npos);
  // A page ticket with keyword features only is written again, unchanged in content.
  ASSERT_EQ(info.documents[0].pages.size(), 2u);
  std::string page = Read(r, info.documents[0].pages[0].ticket);
  EXPECT_NE(page.find("psk:Portrait"), std::string::npos);
  EXPECT_NE(info.documents[0].pages[0].ticket.find("QZCleanUp_PT_"), std::string::npos);
  EXPECT_TRUE(info.documents[0].pages[1].ticket.empty());
}

TEST_F(CleanUp, SwitchAndNameMode) {
  struct Case {
    std::string extra;  // added to the job ticket
    bool cleaned;
    const char* jobName;
  } cases[] = {
      {Property("QZdmDeletePageQZdm", "disable"), false, "Old name"},
      {Property("QZdmDeletePageQZdm", "DISABLED"), true, "A&amp;B"},
      {"<psf:Feature name=\"qzdm:JobQZdmCustom\"/>", true, "A&amp;B"},
  };
  for (const Case& c : cases) {
    JobSpec spec{Ticket(kJobBody + c.extra),
                 {{Ticket("<psf:Feature name=\"qzdm:PageQZdmNin1\"><psf:Option name=\"qzdm:ON\"/></psf:Feature>"),
                   {{""}}}}};
    ASSERT_EQ(Run(spec), S_OK);
    plat::xps::PackageReader r;
    ASSERT_EQ(r.Open(Out()), S_OK);
    std::string job = Read(r, r.Info().sequenceTicket);
    std::string doc = Read(r, r.Info().documents[0].ticket);
    EXPECT_EQ(doc.find("PageQZdmNin1") == std::string::npos, c.cleaned) << c.extra;
    EXPECT_NE(job.find(c.jobName), std::string::npos) << c.extra << job;
  }
  // A custom job name stays; so does the name of a ticket without private items.
  std::string custom = kJobBody;
  custom.replace(custom.find("qzdm:Auto"), 9, "qzdm:Custom");
  std::string plain = "<psf:Property name=\"psk:JobName\"><psf:Value xsi:type=\"xsd:string\">Old name</psf:Value>"
                      "</psf:Property>";
  for (const std::string& body : {custom, plain}) {
    ASSERT_EQ(Run(JobSpec{Ticket(body), {{"", {{""}}}}}), S_OK);
    plat::xps::PackageReader r;
    ASSERT_EQ(r.Open(Out()), S_OK);
    std::string job = Read(r, r.Info().sequenceTicket);
    EXPECT_NE(job.find("Old name"), std::string::npos);
    EXPECT_EQ(job.find("A&amp;B"), std::string::npos);
  }
}

TEST_F(CleanUp, WithoutASpoolJobTheNameStays) {
  ASSERT_EQ(Run(JobSpec{Ticket(kJobBody), {{"", {{""}}}}}, false), S_OK);
  plat::xps::PackageReader r;
  ASSERT_EQ(r.Open(Out()), S_OK);
  std::string job = Read(r, r.Info().sequenceTicket);
  EXPECT_NE(job.find("Old name"), std::string::npos);
  EXPECT_EQ(job.find("JobQZdmJobNameMode"), std::string::npos);
}

TEST_F(CleanUp, DamagedTicketsEndTheJob) {
  std::string broken = std::string(kTicketHead) + "<psf:Feature name=\"qzdm:X\">";
  JobSpec cases[] = {
      {Ticket(kJobBody), {{"", {{broken}}}}},
      {broken, {{"", {{""}}}}},
      {Ticket(kJobBody), {{"<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x>&e;</x>", {{""}}}}},
  };
  for (const JobSpec& spec : cases) {
    EXPECT_TRUE(FAILED(Run(spec)));
    EXPECT_FALSE(fs::exists(Out()));
  }
}

// White space between the elements of a ticket is not copied: a job ticket
// padded with 140 KB of blanks, handed to every page by the add-print-ticket
// filter, comes out of the clean-up small on every page, while a value made
// of blanks keeps them.
TEST_F(CleanUp, TicketsDoNotCarryWhiteSpacePadding) {
  std::string padding;
  for (int i = 0; i < 3500; ++i) padding += i % 3 ? " \t\r\n   \t  " : "\n";
  std::string body = padding + "<psf:Feature name=\"psk:PageOrientation\">" + padding +
                     "<psf:Option name=\"psk:Portrait\"/>" + padding + "</psf:Feature>" + padding +
                     "<psf:Property name=\"psk:JobComment\"><psf:Value xsi:type=\"xsd:string\">  \t </psf:Value>"
                     "</psf:Property>" + padding +
                     "<psf:Feature name=\"qzdm:PageQZdmNin1\"><psf:Option name=\"qzdm:ON\"/></psf:Feature>" + padding;
  ASSERT_GT(body.size(), 140000u);
  JobSpec spec{Ticket(body), {{"", {{""}, {""}, {""}}}}};
  ASSERT_EQ(Run(spec, true, {"addpt", "cleanup"}), S_OK);
  plat::xps::PackageReader r;
  ASSERT_EQ(r.Open(Out()), S_OK);
  const auto& info = r.Info();
  ASSERT_EQ(info.documents.size(), 1u);
  ASSERT_EQ(info.documents[0].pages.size(), 3u);
  std::vector<std::string> tickets = {info.sequenceTicket, info.documents[0].ticket};
  for (const auto& page : info.documents[0].pages) tickets.push_back(page.ticket);
  for (const std::string& part : tickets) {
    ASSERT_FALSE(part.empty());
    std::string t = Read(r, part);
    EXPECT_LT(t.size(), 2000u) << part;
    EXPECT_NE(t.find("psk:Portrait"), std::string::npos) << part;
    EXPECT_NE(t.find(">  \t </psf:Value>"), std::string::npos) << part << t;
    EXPECT_EQ(t.find("PageQZdmNin1"), std::string::npos) << part;
  }
}

}  // namespace
