// Pixels of the screen and of test renderings, as COLORREF values (0x00BBGGRR) comparable with
// GetSysColor; their PNG files; and how parts of the progress window should look, rendered here
// with the same fonts and system colours.
#ifndef TESTS_PROGRESS_PROGRESS_SCREEN_H
#define TESTS_PROGRESS_PROGRESS_SCREEN_H

#include <windows.h>

#include <string>
#include <vector>

struct Image {
  int Width = 0;
  int Height = 0;
  std::vector<COLORREF> Pixels;  // top row first

  COLORREF At(int x, int y) const { return Pixels[size_t(y) * size_t(Width) + size_t(x)]; }
  bool operator==(const Image& other) const {
    return Width == other.Width && Height == other.Height && Pixels == other.Pixels;
  }
};

// A 32-bit device-independent bitmap selected into a memory DC, for drawing and reading back.
struct Canvas {
  HDC Dc = nullptr;
  HBITMAP Bitmap = nullptr;
  HGDIOBJ Previous = nullptr;
  uint32_t* Bits = nullptr;  // 0x00RRGGBB, top row first
  int Width = 0;
  int Height = 0;

  Canvas(int width, int height);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  void Fill(COLORREF colour);
  Image Read() const;
};

// The screen's pixels in `area` (screen coordinates), as the display shows them now.
Image CaptureScreen(const RECT& area);

// The same once two captures in a row agree (the display is updated behind the drawing calls);
// empty when they never do within a few seconds.
Image SettledCapture(const RECT& area);

// An 8-bit RGB PNG (stored, not compressed). False when the file cannot be written.
bool WritePng(const std::string& path, const Image& image);

// "" when every pixel of r is `colour`; else how many differ and the first one.
std::string Mismatch(const Image& image, const RECT& r, COLORREF colour);
// "" when a and b agree within r; else how many pixels differ and the first one.
std::string Difference(const Image& a, const Image& b, const RECT& r);

// The window's fonts: "MS Sans Serif" with that cell height.
HFONT SansSerif(int height);

// A 320 x 96 image of the window's upper part as it should look: background, the corner caption
// (right end at 312, top 4, small font, grey) and the caption lines at (16, 12) and (16, 32).
Image ExpectedUpperPart(const std::string& title, const std::string& wait,
                        const std::string& corner);

// A 320 x 96 image whose bar inside {16, 60, 304, 80} shows `text` as it should with a done part
// w pixels wide: each part filled with its colour, the text centred by its width at y = 62 and
// lettered in the colours of the part under each of its pixels. The rest is background.
Image ExpectedBar(const std::string& text, int w);

// The whole 320 x 96 window as it should look: the upper part, the raised outer edge
// {0, 0, 320, 96}, the sunken bar frame {14, 58, 306, 82} and the bar of ExpectedBar.
Image ExpectedWindow(const std::string& title, const std::string& wait, const std::string& corner,
                     const std::string& text, int w);

#endif
