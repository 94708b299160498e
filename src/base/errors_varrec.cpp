// The variant-record stream, both ways, and the release of storage arrays.
#include "base/errors_varrec.h"

#include <string>

#include "base/errors.h"
#include "base/errors_persist.h"
#include "rtl/Exceptions.h"

namespace base {

namespace {

void PutI32(rtl::TStream& s, int32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  s.WriteBuffer(b, 4);
}

// The bytes are combined as unsigned values, so a top byte of 0x80 or more never shifts into a
// sign bit; the final cast restores negative numbers.
int32_t GetI32(rtl::TStream& s) {
  uint8_t b[4];
  s.ReadBuffer(b, 4);
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

// A position beyond the end counts as nothing left, so length checks never compare with a negative
// number.
int64_t Remaining(rtl::TStream& s) {
  const int64_t left = s.Size() - s.Position();
  return left < 0 ? 0 : left;
}

// A length read from the stream that must fit the bytes after it.
int32_t CheckedLength(rtl::TStream& s, int32_t len, int64_t unit = 1) {
  // The product is formed in 64 bits, so a large length cannot wrap round and pass the check.
  if (len < 0 || static_cast<int64_t>(len) * unit > Remaining(s))
    throw rtl::EReadError(rtl::Format("Variant record stream: a length of %d exceeds the %d bytes that remain",
                                      {len, static_cast<int64_t>(Remaining(s))}));
  return len;
}

// Reads payload bytes into the tail of a new block of size bytes; any bytes before them are left
// for the caller to set. A short string of length 3 uses size 4 and payload 3, so the text starts
// at offset 1. The block is released if the read fails.
void* NewBlock(rtl::TStream& s, int32_t size, int32_t payload) {
  void* b = AllocVarRecBlock(static_cast<size_t>(size));
  try {
    s.ReadBuffer(static_cast<uint8_t*>(b) + (size - payload), payload);
  } catch (...) {
    FreeVarRecBlock(b);
    throw;
  }
  return b;
}

// Must agree with the cases in ReadVarRec: a tag accepted here but not handled there would give a
// nil record and leave its bytes unread.
bool HasPayload(uint8_t tag) {
  switch (tag) {
    case vtInteger: case vtBoolean: case vtChar: case vtExtended: case vtString: case vtPChar:
    case vtObject: case vtAnsiString: case vtCurrency: case vtInt64:
      return true;
    default:
      return false;
  }
}

}  // namespace

void WriteConst(rtl::TStream& Stream, const TVarRec& Rec) {
  const uint8_t tag = Rec.VType;
  // The tag goes out before the value is examined, so a failure further down leaves a lone tag
  // byte in the stream.
  Stream.WriteBuffer(&tag, 1);
  switch (tag) {
    case vtInteger: PutI32(Stream, Rec.VInteger); break;
    case vtBoolean:
    case vtChar: {
      const uint8_t low = static_cast<uint8_t>(Rec.VInteger & 0xFF);
      Stream.WriteBuffer(&low, 1);
      break;
    }
    case vtExtended: {
      // A nil pointer still writes ten zero bytes, because the reader expects a fixed size for
      // this tag.
      const uint8_t zero[10] = {};
      Stream.WriteBuffer(Rec.VExtended ? Rec.VExtended : zero, 10);
      break;
    }
    case vtString: {
      const uint8_t len = Rec.VString ? Rec.VString[0] : 0;
      Stream.WriteBuffer(&len, 1);
      if (len) Stream.WriteBuffer(Rec.VString + 1, len);
      break;
    }
    case vtPChar: {
      // The text ends at its first zero byte; nil is written as length 0 and comes back as an
      // empty string, not as nil.
      const std::string_view text = Rec.VPChar ? std::string_view(Rec.VPChar) : std::string_view();
      PutI32(Stream, static_cast<int32_t>(text.size()));
      if (!text.empty()) Stream.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
      break;
    }
    case vtObject: {
      if (!Rec.VObject) {
        PutI32(Stream, 0);  // a nil object is the frame length 0 alone
        break;
      }
      auto* obj = dynamic_cast<rtl::TPersistent*>(Rec.VObject);
      if (!obj) throw rtl::EWriteError(std::string("Only persistent objects can be written, not ") +
                                       Rec.VObject->ClassName());
      TStreamTransport transport(Stream);
      WriteObjectOneStream(obj, transport);
      break;
    }
    case vtAnsiString: {
      const std::string* s = Rec.VAnsiString;
      // Nil and empty both become length 0, which ReadVarRec turns into nil.
      PutI32(Stream, s ? static_cast<int32_t>(s->size()) : 0);
      if (s && !s->empty()) Stream.WriteBuffer(s->data(), static_cast<int32_t>(s->size()));
      break;
    }
    case vtCurrency:
    case vtInt64: {
      const int64_t zero = 0;
      Stream.WriteBuffer(Rec.VPointer ? Rec.VPointer : &zero, 8);
      break;
    }
    default:
      ProcessError(errCanNotWriteVarRec, "Can not write such VarRec type " + std::to_string(tag));
      break;
  }
}

void ReadVarRec(rtl::TStream& Stream, TVarRec& Rec) {
  uint8_t tag = 0;
  Stream.ReadBuffer(&tag, 1);
  // The slot is cleared before anything can throw, so a failed read never leaves a stale pointer
  // that a later release would follow. Whatever the slot held before must already have been
  // released.
  Rec.VPointer = nullptr;
  Rec.VType = tag;
  if (!HasPayload(tag)) {
    ProcessError(errCanNotReadVarRec, "Can not read such VarRec type " + std::to_string(tag));
    // The stream cannot be trusted past a record it does not describe.
    throw rtl::EReadError("Can not read such VarRec type " + std::to_string(tag));
  }
  switch (tag) {
    case vtInteger: Rec.VInteger = GetI32(Stream); break;
    case vtBoolean:
    case vtChar: {
      uint8_t low = 0;
      Stream.ReadBuffer(&low, 1);
      Rec.VInteger = low;
      break;
    }
    case vtExtended: Rec.VPointer = NewBlock(Stream, 10, 10); break;
    case vtCurrency:
    case vtInt64: Rec.VPointer = NewBlock(Stream, 8, 8); break;
    case vtString: {
      uint8_t len = 0;
      Stream.ReadBuffer(&len, 1);
      CheckedLength(Stream, len);
      auto* s = static_cast<uint8_t*>(NewBlock(Stream, len + 1, len));
      s[0] = len;
      Rec.VString = s;
      break;
    }
    case vtPChar: {
      const int32_t len = CheckedLength(Stream, GetI32(Stream));
      // The length is widened before adding 1, so the largest 32-bit value does not overflow; the
      // extra byte holds the terminator.
      auto* s = static_cast<char*>(AllocVarRecBlock(static_cast<size_t>(len) + 1));
      try {
        Stream.ReadBuffer(s, len);
      } catch (...) {
        FreeVarRecBlock(s);
        throw;
      }
      s[len] = '\0';
      Rec.VPChar = s;
      break;
    }
    case vtAnsiString: {
      const int32_t len = CheckedLength(Stream, GetI32(Stream));
      if (len == 0) break;  // nil is the empty string
      // The unique_ptr frees the string if the read throws; ownership passes to the record only
      // after all bytes have arrived.
      auto s = std::make_unique<std::string>(static_cast<size_t>(len), '\0');
      Stream.ReadBuffer(s->data(), len);
      Rec.VAnsiString = s.release();
      break;
    }
    case vtObject: {
      const int64_t start = Stream.Position();
      const int32_t frame = GetI32(Stream);
      if (frame == 0) break;  // a nil object
      CheckedLength(Stream, frame);
      // The frame length was only peeked at: the object reader expects to read it itself, so the
      // stream goes back to where the frame starts. A zero length is handled above and stays
      // consumed.
      Stream.SetPosition(start);
      TStreamTransport transport(Stream);
      Rec.VObject = ReadObjectOneStream(transport);
      break;
    }
    default:
      break;
  }
}

void WriteVarRecList(rtl::TStream& Stream, TVarRecList Recs) {
  PutI32(Stream, static_cast<int32_t>(Recs.size()));
  for (const TVarRec& r : Recs) WriteConst(Stream, r);
}

void ReadVarRecList(rtl::TStream& Stream, TArrayOfConst& Array) {
  FreeVarRecArray(Array);
  // Every record takes at least its tag byte.
  const int32_t n = CheckedLength(Stream, GetI32(Stream));
  Array.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    try {
      ReadVarRec(Stream, Array[static_cast<size_t>(i)]);
    } catch (...) {
      // Keep what was read; the record that failed holds nothing.
      Array[static_cast<size_t>(i)] = TVarRec();
      // Drops the failed slot and the untouched ones after it, so the array holds only complete
      // records: a failure at index 2 leaves two.
      Array.resize(static_cast<size_t>(i));
      throw;
    }
  }
}

// Only for arrays filled by ReadVarRecList or ReadVarRec, whose records own their targets; a
// caller's parameter list may point to data it does not own. The release for each tag must match
// the way ReadVarRec allocated it.
void FreeVarRecArray(TArrayOfConst& Array) {
  for (TVarRec& r : Array) {
    switch (r.VType) {
      case vtExtended:
      case vtString:
      case vtPChar:
      case vtCurrency:
      case vtInt64:
        FreeVarRecBlock(r.VPointer);
        break;
      case vtObject:
        rtl::Free(r.VObject);
        break;
      case vtAnsiString:
        delete r.VAnsiString;
        break;
      default:
        break;
    }
    r.VPointer = nullptr;
  }
  Array.clear();
}

}  // namespace base
