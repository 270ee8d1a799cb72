#include "facekit/shape_predictor.h"

#include <cstdint>
#include <fstream>

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/opencv/cv_image.h>
#include <opencv2/core.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vl {

namespace {

// dlib's format number of a shape predictor file.
constexpr int kPredictorFormat = 1;
// Leaves fetched this many trees before they are added.
constexpr size_t kLeafLookahead = 4;
constexpr size_t kCacheLine = 64;
// More levels than any trained cascade has: a count past it is a broken file.
constexpr unsigned long kMaxLevels = 1000;

}  // namespace

struct ShapePredictor::Model {
  // A tree node: the two pixels whose difference is compared, and the
  // threshold above which the walk goes left.
  struct Split {
    uint32_t idx1;
    uint32_t idx2;
    float thresh;
  };
  static_assert(sizeof(Split) == 12, "nodes are packed");

  // One level of the cascade: its pixels, placed relative to the current
  // shape, and its trees, all of one depth: tree t's nodes are
  // splits[t * nodes ...], its leaf l the dim floats at leaves[(t * (nodes +
  // 1) + l) * dim].
  struct Cascade {
    std::vector<unsigned long> anchor;
    std::vector<dlib::vector<float, 2>> deltas;
    size_t trees = 0;
    size_t nodes = 0;
    std::vector<Split> splits;
    std::vector<float> leaves;
  };

  dlib::matrix<float, 0, 1> initial;
  std::vector<Cascade> cascades;
};

namespace {

using Split = ShapePredictor::Model::Split;
using Cascade = ShapePredictor::Model::Cascade;

bool PowerOfTwo(size_t n) { return n != 0 && (n & (n - 1)) == 0; }

// shape += leaf, element by element as dlib's matrix addition does (single
// precision, each element on its own), so the sums are the same bits.
void AddLeaf(float* __restrict shape, const float* __restrict leaf, size_t dim) {
  size_t k = 0;
#if defined(__SSE2__)
  for (; k + 4 <= dim; k += 4) _mm_storeu_ps(shape + k, _mm_add_ps(_mm_loadu_ps(shape + k), _mm_loadu_ps(leaf + k)));
#endif
  for (; k < dim; ++k) shape[k] += leaf[k];
}

void Prefetch(const float* leaf, size_t dim) {
  const char* p = reinterpret_cast<const char*>(leaf);
  for (size_t off = 0; off < dim * sizeof(float); off += kCacheLine) __builtin_prefetch(p + off);
}

// One cascade level as read from the file, checked and laid flat.
std::string Flatten(const std::vector<dlib::impl::regression_tree>& trees, size_t features, size_t dim,
                    Cascade* c) {
  c->trees = trees.size();
  c->nodes = trees.empty() ? 0 : trees[0].splits.size();
  const size_t leaves = c->nodes + 1;
  for (const dlib::impl::regression_tree& tree : trees) {
    if (tree.splits.size() != c->nodes || tree.leaf_values.size() != leaves || !PowerOfTwo(leaves)) {
      return "its trees are not complete and of one depth";
    }
    for (const dlib::impl::split_feature& s : tree.splits) {
      if (s.idx1 >= features || s.idx2 >= features) {
        return "a tree compares pixels the cascade does not have";
      }
      c->splits.push_back(Split{static_cast<uint32_t>(s.idx1), static_cast<uint32_t>(s.idx2), s.thresh});
    }
  }
  c->leaves.reserve(c->trees * leaves * dim);
  for (const dlib::impl::regression_tree& tree : trees) {
    for (const dlib::matrix<float, 0, 1>& leaf : tree.leaf_values) {
      if (static_cast<size_t>(leaf.size()) != dim) {
        return "a leaf is not a shape of the predictor's points";
      }
      c->leaves.insert(c->leaves.end(), &leaf(0), &leaf(0) + dim);
    }
  }
  return "";
}

}  // namespace

