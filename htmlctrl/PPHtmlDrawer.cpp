/*
 * Lays out and draws a small HTML-like markup in two passes over the same text. The measuring pass
 * records each line's width, height, alignment and spaces, together with tables, table tags and
 * animations. The drawing pass reads those records back, in the same order, to position, align and
 * justify text, rules and pictures. PrepareOutput runs the measuring pass and must come before
 * DrawPreparedOutput. RunPass saves and restores the DC and hands the text to LayoutBlock, which
 * splits it into tables and stretches; LayoutStretch feeds tokens to HandleText and HandleTag. Hot
 * areas built while drawing serve OnSetCursor and JumpToHyperlink.
 */
#include "PPHtmlDrawer.h"

#include "GdiOwners.h"
#include "LinkOpen.h"
#include "MarkupScan.h"

#include <algorithm>
#include <cwchar>
#include <exception>
#include <utility>

using namespace htmlctrl;

namespace {

constexpr int kMaxRepeat = 1000;  // line breaks and tab stops of one tag
// Glyphs beyond this many pixels serve no description and take the font engine a long time
// to render; larger sizes from markup are drawn at this one.
constexpr int kMaxFontHeight = 300;

// Resource ids are 16-bit; anything larger would be taken for a pointer by the loaders.
WORD ResourceId(const std::wstring& text) {
  if (text.empty()) return 0;
  // Base 0 accepts decimal, 0x-prefixed hex or leading-zero octal. "0x10000" parses to 65536 and
  // gives 0, which every caller treats as no id.
  const unsigned long id = wcstoul(text.c_str(), nullptr, 0);
  return id > 0xFFFF ? 0 : static_cast<WORD>(id);
}

// A percentage of a length, rounded as MulDiv rounds but in 64 bits: the percentages of a line's
// rules add up to more than MulDiv can take.
long long PercentOf(int length, int percent) {
  const long long product = static_cast<long long>(length) * percent;
  // Rounds halves away from zero: 101 at 50% gives (5050 + 50) / 100 = 51, and -101 gives -51.
  return (product + (product < 0 ? -50 : 50)) / 100;
}

int CountSpaces(const std::wstring& text) { return static_cast<int>(std::count(text.begin(), text.end(), L' ')); }

// A size attribute: a percentage of the picture's own size or plain pixels.
int ImageLength(const std::wstring& text, int own, const LengthMetrics& metrics) {
  if (text.empty()) return own;
  // A non-empty attribute is parsed with the picture's own size as the base that a percentage
  // refers to.
  return HtmlMarkup::ParseLength(own, text, false, metrics);
}

// Finds the next top-level table between pos and end: first, its opening tag in tags; end,
// past its matching "</table>" (or the end when it is not closed before it). pos is the start of
// the text or the end of a tag, and end is a tag's begin or end or the text's end, so the tags
// read from pos to end are those of the list between them.
bool FindTable(const std::vector<TableTag>& tags, size_t pos, size_t end, size_t& first, size_t& table_end) {
  // tags are sorted by begin, so lower_bound jumps to the first tag that starts at or after pos.
  auto at = std::lower_bound(tags.begin(), tags.end(), pos,
                             [](const TableTag& tag, size_t position) { return tag.begin < position; });
  // Only tags that end by end belong to the range; the loop stops at the first tag that runs past
  // it.
  for (; at != tags.end() && at->end <= end; ++at) {
    if (at->kind != TableTag::TABLE || at->closing) continue;
    first = static_cast<size_t>(at - tags.begin());
    // match indexes the closing tag. When it is out of range or closes beyond end, the table runs
    // to end.
    table_end = at->match < tags.size() && tags[at->match].end <= end ? tags[at->match].end : end;
    return true;
  }
  return false;
}

}  // namespace

CPPHtmlDrawer::CPPHtmlDrawer()
    : m_shadowColour(RGB(MulDiv(255, 50, 100), MulDiv(255, 50, 100), MulDiv(255, 50, 100))) {}

CPPHtmlDrawer::~CPPHtmlDrawer() = default;

void CPPHtmlDrawer::SetCallbackHyperlink(HWND window, UINT message, LPARAM param) {
  m_linkWindow = window;
  m_linkMessage = message;
  m_linkParam = param;
}

void CPPHtmlDrawer::SetCallbackMessage(HWND window, UINT message, LPARAM param) {
  m_messageWindow = window;
  m_messageMessage = message;
  m_messageParam = param;
}

void CPPHtmlDrawer::SetResourceModule(HMODULE module, bool owned) {
  // Setting the module it already holds must not free it.
  if (m_ownedModule.get() == module) m_ownedModule.release();
  // When owned is false, a previously owned module is freed and the new one is only borrowed;
  // m_resourceModule points to it in either case.
  m_ownedModule.reset(owned ? module : nullptr);
  m_resourceModule = module;
}

bool CPPHtmlDrawer::SetResourceDll(const std::wstring& path) {
  HMODULE module = LoadResourceOnlyModule(path);
  if (!module) return false;
  SetResourceModule(module, true);
  return true;
}

