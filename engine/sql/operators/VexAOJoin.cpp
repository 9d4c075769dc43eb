// The join operator: resolving the join fields, ordering both inputs on them, and the merge
// that produces the joined rows (cross, inner, left, right and full).
#include "engine/sql/operators/VexAOJoin.h"

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexRecordLayout.h"
#include "engine/sql/expressions/VexExpression.h"

namespace {

// Joins the stored names of the given items with ";" for SetOrderBy; offset turns this operator's
// numbers for right-side items back into the right input's own numbers.
std::string JoinedNames(const TVexAO& input, const std::vector<int32_t>& items, size_t offset) {
  std::string names;
  for (int32_t i : items) {
    if (!names.empty()) names += ";";
    names += input.Items[size_t(i) - offset].Name;
  }
  return names;
}

}  // namespace

// The items are the left input's followed by the right input's, so a right item's number here is
// its input number plus offset. Each pair of join names becomes one LeftKeys/RightKeys entry, and
// both inputs are ordered on those keys for the merge.
TVexAOJoin::TVexAOJoin(TVexTableService& service, std::unique_ptr<TVexAO> left,
                       std::unique_ptr<TVexExpression> condition,
                       const std::vector<TVexColumnName>& leftNames,
                       const std::vector<TVexColumnName>& rightNames, bool natural, uint8_t kind,
                       std::unique_ptr<TVexAO> right)
    : TVexAO(service), Kind(kind), JoinCondition(std::move(condition)) {
  Left = std::move(left);
  Right = std::move(right);
  // An empty condition is dropped, so that a join with no keys and no condition can become a cross
  // join below.
  if (JoinCondition && JoinCondition->IsEmpty()) JoinCondition.reset();
  if (leftNames.size() != rightNames.size())
    throw EVexException(10330, "Error - different lists length. L1 = %d, L2 = %d",
                        {int32_t(leftNames.size()), int32_t(rightNames.size())});
  AddInputItems(*Left, true);
  AddInputItems(*Right, true);
  const size_t offset = Left->Items.size();
  // Answers the first matching item of input, or -1.
  auto find = [](const TVexAO& input, const TVexColumnName& name) {
    std::vector<int32_t> found;
    input.FindField(name.TableName, name.FieldName, &found);
    return found.empty() ? -1 : found[0];
  };
  for (size_t i = 0; i < leftNames.size(); ++i) {
    int32_t l = find(*Left, leftNames[i]);
    int32_t r = find(*Right, rightNames[i]);
    // If either name is missing on its side, the reversed pairing is tried; when that fails as
    // well, the error raised depends on which of the four lookups found nothing.
    if (l < 0 || r < 0) {
      // The pair may be written the other way round: right column first.
      const int32_t l2 = find(*Left, rightNames[i]);
      const int32_t r2 = find(*Right, leftNames[i]);
      if (l2 >= 0 && r2 >= 0) {
        l = l2;
        r = r2;
      } else if (l < 0 && l2 < 0 && r2 < 0) {
        throw EVexException(10331,
                            "Invalid field for join operation. Table name = '%s', FieldName = "
                            "'%s', i = %d, FieldExists = %d",
                            {leftNames[i].TableName, leftNames[i].FieldName, int32_t(i), 0});
      } else if (r < 0 && l2 < 0 && r2 < 0) {
        throw EVexException(10332,
                            "Invalid field for join operation. Table name = '%s', FieldName = "
                            "'%s', i = %d, FieldExists = %d",
                            {rightNames[i].TableName, rightNames[i].FieldName, int32_t(i), 0});
      } else {
        throw EVexException(10334,
                            "Both join fields are from the same table. Field1 = '%s', Field2 = "
                            "'%s', No1 = %d, No2 = %d.",
                            {leftNames[i].FieldName, rightNames[i].FieldName, l < 0 ? r2 : l,
                             r < 0 ? l2 : r});
      }
    }
    LeftKeys.push_back(l);
    // Right keys are stored as this operator's item numbers, e.g. with 3 left items the right
    // input's item 1 is item 4.
    RightKeys.push_back(r + int32_t(offset));
  }
  // A natural join without named columns pairs each left item with the first right item of the
  // same source name, looked up unqualified; a left item with no partner is skipped.
  if (natural && leftNames.empty() && Kind != ajkCross) {
    for (size_t l = 0; l < Left->Items.size(); ++l) {
      const int32_t r = find(*Right, {"", Left->Items[l].SourceName});
      if (r < 0) continue;
      LeftKeys.push_back(int32_t(l));
      RightKeys.push_back(r + int32_t(offset));
    }
  }
  // An inner join with neither keys nor condition is treated as a cross join, whose count
  // InternalRecordCount can answer.
  if (Kind == ajkInner && LeftKeys.empty() && !JoinCondition) Kind = ajkCross;
  // Ordering both inputs on their keys in the same sequence is what lets Produce merge them in one
  // forward pass.
  if (!LeftKeys.empty()) {
    Left->SetOrderBy(JoinedNames(*Left, LeftKeys, 0), "", "");
    Right->SetOrderBy(JoinedNames(*Right, RightKeys, offset), "", "");
  }
  MakeUniqueNames();
}

