/*
 * Subclasses a Windows static control and paints its window text as light markup spread over
 * several wrapped lines, between optional left and right margins. Paint keeps a memory-DC bitmap
 * that is rebuilt only while m_needsRedraw is set. That flag is set by text, font, size and colour
 * changes. Render walks the markup, turns each word into a Piece through place, and hands each
 * finished line to FlushLine. FlushLine draws the line and records each link's rectangle and
 * target in the parallel m_linkRects and m_linkTargets vectors, adding a tooltip for each link
 * whose id is its index plus one. Mouse messages read those vectors to show the hand cursor and to
 * open a clicked link through m_links. Every message reaches OnMessage through SubclassProc, which
 * carries this object as reference data, so SubclassWindow must succeed before the control is
 * used.
 */
#include "XHTMLStatic.h"

#include "MarkupScan.h"
#include "XNamedColors.h"

#include <commctrl.h>

#include <cwchar>

using namespace htmlctrl;

namespace {

constexpr UINT_PTR kSubclassId = 0x58485354;  // "XHST"
constexpr COLORREF kLinkColour = RGB(0, 0, 255);

}  // namespace

// One word (or space) of a line, laid out before the line is drawn so that a centred line
// can be placed as a whole.
struct CXHTMLStatic::Piece {
  // The word or the single space, with entities already resolved, so it is drawn exactly as
  // stored.
  std::wstring text;
  // The styled font, with bold, italic, underline and strike applied, used both to measure the
  // piece in place and to draw it in FlushLine.
  LOGFONTW font;
  COLORREF colour;
  COLORREF background;  // CLR_INVALID: transparent
  int shift;            // down for subscript, up (negative) for superscript
  // Extent measured in place; FlushLine sums these for centring and uses each one for the piece's
  // link rectangle.
  int width;
  SharedText target;  // of the link the piece belongs to, shared with its other pieces; empty outside links
};

// Reset fills the colours from the system, since the members have no initialisers for them.
CXHTMLStatic::CXHTMLStatic() { Reset(); }

CXHTMLStatic::~CXHTMLStatic() {
  // The subclass comes off first, so no message can reach this object while it is being torn down.
  if (m_window && IsWindow(m_window)) RemoveWindowSubclass(m_window, SubclassProc, kSubclassId);
  if (m_tooltip && IsWindow(m_tooltip)) DestroyWindow(m_tooltip);
  Reset();
  // The cache bitmap is put back out of the memory DC before the members that own them are
  // destroyed.
  if (m_cache && m_cacheOld) SelectObject(m_cache.get(), m_cacheOld);
}

// Leaves the font, the subclass and the rule width as they are.
void CXHTMLStatic::Reset() {
  m_background = GetSysColor(COLOR_WINDOW);
  m_textColour = GetSysColor(COLOR_WINDOWTEXT);
  m_leftMargin = m_rightMargin = 0;
  ClearLinks();
  m_links.ClearAppCommands();
  m_needsRedraw = true;
}

// Tooltip ids were given as index plus one in FlushLine, so each link i is removed by id i + 1.
// This must happen before the vectors are cleared, because their size gives the count.
void CXHTMLStatic::ClearLinks() {
  if (m_tooltip && IsWindow(m_tooltip)) {
    for (size_t i = 0; i < m_linkRects.size(); ++i) {
      TOOLINFOW tool = {};
      tool.cbSize = sizeof tool;
      tool.hwnd = m_window;
      tool.uId = i + 1;
      SendMessageW(m_tooltip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
  }
  m_linkRects.clear();
  m_linkTargets.clear();
}

// WS_CHILD is always added, and the id travels in the HMENU argument as a child window id.
BOOL CXHTMLStatic::Create(const wchar_t* text, DWORD style, const RECT& rect, HWND parent, UINT id, DWORD ex_style) {
  HWND made = CreateWindowExW(ex_style, L"STATIC", text, style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                              rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                              GetModuleHandleW(nullptr), nullptr);
  if (!made) return FALSE;
  // If the window cannot be taken over, it is destroyed, so the caller never holds a static that
  // this object does not drive.
  if (!SubclassWindow(made)) {
    DestroyWindow(made);
    return FALSE;
  }
  return TRUE;
}

BOOL CXHTMLStatic::SubclassWindow(HWND window) {
  // One object drives at most one control; a second call fails while a window is held.
  if (!window || m_window) return FALSE;
  // Passing this as reference data is what lets SubclassProc find the object again.
  if (!SetWindowSubclass(window, SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this))) return FALSE;
  m_window = window;
  // Without SS_NOTIFY a static lets mouse input fall through to its parent, so no link could be
  // hovered or clicked.
  SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) | SS_NOTIFY);
  // If this fails, m_tooltip stays null and every tooltip step is skipped, because each checks the
  // handle first.
  m_tooltip =
      CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr, GetModuleHandleW(nullptr), nullptr);
  m_needsRedraw = true;
  return TRUE;
}