std::wstring CPPHtmlDrawer::GetStringSecondField(UINT id) {
  if (id == 0 || id > 0xFFFF) return std::wstring();
  const wchar_t* raw = nullptr;
  // A buffer length of 0 makes LoadStringW put a read-only pointer to the resource text in raw and
  // return its length. That text is not null-terminated, so length bounds the copy.
  const int length = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<wchar_t*>(&raw), 0);
  if (length <= 0 || !raw) return std::wstring();
  const std::wstring text(raw, static_cast<size_t>(length));
  const size_t first = text.find(L'\n');
  if (first == std::wstring::npos) return std::wstring();
  const size_t second = text.find(L'\n', first + 1);
  // "a\nb\nc" gives "b", "a\nb" also gives "b", and text without a newline gives an empty string.
  return text.substr(first + 1, second == std::wstring::npos ? std::wstring::npos : second - first - 1);
}

// ---------------------------------------------------------------------------------------
// Passes

SIZE CPPHtmlDrawer::PrepareOutput(HDC dc, const std::wstring& text) {
  SIZE size = {0, 0};
  if (!dc) return size;
  // Clears any justification left in the DC, so the measurement is not stretched.
  SetTextJustification(dc, 0, 0);
  m_text = m_markup.PrepareText(text, m_newlinesBreak);
  if (m_text.empty()) return size;
  m_dc = dc;
  const RECT rect = {0, 0, m_maxWidth, 0};
  size = RunPass(true, rect);
  // A zero size means nothing to draw; clearing m_text makes DrawPreparedOutput do nothing until
  // the next prepare.
  if (size.cx == 0 && size.cy == 0) {
    m_text.clear();
    return size;
  }
  // The width is clipped to the maximum, then one pixel is added to each dimension.
  if (m_maxWidth > 0 && size.cx > m_maxWidth) size.cx = m_maxWidth;
  size.cx += 1;
  size.cy += 1;
  return size;
}

void CPPHtmlDrawer::DrawPreparedOutput(HDC dc, const RECT& rect) {
  if (!dc || m_text.empty()) return;
  m_dc = dc;
  RunPass(false, rect);
}

SIZE CPPHtmlDrawer::RunPass(bool measuring, const RECT& rect) {
  m_measuring = measuring;
  // Hot areas are rebuilt by every pass; appending would pile them up with each redraw.
  m_hotAreas.clear();
  // Only the measuring pass clears the records. The drawing pass reads them, and animations whose
  // frames OnTimer advanced survive every redraw.
  if (measuring) {
    m_lines.clear();
    m_animations.clear();
    m_tables.clear();
    m_tableTags.clear();
  }
  // The indices restart at their first values, so the drawing pass meets lines, tables, links and
  // animations in the order the measuring pass recorded them.
  m_lineIndex = 0;
  m_tableIndex = -1;
  m_fixedCells = 0;
  m_linkCounter = -1;
  m_animationIndex = -1;
  m_stack.clear();

  // The DC's font, modes and colours are saved here and put back after the pass, even when it ends
  // early.
  HGDIOBJ old_font = GetCurrentObject(m_dc, OBJ_FONT);
  const int old_mode = GetBkMode(m_dc);
  const COLORREF old_text = GetTextColor(m_dc);
  const COLORREF old_background = GetBkColor(m_dc);
  // Metrics come from the DC's own font before any style applies; em_height, ex_height and
  // pixels_per_inch are what ParseLength uses for relative lengths.
  GetTextMetricsW(m_dc, &m_tm);
  m_metrics.em_height = m_tm.tmHeight;
  m_metrics.pixels_per_inch = GetDeviceCaps(m_dc, LOGPIXELSY);
  SIZE x_size = {0, 0};
  CountMeasured(1);
  GetTextExtentPoint32W(m_dc, L"x", 1, &x_size);
  m_metrics.ex_height = x_size.cy;

  // Every pass starts from a default style with the body rule applied, so both passes see the same
  // fonts.
  m_style = HtmlStyle();
  m_markup.ApplyRule(L"body", m_style, m_metrics);
  MakeFont();

  SIZE size = {0, 0};
  try {
    // Table tags are indexed once, in the measuring pass, and the drawing pass reuses that index.
    if (measuring) m_tableTags = IndexTableTags(m_text);
    size = LayoutBlock(m_text, 0, m_text.size(), rect, 0);
  } catch (const std::exception&) {
    // Out of memory for the records of an enormous text: the pass ends where it stands,
    // and the DC is restored below; drawing code never lets an exception out.
  }

  SelectObject(m_dc, old_font);
  SetBkMode(m_dc, old_mode);
  SetTextColor(m_dc, old_text);
  SetBkColor(m_dc, old_background);
  SetTextJustification(m_dc, 0, 0);
  m_stack.clear();
  // SelectObject at the start of this block put the old font back, so destroying the owned font
  // here does not destroy a selected one.
  m_font.reset();  // deselected above
  return size;
}

SIZE CPPHtmlDrawer::LayoutBlock(const std::wstring& text, size_t begin, size_t end, const RECT& rect, int depth) {
  SIZE total = {0, 0};
  RECT part = rect;
  // Pieces stack downward: heights add (saturating), the width is the widest piece, and part.top
  // moves down so the next piece starts below.
  auto add = [&](SIZE size) {
    total.cx = std::max(total.cx, size.cx);
    total.cy = SaturatedExtent(static_cast<long long>(total.cy) + size.cy);
    part.top = SaturatedExtent(static_cast<long long>(part.top) + size.cy);
  };
  size_t pos = begin;
  while (pos < end) {
    size_t first = 0, table_end = 0;
    // With no table left in the range, the remainder is laid out as one stretch.
    if (!FindTable(m_tableTags, pos, end, first, table_end)) {
      add(LayoutStretch(text, pos, end, part));
      break;
    }
    const size_t table_begin = m_tableTags[first].begin;
    // Text in front of a table forms its own stretch.
    if (table_begin > pos) add(LayoutStretch(text, pos, table_begin, part));
    add(LayoutTable(text, first, table_end, part, depth));
    pos = table_end;
  }
  return total;
}

