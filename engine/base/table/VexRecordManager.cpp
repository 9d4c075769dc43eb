// The record manager's bulk read in its general form: a few navigation steps per run.
#include "engine/base/table/VexRecordManager.h"

bool TVexBaseRecordManager::ReadRun(int32_t sessionID, bool fromStart, TVexRecordIDBytes& last,
                                    uint8_t* rowBuffer, const TVexRowVisitor& visit) {
  constexpr int32_t kRunLength = 64;
  TVexNavigationRequest request;
  request.Mode = 1;  // grmNext
  request.RecordID = last;
  request.RecordBuffer = rowBuffer;
  request.Bof = fromStart;
  int32_t read = 0;
  for (; read < kRunLength; ++read) {
    NavigateRecord(sessionID, request);
    if (request.Result != vnrFound) break;
    request.Bof = request.Eof = false;
    last = request.RecordID;
    visit(rowBuffer, last);
  }
  return read > 0;
}
