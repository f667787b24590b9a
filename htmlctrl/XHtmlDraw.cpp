/*
 * Draws one line of light markup into a rectangle of a DC, and holds the helpers that CXHTMLStatic
 * also uses: entity placeholders, counter tags, FONT attribute parsing, font-height steps, and
 * CXHtmlDrawLink, which opens links and sends APP: commands. Draw composes in an off-screen
 * bitmap, reading the text once. Counter tags adjust style counts, FONT and A tags change the
 * running font and colour, and each text run is measured and drawn at an advancing x; the result
 * reaches the DC in one BitBlt. The link's rectangle, target and hot state are reported back
 * through XHTMLDRAWPARAMS, which can also keep a snapshot of the background between calls until
 * Cleanup releases it.
 */
#include "XHtmlDraw.h"

#include "GdiOwners.h"
#include "LinkOpen.h"
#include "MarkupScan.h"
#include "XNamedColors.h"

#include <atomic>
#include <cwchar>

void XHTMLDRAWPARAMS::Cleanup() {
  // The bitmap back out of the DC before either goes: a selected bitmap cannot be deleted.
  if (memory_dc && old_bitmap) SelectObject(memory_dc.get(), old_bitmap);
  memory_dc.reset();
  bitmap.reset();
  old_bitmap = nullptr;
  link_target.clear();
  // shrink_to_fit also gives back the target's capacity, not just its length.
  link_target.shrink_to_fit();
}

namespace htmlctrl {

namespace {

// In the order of their names, which EntityAt relies on.
const LightEntity kEntities[] = {
    {L"&amp;", 0x0026},    {L"&bull;", 0x2022},   {L"&cent;", 0x00A2},   {L"&copy;", 0x00A9},  {L"&deg;", 0x00B0},
    {L"&euro;", 0x20AC},   {L"&frac12;", 0x00BD}, {L"&frac14;", 0x00BC}, {L"&gt;", 0x003E},    {L"&iquest;", 0x00BF},
    {L"&lt;", 0x003C},     {L"&micro;", 0x00B5},  {L"&middot;", 0x00B7}, {L"&nbsp;", 0x0020},  {L"&para;", 0x00B6},
    {L"&plusmn;", 0x00B1}, {L"&pound;", 0x00A3},  {L"&quot;", 0x0022},   {L"&reg;", 0x00AE},   {L"&sect;", 0x00A7},
    {L"&sup1;", 0x00B9},   {L"&sup2;", 0x00B2},   {L"&times;", 0x00D7},  {L"&trade;", 0x2122},
};
constexpr int kEntityCount = static_cast<int>(sizeof kEntities / sizeof kEntities[0]);

// The entity row starting at text[at], or -1. The letter after the "&" picks the rows whose
// names are compared: an "&" that no letter follows (a run of them, say) costs one look, not a
// comparison with every name.
int EntityAt(const std::wstring& text, size_t at) {
  // The caller must pass at < text.size(). Letters are compared in lower case, so "&AMP;" starts
  // its search where "&amp;" does.
  if (text[at] != L'&' || at + 1 >= text.size()) return -1;
  wchar_t letter = text[at + 1];
  if (letter >= L'A' && letter <= L'Z') letter = static_cast<wchar_t>(letter + (L'a' - L'A'));
  if (letter < L'a' || letter > L'z') return -1;
  // For "&gt;" the letter is g: rows starting with a through f are skipped, the "&gt;" row is
  // compared, and the scan would stop at the first row after g.
  for (int row = 0; row < kEntityCount; ++row) {
    const wchar_t first = kEntities[row].text[1];
    if (first < letter) continue;
    if (first > letter) break;
    if (MatchesNoCaseAt(text, at, kEntities[row].text)) return row;
  }
  return -1;
}

// One attribute word and its value (quotes removed) from position at; false at the end.
bool NextAttribute(const std::wstring& text, size_t& at, std::wstring& name, std::wstring& value) {
  while (at < text.size() && (text[at] == L' ' || text[at] == L'\t' || text[at] == L'\r' || text[at] == L'\n')) ++at;
  if (at >= text.size()) return false;
  const size_t start = at;
  while (at < text.size() && text[at] != L'=' && text[at] != L' ' && text[at] != L'\t') ++at;
  name = text.substr(start, at - start);
  value.clear();
  if (at < text.size() && text[at] == L'=') {
    ++at;
    if (at < text.size() && (text[at] == L'"' || text[at] == L'\'')) {
      const wchar_t quote = text[at++];
      const size_t end = text.find(quote, at);
      value = text.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
      at = end == std::wstring::npos ? text.size() : end + 1;
    } else {
      const size_t value_start = at;
      while (at < text.size() && text[at] != L' ' && text[at] != L'\t') ++at;
      value = text.substr(value_start, at - value_start);
    }
  }
  return true;
}

}  // namespace

int LightEntityCount() { return kEntityCount; }

// An out-of-range row falls back to row 0, so the caller always gets a valid reference.
const LightEntity& LightEntityAt(int row) { return kEntities[row >= 0 && row < kEntityCount ? row : 0]; }

std::wstring InsertEntityPlaceholders(const std::wstring& text) {
  std::wstring result;
  result.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    // A mark already in the input is dropped, so every mark in the result is followed by a code
    // written here.
    if (text[at] == kEntityMark) {
      ++at;
      continue;
    }
    const int row = EntityAt(text, at);
    if (row < 0) {
      result += text[at++];
      continue;
    }
    // Each entity becomes two characters. So "&lt;B&gt;" turns into mark, code, B, mark, code,
    // leaving no "<" for a tag scan to see.
    result += kEntityMark;
    result += static_cast<wchar_t>(kFirstEntityCode + row);
    at += wcslen(kEntities[row].text);
  }
  return result;
}

