// Draws the program icon and writes it as a .ico with 16, 32 and 48 pixel
// images: a white, slightly slanted "Z" whose bars are swept like gusts of
// wind, on a shaded blue disc.
//
//   g++ -std=c++17 -O2 -o make_icon make_icon.cpp && ./make_icon setup.ico [preview.ppm]
//
// Each image is rendered with 8 x 8 supersampling and reduced to 16 colours
// (4 bits per pixel, colour 0 black for the transparent pixels): the icon
// costs under 3 KB of the setup program instead of the 15 KB of 32-bit
// images, and renders the same on every display depth.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

struct Colour {
  double r, g, b;
};

Colour Mix(Colour a, Colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

double SegmentDistance(double x, double y, double ax, double ay, double bx, double by, double* along) {
  double dx = bx - ax, dy = by - ay;
  double t = Clamp01(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy));
  if (along) *along = t;
  double px = ax + t * dx - x, py = ay + t * dy - y;
  return std::sqrt(px * px + py * py);
}

// Coverage of the glyph at one point (unit square, y downwards): three
// strokes whose thickness swells from a thin tail, so the bars read as gusts.
bool InGlyph(double x, double y) {
  // Slant: shift by height so that the letter leans to the right.
  x -= (0.5 - y) * 0.16;
  double t;
  // Top bar, thin at its left end.
  if (SegmentDistance(x, y, 0.20, 0.31, 0.70, 0.31, &t) < 0.025 + 0.055 * std::min(1.0, t * 1.6)) return true;
  // Diagonal.
  if (SegmentDistance(x, y, 0.70, 0.31, 0.31, 0.69, nullptr) < 0.075) return true;
  // Bottom bar, thin at its right end.
  if (SegmentDistance(x, y, 0.31, 0.69, 0.81, 0.69, &t) < 0.025 + 0.055 * std::min(1.0, (1 - t) * 1.6)) return true;
  return false;
}

const double kDiscRadius = 0.47;

// Colour of the disc at one point: lighter towards the upper left, a darker
// rim at the edge.
Colour DiscColour(double x, double y) {
  const Colour light = {110, 185, 255}, deep = {8, 45, 160}, rim = {4, 24, 96};
  double dx = x - 0.34, dy = y - 0.30;
  double shade = Clamp01(std::sqrt(dx * dx + dy * dy) / 0.78);
  Colour c = Mix(light, deep, shade);
  double r = std::sqrt((x - 0.5) * (x - 0.5) + (y - 0.5) * (y - 0.5));
  double edge = Clamp01((r - (kDiscRadius - 0.06)) / 0.06);
  return Mix(c, rim, edge * 0.8);
}

struct Image {
  int size;
  std::vector<Colour> pixels;
  std::vector<bool> opaque;
};

Image Render(int size) {
  Image image{size, std::vector<Colour>(size * size), std::vector<bool>(size * size)};
  const int n = 8;
  const Colour white = {255, 255, 255};
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      Colour sum = {0, 0, 0};
      int covered = 0;
      for (int sy = 0; sy < n; ++sy) {
        for (int sx = 0; sx < n; ++sx) {
          double x = (px + (sx + 0.5) / n) / size, y = (py + (sy + 0.5) / n) / size;
          double r = std::sqrt((x - 0.5) * (x - 0.5) + (y - 0.5) * (y - 0.5));
          if (r > kDiscRadius) continue;
          Colour c = InGlyph(x, y) ? white : DiscColour(x, y);
          sum.r += c.r;
          sum.g += c.g;
          sum.b += c.b;
          ++covered;
        }
      }
      int i = py * size + px;
      image.opaque[i] = covered * 2 >= n * n;
      if (covered) image.pixels[i] = {sum.r / covered, sum.g / covered, sum.b / covered};
    }
  }
  return image;
}

double Distance2(Colour a, Colour b) {
  return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

// k-means over the opaque pixels; palette[0] stays black for the mask.
std::vector<Colour> Palette(const Image& image, std::vector<int>* indices) {
  std::vector<Colour> samples;
  for (size_t i = 0; i < image.pixels.size(); ++i)
    if (image.opaque[i]) samples.push_back(image.pixels[i]);
  std::vector<Colour> centres(15);
  // Start from samples spread along their order of brightness.
  std::vector<Colour> sorted = samples;
  std::sort(sorted.begin(), sorted.end(), [](Colour a, Colour b) { return a.r + a.g + a.b < b.r + b.g + b.b; });
  for (size_t k = 0; k < centres.size(); ++k) centres[k] = sorted[(sorted.size() - 1) * k / (centres.size() - 1)];
  for (int round = 0; round < 50; ++round) {
    std::vector<Colour> sums(centres.size(), {0, 0, 0});
    std::vector<int> counts(centres.size(), 0);
    for (Colour s : samples) {
      size_t best = 0;
      for (size_t k = 1; k < centres.size(); ++k)
        if (Distance2(s, centres[k]) < Distance2(s, centres[best])) best = k;
      sums[best].r += s.r;
      sums[best].g += s.g;
      sums[best].b += s.b;
      ++counts[best];
    }
    for (size_t k = 0; k < centres.size(); ++k)
      if (counts[k]) centres[k] = {sums[k].r / counts[k], sums[k].g / counts[k], sums[k].b / counts[k]};
  }
  std::vector<Colour> palette = {{0, 0, 0}};
  palette.insert(palette.end(), centres.begin(), centres.end());
  indices->assign(image.pixels.size(), 0);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    if (!image.opaque[i]) continue;
    int best = 1;
    for (int k = 2; k < 16; ++k)
      if (Distance2(image.pixels[i], palette[k]) < Distance2(image.pixels[i], palette[best])) best = k;
    (*indices)[i] = best;
  }
  return palette;
}

