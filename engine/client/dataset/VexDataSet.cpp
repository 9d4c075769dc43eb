// TVexDataSet: acquiring the database component, opening and closing the cursor, navigation,
// fields and record edits.
#include "engine/client/dataset/VexDataSet.h"

#include <algorithm>
#include <cstring>

#include "engine/base/core/VexExcept.h"
#include "engine/base/metadata/VexConstraintDef.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/client/VexEngineError.h"
#include "engine/client/session/VexDatabase.h"
#include "engine/client/session/VexSession.h"
#include "platform/DatabaseError.h"
#include "platform/Format.h"

TVexDataSet::TVexDataSet(std::string name) : Name(std::move(name)) {
  VexEngineStartup();
}

TVexDataSet::~TVexDataSet() {
  try {
    Close();
  } catch (const Exception&) {
    // Closing only releases; the cursor and the database's use are freed regardless.
  }
}

// Prefixes the component name when there is one, so a set named Orders reports "Orders: Dataset is
// not opened", while an unnamed set gives the bare text. It always throws, which lets FieldByName
// end without a return.
void TVexDataSet::DatabaseError(const std::string& text) const {
  throw EDatabaseError(Name.empty() ? text : Name + ": " + text);
}

std::string TVexDataSet::CurrentVersion() const {
  return kVexCurrentVersion;
}

// Refused while any use flag is held. The acquired database component was looked up by these
// names, so they may change only after every flag is cleared and it is released.
void TVexDataSet::SetDatabaseName(const std::string& name) {
  if (HasDBFlags()) DatabaseError("Cannot perform this operation on an open database");
  DatabaseName_ = name;
}

// Same rule as DatabaseName: the session name is fixed while any flag holds the database
// component.
void TVexDataSet::SetSessionName(const std::string& name) {
  if (HasDBFlags()) DatabaseError("Cannot perform this operation on an open database");
  SessionName_ = name;
}

bool TVexDataSet::InMemory() const {
  return VexAnsiUpperCase(DatabaseName_) == "MEMORY";
}

// Only true has an effect. False leaves DatabaseName as it is, so InMemory stays true until
// another name is set.
void TVexDataSet::SetInMemory(bool inMemory) {
  if (inMemory) SetDatabaseName("MEMORY");
}

void TVexDataSet::CheckInactive() const {
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
}

void TVexDataSet::CheckActive() const {
  if (!Active()) DatabaseError("Dataset is not opened");
}

// ---- The database component

TVexDataSet::TDBFlagScope::~TDBFlagScope() {
  try {
    // A failure while releasing the database component is dropped here, so the destructor never
    // throws.
    DataSet_.SetDBFlag(Flag_, false);
  } catch (const Exception&) {
  }
}

void TVexDataSet::SetDBFlag(int flag, bool on) {
  // Each flag is one bit of the 16-bit mask: flag 0 is 0x0001 and flag 2 is 0x0004.
  const uint16_t bit = uint16_t(1u << flag);
  if (on) {
    // Flags are not counted. Setting one that is already set does nothing, and a single clear
    // undoes any number of sets.
    if (DBFlags_ & bit) return;
    // Only the first flag acquires the database: the session is found by SessionName, the database
    // is opened by DatabaseName, and this set is registered in its DataSets. If any step throws,
    // DBFlags_ stays unchanged.
    if (DBFlags_ == 0) {
      if (DatabaseName_.empty()) DatabaseError("DatabaseName property is blank");
      TVexSession& session = TVexSessionList::Instance().GetSession(SessionName_);
      TVexDatabase& database = session.OpenDatabase(DatabaseName_);
      Database_ = &database;
      database.DataSets.push_back(this);
    }
    DBFlags_ |= bit;
    return;
  }
  if (!(DBFlags_ & bit)) return;
  DBFlags_ &= uint16_t(~bit);
  // The database is released only when the last flag is cleared.
  if (DBFlags_ != 0 || !Database_) return;
  // Under the session lock the pointer is cleared first, this set is unregistered, and the
  // database is closed through its session if it still has one.
  std::lock_guard guard(VexSessionLock());
  TVexDatabase* database = Database_;
  Database_ = nullptr;
  auto& sets = database->DataSets;
  sets.erase(std::remove(sets.begin(), sets.end(), this), sets.end());
  if (TVexSession* session = database->Session()) session->CloseDatabase(*database);
}

// ---- Opening and closing

void TVexDataSet::SetActive(bool active) {
  if (active)
    Open();
  else
    Close();
}

