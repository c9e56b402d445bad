// TStrings and TStringList: lists of text lines, each with an attached object.
//
// TStrings holds everything that is defined over lines alone: name=value
// lines (Names, Values, ValueFromIndex, IndexOfName), the whole list as text
// (Text), as one delimited line (CommaText, DelimitedText), update brackets
// and Assign. Storage comes from a descendant; TStringList is the one the
// system uses, with optional sorting, duplicate control and change events.
//
// Lines compare ignoring letter case under the user's locale unless the list
// is CaseSensitive. Attached objects are not owned. An index out of range
// raises EStringListError "List index out of bounds (%d)".
#pragma once

#include <vector>

#include "platform/rtl/object.h"

class TStrings : public TPersistent {
 public:
  virtual int Count() const = 0;
  virtual String Strings(int index) const = 0;
  virtual void SetStrings(int index, const String& s);
  virtual TObject* Objects(int index) const = 0;
  virtual void SetObjects(int index, TObject* obj) = 0;

  int Add(const String& s) { return AddObject(s, nullptr); }
  // Appends the line (a sorted list puts it in its place); its index.
  virtual int AddObject(const String& s, TObject* obj);
  void Insert(int index, const String& s) { InsertObject(index, s, nullptr); }
  virtual void InsertObject(int index, const String& s, TObject* obj) = 0;
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;
  // Appends every line of Strings with its object.
  void AddStrings(const TStrings& Strings);

  // The first line equal to s, or -1.
  virtual int IndexOf(const String& s) const;
  int IndexOfObject(const TObject* obj) const;

  // Name=value lines: the name is the text before the first "=", the value
  // the text after it; a line without "=" has neither.
  String Names(int index) const;
  String ValueFromIndex(int index) const;
  // An empty value deletes the line instead.
  void SetValueFromIndex(int index, const String& value);
  // The first line whose name equals `name`, or -1.
  int IndexOfName(const String& name) const;
  // The value of the first line of that name; empty when there is none.
  String Values(const String& name) const;
  // Replaces the value of the first line of that name, or appends a line;
  // an empty value deletes the line instead.
  void SetValues(const String& name, const String& value);

  // Every line followed by LineBreak ("\n" by default). Setting splits at
  // LF, CR LF and CR alone; a final line break adds no empty line.
  String Text() const;
  void SetText(const String& text);
  const String& LineBreak() const { return lineBreak_; }
  void SetLineBreak(const String& lineBreak) { lineBreak_ = lineBreak; }

  // The lines joined by Delimiter. A line is put in QuoteChar, with inner
  // quote characters doubled, when it is empty or holds the delimiter, the
  // quote character or (unless StrictDelimiter) a blank or control character.
  // Setting reads such text back; without StrictDelimiter blanks and control
  // characters outside quotes separate lines too.
  String DelimitedText() const;
  void SetDelimitedText(const String& text);
  char Delimiter() const { return delimiter_; }
  void SetDelimiter(char c) { delimiter_ = c; }
  char QuoteChar() const { return quoteChar_; }
  void SetQuoteChar(char c) { quoteChar_ = c; }
  bool StrictDelimiter() const { return strictDelimiter_; }
  void SetStrictDelimiter(bool strict) { strictDelimiter_ = strict; }
  // DelimitedText with "," and '"', whatever Delimiter, QuoteChar and
  // StrictDelimiter hold.
  String CommaText() const;
  void SetCommaText(const String& text);

  // Brackets nest; the list reports its changes once, when the outermost ends.
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

  // Lines and objects of a TStrings source replace this list's.
  void Assign(TPersistent* Source) override;

  // <0, 0 or >0: the order of lines, and their equality at 0.
  virtual int CompareStrings(const String& a, const String& b) const;

 protected:
  // Told when the outermost update bracket opens (true) and closes (false).
  virtual void SetUpdateState(bool) {}
  // Raises the list-index error unless 0 <= index < limit.
  static void CheckIndex(int index, int limit);

 private:
  int updateCount_ = 0;
  String lineBreak_ = "\n";
  char delimiter_ = ',';
  char quoteChar_ = '"';
  bool strictDelimiter_ = false;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TStrings {
 public:
  int Count() const override { return static_cast<int>(items_.size()); }
  String Strings(int index) const override;
  void SetStrings(int index, const String& s) override;
  TObject* Objects(int index) const override;
  void SetObjects(int index, TObject* obj) override;

  int AddObject(const String& s, TObject* obj) override;
  // Raises EStringListError "Operation not allowed on sorted list" when Sorted.
  void InsertObject(int index, const String& s, TObject* obj) override;
  void Delete(int index) override;
  void Clear() override;
  int IndexOf(const String& s) const override;

  // Binary search of a sorted list: true with the line's index, or false with
  // the index where s would go.
  bool Find(const String& s, int& index) const;
  void Sort();

  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  // How a sorted list takes a line equal to one it holds: dupIgnore keeps the
  // old line, dupError raises EStringListError, dupAccept adds it.
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates d) { duplicates_ = d; }
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool caseSensitive);

  int CompareStrings(const String& a, const String& b) const override;

  // OnChanging before and OnChange after every change; inside an update
  // bracket, once each, when the outermost bracket opens and closes.
  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  void SetUpdateState(bool updating) override;
  virtual void Changing();
  virtual void Changed();

 private:
  struct Item {
    String text;
    TObject* object = nullptr;
  };
  void InsertItem(int index, const String& s, TObject* obj);

  std::vector<Item> items_;
  bool sorted_ = false;
  bool caseSensitive_ = false;
  TDuplicates duplicates_ = dupIgnore;
};
