// TVexDataSet: the common base of the dataset components. It acquires its database component
// through the session by name, owns the engine cursor while open, and offers the navigation
// (First, Next, Prior, Last, Eof, Bof, record count and number), fields by name and the
// record edits, whose cursor result codes become EVexEngineError.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/table/VexCursor.h"
#include "engine/client/dataset/VexField.h"

class TVexDatabase;

enum class TVexDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

class TVexDataSet {
 public:
  explicit TVexDataSet(std::string name = {});
  TVexDataSet(const TVexDataSet&) = delete;
  TVexDataSet& operator=(const TVexDataSet&) = delete;
  // Closes; errors while closing are dropped.
  virtual ~TVexDataSet();

  // ---- Properties ("Cannot perform this operation on an open database" while open).
  std::string Name;
  std::string CurrentVersion() const;
  const std::string& DatabaseName() const { return DatabaseName_; }
  void SetDatabaseName(const std::string& name);
  const std::string& SessionName() const { return SessionName_; }
  void SetSessionName(const std::string& name);
  // True exactly when DatabaseName is "MEMORY" (any case); setting it names "MEMORY".
  bool InMemory() const;
  void SetInMemory(bool inMemory);
  bool ReadOnly = false;
  // A row filter run on every record the cursor delivers; false hides the row.
  std::function<bool(TVexDataSet&)> OnFilterRecord;
  std::string Filter;
  bool Filtered = false;

  // ---- Opening and closing.
  bool Active() const { return State_ != TVexDataSetState::dsInactive; }
  void SetActive(bool active);
  void Open();
  void Close();
  TVexDataSetState State() const { return State_; }
  virtual bool IsQuery() const { return false; }

  // ---- Navigation.
  void First();
  void Next();
  void Prior();
  void Last();
  bool Eof() const { return Eof_; }
  bool Bof() const { return Bof_; }
  bool IsEmpty() const { return Eof_ && Bof_; }
  // 0 while closed.
  int32_t RecordCount();
  int32_t RecNo();
  void SetRecNo(int32_t recNo);
  // Fields "A;B" with one value each; options: bit 0 case-insensitive, bit 1 partial key.
  bool Locate(const std::string& fieldNames, const std::vector<TVexVariant>& values,
              uint32_t options = 0);

  // ---- Fields.
  int32_t FieldCount() const { return int32_t(Fields_.size()); }
  TVexField& Fields(int32_t i) const { return *Fields_[size_t(i)]; }
  TVexField* FindField(const std::string& name) const;
  // "Field '%s' not found" when absent.
  TVexField& FieldByName(const std::string& name) const;

  // ---- Edits.
  void Edit();
  void Insert();
  void Append() { Insert(); }
  void Post();
  void Cancel();
  void Delete();

  // ---- Internal.
  TVexCursor* Cursor() const { return Cursor_.get(); }
  TVexDatabase* Database() const { return Database_; }
  // The record the fields read: the filter's row while a filter runs, else the current one.
  const uint8_t* ActiveBuffer() const;
  uint8_t* EditBuffer();
  // The component's error: "Name: text".
  [[noreturn]] void DatabaseError(const std::string& text) const;

 protected:
  virtual std::unique_ptr<TVexCursor> CreateCursor() = 0;
  // Frees the cursor (a query may keep a prepared one).
  virtual void DestroyCursor();
  virtual void AfterCursorOpened() {}
  // Use flags 0..15: 0 opened by a cursor, 1 prepared, 2 executing, 3 creating a table. The
  // database component is acquired with the first flag and released with the last.
  void SetDBFlag(int flag, bool on);
  // A flag set for the length of one operation; clearing it never throws.
  class TDBFlagScope {
   public:
    TDBFlagScope(TVexDataSet& dataSet, int flag) : DataSet_(dataSet), Flag_(flag) {
      DataSet_.SetDBFlag(Flag_, true);
    }
    ~TDBFlagScope();
    TDBFlagScope(const TDBFlagScope&) = delete;
    TDBFlagScope& operator=(const TDBFlagScope&) = delete;

   private:
    TVexDataSet& DataSet_;
    int Flag_;
  };
  bool HasDBFlags() const { return DBFlags_ != 0; }
  void CheckInactive() const;
  void CheckActive() const;
  // Raises EVexEngineError for a nonzero cursor result.
  void CheckResult() const;
  void BindFields();
  // The cursor stands on a record found by a search.
  void MarkOnRecord() { Eof_ = Bof_ = false; }

  std::unique_ptr<TVexCursor> Cursor_;
  TVexDatabase* Database_ = nullptr;  // while a flag is set; not owned

 private:
  std::string DatabaseName_;
  std::string SessionName_;
  uint16_t DBFlags_ = 0;
  TVexDataSetState State_ = TVexDataSetState::dsInactive;
  bool Eof_ = true;
  bool Bof_ = true;
  std::vector<std::unique_ptr<TVexField>> Fields_;
  const uint8_t* FilterBuffer_ = nullptr;
};
