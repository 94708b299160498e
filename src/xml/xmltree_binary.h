// Binary XML: the library's compact form of a whole document. A signature,
// an options word, the name table (names and buckets, so IDs need no
// re-interning), then the document node with every value kept with its
// Variant kind. This header holds the buffered readers and writers over a
// stream or a string with their primitive codings (variable-length integer,
// strings, Variants), and the saving and loading of name tables, nodes and
// node lists. All multi-byte numbers are little-endian.
//
// The loader reads data from outside (an order body may be binary), so it
// trusts nothing: every count and length is checked against the bytes that
// remain before anything is allocated for it, name IDs must lie inside the
// table, a bucket holds only names that hash to it, the five fixed names
// must be the fixed names, and nesting is limited like the text parser's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Variant.h"
#include "xml/xmltree_nodes.h"

namespace rtl { class TStream; }

namespace xml {

// Options word: strings of the document (names, CDATA, comments,
// processing-instruction data) as wide strings; a compression flag that is
// carried but means nothing (no compression exists). Other bits are carried.
inline constexpr uint32_t BINXML_USE_WIDE_CHARS = 1;
inline constexpr uint32_t BINXML_COMPRESSED = 2;

// The buffer every document load and save uses.
inline constexpr int32_t BinXmlBufferSize = 65536;
// The most hash buckets a loaded table may have (the library makes 4096).
inline constexpr int32_t MaxBinXmlBucketCount = 65536;

// Texts of the format's failures.
inline constexpr const char* sBinXmlReadError = "Error reading data.";
inline constexpr const char* sBinXmlWriteValueError = "Error writing value: bad type.";
inline constexpr const char* sBinXmlReadValueError = "Error reading value: bad type.";

class TBinXmlReader {
public:
  virtual ~TBinXmlReader() = default;
  TBinXmlReader(const TBinXmlReader&) = delete;
  TBinXmlReader& operator=(const TBinXmlReader&) = delete;

  // Exactly aSize bytes; XmlTreeException "Error reading data." when fewer remain.
  virtual void Read(void* aBuf, int32_t aSize) = 0;

  int32_t ReadLongint();
  std::string ReadAnsiString();
  std::u16string ReadWideString();
  // Wide (converted with the ANSI code page) under BINXML_USE_WIDE_CHARS, else ANSI.
  std::string ReadXmlString();
  // Clears v, then reads a type code and its payload. A code above 65535
  // raises rtl::ERangeError, a code outside the closed set of kinds
  // XmlTreeException "Error reading value: bad type.".
  void ReadVariant(Variant& v);
  uint8_t ReadByte();

  // The bytes not yet delivered.
  int32_t RestSize() const noexcept { return FRestSize; }
  // Refuses (XmlTreeException "Error reading data.") a negative count, or
  // one whose items, each at least aMinBytes long, would not fit in the rest.
  void CheckCount(int32_t aCount, int32_t aMinBytes) const;

  uint32_t FOptions = 0;

protected:
  TBinXmlReader() = default;
  int32_t FRestSize = 0;
};

class TBinXmlWriter {
public:
  virtual ~TBinXmlWriter() = default;
  TBinXmlWriter(const TBinXmlWriter&) = delete;
  TBinXmlWriter& operator=(const TBinXmlWriter&) = delete;

  virtual void Write(const void* aBuf, int32_t aSize) = 0;

  // 0..127 in one byte, 128..32511 in two, anything else as 255 and four bytes.
  void WriteLongint(int32_t aValue);
  void WriteAnsiString(std::string_view aValue);
  void WriteWideString(std::u16string_view aValue);
  void WriteXmlString(std::string_view aValue);
  // The type code goes out first; a kind outside the closed set then raises
  // XmlTreeException "Error writing value: bad type.".
  void WriteVariant(const Variant& v);
  void WriteByte(uint8_t aValue) { Write(&aValue, 1); }

  uint32_t FOptions = 0;

protected:
  explicit TBinXmlWriter(uint32_t anOptions) : FOptions(anOptions) {}
  // The signature and the options word, which every writer begins with.
  void WriteHeader();
};

// Reads from a stream's position through a buffer; reads ahead, so the
// stream's position may end up to one buffer beyond the last byte used. The
// caller has read and compared the signature; the constructor reads the
// options word. A rest above 2^31 - 1 bytes raises rtl::ERangeError.
class TStmXmlReader : public TBinXmlReader {
public:
  TStmXmlReader(rtl::TStream& aStream, int32_t aBufSize);
  void Read(void* aBuf, int32_t aSize) override;

private:
  rtl::TStream& FStream;
  std::vector<uint8_t> FBuffer;
  size_t FBufPtr = 0;  // next byte to deliver
  size_t FBufEnd = 0;  // end of the valid bytes
};

// Reads a byte string, which must outlive the reader. The constructor passes
// over the 14 signature bytes (not compared) and reads the options word.
class TStrXmlReader : public TBinXmlReader {
public:
  explicit TStrXmlReader(const std::string& aStr);
  TStrXmlReader(std::string&&) = delete;  // would not outlive the reader
  void Read(void* aBuf, int32_t aSize) override;

private:
  std::string_view FString;
  size_t FPtr = 0;
};

// Writes to a stream through a buffer. The data is complete only after
// Flush, which the saving code calls; the destructor writes what is still
// buffered (after a failure) and swallows a failure of that last write.
class TStmXmlWriter : public TBinXmlWriter {
public:
  TStmXmlWriter(rtl::TStream& aStream, uint32_t anOptions, int32_t aBufSize);
  ~TStmXmlWriter() override;
  void Write(const void* aBuf, int32_t aSize) override;
  void Flush();

private:
  rtl::TStream& FStream;
  std::vector<uint8_t> FBuffer;
  size_t FBufPtr = 0;  // next free byte
};

// Builds a byte string; the result grows once per buffer overflow. Data()
// is complete after FlushBuf.
class TStrXmlWriter : public TBinXmlWriter {
public:
  TStrXmlWriter(uint32_t anOptions, int32_t aBufSize);
  void Write(const void* aBuf, int32_t aSize) override;
  void FlushBuf();
  const std::string& Data() const noexcept { return FData; }

private:
  std::string FData;
  std::vector<uint8_t> FBuffer;
  size_t FBufPtr = 0;
};

// ---- sections of the format

// The name table: its names in ID order, its bucket count and its non-empty
// buckets. Loading replaces the whole content of the table, after checking it.
void SaveBinXml(const TXmlNameTable& aNames, TBinXmlWriter& aWriter);
void LoadBinXml(TXmlNameTable& aNames, TBinXmlReader& aReader);

// A node's body: its attributes, then its children. Loading removes the
// node's attributes first; the nodes read before a failure stay in the tree.
void SaveBinXml(TXmlNode& aNode, TBinXmlWriter& aWriter);
void LoadBinXml(TXmlNode& aNode, TBinXmlReader& aReader);

// The child records of a list. Loading clears the list, then reads aCount
// children made on aNames.
void SaveBinXml(TXmlNodeList& aList, TBinXmlWriter& aWriter);
void LoadBinXml(TXmlNodeList& aList, TBinXmlReader& aReader, int32_t aCount, TXmlNameTable& aNames);

}  // namespace xml
