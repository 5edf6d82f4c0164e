// zemra ticket caps, get and set, run as subprocesses against a temporary
// store whose driver directory is the package folder: the documents they
// print are judged by xmllint and the structural checker, and the settings a
// ticket stores are read back through the driver by zemra printer settings.
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

struct Result {
  int code;
  std::string out;
};

class TicketCli : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zemra-ticket-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Result Run(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = p ? pclose(p) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
  }
  Result Zemra(const std::string& args) {
    return Run("ZEMRA_STORE='" + dir_ + (std::string("/store.db' ZEMRA_DRIVER_DIR='") + ZEMRA_PACKAGE_DIR + "' '" + ZEMRA_TOOLS_DIR + "/zemra' ") + args + " 2>&1");
  }
  // Writes a file in the test's folder and gives its path.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string file = dir_ + "/" + name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  void Judge(const std::string& xml) {
    const std::string file = Write("judged.xml", xml);
    Result lint = Run("xmllint --noout --nonet '" + file + "' 2>&1");
    EXPECT_EQ(lint.code, 0) << lint.out;
    Result check = Run((std::string(ZEMRA_PYTHON) + " " + ZEMRA_PTPROV_TESTDATA + "/check_ticket.py '") + file +
                       "' http://schemas.orventa.com/windows/printing/printschema/Devmode 2>&1");
    EXPECT_EQ(check.code, 0) << check.out;
  }
  std::string Settings(const std::string& printer) {
    Result r = Zemra("printer settings " + printer + " --show");
    EXPECT_EQ(r.code, 0) << r.out;
    return r.out;
  }
  std::string dir_;
};

// The option a ticket gives a private feature.
std::string OptionOf(const std::string& ticket, const std::string& feature) {
  std::smatch m;
  std::regex re("<psf:Feature name=\"ns0000:" + feature + "\"><psf:Option name=\"ns0000:([^\"]*)\"");
  return std::regex_search(ticket, m, re) ? m[1].str() : std::string();
}

// The ticket with a feature's option replaced.
std::string WithOption(std::string ticket, const std::string& feature, const std::string& option) {
  const std::string head = "<psf:Feature name=\"ns0000:" + feature + "\"><psf:Option name=\"ns0000:";
  const size_t at = ticket.find(head);
  if (at == std::string::npos) return ticket;
  const size_t from = at + head.size();
  ticket.replace(from, ticket.find('"', from) - from, option);
  return ticket;
}


TEST_F(TicketCli, GetPrintsAJudgedTicketThatSetTakesBackUnchanged) {
  ASSERT_EQ(Zemra((std::string("printer add Office --driver-dir '") + ZEMRA_PACKAGE_DIR + "'")).code, 0);
  // No shared watermarks (here and in the round trips below): the sheet
  // would take the first one into the settings' watermark record, which the
  // stored defaults predate.
  ASSERT_EQ(Zemra("printer data set Office WMInfoCnt 0 --type dword").code, 0);
  Result r = Zemra("ticket get Office");
  ASSERT_EQ(r.code, 0) << r.out;
  Judge(r.out);
  EXPECT_EQ(OptionOf(r.out, "PageQZdmNin1"), "OFF");
  EXPECT_EQ(OptionOf(r.out, "PageQZdmPaperOrientation"), "Portrait");
  const std::string before = Settings("Office");
  Result set = Zemra("ticket set Office '" + Write("t.xml", r.out) + "'");
  ASSERT_EQ(set.code, 0) << set.out;
  EXPECT_NE(set.out.find("validation: valid"), std::string::npos) << set.out;
  EXPECT_EQ(Settings("Office"), before);
  EXPECT_EQ(Zemra("ticket get Office").out, r.out);
  EXPECT_EQ(Zemra("ticket get Nobody").code, 1);
  EXPECT_EQ(Zemra("ticket set Office").code, 2);
}

// Settings changed on one printer, carried by its ticket to a second one:
// both printers then hold the same settings.
TEST_F(TicketCli, SettingsSurviveTheTripThroughATicket) {
  ASSERT_EQ(Zemra((std::string("printer add Office --driver-dir '") + ZEMRA_PACKAGE_DIR + "'")).code, 0);
  ASSERT_EQ(Zemra((std::string("printer add Copy --driver-dir '") + ZEMRA_PACKAGE_DIR + "'")).code, 0);
  for (const char* printer : {"Office", "Copy"}) {
    ASSERT_EQ(Zemra(std::string("printer data set ") + printer + " WMInfoCnt 0 --type dword").code, 0);
  }
  const std::vector<std::string> table = {
      "--set bNup=1 --set nNup=3",
      "--set nOrientation=2 --set nCopies=5",
      "--set bNup=1 --set nNup=2 --set bNupBorder_ui=1",
  };
  for (const std::string& sets : table) {
    SCOPED_TRACE(sets);
    Result changed = Zemra("printer settings Office " + sets);
    ASSERT_EQ(changed.code, 0) << changed.out;
    Result ticket = Zemra("ticket get Office");
    ASSERT_EQ(ticket.code, 0) << ticket.out;
    Judge(ticket.out);
    Result set = Zemra("ticket set Copy '" + Write("t.xml", ticket.out) + "'");
    ASSERT_EQ(set.code, 0) << set.out;
    EXPECT_EQ(Settings("Copy"), Settings("Office"));
    // The same ticket, but for the printer it names.
    std::string same = ticket.out;
    const std::string name = ">Office</psf:Value>";
    ASSERT_NE(same.find(name), std::string::npos);
    same.replace(same.find(name), name.size(), ">Copy</psf:Value>");
    EXPECT_EQ(Zemra("ticket get Copy").out, same);
  }
}

