// The variant-record stream: the byte form in which the parameters of an
// error message travel (little-endian):
//   list:   32-bit signed count N, then N records;
//   record: tag byte, then by tag: 0 four bytes; 1, 2 one byte; 3 ten bytes;
//           4 length byte and bytes; 6 and 11 32-bit length and bytes;
//           7 an object in the one-stream form; 12, 16 eight bytes; other
//           tags nothing.
// Reading allocates what the records point to (blocks, strings, objects):
// such arrays are released with FreeVarRecArray. Every count and length is
// checked against the bytes that remain before anything is allocated.
#pragma once

#include <cstdint>

#include "base/VarRecUt.h"
#include "rtl/Streams.h"

namespace base {

inline constexpr int32_t errCanNotWriteVarRec = 330;
inline constexpr int32_t errCanNotReadVarRec = 331;

// Writes one record; a tag without a payload reports 330 and writes the tag
// byte alone.
void WriteConst(rtl::TStream& Stream, const TVarRec& Rec);
// Reads one record into Rec (overwritten, not released). A truncated record
// or a length beyond the bytes left raises EReadError; a tag without a
// payload leaves the slot nil, reports 331 and then raises EReadError.
void ReadVarRec(rtl::TStream& Stream, TVarRec& Rec);

// A whole list: the count, then every record.
void WriteVarRecList(rtl::TStream& Stream, TVarRecList Recs);
// Releases Array first; on a failure the records read so far stay in it.
void ReadVarRecList(rtl::TStream& Stream, TArrayOfConst& Array);

// Releases what the records of a storage-owned array point to (blocks of tags
// 3, 4, 6, 12, 16, objects, strings) and empties the array.
void FreeVarRecArray(TArrayOfConst& Array);

}  // namespace base
