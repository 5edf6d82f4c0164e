#include "core/handles.h"

#include <gtest/gtest.h>

#include "plat/kernel.h"

namespace {

struct Dummy : plat::KernelObject {
  int value = 7;
};

TEST(Handles, RegisterLookupClose) {
  auto obj = std::make_shared<Dummy>();
  HANDLE h = plat::RegisterHandle(obj);
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  auto back = plat::LookupHandleAs<Dummy>(h);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->value, 7);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(plat::LookupHandle(h), nullptr);
  // A second close of the same handle fails the way Windows does.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
