// Subquery nodes: running the subquery through the relational operators of the query that
// parsed it (once, or, when correlated, built once and run again per set of outer values), and
// answering scalar values, membership, EXISTS and quantified comparisons from the rows it gave.
#include "engine/sql/expressions/VexExprNodeSubquery.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/sql/commands/VexQueryLink.h"
#include "engine/sql/commands/VexSQLUnion.h"
#include "engine/sql/expressions/VexExprNodeComparison.h"
#include "engine/sql/expressions/VexExprNodeLeaves.h"
#include "engine/sql/expressions/VexExpression.h"
#include "engine/sql/lexer/VexLexer.h"
#include "engine/sql/operators/VexAO.h"
#include "engine/sql/operators/VexTableService.h"

TVexExprNodeSubquery::TVexExprNodeSubquery(std::unique_ptr<TVexSQLUnion> subquery)
    : TVexExprNode(eoNone), Subquery(std::move(subquery)) {}

TVexExprNodeSubquery::~TVexExprNodeSubquery() = default;

namespace {

bool SameName(const std::string& a, const std::string& b) {
  // Case-insensitive comparison of table and column names.
  return VexAnsiUpperCase(a) == VexAnsiUpperCase(b);
}

void CollectFromNames(const TVexTableReference& ref, std::vector<std::string>& names) {
  // A join contributes the names of both of its sides, recursively.
  if (ref.Kind == trkJoin) {
    if (ref.Left) CollectFromNames(*ref.Left, names);
    if (ref.Right) CollectFromNames(*ref.Right, names);
    return;
  }
  // A table with an alias answers only to the alias.
  if (!ref.Pseudonym.empty()) names.push_back(ref.Pseudonym);
  else if (!ref.TableName.empty()) names.push_back(ref.TableName);
}

void CollectSelects(TVexQueryExprNode& node, std::vector<TVexSQLSelect*>& selects) {
  // Every SELECT of a set-operation tree is collected, including both operands of each UNION node.
  if (node.Select) selects.push_back(node.Select.get());
  if (node.Left) CollectSelects(*node.Left, selects);
  if (node.Right) CollectSelects(*node.Right, selects);
}

}  // namespace

void TVexExprNodeSubquery::SetRecordBuffer(const uint8_t* buffer, bool outer) {
  // The non-outer buffer is kept for the probes of OuterColumnValue that have no row pointer.
  if (!outer) OuterBuffer_ = buffer;
  TVexExprNode::SetRecordBuffer(buffer, outer);
}

bool TVexExprNodeSubquery::CanBeAppliedTo(const TVexColumnSource& source) const {
  // The outer columns are gathered lazily and without slots, so the query is not changed. A
  // subquery with no outer columns applies to any source.
  if (!OuterKnown_ && Subquery) {
    ReplaceOuterColumns(*Subquery, &OuterColumns_);
    OuterKnown_ = true;
  }
  for (const TVexColumnName& name : OuterColumns_)
    if (source.CountColumns(name.TableName, name.FieldName) == 0) return false;
  return true;
}

bool TVexExprNodeSubquery::ReplaceOuterColumns(TVexSQLUnion& query,
                                               std::vector<TVexColumnName>* outerNames,
                                               std::vector<TOuterSlot>* slots) const {
  // Without slots, only the outer names are gathered. With slots, each outer field in the query is
  // replaced by a variable constant.
  return ReplaceInQuery(query, {}, outerNames, slots);
}

const TVexExprNodeSubquery::TFixedColumn* TVexExprNodeSubquery::FindFixed(
    const std::string& table, const std::string& field) const {
  for (const TFixedColumn& fixed : Fixed_)
    if (SameName(fixed.Name.TableName, table) && SameName(fixed.Name.FieldName, field))
      return &fixed;
  return nullptr;
}

TVexExprNodeSubquery::TFixedColumn* TVexExprNodeSubquery::FindFixed(const std::string& table,
                                                                    const std::string& field) {
  // The non-const lookup reuses the const one.
  return const_cast<TFixedColumn*>(std::as_const(*this).FindFixed(table, field));
}

