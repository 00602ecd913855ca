/*
 * Turns a typed expression into a tree of nodes and evaluates it against one macroblock's row of
 * integers. A recursive descent parser reads one token ahead, appends nodes to the query's vector
 * with children before parents, and links them by index; evaluation walks down from the root. On
 * the data side, engine records are flattened into such rows and handed to a visitor. Both sides
 * share the name tables: a type or slice type name in an expression is its table index, the same
 * number the record's field holds.
 */
#include "ui/text/mb_query.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <iterator>

#include "ui/text/mb_dump.h"

namespace kelo {

namespace {

// Indexed by MbField, so a new field needs its name at the position of its enumerator. The
// assertion below compares only the counts; two swapped names would still compile.
constexpr const char* kFieldNames[] = {
    "type",  "slice_type", "qp",    "bits",  "cbp",    "transform8x8", "intra_mode",
    "mv0.x", "mv0.y",      "mv1.x", "mv1.y", "ref0",   "ref1",         "skip",
    "slice", "x",          "y",     "mb",    "bs_max", "concealed"};
static_assert(std::size(kFieldNames) == static_cast<size_t>(MbField::kCount));

// Macroblock types by the value the type field takes.
constexpr const char* kTypeNames[] = {"",       "P_Skip",   "P16x16", "P16x8", "P8x16", "P8x8",
                                      "B_Skip", "B_Direct", "B16x16", "B16x8", "B8x16", "B8x8",
                                      "I4x4",   "I8x8",     "I16x16", "IPCM",  "SI"};
constexpr const char* kSliceTypeNames[] = {"P", "B", "I", "SP", "SI"};

int TypeOf(const MbInfo& info) {
  switch (info.mbType) {
    case kMbIntra4x4:
      return 12;
    case kMbIntra8x8:
      return 13;
    case kMbIntra16x16:
      return 14;
    case kMbIpcm:
      return 15;
    case kMbSi:
      return 16;
    default:
      break;
  }
  // Inter types become a partition number, where 4 takes whatever the earlier tests left. It is
  // then an offset into the P or B names: 16x8 is 2, which gives 1 + 2 = 3 (P16x8) or 7 + 2 = 9
  // (B16x8).
  const int part = info.mbType == kMbSkipOrDirect ? 0
                   : info.mbType == kMb16x16      ? 1
                   : info.mbType == kMb16x8       ? 2
                   : info.mbType == kMb8x16       ? 3
                                                  : 4;
  // Skip and direct share one engine type in B slices; the raw number 23 tells B_Skip (6) from
  // B_Direct (7). Other slice types take the P names.
  if (info.sliceType == kMbSliceB) return part == 0 ? (info.rawMbType == 23 ? 6 : 7) : 7 + part;
  return 1 + part;
}

// kEq to kGe must stay contiguous: Unary recognizes a comparison by that range and stores the
// token's number as the node's op, which Evaluate switches on.
enum Token {
  kEnd,
  kNumberToken,
  kName,
  kEq,
  kNe,
  kLt,
  kLe,
  kGt,
  kGe,
  kAndToken,
  kOrToken,
  kBang,
  kOpen,
  kClose,
  kBad
};

}  // namespace

const char* MbFieldName(MbField field) {
  return kFieldNames[static_cast<int>(field)];
}

std::string MbValueText(MbField field, int value) {
  // Type 0 has an empty name, so it is printed as a number, like values beyond the table.
  if (field == MbField::kType && value > 0 && value < static_cast<int>(std::size(kTypeNames)))
    return kTypeNames[value];
  if (field == MbField::kSliceType && value >= 0 && value < 5) return kSliceTypeNames[value];
  return std::to_string(value);
}

void ForEachMbValues(const AnalysisSession* s, int fieldSel,
                     const std::function<void(int mbX, int mbY, const MbValues& values)>& visit) {
  int widthMbs = 0, heightMbs = 0;
  ViewSizeInMbs(s, fieldSel, &widthMbs, &heightMbs);
  for (int mbY = 0; mbY < heightMbs; ++mbY) {
    for (int mbX = 0; mbX < widthMbs; ++mbX) {
      const MbInfo info = EngineGetMbInfo(
          s, mbX, mbY, kMbPartitions | kMbModesAndMotion | kMbPositionAndCounts, fieldSel);
      // A negative mbX marks a macroblock the record does not have, so a visitor may see gaps in a
      // row.
      if (info.mbX < 0) continue;
      visit(mbX, mbY,
            MbValuesOf(info, EngineGetMbStrengths(s, mbX, mbY, fieldSel),
                       EngineMbAddress(s, mbX, mbY, fieldSel)));
    }
  }
}

MbValues MbValuesOf(const MbInfo& info, const MbStrengthsInfo& strengths, int address) {
  MbValues v;
  auto set = [&](MbField f, int value) { v.value[static_cast<int>(f)] = value; };
  const int type = TypeOf(info);
  set(MbField::kType, type);
  set(MbField::kSliceType, info.sliceType);
  set(MbField::kQp, info.qp);
  set(MbField::kBits, info.bits);
  set(MbField::kCbp, info.cbp);
  set(MbField::kTransform8x8, strengths.outputNumber >= 0 ? strengths.transform8x8 : 0);
  // Relies on the order of kTypeNames, where 12 to 16 are the intra types. IPCM (15) and SI (16)
  // are intra too but get intra_mode -1 below.
  const bool intra = type >= 12;
  set(MbField::kIntraMode, type == 14                 ? info.intra16x16PredMode
                           : type == 12 || type == 13 ? info.intraModes[0][0]
                                                      : -1);
  for (int list = 0; list < 2 && !intra; ++list) {
    int mx = 0, my = 0, ref = -1;
    for (int b = 0; b < 16; ++b) {
      const MbRefInfo& r = info.ref[list][b / 4][b % 4];
      if (r.refIdx < 0) continue;
      ref = std::max(ref, r.refIdx);
      const int x = info.mv[list][b / 4][b % 4][0], y = info.mv[list][b / 4][b % 4][1];
      // x and y are picked independently, so the pair need not be the vector of one block: (-12,
      // 3) and (8, -5) give -12 and -5. On equal magnitudes the earlier block's sign stays.
      if (std::abs(x) > std::abs(mx)) mx = x;
      if (std::abs(y) > std::abs(my)) my = y;
    }
    set(list == 0 ? MbField::kMv0X : MbField::kMv1X, mx);
    set(list == 0 ? MbField::kMv0Y : MbField::kMv1Y, my);
    set(list == 0 ? MbField::kRef0 : MbField::kRef1, ref);
  }
  // The loop above was skipped, and the initial 0 would read as a used ref_idx 0. The vectors can
  // keep their 0.
  if (intra) {
    set(MbField::kRef0, -1);
    set(MbField::kRef1, -1);
  }
  set(MbField::kSkip, type == 1 || type == 6);
  set(MbField::kSlice, info.sliceNum);
  set(MbField::kX, info.mbX);
  set(MbField::kY, info.mbY);
  set(MbField::kMb, address);
  int bs = 0;
  // Without strengths bs_max is 0, the same as for a macroblock whose edges are all 0.
  if (strengths.outputNumber >= 0)
    bs = *std::max_element(std::begin(strengths.strengths), std::end(strengths.strengths));
  set(MbField::kBsMax, bs);
  set(MbField::kConcealed, info.sliceNum == 255);
  return v;
}

// One method per precedence level: Or calls And, And calls Unary, Unary calls Operand. Each
// expects its first token already in token_ and leaves the first token it did not use there, which
// is why the constructor calls Next.
class MbQueryParser {
 public:
  MbQueryParser(const std::string& text, MbQuery& query) : text_(text), q_(query) { Next(); }

