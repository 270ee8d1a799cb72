// The engine events through which the mask renderer talks to mask scripts
// and effects, with their parameters. Each name is registered with the
// engine's event-name registry when this file is compiled in.
#ifndef MASKS_RENDER_MASK_EVENTS_H_
#define MASKS_RENDER_MASK_EVENTS_H_

#include "Rudi3R/Core/Object.h"

namespace mask {

// Once per processed frame pass, before the face events.
RUDI3R_EVENT(E_SRCFRAMEUPDATE, SrcFrameUpdate) {
  RUDI3R_PARAM(P_SIZE, Size);                  // Vector2
  RUDI3R_PARAM(P_TARGETSIZE, TargetSize);      // Vector2
  RUDI3R_PARAM(P_ANGLE, Angle);                // float, degrees
  RUDI3R_PARAM(P_ISFRONTCAMERA, IsFrontCamera);  // bool
}

// Once per face slot per frame pass, each while anything subscribed.
RUDI3R_EVENT(E_UPDATEFACEDETECTED, UpdateFaceDetected) {
  RUDI3R_PARAM(P_NFACE, NFace);            // int
  RUDI3R_PARAM(P_DETECTED, Detected);      // bool
  RUDI3R_PARAM(P_CONFIDENCE, Confidence);  // float
}

RUDI3R_EVENT(E_UPDATEFACEPOI, UpdateFacePOI) {
  RUDI3R_PARAM(P_NFACE, NFace);        // int
  RUDI3R_PARAM(P_DETECTED, Detected);  // bool
  RUDI3R_PARAM(P_POIMAP, PoiMap);      // VariantMap name hash -> Vector3
}

RUDI3R_EVENT(E_UPDATEFACELANDMARKS, UpdateFaceLandmarks) {
  RUDI3R_PARAM(P_NFACE, NFace);                  // int
  RUDI3R_PARAM(P_DETECTED, Detected);            // bool
  RUDI3R_PARAM(P_LANDMARKS, Landmarks);          // 68 Vector2
  RUDI3R_PARAM(P_POSEPOSITION, PosePosition);    // Vector3
  RUDI3R_PARAM(P_POSEROTATION, PoseRotation);    // Vector3
  RUDI3R_PARAM(P_BBOX, BBox);                    // Vector4: X, Y, height, width
  RUDI3R_PARAM(P_RAWCONFIDENCE, RawConfidence);  // float
  RUDI3R_PARAM(P_CONFIDENCE, Confidence);        // float
}

// Not sent by the renderer; its receivers keep the point cache filled.
RUDI3R_EVENT(E_MOUTHTRIGGER, MouthTrigger) {
  RUDI3R_PARAM(P_NFACE, NFace);    // int
  RUDI3R_PARAM(P_OPENED, Opened);  // bool
}

RUDI3R_EVENT(E_MOUSEEVENT, MouseEvent) {
  RUDI3R_PARAM(P_EVENT, Event);        // "tap", "doubletap" or "longtap"
  RUDI3R_PARAM(P_POSITION, Position);  // Vector2
}

// First step of every clear; no parameters.
RUDI3R_EVENT(E_CLEARMASKEVENT, ClearMaskEvent) {}

RUDI3R_EVENT(E_ARUPDATE, ArUpdate) {
  RUDI3R_PARAM(P_MATRIX, Matrix);            // Matrix3
  RUDI3R_PARAM(P_MATRIXERROR, MatrixError);  // int
}

RUDI3R_EVENT(E_ARSENSORSUPDATE, ArSensorsUpdate) {
  RUDI3R_PARAM(P_GRAVITY, Gravity);                    // Vector3
  RUDI3R_PARAM(P_ROTATIONRATE, RotationRate);          // Vector3
  RUDI3R_PARAM(P_USERACCELERATION, UserAcceleration);  // Vector3
  RUDI3R_PARAM(P_MAGNETICFIELD, MagneticField);        // Vector3
  RUDI3R_PARAM(P_ROTATION, Rotation);                  // Quaternion
}

}  // namespace mask

#endif  // MASKS_RENDER_MASK_EVENTS_H_
