// Holds the tracker's predictor for a whole test run, so each recognizer a
// test makes reads it from memory rather than from the 100 MB file:
//   const auto* const kShared = ::testing::AddGlobalTestEnvironment(new SharedFaceModel);
#ifndef TESTS_MASKS_FACEREC_SHARED_MODEL_H_
#define TESTS_MASKS_FACEREC_SHARED_MODEL_H_

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "facerec/face_recognizer.h"

class SharedFaceModel : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string error;
    holder_ = std::make_unique<mask::FaceRecognizer>();
    ASSERT_TRUE(holder_->Init(FACE_MODEL_DIR, &error)) << error;
  }
  void TearDown() override { holder_.reset(); }

 private:
  std::unique_ptr<mask::FaceRecognizer> holder_;
};

#endif  // TESTS_MASKS_FACEREC_SHARED_MODEL_H_
