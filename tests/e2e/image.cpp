/*
 * Turns the virtual screen or a BMP file into top-down Image pixels, writes them back out as BMP,
 * and scores how alike two pictures are. A capture carries its screen position in left and top, so
 * AtScreen and Crop take screen coordinates; a picture read from a file sits at 0,0. Both sources
 * leave the top byte of a pixel zero, which keeps 0xFF000000 free to mean "outside". When a
 * capture or a read fails, the caller's Image is left as it was.
 */
#include "image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace e2e {

uint32_t Image::AtScreen(int x, int y) const {
  // A capture can start at negative coordinates: with left = -1280, screen x -1270 is column 10.
  x -= left;
  y -= top;
  if (x < 0 || y < 0 || x >= width || y >= height) return 0xFF000000u;
  return At(x, y);
}

// Keeps only the part of the rectangle that the picture covers, and the result is still addressed
// by screen position. Right and bottom are exclusive: columns 1000 to 1100 of a 1024 wide capture
// at 0 give a width of 24. No overlap gives an empty image.
Image Image::Crop(const RECT& r) const {
  Image out;
  int x0 = std::max<int>(r.left, left), y0 = std::max<int>(r.top, top);
  int x1 = std::min<int>(r.right, left + width), y1 = std::min<int>(r.bottom, top + height);
  if (x1 <= x0 || y1 <= y0) return out;
  out.left = x0;
  out.top = y0;
  out.width = x1 - x0;
  out.height = y1 - y0;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      out.pixels[static_cast<size_t>(y) * out.width + x] = AtScreen(x0 + x, y0 + y);
  return out;
}

std::string ColourText(uint32_t p) {
  char text[40];
  snprintf(text, sizeof text, "RGB(%d, %d, %d)", Red(p), Green(p), Blue(p));
  return text;
}

bool CaptureScreen(Image* image) {
  // The origin is negative when a monitor stands left of or above the primary one.
  int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
  int w = GetSystemMetrics(SM_CXVIRTUALSCREEN), h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  if (w <= 0 || h <= 0) return false;
  HDC screen = GetDC(nullptr);
  if (!screen) return false;
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // Rows of 32-bit pixels need no padding, so the bits can later be copied as one block of w * h
  // values.
  HBITMAP dib = memory ? CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  bool ok = false;
  if (dib) {
    HGDIOBJ old = SelectObject(memory, dib);
    // CAPTUREBLT brings in layered windows too.
    ok = BitBlt(memory, 0, 0, w, h, screen, x, y, SRCCOPY | CAPTUREBLT) != 0;
    // GDI may batch its drawing; the flush makes sure the copy is done before the bits are read
    // directly.
    GdiFlush();
    if (ok) {
      image->left = x;
      image->top = y;
      image->width = w;
      image->height = h;
      image->pixels.assign(static_cast<const uint32_t*>(bits),
                           static_cast<const uint32_t*>(bits) + static_cast<size_t>(w) * h);
      // The fourth byte of such a pixel has no defined value; clearing it lets pixels compare
      // equal to Rgb() values.
      for (uint32_t& p : image->pixels) p &= 0x00FFFFFFu;
    }
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(memory, old);
    DeleteObject(dib);
  }
  if (memory) DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

namespace {
// These helpers store and load little-endian numbers, as BMP headers need, and leave it to the
// caller that the bytes exist.
void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = x & 0xFF;
  v[at + 1] = (x >> 8) & 0xFF;
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = (x >> (8 * i)) & 0xFF;
}
uint32_t Get16(const std::vector<uint8_t>& v, size_t at) { return v[at] | (v[at + 1] << 8); }
uint32_t Get32(const std::vector<uint8_t>& v, size_t at) {
  // The cast keeps the top byte from being shifted into the sign bit of an int.
  return v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) | (static_cast<uint32_t>(v[at + 3]) << 24);
}
}  // namespace

bool WriteBmp(const Image& image, const std::string& path) {
  if (image.width <= 0 || image.height <= 0) return false;
  // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, and (15 + 3) & ~3 = 16.
  size_t stride = (static_cast<size_t>(image.width) * 3 + 3) & ~static_cast<size_t>(3);
  // 54 is the 14-byte file header plus the 40-byte info header.
  size_t size = 54 + stride * image.height;
  std::vector<uint8_t> file(size, 0);
  file[0] = 'B';
  file[1] = 'M';
  Put32(file, 2, static_cast<uint32_t>(size));
  Put32(file, 10, 54);
  Put32(file, 14, 40);
  Put32(file, 18, image.width);
  Put32(file, 22, image.height);
  Put16(file, 26, 1);
  Put16(file, 28, 24);
  Put32(file, 34, static_cast<uint32_t>(stride * image.height));
  for (int y = 0; y < image.height; ++y) {
    // A positive height means the bottom row comes first, so row 0 goes to the end of the file.
    uint8_t* row = &file[54 + stride * (image.height - 1 - y)];
    for (int x = 0; x < image.width; ++x) {
      uint32_t p = image.At(x, y);
      row[3 * x] = Blue(p);
      row[3 * x + 1] = Green(p);
      row[3 * x + 2] = Red(p);
    }
  }
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(file.data(), 1, file.size(), f) == file.size();
  // fclose runs whatever fwrite returned, and its own result counts because buffered data may fail
  // to reach the disk only then.
  return fclose(f) == 0 && ok;
}

