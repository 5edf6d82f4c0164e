// The part walk of the framework's filter base, run in the pipeline host.
#include <gtest/gtest.h>

#include "xps_test_package.h"

using namespace xpstest;

namespace {

xpspipe::FilterSpec Walk(int mode) {
  xpspipe::FilterSpec s;
  s.library = plat::Utf8ToUtf16(XPS_WALK_FILTERS);
  s.clsid = {0x7E57F171, 0x0000, 0x4000, {0x80, 0x00, 0, 0, 0, 0, 0, static_cast<unsigned char>(mode)}};
  return s;
}

xpspipe::FilterSpec HostTest(int mode) {
  xpspipe::FilterSpec s;
  s.library = plat::Utf8ToUtf16(XPS_TEST_FILTERS);
  s.clsid = {0x7E57F170, 0x0000, 0x4000, {0x80, 0x00, 0, 0, 0, 0, 0, static_cast<unsigned char>(mode)}};
  return s;
}

class FilterWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    JobSpec spec{Ticket(""), {{Ticket(""), {{Ticket("")}, {""}, {""}}}}};
    ASSERT_EQ(BuildPackage(In(), spec), S_OK);
  }
  std::string In() const { return (dir_.path() / "in.xps").string(); }
  std::string Out() const { return (dir_.path() / "out.xps").string(); }
  HRESULT Run(std::vector<xpspipe::FilterSpec> filters, xpspipe::JobReport* rep, std::u16string printer = u"P") {
    xpspipe::JobOptions o;
    o.input = In();
    o.output = Out();
    o.filters = std::move(filters);
    o.printerName = printer;
    return xpspipe::Pipeline(o).Run(rep);
  }
  TempDir dir_;
};

TEST_F(FilterWalk, DefaultsPassEveryPartUnchanged) {
  xpspipe::JobReport rep;
  ASSERT_EQ(Run({Walk(1), Walk(1)}, &rep), S_OK);
  EXPECT_EQ(rep.pagesWritten, 3);
  EXPECT_EQ(rep.filterFinished, (std::vector<int>{1, 1}));
  CheckWithOutsideTools(dir_, Out());
  plat::xps::PackageReader a, b;
  ASSERT_EQ(a.Open(In()), S_OK);
  ASSERT_EQ(b.Open(Out()), S_OK);
  for (size_t i = 0; i < 3; ++i) {
    const auto& pa = a.Info().documents[0].pages[i];
    const auto& pb = b.Info().documents[0].pages[i];
    EXPECT_EQ(pa.part, pb.part);
    EXPECT_EQ(pa.ticket, pb.ticket);
  }
}

TEST_F(FilterWalk, FailuresAndStops) {
  struct Case {
    std::vector<xpspipe::FilterSpec> chain;
    std::u16string printer;
    HRESULT want;
    std::vector<HRESULT> requests;  // shutdown requests, in order
  } cases[] = {
      // A handler cancels: the rest is drained, the job is cancelled.
      {{Walk(1), Walk(2)}, u"P", E_PRINT_CANCELLED, {E_PRINT_CANCELLED}},
      // A handler fails: the failure is the result, not the job deletion's.
      {{Walk(3)}, u"P", E_FAIL, {E_FAIL}},
      // The next stage fails: this filter is stopped mid-walk and reports
      // that as success; the job still fails.
      {{Walk(1), HostTest(2)}, u"P", E_FAIL, {E_FAIL}},
      // No printer name: the walk never starts, and says so.
      {{Walk(1)}, u"", E_INVALIDARG, {E_INVALIDARG}},
  };
  for (const Case& c : cases) {
    xpspipe::JobReport rep;
    EXPECT_EQ(Run(c.chain, &rep, c.printer), c.want);
    EXPECT_EQ(rep.shutdownRequests, c.requests);
    for (int f : rep.filterFinished) EXPECT_EQ(f, 1);
    EXPECT_FALSE(fs::exists(Out()));
  }
}

TEST_F(FilterWalk, PartFactoryAndResourceCache) {
  xpspipe::JobReport rep;
  ASSERT_EQ(Run({Walk(4)}, &rep), S_OK);
  EXPECT_EQ(rep.pagesWritten, 4);
  CheckWithOutsideTools(dir_, Out());
  plat::xps::PackageReader r;
  ASSERT_EQ(r.Open(Out()), S_OK);
  const auto& pages = r.Info().documents[0].pages;
  ASSERT_EQ(pages.size(), 4u);
  std::string first, second, source, extra;
  ASSERT_EQ(r.ReadPart(pages[0].part, &first), S_OK);
  ASSERT_EQ(r.ReadPart(pages[1].part, &second), S_OK);
  ASSERT_EQ(r.ReadPart(pages[3].part, &extra), S_OK);
  // The landscape copy of a portrait page: its attributes, then Height and
  // Width exchanged, and no content.
  EXPECT_NE(first.find("xml:lang=\"und\" Height=\"816\" Width=\"1056\"></FixedPage>"), std::string::npos) << first;
  EXPECT_EQ(first.find("Path"), std::string::npos);
  EXPECT_NEAR(pages[0].width, 1056, 0.01);
  // The clone is the page as it was.
  plat::xps::PackageReader in;
  ASSERT_EQ(in.Open(In()), S_OK);
  ASSERT_EQ(in.ReadPart(in.Info().documents[0].pages[1].part, &source), S_OK);
  EXPECT_EQ(second, source);
  EXPECT_NE(extra.find("Width=\"816.000000\" Height=\"1056.000000\""), std::string::npos);
  // One dictionary part, named by every made page.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(pages[i].resources, std::vector<std::string>{"/Made/shared.dict"});
  for (const auto& p : pages) EXPECT_FALSE(p.ticket.empty());
}

}  // namespace
