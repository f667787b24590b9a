/*
 * Turns the drawer's HTML-like markup into tokens and text styles. PrepareText decodes entities
 * and line breaks, NextToken splits text runs from tags, and ScanTag and IndexTableTags find tags
 * alone, pairing each opening table with its closing one. Tag names map to tag kinds and style
 * names through tables built in the constructor, and ApplyContainerTag saves the current HtmlStyle
 * on an opening container tag and restores it on a matching closing one. Styles change through
 * font attributes and through a small style sheet (the built-in one unless SetStyleSheet gets
 * another), whose rules are looked up by tag name, by class for span, and by link state. Lengths,
 * colours and keyword values are parsed by the helpers, with lengths clamped to ±32767 and colours
 * replaced by the disabled colour when m_enabled is off.
 */
#include "HtmlMarkup.h"

#include "MarkupScan.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

using htmlctrl::FindAnyIn;
using htmlctrl::FindIn;
using htmlctrl::SkipIn;

namespace {

// One named web colour; the constructor turns rgb into a COLORREF, which keeps the bytes in the
// opposite order.
struct NamedColour {
  const wchar_t* name;
  DWORD rgb;  // 0xRRGGBB as the web writes it
};

// Names are matched exactly through m_colours, so markup must write them in lower case unless they
// come through a style declaration, which is lowered first. Example: orange 0xFFA500 becomes
// RGB(255, 165, 0). Some names, such as aqua and cyan, share a value.
const NamedColour kWebColours[] = {
    {L"aqua", 0x00FFFF},
    {L"black", 0x000000},
    {L"blue", 0x0000FF},
    {L"brown", 0xA52A2A},
    {L"cyan", 0x00FFFF},
    {L"gold", 0xFFD700},
    {L"gray", 0x808080},
    {L"green", 0x008000},
    {L"magenta", 0xFF00FF},
    {L"maroon", 0x800000},
    {L"navy", 0x000080},
    {L"olive", 0x808000},
    {L"orange", 0xFFA500},
    {L"pink", 0xFFC0CB},
    {L"purple", 0x800080},
    {L"red", 0xFF0000},
    {L"silver", 0xC0C0C0},
    {L"snow", 0xFFFAFA},
    {L"violet", 0xEE82EE},
    {L"white", 0xFFFFFF},
    {L"yellow", 0xFFFF00},
    {L"aliceblue", 0xF0F8FF},
    {L"antiquewhite", 0xFAEBD7},
    {L"aquamarine", 0x7FFFD4},
    {L"azure", 0xF0FFFF},
    {L"beige", 0xF5F5DC},
    {L"bisque", 0xFFE4C4},
    {L"blanchedalmond", 0xFFEBCD},
    {L"blueviolet", 0x8A2BE2},
    {L"burlywood", 0xDEB887},
    {L"cadetblue", 0x5F9EA0},
    {L"chartreuse", 0x7FFF00},
    {L"chocolate", 0xD2691E},
    {L"coral", 0xFF7F50},
    {L"cornflowerblue", 0x6495ED},
    {L"cornsilk", 0xFFF8DC},
    {L"crimson", 0xDC143C},
    {L"darkblue", 0x00008B},
    {L"darkcyan", 0x008B8B},
    {L"darkgoldenrod", 0xB8860B},
    {L"darkgray", 0xA9A9A9},
    {L"darkgreen", 0x006400},
    {L"darkkhaki", 0xBDB76B},
    {L"darkmagenta", 0x8B008B},
    {L"darkolivegreen", 0x556B2F},
    {L"darkorange", 0xFF8C00},
    {L"darkorchid", 0x9932CC},
    {L"darkred", 0x8B0000},
    {L"darksalmon", 0xE9967A},
    {L"darkseagreen", 0x8FBC8F},
    {L"darkslateblue", 0x483D8B},
    {L"darkslategray", 0x2F4F4F},
    {L"darkturquoise", 0x00CED1},
    {L"darkviolet", 0x9400D3},
    {L"deeppink", 0xFF1493},
    {L"deepskyblue", 0x00BFFF},
    {L"dimgray", 0x696969},
    {L"dodgerblue", 0x1E90FF},
    {L"firebrick", 0xB22222},
    {L"floralwhite", 0xFFFAF0},
    {L"forestgreen", 0x228B22},
    {L"fuchsia", 0xFF00FF},
    {L"gainsboro", 0xDCDCDC},
    {L"ghostwhite", 0xF8F8FF},
    {L"goldenrod", 0xDAA520},
    {L"greenyellow", 0xADFF2F},
    {L"honeydew", 0xF0FFF0},
    {L"hotpink", 0xFF69B4},
    {L"indianred", 0xCD5C5C},
    {L"indigo", 0x4B0082},
    {L"ivory", 0xFFFFF0},
    {L"khaki", 0xF0E68C},
    {L"lavender", 0xE6E6FA},
    {L"lavenderblush", 0xFFF0F5},
    {L"lawngreen", 0x7CFC00},
    {L"lemonchiffon", 0xFFFACD},
    {L"lightblue", 0xADD8E6},
    {L"lightcoral", 0xF08080},
    {L"lightcyan", 0xE0FFFF},
    {L"lightgoldenrodyellow", 0xFAFAD2},
    {L"lightgreen", 0x90EE90},
    {L"lightgrey", 0xD3D3D3},
    {L"lightpink", 0xFFB6C1},
    {L"lightsalmon", 0xFFA07A},
    {L"lightseagreen", 0x20B2AA},
    {L"lightskyblue", 0x87CEFA},
    {L"lightslategray", 0x778899},
    {L"lightsteelblue", 0xB0C4DE},
    {L"lightyellow", 0xFFFFE0},
    {L"lime", 0x00FF00},
    {L"limegreen", 0x32CD32},
    {L"linen", 0xFAF0E6},
    {L"mediumaquamarine", 0x66CDAA},
    {L"mediumblue", 0x0000CD},
    {L"mediumorchid", 0xBA55D3},
    {L"mediumpurple", 0x9370DB},
    {L"mediumseagreen", 0x3CB371},
    {L"mediumslateblue", 0x7B68EE},
    {L"mediumspringgreen", 0x00FA9A},
    {L"mediumturquoise", 0x48D1CC},
    {L"mediumvioletred", 0xC71585},
    {L"midnightblue", 0x191970},
    {L"mintcream", 0xF5FFFA},
    {L"mistyrose", 0xFFE4E1},
    {L"moccasin", 0xFFE4B5},
    {L"navajowhite", 0xFFDEAD},
    {L"oldlace", 0xFDF5E6},
    {L"olivedrab", 0x6B8E23},
    {L"orangered", 0xFF4500},
    {L"orchid", 0xDA70D6},
    {L"palegoldenrod", 0xEEE8AA},
    {L"palegreen", 0x98FB98},
    {L"paleturquoise", 0xAFEEEE},
    {L"palevioletred", 0xDB7093},
    {L"papayawhip", 0xFFEFD5},
    {L"peachpuff", 0xFFDAB9},
    {L"peru", 0xCD853F},
    {L"plum", 0xDDA0DD},
    {L"powderblue", 0xB0E0E6},
    {L"rosybrown", 0xBC8F8F},
    {L"royalblue", 0x4169E1},
    {L"saddlebrown", 0x8B4513},
    {L"salmon", 0xFA8072},
    {L"sandybrown", 0xF4A460},
    {L"seagreen", 0x2E8B57},
    {L"seashell", 0xFFF5EE},
    {L"sienna", 0xA0522D},
    {L"skyblue", 0x87CEEB},
    {L"slateblue", 0x6A5ACD},
    {L"slategray", 0x708090},
    {L"springgreen", 0x00FF7F},
    {L"steelblue", 0x4682B4},
    {L"tan", 0xD2B48C},
    {L"teal", 0x008080},
    {L"thistle", 0xD8BFD8},
    {L"tomato", 0xFF6347},
    {L"turquoise", 0x40E0D0},
    {L"wheat", 0xF5DEB3},
    {L"whitesmoke", 0xF5F5F5},
    {L"yellowgreen", 0x9ACD32},
};

// CSS system colour names mapped to GetSysColor indices. The constructor reads each colour once,
// so the values are those at construction. Several names share one index.
const std::pair<const wchar_t*, int> kSystemColours[] = {
    {L"activeborder", COLOR_ACTIVEBORDER},
    {L"activecaption", COLOR_ACTIVECAPTION},
    {L"appworkspace", COLOR_APPWORKSPACE},
    {L"background", COLOR_BACKGROUND},
    {L"buttonface", COLOR_BTNFACE},
    {L"buttonhighlight", COLOR_BTNHIGHLIGHT},
    {L"buttonshadow", COLOR_BTNSHADOW},
    {L"buttontext", COLOR_BTNTEXT},
    {L"captiontext", COLOR_CAPTIONTEXT},
    {L"graytext", COLOR_GRAYTEXT},
    {L"highlight", COLOR_HIGHLIGHT},
    {L"highlighttext", COLOR_HIGHLIGHTTEXT},
    {L"inactiveborder", COLOR_INACTIVEBORDER},
    {L"inactivecaption", COLOR_INACTIVECAPTION},
    {L"inactivecaptiontext", COLOR_INACTIVECAPTIONTEXT},
    {L"infobackground", COLOR_INFOBK},
    {L"infotext", COLOR_INFOTEXT},
    {L"menu", COLOR_MENU},
    {L"menutext", COLOR_MENUTEXT},
    {L"scrollbar", COLOR_SCROLLBAR},
    {L"threeddarkshadow", COLOR_3DDKSHADOW},
    {L"threedface", COLOR_BTNFACE},
    {L"threedhighlight", COLOR_BTNHIGHLIGHT},
    {L"threedlightshadow", COLOR_3DLIGHT},
    {L"threedshadow", COLOR_BTNSHADOW},
    {L"window", COLOR_WINDOW},
    {L"windowframe", COLOR_WINDOWFRAME},
    {L"windowtext", COLOR_WINDOWTEXT},
};

// Default rules, parsed by SetStyleSheet(nullptr) as a selector followed by declarations in
// braces. Tag selectors serve TAG_STYLE tags, a:link and a:hover serve links, and .class names
// serve span. Percentage sizes such as 65% scale the height in force when the rule is applied.
const wchar_t* const kBuiltInSheet =
    L"body {font-size: 10pt; color:black; font-family:Verdana}\r\n"
    L"p {font-size: 10pt; color:black; font-family:Verdana; font-weight:bold}\r\n"
    L"h1 {font-size: 14pt; color:black; font-family:Verdana; font-weight:bold}\r\n"
    L"h2 {font-size: 13pt; color:#ff9900; font-family:Verdana; font-weight:bold}\r\n"
    L"h3 {font-size: 12pt; color:#ff9900; font-family:Arial; font-weight:bold}\r\n"
    L"h4 {font-size: 10pt; color:black; font-family:Verdana; font-weight:bold}\r\n"
    L"h5 {font-size: 9pt; color:#ff9900; font-family:Verdana; font-weight:bold}\r\n"
    L"h6 {font-size: 65%; color:#626262; font-family:Verdana; font-weight:normal}\r\n"
    L"pre {font-size: 9pt; font-family:\"Courier\"; background-color:#fbedbb}\r\n"
    L"code {color:#990000; font-family:Arial}\r\n"
    L"a:link {text-decoration:none; color:blue}\r\n"
    L"a:hover {text-decoration:underline; color:blue}\r\n"
    L"sub {font-size:65%; vertical-align:bottom}\r\n"
    L"sup {font-size:65%; vertical-align:top}\r\n"
    L"big {font-size:125%}\r\n"
    L"small {font-size:75%}\r\n"
    L".cpp-comment {color:green; font-style:italic}\r\n";

// Lengths from markup are kept within what GDI coordinates and the layout's sums take.
constexpr int kMaxLength = 32767;

// Characters that may begin a name in attributes, selectors and declarations; everything before a
// name that is not one of these is skipped, so quotes, semicolons and stray punctuation never
// start a name. The < 128 test keeps iswalpha to ASCII letters.
bool IsWordStart(wchar_t c) { return (c >= L'0' && c <= L'9') || (c < 128 && iswalpha(c)) || c == L'.'; }

// Lowers ASCII letters only and passes other characters unchanged, so lookups through Lower ignore
// case for ASCII names alone.
std::wstring Lower(std::wstring text) {
  for (auto& c : text)
    if (c < 128) c = static_cast<wchar_t>(towlower(c));
  return text;
}

// Replaces every non-overlapping match in one left-to-right pass into a new string. Text produced
// by a replacement is never searched again, and the cost stays linear. With no match the text is
// left alone without a copy. Example: from "ab" and to "x" turn "abab" into "xx".
void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to) {
  if (from.empty() || text.find(from) == std::wstring::npos) return;
  std::wstring out;
  out.reserve(text.size());
  size_t start = 0;
  for (size_t at; (at = text.find(from, start)) != std::wstring::npos; start = at + from.size()) {
    out.append(text, start, at - start);
    out += to;
  }
  out.append(text, start, std::wstring::npos);
  text.swap(out);
}

