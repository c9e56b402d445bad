// The passage of a search hit: a dozen words of a column around its best
// matches, the matched words between marks, as FTS5's own snippet() makes
// it, but in time linear in the matches of the row. snippet() weighs a
// window at every match against every other match, so a row that holds a
// word 75,000 times took 24 s a search; a passage needs only the first
// matches, and only those are weighed here.
#pragma once

#include <functional>
#include <vector>

struct sqlite3;

// The name under which RegisterPassageFunction makes the function known to
// FTS5 on a connection, with the arguments of snippet():
//   passage(TABLE, COLUMN, OPEN, CLOSE, ELLIPSIS, TOKENS)
// the passage of COLUMN (its number), TOKENS words long (1 to 64), each
// match between OPEN and CLOSE, ELLIPSIS where text is left out before or
// after it.
inline constexpr const char* kPassageFunctionName = "passage";

// Makes the function known on this connection. Raises EDatabaseError when
// the SQLite library has no FTS5.
void RegisterPassageFunction(sqlite3* db);

// A match of the query in a column: its first token, how many tokens it
// covers, and which phrase of the query it is.
struct PassageMatch {
  int token = 0;
  int tokens = 1;
  int phrase = 0;
};

// How many of a column's first matches a passage weighs.
inline constexpr int kWeighedMatches = 64;

// Where a passage of `length` tokens goes in a column of `columnTokens`
// tokens, and the matches within it.
struct PassagePlan {
  int start = 0;
  std::vector<PassageMatch> matches;  // in order, each at least partly inside
};

// Plans a passage over the matches that `next` hands over in order of
// their tokens, one a call (false at the end), as snippet() weighs them: a
// window is worth 1000 for each phrase it shows and 1 for each further
// match. At each of the first kWeighedMatches matches two windows are
// weighed: one that centres what it shows from that match on, and, when
// the column is longer than a passage, one from the start of the match's
// sentence (`sentenceStarts`, the first tokens of the sentences in order),
// which earns 100 more (120 at the column's start). The first best wins.
// `next` is called for the weighed matches and those that fall into their
// windows, never for the rest of the row.
PassagePlan PlanPassage(const std::function<bool(PassageMatch&)>& next, int length, int columnTokens,
                        const std::vector<int>& sentenceStarts);