  bool Parse(MbQueryError* error) {
    q_.root_ = Or();
    // Or stops at a token it cannot use. `qp 40` parses `qp` and then fails here at column 4.
    if (ok_ && token_ != kEnd) Fail(tokenColumn_, "unexpected '" + Spelling() + "'");
    if (!ok_ && error != nullptr) *error = error_;
    return ok_;
  }

 private:
  int Or() {
    int left = And();
    while (ok_ && token_ == kOrToken) {
      Next();
      // Braced initializers run left to right, so the old index is stored before And() appends its
      // nodes, and the parent comes after both. Repetition nests to the left: a || b || c is (a ||
      // b) || c.
      left = Add({MbQuery::Node::kOr, 0, left, And()});
    }
    return left;
  }
  int And() {
    int left = Unary();
    while (ok_ && token_ == kAndToken) {
      Next();
      left = Add({MbQuery::Node::kAnd, 0, left, Unary()});
    }
    return left;
  }
  int Unary() {
    if (!ok_) return -1;
    if (token_ == kBang) {
      Next();
      // The operand is a whole Unary with its comparison, so `!qp > 40` means !(qp > 40), unlike
      // in C.
      return Add({MbQuery::Node::kNot, 0, Unary()});
    }
    if (token_ == kOpen) {
      const int open = tokenColumn_;
      Next();
      const int inner = Or();
      if (ok_ && token_ != kClose)
        Fail(ok_ ? tokenColumn_ : open,
             "missing ')' for the '(' at column " + std::to_string(open));
      Next();
      // No comparison is looked for after the parenthesis: `(qp) > 40` fails at column 6.
      return inner;
    }
    const int left = Operand();
    if (ok_ && token_ >= kEq && token_ <= kGe) {
      const int op = token_;
      Next();
      // Both sides are single operands and the result is not compared again, so `1 < qp < 40`
      // fails at the second `<`.
      return Add({MbQuery::Node::kCompare, op, left, Operand()});
    }
    return left;
  }
  int Operand() {
    if (!ok_) return -1;
    MbQuery::Node node;
    if (token_ == kNumberToken) {
      node.kind = MbQuery::Node::kNumber;
      node.number = number_;
    } else if (token_ == kName) {
      if (!Resolve(node)) {
        Fail(tokenColumn_, "unknown name '" + word_ + "'");
        return -1;
      }
    } else {
      Fail(tokenColumn_, token_ == kEnd
                             ? std::string("expression ends where a value is expected")
                             : "a field or a value is expected, not '" + Spelling() + "'");
      return -1;
    }
    // Advances only once the node is filled, since Next overwrites number_ and word_.
    Next();
    return Add(node);
  }
  // Fields are looked up first, then types, then slice types. The names are plain numbers whatever
  // they are compared with: `qp == B` tests qp against 1.
  bool Resolve(MbQuery::Node& node) {
    for (int f = 0; f < static_cast<int>(MbField::kCount); ++f) {
      if (word_ != kFieldNames[f]) continue;
      node.kind = MbQuery::Node::kField;
      node.field = static_cast<MbField>(f);
      if (std::find(q_.fields_.begin(), q_.fields_.end(), node.field) == q_.fields_.end())
        q_.fields_.push_back(node.field);
      return true;
    }
    node.kind = MbQuery::Node::kNumber;
    // Starts at 1 because entry 0 is the empty name.
    for (int t = 1; t < static_cast<int>(std::size(kTypeNames)); ++t)
      if (word_ == kTypeNames[t]) return node.number = t, true;
    for (int t = 0; t < 5; ++t)
      if (word_ == kSliceTypeNames[t]) return node.number = t, true;
    return false;
  }
  // Returns -1 after a failure. Such an index never reaches Evaluate, because MbQuery::Parse then
  // returns no query.
  int Add(MbQuery::Node node) {
    if (!ok_) return -1;
    q_.nodes_.push_back(node);
    return static_cast<int>(q_.nodes_.size()) - 1;
  }
  // Keeps the first failure; those raised while the recursion unwinds are dropped.
  void Fail(int column, std::string message) {
    if (!ok_) return;
    ok_ = false;
    error_ = {column, std::move(message)};
  }
  std::string Spelling() const { return text_.substr(start_, pos_ - start_); }