TEST_F(TicketCli, NupChangedThroughATicket) {
  ASSERT_EQ(Zemra((std::string("printer add Office --driver-dir '") + ZEMRA_PACKAGE_DIR + "'")).code, 0);
  std::string ticket = Zemra("ticket get Office").out;
  ticket = WithOption(WithOption(ticket, "PageQZdmNin1", "ON"), "PageQZdmNin1Type", "4in1");
  Result set = Zemra("ticket set Office '" + Write("nup.xml", ticket) + "'");
  ASSERT_EQ(set.code, 0) << set.out;
  const std::string s = Settings("Office");
  EXPECT_NE(s.find("\nbNup=1\n"), std::string::npos) << s;
  const std::string after = Zemra("ticket get Office").out;
  EXPECT_EQ(OptionOf(after, "PageQZdmNin1"), "ON");
  EXPECT_EQ(OptionOf(after, "PageQZdmNin1Type"), "4in1");
}

// Tickets that are refused leave the stored settings as they were; names of
// other namespaces and private names the model does not offer are ignored.
// Tickets that are no print ticket the printer can read, or that try to
// exhaust the reader, are refused whole and store nothing.
TEST_F(TicketCli, HostileTicketsAreRefusedWhole) {
  ASSERT_EQ(Zemra((std::string("printer add Office --driver-dir '") + ZEMRA_PACKAGE_DIR + "'")).code, 0);
  const std::string good = Zemra("ticket get Office").out;
  const std::string nup = WithOption(good, "PageQZdmNin1", "ON");
  const size_t end = nup.rfind("</psf:PrintTicket>");
  ASSERT_NE(end, std::string::npos);
  auto before = [&](const std::string& extra) { return nup.substr(0, end) + extra + nup.substr(end); };
  const std::string secret = Write("secret.txt", "42");
  const std::string root = "<psf:PrintTicket xmlns:psf='http://schemas.microsoft.com/windows/2003/08/printing/"
                           "printschemaframework' version='1'>";
  std::string huge = root;
  while (huge.size() < (10u << 20)) huge += "<psf:Feature name='x'/>";
  huge += "</psf:PrintTicket>";
  std::string deep = root;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  std::string laughs = "<?xml version='1.0'?><!DOCTYPE t [<!ENTITY a 'aaaaaaaaaa'>";
  for (char c = 'b'; c <= 'j'; ++c) {
    laughs += std::string("<!ENTITY ") + c + " '";
    for (int k = 0; k < 10; ++k) laughs += std::string("&") + char(c - 1) + ";";
    laughs += "'>";
  }
  laughs += "]>" + root + "<psf:Feature name='x'>&j;</psf:Feature></psf:PrintTicket>";
  struct Case {
    const char* what;
    std::string ticket;
    const char* reason;  // in the message
  };
  const std::vector<Case> refused = {
      {"not XML", nup.substr(0, nup.size() / 2), "not well-formed"},
      {"not a ticket", "<PrintTicket/>", "not a print ticket"},
      {"external entity", "<?xml version='1.0'?><!DOCTYPE t [<!ENTITY s SYSTEM 'file://" + secret +
                              "'>]>" + nup.substr(nup.find("<psf:PrintTicket")), "not well-formed"},
      {"entity expansion", laughs, "not well-formed"},
      {"duplicate feature", before("<psf:Feature name=\"ns0000:PageQZdmNin1\"><psf:Option name=\"ns0000:OFF\"/>"
                                   "</psf:Feature>"), "twice"},
      {"10 MB of elements", huge, "larger than"},
      {"100,000 elements deep", deep, "not well-formed"},
  };
  const std::string stored = Settings("Office");
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    Result r = Zemra("ticket set Office '" + Write("bad.xml", c.ticket) + "'");
    EXPECT_EQ(r.code, 1) << r.out.substr(0, 2000);
    EXPECT_NE(r.out.find("nothing was stored"), std::string::npos) << r.out.substr(0, 2000);
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out.substr(0, 2000);
    EXPECT_EQ(r.out.find("42"), std::string::npos) << "the entity's file was read";
    EXPECT_EQ(Settings("Office"), stored);
  }
}