bool TVexExprNodeSubquery::ReplaceInQuery(TVexSQLUnion& query,
                                          const std::vector<std::string>& scope,
                                          std::vector<TVexColumnName>* outerNames,
                                          std::vector<TOuterSlot>* slots) const {
  bool found = false;
  std::vector<TVexSQLSelect*> selects;
  if (query.Tree) CollectSelects(*query.Tree, selects);
  for (TVexSQLSelect* select : selects) {
    // The names visible in this SELECT are the given scope plus the tables and aliases of its own
    // FROM clause.
    std::vector<std::string> names = scope;
    for (const auto& ref : select->TableReferences) CollectFromNames(*ref, names);
    auto isOuter = [&](const TVexExprNodeField& field) {
      // An unqualified column is never outer: it is left to resolve against the subquery's own
      // tables.
      if (field.TableName.empty()) return false;
      for (const std::string& n : names)
        if (SameName(n, field.TableName)) return false;
      return true;
    };
    std::function<void(std::unique_ptr<TVexExprNode>&)> walk =
        [&](std::unique_ptr<TVexExprNode>& node) {
          if (!node) return;
          if (auto* field = dynamic_cast<TVexExprNodeField*>(node.get()); field && isOuter(*field)) {
            found = true;
            const TVexColumnName name{field->TableName, field->FieldName};
            // A column that an enclosing subquery already fixed is not reported as an outer column
            // of this node, because its value comes from Fixed_.
            if (outerNames && !FindFixed(name.TableName, name.FieldName))
              outerNames->push_back(name);
            if (slots) {
              // The current value, or the value an enclosing subquery fixed; set anew per run.
              TVexDataType type = vdtUnknown;
              const TVexVariant& value = CurrentValue(name, type);
              auto constant = std::make_unique<TVexExprNodeConst>(value, type);
              constant->Variable = true;
              slots->push_back({name, constant.get(), nullptr});
              // The field node is destroyed here. The slot keeps a raw pointer to the constant,
              // which lives in the query tree that owns it.
              node = std::move(constant);
            }
            return;
          }
          if (auto* nested = dynamic_cast<TVexExprNodeSubquery*>(node.get());
              nested && nested->Subquery) {
            // Columns of this subquery's outer rows used further in: fixed in the nested one.
            std::vector<TVexColumnName> reaching;
            // Only the nested subquery's outer columns that name tables outside this SELECT count
            // as reaching past it.
            if (ReplaceInQueryReach(*nested, names, reaching)) {
              found = true;
              for (const TVexColumnName& name : reaching) {
                if (outerNames && !FindFixed(name.TableName, name.FieldName))
                  outerNames->push_back(name);
                // Each name is fixed once per nested subquery, and its value is then refreshed
                // through the slot before every run.
                if (slots && !nested->FindFixed(name.TableName, name.FieldName)) {
                  TVexDataType type = vdtUnknown;
                  const TVexVariant& value = CurrentValue(name, type);
                  TFixedColumn fixed{name, TVexVariant(), type};
                  fixed.Value.Assign(value, true);
                  nested->Fixed_.push_back(std::move(fixed));
                  slots->push_back({name, nullptr, nested});
                }
              }
            }
          }
          for (auto& child : node->Children) walk(child);
        };
    for (TVexSelectListItem& item : select->SelectList)
      if (item.Expression) walk(item.Expression->Root);
    if (select->WhereCondition) walk(select->WhereCondition->Root);
    if (select->HavingCondition) walk(select->HavingCondition->Root);
  }
  return found;
}

bool TVexExprNodeSubquery::ReplaceInQueryReach(const TVexExprNodeSubquery& nested,
                                               const std::vector<std::string>& scope,
                                               std::vector<TVexColumnName>& reaching) {
  std::vector<TVexColumnName> names;
  // This only collects names, with no slots. Columns already in the nested node's Fixed_ are left
  // out.
  nested.ReplaceInQuery(*nested.Subquery, {}, &names, nullptr);
  for (const TVexColumnName& name : names) {
    bool inside = false;
    for (const std::string& n : scope)
      if (SameName(n, name.TableName)) inside = true;
    if (!inside) reaching.push_back(name);
  }
  return !reaching.empty();
}

