// Field definitions, the record layout of a field list, and their stored forms.
#include "engine/base/metadata/VexFieldDef.h"

#include <atomic>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexGuidText.h"
#include "engine/base/values/VexRecordLayout.h"
#include "engine/base/values/VexTypesRoutines.h"

namespace {
// Null until SetDefaultExpressionCompiler registers a compiler; UpdateDefaultExpression reads it
// once into a local, so the null check and the call always use the same value even if another
// thread changes it in between.
std::atomic<TVexDefaultExpressionCompiler> DefaultExpressionCompiler{nullptr};

// Error codes of the field definition's members, reading and writing.
enum : int32_t {
  // Each member has its own read code: 10187 onward for the first eight (kReadDataType is 10188,
  // kReadAutoIncInitial 10194), and 30407 onward for the last three (kReadAutoIncCycled is 30409).
  kReadStorageType = 10187,
  kReadDataType,
  kReadLength,
  kReadBlobAlgorithm,
  kReadBlobMode,
  kReadBlobBlockSize,
  kReadAutoIncStep,
  kReadAutoIncInitial,
  kReadAutoIncMin = 30407,
  kReadAutoIncMax,
  kReadAutoIncCycled,
};
enum : int32_t {
  // Write codes follow the same order as the read codes: 10170 to 10177, then 30412 to 30414.
  kWriteStorageType = 10170,
  kWriteDataType,
  kWriteLength,
  kWriteBlobAlgorithm,
  kWriteBlobMode,
  kWriteBlobBlockSize,
  kWriteAutoIncStep,
  kWriteAutoIncInitial,
  kWriteAutoIncMin = 30412,
  kWriteAutoIncMax,
  kWriteAutoIncCycled,
};
}  // namespace

// Passing null unregisters the compiler, and later UpdateDefaultExpression calls then treat every
// default as a plain value.
void SetDefaultExpressionCompiler(TVexDefaultExpressionCompiler compiler) {
  DefaultExpressionCompiler = compiler;
}

TVexFieldDef::TVexFieldDef() = default;
TVexFieldDef::~TVexFieldDef() = default;

void TVexFieldDef::SetDataType(TVexDataType dataType, int32_t length) {
  // The storage type is derived and checked before any member changes, so a rejected type leaves
  // the definition as it was.
  const TVexStorageType storageType = DataTypeToStorageType(dataType);
  if (storageType == vstUnknown)
    throw EVexException(30007, "Unsupported data type '%s'", {DataTypeName(dataType)});
  DataType_ = dataType;
  StorageType_ = storageType;
  // A GUID is its fixed text form: the type takes no length of its own.
  Length_ = dataType == vdtGuid ? kGuidTextLength : length;
  // Offsets are not touched here, and CalculateLayout later overwrites both sizes with the
  // layout's values.
  ComputeSizes();
}

void TVexFieldDef::ComputeSizes() {
  RecordBufferSize_ = StorageTypeSize(StorageType_, Length_);
  StoredSize_ = StoredTypeSize(StorageType_, Length_);
}

void TVexFieldDef::UpdateDefaultExpression() {
  // Reset first, so that a default which is no longer an expression text drops the old compiled
  // expression.
  DefaultExpression_.reset();
  const TVexDefaultExpressionCompiler compiler = DefaultExpressionCompiler;
  if (compiler && !DefaultValue.IsNull() && DefaultValue.IsText())
    DefaultExpression_ = compiler(DefaultValue.AsString());
}

void TVexFieldDef::AssignDef(const TVexMetaObjectDef& source) {
  TVexMetaObjectDef::AssignDef(source);
  // The base AssignDef has already run CheckSameClass, so this cast always sees a TVexFieldDef.
  const auto& s = static_cast<const TVexFieldDef&>(source);
  StorageType_ = s.StorageType_;
  DataType_ = s.DataType_;
  Length_ = s.Length_;
  StoredSize_ = s.StoredSize_;
  // Derived sizes and offsets are copied as they are, not recomputed.
  RecordBufferSize_ = s.RecordBufferSize_;
  StoredOffset_ = s.StoredOffset_;
  RecordBufferOffset_ = s.RecordBufferOffset_;
  FieldNo = s.FieldNo;
  DefaultValue.Assign(s.DefaultValue, true);
  BlobCompressionAlgorithm = s.BlobCompressionAlgorithm;
  BlobCompressionMode = s.BlobCompressionMode;
  BlobBlockSize = s.BlobBlockSize;
  AutoIncStep = s.AutoIncStep;
  AutoIncInitial = s.AutoIncInitial;
  AutoIncMin = s.AutoIncMin;
  AutoIncMax = s.AutoIncMax;
  AutoIncCycled = s.AutoIncCycled;
  // The compiled expression is not copied; it is rebuilt from the copied default.
  UpdateDefaultExpression();
}

