// faultlog32: per-thread error blocks, code stacks, expected and ignored codes
// and the error logs. The rules it keeps are listed in faultlog32.h.
#include "platform/faultlog32/faultlog32.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <string_view>

#include "platform/faultlog32/CodeSet.h"
#include "platform/faultlog32/ErrorFile.h"
#include "rtl/Format.h"

namespace {

// Set by the outermost EnterProtocolStack and cleared by the next PushCode, which then starts a
// new stack. Codes from before the bracket therefore stay readable until a new one arrives.
constexpr uint8_t kNewStackPending = 0x01;

// By value: the fields of the packed records may sit unaligned.
int32_t ClampValue(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Zero-initialised, so a thread's block needs no start-up of its own.
thread_local tErrorInfo tlsBlock{};

faultlog32::CodeSet& IgnoredCodes() {
  static faultlog32::CodeSet set;
  return set;
}

faultlog32::CodeSet& ExpectedCodes() {
  static faultlog32::CodeSet set;
  return set;
}

// Byte 0 holds the length. The view points into the caller's buffer, so it must not outlive it.
std::string_view ShortText(const uint8_t* s) {
  return std::string_view(reinterpret_cast<const char*>(s + 1), s[0]);
}

void SetShortText(uint8_t* dst, std::string_view text) {
  const size_t n = std::min<size_t>(text.size(), 255);
  dst[0] = static_cast<uint8_t>(n);
  if (n) std::memcpy(dst + 1, text.data(), n);
}

// Keeps the newest code at index 0. Outside a bracket each code replaces the whole stack; inside
// one, 101 followed by 102 gives {102, 101}.
void PushCode(tErrorInfo& b, int32_t code) {
  if (b.PrivateBracketDepth <= 0 || (b.PrivateFlags & kNewStackPending)) {
    b.PrivateFlags &= static_cast<uint8_t>(~kNewStackPending);
    b.ErrorStack[0] = code;
    b.ErrorStackSize = 1;
    return;
  }
  const int32_t n = ClampValue(b.ErrorStackSize, 0, 10);
  // Shifts from the top down so that no code is overwritten before it is moved. With ten codes
  // held, the oldest drops out.
  for (int32_t i = std::min<int32_t>(n, 9); i > 0; --i) b.ErrorStack[i] = b.ErrorStack[i - 1];
  b.ErrorStack[0] = code;
  b.ErrorStackSize = std::min<int32_t>(n + 1, 10);
}

// The handled exception's text as the record carries it: the long text when
// there is one, else the short one.
std::string ExceptionText(const tNewErrorInfo& rec) {
  const int32_t longLen = ClampValue(rec.OldExceptionLongTextLen, 0, 2048);
  if (longLen > 0) return std::string(reinterpret_cast<const char*>(rec.OldExceptionLongText), longLen);
  return std::string(ShortText(rec.OldExceptionText));
}

std::string FilledText(const tNewErrorInfo& rec, const void* params, int32_t count) {
  const std::string_view format = ShortText(rec.ErrorMessage);
  const auto* first = static_cast<const rtl::TVarRec*>(params);
  // A null pointer or a count of zero or less becomes an empty parameter list.
  const rtl::ArrayOfConst args(first, first && count > 0 ? static_cast<size_t>(count) : 0);
  try {
    return rtl::Format(format, args);
  } catch (...) {
    // A format that does not fit its parameters still reports its own text.
    return std::string(format);
  }
}

const void* Caller(void* returnAddress) { return __builtin_extract_return_addr(returnAddress); }

}  // namespace

extern "C" {

// Formats the text, adds the handled exception's text, updates the error block and writes the log
// record. NeedRaise is settled before the file is touched, so a failed write does not change it.
// The ignored codes are not consulted here: a caller that wants them honoured asks
// NeedProcessForCode first.
void ProcessFormatErrorRec(tNewErrorInfo* Rec, uint8_t* NeedRaise, tErrorInfo* Block, const void* Params,
                           int32_t ParamCount) {
  // Taken in the exported function itself, because inside a helper the return address would lie in
  // this module and select the wrong log file.
  const void* caller = Caller(__builtin_return_address(0));
  if (NeedRaise) *NeedRaise = 0;
  if (!Rec) return;
  try {
    // LastError and the other readers look only at the calling thread's own block, so codes put
    // into a different Block do not show there.
    tErrorInfo& b = Block ? *Block : tlsBlock;
    const int32_t code = Rec->Code;
    std::string text = FilledText(*Rec, Params, ParamCount);
    if (!(Rec->State & (1u << FL_esNoAdditionToErrorText))) {
      const std::string exc = ExceptionText(*Rec);
      // "Open failed" with exception text "no file" becomes "Open failed: no file"; a text that
      // already contains it stays as it is.
      if (!exc.empty() && text.find(exc) == std::string::npos) text += ": " + exc;
    }
    // Codes below 100 are only logged: the last message, the code stack and a NeedRaise of 0 stay
    // untouched.
    if (code >= 100) {
      SetShortText(b.FLastErrorMessage, text);
      PushCode(b, code);
      if (NeedRaise) *NeedRaise = ExpectedCodes().Contains(code) ? 1 : 0;
    }
    faultlog32::ErrorFiles().WriteRecord(caller, code, Rec->LogLevel, text);
  } catch (...) {
    // Out of memory or a file error: the report itself must not fail.
  }
}

uint8_t NeedProcessForCode(int32_t Code) { return IgnoredCodes().Contains(Code) ? 0 : 1; }

// MaxLen does not count the terminator, so Buffer needs MaxLen + 1 bytes: with MaxLen 5, "abcdefg"
// is stored as "abcde" and the zero goes to Buffer[5].
int32_t TranslateErrorMessage(int32_t /*Code*/, const char* Format, char* Buffer, int32_t MaxLen) {
  if (!Buffer || MaxLen < 0) return 0;
  const size_t n = Format ? std::min<size_t>(std::strlen(Format), static_cast<size_t>(MaxLen)) : 0;
  if (n) std::memcpy(Buffer, Format, n);
  Buffer[n] = '\0';
  return static_cast<int32_t>(n);
}

void CutErrorFileIfNeed(void) {
  const void* caller = Caller(__builtin_return_address(0));
  try {
    faultlog32::ErrorFiles().CutIfNeed(caller);
  } catch (...) {
  }
}

void OutStringToLog(uint8_t /*LogType*/, const char* Text) {
  const void* caller = Caller(__builtin_return_address(0));
  try {
    faultlog32::ErrorFiles().WriteLine(caller, Text ? Text : "");
  } catch (...) {
  }
}

// The code is ignored for all threads, and nothing here takes it out of the set again.
void IgnoreError(int32_t Code) {
  try {
    IgnoredCodes().Add(Code);
  } catch (...) {
  }
}

void ExceptError(int32_t Code) {
  try {
    ExpectedCodes().Add(Code);
  } catch (...) {
  }
}

int32_t LastError(void) { return tlsBlock.ErrorStackSize > 0 ? tlsBlock.ErrorStack[0] : 0; }

// Here BufferSize includes the terminator. The result is the full length even when the copy is
// cut: a text of 20 characters with BufferSize 8 stores 7 and returns 20. A null Buffer just asks
// for the length.
int32_t LastErrorMessage(char* Buffer, int32_t BufferSize) {
  const std::string_view text = ShortText(tlsBlock.FLastErrorMessage);
  if (Buffer && BufferSize > 0) {
    const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(BufferSize - 1));
    if (n) std::memcpy(Buffer, text.data(), n);
    Buffer[n] = '\0';
  }
  return static_cast<int32_t>(text.size());
}

// Brackets nest per thread, and only the outermost one asks for a new stack, so codes from inner
// brackets collect in the same stack.
void EnterProtocolStack(void) {
  tErrorInfo& b = tlsBlock;
  if (++b.PrivateBracketDepth == 1) b.PrivateFlags |= kNewStackPending;
  b.InProtocolStack = 1;
}

// A surplus call leaves the depth at 0. The collected codes stay readable after the last bracket
// closes, until the next code replaces them.
void LeaveProtocolStack(void) {
  tErrorInfo& b = tlsBlock;
  if (b.PrivateBracketDepth > 0) --b.PrivateBracketDepth;
  b.InProtocolStack = b.PrivateBracketDepth > 0 ? 1 : 0;
}

int32_t ErrorsInStack(void) { return ClampValue(tlsBlock.ErrorStackSize, 0, 10); }

// Position 0 is the newest code; a position outside the stack gives 0.
int32_t ErrorInStackPos(int32_t Pos) {
  if (Pos < 0 || Pos >= ErrorsInStack()) return 0;
  return tlsBlock.ErrorStack[Pos];
}

// The block belongs to the calling thread, and the pointer is invalid once that thread ends.
tErrorInfo* GetErrorInfoPtr(void) { return &tlsBlock; }

int32_t GetErrorInfoSize(void) { return static_cast<int32_t>(sizeof(tErrorInfo)); }

void SetErrorFileLimit(int32_t Bytes) { faultlog32::ErrorFiles().SetLimit(Bytes); }

// Returns the full path length even when the copy is cut, as LastErrorMessage does; on failure it
// gives 0 and an empty text.
int32_t GetErrorFileName(char* Buffer, int32_t BufferSize) {
  const void* caller = Caller(__builtin_return_address(0));
  try {
    const std::string path = faultlog32::ErrorFiles().PathFor(caller);
    if (Buffer && BufferSize > 0) {
      const size_t n = std::min<size_t>(path.size(), static_cast<size_t>(BufferSize - 1));
      std::memcpy(Buffer, path.data(), n);
      Buffer[n] = '\0';
    }
    return static_cast<int32_t>(path.size());
  } catch (...) {
    if (Buffer && BufferSize > 0) Buffer[0] = '\0';
    return 0;
  }
}

}  // extern "C"
