#pragma once

/// "octree SEED COUNT": files COUNT seeded boxes (within +-1500, some outside the root, some not occludees) in an
/// octree, moves a tenth of them for three frames and prints the tree, the drawables, a box and a sphere query and
/// 50 rays (all hits and the single nearest). "octree-levels N": the level count after writing "Number of Levels".
/// -1 when argv names neither.
int OctreeCases(int argc, char** argv);
