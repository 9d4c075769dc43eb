// A compiled expression: parsing entry points, evaluation, and the conjunct operations that
// take pseudonyms and join pairs out of a condition.
#include "engine/sql/expressions/VexExpression.h"

#include "engine/base/core/VexExcept.h"
#include "engine/base/table/VexCursor.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/sql/commands/VexQueryLink.h"
#include "engine/sql/expressions/VexExprNodeComparison.h"
#include "engine/sql/expressions/VexExprNodeLeaves.h"
#include "engine/sql/expressions/VexExpressionParser.h"
#include "engine/sql/lexer/VexLexer.h"

TVexExpression::TVexExpression() = default;
TVexExpression::~TVexExpression() = default;

// Keeps the query and lexer for the parser; without a query, InMemory and DatabaseName keep their
// earlier values.
void TVexExpression::TakeQuerySettings(TVexQueryLink* query, TVexLexer& lexer) {
  Query = query;
  Lexer = &lexer;
  if (query) {
    InMemory = query->GetInMemory();
    DatabaseName = query->GetDatabaseName();
  }
}

// The lexer must already stand on the condition's first token; callers read what follows it from
// the lexer afterwards.
void TVexExpression::ParseCondition(TVexQueryLink* query, TVexLexer& lexer) {
  TakeQuerySettings(query, lexer);
  if (!lexer.GetCurrentToken(CurrentToken))
    throw EVexException(30118, "Unexpected end of SQL command found at line %d, column %d",
                        {CurrentToken.LineNum, CurrentToken.ColumnNum});
  // The old tree is dropped before parsing, so a parse that throws leaves Root empty instead of
  // holding the previous condition.
  Root.reset();
  Root = TVexExpressionParser(*this, lexer).SearchCondition();
  if (!Root) {
    lexer.GetCurrentToken(CurrentToken);
    throw EVexException(30066, "Boolean expression expected, but '%s' found at line %d, column %d",
                        {CurrentToken.Text, CurrentToken.LineNum, CurrentToken.ColumnNum});
  }
  // Conjunctions written in parentheses join the root's conjuncts.
  if (Root->Operator == eoAnd && dynamic_cast<TVexExprNodeBoolean*>(Root.get())) {
    // Only one level is lifted: the children of an AND child join the root, but an AND nested
    // deeper stays where it is. Only boolean AND nodes are flattened, not other nodes with the AND
    // code.
    std::vector<std::unique_ptr<TVexExprNode>> lifted;
    for (auto& c : Root->Children) {
      if (c->Operator == eoAnd && dynamic_cast<TVexExprNodeBoolean*>(c.get())) {
        for (auto& g : c->Children) lifted.push_back(std::move(g));
      } else {
        lifted.push_back(std::move(c));
      }
    }
    // A fresh AND node takes the lifted list, because the old root's children were moved out and
    // left null.
    auto root = std::make_unique<TVexExprNodeBoolean>(eoAnd);
    for (auto& c : lifted) root->AddChild(std::move(c));
    Root = std::move(root);
  }
  // With a cursor set, as ParseFilter sets it, the tree is prepared at once; BindToCursor prepares
  // it again after binding.
  if (Cursor) Root->Prepare();
  // Cleared so the expression keeps no pointer to a lexer that may be a caller's local, as in
  // ParseFilter.
  Lexer = nullptr;
}

// Unlike ParseCondition, a null Root is not rejected here; IsValidExpressionText checks for it.
void TVexExpression::ParseValue(TVexQueryLink* query, TVexLexer& lexer) {
  TakeQuerySettings(query, lexer);
  if (!lexer.GetCurrentToken(CurrentToken))
    throw EVexException(30136, "Unexpected end of SQL command found at line %d, column %d",
                        {CurrentToken.LineNum, CurrentToken.ColumnNum});
  Root.reset();
  Root = TVexExpressionParser(*this, lexer).ValueExpression();
  Lexer = nullptr;
}

