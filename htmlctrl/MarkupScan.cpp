#include "MarkupScan.h"

#include <algorithm>
#include <atomic>
#include <cwchar>

namespace htmlctrl {

namespace {

#ifdef ORV_HTML_SCAN_COUNT
std::atomic<unsigned long long> g_scanned{0};
std::atomic<unsigned long long> g_copied{0};
std::atomic<unsigned long long> g_measured{0};
#endif

// Counts the characters from from up to and with the one found (up to end when none was).
size_t Counted(size_t from, size_t at, size_t end) {
#ifdef ORV_HTML_SCAN_COUNT
  g_scanned.fetch_add(std::min(at + 1, end) - from, std::memory_order_relaxed);
#else
  (void)from;
  (void)end;
#endif
  return at;
}

}  // namespace

size_t FindIn(const std::wstring& text, wchar_t c, size_t from, size_t end) {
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
  if (at >= text.size()) return !*word;
  size_t i = 0;
  for (; word[i]; ++i) {
    if (at + i >= text.size() || lower(text[at + i]) != lower(word[i])) {
      Counted(at, at + i, text.size());
      return false;
    }
  }
  if (i > 0) Counted(at, at + i - 1, text.size());
  return true;
}

unsigned long long ScannedCharacters() {
#ifdef ORV_HTML_SCAN_COUNT
  return g_scanned.load(std::memory_order_relaxed);
#else
  return 0;
#endif
}

void CountMeasured(size_t characters) {
#ifdef ORV_HTML_SCAN_COUNT
  g_measured.fetch_add(characters, std::memory_order_relaxed);
#else
  (void)characters;
#endif
}

unsigned long long MeasuredCharacters() {
#ifdef ORV_HTML_SCAN_COUNT
  return g_measured.load(std::memory_order_relaxed);
#else
  return 0;
#endif
}

unsigned long long CopiedCharacters() {
#ifdef ORV_HTML_SCAN_COUNT
  return g_copied.load(std::memory_order_relaxed);
#else
  return 0;
#endif
}

void CountCopiedCharacters(size_t count) {
#ifdef ORV_HTML_SCAN_COUNT
  g_copied.fetch_add(count, std::memory_order_relaxed);
#else
  (void)count;
#endif
}

void ResetScannedCharacters() {
#ifdef ORV_HTML_SCAN_COUNT
  g_scanned.store(0, std::memory_order_relaxed);
  g_copied.store(0, std::memory_order_relaxed);
  g_measured.store(0, std::memory_order_relaxed);
#endif
}

}  // namespace htmlctrl