CPPHtmlDrawer::LineInfo* CPPHtmlDrawer::CurrentLine() {
  return m_lineIndex < m_lines.size() ? &m_lines[m_lineIndex] : nullptr;
}

SIZE CPPHtmlDrawer::LayoutStretch(const std::wstring& text, size_t begin, size_t end, const RECT& rect) {
  // Each stretch starts from the body rule; the entry pushed here is what PopStyle restores at the
  // end.
  PushStyle(L"body");
  m_markup.ApplyRule(L"body", m_style, m_metrics);
  MakeFont();
  m_left = rect.left;
  m_right = rect.right;
  m_lineWidth = std::max(0, static_cast<int>(rect.right - rect.left));
  m_y = rect.top;
  m_stretchWidth = 0;
  // Remembered so the width check below looks only at the lines of this stretch.
  const size_t first_line = m_lineIndex;
  StartLine();
  size_t pos = begin;
  HtmlToken token;
  while (HtmlMarkup::NextToken(text, pos, end, token)) {
    if (token.kind == HtmlToken::TEXT)
      HandleText(token.text);
    else
      HandleTag(token);
  }
  // A last line that holds something is closed; an empty one adds no height.
  if (!m_lineEmpty) EndLine(1, false);
  SetTextJustification(m_dc, 0, 0);
  PopStyle(L"body");
  MakeFont();

  SIZE size = {m_stretchWidth, SaturatedExtent(static_cast<long long>(m_y) - rect.top)};
  // Lines holding percentage rules widen the stretch. At width 200, a line of 40 pixels plus a 50%
  // rule needs 140 and changes nothing, while 180 pixels plus 50% raises the width to 280.
  for (size_t i = first_line; i < m_lines.size() && i <= m_lineIndex; ++i)
    if (m_lines[i].percent > 0)
      size.cx = std::max<LONG>(
          size.cx, SaturatedExtent(static_cast<long long>(m_lines[i].width) + PercentOf(size.cx, m_lines[i].percent)));
  return size;
}

// ---------------------------------------------------------------------------------------
// Lines

void CPPHtmlDrawer::StartLine() {
  m_lineEmpty = true;
  m_justifyRoom = m_justifySpaces = 0;
  // Measuring opens a fresh record and starts at the left, because the line's width is not known
  // yet.
  if (m_measuring) {
    LineInfo line;
    line.align = m_style.horizontal_align;
    if (m_lineIndex >= m_lines.size()) m_lines.resize(m_lineIndex + 1);
    m_lines[m_lineIndex] = line;
    m_x = m_left;
    return;
  }
  const LineInfo* line = CurrentLine();
  const LineInfo empty;
  if (!line) line = &empty;
  const int available = m_right - m_left;
  int width = line->width;
  // Drawing adds the line's percentage rules, taken from the room now available, to its measured
  // width.
  if (line->percent > 0) width = SaturatedExtent(static_cast<long long>(width) + PercentOf(available, line->percent));
  SetTextJustification(m_dc, 0, 0);
  // Only a wrapped, justified line with spaces is stretched. With 300 pixels available and a width
  // of 240, 60 pixels are spread over its spaces.
  if (line->align == 3 && line->wrapped && line->spaces > 0) {
    m_justifyRoom = std::max(0, available - width);
    m_justifySpaces = line->spaces;
  }
  // With 300 available and a width of 240, centring (1) starts 30 pixels in and right alignment
  // (2) starts 60 pixels in.
  if (line->align == 1)
    m_x = m_left + (available - width) / 2;
  else if (line->align == 2)
    m_x = m_left + available - width;
  else
    m_x = m_left;
}

void CPPHtmlDrawer::EndLine(int count, bool wrapped) {
  count = std::clamp(count, 1, kMaxRepeat);
  int height = 0;
  if (LineInfo* line = CurrentLine()) {
    if (m_measuring) {
      // A line holding nothing taller still takes the font's height.
      if (line->ascent == 0) line->ascent = m_tm.tmHeight;
      line->height = line->ascent + line->descent;
      // The measured width is how far m_x got from the left edge.
      line->width = m_x - m_left;
      line->wrapped = wrapped;
      m_stretchWidth = std::max(m_stretchWidth, line->width);
    }
    height = line->height;
  }
  ++m_lineIndex;
  // The stored height is used in both passes; a count of 3, as from a repeated line break, moves
  // down three line heights.
  m_y = SaturatedExtent(static_cast<long long>(m_y) + static_cast<long long>(count) * height);
  StartLine();
}

void CPPHtmlDrawer::PlaceBox(int width, int height, int* top) {
  LineInfo* line = CurrentLine();
  if (m_measuring) {
    if (line) {
      line->align = m_style.horizontal_align;
      // While measuring, a box only raises the line's ascent to its own height.
      line->ascent = std::max(line->ascent, height);
    }
    *top = m_y;
    return;
  }
  const int H = line ? line->height : 0, D = line ? line->descent : 0;
  // Case 0 is top, 1 is middle, 2 is bottom, and anything else sits on the baseline. With H 30, D
  // 6 and a height of 16, the baseline case puts the top at m_y + 8.
  switch (m_style.vertical_align) {
    case 0:
      *top = m_y;
      break;
    case 1:
      *top = m_y + (H - height) / 2;
      break;
    case 2:
      *top = m_y + H - height;
      break;
    default:
      *top = m_y + H - D - height;
      break;
  }
  (void)width;
}

