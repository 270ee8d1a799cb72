// The grid layouts of a call window: pure functions from an area in pixels
// and the viewports in layout order to one rectangle per viewport, in the
// same order, in fractions of the area. Of each viewport only its shape's
// aspect is read. No state, no thread of their own.
#ifndef MEDIA_WINDOW_LAYOUT_VIEWPORT_GRID_H_
#define MEDIA_WINDOW_LAYOUT_VIEWPORT_GRID_H_

#include <vector>

#include "window/layout/render_geometry.h"
#include "window/layout/viewport_ctrl.h"

namespace webrtc {

// One item of the packed grid: its size in pixels and its aspect.
struct point_wh {
  float w = 0.0f;
  float h = 0.0f;
  float a = 1.0f;
};

// Placement flags of the packed grid, one byte per item.
enum PackFlags : unsigned char {
  kPackColumnStart = 1,   // the item opens a column
  kPackStacked = 2,       // the item sits below the previous one in its column
  kPackNoRoom = 3,        // the item did not fit into the row
  kPackRowEnd = 0x80,     // the last item of a row
};

// Fill statistics of a trial placement, in square pixels.
enum PackStat { kStatUsed = 0, kStatEmpty = 1, kStatLost = 2 };

// Orders viewports by their layout index.
bool viewportLT(const Viewport* a, const Viewport* b);

// Uniform grid; aspect 0 takes the viewports' mean aspect, gaps in pixels.
void CreateGrid(unsigned W, unsigned H, const std::vector<Viewport*>& views, float aspect, std::vector<rectF>& out,
                bool reverseTail, bool rowMajorEdges, float gapX, float gapY);
// Square grid with fixed patterns up to five viewports.
void CreateGridSquare(unsigned W, unsigned H, const std::vector<Viewport*>& views, std::vector<rectF>& out);
// Packed grid of rows and stacked columns for pictures of different shapes.
// Its search grows exponentially with the viewport count (see the benchmark).
void CreateGridAdvance(unsigned W, unsigned H, const std::vector<Viewport*>& views, std::vector<rectF>& out);
// Tiles in a line along the bottom (or right) edge; the unnamed float is unused.
void CreateGridLine(unsigned W, unsigned H, const std::vector<Viewport*>& views, std::vector<rectF>& out,
                    float maxArea, float, float gap, bool reverse, bool vertical);

// The packing steps of the packed grid; stats receive used, empty and lost area.
float fill_row(float W, float H, const point_wh* items, unsigned n, unsigned char* flags, float* stats);
void fill_view(float W, float H, const point_wh* items, unsigned n, unsigned char* flags, float* stats);

}  // namespace webrtc

#endif  // MEDIA_WINDOW_LAYOUT_VIEWPORT_GRID_H_
