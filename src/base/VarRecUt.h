// Variant records: the element of TArrayOfConst, the list that carries RPC
// arguments and results and the parameters of error messages.
//
// A record is a pointer-sized value slot and an 8-bit type tag (8 bytes on
// 32-bit targets), laid out as the RPC kernel's records. Depending on the tag
// the slot holds the value or points to it. Records built from values with
// the constructors below point into the caller's values (an argument list);
// arrays filled by the RPC kernel or read from a parameter stream own what
// their records point to and are released with freeArrayOfConst (RPC results)
// or FreeVarRecArray (storages). Blocks are allocated with AllocVarRecBlock,
// so either family frees them with this module's allocator.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "platform/rpcmesh/rpcmesh.h"
#include "rtl/Format.h"
#include "rtl/rtti/Object.h"

namespace rtl {
class Variant;
}

namespace base {

using rtl::vtAnsiString;
using rtl::vtBoolean;
using rtl::vtChar;
using rtl::vtClass;
using rtl::vtCurrency;
using rtl::vtExtended;
using rtl::vtInt64;
using rtl::vtInteger;
using rtl::vtInterface;
using rtl::vtObject;
using rtl::vtPChar;
using rtl::vtPointer;
using rtl::vtPWideChar;
using rtl::vtString;
using rtl::vtVariant;
using rtl::vtWideChar;
using rtl::vtWideString;

// The base operations of a reference-counted interface (tag 14).
class IInterface {
public:
  virtual int32_t QueryInterface(const void* iid, void** obj) = 0;
  virtual int32_t _AddRef() = 0;
  virtual int32_t _Release() = 0;

protected:
  ~IInterface() = default;
};

struct TVarRec {
  union {
    int32_t VInteger;
    uint8_t VBoolean;
    char VChar;
    uint8_t* VExtended;  // 10 bytes: an 80-bit float
    uint8_t* VString;    // a short string: length byte, then the bytes
    void* VPointer;
    char* VPChar;
    rtl::TObject* VObject;
    const void* VClass;
    char16_t VWideChar;
    char16_t* VPWideChar;
    std::string* VAnsiString;  // nil: the empty string
    int64_t* VCurrency;        // count of 1/10000
    rtl::Variant* VVariant;
    IInterface* VInterface;
    std::u16string* VWideString;
    int64_t* VInt64;
  };
  uint8_t VType;

  // A zero record: tag 0 (vtInteger), value 0.
  TVarRec() : VPointer(nullptr), VType(vtInteger) {}
  TVarRec(int32_t v) : VPointer(nullptr), VType(vtInteger) { VInteger = v; }
  TVarRec(bool v) : VPointer(nullptr), VType(vtBoolean) { VBoolean = v ? 1 : 0; }
  TVarRec(char v) : VPointer(nullptr), VType(vtChar) { VChar = v; }
  TVarRec(const char* v) : VPChar(const_cast<char*>(v)), VType(vtPChar) {}
  // Points to the caller's string, which must outlive the record.
  TVarRec(const std::string& v) : VAnsiString(const_cast<std::string*>(&v)), VType(vtAnsiString) {}
  TVarRec(rtl::TObject* v) : VObject(v), VType(vtObject) {}
  TVarRec(std::nullptr_t) : VPointer(nullptr), VType(vtPointer) {}

  // Records of the tags that point to a value of the caller's.
  static TVarRec Int64(int64_t* v) { return Tagged(vtInt64, v); }
  static TVarRec Currency(int64_t* scaledBy10000) { return Tagged(vtCurrency, scaledBy10000); }
  static TVarRec Extended(uint8_t* tenBytes) { return Tagged(vtExtended, tenBytes); }
  static TVarRec ShortString(uint8_t* lengthPrefixed) { return Tagged(vtString, lengthPrefixed); }
  // Any tag with a pointer slot (also one the streams do not carry).
  static TVarRec Tagged(uint8_t tag, void* slot) {
    TVarRec r;
    r.VPointer = slot;
    r.VType = tag;
    return r;
  }
};

static_assert(sizeof(TVarRec) == sizeof(RMVarRec));
static_assert(offsetof(TVarRec, VType) == offsetof(RMVarRec, VType));

// The dynamic array of variant records (tErVarRecDinamicArray in storages).
using TArrayOfConst = std::vector<TVarRec>;
using tErVarRecDinamicArray = TArrayOfConst;
// A list of records as an argument.
using TVarRecList = std::span<const TVarRec>;

// Blocks that records own: this module's allocator. Alloc never gives nil
// (a failure raises std::bad_alloc); Free takes nil.
void* AllocVarRecBlock(size_t bytes);
void* ReallocVarRecBlock(void* block, size_t bytes);
void FreeVarRecBlock(void* block);

// An 80-bit float of 10 bytes and back.
void DoubleToExtended(double value, uint8_t out[10]);
double ExtendedToDouble(const uint8_t in[10]);

// The record as Format takes it (scalars by value, texts by reference into
// the record's own data). The record must outlive the result.
rtl::TVarRec ToFormatArg(const TVarRec& rec);
// Formats with the records as parameters (raises as Format does).
std::string FormatVarRecs(std::string_view format, TVarRecList params);

// Releases what an RPC result record points to: blocks (tags 3, 4, 6, 10, 12,
// 16, then tag 0), strings, a variant (then tag 0), an interface and a wide
// string; an object (tag 7) is not released here.
void FinalizeVarRec(TVarRec& Rec);
// FinalizeVarRec for every record, then the array is emptied.
void freeArrayOfConst(TArrayOfConst& Array);

}  // namespace base
