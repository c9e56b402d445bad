#include "host/notes/notes_passage.h"

#include <sqlite3.h>

#include <algorithm>
#include <string_view>

#include "host/notes/stem_tokenizer.h"
#include "platform/rtl/exceptions.h"

namespace {

// What a window of `length` tokens from `from` shows of `matches` (in order
// of their tokens): its worth, the first token of its matches and the end
// of its last one.
struct WindowWorth {
  int score = 0;
  int first = -1;
  int end = -1;
};

WindowWorth Weigh(const std::vector<PassageMatch>& matches, int from, int length) {
  WindowWorth worth;
  std::vector<int> seen;
  auto m = std::lower_bound(matches.begin(), matches.end(), from,
                            [](const PassageMatch& match, int token) { return match.token < token; });
  for (; m != matches.end() && m->token < from + length; ++m) {
    const bool shown = std::find(seen.begin(), seen.end(), m->phrase) != seen.end();
    if (!shown) seen.push_back(m->phrase);
    worth.score += shown ? 1 : 1000;
    if (worth.first < 0) worth.first = m->token;
    worth.end = m->token + m->tokens;
  }
  return worth;
}

}  // namespace

PassagePlan PlanPassage(const std::function<bool(PassageMatch&)>& next, int length, int columnTokens,
                        const std::vector<int>& sentenceStarts) {
  std::vector<PassageMatch> read;
  PassageMatch match;
  while (read.size() < std::size_t(kWeighedMatches) && next(match)) read.push_back(match);
  // The windows that begin at the weighed matches reach this far.
  if (read.size() == std::size_t(kWeighedMatches)) {
    const int reach = read.back().token + length;
    while (next(match) && match.token < reach) read.push_back(match);
  }
  PassagePlan plan;
  int best = -1;
  for (std::size_t i = 0; i < read.size() && i < std::size_t(kWeighedMatches); ++i) {
    const int at = read[i].token;
    const WindowWorth worth = Weigh(read, at, length);
    if (worth.score > best) {
      best = worth.score;
      const int centred = worth.first - (length - (worth.end - worth.first)) / 2;
      plan.start = std::max(0, std::min(centred, columnTokens - length));
    }
    if (columnTokens <= length) continue;
    // The start of the match's sentence, when the match does not begin it.
    const auto after = std::upper_bound(sentenceStarts.begin(), sentenceStarts.end(), at);
    if (after == sentenceStarts.begin() || *(after - 1) == at) continue;
    const int sentence = *(after - 1);
    const int score = Weigh(read, sentence, length).score + (sentence == 0 ? 120 : 100);
    if (score > best) {
      best = score;
      plan.start = sentence;
    }
  }
  for (const PassageMatch& m : read)
    if (m.token < plan.start + length && m.token + m.tokens > plan.start) plan.matches.push_back(m);
  return plan;
}

namespace {

std::string_view Text(sqlite3_value* value) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return text ? std::string_view(text, std::size_t(sqlite3_value_bytes(value))) : std::string_view();
}

// The tokens of a column as the tokenizer hands them over, and the first
// token of each sentence: a token after a point or a colon and blanks, as
// snippet() finds them.
struct ColumnTokens {
  std::string_view text;
  std::vector<std::pair<int, int>> tokens;  // byte offsets of each: begin, end
  std::vector<int> sentenceStarts;
};

int GatherToken(void* context, int flags, const char*, int, int begin, int end) {
  auto& column = *static_cast<ColumnTokens*>(context);
  if (flags & FTS5_TOKEN_COLOCATED) return SQLITE_OK;
  const int at = int(column.tokens.size());
  int before = begin - 1;
  while (before >= 0 && std::string_view(" \t\n\r").find(column.text[std::size_t(before)]) != std::string_view::npos)
    --before;
  if (at == 0 || (before >= 0 && before < begin - 1 && (column.text[std::size_t(before)] == '.' ||
                                                         column.text[std::size_t(before)] == ':')))
    column.sentenceStarts.push_back(at);
  column.tokens.emplace_back(begin, end);
  return SQLITE_OK;
}

