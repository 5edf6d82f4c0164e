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
    return Run("ZEMRA_STORE='" + dir_ + "/store.db' ZEMRA_DRIVER_DIR='" ZEMRA_PACKAGE_DIR "' '" ZEMRA_TOOLS_DIR
               "/zemra' " + args + " 2>&1");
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
    Result check = Run(ZEMRA_PYTHON " " ZEMRA_PTPROV_TESTDATA "/check_ticket.py '" + file +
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

// The ticket with a parameter's value replaced.
std::string WithParameter(std::string ticket, const std::string& name, const std::string& value) {
  const std::string head = "<psf:ParameterInit name=\"ns0000:" + name + "Ref\"><psf:Value xsi:type=\"xsd:integer\">";
  const size_t at = ticket.find(head);
  if (at == std::string::npos) return ticket;
  const size_t from = at + head.size();
  ticket.replace(from, ticket.find('<', from) - from, value);
  return ticket;
}

TEST_F(TicketCli, GetPrintsAJudgedTicketThatSetTakesBackUnchanged) {
  ASSERT_EQ(Zemra("printer add Office --driver-dir '" ZEMRA_PACKAGE_DIR "'").code, 0);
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
  ASSERT_EQ(Zemra("printer add Office --driver-dir '" ZEMRA_PACKAGE_DIR "'").code, 0);
  ASSERT_EQ(Zemra("printer add Copy --driver-dir '" ZEMRA_PACKAGE_DIR "'").code, 0);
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
    EXPECT_EQ(Zemra("ticket get Copy").out, ticket.out);
  }
}

TEST_F(TicketCli, NupChangedThroughATicket) {
  ASSERT_EQ(Zemra("printer add Office --driver-dir '" ZEMRA_PACKAGE_DIR "'").code, 0);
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
TEST_F(TicketCli, BadTicketsAreRefusedAndStoreNothing) {
  ASSERT_EQ(Zemra("printer add Office --driver-dir '" ZEMRA_PACKAGE_DIR "'").code, 0);
  const std::string good = Zemra("ticket get Office").out;
  const std::string nup = WithOption(good, "PageQZdmNin1", "ON");
  const size_t end = nup.rfind("</psf:PrintTicket>");
  ASSERT_NE(end, std::string::npos);
  auto before = [&](const std::string& extra) { return nup.substr(0, end) + extra + nup.substr(end); };
  const std::string secret = Write("secret.txt", "42");
  std::string huge = "<psf:PrintTicket xmlns:psf='http://schemas.microsoft.com/windows/2003/08/printing/"
                     "printschemaframework' version='1'>";
  while (huge.size() < (10u << 20)) huge += "<psf:Feature name='x'/>";
  huge += "</psf:PrintTicket>";
  struct Case {
    const char* what;
    std::string ticket;
    const char* reason;  // in the message
  };
  const std::vector<Case> refused = {
      {"not XML", nup.substr(0, nup.size() / 2), "not well-formed"},
      {"not a ticket", "<PrintTicket/>", "not a print ticket"},
      {"external entity", "<?xml version='1.0'?><!DOCTYPE t [<!ENTITY s SYSTEM 'file://" + secret +
                              "'>]>" + nup.substr(nup.find("<psf:PrintTicket")), "DTD"},
      {"duplicate feature", before("<psf:Feature name=\"ns0000:PageQZdmNin1\"><psf:Option name=\"ns0000:OFF\"/>"
                                   "</psf:Feature>"), "twice"},
      {"option not offered", WithOption(nup, "PageQZdmNin1Type", "5in1"), "does not offer 5in1"},
      {"value out of range", WithParameter(nup, "PageQZdmCopies", "100000"), "outside"},
      {"10 MB of elements", huge, "larger than"},
  };
  const std::string stored = Settings("Office");
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    Result r = Zemra("ticket set Office '" + Write("bad.xml", c.ticket) + "'");
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("nothing was stored"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
    EXPECT_EQ(Settings("Office"), stored);
  }
  // A foreign namespace's feature and an unknown private name are ignored.
  Result r = Zemra("ticket set Office '" +
                   Write("extra.xml", before("<psf:Feature name=\"ns0000:PageQZdmNoSuchThing\"><psf:Option "
                                             "name=\"ns0000:ON\"/></psf:Feature><psf:Feature xmlns:o=\"urn:other\" "
                                             "name=\"o:PageQZdmNin1\"><psf:Option name=\"o:X\"/></psf:Feature>")) +
                   "'");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("ignored: PageQZdmNoSuchThing"), std::string::npos) << r.out;
  EXPECT_NE(Settings("Office").find("\nbNup=1\n"), std::string::npos);
}

TEST_F(TicketCli, CapsPrintsAJudgedDocument) {
  ASSERT_EQ(Zemra("printer add Office --driver-dir '" ZEMRA_PACKAGE_DIR "'").code, 0);
  Result r = Zemra("ticket caps Office");
  ASSERT_EQ(r.code, 0) << r.out;
  const std::string file = dir_ + "/caps.xml";
  std::ofstream(file) << r.out;
  Result lint = Run("xmllint --noout --nonet '" + file + "' 2>&1");
  EXPECT_EQ(lint.code, 0) << lint.out;
  Result check = Run(ZEMRA_PYTHON " " ZEMRA_PTPROV_TESTDATA "/check_ticket.py '" + file +
                     "' http://schemas.orventa.com/windows/printing/printschema/Devmode 2>&1");
  EXPECT_EQ(check.code, 0) << check.out;
  EXPECT_NE(r.out.find("ns0000:PageQZdmPaperSize"), std::string::npos);

  EXPECT_EQ(Zemra("ticket caps Nobody").code, 1);
  EXPECT_EQ(Zemra("ticket").code, 2);
  EXPECT_EQ(Zemra("ticket caps").code, 2);
}

}  // namespace
