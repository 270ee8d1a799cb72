/*
 * Computes where call tiles sit in a view, as rectangles in fractions of its width and height,
 * with several placement schemes to choose from. The grid functions read shapes or just the count
 * from the viewports, replace the contents of the output vector and leave the viewports untouched,
 * so the caller applies the result. The packing scheme turns shapes into equal-area boxes,
 * searches recursively for row breaks, records them as per-item flags, then rebuilds the rows from
 * those flags and stretches them over the view. No state is kept between calls. Tiles are computed
 * in the order of the input list, so a caller wanting index order must sort first.
 */
#include "window/layout/viewport_grid.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace webrtc {

namespace {

// A shape the page or a stream could leave unusable (zero, negative or not a
// number) is drawn square rather than poisoning every rectangle.
float ShapeAspect(const Viewport* v) {
  const float a = v->GetViewportStreamAspect();
  // NaN fails the comparison with zero and infinity fails isfinite, so both end up square along
  // with zero and negative shapes.
  return (a > 0.0f && std::isfinite(a)) ? a : 1.0f;
}

// Takes both x edges first and then both y edges, not left, top, right, bottom: the lower half of
// the view is Rect(0, 1, 0.5f, 1).
rectF Rect(float x0, float x1, float y0, float y1) { return rectF{x0, x1, y0, y1}; }

// Moves the edges in; a gap wider than the cell leaves an empty rectangle at
// the cell's middle rather than an inverted one.
void Inset(rectF& r, float left, float right, float top, float bottom) {
  r.x0 += left;
  r.x1 -= right;
  r.y0 += top;
  r.y1 -= bottom;
  if (r.x0 > r.x1) r.x0 = r.x1 = (r.x0 + r.x1) / 2.0f;
  if (r.y0 > r.y1) r.y0 = r.y1 = (r.y0 + r.y1) / 2.0f;
}

// An edge on the rim of the grid moves in by the whole gap and an inner edge by half, so two
// touching cells end up exactly one gap apart. gx and gy are fractions of the view, not pixels.
void ApplyGapInsets(rectF& r, unsigned row, unsigned col, unsigned lastRow, unsigned lastCol, float gx, float gy) {
  Inset(r, col == 0 ? gx : gx / 2.0f, col == lastCol ? gx : gx / 2.0f, row == 0 ? gy : gy / 2.0f,
        row == lastRow ? gy : gy / 2.0f);
}

// Items stacked on top of each other; width is that of the widest one.
struct PackedColumn {
  float width = 0.0f;
  unsigned items = 0;
};

// One row of the packed grid; grows with its columns, so any count fits.
struct PackedRow {
  unsigned items = 0;
  float width = 0.0f;
  float height = 0.0f;
  // The shrink that made the row fit the view's width; 1 means it already fitted, which later
  // decides whether the row is grown or shrunk in height.
  float hscale = 1.0f;
  float vscale = 1.0f;
  std::vector<PackedColumn> columns;
};

}  // namespace

// Both pointers must be valid. Viewports with equal indices compare as equivalent, so an unstable
// sort may leave them in either order.
bool viewportLT(const Viewport* a, const Viewport* b) { return a->GetViewportIdx() < b->GetViewportIdx(); }

