/*
 * Keeps counted entries under one mutex: an entry starts with one reference, and the release that
 * takes it to zero removes it and notes its number for wasReleased().
 */
#include "host/resources.h"

namespace pphost {

PP_Resource ResourceTable::add(ResourceKind kind, PP_Instance instance, std::shared_ptr<void> object) {
  std::lock_guard<std::mutex> lock(mutex_);
  PP_Resource id = next_++;
  entries_[id] = Entry{kind, instance, 1, std::move(object)};
  return id;
}

void ResourceTable::addRef(PP_Resource id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(id);
  if (it != entries_.end()) ++it->second.refs;
}

void ResourceTable::release(PP_Resource id) {
  // Declared outside the locked block, so the object's destructor runs with the mutex free and may
  // itself call into the table.
  std::shared_ptr<void> doomed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end() || --it->second.refs > 0) return;
    doomed = std::move(it->second.object);
    entries_.erase(it);
    released_.insert(id);
  }
  doomed.reset();
}

bool ResourceTable::wasReleased(PP_Resource id) {
  std::lock_guard<std::mutex> lock(mutex_);
  return released_.count(id) != 0;
}

PP_Instance ResourceTable::instanceOf(PP_Resource id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(id);
  return it == entries_.end() ? 0 : it->second.instance;
}

std::shared_ptr<void> ResourceTable::find(PP_Resource id, ResourceKind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second.kind != kind) return nullptr;
  return it->second.object;
}

// Unlike release(), this leaves released_ alone: wasReleased() stays false for the numbers dropped
// here.
void ResourceTable::clear() {
  std::map<PP_Resource, Entry> doomed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    doomed.swap(entries_);
  }
  doomed.clear();
}

}  // namespace pphost
