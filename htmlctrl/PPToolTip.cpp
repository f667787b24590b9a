/*
 * Shows HTML tooltips for tool rectangles that an owner registers per window. Create must run
 * before anything else works, and the owner passes its messages to RelayEvent. Mouse moves are
 * matched to a tool by FindTool and queued by QueueTool. The OnTimer state machine (hidden,
 * appearing, shown, disappearing) then runs the delays and fades through m_state, m_transparency
 * and the timers recorded in m_armed. ShowPending fills the tool from the defaults, lets the
 * notify window change it, and places it with Place. It then builds the region and bitmaps that
 * Draw composes over the saved screen for each fade step.
 */
#include "PPToolTip.h"

#include <algorithm>
#include <stdexcept>

using namespace htmlctrl;

namespace {

const wchar_t kClassName[] = L"CPPToolTip";

// Returns the module that contains this code, found from one of its own function addresses without
// taking a reference, so the window class is registered in that module.
HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

// Tools are identified by their rectangle, not their id: AddTool and RemoveTool match on this.
bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Moves the low part (0 start, 1 end, 2 centre) along one axis so that the tip fits between
// low_edge and high_edge: length is the tip's extent along the axis, at the cursor's coordinate.
int FitAlong(int low, int at, int length, int offset, int low_edge, int high_edge) {
  // Example: low 0, at 1900, length 300, offset 16, edges 0 and 1920. 1900+300-16 = 2184 runs past
  // 1920, while 1900+16-300 = 1616 is inside, so 1 is returned. If neither end fits, 2 (centred)
  // is chosen.
  switch (low) {
    case 0:
      if (at + length - offset > high_edge) return at + offset - length < low_edge ? 2 : 1;
      return 0;
    case 1:
      if (at + offset - length < low_edge) return at + length - offset > high_edge ? 2 : 0;
      return 1;
    default:
      // A centred tip switches to an end pointer when the cursor lies within offset of an edge,
      // since a centred anchor could not reach it.
      if (offset >= at - low_edge) return 0;
      if (offset >= high_edge - at) return 1;
      return 2;
  }
}

// The anchor's coordinate along its side, inside a window of that length whose anchor sits
// on the cursor coordinate at.
int AnchorAlong(int low, int at, int length, int offset, int low_edge, int high_edge) {
  // For centred tips the anchor is clamped to both edges, but the low-edge clamp comes last, so it
  // wins when the tip is wider than the screen.
  int anchor = low == 0 ? offset : low == 1 ? length - offset : length / 2;
  if (low == 2) {
    if (at - anchor < low_edge) anchor = at - low_edge;
    if (at - anchor + length > high_edge) anchor = at + length - high_edge;
  }
  if (at - anchor < low_edge) anchor = at - low_edge;  // the window may not start before the edge
  if (low == 1 && at - anchor + length > high_edge) anchor = at + length - high_edge;
  return anchor;
}

}  // namespace

