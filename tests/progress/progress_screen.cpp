/*
 * Draws, captures and compares the pixel images that the progress tests check. Canvas wraps a
 * 32-bit top-down DIB section selected into a memory DC, and Read turns its bits into an Image of
 * COLORREF values. CaptureScreen copies a screen rectangle through a Canvas, and SettledCapture
 * repeats it until two captures agree. Mismatch and Difference report the pixels that disagree
 * inside a rectangle. ExpectedUpperPart, ExpectedBar and ExpectedWindow draw the 320x96 window as
 * it should look, using system colours, and WritePng stores an Image as a PNG with stored,
 * uncompressed deflate blocks.
 */
#include "progress_screen.h"

#include <stdint.h>
#include <stdio.h>

Canvas::Canvas(int width, int height) : Width(width), Height(height) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // The negative height puts row 0 at the top, so Bits[y * Width + x] is pixel (x, y). Bits stays
  // null if CreateDIBSection fails, and Read and CaptureScreen check for that.
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  Dc = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  Bitmap = CreateDIBSection(Dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  Bits = static_cast<uint32_t*>(bits);
  if (Dc && Bitmap) Previous = SelectObject(Dc, Bitmap);
}

Canvas::~Canvas() {
  // The previous bitmap is put back before the bitmap is deleted, because GDI does not delete a
  // bitmap that is still selected into a DC.
  if (Previous) SelectObject(Dc, Previous);
  if (Bitmap) DeleteObject(Bitmap);
  if (Dc) DeleteDC(Dc);
}

void Canvas::Fill(COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  RECT all = {0, 0, Width, Height};
  FillRect(Dc, &all, brush);
  DeleteObject(brush);
}

Image Canvas::Read() const {
  Image image;
  if (!Bits) return image;
  // Flushes batched GDI drawing so the bits are complete. Each pixel is stored as 0x00RRGGBB and
  // is repacked into COLORREF order. For example, 0x00FF0000 (red) becomes RGB(255, 0, 0), which
  // is 0x0000FF.
  GdiFlush();
  image.Width = Width;
  image.Height = Height;
  image.Pixels.resize(size_t(Width) * size_t(Height));
  for (size_t i = 0; i < image.Pixels.size(); ++i) {
    uint32_t p = Bits[i];
    image.Pixels[i] = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
  return image;
}

Image CaptureScreen(const RECT& area) {
  Canvas canvas(area.right - area.left, area.bottom - area.top);
  HDC screen = GetDC(nullptr);
  // The area is in screen coordinates. A missing screen DC, a missing bitmap or a failed BitBlt
  // yields an empty Image.
  bool copied = screen && canvas.Bits &&
                BitBlt(canvas.Dc, 0, 0, canvas.Width, canvas.Height, screen, area.left, area.top,
                       SRCCOPY);
  if (screen) ReleaseDC(nullptr, screen);
  return copied ? canvas.Read() : Image();
}

Image SettledCapture(const RECT& area) {
  Image previous;
  // Polls every 50 ms, up to 60 times, and returns only a non-empty capture that equals the one
  // before it, so pending repaints have finished. If the screen never settles, the result is an
  // empty Image.
  for (int attempt = 0; attempt < 60; ++attempt) {
    Sleep(50);
    Image shot = CaptureScreen(area);
    if (!shot.Pixels.empty() && shot == previous) return shot;
    previous = shot;
  }
  return Image();
}

std::string Mismatch(const Image& image, const RECT& r, COLORREF colour) {
  // m counts every pixel visited and n counts the differing ones. The n++ == 0 test records only
  // the first difference. For a 3x2 rectangle with one wrong pixel, the result is "1 of 6 pixels
  // differ from FF00FF, first at ...". An empty string means every pixel matched.
  int n = 0, m = 0;
  char first[64] = "";
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x, ++m)
      if (image.At(x, y) != colour && n++ == 0)
        snprintf(first, sizeof first, ", first at (%d, %d): %06lX", x, y,
                 static_cast<unsigned long>(image.At(x, y)));
  if (!n) return std::string();
  char text[128];
  snprintf(text, sizeof text, "%d of %d pixels differ from %06lX%s", n, m,
           static_cast<unsigned long>(colour), first);
  return text;
}

