// Filter expressions of data sets: the text of TDataSet.Filter compiled
// against the data set's fields and evaluated on record images.
//
// The language: field names (bare, in [brackets] or "quotes"), numbers,
// 'texts' (a doubled quote stands for one), NULL, TRUE, FALSE; comparisons
// = <> < > <= >=, IS [NOT] NULL, [NOT] LIKE with % and _ (any run of
// characters, one character), [NOT] IN (list); + - * / (+ also joins
// texts); AND, OR, NOT and parentheses; the functions
// UPPER, LOWER, TRIM and SUBSTRING(text, start[, length]). A comparison with a
// null value is false, except that "= NULL" and "<> NULL" test for null. A
// text ending in "*" compared with = matches every text it begins, unless
// the options say foNoPartialCompare; foCaseInsensitive compares texts, and
// matches LIKE patterns, without regard to letter case (the text layer's
// FoldCase). A text compared with a date reads as a date.
#pragma once

#include <memory>

#include "platform/db/field_types.h"
#include "platform/rtl/text_types.h"

class TDataSet;

namespace dbcore {

class FilterExpr {
 public:
  virtual ~FilterExpr() = default;
  // Whether the record passes the filter.
  virtual bool Evaluate(const std::uint8_t* row) const = 0;
};

// Raises EDatabaseError for a malformed expression or an unknown field.
std::unique_ptr<FilterExpr> CompileFilter(const String& text, const TDataSet& ds, TFilterOptions options);

}  // namespace dbcore
