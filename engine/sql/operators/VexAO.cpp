// The operator base: items and their names, select list, ORDER BY and TOP bookkeeping, binding
// of expressions to the rows of the inputs, and materialising into a temporary result table.
#include "engine/sql/operators/VexAO.h"

#include <cstring>
#include <unordered_set>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexRecordLayout.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/sql/expressions/VexExprNodeLeaves.h"
#include "engine/sql/expressions/VexExprNodeSubquery.h"
#include "engine/sql/expressions/VexExpression.h"
#include "engine/sql/operators/VexTableService.h"

namespace {
// Values of these storage types are copied through the cursors, never as record bytes.
bool IsBlobStorage(TVexStorageType type) {
  return type == vstBlob || type == vstMemo || type == vstWideMemo;
}
}  // namespace

TVexFieldLink::TVexFieldLink() = default;
TVexFieldLink::~TVexFieldLink() = default;
TVexFieldLink::TVexFieldLink(TVexFieldLink&&) noexcept = default;
TVexFieldLink& TVexFieldLink::operator=(TVexFieldLink&&) noexcept = default;

// Every naming, type and source field is copied except Expression. A copy therefore reads a stored
// column through InputSide and InputItemNo instead of evaluating the expression again.
TVexFieldLink TVexFieldLink::PlainCopy() const {
  TVexFieldLink link;
  link.Name = Name;
  link.DisplayName = DisplayName;
  link.TableName = TableName;
  link.SourceName = SourceName;
  link.DataType = DataType;
  link.Size = Size;
  link.Source = Source;
  link.FieldNo = FieldNo;
  link.Hidden = Hidden;
  link.InputSide = InputSide;
  link.InputItemNo = InputItemNo;
  return link;
}

// Empty pieces are dropped. For example, "a;;b;" gives {"a","b"}.
std::vector<std::string> SplitFieldNames(const std::string& names) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= names.size()) {
    const size_t semi = names.find(';', start);
    std::string name = names.substr(start, semi == std::string::npos ? semi : semi - start);
    if (!name.empty()) out.push_back(std::move(name));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return out;
}

// Strings of different length are rejected before both are upper-cased.
bool SameFieldName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && VexAnsiUpperCase(a) == VexAnsiUpperCase(b);
}

TVexAO::TVexAO(TVexTableService& service) : Service(service) {}

TVexAO::~TVexAO() {
  // Inputs go first: their rows are no longer read.
  Left.reset();
  Right.reset();
  // The cursor is told to drop its pointer to Condition only when it still points at this
  // operator's own condition.
  if (ResultCursor && ResultCursor->ConditionExpression == Condition.get())
    ResultCursor->SetConditionExpression(nullptr);
  ResultCursor.reset();
  // The temporary table is deleted after the cursor has been released.
  if (!ResultTableName.empty()) Service.DeleteTemporaryTable(ResultTableName);
}

int64_t TVexAO::InternalRecordCount() {
  return Materialized && ResultCursor ? ResultCursor->GetRecordCount() : 0;
}

// The input's record buffer becomes its CurrentRow. Bound columns read through a pointer to
// CurrentRow, so they see each new row without being bound again. At the end CurrentRow becomes
// null, which Eof reports.
bool TVexAO::FetchNext(TVexAO& input) {
  TVexCursor* cursor = input.ResultCursor.get();
  if (cursor && cursor->GetRecord(grmNext) == vgrOK) {
    input.CurrentRow = cursor->RecordBuffer.Data();
    return true;
  }
  input.CurrentRow = nullptr;
  return false;
}

void TVexAO::First() {
  // An operator that is not materialised produces its own rows. A materialised one reads them back
  // from ResultCursor.
  if (!Materialized) {
    InternalFirst();
    return;
  }
  ResultCursor->First();
  FetchNext(*this);
}

void TVexAO::Next() {
  if (!Materialized) {
    InternalNext();
    return;
  }
  FetchNext(*this);
}

bool TVexAO::Eof() {
  return Materialized ? CurrentRow == nullptr : InternalEof();
}

int64_t TVexAO::RecordCount() {
  return Materialized ? ResultCursor->GetRecordCount() : InternalRecordCount();
}

