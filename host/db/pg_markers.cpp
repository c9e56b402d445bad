#include "host/db/pg_markers.h"

#include <cctype>
#include <cstring>

#include "platform/rtl/text.h"

namespace {

bool IsWordStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool IsWordChar(unsigned char c) { return IsWordStart(c) || std::isdigit(c); }

}  // namespace

std::vector<TranslatedStatement> TranslateMarkers(std::string_view sql, std::span<const SqlParam> params) {
  std::vector<TranslatedStatement> statements(1);
  std::vector<std::pair<String, int>> named;  // of the statement: marker, number
  std::size_t bare = 0;
  auto marker = [&](const String& text) {
    TranslatedStatement& t = statements.back();
    const bool byName = text[0] == ':' || text[0] == '@' || text[0] == '$';
    if (byName)
      for (const auto& [name, number] : named)
        if (SameText(name, text.substr(1))) {
          t.sql += "$" + std::to_string(number);
          return;
        }
    t.params.push_back(&ResolveParam(text, params, bare));
    const int number = int(t.params.size());
    if (byName) named.emplace_back(text.substr(1), number);
    t.sql += "$" + std::to_string(number);
  };
  std::size_t i = 0;
  const std::size_t n = sql.size();
  auto copyUntil = [&](std::size_t end) {
    statements.back().sql.append(sql.substr(i, end - i));
    i = end;
  };
  while (i < n) {
    const char c = sql[i];
    const char next = i + 1 < n ? sql[i + 1] : '\0';
    if (c == '\'' || c == '"') {
      // E'...' lets a backslash escape the quote.
      const bool escapes = c == '\'' && i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e');
      std::size_t j = i + 1;
      while (j < n) {
        if (escapes && sql[j] == '\\') j += 2;
        else if (sql[j] == c && j + 1 < n && sql[j + 1] == c) j += 2;
        else if (sql[j] == c) break;
        else ++j;
      }
      copyUntil(std::min(j + 1, n));
    } else if (c == '-' && next == '-') {
      const std::size_t end = sql.find('\n', i);
      copyUntil(end == std::string_view::npos ? n : end);
    } else if (c == '/' && next == '*') {
      std::size_t j = i + 2;
      for (int depth = 1; j < n && depth > 0;) {
        if (sql.compare(j, 2, "/*") == 0) ++depth, j += 2;
        else if (sql.compare(j, 2, "*/") == 0) --depth, j += 2;
        else ++j;
      }
      copyUntil(std::min(j, n));
    } else if (c == ':' && next == ':') {
      copyUntil(i + 2);
    } else if (c == '$' && (next == '$' || IsWordStart(static_cast<unsigned char>(next)))) {
      std::size_t j = i + 1;
      while (j < n && IsWordChar(static_cast<unsigned char>(sql[j])) && sql[j] != '$') ++j;
      if (j < n && sql[j] == '$') {
        // A dollar-quoted literal: $tag$ ... $tag$.
        const String tag(sql.substr(i, j + 1 - i));
        const std::size_t end = sql.find(tag, j + 1);
        copyUntil(end == std::string_view::npos ? n : end + tag.size());
      } else {
        marker(String(sql.substr(i, j - i)));
        i = j;
      }
    } else if ((c == ':' || c == '@') && IsWordStart(static_cast<unsigned char>(next))) {
      std::size_t j = i + 1;
      while (j < n && IsWordChar(static_cast<unsigned char>(sql[j]))) ++j;
      marker(String(sql.substr(i, j - i)));
      i = j;
    } else if (c == '?' || (c == '$' && std::isdigit(static_cast<unsigned char>(next)))) {
      std::size_t j = i + 1;
      while (j < n && std::isdigit(static_cast<unsigned char>(sql[j]))) ++j;
      marker("?" + String(sql.substr(i + 1, j - i - 1)));
      i = j;
    } else if (c == ';') {
      ++i;
      statements.emplace_back();
      named.clear();
    } else {
      std::size_t j = i + 1;
      while (j < n && !std::strchr("'\"-/:$@?;", sql[j])) ++j;
      copyUntil(j);
    }
  }
  std::erase_if(statements, [](const TranslatedStatement& t) {
    return t.sql.find_first_not_of(" \t\r\n") == String::npos;
  });
  return statements;
}
