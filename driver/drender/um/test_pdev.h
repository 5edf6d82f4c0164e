// A render device for tests: a valid record with settings, a job output
// block and a capture stream, and a spooler stand-in that keeps the bytes.
#pragma once

#include <memory>
#include <vector>

#include "render_pdev.h"
#include "xl_output.h"

struct TestPdev {
  TestPdev();
  ~TestPdev();
  RenderPdev* operator->() { return pdev; }
  RenderPdev* get() { return pdev; }

  // The bytes recorded in the capture stream since the last call; the
  // stream is emptied.
  std::vector<BYTE> Take();

  RenderPdev* pdev;
  std::vector<BYTE> block;
};

// The spooler stand-in: WritePrinter appends here.
struct SpoolerCapture {
  SpoolerCapture();
  ~SpoolerCapture();
  std::vector<BYTE> bytes;
  int calls = 0;
  int failAfterCalls = -1;  // fail the call with this index (0-based); -1 never
  int zeroBytesFrom = -1;   // from this call on, accept nothing
  JobOutputWriter previous;
};
