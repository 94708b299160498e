// The parameter object of ProcessErrorException: written into a movable
// global block in the one-stream form and read back on demand.
#include <algorithm>

#include "base/errors.h"
#include "base/errors_persist.h"
#include "base/mmstream.h"
#include "rtl/rtti/Persistent.h"

namespace base {

ProcessErrorException::ProcessErrorException(int32_t Code, const std::string& Message,
                                             rtl::Owned<rtl::TPersistent> ParamObj)
    : ProcessErrorException(Code, Message) {
  SetParamObj(std::move(ParamObj));
}

void ProcessErrorException::SetParamObj(rtl::Owned<rtl::TPersistent> Obj) {
  FParam.reset();
  FParamSize = 0;
  fParamObj.reset();
  if (!Obj) return;
  ErrorStateGuard saved;
  TMemStream* stream = new TMemStream();
  try {
    WriteObjectOneStream(Obj.get(), *stream->AsTransport());
  } catch (...) {
    // A half-written frame would only fail later, where it is read.
    rtl::Free(stream);
    throw;
  }
  const int64_t size = stream->Size();
  const HGLOBAL handle = TMemStream::SoftDestroy(stream);
  FParam = handle ? std::make_shared<TParamBlock>(handle) : nullptr;
  FParamSize = static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

rtl::TPersistent* ProcessErrorException::GetParamObj() {
  if (fParamObj || !FParam || FParam->Handle() == 0 || FParamSize < 1) return fParamObj.get();
  // A size beyond the block (set from outside) is clamped to the block.
  const size_t blockSize = rtl::os::GlobalSize(FParam->Handle());
  const int32_t size = static_cast<int32_t>(std::min<int64_t>(FParamSize, static_cast<int64_t>(blockSize)));
  if (size < 1) return nullptr;
  ErrorStateGuard saved;
  TMemStream* stream = TMemStream::CreateFromHandle(FParam->Handle(), size);
  rtl::TPersistent* obj = nullptr;
  try {
    obj = ReadObjectOneStream(*stream->AsTransport());
  } catch (...) {
    TMemStream::SoftDestroy(stream);
    throw;
  }
  TMemStream::SoftDestroy(stream);
  fParamObj = std::shared_ptr<rtl::TPersistent>(obj, rtl::TObjectDeleter{});
  return fParamObj.get();
}

}  // namespace base
