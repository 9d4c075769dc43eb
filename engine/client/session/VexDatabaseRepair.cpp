// The repair of a database component's file: every table copied into FILE.tmp with its rows,
// the files exchanged only when the copy is complete, the original kept untouched otherwise.
#include <filesystem>
#include <system_error>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/client/dataset/VexTable.h"
#include "engine/client/prompts/VexPrompts.h"
#include "engine/client/session/VexDatabase.h"
#include "engine/client/session/VexLocalSession.h"
#include "engine/client/session/VexSession.h"
#include "platform/Format.h"

namespace {
// Removal errors are dropped through the error_code overload, so a file that is absent or cannot
// be removed raises nothing here.
void RemoveFile(const std::string& name) {
  std::error_code ec;
  std::filesystem::remove(name, ec);
}
}  // namespace

// OnRepairProgress takes precedence: when it is set, the progress dialog is never asked. cont
// starts true, so a handler that leaves it alone continues, and with neither a handler nor a
// dialog the repair always continues.
bool TVexDatabase::ReportRepairProgress(IVexProgress* progress, int percent) {
  bool cont = true;
  if (OnRepairProgress)
    OnRepairProgress(*this, percent, cont);
  else if (progress)
    cont = progress->Report(percent);
  return cont;
}

bool TVexDatabase::CopyInto(TVexDatabase& target, IVexProgress* progress, std::string& problems) {
  std::vector<std::string> names;
  EngineSession_->GetTableNames(names);
  const int n = int(names.size());
  for (int i = 0; i < n; ++i) {
    const std::string& tableName = names[size_t(i)];
    // Each table starts at its share of 100: with 4 tables the third (i = 2) reports 50. A false
    // answer stops the whole copy at once.
    if (!ReportRepairProgress(progress, i * 100 / std::max(1, n))) return false;
    // Loading with verification rebuilds a damaged record page index.
    {
      // This table only loads the source with Verify set and closes again at the end of the block,
      // before the table is opened normally for reading.
      TVexTable check;
      check.SetDatabaseName(DatabaseName_);
      check.SetSessionName(SessionName_);
      check.SetTableName(tableName);
      check.Verify = true;
      check.Open();
    }
    TVexTable source;
    source.SetDatabaseName(DatabaseName_);
    source.SetSessionName(SessionName_);
    source.SetTableName(tableName);
    source.Open();
    TVexTable copy;
    copy.SetDatabaseName(target.DatabaseName_);
    copy.SetSessionName(target.SessionName_);
    copy.SetTableName(tableName);
    // The copy gets the source's fields, indexes and constraints before CreateTable, so its
    // structure matches the original table.
    copy.FieldDefs.AssignDefs(source.FieldDefs);
    copy.IndexDefs.AssignDefs(source.IndexDefs);
    copy.ConstraintDefs.AssignDefs(source.ConstraintDefs);
    try {
      copy.CreateTable();
    } catch (const Exception& e) {
      // A table that cannot be created is recorded and skipped, and the copy goes on. Any text in
      // problems later keeps the original file in place.
      problems += Format("Create table '%s.%s' error: '%s'",
                         {target.DatabaseFileName_, tableName, e.Message()}) +
                  "\r\n";
      continue;
    }
    copy.Open();
    // The table's band of the progress bar: with 4 tables and i = 1, from = 25 and to = 50.
    const int from = i * 100 / std::max(1, n), to = (i + 1) * 100 / std::max(1, n);
    // At least one row, so the division below is defined for an empty table. With 200 rows and 100
    // done in band 25..50, the report is 25 + 25 * 100 / 200 = 37. min caps done at rows, so the
    // report never passes to.
    const int64_t rows = std::max<int64_t>(1, source.RecordCount());
    const bool complete = source.CopyRowsTo(copy, [&](int64_t done) {
      return ReportRepairProgress(progress, from + int((to - from) * std::min(done, rows) / rows));
    });
    if (!complete) return false;
  }
  return true;
}

