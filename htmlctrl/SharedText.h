// A value taken from markup (a face, a link's target, a table's picture) held once and shared by
// every record that carries it: the styles pushed for each later tag, the hot area of each drawn
// piece of a link, the pieces of a line. Copying one copies a pointer, never the characters, so
// a long value costs its length once, however many tags, pieces or rows follow it.
#pragma once

#include "MarkupScan.h"

#include <memory>
#include <string>
#include <utility>

namespace htmlctrl {

class SharedText {
 public:
  SharedText() = default;
  // The one copy of the value's characters (counted in the test trees); an empty value holds
  // nothing.
  explicit SharedText(std::wstring text) {
    if (text.empty()) return;
    CountCopiedCharacters(text.size());
    m_text = std::make_shared<const std::wstring>(std::move(text));
  }
  explicit SharedText(const wchar_t* text) : SharedText(std::wstring(text ? text : L"")) {}

  const std::wstring& str() const { return m_text ? *m_text : Empty(); }
  operator const std::wstring&() const { return str(); }
  const wchar_t* c_str() const { return str().c_str(); }
  size_t size() const { return m_text ? m_text->size() : 0; }
  bool empty() const { return size() == 0; }
  void clear() { m_text.reset(); }

  // Two records that share a value are equal without comparing its characters.
  friend bool operator==(const SharedText& a, const SharedText& b) {
    return a.m_text == b.m_text || a.str() == b.str();
  }
  friend bool operator==(const SharedText& a, const std::wstring& b) { return a.str() == b; }
  friend bool operator==(const std::wstring& a, const SharedText& b) { return a == b.str(); }
  friend bool operator==(const SharedText& a, const wchar_t* b) { return a.str() == b; }
  friend bool operator==(const wchar_t* a, const SharedText& b) { return a == b.str(); }

 private:
  static const std::wstring& Empty() {
    static const std::wstring empty;
    return empty;
  }

  std::shared_ptr<const std::wstring> m_text;
};

}  // namespace htmlctrl
