// The promotion table.
#include "engine/base/values/VexTypePromotion.h"

#include <cstdint>

#include "engine/base/values/VexTypesRoutines.h"

namespace {

// Rows are the left type 1..24, columns the right type 1..24; 0 means no common type.
constexpr uint8_t kPromotion[24][24] = {
    {1, 2, 3, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 2, 1, 1, 0, 0},
    {2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 2, 2, 2, 2, 0, 0},
    {3, 2, 3, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0, 3, 4, 3, 3, 0, 0},
    {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 4, 4, 4, 4, 0, 0},
    {1, 2, 3, 4, 5, 6, 7, 8, 6, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 5, 22, 0, 0},
    {1, 2, 3, 4, 6, 6, 7, 8, 6, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 6, 22, 0, 0},
    {1, 2, 3, 4, 7, 7, 7, 8, 7, 7, 8, 12, 13, 14, 15, 16, 17, 0, 0, 0, 7, 22, 0, 0},
    {1, 2, 3, 4, 8, 8, 8, 8, 8, 8, 8, 12, 13, 14, 15, 16, 17, 0, 0, 0, 8, 22, 0, 0},
    {1, 2, 3, 4, 6, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 9, 22, 0, 0},
    {1, 2, 3, 4, 7, 7, 7, 8, 10, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 10, 22, 0, 0},
    {1, 2, 3, 4, 8, 8, 8, 8, 11, 11, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 11, 22, 0, 0},
    {1, 2, 3, 4, 12, 12, 12, 12, 12, 12, 12, 12, 13, 14, 15, 16, 17, 0, 0, 0, 12, 22, 0, 0},
    {1, 2, 3, 4, 13, 13, 13, 13, 13, 13, 13, 13, 13, 14, 15, 16, 17, 0, 0, 0, 13, 22, 0, 0},
    {1, 2, 3, 4, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 15, 16, 17, 0, 0, 0, 14, 22, 0, 0},
    {1, 2, 3, 4, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 17, 17, 0, 0, 0, 0, 0, 0, 0},
    {1, 2, 3, 4, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 17, 0, 0, 0, 0, 0, 0, 0},
    {1, 2, 3, 4, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0},
    {2, 2, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0},
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 0, 0, 0, 0, 0, 21, 0, 0, 0},
    {1, 2, 3, 4, 22, 22, 22, 22, 22, 22, 22, 12, 13, 14, 0, 0, 0, 0, 0, 0, 0, 22, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

}  // namespace

TVexStorageType PromoteStorageTypes(TVexStorageType left, TVexStorageType right, bool preferDate) {
  // The range check keeps the table index inside the 24x24 table, and any code outside 1..24,
  // vstUnknown included, has no common type.
  if (left < 1 || left > 24 || right < 1 || right > 24) return vstUnknown;
  // The date preference is checked before the table because the table puts text first. vstChar
  // against vstDate reads kPromotion[0][14] = 1 (vstChar), but with preferDate the result is
  // vstDate.
  if (preferDate) {
    if (IsTextStorageType(left) && IsDateTimeStorageType(right)) return right;
    if (IsDateTimeStorageType(left) && IsTextStorageType(right)) return left;
  }
  // Codes are 1-based, so each one is shifted down by one. Example: vstInteger (7) with
  // vstCardinal (11) reads row 6, column 10, which is 8 (vstLargeInt).
  return TVexStorageType(kPromotion[left - 1][right - 1]);
}

TVexDataType PromoteDataTypes(TVexDataType left, TVexDataType right) {
  const TVexStorageType promoted =
      PromoteStorageTypes(DataTypeToStorageType(left), DataTypeToStorageType(right));
  // No common storage means no common declared type either.
  if (promoted == vstUnknown) return vdtUnknown;
  // Keeping an operand's own declared type preserves it over the generic type of that storage.
  // When both operands share the promoted storage, the left one wins.
  if (DataTypeToStorageType(left) == promoted) return left;
  if (DataTypeToStorageType(right) == promoted) return right;
  // Reached when the promoted storage belongs to neither operand, as with vstLargeInt from
  // vstInteger and vstCardinal.
  return StorageTypeToDataType(promoted);
}
