// TVexLargeBlobChain: a BLOB value too large to share a page: a head page (value header,
// page-list descriptor, first stored bytes), further data pages, and the page list of the
// data pages that begins right after the last stored byte. Every page number, size and count
// read from a chain is checked against the file's geometry before it is followed or used, and
// every page must be a BLOB page of the owning table.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/blob/BlobStoredForm.h"

class TVexPageManager;
class TVexPage;

class TVexLargeBlobChain {
 public:
  // The head page's header and descriptor and the data pages in order (head page first).
  struct TLayout {
    TVexBlobValueHeader Header;
    TVexBlobPageList List;
    std::vector<int32_t> DataPages;
    std::vector<int32_t> ListPages;  // pages of the list that are not data pages
  };

  TVexLargeBlobChain(TVexPageManager& pageManager, int32_t ownerObjectId);

  // Data pages a value of storedSize bytes takes.
  int64_t DataPageCount(int64_t storedSize) const;
  // Stores the value in new pages of the session; answers the head page.
  int32_t Write(int32_t sessionId, const TVexBlobValueHeader& header, const uint8_t* data);
  // Reads and checks the head page, the descriptor and the page list (20248 for sizes and
  // counts that do not fit the file, 20162 for pages that are not BLOB pages of the table or
  // a list that ends early or names a page twice).
  TLayout ReadLayout(int32_t sessionId, int32_t headPageNo);
  // Copies count stored bytes from offset on into destination.
  void ReadBytes(int32_t sessionId, const TLayout& layout, int64_t offset, uint8_t* destination,
                 int64_t count);
  // Removes every data page and list page of the value (after checking them all).
  void Delete(int32_t sessionId, int32_t headPageNo);

  // The page, which must be a BLOB page of this table (20162 for any other page, also one
  // outside the file); the caller releases it.
  TVexPage* GetBlobPage(int32_t sessionId, int32_t pageNo);
  // A new BLOB page of this table in the session (in use; the caller releases it).
  TVexPage* AddBlobPage(int32_t sessionId);

 private:
  TVexPageManager& PageManager_;
  int32_t OwnerObjectId_;
  int32_t DataSize_;
};
