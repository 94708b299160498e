// Error reporting end to end over the real faultlog32.
#include <gtest/gtest.h>

#include <string>

#include "base/errors.h"

namespace {

// Runs reports through the real library between module start and stop, and checks what reaches the
// caller: a raise with its text, or a quiet return with changed thread state. A report passes its
// code and format to the library, and the tests then read the result from the caught exception,
// from LastErrorException or from the pass-through functions.
class OverFaultLog32 : public ::testing::Test {
protected:
  void SetUp() override { base::InitModule_errors(); }
  void TearDown() override { base::DoneModule_errors(); }
};

constinit base::tPERec err3485{3485, 1, 0, 0, 0, 0, "Attribute %s not found", {}, 0};

TEST_F(OverFaultLog32, DescriptorRaisesWithTheLibrarysTextAndLeavesTheLastError) {
  EXPECT_EQ(base::ErrorInfoSize, 320);
  try {
    base::ProcessError(err3485, {"Status"});
    FAIL() << "no raise";
  } catch (const base::ProcessErrorException& e) {
    EXPECT_EQ(e.ErrorCode, 3485);
    EXPECT_EQ(e.Message(), "ZEMTAERR(3485):Attribute Status not found");
    // Built inside the handler, it reads the state the raise left behind: the same filled text,
    // but without the ZEMTAERR prefix.
    const base::LastErrorException last;
    EXPECT_EQ(last.NetError(), 3485);
    EXPECT_EQ(last.Message(), "Attribute Status not found");
  }
}

TEST_F(OverFaultLog32, PlainFormsRaiseOnlyExpectedErrors) {
  // Declares 710 as expected. 711 is not declared, so its report returns normally, yet it still
  // becomes the last error.
  base::ExceptError({710});
  EXPECT_NO_THROW(base::ProcessError(711, "not expected"));
  EXPECT_EQ(base::LastError(), 711);
  EXPECT_NO_THROW(base::ProcessError(71, "a trace"));
  // The trace with code 71 neither raises nor replaces 711 as the last error.
  EXPECT_EQ(base::LastError(), 711);
  try {
    base::ProcessError(710, "100% %s sure, %d");  // a format that does not fit: its raw text
    FAIL() << "no raise";
  } catch (const base::ProcessErrorException& e) {
    EXPECT_EQ(e.Message(), "ZEMTAERR(710):100% %s sure, %d");
  }
}

TEST_F(OverFaultLog32, ReportInsideAHandlerCarriesTheExceptionText) {
  base::ExceptError({720});
  try {
    try {
      throw rtl::EConvertError("'x' is not a valid integer");
    } catch (...) {
      // The format is filled first, then the text of the exception being handled is appended after
      // a colon.
      base::ProcessError(720, "Property %s.%s reading", {"TOrder", "Count"});
    }
    FAIL() << "no raise";
  } catch (const base::ProcessErrorException& e) {
    EXPECT_EQ(e.Message(), "ZEMTAERR(720):Property TOrder.Count reading: 'x' is not a valid integer");
  }
}

TEST_F(OverFaultLog32, BracketStackIsSeenThroughThePassThroughs) {
  base::EnterProtocolStack();
  base::ProcessError(217, "first");
  base::ProcessError(232, "second");
  EXPECT_EQ(base::ErrorsInStack(), 2);
  // Position 0 is the newest error, so 232, reported second, comes before 217.
  EXPECT_EQ(base::ErrorInStackPos(0), 232);
  EXPECT_EQ(base::ErrorInStackPos(1), 217);
  base::LeaveProtocolStack();
  ASSERT_NE(base::GetErrorInfoPtr(), nullptr);
  EXPECT_EQ(base::GetErrorInfoPtr()->InProtocolStack, 0);
}

}  // namespace
