// The texts of a table's field-value lists, shared by the lists themselves
// (cdsTable_values.cpp) and by the record copies that go through them
// (cdsTable_copy.cpp), which take the texts field by field instead of
// building a list for every record.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "platform/db/dataset.h"

namespace table_lists {

// The text after "=" of a field's line; none for a null date-time, whose
// line has no name.
std::optional<String> ValueText(const TField* field);

// Writes a list's text into a field as SetFieldValues does: a date-time reads
// it as float text (an empty text leaves it alone), any other field takes it
// through SetFieldString (by its string value, not its edit text).
void WriteValueText(TField* field, const String& text);

// A record copy between two data sets as GetFieldValues written with
// SetFieldValues, planned once for as many records as the two keep their
// fields: each field of the source whose line names a copyable field of the
// target gives that field its text. A target of the source's own type gets
// the value itself instead, so that floats and date-times keep the digits
// their texts drop; a null keeps the list's rules (a null date-time leaves
// the target alone, any other null clears it).
class ListCopy {
 public:
  ListCopy(const TDataSet& from, const TDataSet& to);
  // Takes the source's current record.
  void Read();
  // Writes it into the target's active record, with AllFields false only
  // into null fields, changing no field that holds its value already; the
  // target is editing or inserting.
  void Write(bool AllFields) const;

 private:
  struct Pair {
    const TField* from;
    TField* to;
    bool byValue;  // the same type, and a type whose text is not its whole value
    bool fromDate;
    TDateTimeField* toDate;
  };
  struct Taken {
    bool line = false;  // false: the source's line has no name (a null date-time)
    String text;
    OleVariant value;
  };
  std::vector<Pair> pairs_;
  std::vector<Taken> taken_;
};

}  // namespace table_lists
