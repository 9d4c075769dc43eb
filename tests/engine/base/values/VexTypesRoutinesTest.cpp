// The type table lookups (first matching row wins), names, slot sizes and type predicates.
#include <gtest/gtest.h>

#include <set>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexTypesRoutines.h"

// Pins the row count and a few rows by index, so that inserting, removing or reordering rows fails
// here before it quietly shifts the first-match lookups tested below.
TEST(VexTypesRoutines, TableHasItsRowsInOrder) {
  auto table = VexTypeTable();
  // This is an ASSERT rather than an EXPECT because the indexed reads below would run past the end
  // of a shorter table.
  ASSERT_EQ(table.size(), 62u);
  EXPECT_STREQ(table[0].SqlName, "CHAR");
  EXPECT_EQ(table[33].FieldType, ftBCD);  // second FLOAT row
  EXPECT_STREQ(table[61].SqlName, "GUID");
  // The last row keeps GUIDs in plain CHAR storage, which agrees with code 36 mapping to storage 1
  // in the next test.
  EXPECT_EQ(table[61].StorageType, vstChar);
}

TEST(VexTypesRoutines, DataTypeToStorageAndFieldType) {
  // Declared code -> storage code and field type of its first row.
  struct Case {
    uint8_t data, storage;
    TFieldType field;
  };
  // Several declared codes share one storage code; for example 7, 12 and 15 all give storage 7.
  // The reverse lookup therefore cannot be exact. Codes 0, 37 and 255 match no row and yield
  // storage 0 and ftUnknown without throwing.
  const Case cases[] = {
      {1, 1, ftFixedChar}, {2, 3, ftString},     {3, 2, ftWideString}, {4, 4, ftWideString},
      {5, 5, ftSmallint},  {6, 6, ftSmallint},   {7, 7, ftInteger},    {8, 8, ftLargeint},
      {9, 9, ftWord},      {10, 10, ftWord},     {11, 11, ftLargeint}, {12, 7, ftAutoInc},
      {13, 5, ftAutoInc},  {14, 6, ftAutoInc},   {15, 7, ftAutoInc},   {16, 8, ftLargeint},
      {17, 9, ftAutoInc},  {18, 10, ftAutoInc},  {19, 11, ftAutoInc},  {20, 12, ftFloat},
      {21, 13, ftFloat},   {22, 14, ftFloat},    {23, 21, ftBoolean},  {24, 22, ftCurrency},
      {25, 15, ftDate},    {26, 16, ftTime},     {27, 17, ftDateTime}, {28, 17, ftTimeStamp},
      {29, 23, ftBytes},   {30, 24, ftVarBytes}, {31, 18, ftBlob},     {32, 18, ftGraphic},
      {33, 19, ftMemo},    {34, 19, ftFmtMemo},  {35, 20, ftBlob},     {36, 1, ftGuid},
      {0, 0, ftUnknown},   {37, 0, ftUnknown},   {255, 0, ftUnknown},
  };
  for (const Case& c : cases) {
    // The int() cast makes a failing uint8_t code print as a number instead of as a character.
    EXPECT_EQ(DataTypeToStorageType(TVexDataType(c.data)), c.storage) << int(c.data);
    EXPECT_EQ(DataTypeToFieldType(TVexDataType(c.data)), c.field) << int(c.data);
  }
}

TEST(VexTypesRoutines, StorageTypeToDataTypeTakesFirstRow) {
  // Each entry is the data code of the first row with that storage code. Storage 7 is shared by
  // codes 7, 12 and 15, and 7 comes back. Storage 17 is shared by 27 and 28, and 27 comes back.
  const uint8_t expected[25] = {0,  1,  3,  2,  4,  5,  6,  7,  8,  9,  10, 11, 20,
                                21, 22, 25, 26, 27, 31, 33, 35, 23, 24, 29, 30};
  for (int st = 0; st <= 24; ++st)
    EXPECT_EQ(StorageTypeToDataType(TVexStorageType(st)), expected[st]) << st;
  // Code 25 is one past the highest storage code, and the lookup falls back to vdtUnknown instead
  // of raising.
  EXPECT_EQ(StorageTypeToDataType(TVexStorageType(25)), vdtUnknown);
}

