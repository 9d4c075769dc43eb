// TVexSortedPageList: binary search on page numbers, access stamps.
#include "engine/storage/pages/SortedPageList.h"

#include <algorithm>

#include "engine/base/core/VexExcept.h"

size_t TVexSortedPageList::LowerBound(int32_t pageNo) const {
  // A reader asks for one page many times in a row (a row at a time): the place found last
  // is tried first. Keys are unique, so a hit is the place the search would find.
  if (LastFound_ < Keys.size() && Keys[LastFound_] == pageNo) return LastFound_;
  LastFound_ = size_t(std::lower_bound(Keys.begin(), Keys.end(), pageNo) - Keys.begin());
  return LastFound_;
}

size_t TVexSortedPageList::IndexOf(int32_t pageNo) const {
  if (!Ordered_) {
    // A reader asks for one page many times in a row: the place found last is tried first.
    if (LastFound_ < Keys.size() && Keys[LastFound_] == pageNo) return LastFound_;
    const size_t found = Index_.Find(pageNo);
    if (found == TVexPageNumberIndex::kMissing) return Keys.size();
    return LastFound_ = found;
  }
  const size_t i = LowerBound(pageNo);
  return i < Keys.size() && Keys[i] == pageNo ? i : Keys.size();
}

void TVexSortedPageList::Reindex() {
  if (Ordered_) return;
  Index_.Clear();
  for (size_t i = 0; i < Keys.size(); ++i) Index_.Set(Keys[i], i);
}

void TVexSortedPageList::Unlink(TVexPage* page) {
  (page->LruOlder ? page->LruOlder->LruNewer : Oldest) = page->LruNewer;
  (page->LruNewer ? page->LruNewer->LruOlder : Newest) = page->LruOlder;
  page->LruOlder = page->LruNewer = nullptr;
}

void TVexSortedPageList::LinkNewest(TVexPage* page) {
  page->LruOlder = Newest;
  page->LruNewer = nullptr;
  (Newest ? Newest->LruNewer : Oldest) = page;
  Newest = page;
}

TVexPage* TVexSortedPageList::Find(int32_t pageNo) const {
  const size_t i = IndexOf(pageNo);
  return i < Keys.size() ? Items[i].Page.get() : nullptr;
}

void TVexSortedPageList::Insert(std::unique_ptr<TVexPage> page) {
  if (!Ordered_) {
    page->List = this;
    LinkNewest(page.get());
    Index_.Set(page->PageNo, Keys.size());
    Keys.push_back(page->PageNo);
    Items.push_back(Item{std::move(page), ++AccessCounter});
    return;
  }
  size_t i = LowerBound(page->PageNo);
  page->List = this;
  LinkNewest(page.get());
  Keys.insert(Keys.begin() + long(i), page->PageNo);
  Items.insert(Items.begin() + long(i), Item{std::move(page), ++AccessCounter});
}

std::unique_ptr<TVexPage> TVexSortedPageList::Delete(int32_t pageNo) {
  if (Keys.empty()) throw EVexException(20165, "TSortedPageList.Delete - no elements in array!");
  const size_t i = IndexOf(pageNo);
  if (i >= Keys.size())
    throw EVexException(20166,
                        "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                        {pageNo, Count()});
  std::unique_ptr<TVexPage> page = std::move(Items[i].Page);
  Unlink(page.get());
  if (Ordered_) {
    Keys.erase(Keys.begin() + long(i));
    Items.erase(Items.begin() + long(i));
  } else {
    // The last page takes the freed place.
    Index_.Erase(pageNo);
    if (i + 1 != Keys.size()) {
      Keys[i] = Keys.back();
      Items[i] = std::move(Items.back());
      Index_.Set(Keys[i], i);
    }
    Keys.pop_back();
    Items.pop_back();
  }
  page->List = nullptr;
  if (Keys.empty()) {
    Keys.shrink_to_fit();
    Items.shrink_to_fit();
  }
  return page;
}

std::vector<std::unique_ptr<TVexPage>> TVexSortedPageList::TakeFirst(int32_t count) {
  std::vector<std::unique_ptr<TVexPage>> taken;
  size_t n = std::min(size_t(std::max(count, 0)), Keys.size());
  for (size_t i = 0; i < n; ++i) {
    Items[i].Page->List = nullptr;
    Unlink(Items[i].Page.get());
    taken.push_back(std::move(Items[i].Page));
  }
  Keys.erase(Keys.begin(), Keys.begin() + long(n));
  Items.erase(Items.begin(), Items.begin() + long(n));
  if (n > 0) Reindex();
  return taken;
}

void TVexSortedPageList::Touch(int32_t pageNo) {
  const size_t i = IndexOf(pageNo);
  if (i >= Keys.size()) throw EVexException(20167, "Page not found");
  Items[i].AccessStamp = ++AccessCounter;
  if (Items[i].Page.get() == Newest) return;  // a page read row after row stays the newest
  Unlink(Items[i].Page.get());
  LinkNewest(Items[i].Page.get());
}

TVexPage* TVexSortedPageList::FindOldestUnused() {
  // Pages in use are few; they are passed over from the oldest end.
  TVexPage* page = Oldest;
  while (page && page->UseCount != 0) page = page->LruNewer;
  if (!page) return nullptr;
  LastStamp = int32_t(Items[IndexOf(page->PageNo)].AccessStamp);
  return page;
}

void TVexSortedPageList::Clear() {
  Oldest = Newest = nullptr;
  Index_.Clear();
  Keys.clear();
  Items.clear();
  Keys.shrink_to_fit();
  Items.shrink_to_fit();
}