// Parses the whole text as one condition; cursor may be null, and then nothing is bound.
void TVexExpression::ParseFilter(TVexCursor* cursor, const std::string& text,
                                 bool caseInsensitive, bool partial) {
  Cursor = cursor;
  CaseInsensitive = caseInsensitive;
  PartialCompare = partial;
  TVexLexer lexer(text, nullptr);
  if (lexer.CommandCount() == 0) throw EVexException(30119, "Blank SQL command");
  lexer.NextCommand();
  ParseCondition(nullptr, lexer);
  TToken rest;
  // Any token left over is an error, e.g. "A = 1 B" raises 20260 at B.
  if (lexer.GetCurrentToken(rest))
    throw EVexException(20260, "End of SQL command expected, but '%s' found at line %d, column %d",
                        {rest.Text, rest.LineNum, rest.ColumnNum});
  if (cursor) BindToCursor(*cursor);
}

// Lexing and parsing errors become false; more than one command, an empty parse or leftover tokens
// also give false.
bool TVexExpression::IsValidExpressionText(const std::string& text) {
  try {
    TVexLexer lexer(text, nullptr);
    if (lexer.CommandCount() != 1 || !lexer.NextCommand()) return false;
    TVexExpression e;
    e.ParseValue(nullptr, lexer);
    TToken rest;
    return e.Root != nullptr && !lexer.GetCurrentToken(rest);
  } catch (const EVexException&) {
    return false;
  }
}

namespace {

// Splits on ';' and trims spaces at both ends of each name, e.g. "A; B ;" gives "A", "B" and an
// empty last name; an empty string gives one empty name.
std::vector<std::string> SplitFieldNames(const std::string& names) {
  std::vector<std::string> list;
  size_t from = 0;
  for (;;) {
    const size_t at = names.find(';', from);
    // at - from is the length up to the separator; when no separator is found, the rest of the
    // string is taken.
    std::string name = names.substr(from, at == std::string::npos ? std::string::npos : at - from);
    const size_t first = name.find_first_not_of(' ');
    const size_t last = name.find_last_not_of(' ');
    list.push_back(first == std::string::npos ? std::string() : name.substr(first, last - first + 1));
    if (at == std::string::npos) return list;
    from = at + 1;
  }
}

// The field is bound to the cursor here, so callers get a tree whose column is already bound.
std::unique_ptr<TVexExprNode> FieldComparison(TVexCursor& cursor, const std::string& fieldName,
                                              const TVexVariant& value, uint8_t op,
                                              bool sqlNulls, bool caseInsensitive, bool partial) {
  auto field = std::make_unique<TVexExprNodeField>("", fieldName);
  field->BindToCursor(cursor);
  TVexVariant key;
  key.Assign(value, true);
  // A date or time key given as a number is a date-time value.
  if (IsDateTimeStorageType(field->StorageType) && !key.IsNull() && key.IsNumeric()) {
    // A numeric key such as 45000.5 keeps that number but becomes a date-time value, so it
    // compares as the same type as the date or time field.
    const double when = key.AsFloat();
    key.Clear(vstDateTime);
    key.SetAsDateTime(when);
  }
  auto node = std::make_unique<TVexExprNodeComparison>(op);
  node->SqlNulls = sqlNulls;
  node->CaseInsensitive = caseInsensitive;
  node->PartialCompare = partial;
  node->AddChild(std::move(field));
  node->AddChild(std::make_unique<TVexExprNodeConst>(key, vdtUnknown));
  return node;
}

}  // namespace

