#include "platform/db/filter_expr.h"

#include <cmath>
#include <vector>

#include "platform/db/dataset.h"
#include "platform/db/db_text.h"
#include "platform/db/record_index.h"
#include "platform/db/variant_codec.h"
#include "platform/rtl/text.h"
#include "platform/rtl/utf8.h"

namespace dbcore {

namespace {

struct Value {
  enum Kind { Null, Bool, Number, Date, Text } kind = Null;
  double num = 0;  // numbers, dates (as OLE dates) and Booleans (0 or 1)
  String text;

  static Value Of(double v, Kind k = Number) {
    Value r;
    r.kind = k;
    r.num = v;
    return r;
  }
  static Value OfText(String s) {
    Value r;
    r.kind = Text;
    r.text = std::move(s);
    return r;
  }
  bool True() const { return kind == Bool && num != 0; }
};

[[noreturn]] void SyntaxError(const String& detail) {
  DatabaseError("Invalid filter expression: " + detail);
}

class Node {
 public:
  virtual ~Node() = default;
  virtual Value Eval(const std::uint8_t* row) const = 0;
};
using NodePtr = std::unique_ptr<Node>;

class Literal : public Node {
 public:
  explicit Literal(Value v) : v_(std::move(v)) {}
  Value Eval(const std::uint8_t*) const override { return v_; }
  const Value& Get() const { return v_; }

 private:
  Value v_;
};

// Reads a field's value straight from the record image.
class FieldRef : public Node {
 public:
  FieldRef(const RecordStore& store, std::size_t slot, TFieldType type) : store_(store), slot_(slot), type_(type) {}
  Value Eval(const std::uint8_t* row) const override {
    if (RowAccess::IsNull(row, slot_)) return Value();
    const Slot& s = store_.Layout()[slot_];
    switch (s.kind) {
      case SlotKind::Int8: return Value::Of(RowAccess::Load<std::int8_t>(row, s));
      case SlotKind::UInt8: return Value::Of(RowAccess::Load<std::uint8_t>(row, s));
      case SlotKind::Bool: return Value::Of(RowAccess::Load<std::uint8_t>(row, s), Value::Bool);
      case SlotKind::Int16: return Value::Of(RowAccess::Load<std::int16_t>(row, s));
      case SlotKind::UInt16: return Value::Of(RowAccess::Load<std::uint16_t>(row, s));
      case SlotKind::Int32: return Value::Of(RowAccess::Load<std::int32_t>(row, s));
      case SlotKind::UInt32: return Value::Of(RowAccess::Load<std::uint32_t>(row, s));
      case SlotKind::Int64: return Value::Of(double(RowAccess::Load<std::int64_t>(row, s)));
      case SlotKind::Float32: return Value::Of(RowAccess::Load<float>(row, s));
      case SlotKind::Float64:
        return Value::Of(RowAccess::Load<double>(row, s),
                         type_ == ftDateTime || type_ == ftTimeStamp ? Value::Date : Value::Number);
      case SlotKind::Date: return Value::Of(RowAccess::Load<std::int32_t>(row, s), Value::Date);
      case SlotKind::Time: return Value::Of(RowAccess::Load<std::int32_t>(row, s) / 86400000.0, Value::Date);
      case SlotKind::Variant: return Value::OfText(VarToStr(DecodeVariant(RowAccess::Bytes(row, s, store_.Heap()))));
      default: return Value::OfText(String(RowAccess::Bytes(row, s, store_.Heap())));
    }
  }