// Parses with base 0, so "0x1F" is read as hex and a leading 0 as octal. Reading stops at the
// first invalid character, and an empty string gives 0.
unsigned long ReadNumber(const std::wstring& text) { return text.empty() ? 0 : wcstoul(text.c_str(), nullptr, 0); }

// Narrows any 64-bit value to -32767..32767; for example, 100000 becomes 32767.
int Clamp(long long value) { return static_cast<int>(std::clamp<long long>(value, -kMaxLength, kMaxLength)); }

// A face as a font takes it: LOGFONT holds LF_FACESIZE - 1 characters and the terminator, so a
// longer name from markup is cut when it is stored, not carried along to be cut by every font.
htmlctrl::SharedText FaceName(const std::wstring& value) {
  // LF_FACESIZE is 32, so at most 31 characters are kept.
  return htmlctrl::SharedText(value.substr(0, LF_FACESIZE - 1));
}

}  // namespace

// The disabled colour is read once here. The entity "&lt;" becomes "<<" and not "<", because
// NextToken reads "<<" as one literal "<" while a single "<" would open a tag. "&nbsp;" becomes an
// ordinary space.
HtmlMarkup::HtmlMarkup() : m_disabledColour(GetSysColor(COLOR_BTNSHADOW)) {
  m_entities = {{L"&amp;", L"&"},       {L"&bull;", L"\x2022"},   {L"&copy;", L"\x00A9"}, {L"&euro;", L"\x20AC"},
                {L"&gt;", L">"},        {L"&iquest;", L"\x00BF"}, {L"&lt;", L"<<"},       {L"&nbsp;", L" "},
                {L"&para;", L"\x00B6"}, {L"&pound;", L"\x00A3"},  {L"&quot;", L"\""},     {L"&reg;", L"\x00AE"},
                {L"&trade;", L"\x2122"}};
  // Each tag name maps to its kind and a style name. The style name labels the saved style on the
  // stack, so a closing tag restores only what a tag with the same style name opened. Because "i"
  // and "em" share "italic", </em> closes <i>. Non-container tags have an empty style name.
  const std::pair<const wchar_t*, std::pair<int, const wchar_t*>> tags[] = {
      {L"b", {TAG_BOLD, L"bold"}},
      {L"i", {TAG_ITALIC, L"italic"}},
      {L"em", {TAG_ITALIC, L"italic"}},
      {L"u", {TAG_UNDERLINE, L"underline"}},
      {L"s", {TAG_STRIKEOUT, L"strikeout"}},
      {L"strike", {TAG_STRIKEOUT, L"strikeout"}},
      {L"font", {TAG_FONT, L"font"}},
      {L"hr", {TAG_HLINE, L""}},
      {L"br", {TAG_NEWLINE, L""}},
      {L"\n", {TAG_NEWLINE, L""}},
      {L"t", {TAG_TABULATION, L""}},
      {L"\t", {TAG_TABULATION, L""}},
      {L"left", {TAG_LEFT, L"left"}},
      {L"center", {TAG_CENTER, L"center"}},
      {L"right", {TAG_RIGHT, L"right"}},
      {L"justify", {TAG_JUSTIFY, L"justify"}},
      {L"baseline", {TAG_BASELINE, L"baseline"}},
      {L"top", {TAG_TOP, L"top"}},
      {L"vcenter", {TAG_VCENTER, L"vcenter"}},
      {L"middle", {TAG_VCENTER, L"vcenter"}},
      {L"bottom", {TAG_BOTTOM, L"bottom"}},
      {L"bmp", {TAG_BITMAP, L""}},
      {L"icon", {TAG_ICON, L""}},
      {L"ilst", {TAG_IMAGELIST, L""}},
      {L"string", {TAG_STRING, L""}},
      {L"span", {TAG_SPAN, L"span"}},
      {L"a", {TAG_HYPERLINK, L"link"}},
  };
  for (const auto& tag : tags) m_tags[tag.first] = {tag.second.first, tag.second.second};
  // These tags become TAG_STYLE with the tag itself as the style name, and ApplyContainerTag also
  // uses that name as the sheet selector.
  for (const wchar_t* word :
       {L"body", L"h1", L"h2", L"h3", L"h4", L"h5", L"h6", L"code", L"pre", L"big", L"small", L"sub", L"sup"})
    m_tags[word] = {TAG_STYLE, word};
  // The 0xRRGGBB value is split into bytes because COLORREF keeps red in the low byte.
  for (const auto& colour : kWebColours)
    m_colours[colour.name] = RGB((colour.rgb >> 16) & 0xFF, (colour.rgb >> 8) & 0xFF, colour.rgb & 0xFF);
  for (const auto& colour : kSystemColours) m_colours[colour.first] = GetSysColor(colour.second);
  // Loads the built-in sheet, so a fresh object already styles headings and links.
  SetStyleSheet(nullptr);
}

