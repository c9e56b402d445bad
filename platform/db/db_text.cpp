#include "platform/db/db_text.h"

#include <cmath>

#include "platform/rtl/datetime.h"
#include "platform/rtl/decimal.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/numbers.h"
#include "platform/rtl/text.h"

namespace dbtext {

String IntToText(std::int64_t v) { return IntToStr(v); }

String FloatToText(double v, int precision) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  if (precision == 15) return FloatToStr(v);
  return GeneralText(DecimalFromDouble(v), precision, FormatSettings().DecimalSeparator);
}

String DateToText(TDateTime v) { return DateToStr(v); }
String TimeToText(TDateTime v) { return TimeToStr(v); }
String DateTimeToText(TDateTime v) { return DateTimeToStr(v); }

String FormatFloatPattern(const String& pattern, double v) {
  return std::isfinite(v) ? FormatFloat(pattern, v) : FloatToText(v);
}
String FormatDateTimePattern(const String& pattern, TDateTime v) { return FormatDateTime(pattern, v); }

std::int64_t TextToInt(const String& text) { return StrToInt64(Trim(text)); }

double TextToFloat(const String& text) { return StrToFloat(text); }

TDateTime TextToDateTime(const String& text) { return StrToDateTime(Trim(text)); }

std::vector<String> SplitNames(const String& names) {
  std::vector<String> out;
  std::size_t start = 0;
  while (start <= names.size()) {
    std::size_t end = names.find(';', start);
    if (end == String::npos) end = names.size();
    String name = Trim(std::string_view(names).substr(start, end - start));
    if (!name.empty()) out.push_back(std::move(name));
    start = end + 1;
  }
  return out;
}

}  // namespace dbtext
