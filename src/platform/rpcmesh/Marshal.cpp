// rpcmesh: writing argument records and reading result records.
#include "platform/rpcmesh/Marshal.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/stdtypes_transport.h"  // the interface only: its table is the contract
#include "rtl/Format.h"

namespace rpcmesh {

namespace {

// A memory stream behind the module-neutral transport interface, counting no
// references. Its calls never throw: a failed growth writes nothing.
class KernelStream final : public base::ITransportStream {
public:
  // Works directly on the caller's vector, so what a writer callback puts in lands in the argument
  // stream without a copy. The vector must outlive the stream.
  KernelStream(std::vector<uint8_t>& bytes, size_t pos) : FBytes(bytes), FPos(pos) {}
  int32_t BASE_STDCALL QueryInterface(const base::TGUID& iid, void** obj) override {
    // Hands out the same object without counting, as it lives on the stack of EncodeArgs or
    // DecodeResults; a callback must not keep the pointer after it returns.
    if (!obj) return base::E_NOINTERFACE;
    if (iid == base::IID_IUnknown || iid == base::IID_ITransportStream) {
      *obj = static_cast<base::ITransportStream*>(this);
      return base::S_OK;
    }
    *obj = nullptr;
    return base::E_NOINTERFACE;
  }
  int32_t BASE_STDCALL _AddRef() override { return -1; }
  int32_t BASE_STDCALL _Release() override { return -1; }
  // Gives a short count at the end instead of failing: with 10 bytes, position 8 and a count of 4,
  // it copies 2 and returns 2.
  int32_t BASE_STDCALL Read(void* buffer, int32_t count) override {
    if (count <= 0 || !buffer || FPos >= FBytes.size()) return 0;
    const size_t n = std::min<size_t>(static_cast<size_t>(count), FBytes.size() - FPos);
    std::memcpy(buffer, FBytes.data() + FPos, n);
    FPos += n;
    return static_cast<int32_t>(n);
  }
  // Overwrites from the current position and grows the vector as needed. It writes all of the
  // bytes or none, so the result is either count or 0.
  int32_t BASE_STDCALL Write(const void* buffer, int32_t count) override {
    if (count <= 0 || !buffer) return 0;
    try {
      const size_t end = FPos + static_cast<size_t>(count);
      // Counts and positions cross the interface as int32_t, so the stream may not grow past what
      // that type can hold.
      if (end > kMaxSize) return 0;
      // After a Seek beyond the end, this resize also fills the gap with zeros.
      if (end > FBytes.size()) FBytes.resize(end);
      std::memcpy(FBytes.data() + FPos, buffer, static_cast<size_t>(count));
      FPos = end;
      return count;
    } catch (...) {
      return 0;
    }
  }
  // Origin 0 counts from the start, 1 from the current position, anything else from the end:
  // offset -4 from the end of 10 bytes gives 6. A target before the start becomes 0, while one
  // past the end is kept, which is why Read and DecodeResults compare the position with the size.
  int32_t BASE_STDCALL Seek(int32_t offset, uint16_t origin) override {
    const int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(FPos) : static_cast<int64_t>(FBytes.size());
    int64_t to = base + offset;
    if (to < 0) to = 0;
    FPos = static_cast<size_t>(to);
    return static_cast<int32_t>(to);
  }
  void BASE_STDCALL SetSize(int32_t size) override {
    try {
      FBytes.resize(size < 0 ? 0 : static_cast<size_t>(size));
      // Shrinking pulls the position back to the new end; a failed growth leaves both bytes and
      // position as they were.
      if (FPos > FBytes.size()) FPos = FBytes.size();
    } catch (...) {
    }
  }
  size_t Position() const { return FPos; }

private:
  static constexpr size_t kMaxSize = 0x7FFFFFFF;
  std::vector<uint8_t>& FBytes;
  size_t FPos;
};

void Put(std::vector<uint8_t>& out, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}
// Writes the low byte first whatever the machine's own order, matching Reader::I32: 258 becomes 02
// 01 00 00.
void PutI32(std::vector<uint8_t>& out, int32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                  static_cast<uint8_t>(v >> 24)};
  Put(out, b, 4);
}

// A bounds-checked cursor over a vector it only refers to. Copying it is cheap and gives an
// independent position, which DecodeResults uses to look ahead.
class Reader {
public:
  explicit Reader(const std::vector<uint8_t>& in) : FIn(in) {}
  size_t Left() const { return FIn.size() - FPos; }
  size_t Pos() const { return FPos; }
  // Does not check the range: the caller must know that n bytes remain, or Left() would wrap
  // around.
  void Skip(size_t n) { FPos += n; }
  // On failure neither the target nor the position changes. The test for n keeps memcpy away from
  // the null pointer an empty vector may give.
  bool Bytes(void* to, size_t n) {
    if (n > Left()) return false;
    if (n) std::memcpy(to, FIn.data() + FPos, n);
    FPos += n;
    return true;
  }
  bool I32(int32_t& v) {
    uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    // The bytes are widened to unsigned before shifting, because a top byte of 0x80 or more would
    // not fit a signed shift.
    v = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                             static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
    return true;
  }
  // A length that must fit what remains.
  bool Length(int32_t& n) { return I32(n) && n >= 0 && static_cast<size_t>(n) <= Left(); }

private:
  const std::vector<uint8_t>& FIn;
  size_t FPos = 0;
};

}  // namespace

