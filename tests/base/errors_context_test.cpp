// What a report takes of the exception being handled, and the saving and
// restoring of a thread's error state around work that reports on its own.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "RecordingFaultLog.h"
#include "base/errors.h"
#include "rtl/os/Os.h"

namespace {

using testing_errors::WithFakeFaultLog;

// Derives from EAbort but answers with its own class name. The table below expects it to be
// reported as an ordinary exception, with an address and its text, so descent from EAbort alone
// does not make an exception count as an abort.
class EOwnAbort : public rtl::EAbort {
public:
  using EAbort::EAbort;
  const char* ClassName() const noexcept override { return "EOwnAbort"; }
};

// An exception of another module that names itself only through IExceptionInfo.
class ForeignAbort : public base::tInterfacedException {
public:
  // The text "foreign" should never reach a report: the case that throws this expects an empty
  // text and the address 1, just as for rtl::Abort.
  ForeignAbort() : tInterfacedException("foreign") {}
  // Lower case on purpose: the name has to match "EAbort" whatever its case.
  const char* ClassName() const noexcept override { return "eabort"; }
};

// The short text carries its length in byte 0 and its characters from byte 1, so it can hold at
// most 255 characters.
std::string OldText(const tNewErrorInfo& r) {
  return std::string(reinterpret_cast<const char*>(r.OldExceptionText + 1), r.OldExceptionText[0]);
}

// The long text has its length in a field of its own, so its characters start at byte 0.
std::string LongText(const tNewErrorInfo& r) {
  return std::string(reinterpret_cast<const char*>(r.OldExceptionLongText), r.OldExceptionLongTextLen);
}

struct ContextCase {
  const char* name;
  std::function<void()> raise;  // null: no exception is being handled
  int32_t code;
  // The value 2 is a marker and is not compared itself; real addresses vary, so the test then asks
  // only for something above 1. A 1 is what an abort leaves, a 0 means that no exception was
  // taken.
  uint32_t errAddr;  // 0, 1, or 2 for "an address"
  std::string text;
};

class ReportContext : public WithFakeFaultLog, public ::testing::WithParamInterface<ContextCase> {};

TEST_P(ReportContext, TakesWhatTheHandledExceptionTells) {
  const ContextCase& c = GetParam();
  auto report = [&] { base::ProcessError(c.code, "report"); };
  if (c.raise) {
    try {
      c.raise();
    } catch (...) {
      // Has to run inside the handler, because the exception stops being the current one when the
      // catch block ends.
      report();
    }
  } else {
    report();
  }
  ASSERT_EQ(Fake.Records.size(), 1u);
  const tNewErrorInfo& r = Fake.Last();
  EXPECT_EQ(r.ExcEBP, 0u);
  if (c.errAddr == 2) {
    EXPECT_GT(r.ErrAddr, 1u);
  } else {
    EXPECT_EQ(r.ErrAddr, c.errAddr);
  }
  EXPECT_EQ(OldText(r), c.text);
  EXPECT_EQ(LongText(r), c.text);
  EXPECT_EQ(r.LongLastErrorMessageLen, 0);
}

// All cases but the last report code 500. The last reports code 50 while an exception is being
// handled and still expects address 0 and no text, so the code decides whether the context is
// taken at all.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ReportContext,
    ::testing::Values(
        ContextCase{"NoException", nullptr, 500, 0, ""},
        ContextCase{"Abort", [] { rtl::Abort(); }, 500, 1, ""},
        ContextCase{"AbortNamedThroughTheInterface", [] { throw ForeignAbort(); }, 500, 1, ""},
        ContextCase{"DerivedAbortUnderItsOwnName", [] { throw EOwnAbort("own abort"); }, 500, 2, "own abort"},
        ContextCase{"RunTimeException", [] { throw rtl::EConvertError("bad value"); }, 500, 2, "bad value"},
        ContextCase{"ReportedError", [] { throw base::ProcessErrorException(7, "inner"); }, 500, 2,
                    "ZEMTAERR(7):inner"},
        ContextCase{"StandardException", [] { throw std::runtime_error("std text"); }, 500, 2, "std text"},
        ContextCase{"AnythingElse", [] { throw 42; }, 500, 2, "Unknown exception"},
        ContextCase{"TraceTakesNoContext", [] { throw rtl::EConvertError("bad value"); }, 50, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WithFakeFaultLog, LongExceptionMessageFillsBothFieldsToTheirBounds) {
  std::string message(3000, ' ');
  // Running letters instead of one repeated character make a shifted copy show up. The 3000
  // characters exceed both bounds: the short text must end at index 254, a 'u', and the long one
  // at index 2047, a 't'.
  for (size_t k = 0; k < message.size(); ++k) message[k] = static_cast<char>('a' + k % 26);
  try {
    throw rtl::Exception(message);
  } catch (...) {
    base::ProcessError(500, "report");
  }
  const tNewErrorInfo& r = Fake.Last();
  EXPECT_EQ(OldText(r), message.substr(0, 255));
  EXPECT_EQ(r.OldExceptionLongTextLen, 2048);
  EXPECT_EQ(LongText(r), message.substr(0, 2048));
}

TEST_F(WithFakeFaultLog, OsErrorIsTakenUnlessTheDescriptorSaysNo) {
  base::tPERec takes{500, 0, 0, 0, 0, 0, "x", {}, 0};
  // Differs from the descriptor above only in its fifth value, 1 instead of 0, which is what makes
  // the report leave WinErr at 0.
  base::tPERec refuses{500, 0, 0, 0, 1, 0, "x", {}, 0};
  rtl::os::SetLastOsError(rtl::os::kErrorAccessDenied);
  base::ProcessError(takes);
  EXPECT_EQ(Fake.Last().WinErr, rtl::os::kErrorAccessDenied);
  // Set again before each report, so that a 0 in WinErr comes from the report's own choice and not
  // from an error that was already cleared.
  rtl::os::SetLastOsError(rtl::os::kErrorAccessDenied);
  base::ProcessError(refuses);
  EXPECT_EQ(Fake.Last().WinErr, 0u);
  rtl::os::SetLastOsError(rtl::os::kErrorAccessDenied);
  base::ProcessError(50, "trace");
  EXPECT_EQ(Fake.Last().WinErr, 0u);
}

// Writes a one-entry error stack and a length-prefixed message without a terminator. The length is
// a single byte, so the text must not exceed 255 characters.
void SetLast(tErrorInfo& b, int32_t code, const char* text) {
  b.ErrorStack[0] = code;
  b.ErrorStackSize = 1;
  b.FLastErrorMessage[0] = static_cast<uint8_t>(std::strlen(text));
  std::memcpy(b.FLastErrorMessage + 1, text, std::strlen(text));
}

TEST_F(WithFakeFaultLog, SaveAndRestoreInsideAHandlerKeepTheSameExceptionAndBlock) {
  SetLast(Fake.Block, 232, "before");
  const tErrorInfo before = Fake.Block;
  try {
    throw base::ProcessErrorException(232, "outer");
  } catch (const base::ProcessErrorException& outer) {
    auto saved = base::SaveErrorInfo();
    // Inside the bracket no exception counts as handled, and reports change the block.
    EXPECT_EQ(base::CurrentHandledException(), nullptr);
    base::ProcessError(600, "inside");
    EXPECT_EQ(Fake.Last().ErrAddr, 0u);
    // Changes the block by hand, so that the comparison after the restore cannot succeed merely
    // because nothing had touched it.
    SetLast(Fake.Block, 600, "inside");
    base::RestoreErrorInfo(std::move(saved), false);

    EXPECT_EQ(std::memcmp(&Fake.Block, &before, sizeof before), 0);
    try {
      // Rethrows whatever is now current; catching it by reference lets the addresses show whether
      // it is the same object or a copy.
      throw;
    } catch (const base::ProcessErrorException& again) {
      EXPECT_EQ(&again, &outer) << "the handler's exception is the same object";
    }
    base::ProcessError(601, "after");
    EXPECT_GT(Fake.Last().ErrAddr, 1u) << "the exception counts as handled again";
  }
}

TEST_F(WithFakeFaultLog, RestoreRaisesTheSavedObjectItself) {
  const void* thrown = nullptr;
  const void* caught = nullptr;
  try {
    try {
      throw rtl::EConvertError("saved");
    } catch (const rtl::EConvertError& e) {
      thrown = &e;
      base::ErrorStateGuard guard;
      // Has to leave by throwing: if it returned, caught would stay null and the final comparison
      // would fail.
      guard.RestoreAndRaise();
    }
  } catch (const rtl::EConvertError& e) {
    caught = &e;
  }
  EXPECT_EQ(caught, thrown);
}

TEST_F(WithFakeFaultLog, ACopyDroppedWithoutRestoreStillEndsItsBracket) {
  try {
    throw rtl::EConvertError("handled");
  } catch (...) {
    try {
      // Unwinding destroys this copy before the inner handler is entered, and no restore is ever
      // called. Its destruction alone must make the outer exception count as handled again;
      // otherwise the report below would carry address 0.
      auto saved = base::SaveErrorInfo();
      throw rtl::EConvertError("the work inside the bracket failed");
    } catch (const rtl::EConvertError&) {
    }
    base::ProcessError(500, "after the bracket");
    EXPECT_GT(Fake.Last().ErrAddr, 1u);
    EXPECT_EQ(base::ExceptObjectMessage(), "handled");
  }
}

TEST_F(WithFakeFaultLog, RestoreWithRaiseButNothingSavedRaisesNothing) {
  SetLast(Fake.Block, 300, "kept");
  auto saved = base::SaveErrorInfo();
  SetLast(Fake.Block, 301, "changed");
  // No exception is being handled here, so the raise flag has nothing to throw, yet the block must
  // still go back from 301 to 300.
  EXPECT_NO_THROW(base::RestoreErrorInfo(std::move(saved), true));
  EXPECT_EQ(base::LastError(), 300);
  EXPECT_EQ(base::LastErrorMessage(), "kept");
  // A null copy is accepted as well, even with the raise flag set.
  EXPECT_NO_THROW(base::RestoreErrorInfo(nullptr, true));
}

}  // namespace
