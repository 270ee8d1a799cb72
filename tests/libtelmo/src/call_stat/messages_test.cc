// The statistics messages on Debian's lite runtime: values outside an enum
// are written in their own field and survive a read and a write, required
// fields are enforced through the containers, corrupted input is refused
// without harm, and the packed date-time goes both ways.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "call_stat/pb/backup_file.pb.h"
#include "call_stat/pb/call_rec.pb.h"
#include "call_stat/pb/publish_req.pb.h"
#include "call_stat/ucs_time.h"

namespace {

using namespace voip_stat_proto;
using voip::call_stat::PackUcsTime;
using voip::call_stat::UnpackUcsTime;

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b)
    s.push_back(char(v));
  return s;
}

CallRecord RecordWithOddValues() {
  CallRecord rec;
  rec.set_peer("bob");
  Event* end = rec.add_events();
  end->set_event(Event::eCallDestroyed);
  end->set_reason(Event::TerminateReason(Event::TR_Custom + 7));
  end->set_ts_delta(-40);
  Event* dev = rec.add_events();
  dev->set_event(Event::eVideoDevStatus);
  dev->set_video_device_type(Event::DeviceTypes::VideoDeviceType(-1));
  rec.set_guid(std::string("\xba\xad", 2) + std::string(16, '\x11'));
  return rec;
}

TEST(StatMessages, ValuesOutsideTheEnumsAreWrittenInPlaceAndKeptThroughARoundTrip) {
  Event e;
  e.set_event(Event::eCallDestroyed);
  e.set_reason(Event::TerminateReason(1007));
  EXPECT_EQ(e.SerializeAsString(), Bytes({0x10, 0x04, 0xB0, 0x06, 0xEF, 0x07}));

  BackupFile file;
  file.set_version(BackupFile::CURRENT);
  *file.add_records() = RecordWithOddValues();
  std::string written = file.SerializeAsString();

  BackupFile read;
  ASSERT_TRUE(read.ParseFromString(written));
  const CallRecord& rec = read.records(0);
  // The schema's reader does not see them as field values...
  EXPECT_FALSE(rec.events(0).has_reason());
  EXPECT_FALSE(rec.events(1).has_video_device_type());
  EXPECT_EQ(rec.events(0).ts_delta(), -40);
  // ...but keeps them, and writes them again: the backup loses nothing.
  EXPECT_EQ(read.SerializeAsString(), written);
  CallRecord copy(rec);
  EXPECT_EQ(copy.SerializeAsString(), RecordWithOddValues().SerializeAsString());

  // A payload type outside the enum is kept too; being field 1 it moves
  // behind the known fields on the second write.
  Event::CodecInfo codec;
  codec.set_pl(Event::CodecInfo::CodecPLType(96));
  codec.set_srate(8000);
  EXPECT_EQ(codec.SerializeAsString(), Bytes({0x08, 0x60, 0x18, 0xC0, 0x3E}));
  Event::CodecInfo readCodec;
  ASSERT_TRUE(readCodec.ParseFromString(codec.SerializeAsString()));
  EXPECT_FALSE(readCodec.has_pl());
  EXPECT_EQ(readCodec.SerializeAsString(), Bytes({0x18, 0xC0, 0x3E, 0x08, 0x60}));
}

TEST(StatMessages, UnknownFieldsSurviveAReadAndAWrite) {
  CallRecord rec;
  rec.set_peer("p");
  std::string bytes = rec.SerializeAsString() + Bytes({0x90, 0x03, 0x2A});  // field 50 = 42
  CallRecord read;
  ASSERT_TRUE(read.ParseFromString(bytes));
  EXPECT_EQ(read.peer(), "p");
  EXPECT_EQ(read.SerializeAsString(), bytes);
}

TEST(StatMessages, AnEventWithoutItsCodeSpoilsEveryContainer) {
  Event bare;
  bare.set_ts_delta(5);
  EXPECT_FALSE(bare.IsInitialized());

  BackupFile file;
  file.set_version(BackupFile::CURRENT);
  file.add_records()->add_events()->set_ts_delta(5);
  EXPECT_FALSE(file.IsInitialized());
  BackupFile read;
  EXPECT_FALSE(read.ParseFromString(file.SerializePartialAsString()));

  // Code 51 is no event code: read back, the event has none.
  Event unknownCode;
  EXPECT_FALSE(unknownCode.ParseFromString(Bytes({0x10, 0x33})));
  VoipStatPublishRequest req;
  req.add_records()->add_events()->set_event(Event::eCallStart);
  EXPECT_TRUE(req.IsInitialized());
}

TEST(StatMessages, TruncatedAndCorruptedContainersAreRefusedOrReadWithoutHarm) {
  VoipStatPublishRequest req;
  req.set_version(VoipStatPublishRequest::CURRENT);
  req.mutable_system_info()->set_os(SystemInfo::Linux);
  req.set_request_ucs_time(PackUcsTime(1797352858));
  for (int i = 0; i < 3; ++i)
    *req.add_records() = RecordWithOddValues();
  req.mutable_records(1)->add_histograms()->add_values(7);
  const std::string good = req.SerializeAsString();

  size_t refused = 0;
  for (size_t n = 0; n < good.size(); ++n) {
    BackupFile asBackup;
    VoipStatPublishRequest asRequest;
    refused += !asRequest.ParseFromArray(good.data(), int(n));
    asBackup.ParseFromArray(good.data(), int(n));
  }
  EXPECT_GT(refused, good.size() / 2);

  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string bad = good;
    for (int flips = 1 + round % 4; flips > 0; --flips)
      bad[rng() % bad.size()] = char(rng());
    VoipStatPublishRequest asRequest;
    if (asRequest.ParseFromString(bad))
      asRequest.SerializeAsString();  // whatever was read can be written again
    BackupFile asBackup;
    asBackup.ParseFromString(bad);
  }
}

TEST(UcsTime, PacksTheBrokenDownUtcTimeAndUnpacksIt) {
  struct Case {
    time_t seconds;
    int year, month, day, hour, minute, second;  // tm fields: years since 1900, month from 0
  };
  const Case cases[] = {
      {1797352858, 126, 11, 15, 16, 40, 58},  // 2026-12-15 16:40:58
      {0, 70, 0, 1, 0, 0, 0},
      {951782400, 100, 1, 29, 0, 0, 0},       // 2000-02-29
      {4102444799, 199, 11, 31, 23, 59, 59},  // 2099-12-31 23:59:59
  };
  for (const Case& c : cases) {
    uint64_t packed = PackUcsTime(c.seconds);
    EXPECT_EQ(packed, uint64_t(c.year) << 40 | uint64_t(c.month) << 32 | uint64_t(c.day) << 24 |
                          uint64_t(c.hour) << 16 | uint64_t(c.minute) << 8 | uint64_t(c.second))
        << c.seconds;
    std::tm t = UnpackUcsTime(packed);
    EXPECT_EQ(timegm(&t), c.seconds);
  }
  EXPECT_EQ(PackUcsTime(1797352858), 0x7E0B0F10283AULL);
}

}  // namespace