// Picks the column count with the best score, lays equal cells row by row, centres a short last
// row, trims the cells to the wanted shape and finally takes off the pixel gaps. An aspect of 0
// asks for the mean shape of the views.
void CreateGrid(unsigned W, unsigned H, const std::vector<Viewport*>& views, float aspect, std::vector<rectF>& out,
                bool reverseTail, bool rowMajorEdges, float gapX, float gapY) {
  out.clear();
  const unsigned n = static_cast<unsigned>(views.size());
  if (n == 0) return;
  if (aspect == 0.0f) {
    float sum = 0.0f;
    for (const Viewport* v : views) sum += ShapeAspect(v);
    aspect = sum / static_cast<float>(n);
  }
  if (!(aspect > 0.0f) || !std::isfinite(aspect)) aspect = 1.0f;
  // Keeps the divisions below defined when the view has no size yet; the grid is then worked out
  // for a square.
  if (W == 0 || H == 0) W = H = 1;
  const double fw = W, fh = H;

  // The best column count; a later count must beat an earlier one clearly,
  // so that mathematically equal scores keep the fewer columns.
  unsigned c = 1;
  // Starts below zero so that even a zero score for one column is accepted.
  double best = -1.0;
  for (unsigned cc = 1; cc <= n; ++cc) {
    const unsigned rr = (n + cc - 1) / cc;
    const double pw = std::min(fw / cc, aspect * fh / rr);
    const double ph = pw / aspect;
    // Tile area times a tile count in which a partly filled last row counts as one tile. Five 16:9
    // tiles in 1280 x 720: two columns give 102400 * (3 + 1 * 2) = 512000, three give the same
    // tile size but 102400 * (2 + 2 * 1) = 409600, so two columns win.
    const double score = pw * ph * (rr + (cc - 1) * (n / cc));
    if (score > best * (1.0 + 1e-9)) {
      best = score;
      c = cc;
    }
  }
  const unsigned r = (n + c - 1) / c;

  const unsigned empty = r * c - n;
  for (unsigned k = 0; k < n; ++k) {
    const unsigned col = k % c, row = k / c;
    rectF cell = Rect(static_cast<float>(col) / c, static_cast<float>(col + 1) / c, static_cast<float>(row) / r,
                      static_cast<float>(row + 1) / r);
    if (row == r - 1 && empty != 0) {
      // Half the width of the missing cells, which centres the last row. Five tiles in two columns
      // leave one cell empty, so the shift is 1 / 4 and the last tile moves from 0..0.5 to
      // 0.25..0.75.
      const float shift = static_cast<float>(empty) / (2.0f * c);
      cell.x0 += shift;
      cell.x1 += shift;
    }
    out.push_back(cell);
  }

  // A single tile keeps the whole view whatever its shape; only two or more are trimmed about
  // their cell centres.
  if (n >= 2) {
    // The pixel aspect converted to fractions of the view: a 16:9 tile in a 16:9 view has a = 1,
    // so it needs equal width and height fractions.
    const float a = aspect * static_cast<float>(H) / static_cast<float>(W);
    for (rectF& cell : out) {
      const float w = cell.width(), h = cell.height();
      const float nw = w < a * h ? w : a * h;
      const float nh = w < a * h ? w / a : h;
      const float cx = (cell.x0 + cell.x1) / 2.0f, cy = (cell.y0 + cell.y1) / 2.0f;
      cell = Rect(cx - nw / 2.0f, cx + nw / 2.0f, cy - nh / 2.0f, cy + nh / 2.0f);
    }
  }

  const float gx = gapX / static_cast<float>(W);
  const float gy = gapY / static_cast<float>(H);
  if (reverseTail && !rowMajorEdges) {
    // Column-wise edges, the tail order turned after every index.
    for (unsigned k = 0; k < n; ++k) {
      const unsigned col = k / r, row = k % r;
      const unsigned lastColumn = (n - 1) / r;
      const unsigned lastRow = col == lastColumn ? n - 1 - r * col : r - 1;
      ApplyGapInsets(out[k], row, col, lastRow, c - 1, gx, gy);
      std::reverse(out.begin() + 1, out.end());
    }
    return;
  }
  for (unsigned k = 0; k < n; ++k) {
    const unsigned row = k / c, col = k % c;
    // The last column really occupied in this row, so the end tile of a short row gets the full
    // outer gap. With five tiles in two columns, row 2 gives 5 - 1 - 4 = 0, and its lone tile has
    // a full gap on both sides.
    const unsigned lastCol = row == r - 1 ? n - 1 - row * c : c - 1;
    ApplyGapInsets(out[k], row, col, r - 1, lastCol, gx, gy);
  }
}

