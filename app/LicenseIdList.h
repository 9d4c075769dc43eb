// TLicenseIdList: the licence IDs the import reads before it copies anything, kept in 4 bytes
// each while every ID fits in 32 bits (the source's ID field is a 32-bit integer), in 8 bytes
// once one does not. The list grows with the source; this keeps it at half the size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

class TLicenseIdList {
 public:
  void Add(int64_t id) {
    if (Wide_.empty() && id >= std::numeric_limits<int32_t>::min() &&
        id <= std::numeric_limits<int32_t>::max()) {
      Narrow_.push_back(int32_t(id));
      return;
    }
    if (Wide_.empty()) {
      Wide_.assign(Narrow_.begin(), Narrow_.end());
      Narrow_ = std::vector<int32_t>();
    }
    Wide_.push_back(id);
  }
  size_t size() const { return Wide_.empty() ? Narrow_.size() : Wide_.size(); }
  int64_t operator[](size_t i) const { return Wide_.empty() ? Narrow_[i] : Wide_[i]; }

 private:
  std::vector<int32_t> Narrow_;
  std::vector<int64_t> Wide_;
};
