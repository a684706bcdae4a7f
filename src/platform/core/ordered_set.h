// A set that iterates in the order its entries were first added. The block-update queue and the
// edit results depend on that order (which cell reacts first), so a plain hash set will not do.
#pragma once

#include <cstddef>
#include <functional>
#include <unordered_set>
#include <vector>

template <class T, class Hash = std::hash<T>>
class OrderedSet {
 public:
  // Adds `value` unless present; returns true when it was added.
  bool insert(const T& value) {
    if (!_index.insert(value).second) return false;
    _order.push_back(value);
    return true;
  }
  template <class Range>
  void insert_all(const Range& values) {
    for (const auto& v : values) insert(v);
  }
  bool contains(const T& value) const { return _index.count(value) != 0; }
  size_t size() const { return _order.size(); }
  bool empty() const { return _order.empty(); }
  void clear() {
    _order.clear();
    _index.clear();
  }
  auto begin() const { return _order.begin(); }
  auto end() const { return _order.end(); }
  const std::vector<T>& items() const { return _order; }

 private:
  std::vector<T> _order;
  std::unordered_set<T, Hash> _index;
};