bool ReadBmp(const std::vector<uint8_t>& file, Image* image) {
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return false;
  uint32_t bitsAt = Get32(file, 10), headerSize = Get32(file, 14);
  int32_t w = static_cast<int32_t>(Get32(file, 18)), h = static_cast<int32_t>(Get32(file, 22));
  uint32_t bpp = Get16(file, 28), compression = Get32(file, 30), used = Get32(file, 46);
  if (compression != BI_RGB || w <= 0 || h == 0 || (bpp != 8 && bpp != 24 && bpp != 32)) return false;
  bool bottomUp = h > 0;
  if (h < 0) h = -h;
  // Rounds the row's bits up to whole 32-bit units: 5 pixels of 8 bits are 40 bits, so 2 units or
  // 8 bytes.
  size_t stride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
  // The rows are not checked again in the loop below, so the last one has to end inside the file.
  if (bitsAt + stride * h > file.size()) return false;
  std::vector<uint32_t> palette;
  if (bpp == 8) {
    // A count of 0 stands for the full 256 colours. The palette follows the info header, whose
    // size varies, and holds blue, green, red and a spare byte per entry.
    size_t count = used ? used : 256;
    size_t at = 14 + headerSize;
    if (at + 4 * count > file.size()) return false;
    for (size_t i = 0; i < count; ++i)
      palette.push_back(Rgb(file[at + 4 * i + 2], file[at + 4 * i + 1], file[at + 4 * i]));
  }
  image->left = image->top = 0;
  image->width = w;
  image->height = h;
  image->pixels.assign(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = &file[bitsAt + stride * (bottomUp ? h - 1 - y : y)];
    for (int x = 0; x < w; ++x) {
      uint32_t p;
      if (bpp == 8) {
        // An index beyond a short palette becomes black.
        p = row[x] < palette.size() ? palette[row[x]] : 0;
      } else {
        const uint8_t* q = row + x * (bpp / 8);
        p = Rgb(q[2], q[1], q[0]);
      }
      image->pixels[static_cast<size_t>(y) * w + x] = p;
    }
  }
  return true;
}

namespace {
std::vector<double> CellBrightness(const Image& im, int cells, int rows) {
  std::vector<double> sum(static_cast<size_t>(cells) * rows, 0), count(sum.size(), 0);
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x) {
      // Scales the position down to a cell: with 8 cells over a width of 100, x = 37 falls in cell
      // 37 * 8 / 100 = 2.
      size_t c = static_cast<size_t>(y * rows / im.height) * cells + x * cells / im.width;
      uint32_t p = im.At(x, y);
      sum[c] += 0.299 * Red(p) + 0.587 * Green(p) + 0.114 * Blue(p);
      count[c] += 1;
    }
  for (size_t i = 0; i < sum.size(); ++i) sum[i] = count[i] ? sum[i] / count[i] : 0;
  return sum;
}
}  // namespace

double GridCorrelation(const Image& a, const Image& b, int cells, int rows) {
  // With fewer pixels than cells some cells would stay empty and distort the result, so such
  // pictures count as unrelated.
  if (a.width < cells || b.width < cells || a.height < rows || b.height < rows) return 0;
  std::vector<double> u = CellBrightness(a, cells, rows), v = CellBrightness(b, cells, rows);
  double mu = 0, mv = 0;
  for (size_t i = 0; i < u.size(); ++i) {
    mu += u[i];
    mv += v[i];
  }
  mu /= u.size();
  mv /= v.size();
  double suv = 0, suu = 0, svv = 0;
  for (size_t i = 0; i < u.size(); ++i) {
    suv += (u[i] - mu) * (v[i] - mv);
    suu += (u[i] - mu) * (u[i] - mu);
    svv += (v[i] - mv) * (v[i] - mv);
  }
  // A picture of even brightness has no variance, and the division below would be by zero.
  if (suu <= 0 || svv <= 0) return 0;
  return suv / std::sqrt(suu * svv);
}

}  // namespace e2e