// Entities are decoded before line endings are touched, and then every carriage return is dropped.
// With newlines_break, "\n" and "\t" become <br> and <t> tags. Without it they vanish and no space
// takes their place, so "a\r\nb" gives "a<br>b" in the first case and "ab" in the second.
std::wstring HtmlMarkup::PrepareText(const std::wstring& text, bool newlines_break) const {
  std::wstring out = text;
  for (const auto& entity : m_entities) ReplaceAll(out, entity.first, entity.second);
  out.erase(std::remove(out.begin(), out.end(), L'\r'), out.end());
  if (newlines_break) {
    ReplaceAll(out, L"\n", L"<br>");
    ReplaceAll(out, L"\t", L"<t>");
  } else {
    out.erase(std::remove_if(out.begin(), out.end(), [](wchar_t c) { return c == L'\n' || c == L'\t'; }), out.end());
  }
  return out;
}

// Returns the next run of text or the next tag from [pos, end) and advances pos past it; it
// returns false only when pos is already at end. A text token runs on over "<<" pairs, each giving
// one "<", and stops before a tag, which becomes the next call's token. A tag token holds the name
// up to the first space or "=", the rest after the spaces as attributes, and closing set when the
// name starts with "/".
bool HtmlMarkup::NextToken(const std::wstring& text, size_t& pos, size_t end, HtmlToken& token) {
  end = std::min(end, text.size());
  if (pos >= end) return false;
  token = HtmlToken();
  while (pos < end) {
    const size_t open = FindIn(text, L'<', pos, end);
    if (open >= end) {
      token.text.append(text, pos, end - pos);
      pos = end;
      break;
    }
    token.text.append(text, pos, open - pos);
    // A "<" that is the last character, or one that is doubled, is literal text: "a<<b" reads as
    // "a<b".
    if (open + 1 >= end || text[open + 1] == L'<') {
      token.text += L'<';
      pos = std::min(open + 2, end);
      continue;
    }
    if (!token.text.empty()) {
      pos = open;  // the tag is the next token
      return true;
    }
    const size_t close = FindIn(text, L'>', open + 1, end);
    if (close >= end) {
      // No ">" follows, so no tag follows either: every lone "<" left is an empty tag, which
      // does nothing, and "<<" a literal. Read in one go, the rest costs one pass, not one
      // search to the end for each "<".
      for (size_t i = open; i < end; ++i) {
        // Example: for "x<y" with no ">" after it, the first call returns "x" and the next returns
        // "y", dropping the lone "<".
        if (text[i] != L'<') {
          token.text += text[i];
        } else if (i + 1 < end && text[i + 1] == L'<') {
          token.text += L'<';
          ++i;
        } else if (i + 1 >= end) {
          token.text += L'<';
        }
      }
      pos = end;
      return true;
    }
    token.kind = HtmlToken::TAG;
    std::wstring tag = text.substr(open + 1, close - open - 1);
    pos = close + 1;
    const size_t name_end = FindAnyIn(tag, L" =", 0, tag.size());
    // For example, "font color=red" gives the name "font" with attributes "color=red", and "/b"
    // gives the name "b" with closing set.
    token.text = tag.substr(0, name_end);
    const size_t rest = SkipIn(tag, L' ', name_end, tag.size());
    if (rest < tag.size()) token.attributes = tag.substr(rest);
    if (!token.text.empty() && token.text[0] == L'/') {
      token.closing = true;
      token.text.erase(0, 1);
    }
    return true;
  }
  return true;
}

