// Host objects handed to the plug-in by number. Numbers are never reused, so
// a call on a released resource is recognised as such.
#ifndef CORVANE_HOST_RESOURCES_H_
#define CORVANE_HOST_RESOURCES_H_

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/ppapi/c/pp_types.h"

namespace pphost {

enum class ResourceKind { Graphics3D, MessageLoop, Graphics2D, ImageData };

class ResourceTable {
 public:
  PP_Resource add(ResourceKind kind, PP_Instance instance, std::shared_ptr<void> object);
  void addRef(PP_Resource id);
  // Destroys the object, outside the table's lock, when the last reference goes.
  void release(PP_Resource id);

  template <typename T>
  std::shared_ptr<T> get(PP_Resource id, ResourceKind kind) {
    return std::static_pointer_cast<T>(find(id, kind));
  }
  bool wasReleased(PP_Resource id);
  PP_Instance instanceOf(PP_Resource id);
  // Drops every remaining object (host shutdown).
  void clear();

 private:
  struct Entry {
    ResourceKind kind;
    PP_Instance instance;
    int refs;
    std::shared_ptr<void> object;
  };
  std::shared_ptr<void> find(PP_Resource id, ResourceKind kind);

  std::mutex mutex_;
  std::map<PP_Resource, Entry> entries_;
  std::set<PP_Resource> released_;
  PP_Resource next_ = 1000;
};

}  // namespace pphost

#endif
