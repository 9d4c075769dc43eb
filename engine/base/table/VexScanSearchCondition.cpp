// Search conditions of a table scan and the owning array of them.
#include "engine/base/table/VexScanSearchCondition.h"

#include <algorithm>
#include <cstring>

#include "engine/base/core/VexExcept.h"

std::unique_ptr<TVexScanSearchCondition> TVexScanSearchCondition::MakeKey(int32_t indexID,
                                                                          uint8_t compareType,
                                                                          const uint8_t* key,
                                                                          int32_t keySize,
                                                                          int32_t keyFieldCount) {
  // The key goes through CopyKey, so the caller's buffer may be freed afterwards. A null key or a
  // keySize of 0 or less leaves KeyBuffer null, which the range cache treats as an absent bound.
  auto condition = std::make_unique<TVexScanSearchCondition>();
  condition->IndexID = indexID;
  condition->CompareType = compareType;
  condition->KeyFieldCount = keyFieldCount;
  condition->CopyKey(key, keySize);
  return condition;
}

std::unique_ptr<TVexScanSearchCondition> TVexScanSearchCondition::MakeExpression(
    TVexExpression* expression) {
  // IndexID stays -1 and CompareType stays vscNone, so HasIndex is false. Add accepts the
  // condition only when expression is non-null.
  auto condition = std::make_unique<TVexScanSearchCondition>();
  condition->Expression = expression;
  return condition;
}

void TVexScanSearchCondition::BorrowKey(uint8_t* key, int32_t keySize) {
  // Any owned copy is released first. KeySize is forced to 0 for a null key. The buffer must
  // outlive the condition's use of it.
  OwnedKey_.Reset();
  KeyBuffer = key;
  KeySize = key ? keySize : 0;
  Borrowed = true;
}

void TVexScanSearchCondition::CopyKey(const uint8_t* key, int32_t keySize) {
  if (!key || keySize <= 0) {
    OwnedKey_.Reset();
    KeyBuffer = nullptr;
    KeySize = 0;
  } else {
    // A fresh block replaces OwnedKey_, which frees the previous copy. KeyBuffer is then repointed
    // at the new block.
    TVexMemoryBlock copy(keySize);
    std::memcpy(copy.Data(), key, size_t(keySize));
    OwnedKey_ = std::move(copy);
    KeyBuffer = OwnedKey_.Data();
    KeySize = keySize;
  }
  Borrowed = false;
}

TVexScanSearchCondition& TVexScanSearchConditionArray::Add(
    std::unique_ptr<TVexScanSearchCondition> condition) {
  // A key condition whose IndexID is set but whose CompareType is vscNone still passes. The error
  // reports -1 as the index ID for a null condition.
  if (!condition || (condition->Expression == nullptr && condition->IndexID == -1))
    throw EVexException(10388, "Invalid scan condition - indexID = %d, count = %d",
                        {condition ? condition->IndexID : -1, Count()});
  Items_.push_back(std::move(condition));
  return *Items_.back();
}

TVexScanSearchCondition& TVexScanSearchConditionArray::Item(int32_t itemNo) const {
  // An empty slot raises the same 10382 as an out-of-range number.
  if (itemNo < 0 || itemNo >= Count() || !Items_[size_t(itemNo)])
    throw EVexException(10382, "Invalid condition number = %d, count = %d", {itemNo, Count()});
  return *Items_[size_t(itemNo)];
}

void TVexScanSearchConditionArray::Delete(int32_t itemNo) {
  if (itemNo < 0 || itemNo >= Count())
    throw EVexException(10413, "Invalid item number - ItemNo = %d, ItemCount = %d",
                        {itemNo, Count()});
  if (!Items_[size_t(itemNo)]) throw EVexException(10414, "Nil pointer occured");
  // Erasing the owning pointer destroys the condition, and the later items shift down by one.
  Items_.erase(Items_.begin() + itemNo);
}

std::unique_ptr<TVexScanSearchCondition> TVexScanSearchConditionArray::Extract(int32_t itemNo) {
  // Called only for its checks: an invalid number or an empty slot throws 10382 before anything is
  // moved.
  Item(itemNo);
  auto condition = std::move(Items_[size_t(itemNo)]);
  Items_.erase(Items_.begin() + itemNo);
  return condition;
}

void TVexScanSearchConditionArray::Insert(int32_t itemNo,
                                          std::unique_ptr<TVexScanSearchCondition> condition) {
  // itemNo may equal Count(), which appends.
  if (itemNo < 0 || itemNo > Count())
    throw EVexException(10413, "Invalid item number - ItemNo = %d, ItemCount = %d",
                        {itemNo, Count()});
  // Add validates and appends at the end. The rotate then moves that last item to itemNo and
  // shifts the rest right. Example: [A,B,C] inserting X at 1 becomes [A,B,C,X], then [A,X,B,C]. If
  // Add throws, the array is unchanged.
  Add(std::move(condition));
  std::rotate(Items_.begin() + itemNo, Items_.end() - 1, Items_.end());
}
