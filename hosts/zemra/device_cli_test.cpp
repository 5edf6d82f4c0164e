// zemra device, run as a subprocess against a temporary store whose driver
// directory is the package folder, talking to the device simulator (its web
// service) and to snmpd (its SNMP agent) on loopback.
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "device_sim.h"
#include "snmpd_agent.h"
#include "stored_cipher.h"

namespace {

std::string Hex(const BYTE* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) std::snprintf(b, sizeof b, "%02X", p[i]), s += b;
  return s;
}

struct Result {
  int code;
  std::string out;
};

class DeviceCli : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zemra-device-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Result Run(const std::string& args, const std::string& env = "") {
    std::string cmd = env + " ZEMRA_STORE='" + dir_ + "/store.db' ZEMRA_DRIVER_DIR='" + ZEMRA_PACKAGE_DIR + "' '" +
                      ZEMRA_TOOLS_DIR + "/zemra' " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = p ? pclose(p) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
  }
  // A printer of the sample PostScript driver at ADDRESS.
  void AddPrinter(const std::string& name, const std::string& address) {
    Result r = Run("printer add " + name + " --port '" + address + "' --driver-dir '" + ZEMRA_PACKAGE_DIR + "'");
    ASSERT_EQ(r.code, 0) << r.out;
  }
  void Trust(const std::string& printer, const devsim::DeviceSim& sim) {
    Result r = Run("printer data set " + printer + " DeviceServiceCertificate " + sim.fingerprint());
    ASSERT_EQ(r.code, 0) << r.out;
  }
  static bool Has(const Result& r, const std::string& text) { return r.out.find(text) != std::string::npos; }
  std::string dir_;
};

// check: what the device's web service answered, and when it could not be
// talked to, why: its certificate is not trusted, it does not answer in
// time, it refuses the driver.
TEST_F(DeviceCli, CheckSaysWhatTheDeviceAnsweredOrWhyNot) {
  devsim::DeviceSim sim;
  AddPrinter("Front", sim.address());
  Result r = Run("device Front check");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_TRUE(Has(r, "address: " + sim.address())) << r.out;
  EXPECT_TRUE(Has(r, "error: The printer's certificate is not trusted.")) << r.out;
  EXPECT_TRUE(Has(r, "detail: CertificateNotTrusted")) << r.out;

  Trust("Front", sim);
  r = Run("device Front check");
  EXPECT_EQ(r.code, 0) << r.out;
  for (const std::string& line :
       {"web service: port " + std::to_string(sim.port()) + ", TLS, the device verified, access over TLS",
        std::string("authentication: Device"), std::string("account track: None"),
        std::string("authentication server 2: Main"), std::string("authentication server 5: Backup")})
    EXPECT_TRUE(Has(r, line)) << line << "\n" << r.out;

  sim.SetSilent(true);
  r = Run("device Front check", "ZEMRA_DEVICE_DEADLINE_MS=300");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_TRUE(Has(r, "error: The printer did not answer in time.")) << r.out;
  sim.SetSilent(false);

  sim.refused = true;
  r = Run("device Front check");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_TRUE(Has(r, "error: The printer refused this driver.")) << r.out;

  EXPECT_EQ(Run("device Front ask").code, 2);
  EXPECT_EQ(Run("device Front").code, 2);
  r = Run("device Nobody check");
  EXPECT_EQ(r.code, 1) << r.out;
}

