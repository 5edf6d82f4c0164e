// The render side's own pieces: the DSC split, the PostScript string
// escaping of user texts, and Ghostscript's refusal of a document.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "render_host.h"

namespace {

TEST(RenderHost, SplitsDscAtItsStructureComments) {
  const std::string text =
      "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%BeginProlog\n/p 1 def\n%%EndProlog\n"
      "%%BeginSetup\n/s 2 def\n%%EndSetup\n%%Page: 1 1\nA\n%%Page: 2 2\nB\n%%Trailer\nend\n%%EOF\n";
  psdriver::DscDocument doc;
  ASSERT_TRUE(psdriver::SplitDsc(text, &doc));
  EXPECT_EQ(doc.prolog, "/p 1 def\n");
  EXPECT_EQ(doc.setup, "/s 2 def\n");
  ASSERT_EQ(doc.pages.size(), 2u);
  EXPECT_EQ(doc.pages[0], "A\n");
  EXPECT_EQ(doc.pages[1], "B\n");
  EXPECT_EQ(doc.trailer, "end\n");
  EXPECT_FALSE(psdriver::SplitDsc("%!PS\n/x 1 def\n", &doc));
}

TEST(RenderHost, EscapesUserTextForAPostScriptString) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"plain", "plain"},
      {u"a(b)c", "a\\(b\\)c"},
      {u"back\\slash", "back\\\\slash"},
      {u"line\r\nfeed", "line\\015\\012feed"},
      {u"\x1b%-12345X", "\\033%-12345X"},
      {u"caf\u00e9", "caf\\351"},
  };
  for (const Case& c : cases) EXPECT_EQ(psdriver::EscapePsString(c.in), c.out);
}

TEST(RenderHost, UnreadableDocumentGivesGhostscriptsMessage) {
  char tmpl[] = "/tmp/zemra-render-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string bad = std::string(tmpl) + "/bad.ps";
  std::ofstream(bad) << "%!PS\nthisisnotanoperator\n";
  std::string ps, error;
  EXPECT_FALSE(psdriver::ConvertWithGhostscript("gs", bad, &ps, &error));
  EXPECT_NE(error.find("undefined"), std::string::npos) << error;
  std::filesystem::remove_all(tmpl);
}

// A document that never ends is stopped at the time limit, or as soon as the
// job is cancelled, with the reason; the interpreter does not run on.
TEST(RenderHost, EndlessDocumentIsStoppedByTheLimitOrACancel) {
  char tmpl[] = "/tmp/zemra-render-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string endless = std::string(tmpl) + "/endless.ps";
  std::ofstream(endless) << "%!PS\n{} loop\n";
  std::string ps, error;
  EXPECT_FALSE(psdriver::ConvertWithGhostscript("gs", endless, &ps, &error, 1));
  EXPECT_EQ(error, "Ghostscript did not finish within 1 seconds");
  std::atomic<bool> cancel = false;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = true;
  });
  EXPECT_FALSE(psdriver::ConvertWithGhostscript("gs", endless, &ps, &error, 600, &cancel));
  canceller.join();
  EXPECT_EQ(error, "the job was cancelled");
  std::filesystem::remove_all(tmpl);
}

}  // namespace