 private:
  const RecordStore& store_;
  std::size_t slot_;
  TFieldType type_;
};

// Brings two values to one kind for comparing: a text beside a date or a
// number reads as one; false when they cannot be compared.
bool Unify(Value& a, Value& b) {
  if (a.kind == b.kind) return true;
  auto textTo = [](Value& t, Value::Kind kind) {
    try {
      t = Value::Of(kind == Value::Date ? dbtext::TextToDateTime(t.text) : dbtext::TextToFloat(t.text), kind);
      return true;
    } catch (const Exception&) {
      return false;
    }
  };
  if (a.kind == Value::Text) return textTo(a, b.kind == Value::Bool ? Value::Number : b.kind);
  if (b.kind == Value::Text) return textTo(b, a.kind == Value::Bool ? Value::Number : a.kind);
  return true;  // numbers, dates and Booleans compare as numbers
}

// Steps by code point, so that "_" stands for one character in any script;
// ignoring case folds as every other comparison of texts does.
bool Like(std::string_view text, std::string_view pattern, bool ignoreCase) {
  // Iterative matching with backtracking to the last %.
  std::size_t t = 0, p = 0, starP = String::npos, starT = 0;
  auto same = [&](char32_t a, char32_t b) { return a == b || (ignoreCase && FoldCase(a) == FoldCase(b)); };
  while (t < text.size()) {
    std::size_t nextT = t, nextP = p;
    const char32_t c = NextCodePoint(text, nextT);
    const char32_t wanted = p < pattern.size() ? NextCodePoint(pattern, nextP) : 0;
    if (p < pattern.size() && (wanted == '_' || same(wanted, c))) {
      t = nextT;
      p = nextP;
    } else if (p < pattern.size() && wanted == '%') {
      starP = p;
      p = nextP;
      starT = t;
    } else if (starP != String::npos) {
      p = starP + 1;
      NextCodePoint(text, starT);
      t = starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '%') ++p;
  return p == pattern.size();
}

enum class Op { Eq, Ne, Lt, Gt, Le, Ge };

class Compare : public Node {
 public:
  Compare(Op op, NodePtr a, NodePtr b, TFilterOptions options) : op_(op), a_(std::move(a)), b_(std::move(b)), options_(options) {
    if (auto* lit = dynamic_cast<Literal*>(b_.get())) testNull_ = lit->Get().kind == Value::Null;
  }
  Value Eval(const std::uint8_t* row) const override {
    Value a = a_->Eval(row), b = b_->Eval(row);
    if (testNull_ && (op_ == Op::Eq || op_ == Op::Ne)) return Value::Of((a.kind == Value::Null) == (op_ == Op::Eq), Value::Bool);
    if (a.kind == Value::Null || b.kind == Value::Null || !Unify(a, b)) return Value::Of(0, Value::Bool);
    int c;
    if (a.kind == Value::Text) {
      bool ignoreCase = options_.Contains(foCaseInsensitive);
      if (op_ == Op::Eq && !options_.Contains(foNoPartialCompare) && !b.text.empty() && b.text.back() == '*')
        return Value::Of(StartsWith(a.text, std::string_view(b.text).substr(0, b.text.size() - 1), ignoreCase), Value::Bool);
      c = ignoreCase ? CompareText(a.text, b.text) : a.text.compare(b.text);
    } else {
      c = a.num < b.num ? -1 : a.num > b.num ? 1 : 0;
    }
    bool r = false;
    switch (op_) {
      case Op::Eq: r = c == 0; break;
      case Op::Ne: r = c != 0; break;
      case Op::Lt: r = c < 0; break;
      case Op::Gt: r = c > 0; break;
      case Op::Le: r = c <= 0; break;
      case Op::Ge: r = c >= 0; break;
    }
    return Value::Of(r, Value::Bool);
  }

 private:
  Op op_;
  NodePtr a_, b_;
  TFilterOptions options_;
  bool testNull_ = false;
};

class Logic : public Node {
 public:
  enum Kind { And, Or, Not };
  Logic(Kind k, NodePtr a, NodePtr b) : k_(k), a_(std::move(a)), b_(std::move(b)) {}
  Value Eval(const std::uint8_t* row) const override {
    bool a = a_->Eval(row).True();
    switch (k_) {
      case And: return Value::Of(a && b_->Eval(row).True(), Value::Bool);
      case Or: return Value::Of(a || b_->Eval(row).True(), Value::Bool);
      default: return Value::Of(!a, Value::Bool);
    }
  }

 private:
  Kind k_;
  NodePtr a_, b_;
};

class IsNull : public Node {
 public:
  IsNull(NodePtr a, bool negate) : a_(std::move(a)), negate_(negate) {}
  Value Eval(const std::uint8_t* row) const override {
    return Value::Of((a_->Eval(row).kind == Value::Null) != negate_, Value::Bool);
  }

 private:
  NodePtr a_;
  bool negate_;
};

class LikeNode : public Node {
 public:
  LikeNode(NodePtr a, NodePtr pattern, bool negate, bool ignoreCase)
      : a_(std::move(a)), p_(std::move(pattern)), negate_(negate), ignoreCase_(ignoreCase) {}
  Value Eval(const std::uint8_t* row) const override {
    Value a = a_->Eval(row), p = p_->Eval(row);
    if (a.kind != Value::Text || p.kind != Value::Text) return Value::Of(0, Value::Bool);
    return Value::Of(Like(a.text, p.text, ignoreCase_) != negate_, Value::Bool);
  }

 private:
  NodePtr a_, p_;
  bool negate_, ignoreCase_;
};

class InList : public Node {
 public:
  InList(NodePtr a, std::vector<NodePtr> items, bool negate, TFilterOptions options)
      : a_(std::move(a)), items_(std::move(items)), negate_(negate), options_(options) {}
  Value Eval(const std::uint8_t* row) const override {
    Value a = a_->Eval(row);
    if (a.kind == Value::Null) return Value::Of(0, Value::Bool);
    for (const NodePtr& item : items_) {
      Value x = a, y = item->Eval(row);
      if (y.kind == Value::Null || !Unify(x, y)) continue;
      bool eq = x.kind == Value::Text
                    ? (options_.Contains(foCaseInsensitive) ? CompareText(x.text, y.text) == 0 : x.text == y.text)
                    : x.num == y.num;
      if (eq) return Value::Of(!negate_, Value::Bool);
    }
    return Value::Of(negate_, Value::Bool);
  }

 private:
  NodePtr a_;
  std::vector<NodePtr> items_;
  bool negate_;
  TFilterOptions options_;
};

class Arith : public Node {
 public:
  Arith(char op, NodePtr a, NodePtr b) : op_(op), a_(std::move(a)), b_(std::move(b)) {}
  Value Eval(const std::uint8_t* row) const override {
    Value a = a_->Eval(row), b = b_ ? b_->Eval(row) : Value::Of(0);
    if (a.kind == Value::Null || b.kind == Value::Null) return Value();
    if (op_ == '+' && a.kind == Value::Text && b.kind == Value::Text) return Value::OfText(a.text + b.text);
    if (!Unify(a, b) || a.kind == Value::Text) return Value();
    Value::Kind kind = a.kind == Value::Date || b.kind == Value::Date ? Value::Date : Value::Number;
    switch (op_) {
      case '+': return Value::Of(a.num + b.num, kind);
      case '-': return Value::Of(b_ ? a.num - b.num : -a.num, b_ ? kind : a.kind);
      case '*': return Value::Of(a.num * b.num);
      default: return b.num == 0 ? Value() : Value::Of(a.num / b.num);
    }
  }

 private:
  char op_;
  NodePtr a_, b_;
};

class Function : public Node {
 public:
  enum Kind { Upper, Lower, TrimText, Substring };
  Function(Kind k, std::vector<NodePtr> args) : k_(k), args_(std::move(args)) {}
  Value Eval(const std::uint8_t* row) const override {
    Value a = args_[0]->Eval(row);
    if (a.kind == Value::Null) return a;
    if (a.kind != Value::Text) return Value();
    switch (k_) {
      case Upper: return Value::OfText(AnsiUpperCase(a.text));
      case Lower: return Value::OfText(AnsiLowerCase(a.text));
      case TrimText: return Value::OfText(Trim(a.text));
      default: {
        Value start = args_[1]->Eval(row);
        if (start.kind != Value::Number) return Value();
        WideString w = Utf8ToWide(a.text);
        std::size_t from = start.num > 1 ? std::size_t(start.num) - 1 : 0;
        std::size_t len = WideString::npos;
        if (args_.size() > 2) {
          Value l = args_[2]->Eval(row);
          if (l.kind != Value::Number) return Value();
          len = l.num > 0 ? std::size_t(l.num) : 0;
        }
        return Value::OfText(from < w.size() ? WideToUtf8(w.substr(from, len)) : String());
      }
    }
  }

 private:
  Kind k_;
  std::vector<NodePtr> args_;
};

class Parser {
 public:
  Parser(const String& text, const TDataSet& ds, TFilterOptions options) : s_(text), ds_(ds), options_(options) {}

  NodePtr ParseAll() {
    NodePtr e = ParseOr();
    Skip();
    if (i_ < s_.size()) SyntaxError("unexpected text at \"" + s_.substr(i_) + "\"");
    return e;
  }

 private:
  void Skip() {
    while (i_ < s_.size() && std::isspace((unsigned char)s_[i_])) ++i_;
  }
  // Takes a keyword (whole word, any case).
  bool Keyword(const char* word) {
    Skip();
    std::size_t n = std::strlen(word);
    if (s_.size() - i_ < n || !SameText(std::string_view(s_).substr(i_, n), word)) return false;
    if (i_ + n < s_.size() && (std::isalnum((unsigned char)s_[i_ + n]) || s_[i_ + n] == '_')) return false;
    i_ += n;
    return true;
  }
  bool Symbol(const char* sym) {
    Skip();
    std::size_t n = std::strlen(sym);
    if (s_.compare(i_, n, sym) != 0) return false;
    i_ += n;
    return true;
  }
  void Expect(const char* sym) {
    if (!Symbol(sym)) SyntaxError(String("\"") + sym + "\" expected");
  }
  // Guards against expressions nested deeply enough to exhaust the stack.
  struct Depth {
    explicit Depth(int& d) : d_(d) {
      if (++d_ > 200) SyntaxError("nested too deeply");
    }
    ~Depth() { --d_; }
    int& d_;
  };

  NodePtr ParseOr() {
    Depth guard(depth_);
    NodePtr a = ParseAnd();
    while (Keyword("OR")) a = std::make_unique<Logic>(Logic::Or, std::move(a), ParseAnd());
    return a;
  }
  NodePtr ParseAnd() {
    NodePtr a = ParseNot();
    while (Keyword("AND")) a = std::make_unique<Logic>(Logic::And, std::move(a), ParseNot());
    return a;
  }
  NodePtr ParseNot() {
    Depth guard(depth_);
    if (Keyword("NOT")) return std::make_unique<Logic>(Logic::Not, ParseNot(), nullptr);
    return ParseComparison();
  }
  NodePtr ParseComparison() {
    NodePtr a = ParseAdd();
    if (Keyword("IS")) {
      bool negate = Keyword("NOT");
      if (!Keyword("NULL")) SyntaxError("NULL expected after IS");
      return std::make_unique<IsNull>(std::move(a), negate);
    }
    std::size_t save = i_;
    bool negate = Keyword("NOT");
    if (Keyword("LIKE"))
      return std::make_unique<LikeNode>(std::move(a), ParseAdd(), negate, options_.Contains(foCaseInsensitive));
    if (Keyword("IN")) {
      Expect("(");
      std::vector<NodePtr> items;
      do items.push_back(ParseAdd());
      while (Symbol(","));
      Expect(")");
      return std::make_unique<InList>(std::move(a), std::move(items), negate, options_);
    }
    if (negate) i_ = save;
    static const std::pair<const char*, Op> ops[] = {{"<>", Op::Ne}, {"<=", Op::Le}, {">=", Op::Ge},
                                                     {"=", Op::Eq},  {"<", Op::Lt},  {">", Op::Gt}};
    for (const auto& [sym, op] : ops)
      if (Symbol(sym)) return std::make_unique<Compare>(op, std::move(a), ParseAdd(), options_);
    return a;
  }
  NodePtr ParseAdd() {
    NodePtr a = ParseMul();
    for (;;) {
      if (Symbol("+")) a = std::make_unique<Arith>('+', std::move(a), ParseMul());
      else if (Symbol("-")) a = std::make_unique<Arith>('-', std::move(a), ParseMul());
      else return a;
    }
  }
  NodePtr ParseMul() {
    NodePtr a = ParseUnary();
    for (;;) {
      if (Symbol("*")) a = std::make_unique<Arith>('*', std::move(a), ParseUnary());
      else if (Symbol("/")) a = std::make_unique<Arith>('/', std::move(a), ParseUnary());
      else return a;
    }
  }
  NodePtr ParseUnary() {
    Depth guard(depth_);
    if (Symbol("-")) return std::make_unique<Arith>('-', ParseUnary(), nullptr);
    return ParsePrimary();
  }
  NodePtr ParsePrimary() {
    Skip();
    if (i_ >= s_.size()) SyntaxError("unexpected end");
    char c = s_[i_];
    if (c == '(') {
      ++i_;
      NodePtr e = ParseOr();
      Expect(")");
      return e;
    }
    if (c == '\'') return std::make_unique<Literal>(Value::OfText(Quoted('\'')));
    if (c == '"') return Field(Quoted('"'));
    if (c == '[') {
      std::size_t close = s_.find(']', i_);
      if (close == String::npos) SyntaxError("\"]\" expected");
      String name = s_.substr(i_ + 1, close - i_ - 1);
      i_ = close + 1;
      return Field(name);
    }
    if (std::isdigit((unsigned char)c) || c == '.') {
      std::size_t start = i_;
      while (i_ < s_.size() && (std::isdigit((unsigned char)s_[i_]) || s_[i_] == '.')) ++i_;
      if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
        ++i_;
        if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
        while (i_ < s_.size() && std::isdigit((unsigned char)s_[i_])) ++i_;
      }
      char* end = nullptr;
      String num = s_.substr(start, i_ - start);
      double v = std::strtod(num.c_str(), &end);
      if (end != num.c_str() + num.size()) SyntaxError("bad number " + num);
      return std::make_unique<Literal>(Value::Of(v));
    }
    if (std::isalpha((unsigned char)c) || c == '_' || (unsigned char)c >= 0x80) {
      std::size_t start = i_;
      while (i_ < s_.size() && (std::isalnum((unsigned char)s_[i_]) || s_[i_] == '_' || (unsigned char)s_[i_] >= 0x80)) ++i_;
      String word = s_.substr(start, i_ - start);
      if (SameText(word, "NULL")) return std::make_unique<Literal>(Value());
      if (SameText(word, "TRUE")) return std::make_unique<Literal>(Value::Of(1, Value::Bool));
      if (SameText(word, "FALSE")) return std::make_unique<Literal>(Value::Of(0, Value::Bool));
      if (Symbol("(")) return Call(word);
      return Field(word);
    }
    SyntaxError(String("unexpected \"") + c + "\"");
  }
  String Quoted(char q) {
    String out;
    for (++i_;; ++i_) {
      if (i_ >= s_.size()) SyntaxError("unterminated text");
      if (s_[i_] == q) {
        if (i_ + 1 < s_.size() && s_[i_ + 1] == q) {
          out += q;
          ++i_;
          continue;
        }
        ++i_;
        return out;
      }
      out += s_[i_];
    }
  }
  NodePtr Field(const String& name) {
    TField* f = ds_.FindField(name);
    if (!f) DatabaseError("Field '" + name + "' not found", &ds_);
    if (f->Slot() < 0) DatabaseError("Field '" + name + "' cannot be used in a filter", &ds_);
    return std::make_unique<FieldRef>(*ds_.Store(), std::size_t(f->Slot()), f->DataType());
  }
  NodePtr Call(const String& name) {
    std::vector<NodePtr> args;
    if (!Symbol(")")) {
      do args.push_back(ParseOr());
      while (Symbol(","));
      Expect(")");
    }
    struct Known {
      const char* name;
      Function::Kind kind;
      std::size_t minArgs, maxArgs;
    };
    static const Known known[] = {{"UPPER", Function::Upper, 1, 1},
                                  {"LOWER", Function::Lower, 1, 1},
                                  {"TRIM", Function::TrimText, 1, 1},
                                  {"SUBSTRING", Function::Substring, 2, 3}};
    for (const Known& k : known)
      if (SameText(name, k.name)) {
        if (args.size() < k.minArgs || args.size() > k.maxArgs) SyntaxError("wrong number of arguments to " + name);
        return std::make_unique<Function>(k.kind, std::move(args));
      }
    SyntaxError("unknown function " + name);
  }

  const String& s_;
  std::size_t i_ = 0;
  int depth_ = 0;
  const TDataSet& ds_;
  TFilterOptions options_;
};

class CompiledFilter : public FilterExpr {
 public:
  explicit CompiledFilter(NodePtr root) : root_(std::move(root)) {}
  bool Evaluate(const std::uint8_t* row) const override { return root_->Eval(row).True(); }

 private:
  NodePtr root_;
};

}  // namespace

std::unique_ptr<FilterExpr> CompileFilter(const String& text, const TDataSet& ds, TFilterOptions options) {
  Parser parser(text, ds, options);
  return std::make_unique<CompiledFilter>(parser.ParseAll());
}

}  // namespace dbcore
