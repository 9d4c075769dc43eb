// The abstract cursor's own state: definitions and record buffer geometry, record buffers and
// their trailer, projections, saved positions, the active index and the range.
#include "engine/base/table/VexCursor.h"

#include <cstring>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexRecordLayout.h"

TVexCursor::TVexCursor() = default;
TVexCursor::~TVexCursor() = default;

// Only the visible definitions change, so the physical field names stay as they are. Renaming a
// field to its own name is allowed; a name held by another visible field is refused.
void TVexCursor::RenameField(const std::string& oldName, const std::string& newName) {
  TVexFieldDefs* visible = VisibleFieldDefs.get();
  const int32_t index = visible ? visible->IndexOfName(oldName) : -1;
  if (index < 0) throw EVexException(30345, "Field '%s' not found", {oldName});
  const int32_t existing = visible->IndexOfName(newName);
  if (existing >= 0 && existing != index)
    throw EVexException(30346, "Cannot rename field '%s'. Field '%s' already exists",
                        {oldName, newName});
  (*visible)[index].Name = newName;
}

TVexIndexDefs& TVexCursor::GetIndexDefs() {
  // The list is created empty on first use, so callers get a list even before any index
  // definitions are set.
  if (!IndexDefs) IndexDefs = std::make_unique<TVexIndexDefs>();
  return *IndexDefs;
}

// The base cursor refuses every blob read.
void TVexCursor::ReadBlobFieldValue(int32_t, const uint8_t*, TVexVariant&) {
  throw EVexException(20171, "Cannot find blob field");
}

void TVexCursor::InitRecord(uint8_t* buffer, bool /*applyDefaults*/) {
  if (!buffer) return;
  // The data area is zeroed, then every null bit is set so each field starts as NULL. The ID and
  // status trailer past DataSize is left untouched.
  std::memset(buffer, 0, size_t(DataSize));
  std::memset(buffer, 0xFF, size_t(NullBitmapSize(FieldDefs ? FieldDefs->Count() : 0)));
}

void TVexCursor::ScanForward(const std::function<bool()>& visit) {
  // The scan starts from the current position, not the first row, and stops when visit answers
  // false or no further row is returned.
  while (GetRecord(grmNext) == vgrOK)
    if (!visit()) return;
}

namespace {
// The cursor stands on the row of recordID, read into the record buffer; false when it is gone.
bool ReadRecordAt(TVexCursor& cursor, const TVexRecordIDBytes& recordID) {
  // The position a saved one with neither BOF nor EOF would restore.
  cursor.Bof = cursor.Eof = false;
  cursor.CurrentRecordID = recordID;
  return cursor.GetRecord(grmCurrent) == vgrOK;
}
}  // namespace

int32_t TVexCursor::ChangeRecord(const TVexRecordIDBytes& recordID,
                                 const std::function<void()>& change) {
  // Returns kRecordGone without starting an edit when the row no longer exists; a failing
  // BeginEdit result is returned as is.
  if (!ReadRecordAt(*this, recordID)) return kRecordGone;
  int32_t result = BeginEdit();
  if (result < 0) return result;
  try {
    change();
  } catch (...) {
    CancelEdit(false);
    throw;
  }
  result = Post(false);
  // A negative Post result also cancels the edit and is then passed back to the caller.
  if (result < 0) CancelEdit(false);
  return result;
}

int32_t TVexCursor::DeleteRecordAt(const TVexRecordIDBytes& recordID) {
  if (!ReadRecordAt(*this, recordID)) return kRecordGone;
  return DeleteRecord();
}

void TVexCursor::RemoveAllRows() {
  // Every row is visited from the start and deleted. The first failed delete throws with the
  // cursor's last result code and text, or a generic message when the text is empty. The cursor is
  // set back to the start afterwards.
  First();
  while (GetRecord(grmNext) == vgrOK)
    if (DeleteRecord() != 0)
      throw EVexException(LastResult, LastResultText.empty() ? std::string("Cannot delete a row")
                                                             : LastResultText);
  First();
}

void TVexCursor::FreeRecordBuffer(TVexMemoryBlock& buffer) {
  buffer.Reset();
}

void TVexCursor::SetupFieldDefs(const TVexFieldDefs& tableFields,
                                const TVexConstraintDefs& tableConstraints) {
  auto physical = std::make_unique<TVexFieldDefs>();
  physical->AssignDefs(tableFields);
  for (int32_t i = 0; i < physical->Count(); ++i) (*physical)[i].FieldNo = i;
  physical->CalculateLayout();

  // Layout example: if the last field sits at offset 20 with size 8, DataSize is 28 and the record
  // ID starts at 28. RecordBufferSize adds one byte after the ID for the status that
  // GetRecordStatus reads. An empty field list gives a DataSize of 0.
  const int32_t count = physical->Count();
  FirstFieldOffset = count > 0 ? (*physical)[0].RecordBufferOffset() : 0;
  DataSize = count > 0 ? (*physical)[count - 1].RecordBufferOffset() +
                             (*physical)[count - 1].RecordBufferSize()
                       : 0;
  PositionOffset = DataSize;
  RecordSizeWithPosition = DataSize + kVexRecordIDSize;
  RecordBufferSize = DataSize + kVexRecordIDSize + 1;

  // Unless a projection has already set them, the visible fields mirror the physical ones one to
  // one.
  if (!VisibleFieldsGiven) {
    auto visible = std::make_unique<TVexFieldDefs>();
    visible->AssignDefs(*physical);
    visible->CalculateLayout();
    for (int32_t i = 0; i < visible->Count(); ++i) (*visible)[i].FieldNo = i;
    VisibleFieldDefs = std::move(visible);
  }
  FieldDefs = std::move(physical);

  auto constraints = std::make_unique<TVexConstraintDefs>();
  constraints->AssignDefs(tableConstraints);
  ConstraintDefs = std::move(constraints);
}

