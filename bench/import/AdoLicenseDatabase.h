// The licence source read from an SQLite file through the server connection layer, behind the
// same query interface that the tool's import reads the engine through.
#pragma once

#include "app/LicenseDatabase.h"
#include "platform/ado/AdoConnection.h"
#include "platform/ado/AdoQuery.h"

class TAdoLicenseDatabase : public ILicenseDatabase {
 public:
  // query_ is given the address of connection_, which is declared before it and so is already
  // built; keep that member order.
  TAdoLicenseDatabase() : query_(&connection_) {}
  void SetFileName(const std::string& path) override;
  void Open() override { connection_.Open(); }
  void Close() override { connection_.Close(); }
  bool Connected() const override { return connection_.Connected(); }
  ILicenseQuery& Query() override { return query_; }

 private:
  class TQuery : public ILicenseQuery {
   public:
    explicit TQuery(TADOConnection* connection) : query_(connection) {}
    void SetSQLText(const std::string& text) override { query_.SetSQLText(text); }
    std::string SQLText() const override { return query_.SQLText(); }
    // Callers set the SQL text first and then the parameter by name, as ReadSource and ImportInto
    // do.
    void SetParamInteger(const std::string& name, int64_t value) override {
      query_.ParamByName(name).Value = TADOValue(value);
    }
    void Open() override { query_.Open(); }
    void First() override { query_.First(); }
    void Next() override { query_.Next(); }
    // A query that is not open reports end of data, so a read loop on a closed query ends at once
    // instead of reading the dataset.
    bool Eof() const override { return !query_.Active() || query_.Eof(); }
    void Close() override { query_.Close(); }
    TADOValue FieldValue(const std::string& name) const override {
      return query_.FieldByName(name);
    }

   private:
    TADOQuery query_;
  };

  // Shared by query_ and by Open, Close and Connected; SetFileName changes its connection string.
  TADOConnection connection_;
  TQuery query_;
};
