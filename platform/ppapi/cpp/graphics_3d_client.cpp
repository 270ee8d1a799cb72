/*
 * Registers a client with its instance for context-loss notices; on destruction it unregisters
 * only if no later client has replaced it.
 */
#include "platform/ppapi/cpp/graphics_3d_client.h"

#include "platform/ppapi/cpp/instance.h"

namespace pp {

Graphics3DClient::Graphics3DClient(Instance* instance) : instance_(instance) {
  if (instance_) instance_->set_graphics_3d_client(this);
}

Graphics3DClient::~Graphics3DClient() {
  if (instance_ && instance_->graphics_3d_client() == this) instance_->set_graphics_3d_client(nullptr);
}

}  // namespace pp