// Covers the view completely, ignoring stream shapes: fixed layouts up to five tiles, and beyond
// that a near-square grid whose last row or column is divided among the leftover tiles.
void CreateGridSquare(unsigned W, unsigned H, const std::vector<Viewport*>& views, std::vector<rectF>& out) {
  out.clear();
  const unsigned n = static_cast<unsigned>(views.size());
  // A square view takes the landscape layouts here for two to five tiles, but the portrait
  // branches from six on.
  const bool portrait = W < H;
  switch (n) {
    // No views still yields one full-view rectangle, so the output can be longer than the input.
    case 0:
    case 1:
      out.push_back(Rect(0, 1, 0, 1));
      return;
    case 2:
      if (portrait) {
        out.push_back(Rect(0, 1, 0, 0.5f));
        out.push_back(Rect(0, 1, 0.5f, 1));
      } else {
        out.push_back(Rect(0, 0.5f, 0, 1));
        out.push_back(Rect(0.5f, 1, 0, 1));
      }
      return;
    case 3:
    case 4:
      for (unsigned k = 0; k < n; ++k) {
        // Portrait fills rows of two, landscape columns of two.
        const unsigned along = k % 2, across = k / 2;
        const float a0 = along * 0.5f, b0 = across * 0.5f;
        // With three tiles the last takes both places of its line: the bottom half in portrait,
        // the right half in landscape.
        const bool spans = n == 3 && k == 2;
        if (portrait)
          out.push_back(spans ? Rect(0, 1, 0.5f, 1) : Rect(a0, a0 + 0.5f, b0, b0 + 0.5f));
        else
          out.push_back(spans ? Rect(0.5f, 1, 0, 1) : Rect(b0, b0 + 0.5f, a0, a0 + 0.5f));
      }
      return;
    case 5:
      if (portrait) {
        for (unsigned k = 0; k < 4; ++k) {
          const float x0 = (k % 2) * 0.5f, y0 = (k / 2) / 3.0f;
          out.push_back(Rect(x0, x0 + 0.5f, y0, y0 + 1.0f / 3.0f));
        }
        out.push_back(Rect(0, 1, 2.0f / 3.0f, 1));
      } else {
        out.push_back(Rect(0, 0.5f, 0, 0.5f));
        out.push_back(Rect(0.5f, 1, 0, 0.5f));
        for (unsigned k = 0; k < 3; ++k) out.push_back(Rect(k / 3.0f, (k + 1) / 3.0f, 0.5f, 1));
      }
      return;
    default:
      break;
  }

  const unsigned side = static_cast<unsigned>(std::ceil(std::sqrt(static_cast<double>(n))));
  unsigned columns = side, rows = side;
  // Landscape gives up columns, portrait rows.
  unsigned& shrink = H < W ? columns : rows;
  const unsigned other = side;
  while (shrink > 1 && (shrink - 1) * other >= n) --shrink;
  // Must be computed before the line count drops below, because the leftover strip keeps the
  // thickness of a full row or column.
  const float cellW = 1.0f / columns, cellH = 1.0f / rows;
  // The number of tiles in the last line. Seven in landscape: side 3, rest 7 + 3 - 9 = 1, so two
  // columns of three hold six tiles and the seventh fills the right third at full height.
  const int rest = static_cast<int>(n + other) - static_cast<int>(columns * rows);
  if (rest > 0) --shrink;
  const unsigned full = columns * rows;
  for (unsigned k = 0; k < full && k < n; ++k) {
    const unsigned col = k % columns, row = k / columns;
    out.push_back(Rect(col * cellW, (col + 1) * cellW, row * cellH, (row + 1) * cellH));
  }
  const unsigned tail = n - std::min(full, n);
  for (unsigned k = 0; k < tail; ++k) {
    if (H < W) {
      const float x0 = columns * cellW;
      out.push_back(Rect(x0, x0 + cellW, static_cast<float>(k) / tail, static_cast<float>(k + 1) / tail));
    } else {
      const float y0 = rows * cellH;
      out.push_back(Rect(static_cast<float>(k) / tail, static_cast<float>(k + 1) / tail, y0, y0 + cellH));
    }
  }
  if (out.empty()) out.push_back(Rect(0, 1, 0, 1));
}

