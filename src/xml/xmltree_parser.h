// Character sources of the text parser: a window of bytes with a current
// character, refilled from behind (a whole string at once, or a stream in
// blocks). CurChar is 0 once the source is exhausted; a 0 byte of the input
// is told apart by AtEOF().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rtl { class TStream; }

namespace xml {

class TXmlSource {
public:
  virtual ~TXmlSource() = default;

  bool AtEOF() const noexcept { return FPtr >= FEnd; }
  // Steps to the next byte; false (CurChar 0) when none is left.
  bool Next() {
    if (FPtr < FEnd) ++FPtr;
    if (FPtr >= FEnd && !Refill()) {
      CurChar = 0;
      return false;
    }
    CurChar = *FPtr;
    return true;
  }

  char CurChar = 0;
  bool fUTF8 = false;      // set by an XML declaration naming UTF-8 when wide loading is on
  uint16_t fCodePage = 0;  // code page of the encoding the last declaration named

  // The bytes from the current one to the end of the window (for fast runs).
  const char* WindowPtr() const noexcept { return FPtr; }
  const char* WindowEnd() const noexcept { return FEnd; }
  // Skips n bytes inside the window (n < window size), keeping CurChar right.
  void Advance(size_t n) {
    FPtr += n;
    if (FPtr >= FEnd) {
      --FPtr;
      Next();
    } else {
      CurChar = *FPtr;
    }
  }

protected:
  // Sets the window on the next bytes; false when nothing is left.
  virtual bool Refill() = 0;
  void Start() {
    if (FPtr >= FEnd && !Refill()) CurChar = 0;
    else CurChar = *FPtr;
  }

  const char* FPtr = nullptr;
  const char* FEnd = nullptr;
};

// Reads a text that outlives the source (the caller's string is not copied).
class TXmlStrSource : public TXmlSource {
public:
  explicit TXmlStrSource(std::string_view aSource) {
    FPtr = aSource.data();
    FEnd = FPtr + aSource.size();
    Start();
  }

protected:
  bool Refill() override { return false; }
};

// Reads a stream from its position to its end in blocks of aBufSize bytes,
// never seeking; a short read raises the stream's read error.
class TXmlStmSource : public TXmlSource {
public:
  TXmlStmSource(rtl::TStream& aStream, int32_t aBufSize);

protected:
  bool Refill() override;

private:
  rtl::TStream& FStream;
  std::vector<char> FBuffer;
  int64_t FSize;  // stream bytes not yet in the buffer
};

}  // namespace xml