TVexAOJoin::~TVexAOJoin() = default;

void TVexAOJoin::BindExpressions() {
  // The join condition is bound in addition to the condition and items bound by the base class.
  TVexAO::BindExpressions();
  if (JoinCondition) BindExpression(*JoinCondition);
}

void TVexAOJoin::Execute() {
  ExecuteInputs();
  // An inner or full join reads the smaller input as the inner side; the items keep their
  // sources, so the columns keep the written order.
  // The right input is counted only as far as the comparison needs.
  if (Kind == ajkInner || Kind == ajkFull) {
    // Left is counted fully and Right only up to that count. E.g. with 1000 left rows and 40 right
    // rows, Right stops at 40, and the inputs swap so that the 40 rows become Left, the outer side
    // of the first pass. The key lists swap with them, so LeftKeys still refers to Left's items.
    const int64_t left = Left->CountRows(INT64_MAX);
    if (Right->CountRows(left) < left) {
      std::swap(Left, Right);
      std::swap(LeftKeys, RightKeys);
    }
  }
  Materialize();
  // As in the group operator, an ORDER BY becomes an index on the result cursor unless one is
  // active, and the lists are cleared afterwards.
  if (HasOrderBy() && ResultCursor && !ResultCursor->HasActiveIndex())
    ApplyOrderToCursor(*ResultCursor, OrderFields);
  OrderFields.clear();
  OrderDirections.clear();
  OrderCases.clear();
}

int64_t TVexAOJoin::InternalRecordCount() {
  // Only a cross join's count follows from its inputs, as the product of their counts; other kinds
  // answer 0.
  if (Kind == ajkCross && Left && Right) return Left->RecordCount() * Right->RecordCount();
  return 0;
}

void TVexAOJoin::InternalFirst() {
  // Builds the passes. The first pass reads Left as outer for inner, left and full joins, with the
  // roles swapped for a right join. A full join adds a second pass with Right as outer that emits
  // only its rows without a partner.
  Passes_.clear();
  TPass pass;
  pass.Outer = Left.get();
  pass.Inner = Right.get();
  pass.OuterKeys = &LeftKeys;
  pass.InnerKeys = &RightKeys;
  pass.EmitUnmatched = Kind == ajkLeft || Kind == ajkFull;
  if (Kind == ajkRight) {
    std::swap(pass.Outer, pass.Inner);
    std::swap(pass.OuterKeys, pass.InnerKeys);
    pass.EmitUnmatched = true;
  }
  Passes_.push_back(pass);
  if (Kind == ajkFull) {
    // The right rows that found no partner, once each.
    TPass rest = pass;
    std::swap(rest.Outer, rest.Inner);
    std::swap(rest.OuterKeys, rest.InnerKeys);
    // This pass only searches for matches and produces no pairs, since the first pass already
    // produced each pair.
    rest.EmitPairs = false;
    rest.EmitUnmatched = true;
    Passes_.push_back(rest);
  }
  // Positions on the first output row; InternalEof is true when there is none.
  StartPass(0);
  Produce();
}