std::wstring ResolveEntityPlaceholders(const std::wstring& text) {
  std::wstring result;
  result.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] != kEntityMark) {
      result += text[at];
      continue;
    }
    // A mark at the very end has no code and is dropped. A code outside the table comes back as a
    // space.
    if (at + 1 >= text.size()) break;
    const int row = text[++at] - kFirstEntityCode;
    result += row >= 0 && row < kEntityCount ? kEntities[row].character : L' ';
  }
  return result;
}

LightFontAttributes ReadLightFontAttributes(const std::wstring& attributes) {
  LightFontAttributes font;
  std::wstring name, value;
  for (size_t at = 0; NextAttribute(attributes, at, name, value);) {
    if (_wcsicmp(name.c_str(), L"color") == 0) {
      font.has_colour = true;
      font.colour = CXNamedColors(value.c_str()).GetRGB();
    } else if (_wcsicmp(name.c_str(), L"bgcolor") == 0) {
      font.has_background = true;
      font.background = CXNamedColors(value.c_str()).GetRGB();
    } else if (_wcsicmp(name.c_str(), L"face") == 0) {
      font.has_face = true;
      font.face = value;
    } else if (_wcsicmp(name.c_str(), L"size") == 0) {
      font.has_size = true;
      // Sizes are small numbers; a huge one must not overflow the font height.
      const int size = _wtoi(value.c_str());
      // With size=3 the result is 3, and with size=5000 it is 100.
      font.size = size > 100 ? 100 : size < -100 ? -100 : size;
    }
  }
  return font;
}

bool StartsNoCase(const std::wstring& text, size_t at, const wchar_t* literal) {
  const size_t length = wcslen(literal);
  // Requires at <= text.size(); the unsigned subtraction relies on it.
  return text.size() - at >= length && _wcsnicmp(text.c_str() + at, literal, length) == 0;
}

void DecreaseCounter(int& counter) {
  // Counts never drop below zero. So in "</B><B>x" the stray close does nothing and x is bold.
  if (counter > 0) --counter;
}

LOGFONTW StyledFont(const LOGFONTW& base, bool bold, bool italic, bool underline, bool strike) {
  LOGFONTW look = base;
  // Any nonzero count turns the style on. The weight is replaced outright, so a base weight other
  // than FW_NORMAL or FW_BOLD is not kept.
  look.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  look.lfItalic = italic ? TRUE : FALSE;
  look.lfUnderline = underline ? TRUE : FALSE;
  look.lfStrikeOut = strike ? TRUE : FALSE;
  return look;
}