// Pairs names and key values by position; a single name gives a bare equality, several give an AND
// of equalities.
void TVexExpression::BuildLookupCondition(TVexCursor& cursor, const std::string& fieldNames,
                                          std::span<const TVexVariant* const> keyValues,
                                          bool caseInsensitive, bool partial) {
  const std::vector<std::string> names = SplitFieldNames(fieldNames);
  // A count mismatch raises 30112 before any member is changed.
  if (names.size() != keyValues.size())
    throw EVexException(30112, "Count of FieldNames (%d) not equal counts of KeyValues (%d)",
                        {int32_t(names.size()), int32_t(keyValues.size())});
  Cursor = &cursor;
  // SqlNulls stays off on this expression afterwards, so later BuildFieldComparison calls use it
  // off too.
  SqlNulls = false;
  CaseInsensitive = caseInsensitive;
  PartialCompare = partial;
  Root.reset();
  std::unique_ptr<TVexExprNode> root;
  if (names.size() == 1) {
    root = FieldComparison(cursor, names[0], *keyValues[0], eoEqual, false, caseInsensitive,
                           partial);
  } else {
    root = std::make_unique<TVexExprNodeBoolean>(eoAnd);
    for (size_t i = 0; i < names.size(); ++i)
      root->AddChild(FieldComparison(cursor, names[i], *keyValues[i], eoEqual, false,
                                     caseInsensitive, partial));
  }
  Root = std::move(root);
  // BoundCursor marks the tree as bound, since FieldComparison bound each field; no Prepare runs
  // here.
  BoundCursor = &cursor;
}

void TVexExpression::BuildFieldComparison(TVexCursor& cursor, const std::string& fieldName,
                                          const TVexVariant& value, uint8_t op) {
  Cursor = &cursor;
  // Uses the expression's current SqlNulls and CaseInsensitive, but never a partial compare; the
  // previous Root is replaced.
  Root = FieldComparison(cursor, fieldName, value, op, SqlNulls, CaseInsensitive, false);
  BoundCursor = &cursor;
}

// Raises 30110 when nothing was parsed or built. With nullAllowed false, a NULL result is
// overwritten with logical false in the node's own returned value.
TVexVariant& TVexExpression::Evaluate(bool nullAllowed) {
  if (!Root) throw EVexException(30110, "Value is Null");
  TVexVariant& value = Root->GetValue();
  if (value.IsNull() && !nullAllowed) {
    value.Clear(vstLogical);
    value.SetAsLogical(false);
  }
  return value;
}

bool TVexExpression::EvaluateCondition() {
  if (!Root) throw EVexException(30110, "Value is Null");
  // Nodes that can give a truth directly are asked first; otherwise the value is converted, and
  // only True gives true.
  if (TVexTruth t; Root->ReadTruth(t)) return t == TVexTruth::True;
  return TruthOf(Root->GetValue()) == TVexTruth::True;
}

// An AND node with no conjuncts counts as empty, which ExtractJoinPairs can leave behind.
bool TVexExpression::IsEmpty() const {
  return !Root || (Root->Operator == eoAnd && Root->Children.empty() &&
                   dynamic_cast<const TVexExprNodeBoolean*>(Root.get()));
}

// True only when the whole expression is one column reference, which GetColumnName requires.
bool TVexExpression::IsSingleColumn() const {
  return dynamic_cast<const TVexExprNodeField*>(Root.get()) != nullptr;
}

void TVexExpression::GetColumnName(std::string& tableName, std::string& fieldName) const {
  const auto* field = dynamic_cast<const TVexExprNodeField*>(Root.get());
  if (!field) throw EVexException(30198, "Node is not field");
  tableName = field->TableName;
  fieldName = field->FieldName;
}

void TVexExpression::BindToCursor(TVexCursor& cursor) {
  // direct_ is cleared here, as in every method below that rebinds or reshapes the tree.
  direct_ = {};
  if (!Root) return;
  Root->BindToCursor(cursor);
  Root->Prepare();
}

// Passed through the whole tree; outer marks the buffer as the row of an enclosing query, which
// subquery nodes keep.
void TVexExpression::SetRecordBuffer(const uint8_t* buffer, bool outer) {
  if (Root) Root->SetRecordBuffer(buffer, outer);
}

void TVexExpression::ResolvePseudonyms(const TVexSelectList& selectList) {
  direct_ = {};
  if (Root) Root->ResolvePseudonyms(selectList);
}