int64_t TVexAO::CountRows(int64_t limit) {
  // Rows are counted by reading them only for a materialised table operator whose cursor is
  // restricted, stopping at limit. The cursor is rewound and CurrentRow cleared, so First must be
  // called before rows are read again.
  if (!Materialized || !IsTableOperator || !ResultCursor->IsRestricted()) return RecordCount();
  int64_t count = 0;
  ResultCursor->First();
  while (count < limit && ResultCursor->GetRecord(grmNext) == vgrOK) ++count;
  ResultCursor->First();
  CurrentRow = nullptr;
  return count;
}

// New names are requested until one is not used by any item, compared without regard to case.
std::string TVexAO::UniqueItemName(const std::string& base) const {
  for (;;) {
    std::string name = VexUniqueName(base);
    bool taken = false;
    for (const TVexFieldLink& item : Items) taken = taken || SameFieldName(item.Name, name);
    if (!taken) return name;
  }
}

void TVexAO::MakeUniqueNames() {
  for (TVexFieldLink& item : Items)
    if (item.Name.empty()) item.Name = UniqueItemName("Expr");
  std::unordered_set<std::string> seen;
  // The first item keeps its name and later clashes are renamed. For example, items "ID" and "id"
  // become "ID" and "id_1".
  for (TVexFieldLink& item : Items) {
    std::string upper = VexAnsiUpperCase(item.Name);
    if (seen.count(upper)) {
      // name_1, then name_12, then name_123: each further clash appends the next number.
      std::string name = item.Name + "_1";
      for (int n = 2; seen.count(VexAnsiUpperCase(name)); ++n) name += std::to_string(n);
      item.Name = name;
      upper = VexAnsiUpperCase(item.Name);
    }
    seen.insert(std::move(upper));
  }
}

void TVexAO::SetTop(int64_t first, int64_t count) {
  // The call is ignored under DISTINCT or ORDER BY. A first below 0 becomes 1.
  if (Distinct || HasOrderBy()) return;
  TopCount = count;
  TopFirst = first < 0 ? 1 : first;
}

// A name matches an item's Name, SourceName or DisplayName without regard to case. An empty
// tableName matches any table, and "*" matches every item of the table, hidden ones included. The
// matches are counted and their indexes appended when result is given.
int32_t TVexAO::FindField(const std::string& tableName, const std::string& fieldName,
                          std::vector<int32_t>* result) const {
  int32_t found = 0;
  const bool all = fieldName == "*";
  for (size_t i = 0; i < Items.size(); ++i) {
    const TVexFieldLink& item = Items[i];
    if (!tableName.empty() && !SameFieldName(item.TableName, tableName)) continue;
    if (all) {
      // every column
    } else if (!SameFieldName(item.Name, fieldName) && !SameFieldName(item.SourceName, fieldName) &&
               !SameFieldName(item.DisplayName, fieldName)) {
      continue;
    }
    ++found;
    if (result) result->push_back(int32_t(i));
  }
  return found;
}

int32_t TVexAO::CountColumns(const std::string& tableName, const std::string& fieldName) const {
  return FindField(tableName, fieldName, nullptr);
}

bool TVexAO::AnyComputed() const {
  for (const TVexFieldLink& item : Items)
    if (item.Expression) return true;
  return false;
}

void TVexAO::SetAlias(const std::string& alias) {
  TableAlias = alias;
  // Every item takes the alias as its TableName, so afterwards qualified lookups find the columns
  // only under the alias.
  for (TVexFieldLink& item : Items) item.TableName = alias;
}

void TVexAO::SetOrderBy(const std::string& names, const std::string& descending,
                        const std::string& noCase) {
  OrderFields = SplitFieldNames(names);
  const std::vector<std::string> desc = SplitFieldNames(descending);
  const std::vector<std::string> nocase = SplitFieldNames(noCase);
  OrderDirections.clear();
  OrderCases.clear();
  auto contains = [](const std::vector<std::string>& list, const std::string& name) {
    for (const std::string& n : list)
      if (SameFieldName(n, name)) return true;
    return false;
  };
  // OrderDirections and OrderCases stay aligned by position with OrderFields. For example, names
  // "a;b" with descending "b" give ASC for a and DESC for b.
  for (const std::string& name : OrderFields) {
    OrderDirections.push_back(contains(desc, name) ? "DESC" : "ASC");
    OrderCases.push_back(contains(nocase, name) ? "NO_CASE" : "CASE");
  }
}