  void Next() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    start_ = pos_;
    tokenColumn_ = static_cast<int>(pos_) + 1;
    if (pos_ >= text_.size()) {
      token_ = kEnd;
      return;
    }
    const char c = text_[pos_];
    const char d = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    // A minus belongs to the number only directly before a digit. There is no subtraction: `qp-1`
    // is a name followed by -1 and is rejected.
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '-' && std::isdigit(static_cast<unsigned char>(d)))) {
      long long value = 0;
      size_t end = pos_ + 1;
      while (end < text_.size() && std::isdigit(static_cast<unsigned char>(text_[end]))) ++end;
      // strtoll saturates, so even a digit string too long for long long fails the int range test
      // below.
      value = std::strtoll(text_.c_str() + pos_, nullptr, 10);
      pos_ = end;
      if (value > INT_MAX || value < INT_MIN) {
        token_ = kBad;
        Fail(tokenColumn_, "number out of range");
        return;
      }
      number_ = static_cast<int>(value);
      token_ = kNumberToken;
      return;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t end = pos_;
      // The dot is a name character, which makes `mv0.x` one token.
      while (end < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[end])) ||
                                    text_[end] == '_' || text_[end] == '.'))
        ++end;
      word_ = text_.substr(pos_, end - pos_);
      pos_ = end;
      token_ = kName;
      return;
    }
    struct Op {
      const char* text;
      Token token;
    };
    // Two-character operators come first; otherwise `<=` would be read as `<` and a stray `=`.
    static constexpr Op kOps[] = {{"==", kEq},       {"!=", kNe},      {"<=", kLe},  {">=", kGe},
                                  {"&&", kAndToken}, {"||", kOrToken}, {"<", kLt},   {">", kGt},
                                  {"!", kBang},      {"(", kOpen},     {")", kClose}};
    for (const Op& op : kOps) {
      const size_t n = std::char_traits<char>::length(op.text);
      if (text_.compare(pos_, n, op.text) == 0) {
        pos_ += n;
        token_ = op.token;
        return;
      }
    }
    ++pos_;
    token_ = kBad;
    Fail(tokenColumn_, std::string("unexpected character '") + c + "'");
  }

  // Both are references, so the text and the query must outlive the parser.
  const std::string& text_;
  MbQuery& q_;
  size_t pos_ = 0, start_ = 0;
  int tokenColumn_ = 1;
  Token token_ = kEnd;
  int number_ = 0;
  std::string word_;
  bool ok_ = true;
  MbQueryError error_;
};