void TVexDataSet::Open() {
  if (Active()) return;
  // Flag 0 is taken before the cursor is created, so CreateCursor and the field binding can reach
  // Database().
  SetDBFlag(0, true);
  try {
    // A cursor still held from before is reused rather than created again.
    if (!Cursor_) {
      Cursor_ = CreateCursor();
      if (!Cursor_) throw EVexException(20001, "Error creating table handle");
    }
    BindFields();
    // A filter expression applies only when Filtered is set and the text is nonempty; otherwise
    // the cursor's filter cache is reset.
    if (Filtered && !Filter.empty())
      Cursor_->SetFilter(Filter, 0);
    else
      Cursor_->ResetFilterCache();
    if (OnFilterRecord) {
      // The record filter points FilterBuffer_ at the row under test, so field reads inside
      // OnFilterRecord see that row through ActiveBuffer. The TReset guard clears it on return or
      // throw, so later reads fall back to the current record.
      Cursor_->RecordFilter = [this](const uint8_t* row) {
        FilterBuffer_ = row;
        struct TReset {
          const uint8_t*& Buffer;
          ~TReset() { Buffer = nullptr; }
        } reset{FilterBuffer_};
        return OnFilterRecord(*this);
      };
    }
    Cursor_->ClearRange();
    AfterCursorOpened();
    // The state turns to browse before First, since First calls CheckActive.
    State_ = TVexDataSetState::dsBrowse;
    First();
  } catch (...) {
    // Any failure undoes the open completely: the state goes inactive, the fields are dropped, the
    // cursor is freed and flag 0 is released before the error is rethrown.
    State_ = TVexDataSetState::dsInactive;
    Fields_.clear();
    DestroyCursor();
    SetDBFlag(0, false);
    throw;
  }
}

void TVexDataSet::BindFields() {
  Fields_.clear();
  // One TVexField is made per visible field, numbered by visible position. visible[i].FieldNo
  // picks the physical definition that supplies type, offset and size, while the visible name
  // becomes the field name.
  const TVexFieldDefs& visible = *Cursor_->VisibleFieldDefs;
  const TVexFieldDefs& physical = *Cursor_->FieldDefs;
  for (int32_t i = 0; i < visible.Count(); ++i) {
    const TVexFieldDef& def = physical[visible[i].FieldNo];
    bool required = false;
    // A field is required when any NOT NULL constraint's third reference names its physical field,
    // compared case-insensitively.
    if (Cursor_->ConstraintDefs)
      for (int32_t c = 0; c < Cursor_->ConstraintDefs->Count(); ++c) {
        const TVexConstraintDef& constraint = (*Cursor_->ConstraintDefs)[c];
        if (constraint.ConstraintType() == vctNotNull &&
            VexAnsiUpperCase(constraint.References[2].Name) == VexAnsiUpperCase(def.Name))
          required = true;
      }
    Fields_.push_back(std::make_unique<TVexField>(*this, i, def, visible[i].Name, required));
  }
}

void TVexDataSet::DestroyCursor() {
  if (!Cursor_) return;
  // Cursor_ is emptied before CloseCursor, so the set holds no cursor even if closing throws; the
  // moved pointer still frees it.
  std::unique_ptr<TVexCursor> cursor = std::move(Cursor_);
  cursor->CloseCursor();
}

void TVexDataSet::Close() {
  // With nothing open, only flag 0 is dropped, so Close still releases a database acquired without
  // a cursor.
  if (!Active() && !Cursor_) {
    SetDBFlag(0, false);
    return;
  }
  // A pending edit or insert is cancelled in the cursor before the state is lost.
  if (Cursor_ && (State_ == TVexDataSetState::dsEdit || State_ == TVexDataSetState::dsInsert))
    Cursor_->CancelEdit(State_ == TVexDataSetState::dsInsert);
  State_ = TVexDataSetState::dsInactive;
  Eof_ = Bof_ = true;
  Fields_.clear();
  // TRelease drops flag 0 as the method leaves, also when DestroyCursor throws. Its own errors are
  // swallowed so they never replace that exception.
  struct TRelease {
    TVexDataSet* Self;
    ~TRelease() {
      try {
        Self->SetDBFlag(0, false);
      } catch (const Exception&) {
      }
    }
  } release{this};
  DestroyCursor();
}

// ---- Navigation

