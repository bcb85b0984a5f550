// Draws the side panel of the wizard frame and writes it as an 8-bit Windows
// bitmap: logogen OUT.bmp
//
// The panel sits left of the pages, 1:1 in the 102 x 240 dialog-unit logo
// control at the default dialog font, over a screen-filling blue gradient. It
// is therefore a calm blue gradient with the product name, a small tagline, a
// wind emblem and the maker's name, all drawn here from our own stroke font so
// that the build needs no image tools and no font files.
//
// Colour: the picture is rendered in floating point RGB and then reduced to a
// palette. Entries 0-9 and 246-255 hold the twenty Windows static colours and
// are never used by a pixel: on a 256-colour display the frame replaces them
// with the system's own, and the picture must not change when it does.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 178;
constexpr int kHeight = 390;
constexpr double kPi = 3.14159265358979323846;

struct Rgb {
  double r = 0, g = 0, b = 0;
};

Rgb Mix(const Rgb& a, const Rgb& b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

double SmoothStep(double e0, double e1, double x) {
  double t = Clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

// ---------------------------------------------------------------------------
// Strokes: polylines with a radius (and an opacity) at every point, drawn with
// round caps and joins. Coverage comes from the distance to the nearest
// segment, which anti-aliases edges over about one pixel.

struct Point {
  double x, y;       // pixels, y down
  double radius;     // half the stroke width at this point
  double alpha = 1;  // opacity at this point
};

using Stroke = std::vector<Point>;

struct Shape {
  std::vector<Stroke> strokes;
  double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;

  void Add(Stroke s) {
    for (const Point& p : s) {
      minX = std::min(minX, p.x - p.radius - 2);
      maxX = std::max(maxX, p.x + p.radius + 2);
      minY = std::min(minY, p.y - p.radius - 2);
      maxY = std::max(maxY, p.y + p.radius + 2);
    }
    strokes.push_back(std::move(s));
  }
  void Add(const Shape& other) {
    for (const Stroke& s : other.strokes) Add(s);
  }

  // Opacity of the shape over the pixel whose centre is (px, py); grow widens
  // every stroke (for shadows), soft widens the edge ramp.
  double Coverage(double px, double py, double grow = 0, double soft = 1) const {
    if (px < minX - grow - soft || px > maxX + grow + soft || py < minY - grow - soft ||
        py > maxY + grow + soft)
      return 0;
    double best = 0;
    for (const Stroke& s : strokes) {
      for (size_t i = 0; i < s.size(); ++i) {
        const Point& a = s[i];
        const Point& b = i + 1 < s.size() ? s[i + 1] : s[i];
        double dx = b.x - a.x, dy = b.y - a.y;
        double len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? Clamp01(((px - a.x) * dx + (py - a.y) * dy) / len2) : 0;
        double cx = a.x + dx * t - px, cy = a.y + dy * t - py;
        double d = std::sqrt(cx * cx + cy * cy);
        double r = a.radius + (b.radius - a.radius) * t + grow;
        double alpha = a.alpha + (b.alpha - a.alpha) * t;
        double c = Clamp01((r - d) / soft + 0.5) * alpha;
        if (c > best) best = c;
        if (i + 1 >= s.size()) break;
      }
    }
    return best;
  }
};

// ---------------------------------------------------------------------------
// Stroke font. Glyphs are described in em units, y up from the baseline: cap
// height 0.70, x-height 0.50, descender -0.24. Shapes are geometric, in the
// manner of a round sans; a shear makes the name lean into the wind.

struct GlyphPath {
  std::vector<std::vector<std::array<double, 2>>> paths;
  double advance;
};

using Path = std::vector<std::array<double, 2>>;

// Points of an arc around (cx, cy), from angle a0 to a1 in degrees (counter-
// clockwise when a1 > a0), in glyph space.
Path Arc(double cx, double cy, double r, double a0, double a1) {
  Path p;
  int n = std::max(2, static_cast<int>(std::ceil(std::fabs(a1 - a0) / 6.0)) + 1);
  for (int i = 0; i < n; ++i) {
    double a = (a0 + (a1 - a0) * i / (n - 1)) * kPi / 180;
    p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return p;
}

Path Join(Path a, const Path& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Path Line(std::initializer_list<std::array<double, 2>> pts) { return Path(pts); }

GlyphPath Glyph(char c) {
  switch (c) {
    // Lower case, bowls of radius 0.24 around the x-height's middle.
    case 'o': return {{Arc(0.29, 0.25, 0.24, 0, 360)}, 0.60};
    case 'e':
      return {{Join(Line({{0.06, 0.26}, {0.53, 0.26}}), Arc(0.29, 0.25, 0.24, 2, 320))}, 0.60};
    case 'p':
      return {{Arc(0.33, 0.25, 0.24, 0, 360), Line({{0.09, 0.50}, {0.09, -0.24}})}, 0.63};
    case 'h':
      return {{Line({{0.08, 0.76}, {0.08, 0.0}}),
               Join(Join(Line({{0.08, 0.28}}), Arc(0.28, 0.29, 0.20, 180, 0)),
                    Line({{0.48, 0.0}}))},
              0.58};
    case 'n':
      return {{Line({{0.08, 0.50}, {0.08, 0.0}}),
               Join(Join(Line({{0.08, 0.28}}), Arc(0.28, 0.29, 0.20, 180, 0)),
                    Line({{0.48, 0.0}}))},
              0.58};
    case 'r':
      return {{Line({{0.08, 0.50}, {0.08, 0.0}}), Join(Line({{0.08, 0.28}}), Arc(0.28, 0.29, 0.20, 180, 75))},
              0.36};
    case 'y':
      return {{Line({{0.03, 0.50}, {0.26, 0.02}}), Line({{0.50, 0.50}, {0.20, -0.16}, {0.14, -0.24}, {0.06, -0.24}})},
              0.53};
    case '!': return {{Line({{0.10, 0.72}, {0.10, 0.22}}), Line({{0.10, 0.02}})}, 0.26};
    // Capitals.
    case 'Z': return {{Line({{0.05, 0.70}, {0.55, 0.70}, {0.05, 0.0}, {0.57, 0.0}})}, 0.60};
    case 'A': return {{Line({{0.0, 0.0}, {0.31, 0.70}, {0.62, 0.0}}), Line({{0.12, 0.24}, {0.50, 0.24}})}, 0.66};
    case 'B':
      return {{Join(Join(Line({{0.07, 0.36}, {0.30, 0.36}}), Arc(0.30, 0.53, 0.17, -90, 90)),
                    Line({{0.07, 0.70}, {0.07, 0.0}})),
               Join(Join(Line({{0.07, 0.36}, {0.33, 0.36}}), Arc(0.33, 0.18, 0.18, 90, -90)),
                    Line({{0.07, 0.0}}))},
              0.60};
    case 'E':
      return {{Line({{0.50, 0.70}, {0.07, 0.70}, {0.07, 0.0}, {0.50, 0.0}}), Line({{0.07, 0.36}, {0.42, 0.36}})},
              0.56};
    case 'G':
      return {{Join(Arc(0.37, 0.35, 0.35, 40, 360), Line({{0.44, 0.35}}))}, 0.80};
    case 'I': return {{Line({{0.07, 0.70}, {0.07, 0.0}})}, 0.22};
    case 'L': return {{Line({{0.07, 0.70}, {0.07, 0.0}, {0.47, 0.0}})}, 0.50};
    case 'N': return {{Line({{0.07, 0.0}, {0.07, 0.70}, {0.57, 0.0}, {0.57, 0.70}})}, 0.70};
    case 'O': return {{Arc(0.37, 0.35, 0.35, 0, 360)}, 0.80};
    case 'P':
      return {{Join(Join(Line({{0.07, 0.0}, {0.07, 0.70}, {0.32, 0.70}}), Arc(0.32, 0.51, 0.19, 90, -90)),
                    Line({{0.07, 0.32}}))},
              0.58};
    case 'R':
      return {{Join(Join(Line({{0.07, 0.0}, {0.07, 0.70}, {0.32, 0.70}}), Arc(0.32, 0.51, 0.19, 90, -90)),
                    Line({{0.07, 0.32}})),
               Line({{0.30, 0.32}, {0.54, 0.0}})},
              0.60};
    case 'S':
      return {{Join(Arc(0.28, 0.525, 0.175, 25, 270), Arc(0.28, 0.175, 0.175, 90, -155))}, 0.56};
    case 'T': return {{Line({{0.0, 0.70}, {0.58, 0.70}}), Line({{0.29, 0.70}, {0.29, 0.0}})}, 0.58};
    case 'U':
      return {{Join(Join(Line({{0.07, 0.70}}), Arc(0.32, 0.25, 0.25, 180, 360)), Line({{0.57, 0.70}}))}, 0.70};
    case 'V': return {{Line({{0.0, 0.70}, {0.31, 0.0}, {0.62, 0.70}})}, 0.62};
    case 'W': return {{Line({{0.0, 0.70}, {0.21, 0.0}, {0.43, 0.58}, {0.65, 0.0}, {0.86, 0.70}})}, 0.86};
    case '-': return {{Line({{0.06, 0.30}, {0.34, 0.30}})}, 0.40};
    case ' ': return {{}, 0.32};
    default: return {{}, 0.5};
  }
}

struct TextStyle {
  double em;        // pixels per em
  double weight;    // stroke half-width in em
  double slant;     // shear: x += slant * y
  double tracking;  // extra advance in em
};

double TextWidth(const std::string& text, const TextStyle& st) {
  double w = 0;
  for (char c : text) w += Glyph(c).advance + st.tracking;
  return (w - st.tracking) * st.em;
}

// The text as strokes, starting at pixel x with its baseline at pixel y.
Shape Text(const std::string& text, double x, double baseline, const TextStyle& st) {
  Shape shape;
  double pen = 0;
  for (char c : text) {
    GlyphPath g = Glyph(c);
    for (const Path& path : g.paths) {
      Stroke s;
      for (const auto& p : path) {
        double gx = pen + p[0] + st.slant * p[1];
        s.push_back({x + gx * st.em, baseline - p[1] * st.em, st.weight * st.em});
      }
      shape.Add(s);
    }
    pen += g.advance + st.tracking;
  }
  return shape;
}

// ---------------------------------------------------------------------------
// The emblem: three gusts, each a line that thickens as it runs right and
// rolls up into a spiral, the wind sign drawn with a brush.

Stroke Gust(double x0, double x1, double y, double curlRadius, double turns, bool up, double r0, double r1) {
  Stroke s;
  // The straight part fades in from the left.
  const int straight = 24;
  for (int i = 0; i < straight; ++i) {
    double t = static_cast<double>(i) / straight;
    s.push_back({x0 + (x1 - x0) * t, y, r0 + (r1 - r0) * t * 0.8, SmoothStep(0.0, 0.45, t)});
  }
  // The curl: start at the bottom (or top) of a circle above (or below) the
  // line's end and wind inwards.
  double cy = up ? y - curlRadius : y + curlRadius;
  double start = up ? 90 : -90;  // screen angles, y down
  double sweep = 360 * turns;
  const int n = 80;
  for (int i = 0; i <= n; ++i) {
    double t = static_cast<double>(i) / n;
    double a = (start + (up ? -sweep : sweep) * t) * kPi / 180;
    double rr = curlRadius * (1 - 0.55 * t);
    double w = r0 + (r1 - r0) * (0.8 + 0.2 * std::sin(t * kPi)) * (1 - 0.55 * t * t);
    s.push_back({x1 + rr * std::cos(a), cy + rr * std::sin(a), std::max(w, r0 * 0.7), 1});
  }
  return s;
}

// ---------------------------------------------------------------------------
// Palette reduction: a weighted k-means over the picture, seeded with the
// background's gradient and with the drawn shapes' colours, so that the
// gradient keeps enough steps not to band and the anti-aliased edges keep
// their in-between shades.

double Dist(const Rgb& a, const Rgb& b) {
  double dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return 2 * dr * dr + 4 * dg * dg + 3 * db * db;
}

const std::array<std::array<uint8_t, 3>, 20> kStaticColours = {{
    {0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {0, 0, 128},
    {128, 0, 128}, {0, 128, 128}, {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},
    {255, 255, 0}, {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
}};

constexpr int kOwnColours = 236;  // entries 10 to 245

struct Quantised {
  std::array<std::array<uint8_t, 3>, 256> palette{};
  std::vector<uint8_t> index;  // top-down, kWidth per row
};

Quantised Quantise(const std::vector<Rgb>& image, const std::vector<double>& ink) {
  const size_t count = image.size();
  std::vector<double> weight(count);
  std::vector<size_t> inked;
  for (size_t i = 0; i < count; ++i) {
    weight[i] = 1 + 12 * ink[i];
    if (ink[i] > 0.02) inked.push_back(i);
  }
  std::sort(inked.begin(), inked.end(), [&](size_t a, size_t b) {
    const Rgb &x = image[a], &y = image[b];
    return x.r + x.g + x.b < y.r + y.g + y.b;
  });

  std::vector<Rgb> centre;
  const int gradientSeeds = inked.empty() ? kOwnColours : 170;
  for (int k = 0; k < gradientSeeds; ++k) {
    int y = (k * (kHeight - 1)) / (gradientSeeds - 1);
    centre.push_back(image[static_cast<size_t>(y) * kWidth + 2]);
  }
  for (int k = 0; centre.size() < static_cast<size_t>(kOwnColours); ++k) {
    size_t at = inked[(k * (inked.size() - 1)) / (kOwnColours - gradientSeeds - 1)];
    centre.push_back(image[at]);
  }

  std::vector<int> label(count, -1);
  for (int iteration = 0; iteration < 24; ++iteration) {
    std::vector<Rgb> sum(centre.size());
    std::vector<double> total(centre.size(), 0);
    size_t moved = 0;
    for (size_t i = 0; i < count; ++i) {
      int best = 0;
      double bestD = 1e30;
      for (size_t k = 0; k < centre.size(); ++k) {
        double d = Dist(image[i], centre[k]);
        if (d < bestD) bestD = d, best = static_cast<int>(k);
      }
      moved += label[i] != best;
      label[i] = best;
      sum[best].r += image[i].r * weight[i];
      sum[best].g += image[i].g * weight[i];
      sum[best].b += image[i].b * weight[i];
      total[best] += weight[i];
    }
    if (moved == 0) break;
    for (size_t k = 0; k < centre.size(); ++k)
      if (total[k] > 0) centre[k] = {sum[k].r / total[k], sum[k].g / total[k], sum[k].b / total[k]};
  }

  // Own colours in order of brightness, which keeps the table readable.
  std::vector<std::array<uint8_t, 3>> own;
  for (const Rgb& c : centre) {
    auto q = [](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
    own.push_back({q(c.r), q(c.g), q(c.b)});
  }
  std::sort(own.begin(), own.end(), [](const auto& a, const auto& b) {
    return 30 * a[0] + 59 * a[1] + 11 * a[2] < 30 * b[0] + 59 * b[1] + 11 * b[2];
  });

  Quantised out;
  for (int i = 0; i < 10; ++i) out.palette[i] = kStaticColours[i];
  for (int i = 0; i < kOwnColours; ++i) out.palette[10 + i] = own[i];
  for (int i = 0; i < 10; ++i) out.palette[246 + i] = kStaticColours[10 + i];

  // Nearest colour for every pixel. On the open background the remaining
  // error is diffused (Floyd-Steinberg) so that the glow shows no contour
  // rings; drawn shapes are mapped plainly, their edges stay crisp, and no
  // error crosses into or out of them.
  out.index.resize(count);
  std::vector<Rgb> error(count);
  auto open = [&](int x, int y) {
    return x >= 0 && x < kWidth && y < kHeight && ink[static_cast<size_t>(y) * kWidth + x] < 0.02;
  };
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      size_t i = static_cast<size_t>(y) * kWidth + x;
      bool diffuse = open(x, y);
      Rgb want = image[i];
      if (diffuse) want = {want.r + error[i].r, want.g + error[i].g, want.b + error[i].b};
      int best = 10;
      double bestD = 1e30;
      for (int k = 10; k < 246; ++k) {
        Rgb p{double(out.palette[k][0]), double(out.palette[k][1]), double(out.palette[k][2])};
        double d = Dist(want, p);
        if (d < bestD) bestD = d, best = k;
      }
      out.index[i] = static_cast<uint8_t>(best);
      if (!diffuse) continue;
      // Damped a little: full diffusion speckles where the nearest shades lie far apart.
      Rgb e{0.8 * (want.r - out.palette[best][0]), 0.8 * (want.g - out.palette[best][1]),
            0.8 * (want.b - out.palette[best][2])};
      auto spread = [&](int dx, int dy, double f) {
        if (!open(x + dx, y + dy)) return;
        Rgb& t = error[static_cast<size_t>(y + dy) * kWidth + x + dx];
        t = {t.r + e.r * f, t.g + e.g * f, t.b + e.b * f};
      };
      spread(1, 0, 7 / 16.0);
      spread(-1, 1, 3 / 16.0);
      spread(0, 1, 5 / 16.0);
      spread(1, 1, 1 / 16.0);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

std::vector<uint8_t> EncodeBitmap(const Quantised& q) {
  const uint32_t stride = (kWidth + 3) & ~3u;
  const uint32_t bits = stride * kHeight;
  const uint32_t offBits = 14 + 40 + 256 * 4;
  std::vector<uint8_t> b;
  // BITMAPFILEHEADER
  b.push_back('B');
  b.push_back('M');
  Put32(b, offBits + bits);
  Put32(b, 0);
  Put32(b, offBits);
  // BITMAPINFOHEADER: bottom-up, uncompressed, full colour table.
  Put32(b, 40);
  Put32(b, kWidth);
  Put32(b, kHeight);
  Put16(b, 1);
  Put16(b, 8);
  Put32(b, 0);  // BI_RGB
  Put32(b, bits);
  Put32(b, 2835);  // 72 dpi
  Put32(b, 2835);
  Put32(b, 256);
  Put32(b, 0);
  for (const auto& c : q.palette) {  // RGBQUAD: blue, green, red, reserved
    b.push_back(c[2]);
    b.push_back(c[1]);
    b.push_back(c[0]);
    b.push_back(0);
  }
  for (int y = kHeight - 1; y >= 0; --y) {
    for (int x = 0; x < kWidth; ++x) b.push_back(q.index[static_cast<size_t>(y) * kWidth + x]);
    for (uint32_t x = kWidth; x < stride; ++x) b.push_back(0);
  }
  return b;
}

// ---------------------------------------------------------------------------

std::vector<Rgb> Render(std::vector<double>& ink) {
  std::vector<Rgb> image(static_cast<size_t>(kWidth) * kHeight);
  ink.assign(image.size(), 0);

  // Background: a deep blue that darkens downwards, like the screen behind it,
  // lit softly from behind the emblem.
  const Rgb top{18, 58, 178}, middle{10, 38, 136}, bottom{3, 14, 64};
  const double glowX = 89, glowY = 236;

  // The name, centred, with a soft shadow below and right.
  TextStyle nameStyle{34, 0.058, 0.16, -0.015};
  const std::string name = "Zephyron!";
  // The shear moves the tops of the capitals right; centre on the mid height.
  double nameW = TextWidth(name, nameStyle) + 0.35 * nameStyle.slant * nameStyle.em;
  Shape nameShape = Text(name, (kWidth - nameW) / 2 - 1, 74, nameStyle);

  TextStyle tagStyle{9.0, 0.075, 0.0, 0.16};
  const std::string tag = "BROWSER PLUG-IN";
  Shape tagShape = Text(tag, (kWidth - TextWidth(tag, tagStyle)) / 2, 112, tagStyle);

  TextStyle makerStyle{10.5, 0.085, 0.0, 0.30};
  const std::string maker = "TOVAN";
  Shape makerShape = Text(maker, (kWidth - TextWidth(maker, makerStyle)) / 2, 370, makerStyle);

  // Rule between name and tagline, fading out at both ends.
  Shape rule;
  {
    Stroke s;
    for (int i = 0; i <= 20; ++i) {
      double t = i / 20.0;
      s.push_back({30 + t * (kWidth - 60), 92.5, 0.55, std::sin(t * kPi)});
    }
    rule.Add(s);
  }

  // The emblem.
  Shape emblem;
  emblem.Add(Gust(34, 108, 202, 14, 0.92, true, 1.4, 4.0));
  emblem.Add(Gust(18, 128, 240, 17, 0.95, true, 1.6, 4.8));
  emblem.Add(Gust(42, 102, 270, 12, 0.90, false, 1.3, 3.6));

  // Long faint airflow lines across the lower panel.
  Shape flow;
  for (int k = 0; k < 4; ++k) {
    Stroke s;
    double base = 300 + k * 13.0;
    for (int i = 0; i <= 60; ++i) {
      double t = i / 60.0;
      double x = -4 + t * (kWidth + 8);
      double y = base + 7 * std::sin(t * kPi * 1.6 + k * 0.9) - 10 * t;
      s.push_back({x, y, 0.5, 0.55 * std::sin(t * kPi)});
    }
    flow.Add(s);
  }

  const Rgb white{255, 255, 255};
  const Rgb shadow{2, 8, 40};
  for (int y = 0; y < kHeight; ++y) {
    double ty = static_cast<double>(y) / (kHeight - 1);
    Rgb bg = ty < 0.5 ? Mix(top, middle, SmoothStep(0, 0.5, ty) * 0.9 + ty * 0.2)
                      : Mix(middle, bottom, SmoothStep(0.5, 1.0, ty));
    for (int x = 0; x < kWidth; ++x) {
      double px = x + 0.5, py = y + 0.5;
      Rgb c = bg;
      // Light behind the emblem.
      double gx = (px - glowX) / 95, gy = (py - glowY) / 80;
      double glow = std::exp(-(gx * gx + gy * gy) * 1.6);
      c = Mix(c, Rgb{48, 110, 230}, 0.42 * glow);
      // A faint sheen along the top edge.
      c = Mix(c, Rgb{70, 120, 220}, 0.25 * (1 - SmoothStep(0, 60, py)));

      double fk = flow.Coverage(px, py);
      c = Mix(c, Rgb{140, 180, 255}, 0.30 * fk);

      double sh = nameShape.Coverage(px - 1.6, py - 2.0, 0.8, 3.0);
      c = Mix(c, shadow, 0.45 * sh);
      double eh = emblem.Coverage(px - 1.2, py - 1.6, 0.6, 2.6);
      c = Mix(c, shadow, 0.35 * eh);

      double r = rule.Coverage(px, py);
      c = Mix(c, Rgb{150, 190, 255}, 0.8 * r);

      double tg = tagShape.Coverage(px, py);
      c = Mix(c, Rgb{196, 218, 255}, tg);

      double nk = nameShape.Coverage(px, py);
      // The name's white takes a trace of ice blue towards its foot.
      Rgb nameColour = Mix(white, Rgb{200, 226, 255}, SmoothStep(50, 80, py));
      c = Mix(c, nameColour, nk);

      double ek = emblem.Coverage(px, py);
      Rgb emblemColour = Mix(Rgb{255, 255, 255}, Rgb{150, 210, 255}, SmoothStep(195, 285, py));
      c = Mix(c, emblemColour, ek);

      double mk = makerShape.Coverage(px, py);
      c = Mix(c, Rgb{150, 178, 232}, mk);

      size_t i = static_cast<size_t>(y) * kWidth + x;
      image[i] = c;
      ink[i] = std::max({nk, ek, tg, mk, r, 0.5 * sh, 0.5 * eh, 0.5 * fk});
    }
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.bmp\n", argv[0]);
    return 64;
  }
  std::vector<double> ink;
  std::vector<Rgb> image = Render(ink);
  Quantised q = Quantise(image, ink);
  std::vector<uint8_t> file = EncodeBitmap(q);

  // Written under a temporary name so that an interrupted run leaves no
  // half-written logo for the packer to pick up.
  std::string out = argv[1];
  std::string temp = out + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    std::perror(temp.c_str());
    return 74;
  }
  bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(temp.c_str(), out.c_str()) != 0) {
    std::perror(out.c_str());
    std::remove(temp.c_str());
    return 74;
  }
  return 0;
}