// Packs one row greedily from the left, stacking neighbours while they fit the row height, and
// returns that height. Each item gets a flag, and stats receives the area drawn, the area left
// bare and the item area cut off.
float fill_row(float W, float H, const point_wh* items, unsigned n, unsigned char* flags, float* stats) {
  stats[kStatUsed] = stats[kStatEmpty] = stats[kStatLost] = 0.0f;
  if (n == 0) return 0.0f;
  float tallest = 0.0f;
  for (unsigned i = 0; i < n; ++i) tallest = std::max(tallest, items[i].h);
  float rowH = tallest;
  if (n > 1) {
    // Two neighbours that together are not much taller than the tallest may
    // share a column.
    float pair = FLT_MAX;
    for (unsigned i = 0; i + 1 < n; ++i) pair = std::min(pair, items[i].h + items[i + 1].h);
    // Heights 100, 60 and 55 give a smallest pair of 115, under 125, so the row becomes 115 high
    // and the last two share a column.
    if (pair < 1.25f * tallest) rowH = pair;
  }
  rowH = std::min(rowH, H);

  float used = 0.0f;
  unsigned i = 0;
  while (i < n && used < W) {
    unsigned end = i + 1;
    float stack = items[i].h;
    float colW = items[i].w;
    while (end < n && stack + items[end].h <= rowH) {
      stack += items[end].h;
      colW = std::max(colW, items[end].w);
      ++end;
    }
    // The last column may overrun the row and is clipped. Widths 60 and 60 in a row of 100 draw
    // the second 40 wide, and the rest of it counts as lost.
    const float drawnColW = std::min(colW, W - used);
    float left = rowH;
    for (unsigned k = i; k < end; ++k) {
      const float dh = std::min(items[k].h, left);
      const float dw = std::min(items[k].w, drawnColW);
      stats[kStatUsed] += dw * dh;
      stats[kStatEmpty] += dh * drawnColW - dw * dh;
      stats[kStatLost] += items[k].w * items[k].h - dw * dh;
      left -= items[k].h;
      flags[k] = k == i ? kPackColumnStart : kPackStacked;
    }
    // An item taller than the row drives left below zero, which must not count as bare area.
    if (left > 0.0f) stats[kStatEmpty] += left * drawnColW;
    used += colW;
    i = end;
  }
  if (used < W) stats[kStatEmpty] += (W - used) * rowH;
  for (; i < n; ++i) {
    stats[kStatLost] += items[i].w * items[i].h;
    flags[i] = kPackNoRoom;
  }
  return rowH;
}

namespace {

// One level of the search; scratch holds the trial flags of this level and,
// past them, room for every deeper level (n + (n - 1) + ... bytes), so the
// exponential search allocates nothing.
void FillView(float W, float H, const point_wh* items, unsigned n, unsigned char* flags, float* stats,
              unsigned char* scratch) {
  if (n == 0) {
    stats[kStatUsed] = 0.0f;
    stats[kStatEmpty] = stats[kStatLost] = FLT_MAX;
    return;
  }
  unsigned char* trial = scratch;
  float bestCost = 0.0f;
  bool haveBest = false;
  for (unsigned j = 0; j < n; ++j) {
    // The first row takes this many items and the remaining j go below it, so j == 0 tries
    // everything in one row.
    const unsigned first = n - j;
    float row[3], rest[3];
    const float rowH = fill_row(W, H, items, first, trial, row);
    const float restH = H - rowH;
    if (j == 0) {
      rest[kStatUsed] = rest[kStatLost] = 0.0f;
      rest[kStatEmpty] = restH > 0.0f ? restH * W : 0.0f;
    } else {
      const point_wh* tail = items + first;
      // Splits the tail further only if it has two items or more and its first one fits the
      // remaining height; otherwise it becomes one row, clipped if need be.
      if (j >= 2 && restH >= tail[0].h)
        FillView(W, restH, tail, j, trial + first, rest, scratch + n);
      else
        fill_row(W, restH, tail, j, trial + first, rest);
      // Drops splits whose lower part wastes more than twice what it shows. The single-row trial
      // skips this test, so some result is always available.
      if (rest[kStatEmpty] + rest[kStatLost] > 2.0f * rest[kStatUsed]) continue;
    }
    const float cost = (row[kStatEmpty] + rest[kStatEmpty]) + (row[kStatLost] + rest[kStatLost]);
    // On equal cost the earlier trial stays, which is the one with the longer first row.
    if (haveBest && !(cost < bestCost)) continue;
    haveBest = true;
    bestCost = cost;
    std::copy(trial, trial + n, flags);
    flags[first - 1] |= kPackRowEnd;
    stats[kStatUsed] = row[kStatUsed] + rest[kStatUsed];
    stats[kStatEmpty] = row[kStatEmpty] + rest[kStatEmpty];
    stats[kStatLost] = row[kStatLost] + rest[kStatLost];
  }
}

}  // namespace