TEST(VexTypesRoutines, FieldTypeToDataType) {
  struct Case {
    TFieldType field;
    uint8_t data;
  };
  // Many field types fold onto one data code: the OLE, typed-binary and Ora types all give 31.
  // ftBCD gives 21, the same code that ftFloat gives.
  const Case cases[] = {
      {ftString, 2},       {ftSmallint, 6},  {ftInteger, 7},     {ftWord, 10},
      {ftBoolean, 23},     {ftFloat, 21},    {ftCurrency, 24},   {ftBCD, 21},
      {ftDate, 25},        {ftTime, 26},     {ftDateTime, 27},   {ftBytes, 29},
      {ftVarBytes, 30},    {ftAutoInc, 12},  {ftBlob, 31},       {ftMemo, 33},
      {ftGraphic, 32},     {ftFmtMemo, 34},  {ftParadoxOle, 31}, {ftDBaseOle, 31},
      {ftTypedBinary, 31}, {ftFixedChar, 1}, {ftWideString, 3},  {ftLargeint, 8},
      {ftOraBlob, 31},     {ftOraClob, 31},  {ftGuid, 36},       {ftTimeStamp, 28},
  };
  for (const Case& c : cases) EXPECT_EQ(FieldTypeToDataType(c.field), c.data) << int(c.field);
  // These field types have no row, and unlike the other lookups this one raises an exception.
  for (TFieldType ft : {ftUnknown, ftCursor, ftVariant, ftFMTBcd}) {
    try {
      FieldTypeToDataType(ft);
      // This line is reached only when no exception was thrown, and it reports the field type that
      // got through.
      ADD_FAILURE() << int(ft);
    } catch (const EVexException& e) {
      EXPECT_EQ(e.NativeError(), 30289);
      // The message carries the field type's integer value. StorageTypeSize below prints 'Unknown'
      // instead of a number.
      EXPECT_EQ(e.Message(),
                "Unknown DataType: '" + std::to_string(int(ft)) + "' - Native error: 30289");
    }
  }
}

TEST(VexTypesRoutines, Names) {
  // Both name lookups return "Unknown" for out-of-range codes instead of raising, as code 99 and
  // storage 25 show.
  EXPECT_EQ(DataTypeName(vdtUnknown), "Unknown");
  EXPECT_EQ(DataTypeName(vdtFloat), "FLOAT");
  EXPECT_EQ(DataTypeName(vdtAutoInc), "AUTOINC");
  EXPECT_EQ(DataTypeName(TVexDataType(99)), "Unknown");
  EXPECT_EQ(StorageTypeName(vstChar), "CHAR");
  EXPECT_EQ(StorageTypeName(vstWideChar), "WIDECHAR");
  EXPECT_EQ(StorageTypeName(vstInteger), "INTEGER");
  EXPECT_EQ(StorageTypeName(vstFloat), "FLOAT");
  EXPECT_EQ(StorageTypeName(vstMemo), "MEMO");
  EXPECT_EQ(StorageTypeName(TVexStorageType(25)), "Unknown");
  // The SQL name is matched regardless of case, as "varchar2" and "Money" show. A name found in no
  // row gives vdtUnknown.
  EXPECT_EQ(SqlNameToDataType("varchar2"), vdtString);
  EXPECT_EQ(SqlNameToDataType("Money"), vdtCurrency);
  EXPECT_EQ(SqlNameToDataType("NUMBER"), vdtUnknown);
}

