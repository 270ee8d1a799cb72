// Which plug-in element a call window belongs to.
#ifndef WINDOW_RENDER_INSTANCE_TYPE_H_
#define WINDOW_RENDER_INSTANCE_TYPE_H_

#include <cstdint>

namespace voip {

enum PPInstanceType : int32_t {
  PPInstanceType_None = 0,  // no handshake yet
  PPInstanceType_Main = 1,
  PPInstanceType_Secondary = 2,
};

}  // namespace voip

#endif
