// A map for the few entries that most of its instances hold: the first N live inside the object,
// found by comparing each, and cost no allocation; from the (N + 1)-th on, every entry lives in an
// ordered tree, so that a look-up stays logarithmic however many entries come (they may come from
// network data).
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <utility>

template <class Key, class Value, std::size_t N>
class SmallMap {
 public:
  bool empty() const { return m_few == 0 && m_many.empty(); }
  std::size_t size() const { return m_few + m_many.size(); }

  // The value of key, or null.
  const Value* Find(const Key& key) const {
    for (std::size_t i = 0; i < m_few; ++i)
      if (m_inline[i].first == key) return &m_inline[i].second;
    if (m_many.empty()) return nullptr;
    auto it = m_many.find(key);
    return it == m_many.end() ? nullptr : &it->second;
  }
  Value* Find(const Key& key) { return const_cast<Value*>(static_cast<const SmallMap&>(*this).Find(key)); }

  // The value of key; when key is absent, it is added with value first (taken over when value is
  // an rvalue; left as it was otherwise). Whether it was added.
  template <class V>
  std::pair<Value*, bool> TryEmplace(const Key& key, V&& value) {
    if (Value* found = Find(key)) return {found, false};
    if (m_many.empty() && m_few < N) {
      std::pair<Key, Value>& entry = m_inline[m_few];
      entry.first = key;
      entry.second = std::forward<V>(value);
      ++m_few;
      return {&entry.second, true};
    }
    MoveToTree();
    auto it = m_many.emplace(key, std::forward<V>(value)).first;
    return {&it->second, true};
  }

 private:
  // Every inline entry goes to the tree, one by one: should an allocation fail, each entry is
  // still in exactly one of the two places.
  void MoveToTree() {
    while (m_few != 0) {
      std::pair<Key, Value>& last = m_inline[m_few - 1];
      m_many.emplace(std::move(last.first), std::move(last.second));
      last = std::pair<Key, Value>();
      --m_few;
    }
  }

  std::array<std::pair<Key, Value>, N> m_inline{};
  std::size_t m_few = 0;  // entries in use at the start of m_inline; none once m_many holds any
  std::map<Key, Value> m_many;
};