void fill_view(float W, float H, const point_wh* items, unsigned n, unsigned char* flags, float* stats) {
  std::vector<unsigned char> scratch(static_cast<size_t>(n) * (n + 1) / 2 + n + 1);
  FillView(W, H, items, n, flags, stats, scratch.data());
}

// Gives every view a tile, in input order, even those the packer found no room for, since the
// flags only decide how items are grouped; sizes are then rescaled until the rows cover the view.
void CreateGridAdvance(unsigned W, unsigned H, const std::vector<Viewport*>& views, std::vector<rectF>& out) {
  out.clear();
  const unsigned n = static_cast<unsigned>(views.size());
  if (n == 0) return;
  if (W == 0 || H == 0) W = H = 1;
  const float fw = static_cast<float>(W), fh = static_cast<float>(H);

  const float average = fw * fh / static_cast<float>(n);
  std::vector<point_wh> items(n);
  for (unsigned k = 0; k < n; ++k) {
    const float a = ShapeAspect(views[k]);
    // Equal area for every box, with the stream's shape. Four 16:9 streams in 1280 x 720 average
    // 230400 pixels each, which gives 640 x 360.
    items[k] = point_wh{std::sqrt(average * a), std::sqrt(average / a), a};
  }
  std::vector<unsigned char> flags(n, 0);
  float stats[3];
  fill_view(fw, fh, items.data(), n, flags.data(), stats);
  // A tail packed directly as a single row gets no end mark from the search, and without one the
  // last row would never be stored below.
  flags[n - 1] |= kPackRowEnd;

  // Rows as the flags describe them.
  std::vector<PackedRow> rows;
  PackedRow row;
  PackedColumn column;
  bool columnOpen = false;
  for (unsigned k = 0; k < n; ++k) {
    const point_wh& it = items[k];
    // The first item of each row is flagged as a column start, so a column left over from the
    // previous row is replaced here before it is used.
    if (flags[k] & 1) {
      if (columnOpen) row.columns.push_back(column);
      column = PackedColumn{it.w, 0};
      columnOpen = true;
    } else {
      column.width = std::max(column.width, it.w);
    }
    ++column.items;
    ++row.items;
    row.height = std::max(row.height, it.h);
    if (flags[k] & kPackRowEnd) {
      row.columns.push_back(column);
      columnOpen = false;
      row.width = 0.0f;
      for (const PackedColumn& c : row.columns) row.width += c.width;
      rows.push_back(row);
      row = PackedRow();
    }
  }

  // Rows wider than the area shrink to it; then the rows share the height.
  float total = 0.0f;
  for (PackedRow& r : rows) {
    if (r.width > fw) {
      const float s = fw / r.width;
      r.width *= s;
      r.height *= s;
      r.hscale = s;
    }
    total += r.height;
  }
  const float k = total > 0.0f ? fh / total : 1.0f;
  for (PackedRow& r : rows) {
    const bool scaledDown = r.hscale < 1.0f;
    if (k > 1.0f && scaledDown) {
      // A row narrowed to fit may regain at most its original height. In a view 1200 high, rows of
      // 200 (halved from 400) and 400 give k = 2: the first returns to 400, and the final fit of
      // 1.5 makes both 600.
      const float g = std::min(k, 1.0f / r.hscale);
      r.height *= g;
      r.vscale = g;
    } else if (k <= 1.0f && !scaledDown) {
      r.height *= k;
      r.vscale = k;
    }
  }
  total = 0.0f;
  for (const PackedRow& r : rows) total += r.height;
  // Makes the heights add up to exactly the view's height, whichever rows were adjusted above.
  const float fit = total > 0.0f ? fh / total : 1.0f;
  for (PackedRow& r : rows) {
    r.height *= fit;
    r.vscale *= fit;
    for (PackedColumn& c : r.columns) c.width *= r.hscale * r.vscale;
  }

  out.reserve(n);
  unsigned item = 0;
  float y = 0.0f;
  for (const PackedRow& r : rows) {
    float sumW = 0.0f;
    for (const PackedColumn& c : r.columns) sumW += c.width;
    float x = 0.0f;
    for (const PackedColumn& c : r.columns) {
      // Columns are stretched to span the full width, so only the ratio of their widths matters;
      // stacked items likewise share the row's height in proportion. Tiles can therefore differ
      // from their stream's shape.
      const float cw = sumW > 0.0f ? fw * c.width / sumW : fw / static_cast<float>(r.columns.size());
      float sumH = 0.0f;
      for (unsigned i = 0; i < c.items; ++i) sumH += items[item + i].h;
      float top = y;
      for (unsigned i = 0; i < c.items; ++i, ++item) {
        const float ih = sumH > 0.0f ? r.height * items[item].h / sumH : r.height / static_cast<float>(c.items);
        out.push_back(Rect(x / fw, (x + cw) / fw, top / fh, (top + ih) / fh));
        top += ih;
      }
      x += cw;
    }
    y += r.height;
  }
}

