"""Finds a call window's own camera, floated over the peer's picture as the
detached viewport, in a PNG dump of the window: of the 4x4 cells that
differ from the peer's camera frame the window shows (scaled to the
window), the longest run of rows where most of the widest row's cells
differ, and in those rows the longest run of columns that mostly differ. A
moving part of the peer's pattern or a sharp edge scaled another way makes
stray cells, never a filled rectangle. The box, cut by a cell on each side,
holds only the preview's pixels (no border, no edge blend)."""
import numpy as np

CELL = 4
# A cell of the peer's own picture stays well under this after coding and
# scaling (the window shows it at 25-29 dB); the other camera's pattern is
# mostly far over it.
DIFFERENT = 24.0


def longest_run(flags):
    """(first, last) of the longest run of true values, or None."""
    best, start = None, None
    for i, f in enumerate(list(flags) + [False]):
        if f and start is None:
            start = i
        elif not f and start is not None:
            if best is None or i - start > best[1] - best[0] + 1:
                best = (start, i - 1)
            start = None
    return best


def preview_box(window, peer):
    """(x, y, w, h) of the detached picture in `window` (H x W x 3 floats)
    against `peer` (the same size), or None when nothing differs."""
    h, w = window.shape[0] // CELL, window.shape[1] // CELL
    diff = np.abs(window[:h * CELL, :w * CELL] - peer[:h * CELL, :w * CELL]).mean(axis=2)
    cells = diff.reshape(h, CELL, w, CELL).mean(axis=(1, 3)) > DIFFERENT
    per_row = cells.sum(axis=1)
    if per_row.max() == 0:
        return None
    rows = longest_run(per_row >= per_row.max() / 2)
    cols = longest_run(cells[rows[0]:rows[1] + 1].mean(axis=0) >= 0.5)
    if cols is None:
        return None
    top, left = (rows[0] + 1) * CELL, (cols[0] + 1) * CELL
    bottom, right = rows[1] * CELL, cols[1] * CELL
    if bottom <= top or right <= left:
        return None
    return left, top, right - left, bottom - top
