// Pictures of the screen and of bitmap files, as plain 0x00RRGGBB pixels with
// the first row on top.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct Image {
  int left = 0, top = 0;  // screen position of pixel 0,0 (captures only)
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;

  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  // The pixel at a screen position; 0xFF000000 when it lies outside.
  uint32_t AtScreen(int x, int y) const;
  Image Crop(const RECT& screenRect) const;
};

inline int Red(uint32_t p) { return (p >> 16) & 0xFF; }
inline int Green(uint32_t p) { return (p >> 8) & 0xFF; }
inline int Blue(uint32_t p) { return p & 0xFF; }
inline uint32_t Rgb(int r, int g, int b) {
  return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
}
std::string ColourText(uint32_t p);  // "RGB(r, g, b)"

// The whole virtual screen, read back through GDI from the screen DC.
bool CaptureScreen(Image* image);
// Writes a 24-bit bottom-up BMP.
bool WriteBmp(const Image& image, const std::string& path);
// Reads an uncompressed BMP of 8, 24 or 32 bits per pixel.
bool ReadBmp(const std::vector<uint8_t>& file, Image* image);

// Pearson correlation of the brightness of the two pictures, each averaged
// over a grid of cells x rows: 1 for the same picture at any scale, near 0 for
// unrelated ones. Robust to the colour merging of a shrinking StretchDIBits.
double GridCorrelation(const Image& a, const Image& b, int cells, int rows);

}  // namespace e2e