// Appends a 32-bit count, then for each record a tag byte and its value in a form fixed by the
// tag. One integer record of 5 gives 01 00 00 00, 00, 05 00 00 00: nine bytes. DecodeResults reads
// the same layout, so a change to a case here needs its twin there. On failure out keeps the part
// already written and must not be used.
bool EncodeArgs(const ModuleProcs& procs, const RMVarRec* args, int32_t count, std::vector<uint8_t>& out,
                std::string& error) {
  if (count < 0 || (count > 0 && !args)) {
    error = "the argument list is not valid";
    return false;
  }
  PutI32(out, count);
  for (int32_t i = 0; i < count; ++i) {
    const RMVarRec& r = args[i];
    const uint8_t tag = r.VType;
    const void* p = r.Value.VPointer;
    out.push_back(tag);
    switch (tag) {
      case 0: PutI32(out, r.Value.VInteger); break;
      case 1:
      // Just the low byte travels; DecodeResults widens it back to 0..255.
      case 2: out.push_back(static_cast<uint8_t>(r.Value.VInteger & 0xFF)); break;
      case 3: {
        uint8_t zero[10] = {};
        // A null pointer is carried as ten zero bytes, since this tag has no length and the reader
        // expects the full width.
        Put(out, p ? p : zero, 10);
        break;
      }
      case 4: {
        const auto* s = static_cast<const uint8_t*>(p);
        // The first byte is the length, so at most 255 characters follow; null is sent as the
        // empty string.
        const uint8_t len = s ? s[0] : 0;
        out.push_back(len);
        if (len) Put(out, s + 1, len);
        break;
      }
      case 6: {
        const char* s = static_cast<const char*>(p);
        // The length goes ahead of the text and the terminating zero stays out; DecodeResults adds
        // it again.
        const size_t len = s ? std::strlen(s) : 0;
        PutI32(out, static_cast<int32_t>(len));
        Put(out, s, len);
        break;
      }
      case 7: {
        if (!p) {
          // Four zero bytes stand for a null object. DecodeResults tells the two apart by these
          // bytes alone, so a writer's output must not begin with four zeros.
          PutI32(out, 0);
          break;
        }
        if (!procs.Writer) {
          error = rtl::Format("argument %d is an object, and no writer is registered", {i});
          return false;
        }
        // The writer appends straight to out, and no length is stored: the matching reader has to
        // stop exactly where the object ends.
        KernelStream stream(out, out.size());
        if (!procs.Writer(const_cast<void*>(p), nullptr, &stream, "*")) {
          error = rtl::Format("argument %d: the object could not be written", {i});
          return false;
        }
        break;
      }
      case 11: {
        const auto* s = static_cast<const std::string*>(p);
        // The size comes from the string itself, so zero characters inside the text survive,
        // unlike in case 6.
        PutI32(out, s ? static_cast<int32_t>(s->size()) : 0);
        if (s) Put(out, s->data(), s->size());
        break;
      }
      case 12:
      case 16: {
        int64_t zero = 0;
        Put(out, p ? p : &zero, 8);
        break;
      }
      default:
        error = rtl::Format("argument %d has the type %d, which cannot be carried", {i, static_cast<int32_t>(tag)});
        return false;
    }
  }
  return true;
}