void Put16(std::vector<uint8_t>* out, unsigned v) {
  out->push_back(v & 0xFF);
  out->push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>* out, unsigned v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// One icon image: BITMAPINFOHEADER (double height), 16-colour table, 4-bit
// colour rows and 1-bit mask rows, both bottom-up and padded to 4 bytes.
std::vector<uint8_t> IconImage(const Image& image, std::vector<Colour>* previewPalette, std::vector<int>* previewIndices) {
  std::vector<int> indices;
  std::vector<Colour> palette = Palette(image, &indices);
  int size = image.size;
  int colourStride = ((size * 4 + 31) / 32) * 4, maskStride = ((size + 31) / 32) * 4;
  std::vector<uint8_t> out;
  Put32(&out, 40);
  Put32(&out, size);
  Put32(&out, size * 2);
  Put16(&out, 1);
  Put16(&out, 4);
  Put32(&out, 0);
  Put32(&out, (colourStride + maskStride) * size);
  Put32(&out, 0);
  Put32(&out, 0);
  Put32(&out, 0);
  Put32(&out, 0);
  for (Colour c : palette) {
    out.push_back((uint8_t)std::lround(c.b));
    out.push_back((uint8_t)std::lround(c.g));
    out.push_back((uint8_t)std::lround(c.r));
    out.push_back(0);
  }
  for (int y = size - 1; y >= 0; --y) {
    std::vector<uint8_t> row(colourStride, 0);
    for (int x = 0; x < size; ++x) row[x / 2] |= indices[y * size + x] << (x % 2 ? 0 : 4);
    out.insert(out.end(), row.begin(), row.end());
  }
  for (int y = size - 1; y >= 0; --y) {
    std::vector<uint8_t> row(maskStride, 0);
    for (int x = 0; x < size; ++x)
      if (!image.opaque[y * size + x]) row[x / 8] |= 0x80 >> (x % 8);
    out.insert(out.end(), row.begin(), row.end());
  }
  *previewPalette = palette;
  *previewIndices = indices;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_icon OUT.ico [PREVIEW.ppm]\n");
    return 64;
  }
  const int sizes[] = {16, 32, 48};
  std::vector<std::vector<uint8_t>> images;
  std::vector<Image> rendered;
  std::vector<std::vector<Colour>> palettes;
  std::vector<std::vector<int>> indices;
  for (int size : sizes) {
    rendered.push_back(Render(size));
    palettes.emplace_back();
    indices.emplace_back();
    images.push_back(IconImage(rendered.back(), &palettes.back(), &indices.back()));
  }
  std::vector<uint8_t> file;
  Put16(&file, 0);
  Put16(&file, 1);
  Put16(&file, (unsigned)images.size());
  unsigned offset = 6 + 16 * (unsigned)images.size();
  for (size_t i = 0; i < images.size(); ++i) {
    file.push_back((uint8_t)sizes[i]);
    file.push_back((uint8_t)sizes[i]);
    file.push_back(16);
    file.push_back(0);
    Put16(&file, 1);
    Put16(&file, 4);
    Put32(&file, (unsigned)images[i].size());
    Put32(&file, offset);
    offset += (unsigned)images[i].size();
  }
  for (const auto& image : images) file.insert(file.end(), image.begin(), image.end());
  FILE* out = std::fopen(argv[1], "wb");
  if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 74;
  }
  if (argc > 2) {
    // The three sizes side by side, each magnified 4 times, on grey.
    const int scale = 4, gap = 8;
    int width = gap, height = 48 * scale + 2 * gap;
    for (int size : sizes) width += size * scale + gap;
    std::vector<uint8_t> rgb(width * height * 3, 160);
    int left = gap;
    for (size_t i = 0; i < rendered.size(); ++i) {
      int size = sizes[i];
      for (int y = 0; y < size * scale; ++y)
        for (int x = 0; x < size * scale; ++x) {
          int p = (y / scale) * size + x / scale;
          if (!rendered[i].opaque[p]) continue;
          Colour c = palettes[i][indices[i][p]];
          uint8_t* dst = &rgb[((gap + y) * width + left + x) * 3];
          dst[0] = (uint8_t)c.r;
          dst[1] = (uint8_t)c.g;
          dst[2] = (uint8_t)c.b;
        }
      left += size * scale + gap;
    }
    FILE* preview = std::fopen(argv[2], "wb");
    if (!preview) {
      std::perror(argv[2]);
      return 74;
    }
    std::fprintf(preview, "P6\n%d %d\n255\n", width, height);
    std::fwrite(rgb.data(), 1, rgb.size(), preview);
    std::fclose(preview);
  }
  return 0;
}
