// dlib's shape predictor (a cascade of regression forests over pixel
// differences), read from dlib's own file and run as dlib runs it, with the
// same arithmetic in the same order, so its points are dlib's to the bit.
//
// Only the memory differs. dlib keeps every tree's nodes and every leaf in
// allocations of their own, about 100 MB for the 68-point model, and walks
// one tree, then adds its leaf, then walks the next: each step waits for
// memory that is rarely in a cache, above all on a core other threads
// share. Here each cascade's nodes and leaves lie in one block each, the
// nodes packed to 12 bytes, and the walks of a cascade (which all read the
// same pixel values) run before any leaf is added, so their loads overlap
// and the leaves are fetched ahead of the additions.
//
// A file whose trees are not complete binary trees of one depth per
// cascade, or whose nodes name pixels or whose leaves carry shapes the
// cascade does not have, is refused: dlib would read past its arrays.
//
// Immutable once loaded: any number of threads may predict at once.
#ifndef PLATFORM_FACEKIT_SHAPE_PREDICTOR_H_
#define PLATFORM_FACEKIT_SHAPE_PREDICTOR_H_

#include <memory>
#include <string>
#include <vector>

#include "facekit/facekit_types.h"

namespace vl {

class ShapePredictor {
 public:
  // The cascade as it is run (defined where it is read).
  struct Model;

  ShapePredictor();
  ~ShapePredictor();
  ShapePredictor(const ShapePredictor&) = delete;
  ShapePredictor& operator=(const ShapePredictor&) = delete;

  // False, with the reason in error, when the file is not a predictor this
  // class can run; the predictor is then empty.
  bool Load(const std::string& path, std::string* error);
  bool empty() const { return parts_ == 0; }

  // Points of a shape, and the mean shape in box units (X, Y alternating,
  // 0..1 across the box).
  int parts() const { return parts_; }
  const std::vector<double>& mean() const { return mean_; }

  // The shape in the box from (left, top) to (right, bottom) of a grey
  // image, as whole pixels (X, Y alternating, parts() points), as dlib's
  // full_object_detection gives them.
  void Predict(const ImageView& image, long left, long top, long right, long bottom, long* xy) const;

 private:
  std::unique_ptr<const Model> model_;
  std::vector<double> mean_;
  int parts_ = 0;
};

}  // namespace vl

#endif  // PLATFORM_FACEKIT_SHAPE_PREDICTOR_H_
