/*
 * Checks that an exception caught by its base class still reports the class that was thrown, and
 * that a failed assertion raises EAssertionFailed with a message ending in the bare file name and
 * the line.
 */
#include "rtl/Exceptions.h"

#include <gtest/gtest.h>

namespace rtl {
namespace {

TEST(Exceptions, ClassNameFollowsTheDynamicType) {
  try {
    throw EReadError("bad stream");
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), "EReadError");
    EXPECT_EQ(e.Message(), "bad stream");
    EXPECT_NE(dynamic_cast<const EStreamError*>(&e), nullptr);
  }
}

TEST(Exceptions, AssertionNamesTheUnitFileAndLine) {
  // Counts two lines down to the RTL_ASSERT, so a line put in between them makes the expected
  // number wrong.
  const int line = __LINE__ + 2;
  try {
    RTL_ASSERT(1 + 1 == 3, "Sum");
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "Sum (Exceptions_test.cpp, line " + std::to_string(line) + ")");
  }
  // Folders of either kind are cut; a bare name and an empty message stay.
  const struct {
    const char* file;
    const char* message;
    const char* expected;
  } cases[] = {
      {"/home/build/src/base/mmstream.cpp", "Assertion failure", "Assertion failure (mmstream.cpp, line 7)"},
      {"C:\\work\\src\\base\\mmstream.cpp", "x", "x (mmstream.cpp, line 7)"},
      {"mmstream.cpp", "", "Assertion failed (mmstream.cpp, line 7)"},
  };
  // An empty message is replaced by "Assertion failed", as the last row shows.
  for (const auto& c : cases) {
    try {
      AssertFailed(c.message, c.file, 7);
      FAIL();
    } catch (const EAssertionFailed& e) {
      EXPECT_EQ(e.Message(), c.expected) << c.file;
    }
  }
}

}  // namespace
}  // namespace rtl