void TVexFieldDef::LoadFromStream(TVexStream& stream) {
  TVexMetaObjectDef::LoadFromStream(stream);
  // The read order must match SaveToStream exactly: base part, storage type, data type, length,
  // the BLOB members only for BLOB storage, the five autoincrement members, then the default.
  StorageType_ = TVexStorageType(ReadStoredByte(stream, kReadStorageType));
  DataType_ = TVexDataType(ReadStoredByte(stream, kReadDataType));
  Length_ = ReadStoredInt32(stream, kReadLength);
  if (IsBlobStorageType(StorageType_)) {
    BlobCompressionAlgorithm = ReadStoredByte(stream, kReadBlobAlgorithm);
    BlobCompressionMode = ReadStoredByte(stream, kReadBlobMode);
    BlobBlockSize = ReadStoredInt32(stream, kReadBlobBlockSize);
  } else {
    // A non-BLOB field has no BLOB members in its stored form, so they are reset to their
    // in-memory defaults.
    BlobCompressionAlgorithm = 0;
    BlobCompressionMode = 0;
    BlobBlockSize = kDefaultBlobBlockSize;
  }
  AutoIncStep = ReadStoredInt64(stream, kReadAutoIncStep);
  AutoIncInitial = ReadStoredInt64(stream, kReadAutoIncInitial);
  AutoIncMin = ReadStoredInt64(stream, kReadAutoIncMin);
  AutoIncMax = ReadStoredInt64(stream, kReadAutoIncMax);
  AutoIncCycled = ReadStoredByte(stream, kReadAutoIncCycled);
  DefaultValue.LoadFromStream(stream);
  UpdateDefaultExpression();
  // Offsets are not stored; only CalculateLayout sets them.
  ComputeSizes();
}

void TVexFieldDef::SaveToStream(TVexStream& stream) const {
  // FieldNo, the sizes and the offsets are not written; a load derives the sizes again.
  TVexMetaObjectDef::SaveToStream(stream);
  WriteStoredByte(stream, StorageType_, kWriteStorageType);
  WriteStoredByte(stream, DataType_, kWriteDataType);
  WriteStoredInt32(stream, Length_, kWriteLength);
  if (IsBlobStorageType(StorageType_)) {
    WriteStoredByte(stream, BlobCompressionAlgorithm, kWriteBlobAlgorithm);
    WriteStoredByte(stream, BlobCompressionMode, kWriteBlobMode);
    WriteStoredInt32(stream, BlobBlockSize, kWriteBlobBlockSize);
  }
  WriteStoredInt64(stream, AutoIncStep, kWriteAutoIncStep);
  WriteStoredInt64(stream, AutoIncInitial, kWriteAutoIncInitial);
  WriteStoredInt64(stream, AutoIncMin, kWriteAutoIncMin);
  WriteStoredInt64(stream, AutoIncMax, kWriteAutoIncMax);
  WriteStoredByte(stream, AutoIncCycled, kWriteAutoIncCycled);
  DefaultValue.SaveToStream(stream);
}

TVexMetaObjectDef& TVexFieldDefs::AddNew() {
  // AddDef applies the list's class check before the definition becomes the last item.
  AddDef(std::make_unique<TVexFieldDef>());
  return *Items_.back();
}

void TVexFieldDefs::CalculateLayout() {
  TVexRecordLayout layout;
  // Layout slots are indexed by list position, so the order of the list is the order of fields in
  // the row.
  layout.Fields.resize(size_t(Count()));
  for (int32_t i = 0; i < Count(); ++i) {
    layout.Fields[i].StorageType = (*this)[i].StorageType_;
    layout.Fields[i].Length = (*this)[i].Length_;
  }
  ComputeRecordLayout(layout);
  // Second pass: the sizes and offsets computed by ComputeRecordLayout replace what each field's
  // ComputeSizes gave.
  for (int32_t i = 0; i < Count(); ++i) {
    TVexFieldDef& def = (*this)[i];
    const TVexFieldSlot& slot = layout.Fields[i];
    def.RecordBufferSize_ = slot.BufferSize;
    def.StoredSize_ = slot.StoredSize;
    def.RecordBufferOffset_ = slot.BufferOffset;
    def.StoredOffset_ = slot.StoredOffset;
  }
  // Kept so that RecordBufferSize, StoredRecordSize and Layout report the totals of this call.
  Layout_ = std::move(layout);
}