TEST(VexTypesRoutines, SlotSizes) {
  // These are slot sizes for a length of 20; index 0 is never read. The text and bytes codes
  // reserve the length plus one terminator, 20 + 1 = 21, and the wide codes double that, 2 * 21 =
  // 42.
  const int32_t expected[25] = {0, 21, 42, 21, 42, 1,  2,  4,  8, 1, 2,  4, 4,
                                8, 10, 4,  4,  8,  10, 10, 10, 2, 8, 21, 21};
  for (int st = 1; st <= 24; ++st) {
    EXPECT_EQ(StorageTypeSize(TVexStorageType(st), 20), expected[st]) << st;
    // StoredTypeSize departs from StorageTypeSize only for the blob storage codes 18, 19 and 20.
    // Those take a fixed 6 instead of the 10 listed.
    EXPECT_EQ(StoredTypeSize(TVexStorageType(st), 20),
              IsBlobStorageType(uint8_t(st)) ? 6 : expected[st])
        << st;
  }
  // A zero length still leaves room for the terminator: 0 + 1 = 1.
  EXPECT_EQ(StorageTypeSize(vstString, 0), 1);
  for (int st : {0, 25, 200}) {
    try {
      StorageTypeSize(TVexStorageType(st), 1);
      ADD_FAILURE() << st;
    } catch (const EVexException& e) {
      // Storage codes without a row raise 30050, and the message names the type 'Unknown' rather
      // than its number.
      EXPECT_EQ(e.Message(), "Unknown DataType: 'Unknown' - Native error: 30050");
    }
  }
  // Lengths whose slot cannot be represented are refused instead of wrapping around.
  EXPECT_THROW(StorageTypeSize(vstWideString, INT32_MAX / 2), EVexException);
  // INT32_MAX plus the terminator byte does not fit in int32_t, so the call is refused.
  EXPECT_THROW(StorageTypeSize(vstChar, INT32_MAX), EVexException);
  // A negative length is refused as well.
  EXPECT_THROW(StorageTypeSize(vstChar, -1), EVexException);
  // INT32_MAX - 1 is the largest accepted CHAR length, since adding one terminator gives exactly
  // INT32_MAX.
  EXPECT_EQ(StorageTypeSize(vstChar, INT32_MAX - 1), INT32_MAX);
}

TEST(VexTypesRoutines, Predicates) {
  struct Case {
    const char* name;
    // The predicates take the raw code as uint8_t, so data-code and storage-code predicates can
    // share one table.
    bool (*pred)(uint8_t);
    std::set<int> codes;
  };
  // Every predicate is checked on every code from 0 to 39, so each set lists exactly the codes
  // where it holds. Code 36 counts as text data but is absent from "text or bytes".
  const Case cases[] = {
      {"blob storage", IsBlobStorageType, {18, 19, 20}},
      {"blob data", IsBlobDataType, {31, 32, 33, 34, 35}},
      {"text storage", IsTextStorageType, {1, 2, 3, 4}},
      {"text data", IsTextDataType, {1, 2, 3, 4, 36}},
      {"wide storage", IsWideStorageType, {2, 4}},
      {"wide data", IsWideDataType, {3, 4}},
      {"bytes data", IsBytesDataType, {29, 30}},
      {"autoinc", IsAutoIncDataType, {12, 13, 14, 15, 16, 17, 18, 19}},
      {"numeric storage", IsNumericStorageType, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 22}},
      {"date/time storage", IsDateTimeStorageType, {15, 16, 17}},
      {"text or bytes", IsTextOrBytesDataType, {1, 2, 3, 4, 29, 30}},
  };
  for (const Case& c : cases)
    for (int code = 0; code < 40; ++code)
      EXPECT_EQ(c.pred(uint8_t(code)), c.codes.count(code) == 1) << c.name << " " << code;
  for (int code = 0; code < 40; ++code) {
    // Displayable codes are 1 to 28 and 33 to 35. This leaves out the bytes codes 29 and 30, the
    // blob codes 31 and 32, and every code from 36 up, including the text code 36.
    bool displayable = (code >= 1 && code <= 28) || (code >= 33 && code <= 35);
    EXPECT_EQ(IsDisplayableDataType(uint8_t(code)), displayable) << code;
  }
}
