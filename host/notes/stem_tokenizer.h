// The host's word tokenizer for full-text search: an FTS5 tokenizer that
// folds letter case, treats "ё" as "е" and stems Russian and English words
// with the Snowball stemmers, so that "лошадь", "лошади" and "ЛОШАДЕЙ" are
// one term.
//
// A word is a run of letters, digits and combining marks; everything else
// (blanks, punctuation, FTS5's own syntax characters) only separates words.
// A word with a Cyrillic letter goes through the Russian stemmer, one with a
// Latin letter through the English stemmer; numbers stay as they are.
// Combining marks (the stress accent of dictionaries) are dropped.
#pragma once

#include <string_view>
#include <vector>

#include "platform/rtl/text_types.h"

struct sqlite3;
struct fts5_api;

// The name under which RegisterStemTokenizer makes the tokenizer known:
// "tokenize = 'vorn_stem'" in CREATE VIRTUAL TABLE ... USING fts5.
inline constexpr const char* kStemTokenizerName = "vorn_stem";

// Makes the tokenizer known to FTS5 on this connection. Raises
// EDatabaseError when the SQLite library has no FTS5.
void RegisterStemTokenizer(sqlite3* db);
// FTS5's interface on this connection, through which tokenizers and
// functions are made known; nil when the SQLite library has no FTS5.
fts5_api* Fts5Api(sqlite3* db);

// A word of a text: where it stands (byte offsets into the text), the term
// it is indexed under, and the word itself folded as the term is, before
// stemming ("лошадей" for "ЛОШАДЕЙ").
struct StemmedWord {
  std::size_t begin = 0;
  std::size_t end = 0;
  String term;
  String form;
};

// The words of UTF-8 text, in order, as the tokenizer indexes them.
std::vector<StemmedWord> StemWords(std::string_view text);