void CPPHtmlDrawer::AddHotArea(int left, int top, int right, int bottom) {
  // Areas are recorded only while drawing and only inside a link style, tagged with the current
  // link number and target.
  if (m_measuring || m_style.link_kind == 0) return;
  m_hotAreas.push_back(HotArea{RECT{left, top, right, bottom}, m_style.link_kind, m_linkCounter, m_style.link_target});
}

// ---------------------------------------------------------------------------------------
// Text

void CPPHtmlDrawer::HandleText(const std::wstring& run) {
  // The transform is applied before measuring, so the widths match the characters actually shown.
  const std::wstring text = HtmlMarkup::Transform(run, m_style.text_transform);
  // The run is walked by position: copying what is left for every line would cost the
  // square of a long run's length.
  size_t start = 0;
  while (start < text.size()) {
    SetTextJustification(m_dc, 0, 0);
    const size_t left = text.size() - start;
    const wchar_t* rest = text.c_str() + start;
    // room turns negative once m_x passes the line's end, and is clamped to zero below.
    const int room = m_left + m_lineWidth - m_x;
    size_t taken = left;   // characters that this piece uses up
    size_t length = left;  // characters that it shows
    bool cut = false;
    // Wrapping happens only when the width is limited; otherwise the whole run is placed as one
    // piece.
    if ((m_maxWidth > 0 || m_fixedCells > 0) && m_lineWidth > 0) {
      // The characters measured are those that fit the room at the font's average width, and
      // two more to see where the room ends; the window grows only while everything in it
      // fits. A line of glyphs far wider than the average measures a few characters, not one
      // for every pixel of room.
      const int room_pixels = std::max(room, 0);
      const size_t average = static_cast<size_t>(std::max<LONG>(m_tm.tmAveCharWidth, 1));
      // Example: 200 pixels of room and an average width of 8 give a first window of 27
      // characters.
      size_t window = std::min(left, static_cast<size_t>(room_pixels) / average + 2);
      int fit = 0;
      for (;;) {
        const int count = static_cast<int>(std::min<size_t>(window, INT_MAX));
        SIZE extent = {0, 0};
        CountMeasured(static_cast<size_t>(count));
        // fit is how many leading characters fit the room; a failed call counts as none fitting.
        if (!GetTextExtentExPointW(m_dc, rest, count, room_pixels, &fit, nullptr, &extent)) fit = 0;
        fit = std::clamp(fit, 0, count);
        // The window doubles only while every character in it fits, and stops at the whole rest or
        // INT_MAX.
        if (fit < count || window == left || count == INT_MAX) break;
        window = std::min(left, 2 * window);
      }
      if (static_cast<size_t>(fit) < left) {
        cut = true;
        size_t at = 0;
        // The search looks back from one past fit. The character just beyond the room may serve as
        // the break only when it is a space, which is then dropped. With fit 10 and a space at
        // position 10, the break is at 11.
        const size_t limit = std::min<size_t>(static_cast<size_t>(fit) + 1, left);
        for (size_t i = limit; i > 0; --i) {
          const wchar_t c = rest[i - 1];
          if (HtmlMarkup::IsWrapChar(c) && (i <= static_cast<size_t>(fit) || c == L' ')) {
            at = i;
            break;
          }
        }
        // A line with nothing on it yet takes at least one character, whatever its width.
        if (at == 0 && m_lineEmpty) at = static_cast<size_t>(std::max(fit, 1));
        // taken also skips the spaces after the break and length drops those before it, so "ab
        // cd" cut at 4 shows 2 characters and uses up 4.
        taken = at;
        length = at;
        while (length > 0 && rest[length - 1] == L' ') --length;
        while (taken < left && rest[taken] == L' ') ++taken;
      }
    }
    if (length > 0) PlacePiece(std::wstring(rest, length));
    start += taken;
    // A cut ends the line as wrapped, which lets the drawing pass justify it.
    if (cut) EndLine(1, true);
  }
}