void TVexAO::AddCondition(std::unique_ptr<TVexExpression> condition) {
  if (!condition || condition->IsEmpty()) return;
  if (!Condition) {
    Condition = std::move(condition);
    return;
  }
  // Only the root of a later condition is kept, added as a conjunct to the first one.
  Condition->AddConjunct(std::move(condition->Root));
}

void TVexAO::SetSelectList(TVexSelectList& items, bool distinct) {
  std::vector<int32_t> selected;
  // An empty select list selects every item in order.
  if (items.empty())
    for (size_t i = 0; i < Items.size(); ++i) selected.push_back(int32_t(i));
  for (TVexSelectListItem& item : items) {
    if (item.AllColumns || (!item.IsExpression && item.FieldName == "*")) {
      std::vector<int32_t> found;
      FindField(item.TableName, "*", &found);
      // A bare "*" that finds nothing adds nothing. Only "t.*" with no match raises 10305.
      if (found.empty() && !item.TableName.empty())
        throw EVexException(10305, "Cannot find field %s", {item.TableName + ".*"});
      selected.insert(selected.end(), found.begin(), found.end());
      continue;
    }
    // A select expression becomes a new computed item, named by its pseudonym or by a generated
    // "Expr" name.
    if (item.IsExpression) {
      TVexFieldLink link;
      link.Expression = std::move(item.Expression);
      link.Name = item.Pseudonym.empty() ? UniqueItemName("Expr") : item.Pseudonym;
      link.DisplayName = link.Name;
      link.SourceName = link.Name;
      Items.push_back(std::move(link));
      selected.push_back(int32_t(Items.size() - 1));
      HasComputedItems = true;
      continue;
    }
    std::vector<int32_t> found;
    FindField(item.TableName, item.FieldName, &found);
    if (found.empty()) {
      const std::string shown =
          item.TableName.empty() ? item.FieldName : item.TableName + "." + item.FieldName;
      throw EVexException(10305, "Cannot find field %s", {shown});
    }
    // A plain column takes its first match, so several matches raise no error here. Naming a
    // column twice selects it twice.
    TVexFieldLink& link = Items[size_t(found[0])];
    link.DisplayName = item.Pseudonym.empty() ? item.FieldName : item.Pseudonym;
    selected.push_back(found[0]);
  }
  for (int32_t i : selected) {
    TVexFieldLink& link = Items[size_t(i)];
    link.Hidden = false;
    if (link.DisplayName.empty()) link.DisplayName = link.Name;
  }
  SelectedFields = std::move(selected);
  if (distinct) {
    Distinct = true;
    DistinctFields.clear();
    // DISTINCT compares the selected items by their names.
    for (int32_t i : SelectedFields) DistinctFields.push_back(Items[size_t(i)].Name);
  }
  SelectListSet = true;
}

void TVexAO::AddInputItems(TVexAO& input, bool keepHidden) {
  for (size_t i = 0; i < input.Items.size(); ++i) {
    const TVexFieldLink& from = input.Items[i];
    TVexFieldLink link = from.PlainCopy();
    link.Hidden = keepHidden && from.Hidden;
    // InputSide is 1 only for the Right input. ExecuteInputs later resolves each copy from
    // InputSide and InputItemNo.
    link.InputSide = &input == Right.get() ? 1 : 0;
    link.InputItemNo = int32_t(i);
    Items.push_back(std::move(link));
  }
}

void TVexAO::BindExpression(TVexExpression& expression) {
  if (expression.Root) BindNode(*expression.Root);
  // Prepare runs only after every column in the tree has been bound.
  if (expression.Root) expression.Root->Prepare();
}

void TVexAO::BindNode(TVexExprNode& node) {
  if (auto* field = dynamic_cast<TVexExprNodeField*>(&node)) {
    BindColumn(*field);
    return;
  }
  if (auto* subquery = dynamic_cast<TVexExprNodeSubquery*>(&node)) {
    // A subquery reads its own tables; its outer columns are read from this operator's rows.
    subquery->OuterOperator = this;
    return;
  }
  for (auto& child : node.Children) BindNode(*child);
}

