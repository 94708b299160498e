// A stand-in object serialiser for tests of error parameters and RPC calls:
// it frames an object as the one-stream form does (a 32-bit structure
// length, the structure, then the data), with the class name as the
// structure and, for a tVarRecsStorage, its fields and its record stream as
// the data. Other registered classes travel by name alone. Install it for a
// test with WithStoragePersist.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "base/errors_persist.h"
#include "base/errors_storage.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"
#include "rtl/rtti/ClassRegistry.h"

namespace test_persist {

// A transport stream seen as a platform stream.
class TransportStream final : public rtl::TStream {
public:
  explicit TransportStream(base::ITransportStream& t) : FT(t) {}
  int32_t Read(void* buffer, int32_t count) override { return FT.Read(buffer, count); }
  int32_t Write(const void* buffer, int32_t count) override { return FT.Write(buffer, count); }
  int64_t Seek(int64_t offset, uint16_t origin) override {
    return FT.Seek(static_cast<int32_t>(offset), origin);
  }
  int64_t GetSize() override {
    const int32_t pos = FT.Seek(0, 1);
    const int32_t end = FT.Seek(0, 2);
    FT.Seek(pos, 0);
    return end;
  }

private:
  base::ITransportStream& FT;
};

inline void PutI32(rtl::TStream& s, int32_t v) { s.WriteBuffer(&v, 4); }
inline int32_t GetI32(rtl::TStream& s) {
  int32_t v = 0;
  s.ReadBuffer(&v, 4);
  return v;
}
inline void PutStr(rtl::TStream& s, const std::string& v) {
  PutI32(s, static_cast<int32_t>(v.size()));
  if (!v.empty()) s.WriteBuffer(v.data(), static_cast<int32_t>(v.size()));
}
inline std::string GetStr(rtl::TStream& s) {
  const int32_t n = GetI32(s);
  if (n < 0 || n > s.Size() - s.Position()) throw rtl::EReadError("test frame: bad length");
  std::string v(static_cast<size_t>(n), '\0');
  if (n) s.ReadBuffer(v.data(), n);
  return v;
}

inline void Write(rtl::TPersistent* obj, base::ITransportStream*, base::ITransportStream* data, const char*) {
  TransportStream s(*data);
  const std::string name = obj->ClassName();
  PutI32(s, static_cast<int32_t>(name.size()));
  s.WriteBuffer(name.data(), static_cast<int32_t>(name.size()));
  if (auto* st = dynamic_cast<base::tVarRecsStorage*>(obj)) {
    PutStr(s, st->Mes());
    PutStr(s, st->ExcMessage());
    PutI32(s, st->ErrorStack()->Count());
    for (int32_t i = 0; i < st->ErrorStack()->Count(); ++i) PutStr(s, st->ErrorStack()->Get(i));
    st->WriteData(s);
  }
}

inline rtl::TPersistent* Read(rtl::TPersistent*, base::ITransportStream*, base::ITransportStream* data) {
  TransportStream s(*data);
  const int32_t n = GetI32(s);
  if (n <= 0 || n > s.Size() - s.Position()) throw rtl::EReadError("test frame: bad structure length");
  std::string name(static_cast<size_t>(n), '\0');
  s.ReadBuffer(name.data(), n);
  const rtl::ClassInfo& cls = rtl::FindClass(name);
  rtl::Owned<rtl::TObject> made(cls.Create());
  auto* obj = dynamic_cast<rtl::TPersistent*>(made.get());
  if (!obj) throw rtl::EReadError("test frame: not persistent");
  if (auto* st = dynamic_cast<base::tVarRecsStorage*>(obj)) {
    st->SetMes(GetStr(s));
    st->SetExcMessage(GetStr(s));
    const int32_t lines = GetI32(s);
    if (lines < 0 || lines > s.Size() - s.Position()) throw rtl::EReadError("test frame: bad line count");
    rtl::TStringList list;
    for (int32_t i = 0; i < lines; ++i) list.Add(GetStr(s));
    st->AssignErrorStack(&list);
    st->ReadData(s);
  }
  made.release();
  return obj;
}

// Installs the pair and registers tVarRecsStorage for the test's lifetime.
class WithStoragePersist {
public:
  WithStoragePersist() {
    FReader = base::CurrentReadPersistent();
    FWriter = base::CurrentWritePersistent();
    base::SetPersistentProcs(&Read, &Write);
    base::InitModule_errors_storage();
  }
  ~WithStoragePersist() {
    base::DoneModule_errors_storage();
    base::SetPersistentProcs(FReader, FWriter);
  }

private:
  base::tReadPersistentProc FReader;
  base::tWritePersistentProc FWriter;
};

}  // namespace test_persist