std::string TVexDatabase::RepairDatabase() {
  const std::string newFile = DatabaseFileName_ + ".tmp";
  // The component is closed here and reopened below in exclusive mode for the copy.
  Close();
  std::unique_ptr<IVexProgress> progress;
  // A BeforeRepair handler replaces the built-in dialog: progress then stays null, and only
  // OnRepairProgress can report.
  if (BeforeRepair)
    BeforeRepair(*this);
  else if (!SilentMode)
    progress = VexPrompts().StartProgress("Repairing Database...");

  // A copy left by an earlier attempt is stale.
  RemoveFile(newFile);
  bool complete = false;
  std::string problems;
  {
    // The target joins the same session under a unique name, so the duplicate-name check passes.
    // It is destroyed at the end of this block.
    TVexDatabase target(VexUniqueName("TempDatabase"), SessionName_);
    target.SetDatabaseName(target.Name);
    target.SetDatabaseFileName(newFile);
    // The copy is created with the original's password, encryption and page settings.
    target.Password = Password;
    target.CryptoAlgorithm = CryptoAlgorithm;
    target.PageSize = PageSize;
    target.ExtentSize = ExtentSize;
    target.MaxConnections = MaxConnections;
    // Silent, so opening the new file never shows a password dialog.
    target.SilentMode = true;
    try {
      target.CreateDatabase();
      target.Open();
      const bool exclusive = Exclusive, silent = SilentMode, repairing = Repairing;
      // The destructor restores the three flags and closes this component on every way out of the
      // try block, an exception included. It runs before the catch below, and any error from Close
      // is dropped.
      struct TRestore {
        TVexDatabase& Self;
        bool Exclusive, Silent, Repairing;
        ~TRestore() {
          Self.Exclusive = Exclusive;
          Self.SilentMode = Silent;
          Self.Repairing = Repairing;
          try {
            Self.Close();
          } catch (const Exception&) {
          }
        }
      } restore{*this, exclusive, silent, repairing};
      // These flags are set before Open so that the file opens exclusively, without dialogs, and
      // marked as being repaired.
      Exclusive = true;
      SilentMode = true;
      Repairing = true;
      Open();
      // This sets Reserved on the file's free-space manager for the duration of the copy. It does
      // nothing when there is no disk database or no page manager.
      EngineSession_->SetDatabaseOption(true);
      complete = CopyInto(target, progress.get(), problems);
      EngineSession_->SetDatabaseOption(false);
    } catch (...) {
      // On any failure the partial copy is closed and deleted before the exception goes on, so the
      // original file is left as it was.
      try {
        target.Close();
      } catch (const Exception&) {
      }
      RemoveFile(newFile);
      throw;
    }
    // 100 is reported only for a complete copy; the answer is ignored because nothing is left to
    // stop.
    if (complete) ReportRepairProgress(progress.get(), 100);
    // The target is closed before the rename, so the new file is no longer held open.
    target.Close();
  }
  // AfterRepair runs whether or not the copy was complete.
  if (AfterRepair) AfterRepair(*this);
  // The progress dialog ends before the result is handed back to the caller.
  progress.reset();

  if (complete && problems.empty()) {
    // The copy replaces the original in one step: no moment without a database file.
    std::error_code ec;
    // std::filesystem::rename replaces the existing file at the destination.
    std::filesystem::rename(newFile, DatabaseFileName_, ec);
    if (ec) {
      RemoveFile(newFile);
      return Format(
          "The repaired copy could not replace '%s': %s. The database file was not "
          "changed.",
          {DatabaseFileName_, ec.message()});
    }
    return std::string();
  }
  // An incomplete copy or one with problems is deleted. The message then says which of the two
  // happened.
  RemoveFile(newFile);
  if (!complete) return "The repair was stopped. The database file was not changed.";
  return problems + "The repair was not completed and the database file was not changed.";
}
