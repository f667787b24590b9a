// Prepares (parse and measure) and draws generated product descriptions of 10 KB, 100 KB and
// 1 MB with the HTML drawer at a tooltip's width, and draws the same texts without markup
// with DrawTextW (word breaks, same width and font). Prints the times, the ratio at 100 KB
// and the time per KB at each size (goal: linear growth).
// Then the summary rows: a description ten times longer, laid out and drawn as the tooltip
// shows it, for the generated description and for the hostile forms a downloaded catalogue
// could carry (line breaks only, tables nested in cells, glyphs so wide that each takes a line),
// as a ratio to the shorter one (goal: at most 12, time linear in the length).
#include "PPHtmlDrawer.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const int kWidth = 400;

double Now() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A description as the catalogue carries them: headings, coloured and bold runs, breaks,
// rules and now and then a small table; plain holds the same words without markup.
void Generate(size_t bytes, std::wstring& html, std::wstring& plain) {
  html.clear();
  plain.clear();
  for (int n = 0; html.size() * sizeof(wchar_t) < bytes; ++n) {
    const std::wstring id = std::to_wstring(n);
    const std::wstring words =
        L"A clear voice for reading texts aloud, with natural pauses and a pleasant tone; "
        L"product " +
        id + L" speaks English and Polish. ";
    html += L"<h2>Voice " + id + L"</h2><font color=#336699 size=2>" + words + L"</font><b>Size:</b> 120 MB<br>" +
            words + L"<br><hr width=80%>";
    plain += L"Voice " + id + L"\r\n" + words + L"Size: 120 MB\r\n" + words + L"\r\n";
    if (n % 10 == 9) {
      html +=
          L"<table border=1 cellpadding=2><tr><td>Language</td><td>English</td></tr>"
          L"<tr><td>Version</td><td>1.0." +
          id + L"</td></tr></table>";
      plain += L"Language English\r\nVersion 1.0." + id + L"\r\n";
    }
  }
}

struct Result {
  double drawer;
  double draw_text;
};

Result Measure(HDC dc, size_t bytes, int rounds) {
  std::wstring html, plain;
  Generate(bytes, html, plain);
  std::vector<double> drawer_times, text_times;
  LOGFONTW font = {};
  font.lfHeight = 10 * GetDeviceCaps(dc, LOGPIXELSY) / 72;
  font.lfCharSet = DEFAULT_CHARSET;
  wcscpy(font.lfFaceName, L"Verdana");
  HFONT verdana = CreateFontIndirectW(&font);
  for (int round = 0; round < rounds; ++round) {
    double t0 = Now();
    {
      CPPHtmlDrawer drawer;
      drawer.SetMaxWidth(kWidth);
      const SIZE size = drawer.PrepareOutput(dc, html);
      drawer.DrawPreparedOutput(dc, RECT{0, 0, kWidth, size.cy});
    }
    drawer_times.push_back(Now() - t0);
    t0 = Now();
    {
      HGDIOBJ old = SelectObject(dc, verdana);
      RECT rect = {0, 0, kWidth, 0};
      DrawTextW(dc, plain.c_str(), static_cast<int>(plain.size()), &rect, DT_WORDBREAK | DT_CALCRECT);
      DrawTextW(dc, plain.c_str(), static_cast<int>(plain.size()), &rect, DT_WORDBREAK);
      SelectObject(dc, old);
    }
    text_times.push_back(Now() - t0);
  }
  DeleteObject(verdana);
  return Result{Median(drawer_times), Median(text_times)};
}

// The tooltip's own frame around a description (as the component page builds it).
std::wstring InToolTip(const std::wstring& description) {
  return L"<h2><font color=black>Voice</font></h2><br><hr color=lightsteelblue><br>"
         L"<table><tr><td> </td><td width=400>" +
         description + L"</td></tr></table>";
}

std::wstring Repeated(const wchar_t* piece, int times) {
  std::wstring text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Median time to prepare and draw the text as the tooltip does: rounds until 7 are done or
// 20 s have passed, at least one.
double LayOutAndDraw(HDC dc, const std::wstring& html) {
  std::vector<double> times;
  const double start = Now();
  do {
    const double t0 = Now();
    CPPHtmlDrawer drawer;
    drawer.SetMaxWidth(kWidth);
    const SIZE size = drawer.PrepareOutput(dc, html);
    drawer.DrawPreparedOutput(dc, RECT{0, 0, kWidth, size.cy});
    times.push_back(Now() - t0);
  } while (times.size() < 7 && Now() - start < 20.0);
  return Median(times);
}

void GrowthRows(HDC dc) {
  const double kGoal = 12.0;
  std::wstring html10, html100, plain;
  Generate(10 * 1024, html10, plain);
  Generate(100 * 1024, html100, plain);
  const struct {
    const char* what;
    std::wstring shorter, longer;
  } cases[] = {
      {"generated description, 10 KB and 100 KB", html10, html100},
      {"line breaks only, 4,000 and 40,000 <br>", Repeated(L"<br>", 4000), Repeated(L"<br>", 40000)},
      {"nested tables, 600 and 6,000 <table><tr><td>", Repeated(L"<table><tr><td>", 600) + L"x",
       Repeated(L"<table><tr><td>", 6000) + L"x"},
      {"glyphs 300 pixels high, 5,000 and 50,000 W", L"<font size=300px>" + Repeated(L"W", 5000),
       L"<font size=300px>" + Repeated(L"W", 50000)},
  };
  for (const auto& c : cases) {
    const double shorter = LayOutAndDraw(dc, InToolTip(c.shorter));
    const double longer = LayOutAndDraw(dc, InToolTip(c.longer));
    const double ratio = longer / shorter;
    const char* verdict = ratio <= kGoal ? "met" : "NOT MET";
    std::printf("%s: %.1f ms and %.1f ms, ratio %.2f (goal <= %.0f) %s\n", c.what, shorter * 1000.0, longer * 1000.0,
                ratio, kGoal, verdict);
    // One row of the summary that scripts/run-bench prints after every benchmark.
    std::printf(
        "ROW\tHTML tooltip drawer: layout and drawing, a description 10 times longer (%s), median\t%.1f ms\t"
        "%.1f ms (the shorter one)\t%.2f\t<= %.0f\t%s\n",
        c.what, longer * 1000.0, shorter * 1000.0, ratio, kGoal, verdict);
  }
}

}  // namespace

int main() {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, kWidth, 600);
  ReleaseDC(nullptr, screen);
  if (!dc || !bitmap) {
    std::printf("no memory DC: %lu\n", GetLastError());
    return 1;
  }
  HGDIOBJ old = SelectObject(dc, bitmap);
  const struct {
    size_t bytes;
    int rounds;
  } sizes[] = {{10 * 1024, 9}, {100 * 1024, 5}, {1024 * 1024, 3}};
  double per_kb_10 = 0;
  for (const auto& s : sizes) {
    const Result r = Measure(dc, s.bytes, s.rounds);
    const double kb = static_cast<double>(s.bytes) / 1024.0;
    if (s.bytes == sizes[0].bytes) per_kb_10 = r.drawer / kb;
    std::printf("%7.0f KB: drawer %8.1f ms (%.3f ms/KB, %.2f x the 10 KB rate), DrawTextW %8.1f ms, ratio %.1f\n", kb,
                r.drawer * 1000.0, r.drawer * 1000.0 / kb, (r.drawer / kb) / per_kb_10, r.draw_text * 1000.0,
                r.drawer / r.draw_text);
  }
  GrowthRows(dc);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return 0;
}
