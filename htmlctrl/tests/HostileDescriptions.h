// Product descriptions that a downloaded catalogue could carry to keep the HTML controls busy:
// nothing but line breaks, and tables nested in cells thousands deep. Every control reads them
// in time linear in their length, which the test trees check by the count of characters that
// the markup searches look at (MarkupScan.h).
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

inline std::vector<HostileDescription> HostileDescriptions() {
  return {{"40,000 <br>", Repeated(L"<br>", 40000)},
          {"6,000 nested <table><tr><td>", Repeated(L"<table><tr><td>", 6000) + L"innermost"}};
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
// tag are two searches over its characters.
constexpr unsigned long long kReadingsPerCharacter = 8;
