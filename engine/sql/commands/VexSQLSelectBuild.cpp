// Turning a parsed query into a tree of relational operators: FROM items into table, join and
// derived-table operators, WHERE pushed down to where it can be decided, grouping, the select
// list, ORDER BY and TOP; set operations over the trees of their SELECTs.
#include <charconv>

#include "engine/base/core/VexExcept.h"
#include "engine/sql/commands/VexSQLSelect.h"
#include "engine/sql/commands/VexSQLUnion.h"
#include "engine/sql/expressions/VexExprNodeComparison.h"
#include "engine/sql/expressions/VexExprNodeLeaves.h"
#include "engine/sql/expressions/VexExpression.h"
#include "engine/sql/operators/VexAOGroupBy.h"
#include "engine/sql/operators/VexAOJoin.h"
#include "engine/sql/operators/VexAOSQLTopRowCount.h"
#include "engine/sql/operators/VexAOTable.h"
#include "engine/sql/operators/VexAOTableExpr.h"
#include "engine/sql/operators/VexAOUnion.h"

namespace {

bool IsOuterJoin(const TVexAO& op) {
  // True only for a join operator of kind left, right or full; every other operator is false.
  const auto* join = dynamic_cast<const TVexAOJoin*>(&op);
  return join && (join->Kind == ajkLeft || join->Kind == ajkRight || join->Kind == ajkFull);
}

// Hands the conjuncts of condition to the deepest operators that can decide them. A derived
// table's rows and the inputs of an outer join are never filtered from above.
void PushDown(TVexExpression& condition, TVexAO& op) {
  if (condition.IsEmpty()) return;
  // Children are tried first, so the deepest operator able to decide a conjunct takes it: for
  // WHERE a.x=1 AND b.y=2 over an inner join of a and b, table a takes a.x=1, table b takes b.y=2,
  // and nothing is left for the join.
  if (!IsOuterJoin(op) && !op.PushBarrier) {
    if (op.Left) PushDown(condition, *op.Left);
    if (op.Right) PushDown(condition, *op.Right);
  }
  // The children may already have taken every conjunct.
  if (condition.IsEmpty()) return;
  // Taken conjuncts are removed from condition; callers treat anything left afterwards as a
  // condition that cannot be applied.
  std::unique_ptr<TVexExpression> taken = condition.TakeApplicableConjuncts(op);
  if (taken) op.AddCondition(std::move(taken));
}

// The column and constant of an equality "column = constant" (either order); null otherwise.
bool ColumnEqualsConstant(TVexExprNode& node, TVexExprNodeField*& column,
                          TVexExprNodeConst*& constant) {
  auto* cmp = dynamic_cast<TVexExprNodeComparison*>(&node);
  // Only a plain equality without a quantifier and with exactly two operands qualifies.
  if (!cmp || cmp->Operator != eoEqual || cmp->Quantifier != 0 || cmp->Children.size() != 2)
    return false;
  column = dynamic_cast<TVexExprNodeField*>(cmp->Children[0].get());
  constant = dynamic_cast<TVexExprNodeConst*>(cmp->Children[1].get());
  // The column is looked for on the left first, then the operands are tried the other way round.
  if (!column || !constant) {
    column = dynamic_cast<TVexExprNodeField*>(cmp->Children[1].get());
    constant = dynamic_cast<TVexExprNodeConst*>(cmp->Children[0].get());
  }
  // A NULL constant, or one marked Variable, is not carried.
  return column && constant && !constant->Variable && !constant->Value.IsNull();
}

// For an equality "key = constant" that the table operator from holds on a join key, gives the
// other side the same equality on its key, so that it reads only the matching rows.
void CarryEquality(TVexAO& from, int32_t fromItem, TVexAO& to, int32_t toItem) {
  // Both sides must be table operators, and the source must hold a condition.
  if (!from.IsTableOperator || !to.IsTableOperator || !from.Condition || !from.Condition->Root)
    return;
  const TVexFieldLink& key = from.Items[size_t(fromItem)];
  const TVexFieldLink& other = to.Items[size_t(toItem)];
  std::vector<TVexExprNode*> conjuncts;
  TVexExprNode& root = *from.Condition->Root;
  // Only the top-level conjuncts are searched; an AND nested deeper is not.
  if (root.Operator == eoAnd) {
    for (auto& c : root.Children) conjuncts.push_back(c.get());
  } else {
    conjuncts.push_back(&root);
  }
  for (TVexExprNode* node : conjuncts) {
    TVexExprNodeField* column = nullptr;
    TVexExprNodeConst* constant = nullptr;
    if (!ColumnEqualsConstant(*node, column, constant)) continue;
    if (!SameFieldName(column->FieldName, key.Name)) continue;
    // An unqualified column matches on its field name alone; a qualified one must also name the
    // key's table.
    if (!column->TableName.empty() && !SameFieldName(column->TableName, key.TableName)) continue;
    // The copy keeps the SqlNulls setting and the constant's value and type, but names the other
    // side's key column: for a JOIN b ON a.id=b.id WHERE a.id=5, table b receives b.id=5.
    auto cmp = std::make_unique<TVexExprNodeComparison>(eoEqual);
    cmp->SqlNulls = static_cast<TVexExprNodeComparison*>(node)->SqlNulls;
    cmp->AddChild(std::make_unique<TVexExprNodeField>(other.TableName, other.Name));
    cmp->AddChild(std::make_unique<TVexExprNodeConst>(constant->Value, constant->DataType));
    auto expression = std::make_unique<TVexExpression>();
    expression->Root = std::move(cmp);
    to.AddCondition(std::move(expression));
    // Only the first matching equality is carried.
    return;
  }
}

void CarryEqualities(TVexAO& op) {
  // The tree is handled bottom-up, and only inner joins with both inputs take part.
  if (op.Left) CarryEqualities(*op.Left);
  if (op.Right) CarryEqualities(*op.Right);
  auto* join = dynamic_cast<TVexAOJoin*>(&op);
  if (!join || join->Kind != ajkInner || !join->Left || !join->Right) return;
  // RightKeys index the join's combined items, left items first: with 3 left items, a right key of
  // 4 is item 1 of the right input.
  const int32_t offset = int32_t(join->Left->Items.size());
  for (size_t k = 0; k < join->LeftKeys.size(); ++k) {
    const int32_t l = join->LeftKeys[k], r = join->RightKeys[k] - offset;
    CarryEquality(*join->Left, l, *join->Right, r);
    // The equality is carried both ways, so whichever side holds the constant passes it on.
    CarryEquality(*join->Right, r, *join->Left, l);
  }
}

std::unique_ptr<TVexAO> BuildSource(TVexTableService& service, TVexTableReference& ref,
                                    TVexExpression* where) {
  if (ref.Kind == trkTable)
    return std::make_unique<TVexAOTable>(service, ref.DatabaseFileName, ref.TableName,
                                         ref.Pseudonym, ref.InMemory, ref.Password);
  if (ref.Kind == trkDerived) {
    // A derived reference without a parsed subquery fails with 30036.
    if (!ref.Subquery) throw EVexException(30036, "Not implemented yet");
    std::unique_ptr<TVexAO> inner = ref.Subquery->BuildOperatorTree(service);
    // The derived rows are read through a computing operator under the table's name, so that
    // conditions from outside apply after the subquery's own TOP, DISTINCT and grouping.
    auto wrapper = std::make_unique<TVexAOTableExpr>(service, std::move(inner));
    wrapper->PushBarrier = true;
    wrapper->SetAlias(ref.Pseudonym);
    return wrapper;
  }
  std::unique_ptr<TVexAO> left = BuildSource(service, *ref.Left, where);
  std::unique_ptr<TVexAO> right = BuildSource(service, *ref.Right, where);
  std::vector<TVexColumnName> leftNames, rightNames;
  const uint8_t kind = ref.JoinKind;
  const bool outer = kind == ajkLeft || kind == ajkRight || kind == ajkFull;
  // Key pairs come from USING as unqualified names on both sides, otherwise from ON; for a
  // non-outer join the WHERE clause also contributes pairs. NATURAL and CROSS joins get no pairs
  // here.
  if (!ref.Natural && kind != ajkCross) {
    if (!ref.UsingColumns.empty()) {
      for (const std::string& name : ref.UsingColumns) {
        leftNames.push_back({"", name});
        rightNames.push_back({"", name});
      }
    } else if (ref.OnCondition) {
      ref.OnCondition->ExtractJoinPairs(*left, *right, leftNames, rightNames);
    }
    if (!outer && where && !where->IsEmpty())
      where->ExtractJoinPairs(*left, *right, leftNames, rightNames);
  }
  std::unique_ptr<TVexExpression> joinCondition;
  // An outer join's ON condition goes into the join operator whole, because filtering either input
  // would change which rows are padded with NULLs.
  if (outer && ref.OnCondition && !ref.OnCondition->IsEmpty())
    joinCondition = std::move(ref.OnCondition);
  auto join = std::make_unique<TVexAOJoin>(service, std::move(left), std::move(joinCondition),
                                           leftNames, rightNames, ref.Natural, kind,
                                           std::move(right));
  // An inner join's remaining ON conjuncts are pushed into the new join's subtree, and any
  // conjunct no operator there can decide fails with 20270.
  if (!outer && ref.OnCondition && !ref.OnCondition->IsEmpty()) {
    PushDown(*ref.OnCondition, *join);
    if (!ref.OnCondition->IsEmpty())
      throw EVexException(20270, "ON condition for JOIN is not applicable");
  }
  return join;
}

bool ContainsAggregate(const TVexSelectList& list) {
  // Only computed items are inspected; a plain column is never an aggregate.
  for (const TVexSelectListItem& item : list)
    if (item.IsExpression && item.Expression && item.Expression->Root &&
        item.Expression->Root->IsAggregated())
      return true;
  return false;
}

}  // namespace

