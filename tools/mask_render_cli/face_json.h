// A face result as JSON, the fields named as the result and its records name
// them (the face tracker's lines read the same way, plus what drawing needs):
//   {"valid": bool, "timestamp": n, "vertex_count": n, "face_model_version": n,
//    "poi_map": {"name": vertex index, ...},
//    "faces": [{"detected": bool, "box": [x, y, w, h], "landmarks": [x0, y0, ... 136 floats],
//               "pose_rotation": [3], "pose_position": [3], "raw_confidence": c, "confidence": c,
//               "rendering": [left, right, bottom, top, rotation x, y, z, translation x, y, unused],
//               "image_size": [w, h], "vertices": [all x, then all y, then all z]}]}
// Every key is optional; a value of the wrong type or length is an error.
#ifndef TOOLS_MASK_RENDER_CLI_FACE_JSON_H_
#define TOOLS_MASK_RENDER_CLI_FACE_JSON_H_

#include <string>

#include "frame/face_detect_result.h"

bool ReadFaceJson(const std::string& path, mask::FaceDetectResult& result, std::string* error);

#endif  // TOOLS_MASK_RENDER_CLI_FACE_JSON_H_
