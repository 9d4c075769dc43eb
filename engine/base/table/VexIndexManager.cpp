// The index manager: index definitions, open index objects, temporary indexes for searches
// and the key maintenance that every row change passes through.
#include "engine/base/table/VexIndexManager.h"

#include <algorithm>

#include "engine/base/table/VexBaseSession.h"
#include "engine/base/table/VexCursor.h"
#include "engine/base/table/VexDatabaseData.h"
#include "engine/base/core/VexExcept.h"
#include "engine/base/table/VexFieldManager.h"
#include "engine/base/table/VexIndex.h"
#include "engine/base/metadata/VexIndexDef.h"
#include "engine/base/table/VexRecordManager.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/base/table/VexTableData.h"

TVexBaseIndexManager::TVexBaseIndexManager(TVexTableData* table, TVexBasePageManager* pageManager,
                                           TVexBasePageManager* temporaryPageManager)
    : Table(table),
      PageManager(pageManager),
      TemporaryPageManager(temporaryPageManager),
      IndexDefs_(std::make_unique<TVexIndexDefs>()) {}

TVexBaseIndexManager::~TVexBaseIndexManager() {
  // Index objects refer to the definitions; they go first.
  OpenIndexes_.clear();
}

// The open index objects are dropped first so that GetIndex reopens each index from the loaded
// definitions.
void TVexBaseIndexManager::LoadDefs(TVexStream& stream) {
  OpenIndexes_.clear();
  IndexDefs_->LoadFromStream(stream);
}

void TVexBaseIndexManager::SaveDefs(TVexStream& stream) const {
  IndexDefs_->SaveToStream(stream);
}

void TVexBaseIndexManager::AssignDefs(const TVexIndexDefs& indexDefs) {
  OpenIndexes_.clear();
  IndexDefs_->AssignDefs(indexDefs);
}

int32_t TVexBaseIndexManager::FindIndexForFields(const std::vector<std::string>& fieldNames,
                                                 const std::vector<std::string>& directions,
                                                 const std::vector<std::string>& caseModes,
                                                 int32_t sessionID, bool wholeValues) const {
  // This throws 20044 when the table or its field manager is missing. Otherwise it returns the
  // index ID, or -1 when no index fits, the value IndexExistsForFields tests.
  if (!Table || !Table->FieldManager) throw EVexException(20044, "Pointer is nil");
  return IndexDefs_->FindIndexForFields(fieldNames, directions, caseModes,
                                        Table->FieldManager->FieldDefs(), sessionID, wholeValues);
}

bool TVexBaseIndexManager::IndexExistsForFields(const std::vector<std::string>& fieldNames,
                                                const std::vector<std::string>& directions,
                                                const std::vector<std::string>& caseModes,
                                                int32_t sessionID) const {
  return FindIndexForFields(fieldNames, directions, caseModes, sessionID) != -1;
}

int32_t TVexBaseIndexManager::CreateTemporaryIndex(TVexCursor& cursor,
                                                   const std::vector<std::string>& fieldNames,
                                                   const std::vector<std::string>& directions,
                                                   const std::vector<std::string>& caseModes) {
  TVexIndexDef def;
  do {
    // Names are drawn until one is not already among the definitions.
    def.Name = VexUniqueName("TEMPORARY_INDEX_");
  } while (IndexDefs_->IndexOfName(def.Name) >= 0);
  def.Kind = 0;
  // Any nonzero Temporary makes PageManagerFor choose the temporary page manager.
  def.Temporary = 255;
  // Without a session the owner is -1. The change counter starts from the record manager's current
  // count, or 0 without one.
  def.OwnerSessionID = cursor.Session ? cursor.Session->SessionID : -1;
  def.ChangeCounter = Table && Table->RecordManager ? Table->RecordManager->ChangeCounter : 0;
  def.Unique = 0;
  def.Primary = 0;
  def.SetColumns(fieldNames, directions, caseModes);
  // Keys of the whole values: a collation does not order texts by a prefix first (a case or
  // accent difference inside it would outweigh a letter after it), and ORDER BY, GROUP BY,
  // DISTINCT and merge joins must follow the whole values. Such an index is never stored, so
  // its layout is free; stored indexes keep the prefix they were made with.
  for (TVexIndexColumn& column : def.Columns) column.PrefixLength = 0;
  return CreateIndex(&cursor, def);
}

