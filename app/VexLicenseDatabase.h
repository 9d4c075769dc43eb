// The Vivirav Irarude database through the engine's components: the database component
// "LicenseManager" of the default session, opened read-only, not exclusive, single-user, and
// the query component VexQuery on it.
#pragma once

#include "app/LicenseDatabase.h"
#include "engine/client/dataset/VexQuery.h"
#include "engine/client/session/VexDatabase.h"

class TVexLicenseDatabase : public ILicenseDatabase {
 public:
  TVexLicenseDatabase();

  void SetFileName(const std::string& path) override;
  // Opening may ask for a password or offer a repair through the engine's prompts.
  void Open() override;
  void Close() override;
  bool Connected() const override;
  ILicenseQuery& Query() override { return query_; }

  TVexDatabase& Database() { return database_; }

 private:
  class TQuery : public ILicenseQuery {
   public:
    TQuery();
    void SetSQLText(const std::string& text) override;
    std::string SQLText() const override;
    void SetParamInteger(const std::string& name, int64_t value) override;
    void Open() override;
    void First() override;
    void Next() override;
    bool Eof() const override;
    void Close() override;
    // Integers as integers, floating-point numbers as doubles, everything else as UTF-8 text.
    TADOValue FieldValue(const std::string& name) const override;

   private:
    TVexQuery query_;
  };

  TVexDatabase database_;
  TQuery query_;
};

// A field of the licence tables as the import hands it on: integers as integers,
// floating-point numbers as doubles, texts (also MEMO and WIDEMEMO texts, read whole) as UTF-8.
TADOValue LicenseFieldValue(const TVexField& field);
