// The object serialisation format's value codec, shared by the writer and the
// reader: the TDateTime rule (milliseconds, halves to even), variants by
// their type, the tag-to-variant-type table, the one-stream frame (an Int32
// structure length, the structure, then the data), and the unit's error
// descriptors and trace code.
#pragma once

#include <cstdint>

#include "base/errors.h"
#include "rtl/rtti/ValueStream.h"
#include "rtl/Variant.h"

namespace rtl {
class TStream;
}

namespace base {

// Trace code of the serialiser; switched off at start-up.
inline constexpr int32_t TestClassIO = 18;
// Every property selected is written whatever its value.
inline constexpr bool DefWriteAllProperties = true;
// TDateTime properties travel as milliseconds.
inline constexpr bool WriteForIntDate = true;

extern tPERec err322;  // "Bad enum %s value %d, property %s.%s writing"
extern tPERec err323;  // "Property %s.%s writing"
extern tPERec err324;  // "Sort collection %s writing error: %s"
extern tPERec err335;  // "Can not create object of type %s"
extern tPERec err336;  // "Illegal select string %s"
extern tPERec err337;  // "Can not create item with id %d for collection %s, error:%s"
extern tPERec err339;  // "tSortCollection items must be of the same type."
extern tPERec err340;  // "Error reading property \"%s\" of %s: \"%s\""

// Switches the trace code off (IgnoreError(18)).
void InitModule_comprw();
void DoneModule_comprw();

// A trace of the serialiser, formatted only while code 18 is wanted.
void TraceClassIO(const char* format, std::initializer_list<rtl::TVarRec> params);

// ---- TDateTime ---------------------------------------------------------------

// Days times 86400000, rounded to the nearest integer with halves to even,
// computed exactly. A value that is not finite or beyond 2^52 milliseconds
// raises EWriteError "Stream write error".
int64_t DateTimeToMilliseconds(double days);
double MillisecondsToDateTime(int64_t milliseconds);

// ---- Variants ----------------------------------------------------------------

// A variant by its type: Empty vaNil, Null vaNull, the small integer kinds by
// the integer rule, single, double, currency and date by their tags, wide
// text by the wide rule, Boolean, byte strings by the string rule, and every
// other type converted to text. An array, or a value that cannot be turned
// into text, raises EWriteError "Stream write error".
void WriteVariantValue(rtl::TValueWriter& writer, const rtl::Variant& value);

// The variant type a reader gives a value of this tag; varError for the tags
// a variant does not take.
rtl::TVarType16 ValueTypeToVarType(rtl::TValueType tag) noexcept;
inline constexpr rtl::TVarType16 varError = 10;

// The next value as a variant by the table above. A vaInt8 value keeps its
// sign: 0 to 127 come back as varByte, -128 to -1 as varShortInt. A tag that
// a variant does not take is skipped and raises EReadError "Stream read error".
rtl::Variant ReadVariantValue(rtl::TValueReader& reader);

// ---- The one-stream frame ------------------------------------------------------

// Writes the Int32 placeholder at the stream's position; returns that position.
int64_t BeginOneStreamFrame(rtl::TStream& s);
// Writes the structure's length (every byte from behind the placeholder to the
// end of `s`) into the placeholder, then appends all of `data` at the end.
void FinishOneStreamFrame(rtl::TStream& s, int64_t start, rtl::TStream& data);
// Reads the Int32 structure length N at the stream's position. N < 1 is a nil
// object (returned as is); a larger N than the bytes that remain raises
// EReadError "Stream read error".
int32_t ReadOneStreamFrameSize(rtl::TStream& s);

}  // namespace base