const uint8_t* TVexDataSet::ActiveBuffer() const {
  // While OnFilterRecord runs, the row under test takes precedence over the current record.
  if (FilterBuffer_) return FilterBuffer_;
  if (!Cursor_ || !Active()) return nullptr;
  // An empty set in browse state has no record, so fields read as NULL. In edit or insert state
  // the buffer is returned even for an empty set.
  if (State_ == TVexDataSetState::dsBrowse && Eof_ && Bof_) return nullptr;
  return Cursor_->RecordBuffer.Data();
}

uint8_t* TVexDataSet::EditBuffer() {
  // Throws the component error outside edit and insert; field setters rely on this for their state
  // check.
  if (State_ != TVexDataSetState::dsEdit && State_ != TVexDataSetState::dsInsert)
    DatabaseError("Dataset is not in insert or edit mode");
  return Cursor_->RecordBuffer.Data();
}

void TVexDataSet::First() {
  CheckActive();
  Cursor_->First();
  const bool found = Cursor_->GetRecord(grmNext) == vgrOK;
  // Bof is always true after First, and Eof is true only when no record was found. An empty set
  // thus ends with both set, which IsEmpty tests.
  Bof_ = true;
  Eof_ = !found;
}

void TVexDataSet::Next() {
  CheckActive();
  // At Eof, Next does nothing. A failed read sets Eof and leaves Bof as it was.
  if (Eof_) return;
  if (Cursor_->GetRecord(grmNext) == vgrOK)
    Bof_ = false;
  else
    Eof_ = true;
}

void TVexDataSet::Prior() {
  CheckActive();
  // At Bof, Prior does nothing. A failed read sets Bof and leaves Eof as it was.
  if (Bof_) return;
  if (Cursor_->GetRecord(grmPrior) == vgrOK)
    Eof_ = false;
  else
    Bof_ = true;
}

void TVexDataSet::Last() {
  CheckActive();
  Cursor_->Last();
  const bool found = Cursor_->GetRecord(grmPrior) == vgrOK;
  // Mirrors First: Eof is always true, and Bof is true only when no record was found.
  Eof_ = true;
  Bof_ = !found;
}

int32_t TVexDataSet::RecordCount() {
  if (!Active()) return 0;
  return Cursor_->GetRecordCount();
}

int32_t TVexDataSet::RecNo() {
  // Returns 0 when closed or empty without asking the cursor.
  if (!Active() || (Eof_ && Bof_)) return 0;
  return Cursor_->GetRecNo();
}

void TVexDataSet::SetRecNo(int32_t recNo) {
  CheckActive();
  Cursor_->SetRecNo(recNo);
  // Both flags are cleared without checking whether the cursor reached a record.
  Eof_ = Bof_ = false;
}