void TVexAOJoin::InternalNext() {
  Produce();
}

bool TVexAOJoin::InternalEof() {
  return State_ == stDone;
}

// Each pass restarts both inputs from their first row and forgets the saved inner group.
void TVexAOJoin::StartPass(int pass) {
  PassNo_ = pass;
  const TPass& p = Passes_[size_t(pass)];
  p.Outer->First();
  OuterValid_ = p.Outer->CurrentRow != nullptr;
  p.Inner->First();
  InnerValid_ = p.Inner->CurrentRow != nullptr;
  GroupValid_ = false;
  AdvanceInner_ = false;
  State_ = stNewOuter;
}

void TVexAOJoin::Read(TVexVariant& value, int32_t itemNo, const uint8_t* row) {
  const TVexFieldLink& item = Items[size_t(itemNo)];
  const TVexFieldDef& def = (*item.Source->ResultCursor->FieldDefs)[item.FieldNo];
  // A missing row (an absent side) or a NULL field reads as a cleared value of the field's storage
  // type. The field is taken from the item's source cursor, so each key must be a plain item.
  if (!row || GetNullBit(row, item.FieldNo)) {
    value.Clear(def.StorageType());
    return;
  }
  value.SetFromBuffer(row + def.RecordBufferOffset(), def.RecordBufferSize(), false,
                      def.StorageType());
}

int TVexAOJoin::CompareKeys(const uint8_t* outerRow, const uint8_t* innerRow) {
  const TPass& p = Passes_[size_t(PassNo_)];
  const std::vector<int32_t>& outerKeys = *p.OuterKeys;
  const std::vector<int32_t>& innerKeys = *p.InnerKeys;
  // Without keys every present inner row compares as 0 and an absent one as 4, so in a cross join
  // the whole inner input forms one group.
  if (outerKeys.empty()) return innerRow ? 0 : 4;
  for (size_t k = 0; k < outerKeys.size(); ++k) {
    Read(A_, outerKeys[k], outerRow);
    Read(B_, innerKeys[k], innerRow);
    int c;
    try {
      c = A_.Compare(B_, true);
    } catch (const EVexException& e) {
      throw EVexException(10328, "Cannot compare values for fields: %s, %s. Error: %s",
                          {Items[size_t(outerKeys[k])].Name, Items[size_t(innerKeys[k])].Name,
                           std::string(e.what())});
    }
    // The first unequal key decides the result.
    if (c != 0) return c;
  }
  return 0;
}

// The inner group's key values are copied out of the record buffer because that buffer changes as
// the inner input advances; OuterMatchesGroup compares the following outer rows against this copy.
void TVexAOJoin::SaveGroupKey() {
  const TPass& p = Passes_[size_t(PassNo_)];
  const uint8_t* row = p.Inner->ResultCursor->RecordBuffer.Data();
  GroupKey_.resize(p.InnerKeys->size());
  for (size_t k = 0; k < p.InnerKeys->size(); ++k) {
    Read(A_, (*p.InnerKeys)[k], row);
    GroupKey_[k].Assign(A_, true);
  }
}

bool TVexAOJoin::OuterMatchesGroup() {
  const TPass& p = Passes_[size_t(PassNo_)];
  const uint8_t* row = p.Outer->ResultCursor->RecordBuffer.Data();
  for (size_t k = 0; k < p.OuterKeys->size(); ++k) {
    Read(A_, (*p.OuterKeys)[k], row);
    if (A_.Compare(GroupKey_[k], true) != 0) return false;
  }
  return true;
}

bool TVexAOJoin::ConditionHolds() {
  // Without a join condition every key match holds.
  return !JoinCondition || JoinCondition->EvaluateCondition();
}