int32_t TVexBaseIndexManager::PrepareIndexForFields(TVexCursor& cursor,
                                                    const std::vector<std::string>& fieldNames,
                                                    const std::vector<std::string>& directions,
                                                    const std::vector<std::string>& caseModes,
                                                    bool& created) {
  const int32_t sessionID = cursor.Session ? cursor.Session->SessionID : -1;
  // created becomes true only when a temporary index was made here; a matching existing index
  // leaves it false. On failure it stays false.
  created = false;
  // The rows follow the index's order: one that compares a prefix of the values first would
  // not give the order of the whole values.
  const int32_t found = FindIndexForFields(fieldNames, directions, caseModes, sessionID, true);
  if (found != -1) return found;
  try {
    const int32_t indexID = CreateTemporaryIndex(cursor, fieldNames, directions, caseModes);
    created = true;
    return indexID;
  } catch (...) {
    // The session's changes of the table go back with the failed index.
    if (cursor.Session && Table) Table->RollbackSession(*cursor.Session, false);
    throw;
  }
}

int32_t TVexBaseIndexManager::CreateIndex(TVexCursor* cursor, const TVexIndexDef& indexDef) {
  auto def = std::make_unique<TVexIndexDef>();
  def->AssignDef(indexDef);
  // An ObjectID of -1 asks the database for a new one. Without a table or database it stays -1.
  if (def->ObjectID == -1 && Table && Table->Database)
    def->ObjectID = Table->Database->GetNextObjectId();
  const int32_t indexID = def->ObjectID;
  // The reference stays valid after the move because moving the unique_ptr keeps the definition's
  // address.
  TVexIndexDef& stored = *def;
  IndexDefs_->AddDef(std::move(def));
  try {
    std::unique_ptr<TVexIndex> index = NewIndex();
    index->CreateIndex(cursor, stored);
    // The index builds on its own copy of the definition, so the root page it chose is copied back
    // into the manager's definition.
    if (index->IndexDef()) stored.RootPage = index->IndexDef()->RootPage;
    OpenIndexes_.push_back({indexID, std::move(index)});
  } catch (...) {
    // The definition was added before the index was built. It is removed again so a failed
    // creation leaves no definition behind.
    IndexDefs_->DeleteDef(IndexDefs_->IndexOfObjectID(indexID));
    throw;
  }
  return indexID;
}

// Indexes are opened on demand from their definition and kept until closed. An ID without a
// definition throws 20018.
TVexIndex& TVexBaseIndexManager::GetIndex(int32_t indexID) {
  for (const TOpenIndex& open : OpenIndexes_)
    if (open.IndexID == indexID) return *open.Index;
  const TVexIndexDef* def = IndexDefs_->FindByObjectID(indexID);
  if (!def) throw EVexException(20018, "Index not found");
  std::unique_ptr<TVexIndex> index = NewIndex();
  index->OpenIndex(*def);
  OpenIndexes_.push_back({indexID, std::move(index)});
  return *OpenIndexes_.back().Index;
}

void TVexBaseIndexManager::CloseIndex(int32_t indexID) {
  // An ID that is not open is ignored.
  OpenIndexes_.erase(
      std::remove_if(OpenIndexes_.begin(), OpenIndexes_.end(),
                     [&](const TOpenIndex& open) { return open.IndexID == indexID; }),
      OpenIndexes_.end());
}

