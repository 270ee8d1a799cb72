#include "call_stat/publisher.h"

#include <algorithm>

#include "base/threadcheck.h"

namespace voip {
namespace call_stat {

void Publisher::SetClientString(const std::string& client) {
  KIT_RUN_ON(thread_);
  client_ = client;
}

void Publisher::SetPublishAddresses(const std::string& addresses) {
  KIT_RUN_ON(thread_);
  addresses_ = addresses;
}

void Publisher::SetProxy(voip::ProxyType type, const std::string& address, const std::string& user,
                         const std::string& password) {
  KIT_RUN_ON(thread_);
  proxy_type_ = type;
  proxy_address_ = address;
  proxy_user_ = user;
  proxy_password_ = password;
}

void Publisher::Publish(const RecordList& records) {
  KIT_RUN_ON(thread_);
  for (const auto& record : records) {
    auto same = std::find(pending_.begin(), pending_.end(), record);
    if (same != pending_.end())
      pending_.erase(same);
    pending_.push_back(record);
  }
}

}  // namespace call_stat
}  // namespace voip