void CPPHtmlDrawer::PlacePiece(const std::wstring& piece) {
  const int length = static_cast<int>(std::min<size_t>(piece.size(), INT_MAX));
  const int spaces = CountSpaces(piece);
  // The piece receives its share of the remaining room. With 60 pixels left over 4 spaces, a piece
  // with 1 space gets 15, leaving 45 for 3.
  if (!m_measuring && m_justifySpaces > 0 && spaces > 0) {
    const int share = MulDiv(m_justifyRoom, std::min(spaces, m_justifySpaces), m_justifySpaces);
    SetTextJustification(m_dc, share, spaces);
    m_justifyRoom -= share;
    m_justifySpaces = std::max(0, m_justifySpaces - spaces);
  }
  SIZE extent = {0, 0};
  CountMeasured(static_cast<size_t>(length));
  GetTextExtentPoint32W(m_dc, piece.c_str(), length, &extent);
  LineInfo* line = CurrentLine();
  if (m_measuring) {
    if (line) {
      line->align = m_style.horizontal_align;
      line->spaces += spaces;
      // The descent is whatever the piece's height exceeds the font's ascent by.
      line->ascent = std::max<int>(line->ascent, m_tm.tmAscent);
      line->descent = std::max<int>(line->descent, extent.cy - m_tm.tmAscent);
    }
  } else {
    const int H = line ? line->height : 0, D = line ? line->descent : 0;
    int top;
    // Same choices as PlaceBox, but based on the font: the baseline case lines the font's baseline
    // up with the line's.
    switch (m_style.vertical_align) {
      case 0:
        top = m_y;
        break;
      case 1:
        top = m_y + (H - m_tm.tmHeight) / 2;
        break;
      case 2:
        top = m_y + H - m_tm.tmAscent;
        break;
      default:
        top = m_y + H - m_tm.tmAscent - D;
        break;
    }
    AddHotArea(m_x, top, m_x + extent.cx, top + extent.cy);
    TextOutW(m_dc, m_x, top, piece.c_str(), length);
    // The overline is one pixel thick, or two for bold, and the DC's current position is put back
    // afterwards.
    if (m_style.overline) {
      Pen pen(CreatePen(PS_SOLID, m_style.weight < FW_BOLD ? 1 : 2, Resolve(m_style.text_colour)));
      if (pen) {
        Selection select(m_dc, pen.get());
        POINT old;
        MoveToEx(m_dc, m_x, top, &old);
        LineTo(m_dc, m_x + extent.cx, top);
        MoveToEx(m_dc, old.x, old.y, nullptr);
      }
    }
  }
  // Justification is cleared after every piece, so the next measurement is not stretched.
  SetTextJustification(m_dc, 0, 0);
  m_x = SaturatedExtent(static_cast<long long>(m_x) + extent.cx);
  m_lineEmpty = false;
}

// ---------------------------------------------------------------------------------------
// Tags

void CPPHtmlDrawer::HandleTag(const HtmlToken& token) {
  const int kind = m_markup.TagKind(token.text);
  if (kind == TAG_UNKNOWN) return;
  // Container tags only change the style; the font is remade only when ApplyContainerTag reports a
  // change.
  if (HtmlMarkup::IsContainer(kind)) {
    if (m_markup.ApplyContainerTag(kind, token.text, token.closing, token.attributes, m_style, m_stack, m_metrics,
                                   m_linkCounter, m_hotLink))
      MakeFont();
    return;
  }
  auto repeat = [&]() {
    // Everything after the first character of the attribute text is read as the count, which
    // defaults to 1 and is clamped to 1 through kMaxRepeat.
    const std::wstring count = token.attributes.size() > 1 ? token.attributes.substr(1) : std::wstring();
    return std::clamp(HtmlMarkup::ParseLength(1, count, false, m_metrics), 1, kMaxRepeat);
  };
  switch (kind) {
    case TAG_NEWLINE:
      EndLine(repeat(), false);
      break;
    case TAG_TABULATION: {
      const int stops = repeat();
      // With a tab width of 40, an offset of 50 and one stop, the next position is (1 + 1) * 40 =
      // 80, capped at 1 << 24.
      const long long position = ((static_cast<long long>(m_x) - m_left) / m_tabWidth + stops) * m_tabWidth;
      m_x = m_left + static_cast<int>(std::min<long long>(position, 1 << 24));
      m_lineEmpty = false;
      break;
    }
    case TAG_HLINE:
      HandleRule(HtmlMarkup::ParseAttributes(token.attributes));
      break;
    case TAG_BITMAP:
    case TAG_ICON:
    case TAG_IMAGELIST:
      HandleImage(kind, HtmlMarkup::ParseAttributes(token.attributes));
      break;
    case TAG_STRING:
      HandleString(HtmlMarkup::ParseAttributes(token.attributes));
      break;
    default:
      break;
  }
}

void CPPHtmlDrawer::HandleRule(const HtmlAttributes& attributes) {
  HtmlStyle rule = m_style;
  m_markup.ApplyRule(L"hr", rule, m_metrics);
  const std::wstring width_text = HtmlMarkup::Attribute(attributes, L"width");
  // A missing width, or one ending in "%", is a percentage, 100 by default.
  const bool percent = width_text.empty() || width_text.back() == L'%';
  const int width = std::max(0, HtmlMarkup::ParseLength(100, width_text, false, m_metrics));
  const int size =
      std::max(0, HtmlMarkup::ParseLength(1, HtmlMarkup::Attribute(attributes, L"size"), false, m_metrics));
  COLORREF colour = m_markup.ParseColour(HtmlMarkup::Attribute(attributes, L"color"), rule.text_colour);
  if (!m_markup.IsEnabled()) colour = m_markup.DisabledColour();
  // A zero width or size leaves the line untouched, and it stays empty.
  if (width == 0 || size == 0) return;  // takes no room
  LineInfo* line = CurrentLine();
  if (m_measuring) {
    if (line) {
      // Measuring adds the percentage to the line and advances by only 1 pixel; LayoutStretch
      // turns the percentage into pixels.
      if (percent) line->percent = SaturatedExtent(static_cast<long long>(line->percent) + width);
      line->ascent = std::max(line->ascent, size + 8);
      line->align = m_style.horizontal_align;
    }
    m_x = SaturatedExtent(static_cast<long long>(m_x) + (percent ? 1 : width));
  } else {
    // While drawing, 50% of 300 pixels gives 150, drawn across the middle of the line's height.
    const int pixels = percent ? SaturatedExtent(PercentOf(m_right - m_left, width)) : width;
    const int middle = m_y + (line ? line->height : 0) / 2;
    const int end = SaturatedExtent(static_cast<long long>(m_x) + pixels);
    m_drawManager.DrawLine(m_dc, m_x, middle, end, middle, Resolve(colour), CPPDrawManager::PEN_SOLID, size);
    m_x = end;
  }
  m_lineEmpty = false;
}