// Lines up tiles of equal area but individual shape along the bottom edge, or along the right edge
// when vertical. The unnamed float parameter is ignored.
void CreateGridLine(unsigned W, unsigned H, const std::vector<Viewport*>& views, std::vector<rectF>& out,
                    float maxArea, float, float gap, bool reverse, bool vertical) {
  out.clear();
  const unsigned n = static_cast<unsigned>(views.size());
  if (n == 0) return;
  if (W == 0 || H == 0) {
    // Keeps one rectangle per view, so indices still match the input.
    out.assign(n, rectF());
    return;
  }
  const float fw = static_cast<float>(W), fh = static_cast<float>(H);
  const float cap = std::min(maxArea, fw * fh / static_cast<float>(n));
  float sumRoots = 0.0f;
  for (const Viewport* v : views) sumRoots += std::sqrt(ShapeAspect(v));
  const float length = vertical ? fh : fw;
  // Gaps longer than the line leave nothing for the tiles: they get no size
  // instead of the square of a negative length.
  const float base = std::max(length - static_cast<float>(n - 1) * gap, 0.0f) / sumRoots;
  // The outer max keeps the square roots below valid when maxArea is negative. When the cap
  // applies, a horizontal line is shorter than the view and stays against the side it starts from.
  const float area = std::max(std::min(base * base, cap), 0.0f);

  float p = 0.0f;
  for (const Viewport* v : views) {
    const float a = ShapeAspect(v);
    const float w = std::sqrt(area * a), h = std::sqrt(area / a);
    rectF r;
    if (!vertical) {
      r.y0 = fh - h;
      r.y1 = fh;
      // Starts at the right unless reversed. Four square tiles in 1060 x 1000 with a gap of 20 and
      // no tighter cap are 250 wide: the first spans 810..1060, the second 540..790.
      r.x0 = reverse ? p : fw - p - w;
      r.x1 = r.x0 + w;
      p += w + gap;
    } else {
      r.x0 = fw - w;
      r.x1 = fw;
      // The vertical line runs the other way round: it starts at the top, and at the bottom when
      // reversed.
      r.y0 = reverse ? fh - p - h : p;
      r.y1 = r.y0 + h;
      p += h + gap;
    }
    out.push_back(Rect(r.x0 / fw, r.x1 / fw, r.y0 / fh, r.y1 / fh));
  }
}

}  // namespace webrtc