void ChangeFontHeight(LOGFONTW& font, int step) {
  // A positive step grows the height whatever its sign: -12 with step 2 becomes -14, and 12
  // becomes 14. Both are then held within -300 through 300.
  if (font.lfHeight <= 0)
    font.lfHeight -= step;
  else
    font.lfHeight += step;
  font.lfHeight = font.lfHeight > 300 ? 300 : font.lfHeight < -300 ? -300 : font.lfHeight;
}

bool ConsumeCounterTag(const std::wstring& text, size_t& at, const CounterTag* tags, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // The first matching literal in array order wins, and at moves past the whole literal, closing
    // ">" included.
    if (!StartsNoCase(text, at, tags[i].text)) continue;
    if (tags[i].step > 0)
      ++*tags[i].counter;
    else
      DecreaseCounter(*tags[i].counter);
    at += wcslen(tags[i].text);
    return true;
  }
  return false;
}

void SetFaceName(LOGFONTW& font, const std::wstring& face) {
  // Long names are cut to LF_FACESIZE - 1 characters, so the terminator always fits.
  const size_t length = face.size() < LF_FACESIZE - 1 ? face.size() : LF_FACESIZE - 1;
  wmemcpy(font.lfFaceName, face.data(), length);
  font.lfFaceName[length] = L'\0';
}

CXHtmlDrawLink::CXHtmlDrawLink() = default;

CXHtmlDrawLink::~CXHtmlDrawLink() = default;

void CXHtmlDrawLink::AddAppCommand(HWND window, UINT message, WPARAM wparam, const std::wstring& name) {
  m_commands.push_back(AppCommand{window, message, wparam, name});
}

BOOL CXHtmlDrawLink::GotoURL(const wchar_t* url, LPARAM lparam) {
  // APP: targets, with or without a leading quote, go to the command table with the caller's
  // lParam. Anything else goes to OpenHyperlink, whose result is turned into TRUE or FALSE by the
  // comparison.
  if (!url || !*url) return FALSE;
  if (_wcsnicmp(url, L"APP:", 4) == 0) return ProcessAppCommand(url + 4, lparam);
  if (_wcsnicmp(url, L"\"APP:", 5) == 0) return ProcessAppCommand(url + 5, lparam);
  return OpenHyperlink(url, HKEY_CLASSES_ROOT) > 32;
}

BOOL CXHtmlDrawLink::ProcessAppCommand(const wchar_t* name, LPARAM lparam) {
  if (!name) return FALSE;
  std::wstring command(name);
  // For the text "APP:About", or the same text in quotes, the name comes out as About.
  if (!command.empty() && command.front() == L'"') command.erase(0, 1);
  if (!command.empty() && command.back() == L'"') command.pop_back();
  if (command.empty()) return FALSE;
  for (const AppCommand& entry : m_commands) {
    // Names match without case, and entries whose window no longer exists are passed over. Only
    // the first live match gets the message, with its own message and wParam and the caller's
    // lParam.
    if (_wcsicmp(entry.name.c_str(), command.c_str()) != 0 || !IsWindow(entry.window)) continue;
    SendMessageW(entry.window, entry.message, entry.wparam, lparam);
    return TRUE;
  }
  return FALSE;
}

}  // namespace htmlctrl

using namespace htmlctrl;

namespace {

// Only one Draw at a time in the process: a paint inside a paint returns at once.
std::atomic<bool> g_drawing{false};

class BusyFlag {
 public:
  // exchange returns the earlier value, so only the caller that finds the flag clear owns it.
  BusyFlag() : m_acquired(!g_drawing.exchange(true)) {}
  ~BusyFlag() {
    // A refused inner call leaves the flag alone, so the outer Draw keeps holding it.
    if (m_acquired) g_drawing = false;
  }
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;
  bool acquired() const { return m_acquired; }

 private:
  bool m_acquired;
};

}  // namespace

