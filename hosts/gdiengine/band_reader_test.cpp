// Pages read in bands from a stream written by another thread, as
// Ghostscript's pages come through a pipe.
#include "band_reader.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using gdiengine::BandReader;

// The value of a page's pixel byte, different for every page, row and column.
BYTE Pixel(int page, LONG y, LONG x) { return static_cast<BYTE>(page * 31 + y * 7 + x); }

// A page of w x h pixels with its first rows (P6: three bytes a pixel, the
// byte x of a row holding Pixel(page, y, x)).
std::string Page(int page, LONG w, LONG h, LONG rows, const char* magic = "P5") {
  std::string s = std::string(magic) + "\n# a comment\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  const LONG rowBytes = w * (magic[1] == '6' ? 3 : 1);
  for (LONG y = 0; y < rows; ++y)
    for (LONG x = 0; x < rowBytes; ++x) s.push_back(static_cast<char>(Pixel(page, y, x)));
  return s;
}

// A stream the test writes on a thread of its own (it is larger than a
// socket's buffer); the end is closed when everything is written.
struct Writer {
  int fds[2] = {-1, -1};
  std::thread thread;
  explicit Writer(std::string data, bool closeAtEnd = true) {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    thread = std::thread([this, data = std::move(data), closeAtEnd] {
      for (size_t done = 0; done < data.size();) {
        const ssize_t n = send(fds[1], data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;  // the reader went away
        done += size_t(n);
      }
      if (closeAtEnd) shutdown(fds[1], SHUT_WR);
    });
  }
  // Ends the stream early, as stopping the writing process does.
  void Hangup() { shutdown(fds[0], SHUT_RDWR); }
  ~Writer() {
    Hangup();
    thread.join();
    close(fds[0]);
    close(fds[1]);
  }
};

struct Got {
  int page;
  LONG y0, rows;
};

TEST(BandReader, BandsComeInPageOrderUntilTheStreamEnds) {
  constexpr LONG kW = 37, kH = 300;  // 256 + 44 rows
  struct Case {
    const char* name;
    std::string stream;
    std::vector<Got> bands;
    BandReader::End end;
    char kind = '5';
  } cases[] = {
      {"two whole pages", Page(1, kW, kH, kH) + Page(2, kW, kH, kH),
       {{1, 0, 256}, {1, 256, 44}, {2, 0, 256}, {2, 256, 44}}, BandReader::End::Pages},
      {"nothing at all", "", {}, BandReader::End::Pages},
      {"the second page cut short in its last band", Page(1, kW, kH, kH) + Page(2, kW, kH, 299),
       {{1, 0, 256}, {1, 256, 44}, {2, 0, 256}}, BandReader::End::CutShort},
      {"a header without its rows", Page(1, kW, kH, 0), {}, BandReader::End::CutShort},
      {"a page of another size", Page(1, kW, kH, kH) + Page(2, kW + 1, kH, kH), {{1, 0, 256}, {1, 256, 44}},
       BandReader::End::OtherSize},
      {"a page of another kind", Page(1, kW, kH, kH) + Page(2, kW, kH, kH, "P6"), {{1, 0, 256}, {1, 256, 44}},
       BandReader::End::Pages},
      {"a header with too large a side", "P5\n40000 10\n255\n", {}, BandReader::End::Pages},
      {"two colour pages", Page(1, kW, kH, kH, "P6") + Page(2, kW, kH, kH, "P6"),
       {{1, 0, 256}, {1, 256, 44}, {2, 0, 256}, {2, 256, 44}}, BandReader::End::Pages, '6'},
      {"a colour page cut short", Page(1, kW, kH, 10, "P6"), {}, BandReader::End::CutShort, '6'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Writer w(c.stream);
    std::vector<Got> got;
    {
      BandReader r(w.fds[0], c.kind, kW, kH);
      const LONG stride = kW * (c.kind == '6' ? 3 : 1);
      ASSERT_EQ(r.stride(), stride);
      BandReader::Band b;
      int page = 0;
      while (r.Next(&b)) {
        if (b.y0 == 0) ++page;
        EXPECT_EQ(b.height, kH);
        got.push_back({page, b.y0, b.rows});
        for (LONG y = 0; y < b.rows; ++y)
          for (LONG x = 0; x < stride; ++x)
            ASSERT_EQ(b.bits[size_t(y) * stride + x], Pixel(page, b.y0 + y, x)) << "page " << page << " row " << b.y0 + y;
      }
      EXPECT_EQ(r.Ended(), c.end);
    }
    ASSERT_EQ(got.size(), c.bands.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].page, c.bands[i].page) << i;
      EXPECT_EQ(got[i].y0, c.bands[i].y0) << i;
      EXPECT_EQ(got[i].rows, c.bands[i].rows) << i;
    }
  }
}

// The consumer stops early (the driver refused a page) while the writer
// still has pages to give or has not written anything yet: the reading
// thread stops and nothing hangs.
TEST(BandReader, AbandonedEarlyWhileTheWriterIsStillThere) {
  constexpr LONG kW = 500, kH = 600;
  std::string many;
  for (int p = 1; p <= 12; ++p) many += Page(p, kW, kH, kH);
  for (bool anyBand : {true, false}) {
    SCOPED_TRACE(anyBand ? "after a band" : "before any band");
    Writer w(anyBand ? many : std::string(), /*closeAtEnd=*/false);
    BandReader r(w.fds[0], '5', kW, kH);
    if (anyBand) {
      BandReader::Band b;
      ASSERT_TRUE(r.Next(&b));
      EXPECT_EQ(b.bits[1], Pixel(1, 0, 1));
    }
    r.Abandon();
    w.Hangup();  // as the writing process is stopped
  }
}

}  // namespace
