/*
 * Implements bounded searches over markup text. Each clamps its range to the text and adds every
 * character it looks at to a shared counter. Two more counters are fed directly by callers, for
 * copied and measured characters. WorkCounter<kCounting> lets the counting compile away when
 * ORV_HTML_SCAN_COUNT is undefined, and ResetScannedCharacters clears all three counters together.
 */
#include "MarkupScan.h"

#include <WorkCounter.h>

#include <algorithm>
#include <cwchar>

namespace htmlctrl {

namespace {

#ifdef ORV_HTML_SCAN_COUNT
constexpr bool kCounting = true;
#else
constexpr bool kCounting = false;
#endif
win::WorkCounter<kCounting> g_scanned, g_copied, g_measured;

// Counts the characters from from up to and with the one found (up to end when none was).
size_t Counted(size_t from, size_t at, size_t end) {
  // For example, from 3 with the character found at 7 and end 10 counts 5 (positions 3 to 7). When
  // nothing is found, at equals end and 7 characters are counted.
  g_scanned.Add(std::min(at + 1, end) - from);
  return at;
}

}  // namespace

size_t FindIn(const std::wstring& text, wchar_t c, size_t from, size_t end) {
  // Clamping first lets callers pass any end, including npos, without reading past the text.
  end = std::min(end, text.size());
  if (from >= end) return end;
  const wchar_t* begin = text.data();
  const wchar_t* found = std::find(begin + from, begin + end, c);
  return Counted(from, static_cast<size_t>(found - begin), end);
}

size_t FindAnyIn(const std::wstring& text, const wchar_t* set, size_t from, size_t end) {
  end = std::min(end, text.size());
  if (from >= end) return end;
  size_t at = from;
  while (at < end && (text[at] == L'\0' || !std::wcschr(set, text[at]))) ++at;
  return Counted(from, at, end);
}

size_t SkipIn(const std::wstring& text, wchar_t c, size_t from, size_t end) {
  end = std::min(end, text.size());
  if (from >= end) return end;
  size_t at = from;
  while (at < end && text[at] == c) ++at;
  return Counted(from, at, end);
}

bool MatchesNoCaseAt(const std::wstring& text, size_t at, const wchar_t* word) {
  auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + (L'a' - L'A')) : c; };
  // At or past the end of the text, only the empty word matches.
  if (at >= text.size()) return !*word;
  size_t i = 0;
  for (; word[i]; ++i) {
    if (at + i >= text.size() || lower(text[at + i]) != lower(word[i])) {
      // A mismatch at offset i counts the i equal characters plus the differing one, limited to
      // the text's end.
      Counted(at, at + i, text.size());
      return false;
    }
  }
  // A full match counts the word's length; an empty word counts nothing.
  if (i > 0) Counted(at, at + i - 1, text.size());
  return true;
}

unsigned long long ScannedCharacters() { return g_scanned.Get(); }

void CountMeasured(size_t characters) { g_measured.Add(characters); }

unsigned long long MeasuredCharacters() { return g_measured.Get(); }

unsigned long long CopiedCharacters() { return g_copied.Get(); }

void CountCopiedCharacters(size_t count) { g_copied.Add(count); }

void ResetScannedCharacters() {
  g_scanned.Reset();
  g_copied.Reset();
  g_measured.Reset();
}

}  // namespace htmlctrl
