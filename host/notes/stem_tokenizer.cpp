#include "host/notes/stem_tokenizer.h"

#include <libstemmer.h>
#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <memory>

#include "platform/rtl/exceptions.h"

namespace {

struct StemmerDeleter {
  void operator()(sb_stemmer* stemmer) const { sb_stemmer_delete(stemmer); }
};
using StemmerPtr = std::unique_ptr<sb_stemmer, StemmerDeleter>;

StemmerPtr NewStemmer(const char* language) {
  StemmerPtr stemmer(sb_stemmer_new(language, "UTF_8"));
  if (!stemmer) throw EDatabaseError(String("The Snowball stemmer for ") + language + " is not available");
  return stemmer;
}

// The two stemmers of one user at a time: a Snowball stemmer keeps its
// working state inside, so a tokenizer instance or a thread has its own.
class WordStemmer {
 public:
  WordStemmer() : russian_(NewStemmer("russian")), english_(NewStemmer("english")) {}

  // Calls sink(begin, end, term, form) for every word of the text.
  template <class Sink>
  void ForEachWord(std::string_view text, Sink&& sink) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::int32_t length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
      const std::int32_t start = i;
      UChar32 c = 0;
      U8_NEXT(bytes, i, length, c);
      if (!IsWordCharacter(c)) continue;
      folded_.clear();
      bool cyrillic = false, latin = false;
      AppendFolded(c, cyrillic, latin);
      while (i < length) {
        std::int32_t next = i;
        U8_NEXT(bytes, next, length, c);
        if (!IsWordCharacter(c)) break;
        AppendFolded(c, cyrillic, latin);
        i = next;
      }
      // A run of combining marks alone is no word.
      if (!folded_.empty()) sink(std::size_t(start), std::size_t(i), Stem(cyrillic, latin), std::string_view(folded_));
    }
  }

 private:
  static bool IsWordCharacter(UChar32 c) { return c >= 0 && (u_isalnum(c) || u_charType(c) == U_NON_SPACING_MARK); }

  void AppendFolded(UChar32 c, bool& cyrillic, bool& latin) {
    if (u_charType(c) == U_NON_SPACING_MARK) return;
    c = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    if (c == 0x0451) c = 0x0435;  // ё is written for е and е for ё: one letter to search
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &status);
    cyrillic |= script == USCRIPT_CYRILLIC;
    latin |= script == USCRIPT_LATIN;
    char buffer[U8_MAX_LENGTH];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(buffer, n, c);
    folded_.append(buffer, std::size_t(n));
  }

  std::string_view Stem(bool cyrillic, bool latin) {
    sb_stemmer* stemmer = cyrillic ? russian_.get() : latin ? english_.get() : nullptr;
    if (!stemmer) return folded_;
    const sb_symbol* stem =
        sb_stemmer_stem(stemmer, reinterpret_cast<const sb_symbol*>(folded_.data()), int(folded_.size()));
    if (!stem) throw std::bad_alloc();
    return {reinterpret_cast<const char*>(stem), std::size_t(sb_stemmer_length(stemmer))};
  }

  StemmerPtr russian_;
  StemmerPtr english_;
  String folded_;
};

// FTS5's side: one WordStemmer per tokenizer instance (one per table and
// connection, used by that connection alone).
int CreateTokenizer(void*, const char**, int, Fts5Tokenizer** out) {
  try {
    *out = reinterpret_cast<Fts5Tokenizer*>(new WordStemmer);
    return SQLITE_OK;
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  } catch (const std::exception&) {
    return SQLITE_ERROR;
  }
}

void DeleteTokenizer(Fts5Tokenizer* tokenizer) { delete reinterpret_cast<WordStemmer*>(tokenizer); }

int Tokenize(Fts5Tokenizer* tokenizer, void* context, int, const char* text, int length,
             int (*token)(void*, int, const char*, int, int, int)) {
  int rc = SQLITE_OK;
  try {
    reinterpret_cast<WordStemmer*>(tokenizer)->ForEachWord(
        std::string_view(text, std::size_t(length)),
        [&](std::size_t begin, std::size_t end, std::string_view term, std::string_view) {
          if (rc == SQLITE_OK) rc = token(context, 0, term.data(), int(term.size()), int(begin), int(end));
        });
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace

fts5_api* Fts5Api(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_pointer(stmt, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(stmt);
  }
  sqlite3_finalize(stmt);
  return api;
}

void RegisterStemTokenizer(sqlite3* db) {
  fts5_api* api = Fts5Api(db);
  if (!api) throw EDatabaseError("The SQLite library has no full-text search (FTS5)");
  fts5_tokenizer tokenizer{CreateTokenizer, DeleteTokenizer, Tokenize};
  if (api->xCreateTokenizer(api, kStemTokenizerName, nullptr, &tokenizer, nullptr) != SQLITE_OK)
    throw EDatabaseError(String("Cannot register the tokenizer ") + kStemTokenizerName + ": " + sqlite3_errmsg(db));
}

std::vector<StemmedWord> StemWords(std::string_view text) {
  thread_local WordStemmer stemmer;
  std::vector<StemmedWord> words;
  stemmer.ForEachWord(text, [&](std::size_t begin, std::size_t end, std::string_view term, std::string_view form) {
    words.push_back({begin, end, String(term), String(form)});
  });
  return words;
}
