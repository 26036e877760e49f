#include "gui/effects/stack_blur.h"

#include <QImage>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace veq {

namespace {

using TRgb = std::array<int, 3>;

struct TSums {
  TRgb sum{};
  TRgb in{};
  TRgb out{};

  void Add(const TRgb& p, int weight, bool incoming) {
    for (int c = 0; c < 3; ++c) {
      sum[c] += p[c] * weight;
      (incoming ? in : out)[c] += p[c];
    }
  }
};

// One pass over `count` pixels read by `at(i)` (clamped by the caller) and written by `put`.
template <typename Read, typename Write>
void BlurLine(int count, int radius, const std::vector<int>& table, std::vector<TRgb>& stack,
              Read at, Write put) {
  const int div = 2 * radius + 1;
  TSums s;
  for (int i = -radius; i <= radius; ++i) {
    const TRgb p = at(std::clamp(i, 0, count - 1));
    stack[i + radius] = p;
    s.Add(p, radius + 1 - std::abs(i), i > 0);
  }
  int pointer = radius;
  for (int x = 0; x < count; ++x) {
    put(x, TRgb{table[s.sum[0]], table[s.sum[1]], table[s.sum[2]]});
    for (int c = 0; c < 3; ++c) s.sum[c] -= s.out[c];
    TRgb& leaving = stack[(pointer - radius + div) % div];
    for (int c = 0; c < 3; ++c) s.out[c] -= leaving[c];
    leaving = at(std::min(x + radius + 1, count - 1));
    for (int c = 0; c < 3; ++c) {
      s.in[c] += leaving[c];
      s.sum[c] += s.in[c];
    }
    pointer = (pointer + 1) % div;
    const TRgb& middle = stack[pointer];
    for (int c = 0; c < 3; ++c) {
      s.out[c] += middle[c];
      s.in[c] -= middle[c];
    }
  }
}

}  // namespace

void StackBlur(QImage& image, int radius) {
  if (image.isNull() || image.depth() != 32 || radius <= 0) return;
  const int w = image.width();
  const int h = image.height();
  if (w <= 0 || h <= 0) return;

  const int divsum = (radius + 1) * (radius + 1);
  std::vector<int> table(256 * divsum);
  for (int i = 0; i < static_cast<int>(table.size()); ++i) table[i] = i / divsum;
  std::vector<TRgb> stack(2 * radius + 1);
  std::vector<TRgb> rows(static_cast<std::size_t>(w) * h);

  for (int y = 0; y < h; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    TRgb* out = &rows[static_cast<std::size_t>(y) * w];
    BlurLine(
        w, radius, table, stack,
        [line](int x) {
          return TRgb{qRed(line[x]), qGreen(line[x]), qBlue(line[x])};
        },
        [out](int x, const TRgb& p) { out[x] = p; });
  }
  for (int x = 0; x < w; ++x) {
    BlurLine(
        h, radius, table, stack,
        [&rows, w, x](int y) { return rows[static_cast<std::size_t>(y) * w + x]; },
        [&image, x](int y, const TRgb& p) {
          reinterpret_cast<QRgb*>(image.scanLine(y))[x] = qRgba(p[0], p[1], p[2], 255);
        });
  }
}

}  // namespace veq
