#pragma once
// Small text, list, number and path helpers. Positions are 1-based where a caller passes one.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace marovin {

// A list that always holds at least one element; a fresh list holds one "" that the first
// added name replaces. Beside the ordered names, a hash index by lower-cased name finds the first
// equal name without regard to letter case.
class NameList {
 public:
  NameList() : items_(1) {}
  void Reset();
  size_t size() const { return items_.size(); }
  const std::string& operator[](size_t i) const { return items_[i]; }
  const std::vector<std::string>& Items() const { return items_; }
  // True when the list holds only its empty first element.
  bool IsEmpty() const { return items_.size() == 1 && items_[0].empty(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  // Index of the first name equal to name ignoring ASCII letter case, or -1.
  int Find(std::string_view name) const;
  // Appends name, or replaces the empty first element of a fresh list.
  void Append(const std::string& name);
  // Appends name unless an equal one (ignoring ASCII letter case) is there.
  void AddUnique(const std::string& name);
  // Orders the names by character codes.
  void Sort();

 private:
  void Rebuild();
  std::vector<std::string> items_;
  std::unordered_map<std::string, size_t> first_;  // lower-cased name -> first index
};

// Path functions (":", "/" and "\" separate folders).
std::string FileNameOf(std::string_view path);
std::string FolderOf(std::string_view path);
std::string ParentFolder(std::string_view path);
std::string ExtensionOf(std::string_view name);
std::string StripExtension(std::string_view name);

// Text and list functions.
std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view replacement);
bool EqualsNoCase(std::string_view a, std::string_view b);
std::string ToUpper(std::string_view s);
std::string ToLower(std::string_view s);
bool ContainsNoCase(std::string_view text, std::string_view find);
// 0-based index of the first occurrence ignoring ASCII letter case, or npos.
size_t FindNoCase(std::string_view text, std::string_view find, size_t from = 0);
int FindInList(const NameList& list, std::string_view name);
void AddUnique(NameList& list, const std::string& name);
void AppendToList(NameList& list, const std::string& name);
void AddAllUnique(NameList& list, const NameList& names);
void SortList(NameList& list);

// Number functions.
double LeadingNumber(std::string_view text);
// The whole text as a number of the usual form (a sign or none, digits with one point or none,
// nothing else) and exact enough to be read in one step, correctly rounded; false when it is not.
bool UsualNumber(std::string_view text, double& value);
template <typename T>
T MaxValue(T a, T b) {
  return a > b ? a : b;
}
double AbsFloat(double x);
double LimitFloat(double x, int32_t limit);
int32_t LimitLong(int32_t v, int32_t limit);
uint32_t GrayToRGB(int g);
int32_t SignedIntToLong(int16_t v);

}  // namespace marovin