void TVexBaseIndexManager::DropIndex(int32_t sessionID, int32_t indexID) {
  // The position is taken before GetIndex. GetIndex changes only the open list, so the position is
  // still valid for DeleteDef.
  const int32_t position = IndexDefs_->IndexOfObjectID(indexID);
  if (position < 0) throw EVexException(20018, "Index not found");
  // The index object is opened if needed so it can drop its own storage. It is closed before its
  // definition is deleted.
  GetIndex(indexID).DropIndex(sessionID);
  CloseIndex(indexID);
  IndexDefs_->DeleteDef(position);
}

void TVexBaseIndexManager::EmptyIndexes(int32_t sessionID) {
  // Every definition is visited, including temporary indexes, each followed by AfterKeyChange.
  for (int32_t i = 0; i < IndexDefs_->Count(); ++i) {
    TVexIndex& index = GetIndex((*IndexDefs_)[i].ObjectID);
    index.EmptyIndex(sessionID);
    AfterKeyChange(index);
  }
}

void TVexBaseIndexManager::AfterKeyChange(TVexIndex& index) {
  // An index without a definition, or one whose ObjectID is no longer among the definitions, is
  // ignored.
  if (!index.IndexDef()) return;
  TVexIndexDef* def = IndexDefs_->FindByObjectID(index.IndexDef()->ObjectID);
  if (!def) return;
  ++def->ChangeCounter;
  // The manager's copy follows the index's root page whenever the two differ.
  if (def->RootPage != index.IndexDef()->RootPage) def->RootPage = index.IndexDef()->RootPage;
}

void TVexBaseIndexManager::InsertKeys(TVexCursor& cursor) {
  // Each row change reaches every index in definition order, temporary ones included. Each index
  // is opened on demand by GetIndex.
  for (int32_t i = 0; i < IndexDefs_->Count(); ++i) {
    TVexIndex& index = GetIndex((*IndexDefs_)[i].ObjectID);
    index.InsertKey(cursor);
    AfterKeyChange(index);
  }
}

// deletePhase is passed unchanged to each index's UpdateKey.
void TVexBaseIndexManager::UpdateKeys(TVexCursor& cursor, bool deletePhase) {
  for (int32_t i = 0; i < IndexDefs_->Count(); ++i) {
    TVexIndex& index = GetIndex((*IndexDefs_)[i].ObjectID);
    index.UpdateKey(cursor, deletePhase);
    AfterKeyChange(index);
  }
}

void TVexBaseIndexManager::DeleteKeys(TVexCursor& cursor) {
  for (int32_t i = 0; i < IndexDefs_->Count(); ++i) {
    TVexIndex& index = GetIndex((*IndexDefs_)[i].ObjectID);
    index.DeleteKey(cursor);
    AfterKeyChange(index);
  }
}

void TVexBaseIndexManager::RenameFieldInIndexes(const std::string& oldName,
                                                const std::string& newName) {
  // Both the stored definitions and the open indexes' own copies are renamed, because each index
  // holds a separate copy.
  auto rename = [&](TVexIndexDef& def) {
    for (TVexIndexColumn& column : def.Columns)
      if (SameDefName(column.FieldName, oldName)) column.FieldName = newName;
  };
  for (int32_t i = 0; i < IndexDefs_->Count(); ++i) rename((*IndexDefs_)[i]);
  for (TOpenIndex& open : OpenIndexes_)
    if (open.Index->IndexDef()) rename(*open.Index->IndexDef());
}

void TVexBaseIndexManager::NavigateByIndex(int32_t sessionID, TVexNavigationRequest& request,
                                           TVexIndexPositionCache* positionCache) {
  // The index named by request.IndexID is opened if needed. A missing definition throws 20018.
  GetIndex(request.IndexID).GetRecord(sessionID, request, positionCache);
}

TVexBasePageManager* TVexBaseIndexManager::PageManagerFor(const TVexIndexDef& indexDef) const {
  // Any nonzero Temporary selects the temporary page manager.
  return indexDef.Temporary != 0 ? TemporaryPageManager : PageManager;
}