CPPToolTip::Placement CPPToolTip::Place(POINT p, SIZE body, int direction, const RECT& s, int anchor_width,
                                        int anchor_height, int anchor_offset) {
  Placement result;
  // Bits 0x30 give the side and bits 0x03 give the position along it; the value 3 falls back to 0.
  int side = direction & 0x30;
  int low = direction & 0x03;
  if (low == 3) low = 0;
  const bool vertical_side = side == kTopEdge || side == kBottomEdge;  // pointer on a top or bottom edge
  const int h = anchor_height, o = anchor_offset;
  // The pointer's height is added along the axis that crosses the pointer's side, so the window
  // holds both the body and the triangle.
  const int width = body.cx + (vertical_side ? 0 : h);
  const int height = body.cy + (vertical_side ? h : 0);
  // Example: cursor (100,100), body 200x80, direction 0, screen 0..1920 by 0..1080, anchor 12x16,
  // offset 16. The result is width 200, height 96 and anchor (16,0), so the window is
  // {84,100,284,196}, the body is {0,16,200,96} and the triangle is (16,0),(16,16),(28,16).
  if (vertical_side) {
    low = FitAlong(low, p.x, width, o, s.left, s.right);
    // A tip that would leave the screen flips to the cursor's other side, but only once: the
    // flipped side is not checked again.
    if (side == kTopEdge && p.y + height > s.bottom)
      side = kBottomEdge;
    else if (side == kBottomEdge && p.y - height < s.top)
      side = kTopEdge;
  } else {
    if (side == kLeftEdge && p.x + width > s.right)
      side = kRightEdge;
    else if (side == kRightEdge && p.x - width < s.left)
      side = kLeftEdge;
    low = FitAlong(low, p.y, height, o, s.top, s.bottom);
  }
  result.direction = side | low;

  POINT anchor = {};
  if (vertical_side) {
    anchor.x = AnchorAlong(low, p.x, width, o, s.left, s.right);
    // The anchor lies on the window's outer edge on the pointer's side: 0 for top or left, the
    // full height or width for bottom or right.
    anchor.y = side == kTopEdge ? 0 : height;
  } else {
    anchor.y = AnchorAlong(low, p.y, height, o, s.top, s.bottom);
    anchor.x = side == kLeftEdge ? 0 : width;
  }
  result.anchor = anchor;
  result.window = RECT{p.x - anchor.x, p.y - anchor.y, p.x - anchor.x + width, p.y - anchor.y + height};
  result.body = RECT{0, 0, body.cx, body.cy};
  // The body is pushed away from the pointer only when the pointer is on the top or left; on
  // bottom or right the pointer strip follows the body.
  if (side == kTopEdge) OffsetRect(&result.body, 0, h);
  if (side == kLeftEdge) OffsetRect(&result.body, h, 0);

  const RECT& b = result.body;
  result.triangle[0] = anchor;
  if (vertical_side) {
    const int edge = side == kTopEdge ? b.top : b.bottom;
    // An end pointer's base is placed from the unclamped offset o; only a centred base follows the
    // clamped anchor.
    int from = low == 0 ? o : low == 1 ? b.right - o : anchor.x - anchor_width / 2;
    int to = low == 0 ? o + anchor_width : low == 1 ? b.right - o - anchor_width : anchor.x + anchor_width / 2;
    result.triangle[1] = POINT{from, edge};
    result.triangle[2] = POINT{to, edge};
  } else {
    const int edge = side == kLeftEdge ? b.left : b.right;
    int from = low == 0 ? o : low == 1 ? b.bottom - o : anchor.y - anchor_width / 2;
    int to = low == 0 ? o + anchor_width : low == 1 ? b.bottom - o - anchor_width : anchor.y + anchor_width / 2;
    result.triangle[1] = POINT{edge, from};
    result.triangle[2] = POINT{edge, to};
  }
  return result;
}

CPPToolTip::CPPToolTip() {
  // One system colour serves all three fill colours, and the border brush uses the info-text
  // colour.
  m_defaults.colour1 = m_defaults.colour2 = m_defaults.colour3 = GetSysColor(COLOR_INFOBK);
  m_defaults.direction = kBottomEdge;
  m_drawer.SetLoadsByPath(false);  // see SetLoadsByPath
  m_border.reset(CreateSolidBrush(GetSysColor(COLOR_INFOTEXT)));
  m_cursorQuery = [] {
    POINT point = {0, 0};
    GetCursorPos(&point);
    return point;
  };
  HINSTANCE module = ThisModule();
  WNDCLASSW existing = {};
  // Every instance runs this, so registration happens only when the class is missing in this
  // module. A concurrent registration reporting ERROR_CLASS_ALREADY_EXISTS is not treated as
  // failure.
  if (!GetClassInfoW(module, kClassName, &existing)) {
    WNDCLASSW wc = {};
    wc.style = CS_SAVEBITS;
    wc.lpfnWndProc = WindowProcedure;
    wc.hInstance = module;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      throw std::runtime_error("the tooltip window class cannot be registered");
  }
}

CPPToolTip::~CPPToolTip() {
  if (m_window) DestroyWindow();
  m_tools.clear();
}