// A ticket with one bad item among good ones: the printer takes the rest
// (landscape here), keeps its setting for that item, names it and reports
// the ticket's conflicts as resolved. Names of other namespaces are not
// the printer's and are left alone; a name resolves by the namespace its
// prefix stands for where it is written, whatever the prefix.
TEST_F(TicketCli, EachBadItemIsResolvedAloneAndTheRestTaken) {
  ASSERT_EQ(Zemra((std::string("printer add Office --driver-dir '") + ZEMRA_PACKAGE_DIR + "'")).code, 0);
  const std::string good = Zemra("ticket get Office").out;
  const std::string landscape = WithOption(good, "PageQZdmPaperOrientation", "Landscape");
  ASSERT_NE(landscape, good);
  const size_t end = landscape.rfind("</psf:PrintTicket>");
  auto with = [&](const std::string& extra) { return landscape.substr(0, end) + extra + landscape.substr(end); };
  auto copiesAs = [&](const std::string& value) {
    const std::string head = "<psf:ParameterInit name=\"ns0000:PageQZdmCopiesRef\">";
    std::string t = landscape;
    const size_t at = t.find(head);
    const size_t close = t.find("</psf:ParameterInit>", at);
    return t.replace(at + head.size(), close - at - head.size(), value);
  };
  const std::string dm = "http://schemas.orventa.com/windows/printing/printschema/Devmode";
  struct Case {
    const char* what;
    std::string ticket;
    const char* line;     // in the report; null: none but the validation's
    bool valid;           // "validation: valid"
    const char* setting;  // as zemra printer settings shows it afterwards
  };
  const std::vector<Case> table = {
      {"an option the printer does not offer", WithOption(landscape, "PageQZdmScaling", "Huge"),
       "conflict resolved: PageQZdmScaling (Huge -> Auto", false, "bScaleAuto=1"},
      {"private copies out of range", copiesAs("<psf:Value xsi:type=\"xsd:integer\">10000</psf:Value>"),
       "conflict resolved: PageQZdmCopies (10000 -> 1", false, "nCopies=1"},
      {"copies of mixed content", copiesAs("<psf:Value xsi:type=\"xsd:integer\">3<b>4</b></psf:Value>"),
       "conflict resolved: PageQZdmCopies ( -> 1: its value holds elements", false, "nCopies=1"},
      {"a name the printer does not know", with("<psf:Feature name=\"ns0000:PageQZdmNoSuchThing\"><psf:Option "
                                                "name=\"ns0000:ON\"/></psf:Feature>"),
       "not taken: PageQZdmNoSuchThing (the printer does not offer it)", false, "nCopies=1"},
      {"another namespace under the private prefix",
       with("<psf:Feature xmlns:ns0000=\"urn:evil\" name=\"ns0000:PageQZdmRotate180\"><psf:Option "
            "name=\"ns0000:ON\"/></psf:Feature>"),
       nullptr, true, "bRotate180=0"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Zemra("ticket set Office '" + Write("good.xml", good) + "'").code, 0);
    Result r = Zemra("ticket set Office '" + Write("one.xml", c.ticket) + "'");
    ASSERT_EQ(r.code, 0) << r.out;
    if (c.line) {
      EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    }
    EXPECT_NE(r.out.find(c.valid ? "validation: valid" : "validation: conflicts resolved"), std::string::npos) << r.out;
    const std::string s = Settings("Office");
    EXPECT_NE(s.find("\nnOrientation=2\n"), std::string::npos) << "the rest of the ticket was taken";
    EXPECT_NE(s.find(std::string("\n") + c.setting + "\n"), std::string::npos) << s;
  }
  // The private namespace declared on the Feature itself, and the framework
  // as the default namespace of a ticket: read as any other ticket.
  const std::vector<std::pair<const char*, std::string>> spelled = {
      {"declared on the Feature",
       WithOption(good, "PageQZdmRotate180", "DROP").replace(
           good.find("<psf:Feature name=\"ns0000:PageQZdmRotate180\">"), 0,
           "<psf:Feature xmlns:p=\"" + dm + "\" name=\"p:PageQZdmRotate180\"><psf:Option name=\"p:ON\"/></psf:Feature>")},
      {"the framework as the default namespace",
       "<PrintTicket xmlns=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" xmlns:p=\"" +
           dm + "\" version=\"1\"><Feature name=\"p:PageQZdmRotate180\"><Option name=\"p:ON\"/></Feature></PrintTicket>"},
  };
  for (const auto& [what, ticket] : spelled) {
    SCOPED_TRACE(what);
    ASSERT_EQ(Zemra("ticket set Office '" + Write("good.xml", good) + "'").code, 0);
    std::string t = ticket;
    // The ticket's own feature of that name leaves it (a name given twice is refused).
    const std::string own = "<psf:Feature name=\"ns0000:PageQZdmRotate180\"><psf:Option name=\"ns0000:DROP\"/></psf:Feature>";
    if (const size_t at = t.find(own); at != std::string::npos) t.erase(at, own.size());
    Result r = Zemra("ticket set Office '" + Write("spelled.xml", t) + "'");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(Settings("Office").find("\nbRotate180=1\n"), std::string::npos) << r.out;
  }
}