// Finds the next tag in [pos, end) without building any text. On success it fills tag (begin is
// the offset of "<") and leaves pos just past ">". Doubled "<" and a trailing "<" are skipped as
// text. With no complete tag left it sets pos to end and returns false, which ends loops over it.
bool ScanTag(const std::wstring& text, size_t& pos, size_t end, TagScan& tag) {
  end = std::min(end, text.size());
  while (pos < end) {
    const size_t open = FindIn(text, L'<', pos, end);
    if (open >= end) break;
    if (open + 1 >= end || text[open + 1] == L'<') {
      pos = std::min(open + 2, end);
      continue;
    }
    const size_t close = FindIn(text, L'>', open + 1, end);
    if (close >= end) break;  // no ">" ahead: no tag either
    pos = close + 1;
    // The name and the attributes are searched for within the tag: a search that ran on to the
    // next space of the text would cost every tag without attributes the rest of the text.
    const size_t name_end = FindAnyIn(text, L" =", open + 1, close);
    tag.begin = open;
    tag.name.assign(text, open + 1, name_end - open - 1);
    tag.closing = !tag.name.empty() && tag.name[0] == L'/';
    if (tag.closing) tag.name.erase(0, 1);
    const size_t rest = SkipIn(text, L' ', name_end, close);
    // The attributes are a copy of the tag's inside after the name and its spaces, or empty.
    tag.attributes = rest < close ? text.substr(rest, close - rest) : std::wstring();
    return true;
  }
  pos = end;
  return false;
}