int CXHtmlDraw::Draw(HDC dc, const wchar_t* text, XHTMLDRAWPARAMS* params, BOOL hot_link) {
  // The flag is held for the whole call and released when Draw returns, on any path.
  BusyFlag busy;
  if (!busy.acquired() || !dc || !text || !params || !*text) return 0;
  HWND window = WindowFromDC(dc);
  // A DC whose window is missing or hidden draws nothing, as does an empty clip area.
  if (!window || !IsWindowVisible(window)) return 0;
  RECT clip;
  if (GetClipBox(dc, &clip) == NULLREGION || GetClipBox(dc, &clip) == ERROR) return 0;
  const RECT rect = params->rect;
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0 || !IsSaneBitmapSize(width, height)) return 0;

  const COLORREF background =
      params->background_colour == CLR_INVALID ? GetSysColor(COLOR_WINDOW) : params->background_colour;
  const COLORREF text_colour = params->text_colour == CLR_INVALID ? GetSysColor(COLOR_WINDOWTEXT) : params->text_colour;
  MemoryDC work(CreateCompatibleDC(dc));
  Bitmap work_bitmap(CreateCompatibleBitmap(dc, width, height));
  if (!work || !work_bitmap) return 0;
  Selection work_selected(work.get(), work_bitmap.get());
  RECT all = {0, 0, width, height};
  // On the first call, with background_copy set, the picture under the rectangle is saved in
  // params. Every later call starts from that saved picture instead of its own earlier output,
  // until Cleanup drops it.
  if (params->background_copy) {
    if (!params->memory_dc) {
      params->memory_dc.reset(CreateCompatibleDC(dc));
      params->bitmap.reset(CreateCompatibleBitmap(dc, width, height));
      if (params->memory_dc && params->bitmap) {
        params->old_bitmap = SelectObject(params->memory_dc.get(), params->bitmap.get());
        BitBlt(params->memory_dc.get(), 0, 0, width, height, dc, rect.left, rect.top, SRCCOPY);
      }
    }
    BitBlt(work.get(), 0, 0, width, height, params->memory_dc.get(), 0, 0, SRCCOPY);
  } else {
    Brush fill(CreateSolidBrush(background));
    FillRect(work.get(), &all, fill.get());
  }

  // Link results are reset on every call; when there is no link, they keep the values set here.
  params->link_rect = rect;
  params->link_drawn = 0;
  params->link_hot = 0;
  params->right_x = 0;
  params->link_target.clear();

  LOGFONTW base = {};
  if (params->own_font) {
    base = params->font;
  } else {
    HGDIOBJ current = GetCurrentObject(dc, OBJ_FONT);
    if (!current || !GetObjectW(current, sizeof base, &base))
      GetObjectW(GetStockObject(SYSTEM_FONT), sizeof base, &base);
  }
  LOGFONTW font = base;
  std::wstring source(text);
  // Text beyond kMaxText characters is not read.
  if (source.size() > kMaxText) source.resize(kMaxText);
  const std::wstring marked = InsertEntityPlaceholders(source);

  // Counts start from params, so a closing tag can turn off a style that the params turned on.
  int bold = params->bold, italic = params->italic, underline = params->underline, strike = params->strike_out;
  int sub = 0, sup = 0;
  COLORREF colour = text_colour, back = background;
  bool in_link = false;
  int x = 0;
  // The same format, with DT_END_ELLIPSIS added when asked, is used for measuring links and for
  // drawing every piece.
  UINT format = params->format | (params->end_ellipsis ? DT_END_ELLIPSIS : 0);
  const int old_mode = GetBkMode(work.get());

  const CounterTag counters[] = {{L"<B>", &bold, 1},     {L"</B>", &bold, -1},    {L"<I>", &italic, 1},
                                 {L"</I>", &italic, -1}, {L"<U>", &underline, 1}, {L"</U>", &underline, -1},
                                 {L"<S>", &strike, 1},   {L"</S>", &strike, -1},  {L"<SUB>", &sub, 1},
                                 {L"</SUB>", &sub, -1},  {L"<SUP>", &sup, 1},     {L"</SUP>", &sup, -1}};

  // A tag ends at the next ">"; one without it reads no further than the text's end, once.
  ForwardFinder tag_end(marked, L'>');
  // Where an "<A" was found with neither a ">" nor "HREF=" after it: no later one has either.
  size_t no_link_after = std::wstring::npos;
  for (size_t at = 0; at < marked.size();) {
    if (marked[at] == L'<') {
      if (ConsumeCounterTag(marked, at, counters)) continue;
      if (StartsNoCase(marked, at, L"<BIG>") || StartsNoCase(marked, at, L"</SMALL>")) {
        // Here each tag steps the height by two units.
        ChangeFontHeight(font, 2);
        at = tag_end.From(at) + 1;
        continue;
      }
      if (StartsNoCase(marked, at, L"</BIG>") || StartsNoCase(marked, at, L"<SMALL>")) {
        ChangeFontHeight(font, -2);
        at = tag_end.From(at) + 1;
        continue;
      }
      if (StartsNoCase(marked, at, L"<FONT")) {
        const size_t close = tag_end.From(at);
        // A "<FONT" with no ">" consumes only its five letters; the text after it is drawn as
        // text.
        if (close >= marked.size()) {
          at += 5;
          continue;
        }
        const LightFontAttributes attributes = ReadLightFontAttributes(marked.substr(at + 5, close - at - 5));
        // When forced_colour is set, a FONT tag cannot change the text colour; it can still change
        // the background, face and size.
        if (attributes.has_colour && !params->forced_colour) colour = attributes.colour;
        if (attributes.has_background) back = attributes.background;
        if (attributes.has_face) SetFaceName(font, attributes.face);
        if (attributes.has_size) ChangeFontHeight(font, -attributes.size);
        at = close + 1;
        continue;
      }
      if (StartsNoCase(marked, at, L"</FONT>")) {
        // Not nested: one </FONT> restores the base font and both colours, however many FONT tags
        // are open.
        font = base;
        colour = text_colour;
        back = background;
        at += 7;
        continue;
      }
      if (StartsNoCase(marked, at, L"</A>")) {
        at += 4;
        if (!in_link) continue;
        // The link's right edge, in the DC's coordinates, is where drawing has reached.
        params->link_rect.right = rect.left + x;
        params->link_drawn = 1;
        if (hot_link) DecreaseCounter(underline);
        font = base;
        colour = text_colour;
        back = background;
        in_link = false;
        continue;
      }
      if (StartsNoCase(marked, at, L"<A")) {
        const size_t close = tag_end.From(at);
        // An earlier "<A" found neither ">" nor "HREF=" in the rest of the text. Any later tag is
        // a tail of that rest, so it has neither either.
        if (no_link_after < at) {
          at += 2;
          continue;
        }
        const std::wstring tag = marked.substr(at, close - at);
        const wchar_t* href = FindNoCase(tag.c_str(), L"HREF=");
        if (!href) {
          if (close >= marked.size()) no_link_after = at;
          at += 2;
          continue;
        }
        // The target is everything after "HREF=" up to the ">", with one pair of surrounding
        // quotes trimmed and entities resolved. A later link replaces an earlier one's target.
        std::wstring target(href + 5);
        if (!target.empty() && target.front() == L'"') target.erase(0, 1);
        if (!target.empty() && target.back() == L'"') target.pop_back();
        params->link_target = ResolveEntityPlaceholders(target);
        // The link returns to the base face and height but keeps the current bold, italic and
        // strike counts.
        wmemcpy(font.lfFaceName, base.lfFaceName, LF_FACESIZE);
        font.lfFaceName[LF_FACESIZE - 1] = L'\0';
        font.lfHeight = base.lfHeight;
        back = background;
        colour = params->link_colour;
        params->link_rect.left = rect.left + x;
        in_link = true;
        // Only a hot link gets the extra underline, which its </A> takes back.
        if (hot_link) {
          ++underline;
          params->link_hot = 1;
        }
        at = close < marked.size() ? close + 1 : marked.size();
        continue;
      }
    }
    // Text up to the next tag; a "<" that starts no tag is one character of text.
    const size_t end = FindIn(marked, L'<', at + 1, marked.size());
    const std::wstring piece = ResolveEntityPlaceholders(marked.substr(at, end - at));
    at = end;
    if (piece.empty()) continue;

    const LOGFONTW look = StyledFont(font, bold, italic, underline, strike);
    Font piece_font(CreateFontIndirectW(&look));
    Selection font_selected(work.get(),
                            piece_font ? static_cast<HGDIOBJ>(piece_font.get()) : GetStockObject(SYSTEM_FONT));
    SetTextColor(work.get(), colour);
    if (params->text_background_colour == CLR_INVALID) {
      SetBkMode(work.get(), TRANSPARENT);
    } else {
      SetBkMode(work.get(), OPAQUE);
      SetBkColor(work.get(), params->text_background_colour);
    }
    SIZE extent = {0, 0};
    CountMeasured(piece.size());
    GetTextExtentPoint32W(work.get(), piece.c_str(), static_cast<int>(piece.size()), &extent);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(work.get(), &metrics);
    // With no text background, a FONT bgcolor is drawn as a fill behind the piece. For x 10, a
    // width of 40, italic and a TrueType font, the fill runs from 10 to 53, held within the
    // bitmap.
    if (back != background && params->text_background_colour == CLR_INVALID) {
      int right = x + extent.cx + 1 + (italic ? 2 : 0) + ((metrics.tmPitchAndFamily & TMPF_TRUETYPE) ? 0 : 2);
      if (right > width) right = width;
      RECT fill_rect = {x, 0, right, height};
      Brush fill(CreateSolidBrush(back));
      FillRect(work.get(), &fill_rect, fill.get());
    }
    RECT piece_rect = {x, 0, width, height};
    // Subscripts move down, and superscripts up, by half the ascent of the piece's font.
    const int shift = metrics.tmAscent / 2;
    if (sub) OffsetRect(&piece_rect, 0, shift);
    if (sup) OffsetRect(&piece_rect, 0, -shift);
    if (in_link) {
      RECT measured = piece_rect;
      // The link's height is measured with DT_CALCRECT. Under DT_VCENTER, a height of 20 and a
      // link 14 high place its top at 3, offset by rect.top.
      DrawTextW(work.get(), piece.c_str(), static_cast<int>(piece.size()), &measured, format | DT_CALCRECT);
      const int link_height = measured.bottom - measured.top;
      const int top = (format & DT_VCENTER) ? (height - link_height) / 2 : 0;
      params->link_rect.top = rect.top + (top > 0 ? top : 0);
      params->link_rect.bottom = params->link_rect.top + link_height;
    }
    DrawTextW(work.get(), piece.c_str(), static_cast<int>(piece.size()), &piece_rect, format);
    // x advances by the measured extent, not by what DrawTextW reports, so the next piece starts
    // where this one's text ends.
    x += extent.cx;
  }
  SetBkMode(work.get(), old_mode);
  // Reported in the DC's coordinates: where the drawn text ends.
  params->right_x = rect.left + x;
  BitBlt(dc, rect.left, rect.top, width, height, work.get(), 0, 0, SRCCOPY);
  return 0;
}