void CPPHtmlDrawer::HandleString(const HtmlAttributes& attributes) {
  // idres is tried before iddll, and both are looked up in the running executable's string table.
  WORD id = ResourceId(HtmlMarkup::Attribute(attributes, L"idres"));
  if (!id) id = ResourceId(HtmlMarkup::Attribute(attributes, L"iddll"));
  if (!id) return;
  const wchar_t* raw = nullptr;
  const int length = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<wchar_t*>(&raw), 0);
  if (length <= 0 || !raw) return;
  PlacePiece(std::wstring(raw, static_cast<size_t>(length)));
}

void CPPHtmlDrawer::HandleImage(int kind, const HtmlAttributes& attributes) {
  auto get = [&](const wchar_t* name) { return HtmlMarkup::Attribute(attributes, name); };
  const std::wstring idres = get(L"idres"), iddll = get(L"iddll"), handle = get(L"handle"), file = get(L"file"),
                     srcdll = get(L"srcdll");
  bool mask_given = false;
  const std::wstring mask_text = HtmlMarkup::Attribute(attributes, L"mask", &mask_given);
  // Magenta is the default mask; mask_given tells the drawers whether a mask was asked for.
  const COLORREF mask = m_markup.ParseColour(mask_text, RGB(255, 0, 255));
  const int index = std::max(0, HtmlMarkup::ParseLength(0, get(L"index"), false, m_metrics));

  const bool hot = InHotLink();
  // Inside the hot link a non-empty hotstyle replaces style; the letter s adds a shadow only when
  // an offset is set.
  const std::wstring letters = hot && !get(L"hotstyle").empty() ? get(L"hotstyle") : get(L"style");
  DWORD bits = 0;
  for (wchar_t c : letters) {
    if (c == L'g')
      bits |= CPPDrawManager::IMAGE_EFFECT_GRAYEN;
    else if (c == L'd')
      bits |= CPPDrawManager::IMAGE_EFFECT_DARKEN;
    else if (c == L'l')
      bits |= CPPDrawManager::IMAGE_EFFECT_LIGHTEN;
    else if (c == L's' && (m_shadowDx || m_shadowDy))
      bits |= m_shadowGradient ? CPPDrawManager::IMAGE_EFFECT_GRADIENT_SHADOW : CPPDrawManager::IMAGE_EFFECT_SHADOW;
  }
  // When disabled, the low-byte effects give way to monochrome, while higher bits are kept.
  if (!m_markup.IsEnabled()) bits = (bits & ~0xFFu) | CPPDrawManager::IMAGE_EFFECT_MONOCHROME;
  const bool shadow =
      (bits & (CPPDrawManager::IMAGE_EFFECT_SHADOW | CPPDrawManager::IMAGE_EFFECT_GRADIENT_SHADOW)) != 0;
  const COLORREF colour = m_markup.IsEnabled() ? m_shadowColour : m_markup.DisabledColour();

  // A module named by the markup is mapped for its resources only: its code never runs. A file or
  // module named by path, when the text may not open one, gives no picture (not one from
  // another source).
  Module own_module;
  // An empty srcdll means the drawer's own resource module. A named one is loaded only when path
  // loads are allowed, and own_module frees it when HandleImage returns.
  auto module_for_dll = [&]() -> HMODULE {
    if (srcdll.empty()) return m_resourceModule;
    if (!m_loadsByPath) return nullptr;
    own_module.reset(LoadResourceOnlyModule(srcdll));
    return own_module.get();
  };

  HBITMAP bitmap = nullptr;
  HICON icon = nullptr;
  Bitmap owned_bitmap;
  Icon owned_icon;
  int image_w = 0, image_h = 0;
  int strip_cx = 0, strip_cy = 0;
  int frame = index;
  bool from_image_list = false;

  // The source is the first attribute present, in the order idres, file, iddll, handle; if that
  // load fails, no later source is tried.
  if (kind == TAG_ICON) {
    const std::wstring wt = get(L"width"), ht = get(L"height");
    const int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    image_w = wt.empty() ? cx : HtmlMarkup::ParseLength(cx, wt, false, m_metrics);
    image_h = ht.empty() ? cy : HtmlMarkup::ParseLength(cy, ht, false, m_metrics);
    if (!IsSaneBitmapSize(image_w, image_h)) return;
    if (WORD id = ResourceId(idres)) {
      owned_icon.reset(
          static_cast<HICON>(LoadPictureResource(GetModuleHandleW(nullptr), id, IMAGE_ICON, image_w, image_h, 0)));
    } else if (!file.empty()) {
      if (m_loadsByPath) owned_icon.reset(static_cast<HICON>(LoadPictureFile(file, IMAGE_ICON, image_w, image_h, 0)));
    } else if (WORD dll_id = ResourceId(iddll)) {
      if (HMODULE module = module_for_dll())
        owned_icon.reset(static_cast<HICON>(LoadPictureResource(module, dll_id, IMAGE_ICON, image_w, image_h, 0)));
    } else if (!handle.empty()) {
      icon = reinterpret_cast<HICON>(static_cast<UINT_PTR>(wcstoull(handle.c_str(), nullptr, 0)));
    }
    // Loaded icons are owned and destroyed on return, while a handle from the markup is only
    // borrowed.
    if (owned_icon) icon = owned_icon.get();
    if (!icon) return;
  } else {
    if (WORD id = ResourceId(idres)) {
      owned_bitmap.reset(static_cast<HBITMAP>(
          LoadPictureResource(GetModuleHandleW(nullptr), id, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    } else if (!file.empty()) {
      if (m_loadsByPath)
        owned_bitmap.reset(
            static_cast<HBITMAP>(LoadPictureFile(file, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION | LR_DEFAULTSIZE)));
    } else if (WORD dll_id = ResourceId(iddll)) {
      if (HMODULE module = module_for_dll())
        owned_bitmap.reset(
            static_cast<HBITMAP>(LoadPictureResource(module, dll_id, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    } else if (!handle.empty()) {
      bitmap = reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(wcstoull(handle.c_str(), nullptr, 0)));
    }
    if (owned_bitmap) bitmap = owned_bitmap.get();
    SIZE own = bitmap ? CPPDrawManager::GetSizeOfBitmap(bitmap) : SIZE{0, 0};
    if (kind == TAG_IMAGELIST && bitmap) {
      strip_cx = std::max(0, HtmlMarkup::ParseLength(0, get(L"cx"), false, m_metrics));
      strip_cy = std::max(0, HtmlMarkup::ParseLength(0, get(L"cy"), false, m_metrics));
      // Cell size: with neither given, a square of the shorter side; with one given, the other
      // copies it. A 64x16 strip has 16x16 cells, and count is (64/16) * (16/16) = 4.
      if (!strip_cx && !strip_cy)
        strip_cx = strip_cy = std::min(own.cx, own.cy);
      else if (!strip_cx)
        strip_cx = strip_cy;
      else if (!strip_cy)
        strip_cy = strip_cx;
      if (strip_cx <= 0 || strip_cy <= 0) return;
      const int count = (own.cx / strip_cx) * (own.cy / strip_cy);
      const int speed = std::max(0, HtmlMarkup::ParseLength(0, get(L"speed"), false, m_metrics));
      // Measuring appends an animation record; drawing reads the current frame from the record at
      // the same index, because both passes meet animated pictures in the same order.
      if (speed > 0) {
        if (m_measuring) {
          m_animations.push_back(AnimatedImage{index, count, 0, speed});
          ++m_animationIndex;
        } else if (static_cast<size_t>(++m_animationIndex) < m_animations.size()) {
          frame = m_animations[static_cast<size_t>(m_animationIndex)].frame;
        }
      }
      // A frame past the last cell gives no picture.
      if (frame >= count) return;
      own = SIZE{strip_cx, strip_cy};
    } else if (kind == TAG_IMAGELIST && m_imageList) {
      if (index >= ImageList_GetImageCount(m_imageList)) return;
      int cx = 0, cy = 0;
      ImageList_GetIconSize(m_imageList, &cx, &cy);
      own = SIZE{cx, cy};
      from_image_list = true;
    }
    if (!bitmap && !from_image_list) return;
    image_w = ImageLength(get(L"width"), own.cx, m_metrics);
    image_h = ImageLength(get(L"height"), own.cy, m_metrics);
  }
  // Sizes come from the markup: a picture too large to make is left out, not attempted.
  if (!IsSaneBitmapSize(image_w, image_h)) return;

  int width = image_w, height = image_h;
  if (shadow) {
    width += m_shadowDx;
    height += m_shadowDy;
  }
  // A picture that would overrun a limited line starts a new one, unless the line is still empty.
  if ((m_maxWidth > 0 || m_fixedCells > 0) && m_lineWidth > 0 && !m_lineEmpty && m_x + width > m_left + m_lineWidth)
    EndLine(1, true);
  if (LineInfo* line = CurrentLine()) line->align = m_style.horizontal_align;
  int top = 0;
  PlaceBox(width, height, &top);
  if (!m_measuring) {
    AddHotArea(m_x, top, m_x + width, top + height);
    if (kind == TAG_ICON) {
      m_drawManager.DrawIcon(m_dc, m_x, top, image_w, image_h, icon, bits, shadow, m_shadowDx, m_shadowDy,
                             m_shadowDepthX, m_shadowDepthY, colour);
    } else if (from_image_list) {
      // ImageList_GetIcon creates an icon that list_icon destroys after drawing.
      Icon list_icon(ImageList_GetIcon(m_imageList, index, ILD_NORMAL));
      if (list_icon)
        m_drawManager.DrawIcon(m_dc, m_x, top, image_w, image_h, list_icon.get(), bits, shadow, m_shadowDx, m_shadowDy,
                               m_shadowDepthX, m_shadowDepthY, colour);
    } else if (kind == TAG_IMAGELIST) {
      m_drawManager.DrawImageList(m_dc, m_x, top, image_w, image_h, bitmap, frame, strip_cx, strip_cy, mask_given, mask,
                                  bits, shadow, m_shadowDx, m_shadowDy, m_shadowDepthX, m_shadowDepthY, colour);
    } else {
      m_drawManager.DrawBitmap(m_dc, m_x, top, image_w, image_h, bitmap, mask_given, mask, bits, shadow, m_shadowDx,
                               m_shadowDy, m_shadowDepthX, m_shadowDepthY, colour);
    }
  }
  // The advance includes the shadow offset, so the next item clears the shadow.
  m_x = SaturatedExtent(static_cast<long long>(m_x) + width);
  m_lineEmpty = false;
}

// ---------------------------------------------------------------------------------------
// Style and font

void CPPHtmlDrawer::PushStyle(const wchar_t* name) {
  // The saved style carries the name, and the style in use carries none.
  m_style.tag_name = name;
  m_stack.push_back(m_style);
  m_style.tag_name.clear();
}

void CPPHtmlDrawer::PopStyle(const wchar_t* name) {
  // Restores only when the top entry was pushed under the same name; otherwise the stack is left
  // as it is.
  if (!m_stack.empty() && m_stack.back().tag_name == name) {
    m_style = std::move(m_stack.back());
    m_stack.pop_back();
  }
  m_style.tag_name.clear();
}

COLORREF CPPHtmlDrawer::Resolve(COLORREF colour) const {
  // 0x80000000 | index names a system colour, looked up when used.
  if (colour != CLR_INVALID && (colour & 0x80000000)) return GetSysColor(static_cast<int>(colour & 0xFF));
  return colour & 0x00FFFFFF;
}

void CPPHtmlDrawer::MakeFont() {
  LOGFONTW font = {};
  // Heights beyond kMaxFontHeight in either sign are clamped, and the weight is kept within 0 to
  // 1000.
  font.lfHeight = std::clamp(m_style.font_height, -kMaxFontHeight, kMaxFontHeight);
  font.lfWeight = std::clamp(m_style.weight, 0, 1000);
  font.lfItalic = m_style.italic;
  font.lfUnderline = m_style.underline;
  font.lfStrikeOut = m_style.strikeout;
  font.lfCharSet = DEFAULT_CHARSET;
  // The copy stops one short of the array, and the zeroed LOGFONT keeps the name terminated;
  // longer faces are cut.
  wcsncpy(font.lfFaceName, m_style.font_face.c_str(), LF_FACESIZE - 1);
  Font made(CreateFontIndirectW(&font));
  // When the font cannot be made, the previous one stays selected and owned.
  if (made) {
    SelectObject(m_dc, made.get());
    m_font = std::move(made);  // the font it replaces in the DC goes
  }
  // Metrics are refreshed so that em and ex lengths follow the new font.
  GetTextMetricsW(m_dc, &m_tm);
  m_metrics.em_height = m_tm.tmHeight;
  SIZE x_size = {0, 0};
  CountMeasured(1);
  if (GetTextExtentPoint32W(m_dc, L"x", 1, &x_size)) m_metrics.ex_height = x_size.cy;
  SetBkMode(m_dc, m_style.background_mode == OPAQUE ? OPAQUE : TRANSPARENT);
  SetTextColor(m_dc, Resolve(m_style.text_colour));
  SetBkColor(m_dc, Resolve(m_style.background_colour));
}

// ---------------------------------------------------------------------------------------
// Mouse and links

int CPPHtmlDrawer::PtInHotArea(POINT point) const {
  for (size_t i = 0; i < m_hotAreas.size(); ++i) {
    const RECT& r = m_hotAreas[i].rect;
    // Edges count as inside, and the earliest area wins where areas overlap.
    if (point.x >= r.left && point.x <= r.right && point.y >= r.top && point.y <= r.bottom) return static_cast<int>(i);
  }
  return -1;
}

BOOL CPPHtmlDrawer::OnSetCursor(POINT point) {
  const int area = PtInHotArea(point);
  if (area < 0) {
    // -2 means no link is hot; the callback fires only when the hot link changes.
    if (m_hotLink != -2) {
      m_hotLink = -2;
      if (m_linkWindow && m_linkMessage)
        SendMessageW(m_linkWindow, m_linkMessage, static_cast<WPARAM>(-2), m_linkParam);
    }
    return FALSE;
  }
  const HotArea& hot = m_hotAreas[static_cast<size_t>(area)];
  if (hot.number != m_hotLink) {
    m_hotLink = hot.number;
    if (m_linkWindow && m_linkMessage)
      SendMessageW(m_linkWindow, m_linkMessage, static_cast<WPARAM>(m_hotLink), m_linkParam);
  }
  // The hand cursor is used only for areas with a target; FALSE leaves the cursor to the caller.
  if (!hot.target.empty() && m_handCursor.get()) {
    SetCursor(m_handCursor.get());
    return TRUE;
  }
  return FALSE;
}

LRESULT CPPHtmlDrawer::JumpToHyperlink(int area) {
  if (area < 0 || static_cast<size_t>(area) >= m_hotAreas.size()) return 0;
  // A copy is used, so the string passed in the message does not live in m_hotAreas while the
  // receiver runs.
  const HotArea hot = m_hotAreas[static_cast<size_t>(area)];
  if (hot.target.empty()) return 0;
  // Kind 1 is opened through the shell or browser; any other kind goes to the message window as a
  // pointer to the target text.
  if (hot.kind == 1) return OpenHyperlink(hot.target, HKEY_CLASSES_ROOT);
  if (m_messageWindow && m_messageMessage)
    return SendMessageW(m_messageWindow, m_messageMessage, reinterpret_cast<WPARAM>(hot.target.c_str()),
                        m_messageParam);
  return 0;
}

BOOL CPPHtmlDrawer::OnTimer() {
  BOOL changed = FALSE;
  for (auto& animation : m_animations) {
    if (animation.count <= 0) continue;
    // Each call counts a tick. With 3 ticks per frame and 4 frames, every third call moves the
    // frame on, and frame 3 wraps to 0. TRUE reports that a redraw is due.
    if (++animation.tick >= animation.ticks_per_frame) {
      animation.tick = 0;
      animation.frame = animation.frame + 1 >= animation.count ? 0 : animation.frame + 1;
      changed = TRUE;
    }
  }
  return changed;
}