// Lists every table, tr and td tag, opening and closing, in one pass, with [begin, end) covering
// the tag. Names are compared exactly, so only lower-case names count. A stack of unclosed tables
// links each opening table to its closing one through match. In
// "<table><tr><td><table></table></td></tr></table>", entry 3 gets match 4 and entry 0 gets match
// 7. A closing table with no open table before it gets no partner.
std::vector<TableTag> IndexTableTags(const std::wstring& text) {
  std::vector<TableTag> tags;
  std::vector<size_t> open;  // opening tables not closed yet, the innermost last
  TagScan scan;
  for (size_t pos = 0; ScanTag(text, pos, text.size(), scan);) {
    TableTag tag;
    if (scan.name == L"table")
      tag.kind = TableTag::TABLE;
    else if (scan.name == L"tr")
      tag.kind = TableTag::ROW;
    else if (scan.name == L"td")
      tag.kind = TableTag::CELL;
    else
      continue;
    tag.closing = scan.closing;
    tag.begin = scan.begin;
    tag.end = pos;
    // Attributes are kept only on opening tags. They are moved out of the scan because ScanTag
    // refills it on the next call.
    if (!scan.closing) tag.attributes = std::move(scan.attributes);
    if (tag.kind == TableTag::TABLE) {
      if (!tag.closing) {
        open.push_back(tags.size());
      } else if (!open.empty()) {
        // match gets the index the closing tag is about to take, since that tag is pushed just
        // below.
        tags[open.back()].match = tags.size();
        open.pop_back();
      }
    }
    tags.push_back(std::move(tag));
  }
  return tags;
}