BOOL CPPToolTip::Create(HWND parent) {
  if (m_window) return FALSE;
  m_parent = parent;
  // Passing this as the create parameter lets WindowProcedure store it at WM_NCCREATE. Until
  // CreateWindowExW returns, m_window is still null, so creation messages go to DefWindowProcW.
  m_window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kClassName, L"", WS_POPUP, 0, 0, 0, 0, parent, nullptr,
                             ThisModule(), this);
  if (!m_window) return FALSE;
  m_cornerX = m_cornerY = 16;
  m_marginX = m_marginY = 12;
  m_anchorWidth = 12;
  m_anchorHeight = 16;
  m_anchorOffset = 16;
  // The drawer posts kRedrawRequest to this window when its content needs repainting.
  m_drawer.SetCallbackHyperlink(m_window, kRedrawRequest);
  StopTimer(kAnimationTimer);
  // The 100 ms animation timer runs for the window's whole life; OnTimer redraws on it only when a
  // shown tip's drawer reports a change.
  StartTimer(kAnimationTimer, 100);
  return TRUE;
}

void CPPToolTip::DestroyWindow() {
  if (!m_window) return;
  HideAll();
  StopTimer(kAnimationTimer);
  HWND window = m_window;
  // m_window and the stored pointer are cleared before the system destroys the window, so its last
  // messages go to DefWindowProcW instead of OnMessage.
  m_window = nullptr;
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  ::DestroyWindow(window);
  m_armed.clear();
}

void CPPToolTip::AddTool(HWND window, const Tool& tool) {
  std::vector<Tool>& list = m_tools[window];
  for (Tool& existing : list)
    if (SameRect(existing.rect, tool.rect)) {
      // A tool with the same rectangle as an existing one replaces it, id included, rather than
      // being added.
      existing = tool;
      return;
    }
  list.push_back(tool);
}

BOOL CPPToolTip::GetTool(HWND window, int id, Tool& tool) const {
  auto found = m_tools.find(window);
  if (found == m_tools.end()) return FALSE;
  for (const Tool& existing : found->second)
    if (existing.id == id) {
      tool = existing;
      return TRUE;
    }
  return FALSE;
}

void CPPToolTip::RemoveTool(HWND window, int id) {
  auto found = m_tools.find(window);
  if (found == m_tools.end()) return;
  std::vector<Tool>& list = found->second;
  auto tool = std::find_if(list.begin(), list.end(), [id](const Tool& t) { return t.id == id; });
  if (tool == list.end()) return;
  // Every tool sharing the rectangle of the first tool with this id goes, not just that one.
  const RECT rect = tool->rect;
  list.erase(std::remove_if(list.begin(), list.end(), [&rect](const Tool& t) { return SameRect(t.rect, rect); }),
             list.end());
  // Dropping the empty entry keeps m_tools to windows that have tools.
  if (list.empty()) m_tools.erase(found);
}

void CPPToolTip::SetBorder(COLORREF colour) {
  m_border.reset(CreateSolidBrush(colour));
  // If the brush cannot be created the widths drop to 0 and OnDrawBorder draws nothing; a later
  // success resets both widths to 1.
  m_borderX = m_borderY = m_border ? 1 : 0;
}

void CPPToolTip::OnDrawBorder(HDC dc, HRGN region) {
  if (m_border && m_borderX && m_borderY) FrameRgn(dc, region, m_border.get(), m_borderX, m_borderY);
}

// ---------------------------------------------------------------------------------------
// Timers and the delay and fade machine

void CPPToolTip::StartTimer(UINT id, UINT interval) {
  // The interval is recorded even without a window, so IsTimerArmed and TimerInterval reflect the
  // state machine. SetTimer with an id already in use replaces that timer.
  m_armed[id] = interval;
  if (m_window) SetTimer(m_window, id, interval, nullptr);
}

void CPPToolTip::StopTimer(UINT id) {
  m_armed.erase(id);
  if (m_window) KillTimer(m_window, id);
}

void CPPToolTip::RelayEvent(const MSG& message) {
  if (!m_window) return;
  switch (message.message) {
    case WM_MOUSEMOVE:
      OnMouseMove(message.pt);
      break;
    case WM_LBUTTONDOWN:
      // A left click on the visible tip follows a hyperlink under it, if any; the tip is hidden
      // after any left click.
      if (IsVisible() && WindowFromPoint(message.pt) == m_window) {
        POINT client = message.pt;
        ScreenToClient(m_window, &client);
        const int area = m_drawer.PtInHotArea(client);
        if (area >= 0) m_drawer.JumpToHyperlink(area);
      }
      HideAll();
      break;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONDBLCLK:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONDBLCLK:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
      HideAll();
      break;
    default:
      break;
  }
}