// Shows or hides each side's row for the items and the condition. LeftIsNull and RightIsNull
// follow Left and Right rather than outer and inner, since a pass may have swapped them.
void TVexAOJoin::ShowRow(bool outerPresent, bool innerPresent) {
  const TPass& p = Passes_[size_t(PassNo_)];
  p.Outer->CurrentRow =
      outerPresent && OuterValid_ ? p.Outer->ResultCursor->RecordBuffer.Data() : nullptr;
  p.Inner->CurrentRow =
      innerPresent && InnerValid_ ? p.Inner->ResultCursor->RecordBuffer.Data() : nullptr;
  LeftIsNull = Left->CurrentRow == nullptr;
  RightIsNull = Right->CurrentRow == nullptr;
}

// Steps the merge until one joined row is shown (true) or every pass has ended (false); the state
// fields keep the position between calls.
bool TVexAOJoin::Produce() {
  for (;;) {
    if (State_ == stDone) return false;
    const TPass& p = Passes_[size_t(PassNo_)];
    TVexCursor& inner = *p.Inner->ResultCursor;
    auto outerRow = [&] { return OuterValid_ ? p.Outer->ResultCursor->RecordBuffer.Data() : nullptr; };
    auto innerRow = [&] { return InnerValid_ ? inner.RecordBuffer.Data() : nullptr; };
    switch (State_) {
      case stNewOuter: {
        if (!OuterValid_) {
          if (size_t(PassNo_) + 1 < Passes_.size()) {
            StartPass(PassNo_ + 1);
            continue;
          }
          State_ = stDone;
          return false;
        }
        Matched_ = false;
        AdvanceInner_ = false;
        // When consecutive outer rows carry the same key, the inner group saved for the first is
        // replayed from GroupPosition_ instead of being searched again. With empty keys this holds
        // for every outer row, so each one re-reads the whole inner input.
        if (GroupValid_ && OuterMatchesGroup()) {
          // The same key as the previous outer row: its inner group is read again.
          inner.RestorePosition(GroupPosition_);
          InnerValid_ = inner.GetRecord(grmCurrent) == vgrOK;
        } else {
          GroupValid_ = false;
          int c = CompareKeys(outerRow(), innerRow());
          // Otherwise inner rows are skipped while the comparison answers 2 or 4; a result of 0
          // marks the start of a new group, whose position and key are saved.
          while (InnerValid_ && (c == 2 || c == 4)) {
            InnerValid_ = FetchNext(*p.Inner);
            c = CompareKeys(outerRow(), innerRow());
          }
          if (InnerValid_ && c == 0) {
            GroupPosition_ = inner.SavePosition();
            SaveGroupKey();
            GroupValid_ = true;
          }
        }
        State_ = stInGroup;
        continue;
      }
      case stInGroup:
        // The inner row just shown is fetched past only on the next call, so that the caller can
        // still read it from the buffer.
        if (AdvanceInner_) {
          InnerValid_ = FetchNext(*p.Inner);
          AdvanceInner_ = false;
        }
        if (GroupValid_ && InnerValid_ && CompareKeys(outerRow(), innerRow()) == 0) {
          AdvanceInner_ = true;
          ShowRow(true, true);
          // A pair that fails the join condition is skipped while the group is still scanned;
          // Matched_ stays false unless some pair holds.
          if (!ConditionHolds()) continue;
          Matched_ = true;
          if (p.EmitPairs) return true;
          // Without EmitPairs, the first holding pair is enough to know that the outer row
          // matched, so the rest of the group is left unread.
          State_ = stAfterGroup;
          continue;
        }
        State_ = stAfterGroup;
        continue;
      case stAfterGroup:
        State_ = stNextOuter;
        // An outer row with no holding pair is shown alone, with the inner side absent, when the
        // pass emits unmatched rows.
        if (!Matched_ && p.EmitUnmatched) {
          ShowRow(true, false);
          return true;
        }
        continue;
      case stNextOuter:
        OuterValid_ = FetchNext(*p.Outer);
        State_ = stNewOuter;
        continue;
      case stDone:
        return false;
    }
  }
}
