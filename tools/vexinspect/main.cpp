// vexinspect: looks into a .vex database file without changing it.
// Usage: vexinspect [--json] [--password TEXT] [--check | --table NAME [--rows csv|json]] FILE
// --check runs the consistency checks (pages against the free-space map, leaked pages, page
// indexes against their pages, B-tree order) and exits with 1 when it finds a fault.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexStrUtils.h"
#include "tools/vexinspect/CheckReport.h"
#include "tools/vexinspect/Report.h"
#include "tools/vexinspect/TableReport.h"

namespace {
const char kUsage[] =
    "Usage: vexinspect [--json] [--password TEXT] [--check | --table NAME [--rows csv|json]] "
    "FILE\n";
}

int main(int argc, char** argv) {
  bool json = false, check = false;
  TVexPassword password;
  std::string file, table, rows;
  // An option that takes a value matches only when another argument follows. Otherwise it falls to
  // the usage branch, since it starts with '-'.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (std::strcmp(argv[i], "--check") == 0) {
      check = true;
    } else if (std::strcmp(argv[i], "--password") == 0 && i + 1 < argc) {
      // The password and the table name go from UTF-8 into the engine's ANSI text.
      password.Password = Utf8ToAnsi(argv[++i]);
    } else if (std::strcmp(argv[i], "--table") == 0 && i + 1 < argc) {
      table = Utf8ToAnsi(argv[++i]);
    } else if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc &&
               (std::strcmp(argv[i + 1], "csv") == 0 || std::strcmp(argv[i + 1], "json") == 0)) {
      rows = argv[++i];
    } else if (std::strcmp(argv[i], "--help") == 0 || argv[i][0] == '-' || !file.empty()) {
      std::fputs(kUsage, stderr);
      return 2;
    } else {
      file = argv[i];
    }
  }
  // --rows needs --table, and --check cannot be combined with --table.
  if (file.empty() || (!rows.empty() && table.empty()) || (check && !table.empty())) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    std::string out;
    if (check) {
      TVexDatabaseCheck result = CheckDatabaseFile(file, password);
      out = json ? RenderCheckJson(result) : RenderCheckText(result);
      std::fwrite(out.data(), 1, out.size(), stdout);
      // Exit code 1 means the checks found a fault, 0 that they found none.
      return result.Clean() ? 0 : 1;
    }
    if (!rows.empty()) {
      // The rows are streamed straight to stdout. out stays empty, so the fwrite below writes
      // nothing.
      WriteTableRows(file, password, table, rows == "json", stdout);
    } else if (!table.empty()) {
      TInspectTable t = InspectTable(file, password, table, false);
      out = json ? RenderTableJson(t) : RenderTableText(t);
    } else {
      TInspectReport report = InspectDatabase(file, password);
      out = json ? RenderJson(report) : RenderText(report);
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  } catch (const EVexException& e) {
    std::string message = AnsiToUtf8(e.Message());
    // With --json the error also goes to stdout as JSON. The text line always goes to stderr.
    if (json) std::fputs(RenderJsonError(message, e.NativeError()).c_str(), stdout);
    std::fprintf(stderr, "Error %05d: %s\n", int(e.NativeError()), message.c_str());
    return 1;
  } catch (const Exception& e) {
    std::fprintf(stderr, "Error: %s\n", AnsiToUtf8(e.Message()).c_str());
    return 1;
  }
}