namespace {

// Reads dlib's layout: format, mean shape, the forests (a count, then each
// level's trees), each level's anchors, then its deltas. A level's trees are
// laid flat as they are read, so the file's own form is never held whole
// beside the flat one. Empty when read, else why not; dlib throws on a
// short or malformed file.
std::string Read(const std::string& path, ShapePredictor::Model* model) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot open it";
  int format = 0;
  dlib::deserialize(format, in);
  if (format != kPredictorFormat) return "not a shape predictor of format 1";
  dlib::deserialize(model->initial, in);
  const size_t dim = static_cast<size_t>(model->initial.size());
  unsigned long levels = 0;
  dlib::deserialize(levels, in);
  if (dim == 0 || dim % 2 != 0 || levels > kMaxLevels) return "not a shape of points in a cascade of forests";
  std::vector<std::vector<dlib::impl::regression_tree>> forests(levels);
  for (auto& trees : forests) dlib::deserialize(trees, in);
  std::vector<std::vector<unsigned long>> anchors;
  std::vector<std::vector<dlib::vector<float, 2>>> deltas;
  dlib::deserialize(anchors, in);
  dlib::deserialize(deltas, in);
  if (anchors.size() != levels || deltas.size() != levels) return "its levels' pixels do not match its forests";
  model->cascades.resize(levels);
  for (size_t i = 0; i < levels; ++i) {
    Cascade& c = model->cascades[i];
    if (anchors[i].size() != deltas[i].size()) return "its levels' pixels do not match its forests";
    for (unsigned long a : anchors[i]) {
      if (a >= dim / 2) return "a pixel is placed by a point the shape does not have";
    }
    c.anchor = std::move(anchors[i]);
    c.deltas = std::move(deltas[i]);
    const std::string why = Flatten(forests[i], c.anchor.size(), dim, &c);
    if (!why.empty()) return why;
    std::vector<dlib::impl::regression_tree>().swap(forests[i]);
  }
  return "";
}

}  // namespace

ShapePredictor::ShapePredictor() = default;
ShapePredictor::~ShapePredictor() = default;

bool ShapePredictor::Load(const std::string& path, std::string* error) {
  model_.reset();
  mean_.clear();
  parts_ = 0;
  auto model = std::make_unique<Model>();
  std::string why;
  try {
    why = Read(path, model.get());
  } catch (const std::exception& e) {
    why = e.what();
  }
  if (!why.empty()) {
    *error = "cannot read predictor " + path + ": " + why;
    return false;
  }
  for (long i = 0; i < model->initial.size(); ++i) mean_.push_back(model->initial(i));
  parts_ = static_cast<int>(model->initial.size() / 2);
  model_ = std::move(model);
  return true;
}

void ShapePredictor::Predict(const ImageView& image, long left, long top, long right, long bottom, long* xy) const {
  if (!model_) return;
  const Model& m = *model_;
  const cv::Mat mat(image.height, image.width, CV_8UC1, const_cast<uint8_t*>(image.data),
                    static_cast<size_t>(image.stride));
  const dlib::cv_image<unsigned char> img(mat);
  const dlib::rectangle rect(left, top, right, bottom);
  const size_t dim = static_cast<size_t>(m.initial.size());
  dlib::matrix<float, 0, 1> shape = m.initial;
  std::vector<float> features;
  std::vector<const float*> leaves;
  for (const Cascade& c : m.cascades) {
    dlib::impl::extract_feature_pixel_values(img, rect, shape, m.initial, c.anchor, c.deltas, features);
    // Every walk of the level first: they read only the pixel values, so
    // their node loads overlap.
    const float* f = features.data();
    leaves.resize(c.trees);
    for (size_t t = 0; t < c.trees; ++t) {
      const Split* s = &c.splits[t * c.nodes];
      size_t i = 0;
      while (i < c.nodes) i = f[s[i].idx1] - f[s[i].idx2] > s[i].thresh ? 2 * i + 1 : 2 * i + 2;
      leaves[t] = &c.leaves[(t * (c.nodes + 1) + (i - c.nodes)) * dim];
    }
    for (size_t t = 0; t < c.trees && t < kLeafLookahead; ++t) Prefetch(leaves[t], dim);
    float* out = &shape(0);
    for (size_t t = 0; t < c.trees; ++t) {
      if (t + kLeafLookahead < c.trees) Prefetch(leaves[t + kLeafLookahead], dim);
      AddLeaf(out, leaves[t], dim);
    }
  }
  const dlib::point_transform_affine toImage = dlib::impl::unnormalizing_tform(rect);
  for (int i = 0; i < parts_; ++i) {
    const dlib::point p = toImage(dlib::impl::location(shape, static_cast<unsigned long>(i)));
    xy[2 * i] = p.x();
    xy[2 * i + 1] = p.y();
  }
}

}  // namespace vl