// A sub-feature stands inside the Feature of the feature it belongs to, as
// the XPS filters read it (N-up's type inside N-up), never at the top.
TEST_F(TicketCli, SubFeaturesNestInsideTheirFeature) {
  ASSERT_EQ(Zemra((std::string("printer add Office --driver-dir '") + ZEMRA_PACKAGE_DIR + "'")).code, 0);
  ASSERT_EQ(Zemra("printer data set Office WMInfoCnt 0 --type dword").code, 0);
  ASSERT_EQ(Zemra("printer settings Office --set bNup=1 --set nNup=3 --set bNupBorder_ui=1").code, 0);
  Result r = Zemra("ticket get Office");
  ASSERT_EQ(r.code, 0) << r.out;
  Judge(r.out);
  const std::string file = Write("nested.xml", r.out);
  auto count = [&](const std::string& path) {
    Result x = Run("xmllint --nonet --xpath 'count(" + path + ")' '" + file + "' 2>&1");
    EXPECT_EQ(x.code, 0) << x.out;
    while (!x.out.empty() && x.out.back() == '\n') x.out.pop_back();
    return x.out;
  };
  auto feature = [](const std::string& name) {
    return "*[local-name()=\"Feature\" and @name=\"ns0000:" + name + "\"]";
  };
  const std::vector<std::pair<std::string, std::string>> nested = {
      {"PageQZdmNin1", "PageQZdmNin1Type"},
      {"PageQZdmNin1", "PageQZdmNin1Border"},
      {"PageQZdmNin1Border", "PageQZdmNin1BorderType"},
      {"PageQZdmScaling", "PageQZdmScalingScale"},
  };
  for (const auto& [parent, child] : nested) {
    SCOPED_TRACE(child);
    EXPECT_EQ(count("//" + feature(parent) + "/" + feature(child)), "1");
    EXPECT_EQ(count("/*/" + feature(child)), "0");
    EXPECT_EQ(count("//" + feature(child)), "1");
  }
  EXPECT_EQ(count("/*/" + feature("PageQZdmNin1")), "1");
  // Read back from the nested form, the settings stay as they are.
  const std::string before = Settings("Office");
  Result set = Zemra("ticket set Office '" + file + "'");
  ASSERT_EQ(set.code, 0) << set.out;
  EXPECT_EQ(Settings("Office"), before);
}

// The features written for the XPS filters alone: collation as the
// settings say, the resolution the filters render at; a ticket carrying them
// is taken back without complaint.
TEST_F(TicketCli, FilterControlFeatures) {
  ASSERT_EQ(Zemra((std::string("printer add Office --driver-dir '") + ZEMRA_PACKAGE_DIR + "'")).code, 0);
  for (const std::string collate : {"0", "1"}) {
    SCOPED_TRACE(collate);
    ASSERT_EQ(Zemra("printer settings Office --set bCollate=" + collate).code, 0);
    Result r = Zemra("ticket get Office");
    ASSERT_EQ(r.code, 0) << r.out;
    Judge(r.out);
    EXPECT_EQ(OptionOf(r.out, "JobQZdmCollateForFilter"), collate == "1" ? "CollateOn" : "CollateOff");
    EXPECT_EQ(OptionOf(r.out, "JobQZdmPrintQualityResolutionForFilter"), "600dpi");
    // The automatic binding goes to the filters as the edge the job binds
    // on: the long edge of a portrait page.
    EXPECT_EQ(OptionOf(r.out, "PageQZdmBindingForFilter"), "Left");
    Result set = Zemra("ticket set Office '" + Write("t.xml", r.out) + "'");
    ASSERT_EQ(set.code, 0) << set.out;
    EXPECT_EQ(set.out.find("ignored"), std::string::npos) << set.out;
  }
  Result caps = Zemra("ticket caps Office");
  ASSERT_EQ(caps.code, 0);
  EXPECT_NE(caps.out.find("<psf:Feature name=\"ns0000:JobQZdmPrintQualityResolutionForFilter\">"), std::string::npos);
  EXPECT_NE(caps.out.find("<psf:Option name=\"ns0000:96dpi\"/>"), std::string::npos);
}