TVexVariant& TVexExprNodeSubquery::OuterColumnValue(size_t no, TVexDataType& dataType) const {
  // There are no outer values unless an outer operator is attached.
  if (!OuterOperator) {
    const TVexColumnName& name = OuterColumns_.at(no);
    throw EVexException(30027, "Field '%s' not found", {name.FieldName});
  }
  // The probes are rebuilt when the outer operator changes or the column list has changed size.
  // Each probe is a field reference bound by that operator.
  if (ProbesBoundTo_ != OuterOperator || Probes_.size() != OuterColumns_.size()) {
    Probes_.clear();
    ProbesBoundTo_ = nullptr;
    for (const TVexColumnName& name : OuterColumns_) {
      auto probe = std::make_unique<TVexExpression>();
      probe->Root = std::make_unique<TVexExprNodeField>(name.TableName, name.FieldName);
      OuterOperator->BindExpression(*probe);
      Probes_.push_back(std::move(probe));
    }
    ProbesBoundTo_ = OuterOperator;
  }
  auto& bound = static_cast<TVexExprNodeField&>(*Probes_.at(no)->Root);
  // A probe that is not bound to an operator's current row reads the buffer last given to
  // SetRecordBuffer.
  if (!bound.RowRef) bound.SetRecordBuffer(OuterBuffer_, false);
  dataType = bound.DataType;
  return bound.GetValue();
}

TVexVariant& TVexExprNodeSubquery::CurrentValue(const TVexColumnName& name,
                                                TVexDataType& dataType) const {
  // Values fixed by an enclosing subquery take precedence over the outer row's values.
  for (const TFixedColumn& fixed : Fixed_)
    if (SameName(fixed.Name.TableName, name.TableName) &&
        SameName(fixed.Name.FieldName, name.FieldName)) {
      dataType = fixed.DataType;
      return const_cast<TVexVariant&>(fixed.Value);
    }
  for (size_t i = 0; i < OuterColumns_.size(); ++i)
    if (SameName(OuterColumns_[i].TableName, name.TableName) &&
        SameName(OuterColumns_[i].FieldName, name.FieldName))
      return OuterColumnValue(i, dataType);
  throw EVexException(30027, "Field '%s' not found", {name.FieldName});
}

namespace {
// Each value appends its storage type, its data type, an 'N' or 'V' marker and, for a non-NULL
// value, a 4-byte size followed by its bytes. The size prefix keeps "ab" followed by "c" distinct
// from "a" followed by "bc", and the marker keeps NULL distinct from an empty value.
void AppendKey(std::string& key, const TVexVariant& value, TVexDataType dataType) {
  key.push_back(char(value.StorageType()));
  key.push_back(char(dataType));
  if (value.IsNull()) {
    key.push_back('N');
    return;
  }
  key.push_back('V');
  const int32_t size = value.ValueSize();
  key.append(reinterpret_cast<const char*>(&size), sizeof size);
  if (value.ValueData() && size > 0)
    key.append(reinterpret_cast<const char*>(value.ValueData()), size_t(size));
}
}  // namespace

std::string TVexExprNodeSubquery::OuterKey() const {
  // The outer row's values and the values fixed by an enclosing subquery (which change
  // between the enclosing one's runs).
  std::string key;
  for (size_t i = 0; i < OuterColumns_.size(); ++i) {
    TVexDataType type = vdtUnknown;
    const TVexVariant& value = OuterColumnValue(i, type);
    AppendKey(key, value, type);
  }
  for (const TFixedColumn& fixed : Fixed_) AppendKey(key, fixed.Value, fixed.DataType);
  return key;
}

void TVexExprNodeSubquery::SetSlots() {
  // A slot with a constant updates that constant in place. A slot for a nested subquery updates
  // the value fixed there, and is skipped if that value is gone.
  for (TOuterSlot& slot : Slots_) {
    TVexDataType type = vdtUnknown;
    const TVexVariant& value = CurrentValue(slot.Name, type);
    if (slot.Node) {
      slot.Node->Value.Assign(value, true);
      slot.Node->DataType = type;
      continue;
    }
    TFixedColumn* fixed = slot.Nested->FindFixed(slot.Name.TableName, slot.Name.FieldName);
    if (!fixed) continue;
    fixed->Value.Assign(value, true);
    fixed->DataType = type;
  }
}

std::unique_ptr<TVexSQLUnion> TVexExprNodeSubquery::ParseAgain() {
  // Parsing again works only while the lexer is still on the command that held the subquery.
  if (!Lexer_ || Lexer_->CurrentCommandIndex() != StartCommand_)
    throw EVexException(30036, "Not implemented yet");
  const int32_t saved = Lexer_->GetPosition();
  Lexer_->SetPosition(StartPosition_);
  struct TRestore {
    TVexLexer* Lexer;
    int32_t Position;
    ~TRestore() { Lexer->SetPosition(Position); }
  } restore{Lexer_, saved};
  return std::make_unique<TVexSQLUnion>(*Lexer_, Query_);
}

