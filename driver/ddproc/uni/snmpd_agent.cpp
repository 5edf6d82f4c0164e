#include "snmpd_agent.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "udp_responder.h"

extern char** environ;

namespace {

// Runs ARGV and answers its exit status and standard output.
int Run(const std::vector<std::string>& argv, std::string* out) {
  std::string cmd;
  for (const std::string& a : argv) cmd += "'" + a + "' ";
  cmd += "2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[512];
  size_t n;
  out->clear();
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

SnmpdAgent::SnmpdAgent(const std::string& confTemplate) {
  char tmpl[] = "/tmp/zemra-snmpd-XXXXXX";
  if (!mkdtemp(tmpl)) return;
  dir_ = tmpl;
  std::ifstream in(confTemplate);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string conf = ss.str();
  port_ = FreeUdpPort();
  for (size_t at; (at = conf.find("@PORT@")) != std::string::npos;) conf.replace(at, 6, std::to_string(port_));
  const std::string confPath = dir_ + "/snmpd.conf";
  std::ofstream(confPath) << conf;
  const std::string log = dir_ + "/snmpd.log";
  std::vector<std::string> args = {"/usr/sbin/snmpd", "-f", "-Lf", log, "-C", "-c", confPath, "-m", "", "-M", dir_,
                                   "-p", dir_ + "/snmpd.pid"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return;
  pid_ = pid;
  // Ready when it answers a GET; each try waits at most 200 ms.
  for (int tries = 0; tries < 50 && !ready_; ++tries) {
    std::string out;
    ready_ = Run({"snmpget", "-v1", "-c", "tessel", "-t", "0.2", "-r", "0", "-m", "", host(), ".1.3.6.1.2.1.1.2.0"},
                 &out) == 0;
    int st;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {  // the agent ended
      pid_ = -1;
      break;
    }
  }
}

SnmpdAgent::~SnmpdAgent() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int st;
    waitpid(pid_, &st, 0);
  }
  if (!dir_.empty()) {
    std::string out;
    Run({"rm", "-rf", dir_}, &out);
  }
}

std::string SnmpdAgent::host() const { return std::string("127.0.0.1:").append(std::to_string(port_)); }

std::string SnmpdAgent::Get(const std::string& oid) const {
  std::string out;
  if (Run({"snmpget", "-v1", "-c", "tessel", "-t", "1", "-r", "1", "-m", "", "-Oqvn", host(), oid}, &out) != 0)
    return "";
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}