// Each conjunct that IsJoinCondition accepts is removed, and its two column names are appended to
// leftNames and rightNames in the same order; returns how many were taken.
int32_t TVexExpression::ExtractJoinPairs(const TVexColumnSource& left,
                                         const TVexColumnSource& right,
                                         std::vector<TVexColumnName>& leftNames,
                                         std::vector<TVexColumnName>& rightNames) {
  if (!Root) return 0;
  auto take = [&](const TVexExprNode& pair) {
    // These casts assume that a node accepted by IsJoinCondition has column references as its
    // first two children.
    const auto& a = static_cast<const TVexExprNodeField&>(*pair.Children[0]);
    const auto& b = static_cast<const TVexExprNodeField&>(*pair.Children[1]);
    leftNames.push_back({a.TableName, a.FieldName});
    rightNames.push_back({b.TableName, b.FieldName});
  };
  const bool isAnd = Root->Operator == eoAnd && dynamic_cast<TVexExprNodeBoolean*>(Root.get());
  if (!isAnd) {
    if (!Root->IsJoinCondition(left, right)) return 0;
    take(*Root);
    // A root that is itself a join pair is taken whole, leaving the expression empty.
    Root.reset();
    return 1;
  }
  int32_t count = 0;
  auto& conjuncts = Root->Children;
  for (size_t i = 0; i < conjuncts.size();) {
    if (conjuncts[i]->IsJoinCondition(left, right)) {
      take(*conjuncts[i]);
      // i is not advanced after an erase, because the next conjunct has moved into slot i; e.g.
      // [p, q, r] with p and q as pairs takes both at i = 0 and ends with [r].
      conjuncts.erase(conjuncts.begin() + long(i));
      ++count;
    } else {
      ++i;
    }
  }
  return count;
}

std::unique_ptr<TVexExpression> TVexExpression::TakeApplicableConjuncts(
    const TVexColumnSource& source) {
  // Moves the conjuncts that CanBeAppliedTo accepts for source into a new expression and returns
  // it, or null when none apply; the rest stay in this one.
  direct_ = {};
  if (!Root) return nullptr;
  auto taken = std::make_unique<TVexExpression>();
  // The query and the comparison flags are copied; Cursor and Lexer are not.
  taken->Query = Query;
  taken->CaseInsensitive = CaseInsensitive;
  taken->PartialCompare = PartialCompare;
  taken->SqlNulls = SqlNulls;
  taken->InMemory = InMemory;
  taken->DatabaseName = DatabaseName;
  const bool isAnd = Root->Operator == eoAnd && dynamic_cast<TVexExprNodeBoolean*>(Root.get());
  if (!isAnd) {
    // A root that is not an AND either moves whole or stays whole.
    if (!Root->CanBeAppliedTo(source)) return nullptr;
    taken->Root = std::move(Root);
    return taken;
  }
  auto& conjuncts = Root->Children;
  for (size_t i = 0; i < conjuncts.size();) {
    if (conjuncts[i]->CanBeAppliedTo(source)) {
      taken->AddConjunct(std::move(conjuncts[i]));
      conjuncts.erase(conjuncts.begin() + long(i));
    } else {
      ++i;
    }
  }
  // Once every conjunct is taken, the root is dropped, so this expression is left empty instead of
  // holding an AND with no children.
  if (conjuncts.empty()) Root.reset();
  // The new expression has no root when nothing was taken, and then null is returned.
  if (!taken->Root) return nullptr;
  return taken;
}

void TVexExpression::AddConjunct(std::unique_ptr<TVexExprNode> node) {
  direct_ = {};
  // A null node is ignored. The first conjunct becomes the root alone; a second wraps the root in
  // a new AND, so x then y gives AND(x, y), and a third is appended to that AND.
  if (!node) return;
  if (!Root) {
    Root = std::move(node);
    return;
  }
  // Only a boolean AND node takes the conjunct directly; anything else, including another node
  // with the AND code, is wrapped first.
  if (!(Root->Operator == eoAnd && dynamic_cast<TVexExprNodeBoolean*>(Root.get()))) {
    auto root = std::make_unique<TVexExprNodeBoolean>(eoAnd);
    root->AddChild(std::move(Root));
    Root = std::move(root);
  }
  Root->AddChild(std::move(node));
}