void TVexAO::BindColumn(TVexExprNodeField& node) {
  std::vector<int32_t> found;
  FindField(node.TableName, node.FieldName, &found);
  // An unqualified name that matches several items raises 10404 unless all of them read the same
  // Source and FieldNo. A qualified name takes its first match.
  if (found.size() > 1 && node.TableName.empty()) {
    // A name that several inputs have is ambiguous; the same column seen twice is not.
    for (size_t k = 1; k < found.size(); ++k) {
      const TVexFieldLink& a = Items[size_t(found[0])];
      const TVexFieldLink& b = Items[size_t(found[k])];
      if (a.Source != b.Source || a.FieldNo != b.FieldNo)
        throw EVexException(10404, "Ambiguous field reference to '%s'", {node.FieldName});
    }
  }
  if (found.empty()) {
    const std::string shown =
        node.TableName.empty() ? node.FieldName : node.TableName + "." + node.FieldName;
    throw EVexException(30027, "Field '%s' not found", {shown});
  }
  const TVexFieldLink& item = Items[size_t(found[0])];
  // The source must already have a ResultCursor, so binding can only follow the execution of the
  // inputs. An item that its input does not store also ends here.
  if (!item.Source || item.FieldNo < 0 || !item.Source->ResultCursor)
    throw EVexException(30027, "Field '%s' not found", {node.FieldName});
  const TVexFieldDef& def = (*item.Source->ResultCursor->FieldDefs)[item.FieldNo];
  // A table's own condition reads the row the cursor tests; everything else reads the row
  // the source operator keeps current.
  const bool cursorRows = IsTableOperator && item.Source == this;
  node.BindToField(def, item.TableName + "." + item.Name,
                   cursorRows ? nullptr : &item.Source->CurrentRow,
                   item.Source->ResultCursor.get());
}

void TVexAO::BindExpressions() {
  if (Condition) BindExpression(*Condition);
  for (TVexFieldLink& item : Items)
    if (item.Expression) BindExpression(*item.Expression);
}

void TVexAO::ExecuteInputs() {
  if (Left) Left->Execute();
  if (Right) Right->Execute();
  // Inputs run first so that their items and ItemRemap are final. Each stored item then takes its
  // input's Source and FieldNo through the remap. For example, InputItemNo 3 with ItemRemap
  // {0,-1,1,2} becomes 2.
  for (size_t i = 0; i < Items.size(); ++i) {
    TVexFieldLink& item = Items[i];
    if (item.InputSide < 0 || item.Expression) continue;
    TVexAO* input = item.InputSide == 1 ? Right.get() : Left.get();
    if (!input) continue;
    int32_t no = item.InputItemNo;
    if (!input->ItemRemap.empty()) no = no < int32_t(input->ItemRemap.size()) ? input->ItemRemap[size_t(no)] : -1;
    if (no < 0) {
      // Not stored by the input: it cannot be read (a selected one is refused when stored).
      item.Source = nullptr;
      item.FieldNo = -1;
      item.InputSide = -1;
      continue;
    }
    const TVexFieldLink& from = input->Items[size_t(no)];
    item.Source = from.Source;
    item.FieldNo = from.FieldNo;
    item.InputItemNo = no;
    // A computed column of the input has its type once the input is stored.
    if (from.Source && from.FieldNo >= 0 && from.Source->ResultCursor) {
      const TVexFieldDef& def = (*from.Source->ResultCursor->FieldDefs)[from.FieldNo];
      item.DataType = def.DataType();
      if (item.Size <= 0) item.Size = def.Length();
    }
  }
  // Once any input disables temporary files, this operator disables them too.
  DisableTempFiles = DisableTempFiles || (Left && Left->DisableTempFiles) ||
                     (Right && Right->DisableTempFiles);
}

void TVexAO::Execute() {
  ExecuteInputs();
  if (Left) Materialize();
  // ORDER BY becomes an index on the result cursor unless the cursor already has an active index.
  // The order lists are emptied afterwards whether or not they were applied.
  if (HasOrderBy() && ResultCursor && !ResultCursor->HasActiveIndex())
    ApplyOrderToCursor(*ResultCursor, OrderFields);
  OrderFields.clear();
  OrderDirections.clear();
  OrderCases.clear();
}

// Directions and cases are taken by position from OrderDirections and OrderCases, so names must be
// in the same order as OrderFields.
void TVexAO::ApplyOrderToCursor(TVexCursor& cursor, const std::vector<std::string>& names) {
  cursor.SetIndex(names, OrderDirections, OrderCases, 0);
}

