// Searches over markup text, each within the piece of text it belongs to (a tag up to its ">",
// a stretch up to its end), and the count of the characters they look at. The count is kept in
// the test trees only (ORV_HTML_SCAN_COUNT), so that a test can hold the reading of a text to a
// small multiple of its length; the deliverables count nothing.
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

// Characters looked at by the searches above since the last reset, by every thread; always 0
// in a build without ORV_HTML_SCAN_COUNT.
unsigned long long ScannedCharacters();
void ResetScannedCharacters();

}  // namespace htmlctrl