// A password never travels in a ticket: none is written, while one a ticket
// gives is still taken into the settings.
TEST_F(TicketCli, PasswordsAreTakenButNeverWritten) {
  ASSERT_EQ(Zemra((std::string("printer add Office --driver-dir '") + ZEMRA_PACKAGE_DIR + "'")).code, 0);
  const std::string good = Zemra("ticket get Office").out;
  const size_t end = good.rfind("</psf:PrintTicket>");
  ASSERT_NE(end, std::string::npos);
  const std::string name = "ns0000:JobQZdmAuthenticationServerExpenseCodePasswordText";
  const std::string withPassword =
      good.substr(0, end) + "<psf:Feature name=\"" + name + "\"><psf:ParameterRef name=\"" + name +
      "Ref\"/></psf:Feature><psf:ParameterInit name=\"" + name +
      "Ref\"><psf:Value xsi:type=\"xsd:string\">Pw4Expense9</psf:Value></psf:ParameterInit>" + good.substr(end);
  Result set = Zemra("ticket set Office '" + Write("pw.xml", withPassword) + "'");
  ASSERT_EQ(set.code, 0) << set.out;
  // Taken: the stored settings hold it (the store and its journal).
  Result stored = Run("cat '" + dir_ + "/store.db'* | grep -q -a Pw4Expense9");
  EXPECT_EQ(stored.code, 0) << "the password was not stored";
  // Never written.
  Result r = Zemra("ticket get Office");
  ASSERT_EQ(r.code, 0) << r.out;
  Judge(r.out);
  EXPECT_EQ(r.out.find("Pw4Expense9"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("ExpenseCodePasswordText"), std::string::npos) << r.out;
}

// A ticket whose public features an application changed while the private
// ones still hold the old choices: the public choices are taken, through
// the command file's mapping rows.
TEST_F(TicketCli, PublicFeaturesOverTheStalePrivateOnes) {
  ASSERT_EQ(Zemra((std::string("printer add Office --driver-dir '") + ZEMRA_PACKAGE_DIR + "'")).code, 0);
  const std::string good = Zemra("ticket get Office").out;
  const size_t end = good.rfind("</psf:PrintTicket>");
  ASSERT_NE(end, std::string::npos);
  auto feature = [](const std::string& f, const std::string& o) {
    return "<psf:Feature name=\"psk:" + f + "\"><psf:Option name=\"psk:" + o + "\"/></psf:Feature>";
  };
  struct Case {
    std::string publicPart;
    std::string setting;  // as zemra printer settings shows it
    const char* resolved;  // the private feature the public one changed; null: none
  };
  const std::vector<Case> table = {
      {feature("PageOrientation", "Landscape"), "nOrientation=2", "PageQZdmPaperOrientation (Portrait -> Landscape)"},
      {feature("DocumentCollate", "Collated"), "bCollate=1", "JobQZdmCollate (CollateOff -> CollateOn)"},
      // The sample model lays booklets out in the driver: the public duplex
      // is then left to the private features.
      {feature("JobDuplexAllDocumentsContiguously", "TwoSidedLongEdge"), "nDuplex=1", nullptr},
      {"<psf:Feature name=\"psk:PageResolution\"><psf:Option><psf:ScoredProperty name=\"psk:ResolutionX\">"
       "<psf:Value xsi:type=\"xsd:integer\">600</psf:Value></psf:ScoredProperty><psf:ScoredProperty "
       "name=\"psk:ResolutionY\"><psf:Value xsi:type=\"xsd:integer\">600</psf:Value></psf:ScoredProperty>"
       "</psf:Option></psf:Feature>",
       "byResolution=4", "JobQZdmPrintQualityResolution (1200dpi_3 -> 600dpi8bit)"},
      {"<psf:ParameterInit name=\"psk:JobCopiesAllDocuments\"><psf:Value xsi:type=\"xsd:integer\">3</psf:Value>"
       "</psf:ParameterInit>",
       "nCopies=3", "PageQZdmCopies (1 -> 3)"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.setting);
    const std::string ticket = good.substr(0, end) + c.publicPart + good.substr(end);
    Judge(ticket);
    Result set = Zemra("ticket set Office '" + Write("public.xml", ticket) + "'");
    ASSERT_EQ(set.code, 0) << set.out;
    if (c.resolved) {
      EXPECT_NE(set.out.find(std::string("conflict resolved: ") + c.resolved), std::string::npos) << set.out;
    }
    else EXPECT_EQ(set.out.find("conflict resolved"), std::string::npos) << set.out;
    EXPECT_NE(Settings("Office").find("\n" + c.setting + "\n"), std::string::npos) << Settings("Office");
    // The printer's own ticket brings the settings back.
    ASSERT_EQ(Zemra("ticket set Office '" + Write("good.xml", good) + "'").code, 0);
  }
}

// A ticket whose public and private orientation disagree: the public
// choice is taken and the answer reports the conflict as resolved; a pair
// that agrees is valid as it stands.
TEST_F(TicketCli, AConflictingPairIsResolvedAndReported) {
  ASSERT_EQ(Zemra((std::string("printer add Office --driver-dir '") + ZEMRA_PACKAGE_DIR + "'")).code, 0);
  const std::string good = Zemra("ticket get Office").out;
  ASSERT_EQ(OptionOf(good, "PageQZdmPaperOrientation"), "Portrait");
  const size_t end = good.rfind("</psf:PrintTicket>");
  ASSERT_NE(end, std::string::npos);
  auto withPublic = [&](const std::string& option) {
    return good.substr(0, end) + "<psf:Feature name=\"psk:PageOrientation\"><psf:Option name=\"psk:" + option +
           "\"/></psf:Feature>" + good.substr(end);
  };
  Result agree = Zemra("ticket set Office '" + Write("agree.xml", withPublic("Portrait")) + "'");
  ASSERT_EQ(agree.code, 0) << agree.out;
  EXPECT_NE(agree.out.find("validation: valid"), std::string::npos) << agree.out;
  EXPECT_EQ(agree.out.find("conflict"), std::string::npos) << agree.out;

  Result conflict = Zemra("ticket set Office '" + Write("conflict.xml", withPublic("Landscape")) + "'");
  ASSERT_EQ(conflict.code, 0) << conflict.out;
  EXPECT_NE(conflict.out.find("conflict resolved: PageQZdmPaperOrientation"), std::string::npos) << conflict.out;
  EXPECT_NE(conflict.out.find("validation: conflicts resolved"), std::string::npos) << conflict.out;
  EXPECT_NE(Settings("Office").find("\nnOrientation=2\n"), std::string::npos);
  EXPECT_EQ(OptionOf(Zemra("ticket get Office").out, "PageQZdmPaperOrientation"), "Landscape");
}

// An XPS document of `pages` pages, each with a dark square, made by a
// small script so the test needs no sample file.
std::string MakeXps(const std::string& dir, int pages) {
  const std::string path = dir + "/in.xps";
  const std::string script = dir + "/mkxps.py";
  std::ofstream(script) << R"PY(import sys, zipfile
pages = int(sys.argv[2])
types = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
         '<Default Extension="fdseq" ContentType="application/vnd.ms-package.xps-fixeddocumentsequence+xml"/>'
         '<Default Extension="fdoc" ContentType="application/vnd.ms-package.xps-fixeddocument+xml"/>'
         '<Default Extension="fpage" ContentType="application/vnd.ms-package.xps-fixedpage+xml"/></Types>')
rels = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="R0" Type="http://schemas.microsoft.com/xps/2005/06/fixedrepresentation" Target="/FixedDocumentSequence.fdseq"/></Relationships>')
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', types)
    z.writestr('_rels/.rels', rels)
    z.writestr('FixedDocumentSequence.fdseq', '<FixedDocumentSequence xmlns="http://schemas.microsoft.com/xps/2005/06"><DocumentReference Source="/d.fdoc"/></FixedDocumentSequence>')
    z.writestr('d.fdoc', '<FixedDocument xmlns="http://schemas.microsoft.com/xps/2005/06">' + ''.join('<PageContent Source="/p%d.fpage"/>' % i for i in range(1, pages + 1)) + '</FixedDocument>')
    for i in range(1, pages + 1):
        z.writestr('p%d.fpage' % i, '<FixedPage xmlns="http://schemas.microsoft.com/xps/2005/06" xml:lang="en-US" Width="816" Height="1056"><Path Data="M 100,100 L 300,100 L 300,300 Z" Fill="#FF000000"/></FixedPage>')
)PY";
  EXPECT_EQ(std::system((ZEMRA_PYTHON " '" + script + "' '" + path + "' " + std::to_string(pages)).c_str()), 0);
  return path;
}