void TVexExprNodeSubquery::Collect(TVexAO& root) {
  RowCount_ = 0;
  Values_.clear();
  // A scalar or IN subquery requires exactly one selected column. Rows are still counted when
  // there is none, which is enough for EXISTS.
  if (NeedsOneColumn && root.SelectedCount() != 1)
    throw EVexException(20246,
                        "Subquery must have only one result field, but subquery's FieldCount=%d",
                        {root.SelectedCount()});
  const int32_t column = root.SelectedCount() > 0 ? root.SelectedItem(0) : -1;
  if (column >= 0) DataType_ = root.Items[size_t(column)].DataType;
  TVexVariant value;
  for (root.First(); !root.Eof(); root.Next()) {
    ++RowCount_;
    if (column < 0) continue;
    root.ReadItem(column, value);
    // A NULL in the first row is put at the front so that the scalar answer is NULL. Later NULLs
    // are dropped, and Values_ ends up holding only non-NULL values.
    if (value.IsNull()) {
      if (RowCount_ == 1) Values_.insert(Values_.begin(), value);
      continue;
    }
    Values_.push_back(value);
  }
  // Keep the first value for a scalar answer; sort the rest for searching.
  if (!Values_.empty() && !Values_.front().IsNull()) {
    Value.Assign(Values_.front(), true);
  } else {
    Value.Clear(DataTypeToStorageType(DataType_ == vdtUnknown ? vdtInteger : DataType_));
  }
  Values_.erase(std::remove_if(Values_.begin(), Values_.end(),
                               [](const TVexVariant& v) { return v.IsNull(); }),
                Values_.end());
  // The values are ordered by the same comparison that Contains searches with, so the two must
  // stay alike.
  std::sort(Values_.begin(), Values_.end(), [](const TVexVariant& a, const TVexVariant& b) {
    return a.Compare(b, false, false, true) == 1;
  });
}

void TVexExprNodeSubquery::RunCorrelated(TVexTableService& service) {
  if (KeptTree_) {
    // The slots are refreshed only on reruns: the first build already read the current values.
    SetSlots();
    // A run that fails leaves the operators half filled: the next one builds them anew.
    struct TDropOnFailure {
      TVexExprNodeSubquery& Node;
      bool Done = false;
      ~TDropOnFailure() {
        if (Done) return;
        Node.KeptTree_.reset();
        Node.KeptQuery_.reset();
        Node.Slots_.clear();
      }
    } drop{*this};
    KeptTree_->Rerun();
    drop.Done = true;
    return;
  }
  // The first run takes the parsed query; after a failed run it is parsed again.
  std::unique_ptr<TVexSQLUnion> query = Subquery ? std::move(Subquery) : ParseAgain();
  std::vector<TOuterSlot> slots;
  // The outer fields become variable constants that hold the current outer values, so the first
  // Execute needs no SetSlots.
  ReplaceOuterColumns(*query, nullptr, &slots);
  std::unique_ptr<TVexAO> tree = query->BuildOperatorTree(service);
  // The plans are kept so that Rerun can reuse this tree for later outer values.
  tree->KeepPlans();
  tree->Execute();
  KeptQuery_ = std::move(query);
  KeptTree_ = std::move(tree);
  Slots_ = std::move(slots);
}

