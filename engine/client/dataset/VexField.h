// TVexField: one field of an open dataset, read from and written to the dataset's current
// record buffer with the usual conversions (AsInteger, AsString, AsFloat, AsDateTime), and
// the platform's record formats of date and time values.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/metadata/VexFieldDef.h"
#include "engine/base/values/VexConverts.h"
#include "engine/base/values/VexVariant.h"

class TVexDataSet;

// A date-time value as the platform's record formats carry it.
// Date: the day number with 1 January 0001 as day 1.
int32_t PlatformDateDays(TDateTime value);
// Time: milliseconds since midnight, halves rounded to even.
int32_t PlatformTimeMs(TDateTime value);
// Date and time: milliseconds since 1 January 0001.
double PlatformDateTimeMs(TDateTime value);

class TVexField {
 public:
  // The visible field fieldNo of the dataset's cursor, named name; def is its physical
  // definition.
  TVexField(TVexDataSet& dataSet, int32_t fieldNo, const TVexFieldDef& def, std::string name,
            bool required);

  const std::string& FieldName() const { return FieldName_; }
  TVexDataType DataType() const { return DataType_; }
  int32_t Size() const { return Size_; }
  int32_t FieldNo() const { return FieldNo_; }  // 0-based, visible numbering
  bool Required() const { return Required_; }

  bool IsNull() const;
  // The value; NULL gives a NULL variant of the field's type.
  TVexVariant Value() const;
  // NULL reads as 0, the empty text, 0.0 and 0 (30 December 1899).
  int64_t AsInteger() const;
  // A MEMO field gives its whole text, a WIDEMEMO field its text as ANSI, a BLOB or GRAPHIC
  // field its bytes.
  std::string AsString() const;
  // Text of any field as UTF-16 (a WIDEMEMO field without loss).
  std::u16string AsWideString() const;
  // The whole value of a BLOB field (MEMO, WIDEMEMO, BLOB, GRAPHIC) as its bytes; the value of
  // any other field as AsString.
  std::string AsBytes() const;
  bool IsBlob() const;
  double AsFloat() const;
  TDateTime AsDateTime() const;
  bool AsBoolean() const;

  // Writing needs the dataset in edit or insert state ("Dataset is not in insert or edit mode").
  void SetValue(const TVexVariant& value);
  void SetAsInteger(int64_t value);
  // A MEMO field stores the text as it is, a WIDEMEMO field as UTF-16.
  void SetAsString(const std::string& value);
  void SetAsWideString(const std::u16string& value);
  // The bytes of a BLOB field's value (any BLOB type); other fields take them as text.
  void SetAsBytes(const std::string& bytes);
  void SetAsFloat(double value);
  void SetAsDateTime(TDateTime value);
  void Clear();

 private:
  const uint8_t* Slot() const;  // null when the field is NULL or there is no current record
  // The whole value of a BLOB field of the active record (empty for NULL).
  std::string ReadBlobBytes() const;
  void WriteBlobBytes(const std::string& bytes);

  TVexDataSet& DataSet_;
  int32_t FieldNo_;
  int32_t PhysicalNo_;
  std::string FieldName_;
  TVexDataType DataType_;
  TVexStorageType StorageType_;
  int32_t Size_;
  int32_t Offset_;
  int32_t BufferSize_;
  bool Required_;
};
