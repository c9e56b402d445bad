// The values of single fields of row images, read and written as variants or
// as plain numbers and texts, without field objects or a data set around
// them: what a provider needs to write the records of a packet and to read
// the changes of a delta at the speed of the engine itself.
//
// The encodings are those of the data packet format (docs/data-packet-format.md);
// field objects read the same images the same way.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/com/variant.h"
#include "platform/db/defs.h"
#include "platform/db/record_store.h"

namespace dbcore {

// The value of field `field` (its position, described by `def`) of a row
// image of `store`: Null when null; otherwise integers as Integer (Int64 for
// 64-bit and LongWord fields), floating fields as Double, currency-like ones
// as Currency, dates and times as Date, texts and memos as String (UTF-8),
// byte strings and blobs as byte arrays, variant fields as their value.
OleVariant ReadValue(const RecordStore& store, const std::uint8_t* row, std::size_t field, const TFieldDef& def);

// The value of a field read in place, for readers that take the common
// kinds without making a variant. Each kind stands for the variant that
// ReadValue gives: Integer for the integer fields (`integer`), Float for the
// floating ones (`number`), Date for dates and times (`number`, a
// TDateTime), Text for texts and memos (`bytes`, UTF-8) and Bytes for byte
// strings and blobs (`bytes`). Other is every other value (Booleans,
// currencies, variants), which ReadValue reads. `bytes` views the row's own
// storage and lasts as long as the row is not changed.
struct ValueView {
  enum class Kind : std::uint8_t { Null, Integer, Float, Date, Text, Bytes, Other };
  Kind kind = Kind::Null;
  std::int64_t integer = 0;
  double number = 0;
  std::string_view bytes;
};
ValueView ReadView(const RecordStore& store, const std::uint8_t* row, std::size_t field, const TFieldDef& def);

// Writers into a row image of `store`; each converts what it is given to the
// field's type: EConvertError for a value that does not read as that type,
// EDatabaseError for a number out of the field's range. Null or Empty makes
// the field null.
void WriteValue(RecordStore& store, std::uint8_t* row, std::size_t field, const TFieldDef& def,
                const OleVariant& value);
void WriteInteger(RecordStore& store, std::uint8_t* row, std::size_t field, const TFieldDef& def, std::int64_t value);
void WriteFloat(RecordStore& store, std::uint8_t* row, std::size_t field, const TFieldDef& def, double value);
// UTF-8 text for text and memo fields, raw bytes for byte and blob fields.
void WriteText(RecordStore& store, std::uint8_t* row, std::size_t field, const TFieldDef& def, std::string_view value);

}  // namespace dbcore