void TVexExprNodeSubquery::Run() {
  // The lexer, query and start position are saved before Subquery is moved out, because ParseAgain
  // needs them.
  if (!Checked_) {
    if (!Subquery) throw EVexException(30036, "Not implemented yet");
    Lexer_ = Subquery->Lexer;
    Query_ = Subquery->Query;
    StartCommand_ = Subquery->StartCommand;
    StartPosition_ = Subquery->StartPosition;
    OuterColumns_.clear();
    Correlated_ = ReplaceOuterColumns(*Subquery, &OuterColumns_);
    OuterKnown_ = true;
    Checked_ = true;
  }
  // A non-correlated subquery runs once, and its collected answer then serves every call.
  if (Ran_ && !Correlated_) return;
  TVexTableService* service = Query_ ? Query_->GetTableService() : nullptr;
  if (!service) throw EVexException(30036, "Not implemented yet");
  if (!Correlated_) {
    std::unique_ptr<TVexSQLUnion> query = std::move(Subquery);
    if (!query) query = ParseAgain();
    query->Execute(*service);
    Collect(*query->ResultOperator);
    // The operators of a subquery that runs once are released as soon as its values are copied.
    query->ResultOperator.reset();
    Ran_ = true;
    return;
  }
  // Correlated answers are cached by the outer values and the fixed values, so a repeated
  // combination skips the run.
  const std::string key = OuterKey();
  const auto known = Answers_.find(key);
  if (known != Answers_.end()) {
    RowCount_ = known->second.RowCount;
    Values_ = known->second.Values;
    Value.Assign(known->second.First, true);
    DataType_ = known->second.DataType;
    return;
  }
  RunCorrelated(*service);
  Collect(*KeptTree_);
  Ran_ = true;
  // The kept answers stay within a bound: past it they are dropped and gathered anew.
  constexpr size_t kMaxKeptValues = 1 << 16;
  constexpr size_t kMaxAnswers = 1 << 14;
  // An answer with more than 16384 (65536 / 4) values is not kept. Otherwise the cache is cleared
  // when adding the answer would pass 65536 kept values or when 16384 answers are already stored.
  if (Values_.size() > kMaxKeptValues / 4) return;
  if (KeptValues_ + Values_.size() > kMaxKeptValues || Answers_.size() >= kMaxAnswers) {
    Answers_.clear();
    KeptValues_ = 0;
  }
  TAnswer& answer = Answers_[key];
  answer.RowCount = RowCount_;
  answer.Values = Values_;
  answer.First.Assign(Value, true);
  answer.DataType = DataType_;
  // Each answer counts its values plus one toward the bound.
  KeptValues_ += Values_.size() + 1;
}

TVexVariant& TVexExprNodeSubquery::GetValue() {
  Run();
  // Only scalar use demands exactly one row. Membership and EXISTS read RowCount_ and Values_
  // directly.
  if (NeedsOneRow && RowCount_ > 1) throw EVexException(20247, "Subquery must have only one row");
  if (NeedsOneRow && RowCount_ == 0)
    throw EVexException(20249, "Subquery must have one row, but it contains 0 rows");
  return Value;
}

TVexDataType TVexExprNodeSubquery::GetDataType() {
  Run();
  // An unknown type, as with a subquery that selects no column, is reported as integer.
  return DataType_ == vdtUnknown ? vdtInteger : DataType_;
}

bool TVexExprNodeSubquery::HasRows() {
  Run();
  return RowCount_ > 0;
}

TVexTruth TVexExprNodeSubquery::Contains(const TVexVariant& value) {
  Run();
  // A NULL probe value is always Unknown, even when the subquery gave no rows.
  if (value.IsNull()) return TVexTruth::Unknown;
  // The value is found among the rows or not; a NULL row never matches (as a NULL list item).
  const auto it = std::lower_bound(Values_.begin(), Values_.end(), value,
                                   [](const TVexVariant& a, const TVexVariant& b) {
                                     return a.Compare(b, false, false, true) == 1;
                                   });
  // The search only finds a candidate position; the equality test confirms the match.
  const bool found = it != Values_.end() && it->Compare(value, true, false, true) == 0;
  return found ? TVexTruth::True : TVexTruth::False;
}

namespace {
uint8_t Inverse(uint8_t op) {
  // Each comparison maps to its negation. For example, x > ALL (1, 2) holds with x = 3 because
  // neither 3 <= 1 nor 3 <= 2 holds.
  switch (op) {
    case eoEqual: return eoNotEqual;
    case eoNotEqual: return eoEqual;
    case eoGreater: return eoLessOrEqual;
    case eoLess: return eoGreaterOrEqual;
    case eoGreaterOrEqual: return eoLess;
    default: return eoGreater;  // eoLessOrEqual
  }
}
}  // namespace

TVexTruth TVexExprNodeSubquery::CompareQuantified(const TVexVariant& value, uint8_t op, bool all,
                                                  bool caseInsensitive) {
  Run();
  // No rows: false. ANY: some row satisfies the comparison; ALL: no row satisfies the inverse
  // comparison. NULLs satisfy neither.
  if (RowCount_ == 0) return TVexTruth::False;
  const uint8_t tested = all ? Inverse(op) : op;
  for (const TVexVariant& v : Values_)
    if (ComparisonHolds(tested, value.Compare(v, true, false, caseInsensitive), true))
      return all ? TVexTruth::False : TVexTruth::True;
  return all ? TVexTruth::True : TVexTruth::False;
}