void TVexAO::ReadItem(int32_t itemNo, TVexVariant& value) {
  // An itemNo outside the list makes at() throw std::out_of_range.
  TVexFieldLink& item = Items.at(size_t(itemNo));
  if (item.Expression) {
    value.Assign(item.Expression->Evaluate(true), true);
    return;
  }
  const uint8_t* row = item.Source ? item.Source->CurrentRow : nullptr;
  // With no current row, as on the absent side of an outer join, or with no stored column, the
  // value is NULL of the item's declared type.
  if (!row || item.FieldNo < 0) {
    value.Clear(DataTypeToStorageType(item.DataType));
    return;
  }
  const TVexFieldDef& def = (*item.Source->ResultCursor->FieldDefs)[item.FieldNo];
  if (GetNullBit(row, item.FieldNo)) {
    value.Clear(def.StorageType());
    return;
  }
  if (IsBlobStorageType(def.StorageType())) {
    // The slot names the value in the table's storage: the value itself is read.
    item.Source->ResultCursor->ReadBlobFieldValue(item.FieldNo, row, value);
    return;
  }
  value.SetFromBuffer(row + def.RecordBufferOffset(), def.RecordBufferSize(), true,
                      def.StorageType());
}

// resultFields must hold one entry per item, giving the result field number, and -1 skips the
// item.
void TVexAO::FillResultRecord(TVexCursor& result, const std::vector<int32_t>& resultFields) {
  uint8_t* target = result.RecordBuffer.Data();
  for (size_t i = 0; i < Items.size(); ++i) {
    const int32_t fieldNo = resultFields[i];
    if (fieldNo < 0) continue;
    TVexFieldLink& item = Items[i];
    if (item.Expression) {
      const TVexVariant& value = item.Expression->Evaluate(true);
      // A text of any length (one read from a MEMO column) goes to a BLOB-stored column.
      if (IsBlobStorage((*result.FieldDefs)[fieldNo].StorageType()))
        result.StoreBlobFieldValue(fieldNo, value);
      else
        result.SetFieldValue(value, fieldNo, target, true);
      continue;
    }
    // A stored item without a source is one its input does not keep, and selecting it raises
    // 10310.
    if (!item.Source || item.FieldNo < 0)
      throw EVexException(10310,
                          "Cannot access hidden field: table name = %s, field name = %s, "
                          "display name = %s, FieldNo = %d",
                          {item.TableName, item.Name, item.DisplayName, int32_t(i)});
    const uint8_t* row = item.Source->CurrentRow;
    if (!row) continue;  // the absent side of an outer join: NULL
    const TVexFieldDef& from = (*item.Source->ResultCursor->FieldDefs)[item.FieldNo];
    const TVexFieldDef& to = (*result.FieldDefs)[fieldNo];
    if (GetNullBit(row, item.FieldNo)) continue;
    TVexCursor& source = *item.Source->ResultCursor;
    if ((IsBlobStorage(from.StorageType()) || IsBlobStorage(to.StorageType())) &&
        row == source.RecordBuffer.Data()) {
      // A BLOB slot names the value in its table's storage: the value itself is copied.
      source.CopyFieldValue(item.FieldNo, true, result, fieldNo);
      continue;
    }
    // When storage type and size are equal, the bytes are copied directly and the NULL bit
    // cleared. Any other pair is converted through the Work_ variant.
    if (from.StorageType() == to.StorageType() &&
        from.RecordBufferSize() == to.RecordBufferSize() && !IsBlobStorage(from.StorageType())) {
      std::memcpy(target + to.RecordBufferOffset(), row + from.RecordBufferOffset(),
                  size_t(to.RecordBufferSize()));
      SetNullBit(target, fieldNo, false);
      continue;
    }
    Work_.SetFromBuffer(row + from.RecordBufferOffset(), from.RecordBufferSize(), false,
                        from.StorageType());
    result.SetFieldValue(Work_, fieldNo, target, true);
  }
}

// CurrentRow is cleared because it pointed into the cursor's buffer. The destructor still deletes
// ResultTableName when it is set.
std::unique_ptr<TVexCursor> TVexAO::ReleaseCursor() {
  CurrentRow = nullptr;
  return std::move(ResultCursor);
}
