// Fuzzes the BLOB pages of a damaged database file: small values sharing pages, large values
// in page chains with their page lists, compressed and plain, read whole, read in parts
// through their value streams and deleted (then rolled back). Any bytes either read or raise
// an engine error; never a crash, hang, unbounded allocation or leak.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/catalog/DiskDatabaseCatalog.h"
#include "engine/storage/table/DiskTableStorage.h"
#include "engine/base/streams/VexMemoryStream.h"
#include "engine/base/table/VexTableData.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "platform/Exception.h"
#include "platform/LittleEndian.h"
#include "tests/fuzz/FuzzDriver.h"
#include "tests/fuzz/FuzzTempFile.h"

namespace {

// Reads a value through its stream in steps, at most limit bytes.
void ReadSome(TVexStream& s, int64_t limit) {
  std::vector<uint8_t> chunk(1024);
  int64_t done = 0;
  while (done < limit) {
    const int32_t n = s.Read(chunk.data(), int32_t(chunk.size()));
    if (n <= 0) break;
    done += n;
  }
  if (s.GetSize() > 10) {
    s.SetPosition(s.GetSize() / 2);
    s.Read(chunk.data(), 10);
  }
}

}  // namespace

std::vector<std::vector<uint8_t>> VexFuzzSeeds() {
  Quick();
  TTempFile file;
  TVexDiskDatabaseCatalog::CreateDatabase(file.Name, {}, TVexCreateOptions{512, 2, 2});
  {
    TVexDiskDatabaseCatalog db;
    TVexPassword password;
    bool multiUser = false, readOnly = false;
    db.Open(file.Name, password, multiUser, false, readOnly);
    TVexFieldDefs fields;
    fields.AddFieldDef().Name = "a";
    fields[0].SetDataType(vdtInteger, 0);
    fields.AddFieldDef().Name = "b";
    fields[1].SetDataType(vdtBlob, 0);
    fields.AddFieldDef().Name = "m";
    fields[2].SetDataType(vdtMemo, 0);
    fields[2].BlobCompressionAlgorithm = 1;
    fields[2].BlobCompressionMode = 1;
    fields[2].BlobBlockSize = 700;
    TVexDiskTableStorage t(&db, "t");
    t.Create(fields, {}, {});
    t.Open(-2, false);
    const TVexRecordLayout& layout = t.Metadata.FieldDefs.Layout();
    std::vector<uint8_t> row(size_t(layout.RecordBufferSize), 0);
    const int64_t sizes[] = {0, 5, 400, 460, 1500, 3000};
    for (int32_t v = 0; v < 6; ++v) {
      std::fill(row.begin(), row.end(), 0);
      WriteInt32LE(row.data() + layout.Fields[0].BufferOffset, v);
      std::vector<uint8_t> bytes(static_cast<size_t>(sizes[v]));
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + v);
      t.BlobManager->WriteBlobValue(row.data(), 1, bytes.data(), sizes[v], 0, sizes[v]);
      // The MEMO field through a compressed stream of 700-byte blocks.
      TVexMemoryStream plain;
      if (!bytes.empty()) plain.WriteChecked(bytes.data(), int32_t(bytes.size()), 1);
      t.BlobManager->SetBlobFromStream(row.data(), 2, plain);
      t.BlobManager->FlushRecordBlobs(-2, row.data(), nullptr);
      TVexDiskRecordId id;
      t.RecordManager->AddRecord(-2, row.data(), id);
    }
    t.SaveHeader(-2);
    t.SaveMetadata(-2);
    db.PageManager->Commit(-2);
  }
  return {FileBytes(file.Name)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Quick();
  TTempFile file;
  WriteFileBytes(file.Name, data, size);
  try {
    TVexDiskDatabaseCatalog db;
    TVexPassword password;
    bool multiUser = false, readOnly = false;
    db.Open(file.Name, password, multiUser, false, readOnly);
    db.ConnectSession(false);
    TVexDiskTableStorage t(&db, "t");
    t.Open(0, false);
    const TVexFieldDefs& fields = t.Metadata.FieldDefs;
    std::vector<uint8_t> row(size_t(fields.RecordBufferSize()), 0);
    TVexNavigationRequest r;
    r.Mode = 1;
    r.Bof = true;
    r.RecordBuffer = row.data();
    const int limit = int(std::min<int64_t>(
        int64_t(std::max(0, db.PageManager->GetTotalPageCount())) * 64 + 64, 1 << 16));
    for (int step = 0; step < limit; ++step) {
      t.RecordManager->NavigateRecord(0, r);
      if (r.Result != vnrFound) break;
      for (int32_t f = 0; f < fields.Count(); ++f) {
        if (!IsBlobStorageType(fields[f].StorageType())) continue;
        try {
          TVexBlobValue value;
          t.BlobManager->ReadBlobValue(0, row.data(), f, value);
          std::unique_ptr<TVexStream> s = t.BlobManager->OpenValueStream(0, row.data(), f, nullptr);
          ReadSome(*s, 1 << 20);
        } catch (const Exception&) {
          // a damaged value is refused; the others are still read
        }
      }
      try {
        t.BlobManager->DeleteRecordBlobs(0, row.data());
      } catch (const Exception&) {
      }
    }
    db.PageManager->Rollback(0);
  } catch (const Exception&) {
    // damaged files are refused with an engine error
  }
  return 0;
}
