// Searches over markup text, each within the piece of text it belongs to (a tag up to its ">",
// a stretch up to its end), and the count of the characters they look at; beside it, the count
// of the characters of markup values (a face, a link's target, a picture's name) that the
// layout copies into its styles, hot areas and pieces, and of the characters that the drawers
// hand to the font engine to measure. The counts are kept in the test trees only
// (ORV_HTML_SCAN_COUNT), so that a test can hold the reading, copying and measuring of a text to
// a small multiple of its length; the deliverables count nothing.
#pragma once

#include <cstddef>
#include <string>

namespace htmlctrl {

// The first position in [from, end) that holds c, or end (also when from >= end).
size_t FindIn(const std::wstring& text, wchar_t c, size_t from, size_t end);
// The first position in [from, end) that holds one of the characters of set, or end.
size_t FindAnyIn(const std::wstring& text, const wchar_t* set, size_t from, size_t end);
// The first position in [from, end) that does not hold c, or end.
size_t SkipIn(const std::wstring& text, wchar_t c, size_t from, size_t end);

// The next position of one character, asked for from positions that only move forward (a
// reader's tags, each of which ends at the next ">"): each character of the text is looked at
// once, however many positions ask, also when the character is nowhere ahead.
class ForwardFinder {
 public:
  ForwardFinder(const std::wstring& text, wchar_t c) : m_text(text), m_c(c) {}
  // The first position at or after at that holds the character, or the text's size.
  size_t From(size_t at) {
    // Nothing lies between the last position asked and the one found for it.
    if (at < m_from || at > m_found) m_found = FindIn(m_text, m_c, at, m_text.size());
    m_from = at;
    return m_found;
  }

 private:
  const std::wstring& m_text;
  wchar_t m_c;
  size_t m_from = std::wstring::npos;  // none asked yet
  size_t m_found = 0;
};

// Whether text holds word at position at, letters compared without regard to their ASCII case;
// the characters compared (up to the first that differs) count as looked at.
bool MatchesNoCaseAt(const std::wstring& text, size_t at, const wchar_t* word);

// Characters looked at by the searches and comparisons above since the last reset, by every
// thread; always 0 in a build without ORV_HTML_SCAN_COUNT.
unsigned long long ScannedCharacters();
// Characters of markup values copied by the layout since the last reset, by every thread;
// always 0 in a build without ORV_HTML_SCAN_COUNT.
unsigned long long CopiedCharacters();
void CountCopiedCharacters(size_t count);
// Characters handed to the font engine to be measured (GetTextExtent*) since the last reset,
// counted in the same builds.
void CountMeasured(size_t characters);
unsigned long long MeasuredCharacters();
// Resets all three counts.
void ResetScannedCharacters();

}  // namespace htmlctrl