// The passage of the current row's column `column`; raises nothing but
// std::bad_alloc, answers an SQLite result code.
int MakePassage(const Fts5ExtensionApi* api, Fts5Context* fts, int column, int length, std::string_view open,
                std::string_view close, std::string_view ellipsis, std::string& out) {
  const char* data = nullptr;
  int size = 0, count = 0;
  int rc = api->xColumnText(fts, column, &data, &size);
  if (rc == SQLITE_OK) rc = api->xInstCount(fts, &count);
  if (rc != SQLITE_OK) return rc;
  ColumnTokens words;
  words.text = std::string_view(data ? data : "", std::size_t(size));
  if ((rc = api->xTokenize(fts, words.text.data(), size, &words, GatherToken)) != SQLITE_OK) return rc;
  // FTS5 numbers a row's matches in order of column, then token.
  int i = 0;
  const auto next = [&](PassageMatch& match) {
    while (i < count) {
      int phrase = 0, matchColumn = 0, token = 0;
      if ((rc = api->xInst(fts, i++, &phrase, &matchColumn, &token)) != SQLITE_OK) return false;
      if (matchColumn < column) continue;
      if (matchColumn > column) break;
      match = {token, std::max(1, api->xPhraseSize(fts, phrase)), phrase};
      return true;
    }
    i = count;
    return false;
  };
  const int columnTokens = int(words.tokens.size());
  const PassagePlan plan = PlanPassage(next, length, columnTokens, words.sentenceStarts);
  if (rc != SQLITE_OK) return rc;

  const int windowEnd = std::min(plan.start + length, columnTokens);
  // The matches as runs of tokens to mark, overlapping ones as one.
  std::vector<std::pair<int, int>> runs;
  for (const PassageMatch& m : plan.matches) {
    const int begin = std::max(m.token, plan.start), end = std::min(m.token + m.tokens, windowEnd);
    if (begin >= end) continue;
    if (!runs.empty() && begin < runs.back().second) runs.back().second = std::max(runs.back().second, end);
    else runs.emplace_back(begin, end);
  }
  const std::string_view text = words.text;
  if (plan.start > 0) out += ellipsis;
  std::size_t from = plan.start > 0 && plan.start < columnTokens ? std::size_t(words.tokens[std::size_t(plan.start)].first) : 0;
  std::size_t run = 0;
  for (int token = plan.start; token < windowEnd; ++token) {
    const auto [begin, end] = words.tokens[std::size_t(token)];
    out.append(text.substr(from, std::size_t(begin) - from));
    if (run < runs.size() && runs[run].first == token) out += open;
    out.append(text.substr(std::size_t(begin), std::size_t(end - begin)));
    if (run < runs.size() && runs[run].second == token + 1) {
      out += close;
      ++run;
    }
    from = std::size_t(end);
  }
  if (windowEnd < columnTokens) out += ellipsis;
  else out.append(text.substr(std::min(from, text.size())));
  return SQLITE_OK;
}

void PassageFunction(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int count,
                     sqlite3_value** values) {
  if (count != 5) {
    sqlite3_result_error(context, "passage() takes a column, two marks, an ellipsis and a length", -1);
    return;
  }
  try {
    std::string passage;
    const int rc = MakePassage(api, fts, sqlite3_value_int(values[0]), std::clamp(sqlite3_value_int(values[4]), 1, 64),
                               Text(values[1]), Text(values[2]), Text(values[3]), passage);
    if (rc != SQLITE_OK) return sqlite3_result_error_code(context, rc);
    sqlite3_result_text(context, passage.data(), int(passage.size()), SQLITE_TRANSIENT);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
  }
}

}  // namespace

void RegisterPassageFunction(sqlite3* db) {
  fts5_api* api = Fts5Api(db);
  if (!api) throw EDatabaseError("The SQLite library has no full-text search (FTS5)");
  if (api->xCreateFunction(api, kPassageFunctionName, nullptr, PassageFunction, nullptr) != SQLITE_OK)
    throw EDatabaseError(String("Cannot register the function ") + kPassageFunctionName + ": " + sqlite3_errmsg(db));
}