// A full disk under the output package is named in the failure, and no part
// of the package is left there. The disk is a 2 MB one in a private mount
// namespace, filled up before the job.
TEST_F(TicketCli, XpsOutputOnAFullDiskIsNamed) {
  if (std::system("unshare -Urm true 2>/dev/null") != 0) GTEST_SKIP() << "no private mount namespace here";
  const std::string in = MakeXps(dir_, 3), small = dir_ + "/small";
  std::filesystem::create_directory(small);
  std::ofstream(dir_ + "/full.sh") << "mount -t tmpfs -o size=2m tmpfs '" << small << "' || exit 9\n"
                                   << "head -c 3000000 /dev/zero > '" << small << "/fill' 2>/dev/null\n"
                                   << "ZEMRA_STORE='" << dir_ << "/store.db' '" << ZEMRA_TOOLS_DIR
                                   << "/zemra' xps --filters cleanup '" << in << "' '" << small << "/out.xps'\n"
                                   << "echo \"xps=$?\"; ls -A '" << small << "'\n";
  Result r = Run("unshare -Urm sh '" + dir_ + "/full.sh' 2>&1");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("out.xps: the disk holding " + small + " is full"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("xps=1\nfill\n"), std::string::npos) << r.out;
}

// An application's ticket of public features only.
std::string PublicTicket(const std::string& body) {
  return "<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
         "xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
         "version=\"1\">" + body + "</psf:PrintTicket>";
}
std::string PublicNup(int pages) {
  return PublicTicket("<psf:Feature name=\"psk:JobNUpAllDocumentsContiguously\"><psf:Feature "
                      "name=\"psk:PresentationDirection\"><psf:Option name=\"psk:RightBottom\"/></psf:Feature>"
                      "<psf:Option><psf:ScoredProperty name=\"psk:PagesPerSheet\"><psf:Value xsi:type=\"xsd:integer\">" +
                      std::to_string(pages) + "</psf:Value></psf:ScoredProperty></psf:Option></psf:Feature>");
}

