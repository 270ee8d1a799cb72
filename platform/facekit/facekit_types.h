// Records and views of the face kit: what its detector, landmark tracker and
// face models take and fill. The two records are copied by their users as
// whole blocks (592 and 48 bytes), so their layout is fixed here and checked
// by the compiler.
//
// Coordinates: landmark points and face boxes are in pixels of the analysed
// image (x right, y down). The rendering record describes the face for an
// orthographic camera looking at the image: its window spans the image in
// face-model units, its translation is the face's offset from the image
// centre in those units with y up, and its rotation (radians) turns the
// model, whose vertices are stored with y down, into the pose seen.
#ifndef PLATFORM_FACEKIT_FACEKIT_TYPES_H_
#define PLATFORM_FACEKIT_FACEKIT_TYPES_H_

#include <cstddef>
#include <cstdint>

namespace vl {

// Number of landmark points of a face.
constexpr int kLandmarkCount = 68;

// Image formats of an ImageView.
enum ImageFormat { kImageGrey8 = 1 };

// A non-owning view of an 8-bit grey image. The stride defaults to the
// width; a sub-image view points into a larger image with its stride.
struct ImageView {
  ImageView() = default;
  ImageView(const uint8_t* data, int width, int height, int format = kImageGrey8, int stride = 0)
      : data(data), width(width), height(height), format(format), stride(stride ? stride : width) {}
  bool empty() const { return !data || width <= 0 || height <= 0; }

  const uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  int format = kImageGrey8;
  int stride = 0;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct Landmark {
  float x = 0;
  float y = 0;
};

// 2D landmarks, face box, pose and confidence of one face.
//   pose_rotation: rotation about X, Y and Z in radians, as in the
//     rendering record (Z is the in-plane roll, positive turning the face
//     anticlockwise as seen).
//   pose_position: the face centre in image pixels (x, y) and the face's
//     scale in pixels per face-model unit.
//   raw_confidence: the share of the face's points the tracker could follow
//     from the previous image (1 when the face was just found).
//   confidence: raw_confidence times the shape's plausibility (1 when the
//     points fit the mean face exactly, falling to 0 at a residual of a
//     quarter of the eye distance).
struct Landmarks {
  Landmark points[kLandmarkCount];
  int32_t box_x;
  int32_t box_y;
  int32_t box_width;
  int32_t box_height;
  float pose_rotation[3];
  float pose_position[3];
  float raw_confidence;
  float confidence;
};
static_assert(sizeof(Landmarks) == 592, "the landmark record is copied as 592 bytes");
static_assert(offsetof(Landmarks, box_x) == 544, "face box at 544");
static_assert(offsetof(Landmarks, pose_rotation) == 560, "pose rotation at 560");
static_assert(offsetof(Landmarks, pose_position) == 572, "pose position at 572");
static_assert(offsetof(Landmarks, raw_confidence) == 584, "raw confidence at 584");
static_assert(offsetof(Landmarks, confidence) == 588, "confidence at 588");

// Projection window and head pose used to place 3D content on the face.
struct RenderingParameters {
  float left, right, bottom, top;  // window, face-model units
  float rotation[3];               // about X, Y, Z, radians; [2] is the roll
  float translation[2];            // from the image centre, y up
  float scale;                     // pixels per face-model unit
  int32_t image_width;
  int32_t image_height;
};
static_assert(sizeof(RenderingParameters) == 48, "the rendering record is copied as 48 bytes");

// A fitted face model: 3 x vertexCount floats, planar (all X, all Y, all Z),
// in the model's own frame with y down. Not owned.
struct Out3dShape {
  float* values = nullptr;
  size_t size = 0;  // floats available at values
};

}  // namespace vl

#endif  // PLATFORM_FACEKIT_FACEKIT_TYPES_H_
