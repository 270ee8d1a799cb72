// Timing of a channel render's paint work beside anchors doing the same work
// (see channel_bench.cpp); the caller makes a GLES2 context current first.
#ifndef TESTS_MEDIA_WINDOW_RENDER_CHANNEL_BENCH_H_
#define TESTS_MEDIA_WINDOW_RENDER_CHANNEL_BENCH_H_

#include <nlohmann/json.hpp>

namespace channel_bench {

nlohmann::json Run(const nlohmann::json& request, unsigned viewWidth, unsigned viewHeight);

}  // namespace channel_bench

#endif  // TESTS_MEDIA_WINDOW_RENDER_CHANNEL_BENCH_H_
