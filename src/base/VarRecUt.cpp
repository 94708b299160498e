// Variant records: blocks, conversions for Format, and the release of RPC
// result arrays.
#include "base/VarRecUt.h"

#include <cstdlib>
#include <limits>
#include <new>

#include "rtl/Variant.h"

namespace base {

// The two conversions below copy exactly 10 bytes of a long double; where the type is only 8 bytes
// wide, they would run past the value.
static_assert(std::numeric_limits<long double>::digits == 64, "the 80-bit float is the x87 one");

void* AllocVarRecBlock(size_t bytes) {
  // Zero is raised to one byte because malloc(0) may return nil, which the next line would take
  // for exhausted memory.
  void* p = std::malloc(bytes ? bytes : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

void* ReallocVarRecBlock(void* block, size_t bytes) {
  // A size of zero could free the block and return nil, hence the one-byte minimum. When growing
  // fails, the old block stays valid and still belongs to the caller.
  void* p = std::realloc(block, bytes ? bytes : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

void FreeVarRecBlock(void* block) { std::free(block); }

void DoubleToExtended(double value, uint8_t out[10]) {
  const long double v = value;
  std::memcpy(out, &v, 10);
}

double ExtendedToDouble(const uint8_t in[10]) {
  long double v = 0;
  std::memcpy(&v, in, 10);
  // Rounds the 64-bit mantissa to the 53 bits of a double, so a value from elsewhere can lose
  // digits, while a finite double widened by DoubleToExtended comes back unchanged.
  return static_cast<double>(v);
}

namespace {
const std::string kEmpty;
const std::u16string kEmptyWide;

int64_t Load64(const int64_t* p) {
  // A nil pointer reads as 0, and the byte copy puts no alignment demand on the source.
  int64_t v = 0;
  if (p) std::memcpy(&v, p, 8);
  return v;
}
}  // namespace

rtl::TVarRec ToFormatArg(const TVarRec& rec) {
  rtl::TVarRec r;
  switch (rec.VType) {
    case vtInteger: return rtl::TVarRec(rec.VInteger);
    case vtBoolean: return rtl::TVarRec(rec.VBoolean != 0);
    case vtChar: return rtl::TVarRec(rec.VChar);
    case vtExtended: return rtl::TVarRec(rec.VExtended ? ExtendedToDouble(rec.VExtended) : 0.0);
    case vtString:
      if (!rec.VString) return rtl::TVarRec(kEmpty);
      return rtl::TVarRec::ShortString(rec.VString);
    case vtPChar: return rtl::TVarRec(rec.VPChar ? static_cast<const char*>(rec.VPChar) : "");
    case vtObject: return rtl::TVarRec(rec.VObject);
    case vtWideChar: return rtl::TVarRec(rec.VWideChar);
    case vtPWideChar: return rtl::TVarRec(rec.VPWideChar ? static_cast<const char16_t*>(rec.VPWideChar) : u"");
    case vtAnsiString: return rtl::TVarRec(rec.VAnsiString ? *rec.VAnsiString : kEmpty);
    case vtCurrency: return rtl::TVarRec::Currency(Load64(rec.VCurrency));
    case vtVariant:
      if (!rec.VVariant) return rtl::TVarRec(nullptr);
      return rtl::TVarRec(*rec.VVariant);
    case vtWideString: return rtl::TVarRec(rec.VWideString ? *rec.VWideString : kEmptyWide);
    case vtInt64: {
      r.VType = rtl::vtInt64;
      r.VInt64 = Load64(rec.VInt64);
      return r;
    }
    default:
      // Pointers, classes, interfaces and unknown tags: a pointer for Format.
      r.VType = rtl::vtPointer;
      r.VPointer = rec.VPointer;
      return r;
  }
}

std::string FormatVarRecs(std::string_view format, TVarRecList params) {
  std::vector<rtl::TVarRec> args;
  args.reserve(params.size());
  // The converted arguments may point into params, which therefore has to stay unchanged until
  // Format returns.
  for (const TVarRec& p : params) args.push_back(ToFormatArg(p));
  return rtl::Format(format, rtl::ArrayOfConst(args.data(), args.size()));
}

void FinalizeVarRec(TVarRec& Rec) {
  switch (Rec.VType) {
    case vtExtended:
    case vtString:
    case vtPChar:
    case vtPWideChar:
    case vtCurrency:
    case vtInt64:
      FreeVarRecBlock(Rec.VPointer);
      Rec.VPointer = nullptr;
      // With the slot nil and the tag 0, a second call finds nothing to free. The string and
      // interface cases keep their tag, as a nil slot is already valid for them.
      Rec.VType = vtInteger;
      break;
    case vtAnsiString:
      delete Rec.VAnsiString;
      Rec.VAnsiString = nullptr;
      break;
    case vtVariant:
      delete Rec.VVariant;
      Rec.VPointer = nullptr;
      Rec.VType = vtInteger;
      break;
    case vtInterface:
      if (Rec.VInterface) Rec.VInterface->_Release();
      Rec.VInterface = nullptr;
      break;
    case vtWideString:
      delete Rec.VWideString;
      Rec.VWideString = nullptr;
      break;
    default:
      break;  // scalars, pointers and objects (tag 7 is not released here)
  }
}

void freeArrayOfConst(TArrayOfConst& Array) {
  // TVarRec has no destructor, so clearing the array alone would leak what the records own. Lists
  // whose records point into the caller's values must not come here.
  for (TVarRec& r : Array) FinalizeVarRec(r);
  Array.clear();
}

}  // namespace base