// zemra xps --printer: the printer's stored settings, as its ticket, drive
// the layout filter; the sheets are counted by rendering them.
TEST_F(TicketCli, XpsJobsFollowThePrintersSettings) {
  ASSERT_EQ(Zemra((std::string("printer add Office --driver-dir '") + ZEMRA_PACKAGE_DIR + "'")).code, 0);
  const std::string in = MakeXps(dir_, 5);
  struct Case {
    std::string sets;     // zemra printer settings
    std::string printer;  // --printer, or none
    int sheets;
  };
  const std::vector<Case> table = {
      {"--set bNup=0", "--printer Office", 5},
      {"--set bNup=1 --set nNup=1", "--printer Office", 3},  // 2-up
      {"--set bNup=1 --set nNup=2", "--printer Office", 2},  // 4-up
      {"--set bNup=1 --set nNup=2", "", 5},                  // no printer: no ticket
  };
  int run = 0;
  for (const Case& c : table) {
    SCOPED_TRACE(c.sets + " " + c.printer);
    ASSERT_EQ(Zemra("printer settings Office " + c.sets).code, 0);
    const std::string out = dir_ + "/out" + std::to_string(++run) + ".xps";
    Result r = Zemra("xps --filters layout " + c.printer + " '" + in + "' '" + out + "'");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find(std::to_string(c.sheets) + " pages\n"), std::string::npos) << r.out;
    const std::string png = dir_ + "/png" + std::to_string(run);
    std::filesystem::create_directory(png);
    Result render = Run("xpstopng -r 12 '" + out + "' '" + png + "/p' 2>&1");
    ASSERT_EQ(render.code, 0) << render.out;
    EXPECT_EQ(render.out, "");
    int rendered = 0;
    for (const auto& f : std::filesystem::directory_iterator(png)) rendered += f.path().extension() == ".png";
    EXPECT_EQ(rendered, c.sheets);
  }
  EXPECT_NE(Zemra("xps --filters layout --printer Nobody '" + in + "' '" + dir_ + "/x.xps'").code, 0);

  // A ticket given with --ticket is the job's: with the printer it goes
  // through the driver's provider, without one as it is; the user hears
  // when no filter acted on it.
  ASSERT_EQ(Zemra("printer settings Office --set bNup=1 --set nNup=1").code, 0);
  const std::string twoUp = Write("nup.xml", Zemra("ticket get Office").out);
  ASSERT_EQ(Zemra("printer settings Office --set bNup=0").code, 0);
  const std::string none =
      Write("none.xml", PublicTicket("<psf:Feature name=\"psk:DocumentCollate\"><psf:Option name=\"psk:Collated\"/>"
                                     "</psf:Feature>"));
  // Public keywords as an application writes them become the driver's own.
  const std::string public2 = Write("public2.xml", PublicNup(2)), public4 = Write("public4.xml", PublicNup(4));
  const std::string booklet = Write(
      "booklet.xml", PublicTicket("<psf:Feature name=\"psk:JobBindAllDocuments\"><psf:Option name=\"psk:Booklet\"/>"
                                  "</psf:Feature>"));
  struct TicketCase {
    std::string args;
    int sheets;
    bool unused;
  } tickets[] = {{"--printer Office --ticket '" + twoUp + "'", 3, false},
                 {"--ticket '" + twoUp + "'", 3, false},
                 {"--ticket '" + none + "'", 5, true},
                 {"--printer Office --ticket '" + public2 + "'", 3, false},
                 {"--printer Office --ticket '" + public4 + "'", 2, false},
                 {"--printer Office --ticket '" + booklet + "'", 4, false},
                 {"--ticket '" + public2 + "'", 5, true}};
  for (const TicketCase& c : tickets) {
    SCOPED_TRACE(c.args);
    Result r = Zemra("xps --filters layout " + c.args + " '" + in + "' '" + dir_ + "/t.xps'");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find(std::to_string(c.sheets) + " pages\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("no filter acted on the ticket") != std::string::npos, c.unused) << r.out;
  }
}

