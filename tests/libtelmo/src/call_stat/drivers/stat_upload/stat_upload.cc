// stat_upload --endpoints LIST [--proxy TYPE ADDRESS USER PASSWORD]
//             [--big BYTES] [--records N] [--size BYTES] [--expect N]
//             [--timeout-ms MS]
//   Hands the uploader one record of BYTES first (with --big), then N records
//   whose messages are BYTES long (--size, default 300), and runs until
//   --expect records (default all) were reported delivered or given up, or
//   the time-out (default 30000 ms) passes. Record i has the account "r<i>"
//   padded with 'x'. Prints "published <accounts...>" per report and
//   "delivered D pending P" at the end; exit status 0 when D reached the
//   expected count.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/refcount.h"
#include "base/thread.h"
#include "base/timeutils.h"
#include "call_stat/publisher.h"
#include "call_stat/ucs_time.h"

namespace {

using voip::call_stat::CallRecord;
using voip::call_stat::Publisher;
using voip::call_stat::RecordList;

class Reports : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  void OnPublished(const RecordList& records) {
    std::printf("published");
    for (const auto& r : records)
      std::printf(" %s", r->record().account().substr(0, r->record().account().find('x')).c_str());
    std::printf("\n");
    std::fflush(stdout);
    delivered += records.size();
  }
  size_t delivered = 0;
};

talk_base::scoped_refptr<CallRecord> MakeRecord(talk_base::Thread* thread, int id, size_t bytes) {
  voip_stat_proto::CallRecord stored;
  stored.set_ucs_time(voip::call_stat::UcsTimeNow());
  stored.set_peer("peer");
  std::string account = "r" + std::to_string(id);
  stored.set_account(account);
  const size_t base = stored.ByteSizeLong();
  if (bytes > base + 2)
    account.append(bytes - base - (bytes - base >= 130 ? 1 : 0), 'x');
  stored.set_account(account);
  return new talk_base::RefCountedObject<CallRecord>(thread, id, stored);
}

}  // namespace

int main(int argc, char** argv) {
  std::string endpoints;
  int proxyType = 0;
  std::string proxyAddress, proxyUser, proxyPassword;
  size_t big = 0, records = 0, size = 300, expect = 0;
  bool expectGiven = false;
  int timeoutMs = 30000;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto more = [&](int n) { return i + n < argc; };
    if (a == "--endpoints" && more(1)) {
      endpoints = argv[++i];
    } else if (a == "--proxy" && more(4)) {
      proxyType = std::atoi(argv[++i]);
      proxyAddress = argv[++i];
      proxyUser = argv[++i];
      proxyPassword = argv[++i];
    } else if (a == "--big" && more(1)) {
      big = std::strtoul(argv[++i], nullptr, 10);
    } else if (a == "--records" && more(1)) {
      records = std::strtoul(argv[++i], nullptr, 10);
    } else if (a == "--size" && more(1)) {
      size = std::strtoul(argv[++i], nullptr, 10);
    } else if (a == "--expect" && more(1)) {
      expect = std::strtoul(argv[++i], nullptr, 10);
      expectGiven = true;
    } else if (a == "--timeout-ms" && more(1)) {
      timeoutMs = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "stat_upload: unknown or incomplete option %s\n", a.c_str());
      return 2;
    }
  }
  if (!expectGiven)
    expect = records + (big ? 1 : 0);

  talk_base::AutoThread thread;
  Reports reports;
  {
    Publisher publisher(&thread);
    publisher.SignalPublished.connect(&reports, &Reports::OnPublished);
    publisher.SetClientString("stat_upload");
    if (proxyType)
      publisher.SetProxy(voip::ProxyType(proxyType), proxyAddress, proxyUser, proxyPassword);
    RecordList list;
    int id = 0;
    if (big)
      list.push_back(MakeRecord(&thread, id++, big));
    for (size_t i = 0; i < records; ++i)
      list.push_back(MakeRecord(&thread, id++, size));
    publisher.Publish(list);
    publisher.SetPublishAddresses(endpoints);
    const int64_t end = talk_base::TimeMillis64() + timeoutMs;
    while (reports.delivered < expect && talk_base::TimeMillis64() < end)
      thread.ProcessMessages(50);
    std::printf("delivered %zu pending %zu\n", reports.delivered, publisher.pending().size());
  }
  google::protobuf::ShutdownProtobufLibrary();
  return reports.delivered >= expect ? 0 : 1;
}