void CPPToolTip::OnMouseMove(POINT point) {
  // m_lastPoint starts at -32768,-32768, so the first move is handled; repeated moves to the same
  // point are dropped and do not restart timers.
  if (point.x == m_lastPoint.x && point.y == m_lastPoint.y) return;
  m_lastPoint = point;
  const int behaviour = m_current.behaviour;
  // Moving over the tip itself either restarts the autohide delay or starts hiding, unless the tip
  // tracks the mouse.
  if (IsVisible() && WindowFromPoint(point) == m_window && !(behaviour & kTrackMouse)) {
    if (behaviour & kStayOverTip)
      StartAutoHide();
    else
      BeginHide();
    return;
  }
  HWND window = nullptr;
  Tool tool;
  if (!FindTool(point, window, tool)) {
    // Leaving every tool forgets the current one and cancels a pending show, so returning to the
    // same tool counts as new.
    ForgetCurrent();
    StopTimer(kShowTimer);
    BeginHide();
    return;
  }
  // Still over the tool already shown: its behaviour decides between following, keeping, hiding
  // and showing again.
  if (window == m_currentWindow && SameRect(tool.rect, m_current.rect)) {
    if (behaviour & kTrackMouse) {
      StartAutoHide();
      RECT r;
      GetWindowRect(m_window, &r);
      // A tracking tip keeps its size and puts its top-left corner on the cursor, not its anchor.
      MoveWindow(m_window, point.x, point.y, r.right - r.left, r.bottom - r.top, TRUE);
      return;
    }
    if (behaviour & kRestartHideOnMove) {
      StartAutoHide();
      return;
    }
    // Without kMultipleShow a tool shows once per visit: further moves over it only hide it.
    if (!(behaviour & kMultipleShow)) {
      BeginHide();
      return;
    }
  }
  QueueTool(window, tool);
}

bool CPPToolTip::FindTool(POINT screen, HWND& window, Tool& tool) const {
  HWND under = WindowFromPoint(screen);
  if (!under) return false;
  HWND parent = GetParent(under);
  if (!parent) return false;
  wchar_t class_name[32] = {};
  GetClassNameW(parent, class_name, 32);
  HWND taken = nullptr;
  // When the cursor is over a child of a combobox whose style has the CBS_DROPDOWN bit, such as
  // its edit field, the combobox is the tool window. Otherwise it is the parent's direct child at
  // the point, and that child must be enabled. A window without a parent never matches.
  if ((GetWindowLongW(parent, GWL_STYLE) & CBS_DROPDOWN) && _wcsicmp(class_name, L"combobox") == 0) {
    taken = parent;
  } else {
    POINT client = screen;
    ScreenToClient(parent, &client);
    taken = ChildWindowFromPoint(parent, client);
    if (!taken || !IsWindowEnabled(taken)) return false;
  }
  auto found = m_tools.find(taken);
  if (found == m_tools.end() || found->second.empty()) return false;
  const std::vector<Tool>& list = found->second;
  // A window's single tool with an empty rectangle covers the whole window; otherwise the first
  // tool containing the point wins, with right and bottom edges excluded.
  if (list.size() == 1 && IsRectEmpty(&list[0].rect)) {
    window = taken;
    tool = list[0];
    return true;
  }
  POINT client = screen;
  ScreenToClient(taken, &client);
  for (const Tool& candidate : list)
    if (PtInRect(&candidate.rect, client)) {
      window = taken;
      tool = candidate;
      return true;
    }
  return false;
}

void CPPToolTip::QueueTool(HWND window, const Tool& tool) {
  // The flag is cleared first because BeginHide may finish a fade-out synchronously, and that end
  // would otherwise start a stale queued show.
  m_showQueued = false;
  if (m_state == kAppearing || m_state == kShown) {
    if (m_state == kAppearing) StopTimer(kFadeInTimer);
    BeginHide();
  }
  m_pendingWindow = window;
  m_pending = tool;
  // Still fading out: the show waits for the fade-out's end in OnTimer, which restarts it with or
  // without the delay recorded here.
  if (m_state != kHidden) {
    m_showQueued = true;
    m_queuedWithDelay = m_initialDelay != 0;
  } else if (m_initialDelay) {
    StartTimer(kShowTimer, m_initialDelay);
  } else {
    OnTimer(kShowTimer);
  }
}

