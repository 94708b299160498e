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

TEST(Exceptions, AssertionNamesFileAndLine) {
  try {
    RTL_ASSERT(1 + 1 == 3, "Sum");
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_NE(e.Message().find("Sum (" __FILE__ ", line "), std::string::npos) << e.Message();
  }
}

}  // namespace
}  // namespace rtl
