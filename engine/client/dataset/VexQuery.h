// TVexQuery: a dataset on the result of SQL text, with parameters by name. The text and its
// parameters are kept here; running them needs the SQL processor, and until that is part of
// the build opening or executing a query raises a clear engine error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/client/dataset/VexDataSet.h"
#include "engine/client/dataset/VexParams.h"

class TVexQuery : public TVexDataSet {
 public:
  explicit TVexQuery(std::string name = {});
  ~TVexQuery() override;

  bool IsQuery() const override { return true; }

  // The lines of the statement; setting them closes and unprepares the query and parses the
  // parameters again (values of parameters that keep their names stay).
  const std::vector<std::string>& SQL() const { return SQL_; }
  void SetSQL(const std::vector<std::string>& lines);
  // The whole text: each line ended by a carriage return and line feed.
  std::string SQLText() const;
  void SetSQLText(const std::string& text);

  bool ParamCheck = true;
  bool RequestLive = false;
  TVexParams& Params() { return Params_; }
  TVexParam& ParamByName(const std::string& name) { return Params_.ParamByName(name); }

  void Prepare();
  void UnPrepare();
  bool Prepared() const { return Prepared_; }
  void ExecSQL();
  int32_t RowsAffected() const { return RowsAffected_; }

 protected:
  std::unique_ptr<TVexCursor> CreateCursor() override;

 private:
  // 20034 without lines, 30142 for a text under 2 characters, then the processor.
  void CheckStatement() const;
  std::vector<std::string> SQL_;
  TVexParams Params_;
  bool Prepared_ = false;
  int32_t RowsAffected_ = -1;
};
