// The XPS print pipeline host: reads an .xps package, runs a chain of filter
// libraries on it, each filter on its own thread with a bounded part queue
// between neighbouring stages, and writes the parts that come out of the last
// stage as a new .xps package.
//
// The host hands every filter an inter-filter communicator (its reader and
// writer), the job's property bag ("PrinterName", "PerUserPrintTicket",
// "PrinterHandle", "PrintJobId", "UserSecurityToken") and a manager control.
// A filter that fails, or asks for a shutdown, ends the job with its HRESULT;
// the output is then not written (nothing is left at the output path).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plat/com.h"
#include "plat/xpsfilter.h"

namespace xpspipe {

// One stage of the chain: the filter library (a full path) and the class
// identifier of its filter.
struct FilterSpec {
  std::string name;  // for messages
  std::u16string library;
  CLSID clsid{};
};

// What a job may write unless its options say otherwise: this allowance plus
// this many times the bytes of the input package's parts, counted before
// compression. A job adds tickets, pages and resources of its own to its
// input, even a ticket for every page, but does not grow it by orders of
// magnitude; one that would (a ticket of a large payload written again for
// every part) ends with XPS_E_OUTPUT_TOO_LARGE and writes nothing.
inline constexpr uint64_t kOutputAllowance = 64ull << 20;
inline constexpr uint64_t kOutputPerInputByte = 32;

struct JobOptions {
  std::string input;   // .xps to read
  std::string output;  // .xps to write
  std::vector<FilterSpec> filters;
  // The user's default print ticket (XML text); empty gives a ticket
  // without features.
  std::string userTicket;
  // The job's print ticket (XML text) for a package whose document sequence
  // carries none, as the spooler gives every job the ticket of its
  // printer's settings; empty: such a sequence stays without a ticket.
  std::string jobTicket;
  std::u16string printerName = u"XPS Printer";
  HANDLE printerHandle = nullptr;  // an open spooler handle, or none
  DWORD jobId = 0;
  HANDLE userToken = nullptr;
  // Parts that may wait between two stages.
  size_t queueCapacity = 8;
  // The most the job may write, in bytes of its parts before compression (no
  // part a filter writes may be larger either); 0 gives the default above.
  uint64_t maxOutputBytes = 0;
};

struct JobReport {
  HRESULT result = E_FAIL;
  // What each filter reported through its manager control.
  std::vector<int> filterFinished;
  std::vector<HRESULT> shutdownRequests;  // in arrival order
  int pagesWritten = 0;
  // What the filters told the user, "<filter>: <text>", in arrival order.
  std::vector<std::string> notes;
};

class Pipeline {
 public:
  explicit Pipeline(JobOptions options);
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Runs the job to its end. S_OK when the output package was written.
  HRESULT Run(JobReport* report = nullptr);
  // Ends the job from another thread: the filters are shut down and the job
  // ends with E_PRINT_CANCELLED. A cancel that comes before Run ends the
  // job as soon as it starts.
  void Cancel();

  struct Job;

 private:
  JobOptions options_;
  std::mutex mu_;
  Job* running_ = nullptr;
  bool cancelled_ = false;
};

// The package's filters by their short names ("addpt", "cleanup", "layout",
// "formc", "formp", "black", "blank", "pattern"), found in `driverDir`.
bool PackageFilter(const std::string& name, const std::u16string& driverDir, FilterSpec* spec);

// The text of an HRESULT the host reports, with the code: "not found
// (0x80070490)", "The system cannot find the path specified. (0x80070003)";
// a code nobody here knows is an "unknown error (0x...)".
std::string DescribeResult(HRESULT hr);

}  // namespace xpspipe