void TVexSQLCursorCommand::ApplyOrderBy(TVexAO& root) const {
  if (OrderBy.empty()) return;
  std::string names, descending;
  for (const TVexSortSpecification& item : OrderBy) {
    std::string name;
    const std::string& text = item.ColumnName;
    int64_t number = 0;
    // An unqualified, all-digit name is a 1-based position among the selected columns: ORDER BY 2
    // sorts by SelectedName(1), while 0, a number above the count, or one that overflows int64_t
    // fails with 30195.
    const bool numeric = item.TableName.empty() && !text.empty() &&
                         text.find_first_not_of("0123456789") == std::string::npos;
    if (numeric) {
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
      if (error != std::errc() || number < 1 || number > root.SelectedCount())
        throw EVexException(30195, "Column '%s' from ORDER BY clause not found", {text});
      name = root.SelectedName(int32_t(number - 1));
    } else {
      std::vector<int32_t> found;
      root.FindField(item.TableName, text, &found);
      // A selected column first, by its shown name, then by any of its names.
      int32_t chosen = -1;
      // Among the fields FindField matched, the first one that appears in the select list wins, in
      // select-list order; a column present in the source but not selected is reported as not
      // found.
      for (int32_t i = 0; i < root.SelectedCount() && chosen < 0; ++i)
        for (int32_t f : found)
          if (root.SelectedItem(i) == f) {
            chosen = f;
            break;
          }
      if (chosen < 0)
        throw EVexException(30195, "Column '%s' from ORDER BY clause not found",
                            {item.TableName.empty() ? text : item.TableName + "." + text});
      name = root.Items[size_t(chosen)].Name;
    }
    // Names are joined with ";", and descending lists only the DESC subset: for ORDER BY 2 DESC, a
    // where column 2 is b, names is "b;a" and descending is "b".
    if (!names.empty()) names += ";";
    names += name;
    if (item.Descending) {
      if (!descending.empty()) descending += ";";
      descending += name;
    }
  }
  root.SetOrderBy(names, descending, "");
}