bool DecodeResults(const ModuleProcs& procs, const std::vector<uint8_t>& in, void* vars, std::string& error) {
  if (!vars) return true;  // the caller takes no results
  // Even an empty list has to size the caller's array, so this callback is needed before anything
  // is read.
  if (!procs.SetArLength) {
    error = "no result callbacks are registered for the calling module";
    return false;
  }
  Reader rd(in);
  int32_t count = 0;
  // A server that answers without bytes gives an empty list, not an error.
  if (in.empty()) {
    // Each record takes at least its tag byte, so a count above the remaining bytes cannot be
    // true. Five records claimed with three bytes left are refused here, before the caller's array
    // is sized from a bad number.
    count = 0;
  } else if (!rd.I32(count) || count < 0 || static_cast<size_t>(count) > rd.Left()) {
    error = "the result list claims more records than it holds";
    return false;
  }
  RMVarRec* first = nullptr;
  if (!procs.SetArLength(vars, count, &first) || (count > 0 && !first)) {
    error = "the result array could not be sized";
    return false;
  }
  // Number of leading records that are complete; a failure cuts the array to this length.
  int32_t made = 0;
  auto fail = [&](const std::string& text) {
    procs.SetArLength(vars, made, &first);
    error = text;
    return false;
  };
  // Gets memory from the calling module's own allocator, starting from a null pointer, because
  // that module will own the record. The record is touched only when the allocation succeeded.
  auto block = [&](RMVarRec& r, int32_t size) {
    void* b = nullptr;
    if (!procs.ReallocMem || !procs.ReallocMem(&b, size) || !b) return false;
    r.Value.VPointer = b;
    return true;
  };
  for (int32_t i = 0; i < count; ++i) {
    RMVarRec& r = first[i];
    // Null objects and empty strings leave the value this way, so it has to be cleared before the
    // tag is handled.
    r.Value.VPointer = nullptr;
    uint8_t tag = 0;
    if (!rd.Bytes(&tag, 1)) return fail("the result list is truncated");
    r.VType = tag;
    const std::string truncated = rtl::Format("result %d is truncated", {i});
    switch (tag) {
      case 0:
        if (!rd.I32(r.Value.VInteger)) return fail(truncated);
        break;
      case 1:
      case 2: {
        uint8_t b = 0;
        if (!rd.Bytes(&b, 1)) return fail(truncated);
        r.Value.VInteger = b;
        break;
      }
      case 3:
      case 12:
      case 16: {
        const int32_t n = tag == 3 ? 10 : 8;
        // The length is checked before allocating, so a truncated value costs no block and the
        // read below cannot fail.
        if (rd.Left() < static_cast<size_t>(n)) return fail(truncated);
        if (!block(r, n)) return fail("a result block could not be allocated");
        rd.Bytes(r.Value.VPointer, static_cast<size_t>(n));
        break;
      }
      case 4: {
        uint8_t len = 0;
        if (!rd.Bytes(&len, 1) || rd.Left() < len) return fail(truncated);
        // One byte more than the text, for the length byte in front.
        if (!block(r, len + 1)) return fail("a result block could not be allocated");
        auto* s = static_cast<uint8_t*>(r.Value.VPointer);
        s[0] = len;
        rd.Bytes(s + 1, len);
        break;
      }
      case 6: {
        int32_t len = 0;
        if (!rd.Length(len)) return fail(truncated);
        if (!block(r, len + 1)) return fail("a result block could not be allocated");
        auto* s = static_cast<char*>(r.Value.VPointer);
        rd.Bytes(s, static_cast<size_t>(len));
        s[len] = '\0';
        break;
      }
      case 7: {
        int32_t frame = 0;
        {
          // Looks at the first four bytes through a copy, so that a real object is still read from
          // its beginning.
          Reader peek = rd;
          if (!peek.I32(frame)) return fail(truncated);
        }
        if (frame == 0) {
          rd.Skip(4);
          break;
        }
        if (!procs.Reader) return fail("no reader is registered for result objects");
        // The reader callback gets a stream it could also write to or resize, so it works on a
        // copy and the input stays intact for the records that follow.
        std::vector<uint8_t> copy(in);
        KernelStream stream(copy, rd.Pos());
        void* obj = procs.Reader(nullptr, nullptr, &stream);
        if (!obj) return fail(rtl::Format("result %d: the object could not be read", {i}));
        r.Value.VPointer = obj;
        // Counted before the position check, so that on failure the object already built stays in
        // the array.
        made = i + 1;
        if (stream.Position() > in.size()) return fail(truncated);
        // The reader alone knows the object's length, so the cursor follows the stream: started at
        // 10 and left at 34, it skips 24 bytes.
        rd.Skip(stream.Position() - rd.Pos());
        break;
      }
      case 11: {
        int32_t len = 0;
        if (!rd.Length(len)) return fail(truncated);
        // An empty string stays a null pointer and needs no callback.
        if (len > 0) {
          if (!procs.SetLength) return fail("no string callback is registered");
          void* s = nullptr;
          // The string is created by the calling module's callback, already at its full length,
          // and the bytes are then copied into it.
          if (!procs.SetLength(&s, len) || !s) return fail("a result string could not be made");
          r.Value.VPointer = s;
          auto* str = static_cast<std::string*>(s);
          rd.Bytes(str->data(), static_cast<size_t>(len));
        }
        break;
      }
      default:
        // The record must not keep a tag whose value was not filled in while the array is being
        // cut.
        r.VType = 0;
        return fail(rtl::Format("result %d has the type %d, which cannot be carried", {i, static_cast<int32_t>(tag)}));
    }
    made = i + 1;
  }
  return true;
}

}  // namespace rpcmesh