// An image shift chosen through a ticket reaches the page: rendered by
// Ghostscript, the printed job has its ink one inch further right and half
// an inch lower than the same page printed before the ticket was taken.
TEST_F(TicketCli, ImageShiftFromATicketMovesThePrintedPage) {
  ASSERT_EQ(Zemra((std::string("printer add Office --driver-dir '") + ZEMRA_PACKAGE_DIR + "'")).code, 0);
  ASSERT_EQ(Zemra("printer data set Office WMInfoCnt 0 --type dword").code, 0);
  const std::string ps = Write("box.ps", "%!PS\n0 setgray 200 300 100 100 rectfill showpage\n");
  const std::string pdf = dir_ + "/box.pdf";
  ASSERT_EQ(Run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile='" + pdf + "' '" + ps + "' 2>&1").code,
            0);
  // Ghostscript's ink box of the job's page, in points.
  auto printedInk = [&](const std::string& name) {
    Result r = Zemra("print Office '" + pdf + "'");
    EXPECT_EQ(r.code, 0) << r.out;
    const std::string job = dir_ + "/" + name + ".ps";
    EXPECT_EQ(Zemra("job show Office " + r.out.substr(0, r.out.find('\n')) + " --raw > '" + job + "'").code, 0);
    Result box = Run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox '" + job + "' 2>&1");
    EXPECT_EQ(box.code, 0) << box.out;
    std::vector<double> b(4, -1);
    const size_t at = box.out.find("%%HiResBoundingBox:");
    if (at != std::string::npos) std::sscanf(box.out.c_str() + at + 19, "%lf %lf %lf %lf", &b[0], &b[1], &b[2], &b[3]);
    return b;
  };
  const std::vector<double> plain = printedInk("plain");
  ASSERT_GT(plain[2] - plain[0], 50) << "the box is printed";

  Result got = Zemra("ticket get Office");
  ASSERT_EQ(got.code, 0) << got.out;
  auto withValue = [](std::string t, const std::string& parameter, int value) {
    const std::string head = "<psf:ParameterInit name=\"ns0000:" + parameter + "Ref\">";
    const size_t at = t.find(head);
    EXPECT_NE(at, std::string::npos) << parameter;
    if (at == std::string::npos) return t;
    const size_t from = t.find('>', t.find("<psf:Value", at)) + 1;
    return t.replace(from, t.find('<', from) - from, std::to_string(value));
  };
  std::string ticket = WithOption(got.out, "PageQZdmImageShift", "ON");
  ticket = withValue(ticket, "PageQZdmImageShiftLengthFrontHorizontal", 1000);
  ticket = withValue(ticket, "PageQZdmImageShiftLengthFrontVertical", 500);
  Result set = Zemra("ticket set Office '" + Write("shift.xml", ticket) + "'");
  ASSERT_EQ(set.code, 0) << set.out;
  const std::vector<double> shifted = printedInk("shifted");
  // The driver shifted the page: the job does not ask the device to shift
  // it once more.
  std::ifstream job(dir_ + "/shifted.ps", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(job)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find("@PJL SET IMAGESHIFT"), std::string::npos);
  EXPECT_NEAR(shifted[0] - plain[0], 72, 1.5);
  EXPECT_NEAR(shifted[2] - plain[2], 72, 1.5);
  EXPECT_NEAR(shifted[1] - plain[1], -36, 1.5);
  EXPECT_NEAR(shifted[3] - plain[3], -36, 1.5);
}

TEST_F(TicketCli, CapsPrintsAJudgedDocument) {
  ASSERT_EQ(Zemra((std::string("printer add Office --driver-dir '") + ZEMRA_PACKAGE_DIR + "'")).code, 0);
  Result r = Zemra("ticket caps Office");
  ASSERT_EQ(r.code, 0) << r.out;
  const std::string file = dir_ + "/caps.xml";
  std::ofstream(file) << r.out;
  Result lint = Run("xmllint --noout --nonet '" + file + "' 2>&1");
  EXPECT_EQ(lint.code, 0) << lint.out;
  Result check = Run((std::string(ZEMRA_PYTHON) + " " + ZEMRA_PTPROV_TESTDATA + "/check_ticket.py '") + file +
                     "' http://schemas.orventa.com/windows/printing/printschema/Devmode 2>&1");
  EXPECT_EQ(check.code, 0) << check.out;
  EXPECT_NE(r.out.find("ns0000:PageQZdmPaperSize"), std::string::npos);

  EXPECT_EQ(Zemra("ticket caps Nobody").code, 1);
  EXPECT_EQ(Zemra("ticket").code, 2);
  EXPECT_EQ(Zemra("ticket caps").code, 2);
}

}  // namespace