void TVexSQLCursorCommand::Execute(TVexTableService& service) {
  // The previous count and result are dropped first, so a failed run leaves neither behind.
  RowsAffected = 0;
  ResultOperator.reset();
  // The INTO target is checked before the tree is built and is written only after the rows have
  // been produced.
  if (!IntoTableName.empty()) CheckIntoTarget();
  std::unique_ptr<TVexAO> root = BuildOperatorTree(service);
  root->Execute();
  if (!IntoTableName.empty()) WriteInto(*root);
  ResultOperator = std::move(root);
}

std::unique_ptr<TVexAO> TVexSQLSelect::BuildOperatorTree(TVexTableService& service) {
  if (TableReferences.empty()) throw EVexException(30183, "Table name expected");
  // A missing or empty WHERE is passed on as null, so no operator receives a condition.
  TVexExpression* where = WhereCondition && !WhereCondition->IsEmpty() ? WhereCondition.get()
                                                                        : nullptr;
  std::unique_ptr<TVexAO> source = BuildSource(service, *TableReferences[0], where);
  // Further FROM items are joined left to right: FROM a, b WHERE a.id=b.id becomes an inner join
  // on id, while FROM a, b with no such pair becomes a cross join.
  for (size_t i = 1; i < TableReferences.size(); ++i) {
    std::unique_ptr<TVexAO> next = BuildSource(service, *TableReferences[i], where);
    std::vector<TVexColumnName> leftNames, rightNames;
    if (where && !where->IsEmpty()) where->ExtractJoinPairs(*source, *next, leftNames, rightNames);
    const uint8_t kind = leftNames.empty() ? ajkCross : ajkInner;
    source = std::make_unique<TVexAOJoin>(service, std::move(source), nullptr, leftNames,
                                          rightNames, false, kind, std::move(next));
  }
  // Grouping happens when GROUP BY is present or the select list (other than *) contains an
  // aggregate.
  const bool grouping = !GroupByFields.empty() || (!SelectAll && ContainsAggregate(SelectList));
  if (where) {
    // Every WHERE conjunct must find an operator to decide it, else 30144.
    PushDown(*where, *source);
    if (!where->IsEmpty()) throw EVexException(30144, "Search condition is not applicable");
  }
  // Run after the push-down so that table operators already hold their equalities.
  CarryEqualities(*source);

  std::unique_ptr<TVexAO> root;
  TVexSelectList none;
  // SELECT * works with an empty list.
  TVexSelectList& list = SelectAll ? none : SelectList;
  if (grouping) {
    // A group field that names a computed item (GROUP BY an alias): the item is computed below
    // the grouping, by a computing operator that also passes every column on.
    TVexSelectList computed;
    // A non-aggregate computed item whose pseudonym is named by an unqualified GROUP BY field is
    // moved below the grouping: for SELECT x+1 AS k, COUNT(*) ... GROUP BY k, a computing operator
    // produces every column plus k, and the item becomes a plain reference to column k.
    for (TVexSelectListItem& item : list) {
      if (!item.IsExpression || item.Pseudonym.empty() || !item.Expression ||
          !item.Expression->Root || item.Expression->Root->IsAggregated())
        continue;
      bool grouped = false;
      for (const TVexColumnName& g : GroupByFields)
        grouped = grouped || (g.TableName.empty() && SameFieldName(g.FieldName, item.Pseudonym));
      if (!grouped) continue;
      TVexSelectListItem moved;
      moved.IsExpression = true;
      moved.Expression = std::move(item.Expression);
      moved.Pseudonym = item.Pseudonym;
      computed.push_back(std::move(moved));
      item.IsExpression = false;
      item.FieldName = item.Pseudonym;
    }
    if (!computed.empty()) {
      TVexSelectListItem all;
      all.FieldName = "*";
      // The "*" item comes first so that all of the source's columns pass through alongside the
      // computed ones.
      computed.insert(computed.begin(), std::move(all));
      source = std::make_unique<TVexAOTableExpr>(service, std::move(source));
      source->SetSelectList(computed, false);
    }
    root = std::make_unique<TVexAOGroupBy>(service, std::move(source), list, GroupByFields);
    if (HavingCondition && !HavingCondition->IsEmpty()) {
      // HAVING becomes the group operator's own condition and is moved out of the command.
      std::unique_ptr<TVexExpression> having = std::move(HavingCondition);
      root->AddCondition(std::move(having));
    }
    if (Distinct) {
      root->Distinct = true;
      // DISTINCT over grouped rows compares the selected fields by name.
      for (int32_t i : root->SelectedFields) root->DistinctFields.push_back(root->Items[size_t(i)].Name);
    }
  } else {
    bool computed = false;
    for (const TVexSelectListItem& item : list) computed = computed || item.IsExpression;
    // A computing operator is added over a table operator, when any item is computed, or when the
    // source already has a select list; otherwise, as with a plain join, the list is set on the
    // source itself.
    if (source->IsTableOperator || computed || source->SelectListSet)
      root = std::make_unique<TVexAOTableExpr>(service, std::move(source));
    else
      root = std::move(source);
    root->SetSelectList(list, Distinct);
  }
  // ORDER BY is applied below TOP, so TOP takes its rows from the sorted result.
  ApplyOrderBy(*root);
  // TopCount -1 means no TOP clause; TopFirst stays -1 when no second number was given.
  if (TopCount >= 0) {
    auto top = std::make_unique<TVexAOSQLTopRowCount>(service, std::move(root));
    top->SetTop(TopFirst, TopCount);
    root = std::move(top);
  }
  return root;
}