// Splits attribute text into name and value pairs, in order and with duplicates kept. A name
// starts at a word-start character and runs to a space or "=". A value follows "=" (extra spaces
// and "=" are skipped) and is either quoted, running to the same quote or the end, or runs to the
// next space. "color=#336699 size=2" gives (color, #336699) and (size, 2), and a name with no "="
// gets an empty value. Names and values keep their case.
HtmlAttributes HtmlMarkup::ParseAttributes(const std::wstring& text) {
  HtmlAttributes out;
  size_t i = 0;
  const size_t n = text.size();
  while (true) {
    while (i < n && !IsWordStart(text[i])) ++i;
    if (i >= n) break;
    const size_t name_start = i;
    while (i < n && text[i] != L' ' && text[i] != L'=') ++i;
    std::wstring name = text.substr(name_start, i - name_start);
    while (i < n && text[i] == L' ') ++i;
    std::wstring value;
    if (i < n && text[i] == L'=') {
      while (i < n && (text[i] == L' ' || text[i] == L'=')) ++i;
      if (i < n && (text[i] == L'\'' || text[i] == L'"')) {
        const wchar_t quote = text[i++];
        const size_t close = text.find(quote, i);
        const size_t stop = close == std::wstring::npos ? n : close;
        value = text.substr(i, stop - i);
        i = stop == n ? n : stop + 1;
      } else {
        const size_t stop = std::min(text.find(L' ', i), n);
        value = text.substr(i, stop - i);
        i = stop;
      }
    }
    out.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

// Returns the value of the last attribute named exactly name, or empty. found, when given, tells
// an empty value apart from a missing attribute.
std::wstring HtmlMarkup::Attribute(const HtmlAttributes& attributes, const wchar_t* name, bool* found) {
  std::wstring value;
  bool seen = false;
  for (const auto& attribute : attributes)
    if (attribute.first == name) {
      value = attribute.second;
      seen = true;
    }
  if (found) *found = seen;
  return value;
}

// Accepts "#rrggbb" with exactly six hex digits, a number taken as a COLORREF as it stands (so
// "255" is red), or a name from m_colours. Anything else, including "#fff", gives fallback. Only
// the named form is swapped for the disabled colour here, and "#ff0000" becomes RGB(255, 0, 0).
COLORREF HtmlMarkup::ParseColour(const std::wstring& text, COLORREF fallback) const {
  if (text.empty()) return fallback;
  if (text[0] == L'#') {
    if (text.size() != 7) return fallback;
    for (size_t i = 1; i < 7; ++i)
      if (!iswxdigit(text[i])) return fallback;
    const unsigned long rgb = wcstoul(text.c_str() + 1, nullptr, 16);
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  }
  if (text[0] >= L'0' && text[0] <= L'9') return static_cast<COLORREF>(ReadNumber(text));
  const auto found = m_colours.find(text);
  if (found == m_colours.end()) return fallback;
  return m_enabled ? found->second : m_disabledColour;
}

// Turns a length into pixels relative to current. A percentage scales current: current 13 with
// "65%" gives (845 + 50) / 100 = 8. Otherwise the last two characters pick the unit and the digits
// before them give the count. px is taken as is, ex and em use the metrics, and in, cm, mm, pt and
// pc go through pixels_per_inch, so "10pt" at 96 per inch is 960 / 72 = 13. Every result is
// clamped to ±32767.
int HtmlMarkup::ParseLength(int current, const std::wstring& text, bool font_size, const LengthMetrics& metrics) {
  if (text.empty()) return current;
  if (text.back() == L'%') {
    // Rounded half away from zero, as MulDiv rounds, but in 64 bits: a huge value clamps
    // instead of failing as MulDiv would.
    const long long product = static_cast<long long>(current) * Clamp(_wtoi(text.c_str()));
    return Clamp((product + (product < 0 ? -50 : 50)) / 100);
  }
  std::wstring rest = text;
  bool negative = false;
  if (rest[0] == L'+' || rest[0] == L'-') {
    negative = rest[0] == L'-';
    rest.erase(0, 1);
  }
  const long long n = Clamp(_wtoi(rest.c_str()));
  const std::wstring unit = rest.size() >= 2 ? rest.substr(rest.size() - 2) : L"";
  long long value;
  if (unit == L"px") {
    value = n;
  } else if (unit == L"ex") {
    value = n * metrics.ex_height;
  } else if (unit == L"em") {
    value = n * metrics.em_height;
  } else if (unit == L"in" || unit == L"cm" || unit == L"mm" || unit == L"pt" || unit == L"pc") {
    const long long product = n * metrics.pixels_per_inch;
    if (unit == L"in")
      value = product;
    else if (unit == L"cm")
      value = static_cast<long long>(product / 2.54);
    else if (unit == L"mm")
      value = static_cast<long long>(product / 25.4);
    else if (unit == L"pt")
      value = product / 72;
    else
      value = product / 6;
  } else {
    // With no known unit the text is a plain number, read with base 0. For a font size, 1 to 7 are
    // the HTML sizes, so "2" gives 10 and both "+1" and "-1" give 8. Other plain numbers keep
    // their sign, so "-20" gives -20.
    value = std::min<unsigned long>(ReadNumber(rest), kMaxLength);
    static const int kFontSizes[] = {8, 10, 12, 14, 18, 24, 36};
    if (font_size && value >= 1 && value <= 7)
      value = kFontSizes[value - 1];
    else if (negative)
      value = -value;
    return Clamp(value);
  }
  // A sign before a length with a unit is dropped: only plain numbers take it.
  return Clamp(value);
}

// Returns 0 for normal or empty and 1 for italic or oblique; any other word keeps current.
int HtmlMarkup::ParseFontStyle(const std::wstring& word, int current) {
  if (word.empty() || word == L"normal") return 0;
  if (word == L"italic" || word == L"oblique") return 1;
  return current;
}

// Keywords give fixed weights: bolder gives FW_HEAVY (900) and lighter gives FW_THIN (100).
// Anything else is read as a number and clamped to 0..1000, so "600" stays 600, and a word that is
// not a number gives 0.
int HtmlMarkup::ParseFontWeight(const std::wstring& word, int current) {
  if (word.empty() || word == L"normal") return FW_NORMAL;
  if (word == L"bold") return FW_BOLD;
  if (word == L"bolder") return FW_HEAVY;
  if (word == L"lighter") return FW_THIN;
  (void)current;
  return std::clamp(_wtoi(word.c_str()), 0, 1000);
}

// Codes are 0 for left, 1 for center and 2 for right, the same values ApplyContainerTag sets for
// the alignment tags. An unknown word keeps current.
int HtmlMarkup::ParseTextAlign(const std::wstring& word, int current) {
  if (word.empty() || word == L"left") return 0;
  if (word == L"center") return 1;
  if (word == L"right") return 2;
  return current;
}

// Codes are 0 for top, 1 for middle, 2 for bottom and 3 for baseline, the same values the vertical
// alignment tags set. An empty value means baseline.
int HtmlMarkup::ParseVerticalAlign(const std::wstring& word, int current) {
  if (word.empty() || word == L"baseline") return 3;
  if (word == L"middle" || word == L"vcenter") return 1;
  if (word == L"top") return 0;
  if (word == L"bottom") return 2;
  return current;
}

// Transform reads these codes: 1 is upper case, 2 is lower case and 3 is capitalised.
int HtmlMarkup::ParseTextTransform(const std::wstring& word, int current) {
  if (word.empty() || word == L"none") return 0;
  if (word == L"uppercase") return 1;
  if (word == L"lowercase") return 2;
  if (word == L"capitalize") return 3;
  return current;
}

// 0 means no border, and ApplyDeclaration keeps border_width and border_style in step on it. An
// unknown word keeps current.
int HtmlMarkup::ParseBorderStyle(const std::wstring& word, int current) {
  if (word.empty() || word == L"none") return 0;
  if (word == L"solid") return 1;
  if (word == L"dotted") return 3;
  if (word == L"dashed") return 2;
  if (word == L"double") return 6;
  return current;
}

// thin and thick scale current with integer division, so a width of 4 gives 3 and 5. Other values
// go through ParseLength, so "50%" halves the width.
int HtmlMarkup::ParseBorderWidth(const std::wstring& word, int current, const LengthMetrics& metrics) {
  if (word == L"thin") return current * 75 / 100;
  if (word == L"thick") return current * 125 / 100;
  if (word == L"medium") return current;
  return ParseLength(current, word, false, metrics);
}

// Reads words split by spaces or commas. none clears underline, strikeout and overline, the other
// known words set their flag, and unknown words change nothing. A value with no words at all, such
// as "" or " , ", clears all three flags.
void HtmlMarkup::ApplyTextDecoration(const std::wstring& words, HtmlStyle& style) {
  size_t i = 0;
  bool any = false;
  while (i <= words.size()) {
    const size_t stop = std::min(words.find_first_of(L" ,", i), words.size());
    const std::wstring word = words.substr(i, stop - i);
    i = stop + 1;
    if (word.empty()) continue;
    any = true;
    if (word == L"none")
      style.underline = style.strikeout = style.overline = false;
    else if (word == L"underline")
      style.underline = true;
    else if (word == L"line-through")
      style.strikeout = true;
    else if (word == L"overline")
      style.overline = true;
  }
  if (!any) style.underline = style.strikeout = style.overline = false;
}

// capitalize lowers everything first and then raises ASCII letters at the start or after a space,
// so "hELLO wORLD" gives "Hello World". Upper and lower case go through towupper and towlower for
// every character.
std::wstring HtmlMarkup::Transform(const std::wstring& text, int transform) {
  std::wstring out = text;
  switch (transform) {
    case 1:
      for (auto& c : out) c = static_cast<wchar_t>(towupper(c));
      break;
    case 2:
    case 3:
      for (auto& c : out) c = static_cast<wchar_t>(towlower(c));
      if (transform == 3)
        for (size_t i = 0; i < out.size(); ++i)
          if ((i == 0 || out[i - 1] == L' ') && out[i] >= L'a' && out[i] <= L'z')
            out[i] = static_cast<wchar_t>(out[i] - 32);
      break;
    default:
      break;
  }
  return out;
}

// wcschr would also find the terminator when c is 0, so 0 is excluded explicitly.
bool HtmlMarkup::IsWrapChar(wchar_t c) { return wcschr(L" -.,!:;)}]?", c) != nullptr && c != 0; }

// Parses the sheet into m_sheet, mapping each lower-cased selector to its raw declaration text.
// m_sheetSource keeps a copy of the text, so the caller's buffer need not outlive the call. A
// selector runs from a word-start character to a space or "{", and its declarations run to the
// next "}" or the end. A later rule for the same selector replaces the earlier one, and parsing
// stops at a selector with no "{" after it.
void HtmlMarkup::SetStyleSheet(const wchar_t* text) {
  m_sheet.clear();
  m_sheetSource = text ? text : kBuiltInSheet;
  const std::wstring& sheet = m_sheetSource;
  const size_t n = sheet.size();
  size_t i = 0;
  while (true) {
    while (i < n && !IsWordStart(sheet[i])) ++i;
    if (i >= n) break;
    const size_t start = i;
    while (i < n && sheet[i] != L' ' && sheet[i] != L'{') ++i;
    std::wstring selector = Lower(sheet.substr(start, i - start));
    const size_t open = sheet.find(L'{', i);
    if (open == std::wstring::npos) break;
    const size_t close = sheet.find(L'}', open + 1);
    const size_t stop = close == std::wstring::npos ? n : close;
    if (!selector.empty()) m_sheet[selector] = sheet.substr(open + 1, stop - open - 1);
    i = stop == n ? n : stop + 1;
  }
}

// The returned pointer points into m_sheet and holds until the next SetStyleSheet clears it.
const std::wstring* HtmlMarkup::LookupRule(const std::wstring& selector) const {
  const auto found = m_sheet.find(Lower(selector));
  return found == m_sheet.end() ? nullptr : &found->second;
}

void HtmlMarkup::ApplyRule(const std::wstring& selector, HtmlStyle& style, const LengthMetrics& metrics) const {
  if (const std::wstring* rule = LookupRule(selector)) ApplyDeclarations(*rule, style, metrics);
}

// The declarations are lowered as a whole, values included, and then read as property: value pairs
// split by ";". A property with no ":" is skipped up to the next ";". A value in double quotes
// runs to the closing quote, ";" included; with no closing quote the value is empty and the rest
// is consumed. Trailing spaces are trimmed, so "color:black ;" gives black.
void HtmlMarkup::ApplyDeclarations(const std::wstring& declarations, HtmlStyle& style,
                                   const LengthMetrics& metrics) const {
  const std::wstring text = Lower(declarations);
  const size_t n = text.size();
  size_t i = 0;
  while (true) {
    while (i < n && !IsWordStart(text[i])) ++i;
    if (i >= n) break;
    const size_t start = i;
    while (i < n && text[i] != L' ' && text[i] != L':') ++i;
    const std::wstring property = text.substr(start, i - start);
    while (i < n && text[i] == L' ') ++i;
    if (i >= n || text[i] != L':') {
      const size_t next = text.find(L';', i);
      i = next == std::wstring::npos ? n : next + 1;
      continue;
    }
    ++i;
    while (i < n && text[i] == L' ') ++i;
    std::wstring value;
    if (i < n && text[i] == L'"') {
      const size_t close = text.find(L'"', i + 1);
      if (close != std::wstring::npos) value = text.substr(i + 1, close - i - 1);
      i = close == std::wstring::npos ? n : close + 1;
    } else {
      const size_t stop = std::min(text.find(L';', i), n);
      value = text.substr(i, stop - i);
      i = stop;
    }
    while (!value.empty() && value.back() == L' ') value.pop_back();
    ApplyDeclaration(property, value, style, metrics);
  }
}

// Applies one lower-cased property to style; unknown properties change nothing. With m_enabled
// off, colours become m_disabledColour and backgrounds become transparent whatever the value says.
void HtmlMarkup::ApplyDeclaration(const std::wstring& property, const std::wstring& value, HtmlStyle& style,
                                  const LengthMetrics& metrics) const {
  if (property == L"font-size") {
    style.font_height = ParseLength(style.font_height, value, true, metrics);
  } else if (property == L"font-family") {
    if (!value.empty()) style.font_face = FaceName(value);
  } else if (property == L"font-style") {
    style.italic = ParseFontStyle(value, style.italic) != 0;
  } else if (property == L"font-weight") {
    style.weight = ParseFontWeight(value, style.weight);
  } else if (property == L"text-align") {
    style.horizontal_align = ParseTextAlign(value, style.horizontal_align);
  } else if (property == L"text-transform") {
    style.text_transform = ParseTextTransform(value, style.text_transform);
  } else if (property == L"color") {
    style.text_colour = m_enabled ? ParseColour(value, style.text_colour) : m_disabledColour;
  } else if (property == L"background-color") {
    if (value.empty() || value == L"transparent" || !m_enabled) {
      style.background_mode = TRANSPARENT;
    } else {
      style.background_mode = OPAQUE;
      style.background_colour = ParseColour(value, style.background_colour);
    }
  } else if (property == L"text-decoration") {
    ApplyTextDecoration(value, style);
  } else if (property == L"vertical-align") {
    style.vertical_align = ParseVerticalAlign(value, style.vertical_align);
  } else if (property == L"border-color") {
    style.border_light = style.border_dark = m_enabled ? ParseColour(value, style.border_light) : m_disabledColour;
  } else if (property == L"border-width" || property == L"size") {
    style.border_width = ParseBorderWidth(value, style.border_width, metrics);
    if (style.border_width <= 0)
      style.border_style = 0;
    else if (style.border_style == 0)
      style.border_style = 1;
  } else if (property == L"border-style") {
    style.border_style = ParseBorderStyle(value, style.border_style);
    if (style.border_style != 0 && style.border_width == 0) style.border_width = 1;
  } else if (property == L"margin") {
    style.margin = ParseLength(style.margin, value, false, metrics);
  } else if (property == L"padding") {
    style.padding = ParseLength(style.padding, value, false, metrics);
  }
}

// Looks up the tag name exactly. An unknown name gives TAG_UNKNOWN and an empty style name.
int HtmlMarkup::TagKind(const std::wstring& word, std::wstring* style_name) const {
  const auto found = m_tags.find(word);
  if (found == m_tags.end()) {
    if (style_name) style_name->clear();
    return TAG_UNKNOWN;
  }
  if (style_name) *style_name = found->second.second;
  return found->second.first;
}

// Container tags change the style until their closing tag. The test relies on the declaration
// order of the TAG_ values keeping each of the three ranges contiguous.
bool HtmlMarkup::IsContainer(int kind) {
  return (kind >= TAG_BOLD && kind <= TAG_FONT) || (kind >= TAG_LEFT && kind <= TAG_BOTTOM) ||
         (kind >= TAG_STYLE && kind <= TAG_HYPERLINK);
}

// Applies the font attributes in their order, so a later duplicate wins. face is cut to a font's
// length, size is read as a font size, bkgnd acts like background-color, and style is read as
// letters.
void HtmlMarkup::ApplyFontTag(const HtmlAttributes& attributes, HtmlStyle& style, const LengthMetrics& metrics) const {
  for (const auto& attribute : attributes) {
    const std::wstring& name = attribute.first;
    const std::wstring& value = attribute.second;
    if (name == L"face") {
      if (!value.empty()) style.font_face = FaceName(value);
    } else if (name == L"size") {
      style.font_height = ParseLength(style.font_height, value, true, metrics);
    } else if (name == L"color") {
      style.text_colour = m_enabled ? ParseColour(value, style.text_colour) : m_disabledColour;
    } else if (name == L"style") {
      // The style letters b, i, u, s and o turn their flag on, or off right after "-". The sign
      // holds for one letter only, so "-bu" turns bold off and underline on. "+" switches back to
      // on.
      bool on = true;
      for (wchar_t c : value) {
        switch (c) {
          case L'b':
            style.weight = on ? FW_BOLD : FW_NORMAL;
            on = true;
            break;
          case L'i':
            style.italic = on;
            on = true;
            break;
          case L'u':
            style.underline = on;
            on = true;
            break;
          case L's':
            style.strikeout = on;
            on = true;
            break;
          case L'o':
            style.overline = on;
            on = true;
            break;
          case L'-':
            on = false;
            break;
          case L'+':
            on = true;
            break;
          default:
            break;
        }
      }
    } else if (name == L"weight") {
      style.weight = ParseFontWeight(value, style.weight);
    } else if (name == L"bkgnd") {
      if (value.empty() || value == L"transparent" || !m_enabled) {
        style.background_mode = TRANSPARENT;
      } else {
        style.background_mode = OPAQUE;
        style.background_colour = ParseColour(value, style.background_colour);
      }
    }
  }
}

// Handles an opening or closing container tag for word. An opening tag saves current on stack,
// labelled with its style name, and then changes current. A closing tag restores the saved style
// only when the innermost saved style has the same name, so in "<b><i>x</b>" the </b> changes
// nothing. Returns whether current changed.
bool HtmlMarkup::ApplyContainerTag(int kind, const std::wstring& word, bool closing, const std::wstring& attributes,
                                   HtmlStyle& current, std::vector<HtmlStyle>& stack, const LengthMetrics& metrics,
                                   int& link_counter, int hot_link) const {
  std::wstring style_name;
  // The tag is rejected, and nothing changes, unless word maps to kind and that kind is a
  // container.
  if (TagKind(word, &style_name) != kind || !IsContainer(kind)) return false;
  // The name is set before the push so that the saved copy carries the name the closing tag looks
  // for; it is cleared again before returning.
  current.tag_name = style_name;
  bool changed = false;
  if (closing) {
    if (!stack.empty() && stack.back().tag_name == style_name) {
      current = std::move(stack.back());
      stack.pop_back();
      changed = true;
    }
  } else {
    stack.push_back(current);
    changed = true;
    switch (kind) {
      case TAG_BOLD:
        // Doubles the weight up to 900: 400 becomes 800, and a second <b> gives 900.
        current.weight = std::min(current.weight * 2, 900);
        break;
      case TAG_ITALIC:
        // Italic, underline and strikeout toggle, so the same tag nested inside itself turns the
        // effect off again.
        current.italic = !current.italic;
        break;
      case TAG_UNDERLINE:
        current.underline = !current.underline;
        break;
      case TAG_STRIKEOUT:
        current.strikeout = !current.strikeout;
        break;
      case TAG_FONT:
        ApplyFontTag(ParseAttributes(attributes), current, metrics);
        break;
      case TAG_LEFT:
        current.horizontal_align = 0;
        break;
      case TAG_CENTER:
        current.horizontal_align = 1;
        break;
      case TAG_RIGHT:
        current.horizontal_align = 2;
        break;
      case TAG_JUSTIFY:
        current.horizontal_align = 3;
        break;
      case TAG_BASELINE:
        current.vertical_align = 3;
        break;
      case TAG_TOP:
        current.vertical_align = 0;
        break;
      case TAG_VCENTER:
        current.vertical_align = 1;
        break;
      case TAG_BOTTOM:
        current.vertical_align = 2;
        break;
      case TAG_STYLE:
        // word is the tag itself, for example h2, and serves as the sheet selector.
        ApplyRule(word, current, metrics);
        break;
      case TAG_SPAN:
        // "class=x" applies the ".x" rule, and each class attribute is applied in order.
        for (const auto& attribute : ParseAttributes(attributes))
          if (attribute.first == L"class") ApplyRule(L"." + attribute.second, current, metrics);
        break;
      case TAG_HYPERLINK:
        // Without href or msg the link is of kind 2 with an empty target. Otherwise the last href
        // or msg decides the kind and the target.
        current.link_kind = 2;
        current.link_target.clear();
        // The target is stored once here; the styles pushed inside the link and the hot areas of
        // its pieces share it.
        for (auto& attribute : ParseAttributes(attributes)) {
          if (attribute.first == L"href") {
            current.link_kind = 1;
            current.link_target = htmlctrl::SharedText(std::move(attribute.second));
          } else if (attribute.first == L"msg") {
            current.link_kind = 2;
            current.link_target = htmlctrl::SharedText(std::move(attribute.second));
          }
        }
        // link_counter counts the links opened across calls. The link whose number equals hot_link
        // gets the a:hover rule, and every other link gets a:link.
        ++link_counter;
        ApplyRule(link_counter == hot_link ? L"a:hover" : L"a:link", current, metrics);
        break;
      default:
        break;
    }
  }
  current.tag_name.clear();
  return changed;
}
