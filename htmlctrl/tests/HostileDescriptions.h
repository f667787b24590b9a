// Product descriptions that a downloaded catalogue could carry to keep the HTML controls busy:
// nothing but line breaks; tables nested in cells thousands deep; a long value (a face, a
// link's target, a table's picture) that every later tag, row or piece of text would carry
// along; glyphs so wide that each takes a line; ampersands that start no entity; and lines so
// tall that their sum passes what an int holds. Every control reads them in time and memory
// linear in their length, which the test trees check by the counts of characters that the markup
// searches look at, that the layout copies and that the drawers measure (MarkupScan.h).
#pragma once

#include <string>
#include <vector>

struct HostileDescription {
  const char* what;
  std::wstring text;
};

inline std::wstring Repeated(const wchar_t* piece, int times) {
  std::wstring text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// The line breaks and the nested tables first (tests name them by their place), then the long
// values, then the wide glyphs, the ampersands and the tall lines.
inline std::vector<HostileDescription> HostileDescriptions() {
  const std::wstring long_value(10000, L'v');
  return {{"40,000 <br>", Repeated(L"<br>", 40000)},
          {"6,000 nested <table><tr><td>", Repeated(L"<table><tr><td>", 6000) + L"innermost"},
          {"a face of 10,000 characters, then 1,000 <b>x",
           L"Voice <font face=\"" + long_value + L"\">" + Repeated(L"<b>x", 1000)},
          {"a link to 10,000 characters, then 1,000 x<b>",
           L"Voice <a href=\"" + long_value + L"\">" + Repeated(L"x<b>", 1000) + L"</a>"},
          {"a table's picture named in 10,000 characters, then 300 rows",
           L"Voice <table background=\"idres:1;" + long_value + L"\">" + Repeated(L"<tr><td>x", 300) + L"</table>"},
          {"20,000 W 300 pixels high", L"<font size=300px>" + Repeated(L"W", 20000)},
          {"160,000 &", Repeated(L"&", 160000)},
          {"66 <hr size=32767><br=1000>", Repeated(L"<hr size=32767><br=1000>", 66)}};
}

// A description framed as the component page shows it in an item's tooltip: the product's name
// as a heading, a rule, and the description in the second cell of a table.
inline std::wstring InToolTipFrame(const std::wstring& description) {
  return L"<h2><font color=black>Voice</font></h2><br><hr color=lightsteelblue><br>"
         L"<table><tr><td> </td><td width=400>" +
         description + L"</td></tr></table>";
}

// Each search looks at a character a few times at most: a text's tags are read once to find
// its tables, and each of the two passes reads its stretches once; the end and the name of a
// tag are two searches over its characters. A value is copied once by each pass that reads its
// tag, and a style, a hot area or a piece of text shares it rather than copying it again.
constexpr unsigned long long kReadingsPerCharacter = 8;
// Each character is measured a few times in each of the two passes: in the measuring window of
// its line, which starts with what fits the room at the font's average width and grows only
// while all of it fits (so a line of glyphs a few times wider than the average measures a few
// times what it holds), and once more with the piece of the line that it ends up in.
constexpr unsigned long long kMeasuresPerCharacter = 16;