void CXHTMLStatic::SetWindowText(const wchar_t* text) {
  if (!m_window) return;
  m_needsRedraw = true;
  ::SetWindowTextW(m_window, text ? text : L"");
  // Painting happens at once, inside this call, because of RDW_UPDATENOW.
  RedrawWindow(m_window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

COLORREF CXHTMLStatic::SetBkColor(COLORREF colour) {
  const COLORREF old = m_background;
  // A value carrying CXNamedColors::kSystemColour names a system colour by its low byte, which
  // GetSysColor resolves now. So the stored colour and the value returned later are always plain
  // RGB.
  m_background = (colour & CXNamedColors::kSystemColour) ? GetSysColor(static_cast<int>(colour & 0xFF)) : colour;
  m_needsRedraw = true;
  return old;
}

// The name is resolved by CXNamedColors, and its result goes through the same system-colour check.
COLORREF CXHTMLStatic::SetBkColor(const wchar_t* name) { return SetBkColor(CXNamedColors(name).GetRGB()); }

COLORREF CXHTMLStatic::SetTextColor(COLORREF colour) {
  const COLORREF old = m_textColour;
  m_textColour = (colour & CXNamedColors::kSystemColour) ? GetSysColor(static_cast<int>(colour & 0xFF)) : colour;
  m_needsRedraw = true;
  return old;
}

COLORREF CXHTMLStatic::SetTextColor(const wchar_t* name) { return SetTextColor(CXNamedColors(name).GetRGB()); }

void CXHTMLStatic::AddAppCommand(HWND window, UINT message, WPARAM wparam, const std::wstring& name) {
  m_links.AddAppCommand(window, message, wparam, name);
}

// Rectangles come from the last Render in client coordinates, because the cache is drawn at 0,0.
// Where rectangles overlap, the earliest link wins.
int CXHTMLStatic::LinkAt(POINT client) const {
  for (size_t i = 0; i < m_linkRects.size(); ++i)
    if (PtInRect(&m_linkRects[i], client)) return static_cast<int>(i);
  return -1;
}

BOOL CXHTMLStatic::OpenLink(int index) {
  if (index < 0 || static_cast<size_t>(index) >= m_linkTargets.size()) return FALSE;
  // The copy shares the target's characters, so they stay alive even if the command sent below
  // leads to a repaint that clears m_linkTargets. A target emptied at the end of Render gives an
  // empty string, which GotoURL refuses.
  const SharedText target = m_linkTargets[static_cast<size_t>(index)];
  return m_links.GotoURL(target.c_str(), 0);
}

LRESULT CALLBACK CXHTMLStatic::SubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                            DWORD_PTR data) {
  // The pointer is the one SubclassWindow registered.
  auto* self = reinterpret_cast<CXHTMLStatic*>(data);
  try {
    return self->OnMessage(message, wparam, lparam);
  } catch (...) {
    // Nothing may unwind through the system's dispatcher; the control just stays undrawn.
    return DefSubclassProc(window, message, wparam, lparam);
  }
}

LRESULT CXHTMLStatic::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND window = m_window;
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // EndPaint is called even when no DC was returned, to balance BeginPaint.
      HDC dc = BeginPaint(window, &paint);
      if (dc) Paint(dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      // Draws into the caller's DC, with the same cache rules as WM_PAINT.
      Paint(reinterpret_cast<HDC>(wparam));
      return 0;
    case WM_ERASEBKGND:
      // Paint fills or copies the whole client area itself, so the erase is reported as done and
      // no separate fill flickers or covers the picture a transparent control shows.
      return 1;
    case WM_SETTEXT:
      // Stored without the static's own repaint, which would paint over a transparent
      // control's background before the next paint reads it.
      m_needsRedraw = true;
      return DefWindowProcW(window, message, wparam, lparam);
    // Both change the layout, so the next paint rebuilds the cache; the message still goes on to
    // the static.
    case WM_SETFONT:
    case WM_SIZE:
      m_needsRedraw = true;
      break;
    case WM_MOUSEMOVE: {
      if (IsWindowVisible(window) && !m_linkRects.empty()) {
        // The coordinates are cast through short so that positions left of or above the client
        // area stay negative.
        const POINT point = {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
        if (NeedsHand(point)) {
          HCURSOR previous = SetCursor(m_links.GetHandCursor());
          // The cursor is saved only when the mouse first enters a link, so leaving restores the
          // one shown before the first hand, not an earlier hand.
          if (!m_overLink) m_replacedCursor = previous;
          m_overLink = true;
        } else if (m_overLink) {
          if (m_replacedCursor) SetCursor(m_replacedCursor);
          m_overLink = false;
        }
      }
      break;
    }
    case WM_SETCURSOR:
      // Returning TRUE stops the default handling from putting the class cursor back over the
      // hand.
      if (m_overLink) return TRUE;
      break;
    case WM_LBUTTONDOWN: {
      // The click that the control reports as STN_CLICKED.
      const POINT point = {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
      // The hit test uses the rectangles of the last paint.
      const int link = LinkAt(point);
      if (link >= 0) OpenLink(link);
      break;
    }
    case WM_DESTROY:
      // The tooltip goes while its owner still exists, and the null handle keeps the destructor
      // and ClearLinks from using it again.
      if (m_tooltip && IsWindow(m_tooltip)) DestroyWindow(m_tooltip);
      m_tooltip = nullptr;
      break;
    case WM_NCDESTROY: {
      // WM_NCDESTROY is the last message a window gets. With the subclass removed and m_window
      // null, the destructor has nothing left to undo.
      RemoveWindowSubclass(window, SubclassProc, kSubclassId);
      m_window = nullptr;
      return DefSubclassProc(window, message, wparam, lparam);
    }
    default:
      break;
  }
  return DefSubclassProc(window, message, wparam, lparam);
}

void CXHTMLStatic::Paint(HDC dc) {
  RECT client;
  GetClientRect(m_window, &client);
  const int width = client.right, height = client.bottom;
  // Client sizes that IsSaneBitmapSize rejects paint nothing at all.
  if (!IsSaneBitmapSize(width, height)) return;
  // While nothing has changed, the cached picture is copied and no layout or link bookkeeping
  // runs.
  if (!m_needsRedraw && m_cache) {
    BitBlt(dc, 0, 0, width, height, m_cache.get(), 0, 0, SRCCOPY);
    return;
  }
  // The previous bitmap is taken out of the old DC before that DC and bitmap are replaced.
  if (m_cache && m_cacheOld) SelectObject(m_cache.get(), m_cacheOld);
  m_cacheOld = nullptr;
  m_cache.reset(CreateCompatibleDC(dc));
  m_cacheBitmap.reset(CreateCompatibleBitmap(dc, width, height));
  if (!m_cache || !m_cacheBitmap) return;
  m_cacheOld = SelectObject(m_cache.get(), m_cacheBitmap.get());
  // The cache starts from the picture under the control, which a transparent one keeps.
  BitBlt(m_cache.get(), 0, 0, width, height, dc, 0, 0, SRCCOPY);
  // The flag is cleared before Render, so a change made while Render runs will be seen on the next
  // paint.
  m_needsRedraw = false;
  // Links are rebuilt from scratch by Render, so the old rectangles, targets and tooltips must go
  // first.
  ClearLinks();
  Render(m_cache.get(), client);
  BitBlt(dc, 0, 0, width, height, m_cache.get(), 0, 0, SRCCOPY);
}

void CXHTMLStatic::FlushLine(HDC dc, std::vector<Piece>& line, int left, int right, int& y, int line_height,
                             bool centred) {
  int total = 0;
  for (const Piece& piece : line) total += piece.width;
  // With left 0, right 200 and pieces 120 wide in total, a centred line starts at x = 40.
  int x = centred ? left + (right - left - total) / 2 : left;
  bool continues_link = false;
  const SharedText* previous_target = nullptr;
  for (const Piece& piece : line) {
    // A piece continues the previous link only if the previous piece was in a link with an equal
    // target. Pieces of one link share one value, so the test is a pointer comparison. Because
    // this flag starts false on every line, a link that wraps gets a new rectangle and a new entry
    // in m_linkTargets, sharing the same value.
    continues_link = continues_link && previous_target && *previous_target == piece.target;
    Font font(CreateFontIndirectW(&piece.font));
    Selection selected(dc, font ? static_cast<HGDIOBJ>(font.get()) : GetStockObject(SYSTEM_FONT));
    ::SetTextColor(dc, piece.colour);
    if (piece.background == CLR_INVALID) {
      SetBkMode(dc, TRANSPARENT);
    } else {
      SetBkMode(dc, OPAQUE);
      ::SetBkColor(dc, piece.background);
    }
    TextOutW(dc, x, y + piece.shift, piece.text.c_str(), static_cast<int>(piece.text.size()));
    // The tooltip of the link just extended has id m_linkRects.size(), which is its index plus
    // one, and is moved to cover the widened rectangle.
    if (!piece.target.empty() && continues_link) {
      m_linkRects.back().right = x + piece.width;  // the next word of the same link
      if (m_tooltipsOn && m_tooltip) {
        TOOLINFOW tool = {};
        tool.cbSize = sizeof tool;
        tool.hwnd = m_window;
        tool.uId = m_linkRects.size();
        tool.rect = m_linkRects.back();
        SendMessageW(m_tooltip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
      }
    } else if (!piece.target.empty()) {
      // The rectangle spans the full line height, even for a shifted piece, so the hot area is the
      // same for every piece on the line.
      const RECT area = {x, y, x + piece.width, y + line_height};
      m_linkRects.push_back(area);
      m_linkTargets.push_back(piece.target);
      // Targets starting with APP:, with or without a leading quote, are commands handled by
      // m_links. They get no tooltip.
      const bool app =
          _wcsnicmp(piece.target.c_str(), L"APP:", 4) == 0 || _wcsnicmp(piece.target.c_str(), L"\"APP:", 5) == 0;
      if (m_tooltipsOn && m_tooltip && !app) {
        TOOLINFOW tool = {};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_SUBCLASS;
        tool.hwnd = m_window;
        tool.uId = m_linkRects.size();
        tool.rect = area;
        tool.lpszText = const_cast<wchar_t*>(m_linkTargets.back().c_str());
        SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
      }
    }
    continues_link = !piece.target.empty();
    previous_target = &piece.target;
    x += piece.width;
  }
  // The line is emptied and y moves down by the tallest piece's height, ready for the next line.
  line.clear();
  y += line_height;
}

void CXHTMLStatic::Render(HDC dc, const RECT& client) {
  const int length = GetWindowTextLengthW(m_window);
  // One extra character leaves room for the terminator, and the string is then cut to the length
  // GetWindowTextW reports.
  std::wstring text(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(m_window, &text[0], length + 1)));
  // Escaped characters become placeholders, so an escaped "<" is never taken for the start of a
  // tag.
  const std::wstring marked = InsertEntityPlaceholders(text);
  const LONG ex_style = GetWindowLongW(m_window, GWL_EXSTYLE);
  // A WS_EX_TRANSPARENT control keeps the picture Paint copied from under it; any other control is
  // filled with its background colour.
  if (!(ex_style & WS_EX_TRANSPARENT)) {
    Brush fill(CreateSolidBrush(m_background));
    FillRect(dc, &client, fill.get());
  }
  // The background is painted even when there is no text or the window is hidden.
  if (marked.empty() || !IsWindowVisible(m_window)) return;

  LOGFONTW base = {};
  // The font is chosen in this order: m_font when m_useFont is set, then the control's WM_GETFONT
  // font, then the DC's current font, then the system font.
  if (m_useFont) {
    base = m_font;
  } else {
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(m_window, WM_GETFONT, 0, 0));
    if (!font) font = GetCurrentObject(dc, OBJ_FONT);
    if (!font || !GetObjectW(font, sizeof base, &base)) GetObjectW(GetStockObject(SYSTEM_FONT), sizeof base, &base);
  }
  const int left = client.left + m_leftMargin, right = client.right - m_rightMargin, bottom = client.bottom;
  const int old_mode = GetBkMode(dc);
  const COLORREF old_text = GetTextColor(dc), old_back = GetBkColor(dc);

  // Each style is a nesting count, so in "<B><B>x</B>y" the y is still bold.
  int underline = 0, bold = 0, italic = 0, strike = 0, centre = 0, sub = 0, sup = 0;
  LOGFONTW font = base;
  COLORREF colour = m_textColour, back = CLR_INVALID;
  // Holds the colour in force at <A HREF=, so </A> can restore it.
  COLORREF saved_colour = colour;
  SharedText target;
  std::vector<Piece> line;
  int x = left, y = client.top;

  // The height of a line in the current font.
  auto line_height = [&]() {
    Font made(CreateFontIndirectW(&font));
    Selection selected(dc, made ? static_cast<HGDIOBJ>(made.get()) : GetStockObject(SYSTEM_FONT));
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    return static_cast<int>(metrics.tmHeight);
  };
  int height = line_height();
  bool centred = false;  // something on the line was placed inside <CENTER>
  auto end_line = [&]() {
    // A line is centred if any piece on it was placed inside <CENTER>, or if a <CENTER> is still
    // open when the line ends.
    FlushLine(dc, line, left, right, y, height, centred || centre > 0);
    centred = false;
    x = left;
    // The next line starts at the height of the current font, not the tallest height of the line
    // just drawn.
    height = line_height();
  };
  auto place = [&](const std::wstring& word) {
    const LOGFONTW look = StyledFont(font, bold, italic, underline, strike);
    Font made(CreateFontIndirectW(&look));
    Selection selected(dc, made ? static_cast<HGDIOBJ>(made.get()) : GetStockObject(SYSTEM_FONT));
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    SIZE extent = {0, 0};
    CountMeasured(word.size());
    GetTextExtentPoint32W(dc, word.c_str(), static_cast<int>(word.size()), &extent);
    // A word wraps when it would pass right - 2. With left 0, right 100 and x at 80, a word 25
    // wide ends at 105, beyond 98, so the line is flushed first. A word wider than a whole line is
    // placed alone, because wrapping needs a non-empty line. A space never wraps.
    if (x + extent.cx > right - 2 && !line.empty() && word != L" ") end_line();
    if (line.empty() && word == L" ") return;  // a wrapped line does not start with a space
    // Subscripts move down, and superscripts up, by half the ascent of their own styled font.
    const int shift = sub ? metrics.tmAscent / 2 : sup ? -metrics.tmAscent / 2 : 0;
    if (metrics.tmHeight > height) height = metrics.tmHeight;
    if (centre > 0) centred = true;
    line.push_back(Piece{word, look, colour, back, shift, extent.cx, target});
    x += extent.cx;
  };

  // A tag ends at the next ">"; one without it takes the rest of the text, which is looked at
  // once, however many "<" stand in it.
  ForwardFinder tag_end(marked, L'>');
  // Layout stops once y reaches the bottom, so nothing below the client area is measured.
  for (size_t at = 0; at < marked.size() && y < bottom;) {
    if (marked[at] == L'<') {
      const CounterTag counters[] = {
          {L"<B>", &bold, 1},          {L"</B>", &bold, -1},        {L"<I>", &italic, 1},
          {L"</I>", &italic, -1},      {L"<U>", &underline, 1},     {L"</U>", &underline, -1},
          {L"<STRIKE>", &strike, 1},   {L"</STRIKE>", &strike, -1}, {L"<CENTER>", &centre, 1},
          {L"</CENTER>", &centre, -1}, {L"<SUB>", &sub, 1},         {L"</SUB>", &sub, -1},
          {L"<SUP>", &sup, 1},         {L"</SUP>", &sup, -1}};
      // Counter tags carry their own closing ">", so the whole literal is consumed.
      if (ConsumeCounterTag(marked, at, counters)) continue;
      const size_t close = tag_end.From(at);
      // Past the ">", or to the end of the text when the tag has no ">".
      const size_t after = close < marked.size() ? close + 1 : marked.size();
      if (StartsNoCase(marked, at, L"<BIG>") || StartsNoCase(marked, at, L"</SMALL>")) {
        // Here each tag moves the height by one unit, through ChangeFontHeight.
        ChangeFontHeight(font, 1);
        at = after;
        continue;
      }
      if (StartsNoCase(marked, at, L"</BIG>") || StartsNoCase(marked, at, L"<SMALL>")) {
        ChangeFontHeight(font, -1);
        at = after;
        continue;
      }
      if (StartsNoCase(marked, at, L"<FONT")) {
        // The attributes are the text between "<FONT" and the ">". Colours, face and size are
        // applied one by one, and each lasts until </FONT>, or until </CODE> for the face and
        // size.
        const LightFontAttributes attributes = ReadLightFontAttributes(marked.substr(at + 5, close - at - 5));
        if (attributes.has_colour) colour = attributes.colour;
        if (attributes.has_background) back = attributes.background;
        if (attributes.has_face) SetFaceName(font, attributes.face);
        if (attributes.has_size) ChangeFontHeight(font, -attributes.size);
        at = after;
        continue;
      }
      if (StartsNoCase(marked, at, L"</FONT>") || StartsNoCase(marked, at, L"</CODE>")) {
        // Either tag restores the base font, and only </FONT> also resets the colours. Inside a
        // link the colour goes back to the link colour, so the link stays blue.
        const bool whole = StartsNoCase(marked, at, L"</FONT>");
        font = base;
        if (whole) {
          colour = target.empty() ? m_textColour : kLinkColour;
          back = CLR_INVALID;
        }
        at = after;
        continue;
      }
      if (StartsNoCase(marked, at, L"<CODE>")) {
        SetFaceName(font, L"Courier New");
        at = after;
        continue;
      }
      if (StartsNoCase(marked, at, L"<A HREF=")) {
        // The target is stored once here; every word of the link shares it.
        std::wstring address = ResolveEntityPlaceholders(marked.substr(at + 8, close - at - 8));
        if (!address.empty() && address.front() == L'"') address.erase(0, 1);
        if (!address.empty() && address.back() == L'"') address.pop_back();
        // The single space keeps the pieces marked as a link (a non-empty target). The loop after
        // layout then empties these targets.
        if (address.empty()) address = L" ";  // a link with an empty target is still a link piece
        target = SharedText(std::move(address));
        saved_colour = colour;
        colour = kLinkColour;
        // Links are underlined by raising the count, so an explicit <U> inside a link still nests
        // correctly.
        ++underline;
        at = after;
        continue;
      }
      if (StartsNoCase(marked, at, L"</A>")) {
        // A </A> outside a link changes nothing, so the colour and underline count are left alone.
        if (!target.empty()) {
          target.clear();
          colour = saved_colour;
          DecreaseCounter(underline);
        }
        at = after;
        continue;
      }
      if (StartsNoCase(marked, at, L"<BR>")) {
        end_line();
        at = after;
        continue;
      }
      if (StartsNoCase(marked, at, L"<HR")) {
        // A SIZE= value is clamped to 0 through 100 and kept in m_ruleWidth. It applies to this
        // rule, later rules without SIZE=, and later paints.
        const std::wstring attributes = marked.substr(at + 3, close - at - 3);
        if (const wchar_t* size = FindNoCase(attributes.c_str(), L"SIZE=")) {
          const int width = _wtoi(size[5] == L'"' ? size + 6 : size + 5);
          m_ruleWidth = width < 0 ? 0 : width > 100 ? 100 : width;
        }
        if (!line.empty()) end_line();
        // The rule spans the whole client width, ignoring the margins, in the current text colour.
        Brush rule(CreateSolidBrush(colour));
        RECT area = {client.left, y, client.right, y + m_ruleWidth};
        FillRect(dc, &area, rule.get());
        y += m_ruleWidth;
        at = after;
        continue;
      }
    }
    // Text up to the next "<": words split at spaces, a carriage return or line feed ends
    // the line.
    const size_t end = FindIn(marked, L'<', at + 1, marked.size());
    const std::wstring run = marked.substr(at, end - at);
    at = end;
    size_t word_start = 0;
    // Running i to run.size() lets the end of the run flush the last word. Within "a\r\nb", the
    // "\r" is followed by "\n" and so ends nothing, and the "\n" ends the line once.
    for (size_t i = 0; i <= run.size() && y < bottom; ++i) {
      const wchar_t c = i < run.size() ? run[i] : L'\0';
      if (i < run.size() && c != L' ' && c != L'\r' && c != L'\n') continue;
      if (i > word_start) place(ResolveEntityPlaceholders(run.substr(word_start, i - word_start)));
      if (c == L' ') place(L" ");
      if (c == L'\n' || (c == L'\r' && (i + 1 >= run.size() || run[i + 1] != L'\n'))) end_line();
      word_start = i + 1;
    }
  }
  // The last line is drawn only if it still starts above the bottom.
  if (!line.empty() && y < bottom) FlushLine(dc, line, left, right, y, height, centred || centre > 0);
  // Links whose target was set to the placeholder space have none to open.
  for (auto& link_target : m_linkTargets)
    if (link_target == L" ") link_target.clear();
  // The DC gets back the mode and colours it had, since the pieces changed them.
  SetBkMode(dc, old_mode);
  ::SetTextColor(dc, old_text);
  ::SetBkColor(dc, old_back);
}