int CXHtmlDraw::GetPlainText(const wchar_t* text, wchar_t* out, int out_size) {
  // The buffer is emptied first, so any early return leaves a terminated string.
  if (out && out_size > 0) out[0] = L'\0';
  if (!text) return 0;
  const std::wstring plain = GetPlainText(std::wstring(text));
  // With no buffer, the result is the length needed, without the terminator.
  if (!out) return static_cast<int>(plain.size());
  if (out_size <= 0) return 0;
  // Copies at most out_size - 1 characters: plain "Hello" into 5 slots gives "Hell", and into 10
  // slots gives all 5 letters.
  const size_t length = plain.size() < static_cast<size_t>(out_size) ? plain.size() : static_cast<size_t>(out_size) - 1;
  wmemcpy(out, plain.data(), length);
  out[length] = L'\0';
  return static_cast<int>(length);
}

std::wstring CXHtmlDraw::GetPlainText(const std::wstring& text) {
  // Text with no "<" and no "&" has nothing to strip and is returned unchanged.
  if (text.find_first_of(L"<&") == std::wstring::npos) return text;
  // Tags first, so that escaped brackets decoded afterwards stay text.
  std::wstring stripped;
  stripped.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    if (text[at] != L'<') {
      stripped += text[at++];
      continue;
    }
    const size_t close = FindIn(text, L'>', at, text.size());
    // A "<" without a matching ">" drops the rest of the text.
    if (close >= text.size()) break;
    at = close + 1;
  }
  std::wstring plain;
  plain.reserve(stripped.size());
  for (size_t at = 0; at < stripped.size();) {
    // Entities are decoded straight to characters here, with no placeholders: "&lt;B&gt;" comes
    // out as the text <B>.
    const int row = EntityAt(stripped, at);
    if (row < 0) {
      plain += stripped[at++];
      continue;
    }
    plain += LightEntityAt(row).character;
    at += wcslen(LightEntityAt(row).text);
  }
  return plain;
}