bool TVexDataSet::Locate(const std::string& fieldNames, const std::vector<TVexVariant>& values,
                         uint32_t options) {
  CheckActive();
  std::vector<std::string> names;
  // Splits on ';' and keeps empty parts: "A;B" gives {"A","B"}, "A;" gives {"A",""}, and "" gives
  // one empty name.
  size_t start = 0;
  for (;;) {
    const size_t semi = fieldNames.find(';', start);
    names.push_back(fieldNames.substr(start, semi == std::string::npos ? semi : semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  std::vector<const TVexVariant*> pointers;
  for (const TVexVariant& v : values) pointers.push_back(&v);
  const bool found = Cursor_->Locate(names, pointers, options);
  // Only a hit moves the flags; a miss leaves Eof and Bof as they were.
  if (found) Eof_ = Bof_ = false;
  return found;
}

// ---- Fields

TVexField* TVexDataSet::FindField(const std::string& name) const {
  // Searches the bound fields case-insensitively; the first match wins when names repeat. A closed
  // set has no fields, so the result is null.
  const std::string upper = VexAnsiUpperCase(name);
  for (const auto& field : Fields_)
    if (VexAnsiUpperCase(field->FieldName()) == upper) return field.get();
  return nullptr;
}

TVexField& TVexDataSet::FieldByName(const std::string& name) const {
  if (TVexField* field = FindField(name)) return *field;
  DatabaseError(Format("Field '%s' not found", {name}));
}

// ---- Edits

void TVexDataSet::CheckResult() const {
  if (Cursor_->LastResult != 0) throw EVexEngineError(Cursor_->LastResult, Cursor_->LastResultText);
}

void TVexDataSet::Edit() {
  CheckActive();
  // A read-only set, or one not in browse state, is left as it is without error.
  if (ReadOnly || State_ != TVexDataSetState::dsBrowse) return;
  // Editing an empty set turns into an insert.
  if (Eof_ && Bof_) {
    Insert();
    return;
  }
  Cursor_->BeginEdit();
  CheckResult();
  State_ = TVexDataSetState::dsEdit;
}

void TVexDataSet::Insert() {
  CheckActive();
  // Unlike Edit, Insert raises on a read-only set.
  if (ReadOnly) throw EVexException(10032, "Dataset is in read only mode");
  if (State_ != TVexDataSetState::dsBrowse) return;
  // The record buffer is initialised for a new row; nothing reaches the table until Post.
  Cursor_->InitRecord(Cursor_->RecordBuffer.Data(), true);
  State_ = TVexDataSetState::dsInsert;
}

void TVexDataSet::Post() {
  if (!Active()) DatabaseError("Dataset is not opened");
  if (ReadOnly) throw EVexException(10032, "Dataset is in read only mode");
  if (State_ != TVexDataSetState::dsEdit && State_ != TVexDataSetState::dsInsert)
    DatabaseError("Dataset is not in insert or edit mode");
  const bool insert = State_ == TVexDataSetState::dsInsert;
  // The write runs in a cursor session. An exception rolls it back and is rethrown, a nonzero
  // result also rolls it back, and only 0 commits.
  Cursor_->BeginSession();
  int32_t result;
  try {
    result = Cursor_->Post(insert);
  } catch (...) {
    Cursor_->RollbackSession();
    throw;
  }
  if (result == 0)
    Cursor_->CommitSession();
  else
    Cursor_->RollbackSession();
  // A failed post throws here before the state changes, so the set stays in edit or insert for
  // correction or Cancel.
  CheckResult();
  State_ = TVexDataSetState::dsBrowse;
  Eof_ = Bof_ = false;
}

void TVexDataSet::Cancel() {
  // Outside edit or insert, Cancel does nothing.
  if (State_ != TVexDataSetState::dsEdit && State_ != TVexDataSetState::dsInsert) return;
  const bool insert = State_ == TVexDataSetState::dsInsert;
  Cursor_->CancelEdit(insert);
  State_ = TVexDataSetState::dsBrowse;
  if (insert) {
    // A cancelled insert has no row to return to, so the set moves to the first record.
    First();
  } else if (!Eof_ || !Bof_) {
    // A cancelled edit restores the row from the cursor's copy of the old buffer, unless the set
    // is empty.
    std::memcpy(Cursor_->RecordBuffer.Data(), Cursor_->OldRecordBuffer.Data(),
                size_t(Cursor_->RecordBufferSize));
  }
}

void TVexDataSet::Delete() {
  CheckActive();
  if (ReadOnly) throw EVexException(10069, "Dataset is in read only mode");
  if (Eof_ && Bof_) DatabaseError("Cannot perform this operation on an empty dataset");
  // The row after the deleted one becomes current: found before, since no order can step
  // from a row that is gone.
  TVexCursor& cursor = *Cursor_;
  // For example, deleting row 3 of 5 first captures row 4's position, and after the delete row 4
  // is restored and reread. Deleting the final row finds no next row, so Last moves onto the new
  // final row, or leaves an empty set with Eof and Bof both set.
  TVexMemoryBlock shown(cursor.RecordBufferSize, false);
  std::memcpy(shown.Data(), cursor.RecordBuffer.Data(), size_t(cursor.RecordBufferSize));
  const TVexMemoryBlock here = cursor.SavePosition();
  const bool hasNext = cursor.GetRecord(grmNext) == vgrOK;
  const TVexMemoryBlock next = hasNext ? cursor.SavePosition() : TVexMemoryBlock();
  // Reading ahead overwrote the record buffer, so the position and the shown row are put back
  // before DeleteRecord.
  cursor.RestorePosition(here);
  std::memcpy(cursor.RecordBuffer.Data(), shown.Data(), size_t(cursor.RecordBufferSize));
  // Same commit and rollback pattern as Post; a nonzero result then raises through CheckResult.
  cursor.BeginSession();
  int32_t result;
  try {
    result = cursor.DeleteRecord();
  } catch (...) {
    cursor.RollbackSession();
    throw;
  }
  if (result == 0)
    cursor.CommitSession();
  else
    cursor.RollbackSession();
  CheckResult();
  if (hasNext) {
    cursor.RestorePosition(next);
    // If the saved next row can no longer be read, the set falls back to Last.
    if (cursor.GetRecord(grmCurrent) == vgrOK) {
      Eof_ = Bof_ = false;
      return;
    }
  }
  Last();
}
