#pragma once
// Growable 0-based tables of the conversion run. A fresh table holds one empty record, which the
// first appended record replaces.
#include <functional>
#include <string>
#include <vector>

#include "core/TextRoutines.h"

namespace marovin {

template <typename T>
class RecordTable {
 public:
  // key gives the name text of a record.
  explicit RecordTable(std::function<const std::string&(const T&)> key) : key_(std::move(key)), rows_(1) {}

  void Reset() { rows_.assign(1, T()); }
  size_t size() const { return rows_.size(); }
  T& operator[](size_t i) { return rows_[i]; }
  const T& operator[](size_t i) const { return rows_[i]; }
  auto begin() { return rows_.begin(); }
  auto end() { return rows_.end(); }
  auto begin() const { return rows_.begin(); }
  auto end() const { return rows_.end(); }
  // True when the table holds only its empty first record.
  bool IsEmpty() const { return rows_.size() == 1 && key_(rows_[0]).empty(); }

  int Append(const T& record) {
    if (IsEmpty()) {
      rows_[0] = record;
      return 0;
    }
    rows_.push_back(record);
    return static_cast<int>(rows_.size()) - 1;
  }

  int FindByName(const std::string& name) const { return FindNextByName(name, -1); }

  int FindNextByName(const std::string& name, int after) const {
    for (size_t i = static_cast<size_t>(after + 1); i < rows_.size(); ++i)
      if (EqualsNoCase(key_(rows_[i]), name)) return static_cast<int>(i);
    return -1;
  }

  template <typename Pred>
  int FindIf(Pred pred, int after = -1) const {
    for (size_t i = static_cast<size_t>(after + 1); i < rows_.size(); ++i)
      if (pred(rows_[i])) return static_cast<int>(i);
    return -1;
  }

 private:
  std::function<const std::string&(const T&)> key_;
  std::vector<T> rows_;
};

}  // namespace marovin