void TVexCursor::SetIndexName(const std::string& indexName) {
  IndexName = indexName;
  // An unknown name, or missing index definitions, still stores the name but selects no index (ID
  // -1).
  const TVexIndexDef* def = IndexDefs ? IndexDefs->FindByName(indexName) : nullptr;
  ActiveIndexID = def ? def->ObjectID : -1;
}

TVexMemoryBlock TVexCursor::AllocRecordBuffer() const {
  return TVexMemoryBlock(RecordBufferSize, true);
}

TVexMemoryBlock TVexCursor::AllocKeyBuffer() const {
  return TVexMemoryBlock(RecordSizeWithPosition, true);
}

void TVexCursor::ClearKeyBuffer(uint8_t* keyBuffer) const {
  if (keyBuffer) std::memset(keyBuffer, 0, size_t(RecordSizeWithPosition));
}

// The record ID sits right after the data area, and the status byte right after the ID.
TVexRecordIDBytes TVexCursor::GetRecordID(const uint8_t* buffer) const {
  TVexRecordIDBytes id;
  std::memcpy(id.data(), buffer + PositionOffset, id.size());
  return id;
}

void TVexCursor::SetRecordID(uint8_t* buffer, const TVexRecordIDBytes& recordID) const {
  std::memcpy(buffer + PositionOffset, recordID.data(), recordID.size());
}

uint8_t TVexCursor::GetRecordStatus(const uint8_t* buffer) const {
  return buffer[PositionOffset + kVexRecordIDSize];
}

void TVexCursor::SetRecordStatus(uint8_t* buffer, uint8_t status) const {
  buffer[PositionOffset + kVexRecordIDSize] = status;
}

void TVexCursor::SetProjection(const std::vector<std::string>& sourceNames,
                               const std::vector<std::string>& newNames) {
  // The two name lists must be the same length; an empty new name keeps the source field's name.
  CheckListLengths(sourceNames.size(), newNames.size(), 10321);
  if (sourceNames.empty())
    throw EVexException(10322, "No fields were specified while setting projection");
  auto visible = std::make_unique<TVexFieldDefs>();
  for (size_t i = 0; i < sourceNames.size(); ++i) {
    const int32_t fieldNo = FieldDefs ? FieldDefs->IndexOfName(sourceNames[i]) : -1;
    if (fieldNo < 0) throw EVexException(10323, "Cannot find field %s", {sourceNames[i]});
    TVexFieldDef& def = visible->AddFieldDef();
    def.AssignDef((*FieldDefs)[fieldNo]);
    // FieldNo of a visible field points at its physical position, not its visible one.
    def.FieldNo = fieldNo;
    if (newNames[i].empty()) continue;
    // A new name that an earlier visible field already has gets "_1", "_2" ... appended.
    auto takenBefore = [&](const std::string& name) {
      const int32_t k = visible->IndexOfName(name);
      return k >= 0 && k < int32_t(i);
    };
    std::string name = newNames[i];
    // Suffixes count up until no earlier field uses the name: new names A, A, A give A, A_1, A_2.
    for (int suffix = 1; takenBefore(name); ++suffix)
      name = newNames[i] + "_" + std::to_string(suffix);
    def.Name = name;
  }
  VisibleFieldDefs = std::move(visible);
  VisibleFieldsGiven = true;
}

// Byte 0 holds Bof, byte 1 holds Eof, and the record ID starts at byte 2.
TVexMemoryBlock TVexCursor::SavePosition() const {
  TVexMemoryBlock position(kVexSavedPositionSize, true);
  position.Data()[0] = Bof;
  position.Data()[1] = Eof;
  std::memcpy(position.Data() + 2, CurrentRecordID.data(), CurrentRecordID.size());
  return position;
}

void TVexCursor::RestorePosition(const TVexMemoryBlock& position) {
  // An empty block leaves the position unchanged.
  if (!position) return;
  Bof = position.Data()[0] != 0;
  Eof = position.Data()[1] != 0;
  std::memcpy(CurrentRecordID.data(), position.Data() + 2, CurrentRecordID.size());
}

void TVexCursor::SetRangeBuffers(const uint8_t* start, const uint8_t* end, bool endExclusive,
                                 bool startExclusive, int32_t endKeyCount, int32_t startKeyCount) {
  // Keys are copied at the full key-buffer size, so later changes to the caller's buffers do not
  // move the range. A null key leaves that end as an empty block.
  auto copyKey = [this](const uint8_t* key) {
    TVexMemoryBlock block;
    if (key) {
      block = AllocKeyBuffer();
      std::memcpy(block.Data(), key, size_t(RecordSizeWithPosition));
    }
    return block;
  };
  RangeStart = copyKey(start);
  RangeEnd = copyKey(end);
  RangeEndExclusive = endExclusive;
  RangeStartExclusive = startExclusive;
  RangeEndKeyCount = endKeyCount;
  RangeStartKeyCount = startKeyCount;
  // The record bitmap is reset whenever the range changes, here and in ClearRange.
  ResetRecordBitmap();
}

void TVexCursor::ClearRange() {
  RangeStart.Reset();
  RangeEnd.Reset();
  RangeStartExclusive = RangeEndExclusive = false;
  RangeStartKeyCount = RangeEndKeyCount = 0;
  ResetRecordBitmap();
}