std::optional<MbQuery> MbQuery::Parse(const std::string& text, MbQueryError* error) {
  MbQuery query;
  MbQueryParser parser(text, query);
  if (!parser.Parse(error)) return std::nullopt;
  return query;
}

// `index` must be a valid node, as it is throughout a successfully parsed query. Logical nodes and
// comparisons yield 0 or 1, while a field or number yields its own value, which && and || treat as
// true when not 0.
int MbQuery::Evaluate(int index, const MbValues& values) const {
  const Node& n = nodes_[index];
  switch (n.kind) {
    case Node::kOr:
      return Evaluate(n.left, values) || Evaluate(n.right, values);
    case Node::kAnd:
      return Evaluate(n.left, values) && Evaluate(n.right, values);
    case Node::kNot:
      return !Evaluate(n.left, values);
    case Node::kField:
      return values[n.field];
    case Node::kNumber:
      return n.number;
    case Node::kCompare: {
      const int a = Evaluate(n.left, values), b = Evaluate(n.right, values);
      switch (n.op) {
        case kEq:
          return a == b;
        case kNe:
          return a != b;
        case kLt:
          return a < b;
        case kLe:
          return a <= b;
        case kGt:
          return a > b;
        // Only kGe is left, since Unary builds comparisons from kEq to kGe alone.
        default:
          return a >= b;
      }
    }
  }
  return 0;
}

}  // namespace kelo
