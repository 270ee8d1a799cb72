#pragma once

/// "query SEED COUNT": files COUNT drawables (four exact fixtures, then seeded boxes with mixed type flags and view
/// masks) in an octree and prints the tree with each cell's drawables, the drawables and the answers of point,
/// box, sphere, frustum and all-content queries, filters included. -1 when argv names no such command.
int QueryCases(int argc, char** argv);