// login: the user's stored credentials, checked by the device over TLS;
// the device's answer is told, no password is printed. The device
// authenticates users (its capability says so, whatever the printer kept
// when it was set up): the stored user's name goes with the login.
TEST_F(DeviceCli, LoginChecksTheStoredUser) {
  devsim::DeviceSim sim;
  AddPrinter("Front", sim.address());
  Trust("Front", sim);
  const std::string key = "'Software\\ORVENTA\\ORVENTA Sample Color PS\\Front\\Authentication'";
  ASSERT_EQ(Run("user set " + key + " UserType 1 --type dword").code, 0);
  ASSERT_EQ(Run("user set " + key + " UserName alice").code, 0);
  Result r = Run("device Front login");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_TRUE(Has(r, "user: alice")) << r.out;
  // The device's answer, in the model's words, and its detail.
  EXPECT_TRUE(Has(r, "result: The password is not correct.")) << r.out;
  EXPECT_TRUE(Has(r, "detail: AuthIllegalPassword")) << r.out;
  ASSERT_FALSE(sim.Log().empty());
  size_t logins = 0;
  for (const auto& e : sim.Log())
    if (e.op == "login") {
      ++logins;
      EXPECT_TRUE(e.tls);
      EXPECT_EQ(e.user, "alice");
      EXPECT_FALSE(e.passwordOk);
    }
  EXPECT_EQ(logins, 1u);

  // The password as an earlier release stored it (under the package's key
  // id 1) is still read: the device takes it.
  BYTE stored[81] = {};
  std::memcpy(stored, sim.password.c_str(), sim.password.size());
  const cipher::CipherConfig earlier = {cipher::kModeAes, 1, 0};
  const DWORD n = cipher::EncryptPassword(earlier, nullptr, stored, sizeof stored);
  ASSERT_GT(n, 0u);
  ASSERT_EQ(Run("user set " + key + " UserPass " + Hex(stored, n) + " --type binary").code, 0);
  r = Run("device Front login");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_FALSE(Has(r, sim.password)) << r.out;
  logins = 0;
  for (const auto& e : sim.Log()) {
    if (e.op == "login" && ++logins == 2) {
      EXPECT_TRUE(e.passwordOk);
    }
  }
  EXPECT_EQ(logins, 2u);
}

// The document sheet of a printer whose settings come from the device asks
// the device how it authenticates as it opens, and keeps the answers for
// its dialogs. With the sample model's own authentication settings the
// Basic page's authentication dialog offers Verify.
TEST_F(DeviceCli, TheDocumentSheetAsksTheDeviceAsItOpens) {
  devsim::DeviceSim sim;
  AddPrinter("Front", sim.address());
  Trust("Front", sim);
  sim.ClearLog();
  Result r = Run("sheet Front");
  EXPECT_EQ(r.code, 0) << r.out;
  const auto asked = [&](const std::string& op) {
    const auto ops = sim.Ops();
    return std::find(ops.begin(), ops.end(), op) != ops.end();
  };
  EXPECT_TRUE(asked("configurationCheck"));
  EXPECT_TRUE(asked("authCapability"));
  // Verify (2177) is there and enabled: pressing it as a setting is refused
  // as a button's, not as a control the dialog does not offer.
  r = Run("sheet Front --dialog 2170 --set 2177=On");
  EXPECT_TRUE(Has(r, "2177 is a button, not a setting")) << r.out;
  EXPECT_FALSE(Has(r, "disabled")) << r.out;
}

// options: the installed options the device reports over SNMP are the
// printer's device settings, stored (when the printer was set up, with its
// automatic acquisition on, or now).
TEST_F(DeviceCli, OptionsComeFromTheDevice) {
  SnmpdAgent agent(ZEMRA_SNMPD_DEVICE_CONF);
  ASSERT_TRUE(agent.ok()) << "snmpd did not start";
  AddPrinter("Front", agent.address());
  Result r = Run("device Front options");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(Has(r, "OpHDD: EnaOpHDD\n")) << r.out;
  EXPECT_TRUE(Has(r, "OpMachine: M45C\n")) << r.out;
  EXPECT_FALSE(Has(r, "OpFixSecurePrint")) << "an option the model offers no value of: " << r.out;
  // The device's answers are what is stored: asked again, nothing changes.
  r = Run("device Front options");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(Has(r, "OpHDD: EnaOpHDD\n")) << r.out;
  EXPECT_TRUE(Has(r, "unchanged: the printer's device settings")) << r.out;
}

}  // namespace