void CPPToolTip::StartAutoHide() {
  if (m_autohideDelay && !(m_current.behaviour & kNoAutoHide)) StartTimer(kHideTimer, m_autohideDelay);
}

void CPPToolTip::BeginHide() {
  if (m_state == kAppearing) {
    StopTimer(kFadeInTimer);
    OnTimer(kHideTimer);
  } else if (m_state == kShown) {
    OnTimer(kHideTimer);
  }
}

void CPPToolTip::ForgetCurrent() {
  m_currentWindow = nullptr;
  m_current.rect = RECT{};
}

void CPPToolTip::HideAll() {
  m_state = kHidden;
  for (UINT id = kShowTimer; id <= kFadeOutTimer; ++id) StopTimer(id);
  if (IsVisible()) {
    if (m_current.behaviour & kMultipleShow) ForgetCurrent();
    ShowWindow(m_window, SW_HIDE);
  }
}

void CPPToolTip::OnTimer(UINT id) {
  switch (id) {
    case kShowTimer: {
      StopTimer(kShowTimer);
      // The show goes ahead only if the cursor has not moved since the last relayed move, so a
      // cursor passing over a tool shows nothing.
      const POINT cursor = m_cursorQuery ? m_cursorQuery() : m_lastPoint;
      const bool still = cursor.x == m_lastPoint.x && cursor.y == m_lastPoint.y;
      if (still && m_state == kHidden) {
        m_state = kAppearing;
        // ShowPending fails when there is no window, no text, no DC or an unusable size; the state
        // returns to hidden.
        if (!ShowPending()) {
          m_state = kHidden;  // nothing to show
          return;
        }
        // Without a fade-in the tip is fully shown at once and only the autohide delay remains.
        if (m_fadeInOn && m_fadeInDelay) {
          StartTimer(kFadeInTimer, m_fadeInDelay);
        } else {
          m_state = kShown;
          StartAutoHide();
        }
      } else if (!still && (m_state == kAppearing || m_state == kShown)) {
        BeginHide();
      }
      break;
    }
    case kHideTimer:
      StopTimer(kShowTimer);
      StopTimer(kFadeInTimer);
      StopTimer(kHideTimer);
      // Repeated hide requests while already fading out are ignored.
      if (m_state == kDisappearing) return;
      m_state = kDisappearing;
      if (m_fadeOutOn && m_fadeOutDelay) {
        StartTimer(kFadeOutTimer, m_fadeOutDelay);
      } else {
        // Without a fade-out, starting at 100 makes the first fade-out step finish at once.
        m_transparency = 100;
        OnTimer(kFadeOutTimer);
      }
      break;
    case kFadeInTimer:
      // Example: target 30 from 100 gives 80, 60, 40, 20; 20 is below 30, so the fifth tick snaps
      // to 30 and marks the tip shown.
      m_transparency = std::max(0, m_transparency - 20);
      if (m_transparency <= m_current.transparency) {
        m_transparency = m_current.transparency;
        StopTimer(kFadeInTimer);
        m_state = kShown;
        StartAutoHide();
      }
      DrawOnWindow(m_transparency);
      break;
    case kFadeOutTimer:
      // Example: from 30 the steps are 50, 70 and 90, then 90 is at least 80, so the fourth tick
      // reaches 100 and hides.
      m_transparency = m_transparency >= 80 ? 100 : m_transparency + 20;
      if (m_transparency < 100) {
        DrawOnWindow(m_transparency);
        return;
      }
      StopTimer(kFadeOutTimer);
      // Forgetting a kMultipleShow tool lets the same tool be shown again on the next move over
      // it.
      if (m_current.behaviour & kMultipleShow) ForgetCurrent();
      if (m_window) ShowWindow(m_window, SW_HIDE);
      m_state = kHidden;
      if (m_showQueued) {
        m_showQueued = false;
        if (m_queuedWithDelay)
          StartTimer(kShowTimer, m_initialDelay);
        else
          OnTimer(kShowTimer);
      }
      break;
    case kAnimationTimer:
      // Animated content is redrawn only when fully shown, so it never interferes with fade steps.
      if (IsVisible() && m_state == kShown && m_drawer.OnTimer()) DrawOnWindow(m_transparency);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------
// Showing and drawing

bool CPPToolTip::ShowPending() {
  if (!m_window) return false;
  Tool tool = m_pending;
  // Each mask bit keeps the tool's own fields; an unset bit takes the tip's defaults.
  if (!(tool.mask & kMaskValue)) tool.value = m_defaults.value;
  if (!(tool.mask & kMaskEffect)) {
    tool.effect = m_defaults.effect;
    tool.granularity = m_defaults.granularity;
  }
  if (!(tool.mask & kMaskColours)) {
    tool.colour1 = m_defaults.colour1;
    tool.colour2 = m_defaults.colour2;
    tool.colour3 = m_defaults.colour3;
  }
  if (!(tool.mask & kMaskDirection)) tool.direction = m_defaults.direction;
  if (!(tool.mask & kMaskBehaviour)) tool.behaviour = m_defaults.behaviour;
  if (!(tool.mask & kMaskTransparency)) tool.transparency = m_defaults.transparency;
  // Transparency is a percent, so values above 100 are capped.
  tool.transparency = static_cast<BYTE>(std::min<int>(tool.transparency, 100));

  POINT cursor = m_lastPoint;
  // The notify window may rewrite the tool, its text included, and the cursor point used for
  // placement; both are passed by pointer.
  if (m_notify && IsWindow(m_notify)) {
    NM_PPTOOLTIP_DISPLAY request = {};
    request.hdr.hwndFrom = m_window;
    request.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(m_window));
    request.hdr.code = kTextRequest;
    request.tool_window = m_pendingWindow;
    request.point = &cursor;
    request.tool = &tool;
    SendMessageW(m_notify, WM_NOTIFY, request.hdr.idFrom, reinterpret_cast<LPARAM>(&request));
  }
  // An empty text, whether registered or left so by the notify window, shows nothing.
  if (tool.text.empty() || !m_window) return false;

  HDC window_dc = GetDC(m_window);
  if (!window_dc) return false;
  const SIZE text = m_drawer.PrepareOutput(window_dc, tool.text);
  const SIZE body = {text.cx + 2 * m_marginX, text.cy + 2 * m_marginY};
  // Placement uses the bounding box of all monitors, not the monitor under the cursor.
  const RECT screen = {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                       GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                       GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  m_placement = Place(cursor, body, tool.direction, screen, m_anchorWidth, m_anchorHeight, m_anchorOffset);
  const RECT& b = m_placement.body;
  m_content = RECT{b.left + m_marginX, b.top + m_marginY, b.left + m_marginX + text.cx, b.top + m_marginY + text.cy};
  m_size = SIZE{m_placement.window.right - m_placement.window.left, m_placement.window.bottom - m_placement.window.top};
  // The check covers the full window including the shadow, since that is the size of the saved
  // screen bitmap.
  if (!IsSaneBitmapSize(m_size.cx + m_shadowDx, m_size.cy + m_shadowDy)) {
    ReleaseDC(m_window, window_dc);
    return false;
  }

  // One is added to right and bottom because CreateRoundRectRgn leaves those edges out.
  m_region.reset(CreateRoundRectRgn(b.left, b.top, b.right + 1, b.bottom + 1, m_cornerX, m_cornerY));
  if (m_anchorWidth && m_anchorHeight && m_region) {
    Region triangle(CreatePolygonRgn(m_placement.triangle, 3, WINDING));
    if (triangle) CombineRgn(m_region.get(), m_region.get(), triangle.get(), RGN_OR);
  }

  // The background: the fill effect over the body, the pointer's strip filled by repeating the
  // body's pixels next to it.
  m_background.reset(CreateCompatibleBitmap(window_dc, m_size.cx, m_size.cy));
  {
    MemoryDC memory(CreateCompatibleDC(window_dc));
    Selection selected(memory.get(), m_background.get());
    CPPDrawManager& manager = m_drawer.GetDrawManager();
    manager.FillEffect(memory.get(), b, tool.effect, tool.colour1, tool.colour2, tool.colour3, tool.granularity, 5);
    const int side = m_placement.direction & 0x30;
    // The pointer strip is filled from the row or column one pixel inside the body edge, so the
    // fill carries into the pointer.
    if (side == kTopEdge)
      manager.TileBitmap(memory.get(), 0, 0, m_size.cx, b.top, memory.get(), 0, b.top + 1, m_size.cx, 1);
    if (side == kBottomEdge)
      manager.TileBitmap(memory.get(), 0, b.bottom, m_size.cx, m_size.cy - b.bottom, memory.get(), 0, b.bottom - 1,
                         m_size.cx, 1);
    if (side == kLeftEdge)
      manager.TileBitmap(memory.get(), 0, 0, b.left, m_size.cy, memory.get(), b.left + 1, 0, 1, m_size.cy);
    if (side == kRightEdge)
      manager.TileBitmap(memory.get(), b.right, 0, m_size.cx - b.right, m_size.cy, memory.get(), b.right - 1, 0, 1,
                         m_size.cy);
  }
  // With a fade-in the tip starts fully transparent and the fade-in timer steps it down.
  m_transparency = m_fadeInOn && m_fadeInDelay ? 100 : tool.transparency;

  // What lies under the tip is read from the screen before the tip is shown: once shown, its
  // own pixels are all a window DC can give (and nothing at all on a composited desktop).
  const int full_x = m_size.cx + m_shadowDx, full_y = m_size.cy + m_shadowDy;
  {
    HDC screen_dc = GetDC(nullptr);
    // The bitmap covers the shadow too, so the shadow can be darkened over the real screen
    // contents.
    m_savedScreen.reset(CreateCompatibleBitmap(window_dc, full_x, full_y));
    MemoryDC memory(CreateCompatibleDC(window_dc));
    Selection selected(memory.get(), m_savedScreen.get());
    if (screen_dc)
      BitBlt(memory.get(), 0, 0, full_x, full_y, screen_dc, m_placement.window.left, m_placement.window.top, SRCCOPY);
    if (screen_dc) ReleaseDC(nullptr, screen_dc);
  }
  ReleaseDC(m_window, window_dc);

  // The window's region: the tip, and with a shadow the tip moved by the shadow offset too.
  Region window_region(CreateRectRgn(0, 0, 0, 0));
  if (window_region && m_region) {
    CombineRgn(window_region.get(), m_region.get(), nullptr, RGN_COPY);
    if (m_shadowDx || m_shadowDy) {
      Region shadow(CreateRectRgn(0, 0, 0, 0));
      if (shadow) {
        CombineRgn(shadow.get(), m_region.get(), nullptr, RGN_COPY);
        OffsetRgn(shadow.get(), m_shadowDx, m_shadowDy);
        CombineRgn(window_region.get(), window_region.get(), shadow.get(), RGN_OR);
      }
    }
    if (SetWindowRgn(m_window, window_region.get(), FALSE)) window_region.release();  // the system owns it now
  }
  // The current tool changes only once the show succeeds; every failure above leaves the previous
  // one.
  m_currentWindow = m_pendingWindow;
  m_current = tool;
  // The window includes the shadow offset and is shown without taking activation.
  SetWindowPos(m_window, HWND_TOPMOST, m_placement.window.left, m_placement.window.top, full_x, full_y,
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
  DrawOnWindow(m_transparency);
  return true;
}

void CPPToolTip::DrawOnWindow(int transparency) {
  if (!m_window) return;
  HDC dc = GetDC(m_window);
  if (!dc) return;
  Draw(dc, transparency);
  ReleaseDC(m_window, dc);
}

void CPPToolTip::Draw(HDC dc, int transparency) {
  if (!m_background || !m_savedScreen || !m_region) return;
  // Each call composes from the saved screen, so fade steps never build on earlier frames.
  transparency = std::clamp(transparency, 0, 100);
  const int full_x = m_size.cx + m_shadowDx, full_y = m_size.cy + m_shadowDy;
  // The tip image: background, text, border.
  MemoryDC tip(CreateCompatibleDC(dc));
  Bitmap tip_bitmap(CreateCompatibleBitmap(dc, m_size.cx, m_size.cy));
  MemoryDC source(CreateCompatibleDC(dc));
  if (!tip || !tip_bitmap || !source) return;
  Selection tip_selected(tip.get(), tip_bitmap.get());
  {
    Selection background_selected(source.get(), m_background.get());
    BitBlt(tip.get(), 0, 0, m_size.cx, m_size.cy, source.get(), 0, 0, SRCCOPY);
  }
  // The HTML output goes into m_content, the body minus the margins.
  m_drawer.DrawPreparedOutput(tip.get(), m_content);
  OnDrawBorder(tip.get(), m_region.get());

  // The composition: the saved screen, darkened by the shadow, with the tip blended on.
  MemoryDC composition(CreateCompatibleDC(dc));
  Bitmap composition_bitmap(CreateCompatibleBitmap(dc, full_x, full_y));
  if (!composition || !composition_bitmap) return;
  Selection composition_selected(composition.get(), composition_bitmap.get());
  {
    Selection saved_selected(source.get(), m_savedScreen.get());
    BitBlt(composition.get(), 0, 0, full_x, full_y, source.get(), 0, 0, SRCCOPY);
  }
  if (m_shadowDx || m_shadowDy) {
    // The shade fades with the tip: at transparency 100 grey is 255 (no shadow), at 0 it is c.
    // With darkness 50, c is about 128.
    const int c = MulDiv(255, 100 - m_shadowDarkness, 100);
    const int grey = c + (255 - c) * transparency / 100;
    Bitmap mask(CreateCompatibleBitmap(dc, m_size.cx, m_size.cy));
    if (mask) {
      {
        Selection mask_selected(source.get(), mask.get());
        RECT all = {0, 0, m_size.cx, m_size.cy};
        // The mask is white outside the tip and grey inside, so only the tip's shape casts a
        // shadow.
        FillRect(source.get(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        Brush shade(CreateSolidBrush(RGB(grey, grey, grey)));
        FillRgn(source.get(), m_region.get(), shade.get());
      }
      m_drawer.GetDrawManager().DrawShadow(composition.get(), m_shadowDx, m_shadowDy, m_size.cx, m_size.cy, mask.get(),
                                           m_shadowBlurred, m_shadowBlurX, m_shadowBlurY);
    }
  }
  // Clipping to the tip region keeps the corners and the pointer's surroundings as saved screen
  // and shadow.
  SelectClipRgn(composition.get(), m_region.get());
  // The opacity is 100 minus the transparency: 0 blends the tip fully on.
  m_drawer.GetDrawManager().AlphaBitBlt(tip.get(), composition.get(), 0, 0, m_size.cx, m_size.cy, 100 - transparency);
  SelectClipRgn(composition.get(), nullptr);
  BitBlt(dc, 0, 0, full_x, full_y, composition.get(), 0, 0, SRCCOPY);
}

// ---------------------------------------------------------------------------------------
// Window procedure

LRESULT CALLBACK CPPToolTip::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The pointer passed by Create is stored at WM_NCCREATE; messages before it find no pointer and
  // go to DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<CPPToolTip*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self || !self->m_window) return DefWindowProcW(window, message, wparam, lparam);
  try {
    // Exceptions are caught here so none crosses the system's dispatch code.
    return self->OnMessage(message, wparam, lparam);
  } catch (...) {
    // Nothing may unwind into the system's dispatcher; the tip just goes.
    ShowWindow(window, SW_HIDE);
    return DefWindowProcW(window, message, wparam, lparam);
  }
}

LRESULT CPPToolTip::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(m_window, &paint);
      // Painting uses the current fade level, so a repaint during a fade matches the timer's
      // frames.
      if (dc) Draw(dc, m_transparency);
      EndPaint(m_window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      // Draw covers every pixel, so the background is never erased.
      return 1;
    case WM_TIMER:
      OnTimer(static_cast<UINT>(wparam));
      return 0;
    case WM_SETCURSOR: {
      POINT point;
      GetCursorPos(&point);
      ScreenToClient(m_window, &point);
      // The drawer sets its own cursor over a hot area; elsewhere the arrow is used.
      if (!m_drawer.OnSetCursor(point)) SetCursor(LoadCursorW(nullptr, IDC_ARROW));
      return TRUE;
    }
    case WM_ACTIVATEAPP: {
      const LRESULT result = DefWindowProcW(m_window, message, wparam, lparam);
      // A zero wparam means the application is being deactivated, which hides the tip.
      if (!wparam) HideAll();
      return result;
    }
    case kRedrawRequest:
      // Redraw requests from the drawer paint at transparency 0, fully opaque, whatever the
      // current fade level.
      if (m_redrawOnRequest) DrawOnWindow(0);
      return 1;
    case WM_MOUSEACTIVATE:
      // Clicking the tip must not take activation from the owner's window.
      return MA_NOACTIVATE;
    default:
      return DefWindowProcW(m_window, message, wparam, lparam);
  }
}
