// The edge codes of the binding positions: without four-edge binding the
// position is the code; with it, the edge a position lands on turns with the
// orientation and the landscape rotation.
#include <gtest/gtest.h>

#include "drv_internal.h"

namespace {

TEST(DriverPlacement, BindingEdgeCodes) {
  struct Case {
    int orientation, rotated, position;
    LONG two, four;  // the code without and with four-edge binding
  } cases[] = {
      {1, 0, 2, 2, 1},   {1, 1, 2, 2, 0},   {1, 0, 3, 3, 0},   {1, 1, 3, 3, 1},   {1, 0, 4, 4, 6},
      {1, 1, 4, 4, 7},   {1, 0, 5, 5, 7},   {1, 1, 5, 5, 6},   {1, 0, 0, 0, 0},   {1, 1, 15, 15, 15},
      {2, 0, 0, 0, 3},   {2, 1, 0, 0, 2},   {2, 0, 1, 1, 2},   {2, 1, 1, 1, 3},   {2, 0, 6, 6, 4},
      {2, 1, 6, 6, 5},   {2, 0, 7, 7, 5},   {2, 1, 7, 7, 4},   {2, 0, 2, 2, 2},   {2, 1, 17, 17, 17},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetBindingEdgeCode(c.orientation, c.rotated, c.position, false), c.two)
        << c.orientation << "/" << c.rotated << "/" << c.position;
    EXPECT_EQ(GetBindingEdgeCode(c.orientation, c.rotated, c.position, true), c.four)
        << c.orientation << "/" << c.rotated << "/" << c.position;
  }
}

}  // namespace