std::unique_ptr<TVexAO> TVexSQLUnion::BuildOperatorTree(TVexTableService& service) {
  struct TBuilder {
    TVexTableService& Service;
    std::unique_ptr<TVexAO> Build(TVexQueryExprNode& node) {
      // Leaves build their own SELECT trees, and inner nodes combine their two subtrees.
      if (node.Kind == qekSelect) return node.Select->BuildOperatorTree(Service);
      std::unique_ptr<TVexAO> left = Build(*node.Left);
      std::unique_ptr<TVexAO> right = Build(*node.Right);
      // Union is 0, intersect 1, and every other kind 2; the operator removes duplicates unless
      // ALL was written.
      const int32_t operation =
          node.Kind == qekUnion ? 0 : node.Kind == qekIntersect ? 1 : 2;
      std::vector<std::string> columns;
      if (node.CorrespondingColumns) columns = *node.CorrespondingColumns;
      return std::make_unique<TVexAOUnion>(Service, std::move(left), columns, !node.All,
                                           node.Corresponding, operation, std::move(right));
    }
  } builder{service};
  std::unique_ptr<TVexAO> root = builder.Build(*Tree);
  if (!OrderBy.empty() && root->HasOrderBy()) {
    // An ORDER BY for the whole result over an operator that has its own: read through one
    // more computing operator.
    root = std::make_unique<TVexAOTableExpr>(service, std::move(root));
  }
  // After the optional wrapper, the ORDER BY names are resolved against the combined result's
  // columns.
  ApplyOrderBy(*root);
  return root;
}