std::string Difference(const Image& a, const Image& b, const RECT& r) {
  // Sizes are compared before any pixel is read.
  if (a.Width != b.Width || a.Height != b.Height) return "images of different sizes";
  int n = 0;
  char first[80] = "";
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (a.At(x, y) != b.At(x, y) && n++ == 0)
        snprintf(first, sizeof first, "first at (%d, %d): %06lX, expected %06lX", x, y,
                 static_cast<unsigned long>(a.At(x, y)), static_cast<unsigned long>(b.At(x, y)));
  return n ? std::to_string(n) + " pixels differ, " + first : std::string();
}

HFONT SansSerif(int height) {
  return CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0,
                     "MS Sans Serif");
}

namespace {

// The corner caption and the caption lines, as they should look, onto dc (filled with the
// background before).
void DrawUpperPart(HDC dc, const std::string& title, const std::string& wait,
                   const std::string& corner) {
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  HFONT small = SansSerif(11), large = SansSerif(16);
  SelectObject(dc, small);
  SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  SIZE extent = {0, 0};
  GetTextExtentPoint32A(dc, corner.data(), int(corner.size()), &extent);
  // Right-aligns the corner text to x = 312 by measuring it first. With an extent of 40, it starts
  // at 272.
  TextOutA(dc, 312 - extent.cx, 4, corner.data(), int(corner.size()));
  SelectObject(dc, large);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  TextOutA(dc, 16, 12, title.data(), int(title.size()));
  TextOutA(dc, 16, 32, wait.data(), int(wait.size()));
  // The stock font is selected back so the two fonts are no longer in the DC when they are
  // deleted.
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(small);
  DeleteObject(large);
}

}  // namespace

Image ExpectedUpperPart(const std::string& title, const std::string& wait,
                        const std::string& corner) {
  Canvas canvas(320, 96);
  canvas.Fill(GetSysColor(COLOR_BTNFACE));
  DrawUpperPart(canvas.Dc, title, wait, corner);
  return canvas.Read();
}

namespace {

// The text alone, on a plain ground, as a text call letters it.
Image Lettered(const std::string& text, HFONT font, COLORREF ink, COLORREF ground) {
  // Measures the text on a 1x1 canvas, because the real canvas is created at exactly the text's
  // extent.
  Canvas measure(1, 1);
  SelectObject(measure.Dc, font);
  SIZE extent = {0, 0};
  GetTextExtentPoint32A(measure.Dc, text.data(), int(text.size()), &extent);
  SelectObject(measure.Dc, GetStockObject(SYSTEM_FONT));
  Canvas canvas(extent.cx, extent.cy);
  canvas.Fill(ground);
  SelectObject(canvas.Dc, font);
  SetBkColor(canvas.Dc, ground);
  SetTextColor(canvas.Dc, ink);
  TextOutA(canvas.Dc, 0, 0, text.data(), int(text.size()));
  Image image = canvas.Read();
  SelectObject(canvas.Dc, GetStockObject(SYSTEM_FONT));
  return image;
}

}  // namespace

Image ExpectedBar(const std::string& text, int w) {
  const COLORREF done = GetSysColor(COLOR_ACTIVECAPTION), rest = GetSysColor(COLOR_WINDOW);
  HFONT large = SansSerif(16);
  // Two letterings with ink and ground swapped. The text reads in the background colour over the
  // done part and in the done colour over the rest, so it inverts where the boundary crosses it.
  Image onDone = Lettered(text, large, rest, done);
  Image onRest = Lettered(text, large, done, rest);
  DeleteObject(large);
  Image image;
  image.Width = 320;
  image.Height = 96;
  image.Pixels.assign(size_t(320 * 96), GetSysColor(COLOR_BTNFACE));
  // Centres the text in the 288-pixel bar. A 30-pixel-wide text gives tx = 16 + 129 = 145. v
  // starts at row 62, two rows below the bar's top.
  int tx = 16 + (288 - onDone.Width) / 2;
  for (int y = 60; y < 80; ++y) {
    for (int x = 16; x < 304; ++x) {
      // w counts filled pixels from x = 16. With w = 144, columns 16 to 159 are done.
      bool inDone = x < 16 + w;
      COLORREF colour = inDone ? done : rest;
      int u = x - tx, v = y - 62;
      if (u >= 0 && u < onDone.Width && v >= 0 && v < onDone.Height)
        colour = inDone ? onDone.At(u, v) : onRest.At(u, v);
      image.Pixels[size_t(y) * 320 + size_t(x)] = colour;
    }
  }
  return image;
}

Image ExpectedWindow(const std::string& title, const std::string& wait, const std::string& corner,
                     const std::string& text, int w) {
  Canvas canvas(320, 96);
  canvas.Fill(GetSysColor(COLOR_BTNFACE));
  DrawUpperPart(canvas.Dc, title, wait, corner);
  // The sunken frame spans 14 to 305 by 58 to 81. Its two-pixel edge ends where the bar's
  // interior, 16 to 303 by 60 to 79, begins, and that interior is then overwritten from
  // ExpectedBar.
  RECT outer = {0, 0, 320, 96}, frame = {14, 58, 306, 82};
  DrawEdge(canvas.Dc, &outer, EDGE_RAISED, BF_RECT);
  DrawEdge(canvas.Dc, &frame, EDGE_SUNKEN, BF_RECT);
  Image image = canvas.Read();
  Image bar = ExpectedBar(text, w);
  for (int y = 60; y < 80; ++y)
    for (int x = 16; x < 304; ++x) image.Pixels[size_t(y) * 320 + size_t(x)] = bar.At(x, y);
  return image;
}

namespace {

uint32_t Crc32(const std::string& bytes) {
  // This is the CRC-32 that PNG chunks use. table[0] is always 0, so table[1] being nonzero shows
  // that the table has been built.
  static uint32_t table[256];
  if (!table[1]) {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
  }
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void PutBigEndian(std::string* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(char((value >> shift) & 0xFF));
}

void PutChunk(std::string* out, const char* type, const std::string& data) {
  // The length field counts the data only, while the CRC covers the four type bytes plus the data.
  PutBigEndian(out, uint32_t(data.size()));
  std::string typed = std::string(type, 4) + data;
  *out += typed;
  PutBigEndian(out, Crc32(typed));
}

}  // namespace

bool WritePng(const std::string& path, const Image& image) {
  if (image.Width <= 0 || image.Height <= 0) return false;
  // Rejects empty images, then builds each row as filter byte 0 followed by three bytes per pixel.
  std::string raw;  // each row: filter type 0, then R, G, B per pixel
  for (int y = 0; y < image.Height; ++y) {
    raw.push_back(0);
    for (int x = 0; x < image.Width; ++x) {
      COLORREF c = image.At(x, y);
      raw.push_back(char(GetRValue(c)));
      raw.push_back(char(GetGValue(c)));
      raw.push_back(char(GetBValue(c)));
    }
  }
  // The zlib header is followed by stored deflate blocks of at most 65535 bytes. Each block header
  // holds the last-block flag, then LEN and its complement, low byte first. A 320x96 image has 96
  // * 961 = 92256 raw bytes, which gives blocks of 65535 and 26721 bytes.
  std::string zlib = "\x78\x01";
  for (size_t at = 0; at < raw.size();) {
    size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
    bool last = at + n == raw.size();
    zlib.push_back(char(last ? 1 : 0));
    zlib.push_back(char(n & 0xFF));
    zlib.push_back(char(n >> 8));
    zlib.push_back(char(~n & 0xFF));
    zlib.push_back(char((~n >> 8) & 0xFF));
    zlib.append(raw, at, n);
    at += n;
  }
  // The Adler-32 of the uncompressed bytes ends the zlib stream, written big-endian.
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  PutBigEndian(&zlib, (b << 16) | a);

  std::string header;
  PutBigEndian(&header, uint32_t(image.Width));
  PutBigEndian(&header, uint32_t(image.Height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter set, no interlace
  std::string png = "\x89PNG\r\n\x1a\n";
  PutChunk(&png, "IHDR", header);
  PutChunk(&png, "IDAT", zlib);
  PutChunk(&png, "IEND", std::string());

  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = fwrite(png.data(), 1, png.size(), file) == png.size();
  // Reports success only if both the write and the close succeeded.
  return fclose(file) == 0 && ok;
}
