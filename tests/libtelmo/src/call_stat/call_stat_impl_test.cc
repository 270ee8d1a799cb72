// The collector on its "callstat" thread: reports from many threads reach
// their records in order, records survive in the backup file and come back
// under new call ids, bad backup files are deleted, and the collector can be
// destroyed and made again while reporters run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "call_stat/call_stat_impl.h"
#include "call_stat/pb/backup_file.pb.h"
#include "services/engine_parts.h"

namespace {

using voip::call_stat::CallStatImpl;
using voip::call_stat::CallStatInt;
using voip_stat_proto::BackupFile;
using voip_stat_proto::Event;

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/callstat.XXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempDir() { std::system(("rm -rf " + path_).c_str()); }
  const std::string& path() const { return path_; }
  std::string file() const { return path_ + "/vplog.dat"; }

 private:
  std::string path_;
};

std::unique_ptr<CallStatImpl> MakeCollector() {
  std::unique_ptr<CallStatInt> made = voip::call_stat::CreateCallStatImpl();
  return std::unique_ptr<CallStatImpl>(static_cast<CallStatImpl*>(made.release()));
}

bool ReadBackup(const std::string& path, BackupFile* file) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return in.good() || in.eof() ? file->ParseFromString(bytes) : false;
}

// Which write of the file this is: every backup renames a new file over it.
std::pair<ino_t, int64_t> Inode(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return {0, 0};
  return {st.st_ino, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A collector enabled over a backup file that holds `bytes`.
std::unique_ptr<CallStatImpl> RestoreFrom(const TempDir& dir, const std::string& bytes) {
  WriteFile(dir.file(), bytes);
  auto stat = MakeCollector();
  stat->Enable(true, "", dir.path(), nullptr);
  return stat;
}

void ExpectNothingRestored(const char* what, const std::string& bytes) {
  TempDir dir;
  auto stat = RestoreFrom(dir, bytes);
  EXPECT_TRUE(stat->RecordIds().empty()) << what;
  EXPECT_NE(::access(dir.file().c_str(), F_OK), 0) << what << ": deleted";
}

const uint8_t kGuid[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xf0, 0x01};

TEST(CallStatImpl, ACallEndsInTheBackupAtOnceWithItsReasonAndGuid) {
  TempDir dir;
  auto stat = MakeCollector();
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->voip2_CallStart("bob"), -1) << "disabled";
  stat->Enable(true, "client", dir.path(), nullptr);
  stat->SetAccountUid("alice");
  EXPECT_EQ(stat->voip2_CallStart(""), -1);
  const int first = stat->voip2_CallStart("bob");
  EXPECT_GT(first, 0);
  EXPECT_EQ(stat->voip2_CallStart("carol"), first + 1);
  stat->sig_GuidAssigned(first, kGuid);
  EXPECT_EQ(stat->CallIdFromGuid("bob", kGuid, 16), first);
  EXPECT_EQ(stat->CallIdFromGuid("carol", kGuid, 16), -1);
  stat->voip2_CallAccept(first);
  stat->sig_AllocSent(first);
  stat->voip2_CallDestroyed(first, voip2::SessionEvent(130));

  BackupFile file;
  ASSERT_TRUE(ReadBackup(dir.file(), &file));
  EXPECT_EQ(file.version(), BackupFile::CURRENT);
  ASSERT_EQ(file.records_size(), 2);
  const voip_stat_proto::CallRecord& rec = file.records(0);
  EXPECT_EQ(rec.account(), "alice");
  EXPECT_EQ(rec.peer(), "bob");
  EXPECT_EQ(rec.guid(), std::string(reinterpret_cast<const char*>(kGuid), 16));
  ASSERT_EQ(rec.events_size(), 4);
  EXPECT_EQ(rec.events(0).event(), Event::eCallStart);
  EXPECT_EQ(rec.events(3).event(), Event::eCallDestroyed);
  EXPECT_EQ(rec.events(3).reason(), Event::TR_Busy);
  struct stat st;
  ASSERT_EQ(::stat(dir.file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(::access((dir.file() + ".tmp").c_str(), F_OK), 0) << "no temporary file left";
}

TEST(CallStatImpl, TenDelayedBackupsASecondApartWriteOnce) {
  talk_base::ScopedFakeClock clock(talk_base::kNumNanosecsPerSec);
  TempDir dir;
  auto stat = MakeCollector();
  stat->Enable(true, "", dir.path(), nullptr);
  const int call = stat->voip2_CallStart("bob");  // urgent: written at once
  stat->flushMessageQueue();
  const auto first = Inode(dir.file());
  ASSERT_NE(first.first, 0u);
  for (int i = 0; i < 10; ++i) {
    stat->sig_AllocSent(call);
    stat->flushMessageQueue();  // stored (and the backup scheduled) before the clock moves
    clock.AdvanceTimeMillis(1000);
    stat->flushMessageQueue();
    stat->flushMessageQueue();
    EXPECT_EQ(Inode(dir.file()), first) << i;
  }
  clock.AdvanceTimeMillis(2000);
  stat->flushMessageQueue();
  stat->flushMessageQueue();
  const auto second = Inode(dir.file());
  EXPECT_NE(second, first);
  clock.AdvanceTimeMillis(10000);
  stat->flushMessageQueue();
  stat->flushMessageQueue();
  EXPECT_EQ(Inode(dir.file()), second);
  BackupFile file;
  ASSERT_TRUE(ReadBackup(dir.file(), &file));
  EXPECT_EQ(file.records(0).events_size(), 11);
}

TEST(CallStatImpl, RecordsComeBackUnderNewIdsAndTheNewestFortyAreKept) {
  TempDir dir;
  std::vector<int> before;
  {
    auto stat = MakeCollector();
    stat->Enable(true, "", dir.path(), nullptr);
    for (int i = 0; i < 41; ++i)
      before.push_back(stat->voip2_CallStart("peer" + std::to_string(i)));
    stat->doBackup_sync();
    BackupFile file;
    ASSERT_TRUE(ReadBackup(dir.file(), &file));
    ASSERT_EQ(file.records_size(), 40);
    EXPECT_EQ(file.records(0).peer(), "peer1") << "the lowest call id is left out";
    EXPECT_EQ(file.records(39).peer(), "peer40");
  }  // destroyed: the last backup is written, as for a process that ends
  auto stat = MakeCollector();
  stat->Enable(true, "", dir.path(), nullptr);
  std::vector<int> restored = stat->RecordIds();
  ASSERT_EQ(restored.size(), 40u);
  EXPECT_GT(restored.front(), before.back());
  ASSERT_TRUE(stat->publisher());
  EXPECT_EQ(stat->publisher()->pending().size(), 40u) << "restored records go to the uploader";
  stat->doBackup_sync();
  BackupFile file;
  ASSERT_TRUE(ReadBackup(dir.file(), &file));
  EXPECT_EQ(file.records_size(), 40);
  EXPECT_EQ(file.records(0).peer(), "peer1");
}

TEST(CallStatImpl, BadBackupFilesAreDeletedAndRestoreNothing) {
  BackupFile v101;
  v101.set_version(BackupFile::Version(101));
  v101.add_records()->set_peer("x");
  BackupFile good;
  good.set_version(BackupFile::CURRENT);
  good.add_records()->add_events()->set_event(Event::eCallStart);
  const std::string whole = good.SerializeAsString();
  std::string forty;
  for (int i = 0; i < 40; ++i)
    forty += whole.substr(2);
  BackupFile uninitialised;
  uninitialised.set_version(BackupFile::CURRENT);
  uninitialised.add_records()->add_events()->set_ts_delta(1);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"truncated", whole.substr(0, whole.size() - 1)},
      {"version 101", v101.SerializeAsString()},
      {"no version", whole.substr(2)},
      {"event without its code", uninitialised.SerializePartialAsString()},
      {"damaged record before the newest forty", std::string("\x12\x02\x0a\x05", 4) + forty + whole.substr(0, 2)},
      {"record past the end", std::string("\x08\x64\x12\x05\x0a", 5)},
      {"end of a group at the top", std::string("\x08\x64\x0c", 3)},
      // Nested groups the record alone may hold, one level too deep inside the file.
      {"record nested past the parser's depth",
       std::string("\x08\x64\x12\xc8\x01", 5) + std::string(100, '\x7b') + std::string(100, '\x7c')},
  };
  for (const auto& c : cases)
    ExpectNothingRestored(c.what, c.bytes);
  TempDir dir;
  auto stat = RestoreFrom(dir, whole);
  EXPECT_EQ(stat->RecordIds().size(), 1u);
}

// What protoc --decode_raw makes of a file, from its exit status: 0 it
// parses, 1 it does not (anything else: protoc did not run).
int DecodeRawStatus(const std::string& bytes) {
  TempDir dir;
  WriteFile(dir.file(), bytes);
  const int status = std::system(("protoc --decode_raw < " + dir.file() + " > /dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Varint(uint64_t value) {
  std::string out;
  for (; value >= 0x80; value >>= 7)
    out += char(value | 0x80);
  return out + char(value);
}

// Framing that no protobuf parse accepts, each one first refused by protoc:
// nothing is restored and the file is deleted; a sound file beside them
// restores all its records.
TEST(CallStatImpl, FramingProtocRefusesRestoresNothing) {
  BackupFile good;
  good.set_version(BackupFile::CURRENT);
  for (const char* peer : {"bob", "carol", "dave"})
    good.add_records()->set_peer(peer);
  const std::string whole = good.SerializeAsString();
  const std::string head("\x08\x64", 2);
  const std::string record = good.records(0).SerializeAsString();
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"record length past the end", head + "\x12" + Varint(record.size() + 1) + record},
      {"record length 2^31", head + "\x12" + Varint(uint64_t(1) << 31) + record},
      {"record length 2^32 + its size", head + "\x12" + Varint((uint64_t(1) << 32) + record.size()) + record},
      {"record length 2^63, nothing after it", head + "\x12" + Varint(uint64_t(1) << 63)},
      {"record length in six bytes", head + std::string("\x12\x80\x80\x80\x80\x80\x00", 7)},
      {"last record truncated", whole.substr(0, whole.size() - 1)},
      {"unknown field's length 2^63", head + "\x1a" + Varint(uint64_t(1) << 63) + record},
      {"unknown field's length past the end", whole + "\x1a" + Varint(3) + "ab"},
      {"field number 0", head + std::string("\x02\x00", 2) + whole.substr(2)},
      {"version varint of eleven bytes", "\x08" + std::string(10, '\xff') + "\x01" + whole.substr(2)},
      {"wire type 7", whole + "\x1f"},
  };
  ASSERT_EQ(DecodeRawStatus(whole), 0) << "protoc --decode_raw runs and reads the sound file (scripts/deps.sh)";
  for (const auto& c : cases) {
    ASSERT_EQ(DecodeRawStatus(c.bytes), 1) << c.what << ": protoc refuses it too";
    ExpectNothingRestored(c.what, c.bytes);
  }
  TempDir dir;
  auto stat = RestoreFrom(dir, whole);
  EXPECT_EQ(stat->RecordIds().size(), 3u);
  stat->doBackup_sync();
  BackupFile file;
  ASSERT_TRUE(ReadBackup(dir.file(), &file));
  std::vector<std::string> peers;
  for (const auto& record : file.records())
    peers.push_back(record.peer());
  EXPECT_EQ(peers, (std::vector<std::string>{"bob", "carol", "dave"})) << "written back, in their order";
}

// A file no backup could have written, larger than any backup: nothing is
// restored, one line says why, and the file stays for a later look.
TEST(CallStatImpl, ABackupPastItsBoundIsLeftInPlaceWithOneLine) {
  TempDir dir;
  WriteFile(dir.file(), std::string("\x08\x64", 2));
  ASSERT_EQ(::truncate(dir.file().c_str(), (16 << 20) + 2), 0);
  const auto written = Inode(dir.file());
  testing::internal::CaptureStderr();
  auto stat = MakeCollector();
  stat->Enable(true, "", dir.path(), nullptr);
  EXPECT_TRUE(stat->RecordIds().empty());
  const std::string log = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t at = log.find("not restored"); at != std::string::npos; at = log.find("not restored", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << log;
  struct stat st;
  ASSERT_EQ(::stat(dir.file().c_str(), &st), 0) << "left in place";
  EXPECT_EQ(st.st_size, (16 << 20) + 2);
  EXPECT_EQ(Inode(dir.file()), written) << "left untouched";
}

// Resident set of this process now and at its peak, in kB; writing 5 to
// clear_refs starts a new peak.
int64_t StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0)
      return std::stoll(line.substr(std::string(key).size()));
  return -1;
}

// A 2 MB file of a million empty records and 40 named ones at its end: the
// restore keeps those 40, in one pass and a few MB (a restore of the whole
// file took minutes and hundreds of MB).
TEST(CallStatImpl, AMillionRecordBackupRestoresItsNewestFortyQuickly) {
  TempDir dir;
  std::string bytes("\x08\x64", 2);
  for (int i = 0; i < 1000000; ++i)
    bytes.append("\x12\x00", 2);
  for (int i = 0; i < 40; ++i) {
    voip_stat_proto::CallRecord named;
    named.set_peer("peer" + std::to_string(i));
    const std::string record = named.SerializeAsString();
    bytes += '\x12';
    bytes += char(record.size());
    bytes += record;
  }
  WriteFile(dir.file(), bytes);
  std::ofstream("/proc/self/clear_refs") << "5";
  const int64_t before = StatusKb("VmRSS:");
  const int64_t start = talk_base::TimeMillis64();
  auto stat = MakeCollector();
  stat->Enable(true, "", dir.path(), nullptr);
  ASSERT_EQ(stat->RecordIds().size(), 40u);
  // Generous: only a pass per record over the others would break it.
  EXPECT_LT(talk_base::TimeMillis64() - start, 20000);
  const int64_t peak = StatusKb("VmHWM:");
  ASSERT_GT(before, 0);
  EXPECT_LT(peak - before, 64 * 1024) << "kB above the resident set before the restore";
  stat->doBackup_sync();
  BackupFile file;
  ASSERT_TRUE(ReadBackup(dir.file(), &file));
  ASSERT_EQ(file.records_size(), 40);
  EXPECT_EQ(file.records(0).peer(), "peer0");
  EXPECT_EQ(file.records(39).peer(), "peer39");
}

// A real backup cut at every byte and with bits flipped: each restore takes
// all of it or none of it, as a whole-file parse of the message judges it.
TEST(CallStatImpl, DamagedBackupsRestoreWholeOrNothing) {
  TempDir source;
  std::string whole;
  {
    auto stat = MakeCollector();
    stat->Enable(true, "client", source.path(), nullptr);
    stat->SetAccountUid("alice");
    const int first = stat->voip2_CallStart("bob");
    stat->sig_GuidAssigned(first, kGuid);
    stat->voip2_CallAccept(first);
    stat->voip2_CallDestroyed(first, voip2::SessionEvent(130));
    stat->voip2_CallStart("carol");
    stat->doBackup_sync();
    std::ifstream in(source.file(), std::ios::binary);
    whole.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(whole.size(), 40u);
  auto attempt = [](const std::string& bytes) {
    BackupFile parsed;
    const bool good = parsed.ParseFromString(bytes) && parsed.version() == BackupFile::CURRENT;
    TempDir dir;
    WriteFile(dir.file(), bytes);
    auto stat = MakeCollector();
    stat->Enable(true, "", dir.path(), nullptr);
    EXPECT_EQ(stat->RecordIds().size(), good ? size_t(parsed.records_size()) : 0u) << bytes.size();
    EXPECT_EQ(::access(dir.file().c_str(), F_OK) == 0, good) << "a bad file is deleted, a good one kept";
  };
  for (size_t cut = 0; cut < whole.size(); ++cut)
    attempt(whole.substr(0, cut));
  // The version read as the parser reads an enum: cut to 32 bits.
  attempt(std::string("\x08\xe4\x80\x80\x80\x10", 6) + whole.substr(2));
  attempt(std::string("\x08\xe5\x80\x80\x80\x10", 6) + whole.substr(2));
  std::mt19937 random(5);
  for (int round = 0; round < 200; ++round) {
    std::string changed = whole;
    for (int flips = 1 + int(random() % 2); flips > 0; --flips)
      changed[random() % changed.size()] ^= char(1u << (random() % 8));
    attempt(changed);
  }
}

TEST(CallStatImpl, AnUnwritableFolderCostsTheBackupOnly) {
  TempDir dir;
  auto stat = MakeCollector();
  stat->Enable(true, "", dir.path() + "/missing/folder", nullptr);
  const int call = stat->voip2_CallStart("bob");
  stat->voip2_CallDestroyed(call, voip2::SessionEvent(128));
  EXPECT_EQ(stat->RecordIds(), std::vector<int>{call});
}

TEST(CallStatImpl, GlobalStateReachesNewCallsAndTheMaskPreviewIsDropped) {
  talk_base::ScopedFakeClock clock(talk_base::kNumNanosecsPerSec);
  TempDir dir;
  const std::string mask = dir.path() + "/mask.json";
  // The statistics take the name the mask's load read and never read the
  // description themselves: this one would throw in a JSON reader.
  WriteFile(mask, std::string(1001, '[') + std::string(1001, ']'));
  auto stat = MakeCollector();
  stat->Enable(true, "", dir.path(), nullptr);
  stat->SetAccountUid("me");
  const int preview = stat->voip2_CallStart("@zambrel");
  stat->voip2_CallDestroyed(preview, voip2::SessionEvent(128));
  stat->ActiveNetworkChanged(2, 0);
  stat->MaskLoadStatusUpdate(mask, 0, "fox");
  stat->MaskLoadStatusUpdate(mask, 1, "fox");  // no change
  const int call = stat->voip2_CallStart("bob");
  stat->ExternalEvent("", "to all");
  stat->ExternalEvent("nobody", "to none");
  stat->MaskLoadStatusUpdate(mask, 2, "");  // a load that read no name
  stat->flushMessageQueue();
  auto records = stat->RecordsSnapshot();
  ASSERT_EQ(records.size(), 2u);
  const voip_stat_proto::CallRecord& bob = records[1];
  ASSERT_EQ(bob.events_size(), 5);
  EXPECT_EQ(bob.events(1).event(), Event::eNetworkChanged);
  EXPECT_EQ(bob.events(2).mask_name(), "fox");
  EXPECT_EQ(bob.events(3).external_event(), "to all");
  EXPECT_EQ(bob.events(4).event(), Event::eMaskFail);
  EXPECT_EQ(bob.events(4).mask_name(), "<unknown>");

  clock.AdvanceTimeMillis(1000);
  stat->flushMessageQueue();
  stat->flushMessageQueue();
  EXPECT_EQ(stat->RecordIds(), std::vector<int>{call}) << "the preview record had nothing important";
}

TEST(CallStatImpl, RatingTheLastCallPublishesItAgain) {
  talk_base::ScopedFakeClock clock(talk_base::kNumNanosecsPerSec);
  TempDir dir;
  auto stat = MakeCollector();
  stat->Enable(true, "", dir.path(), nullptr);
  const int call = stat->voip2_CallStart("bob");
  stat->voip2_CallDestroyed(call, voip2::SessionEvent(128));
  clock.AdvanceTimeMillis(1000);
  stat->flushMessageQueue();
  stat->flushMessageQueue();
  stat->UserRateLastCall("carol", 5, "no");  // not the last call's peer
  stat->UserRateLastCall("bob", 4, "fine");
  stat->UserRateLastCall("bob", 1, "again");  // the last call was cleared
  auto records = stat->RecordsSnapshot();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].score(), 4);
  EXPECT_EQ(records[0].survey_data(), "fine");
  EXPECT_EQ(stat->publisher()->pending().size(), 1u);
}

// A process killed mid-call (SIGKILL: no teardown, no last backup) leaves the
// backup of its last change; the next start restores those records under
// call ids of its own and hands them to the uploader.
TEST(CallStatImpl, AfterAKillTheNextStartRestoresTheCallsInProgress) {
  TempDir dir;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto stat = MakeCollector();
    stat->Enable(true, "", dir.path(), nullptr);
    stat->SetAccountUid("bob");
    for (const char* peer : {"alice", "carol", "dave"}) {
      const int call = stat->voip2_CallStart(peer);
      stat->voip2_CallAccept(call);
    }
    stat->flushMessageQueue();
    kill(getpid(), SIGKILL);
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  const int before = CallStatImpl::NextCallId();
  auto stat = MakeCollector();
  stat->Enable(true, "", dir.path(), nullptr);
  const std::vector<int> ids = stat->RecordIds();
  EXPECT_EQ(ids, (std::vector<int>{before + 1, before + 2, before + 3}));
  EXPECT_EQ(stat->publisher()->pending().size(), 3u);
  stat->doBackup_sync();
  BackupFile file;
  ASSERT_TRUE(ReadBackup(dir.file(), &file));
  ASSERT_EQ(file.records_size(), 3);
  EXPECT_EQ(file.records(0).peer(), "alice");
  EXPECT_EQ(file.records(2).peer(), "dave");
  EXPECT_EQ(file.records(2).account(), "bob");
  EXPECT_EQ(file.records(0).events(0).event(), Event::eCallStart);
}

// Many reporters on many threads; the collector destroyed and made again
// between rounds through the engine's Get/Destroy.
class StatParts : public voip::EngineParts {
 public:
  std::unique_ptr<CallStatInt> CreateCallStat() override { return voip::call_stat::CreateCallStatImpl(); }
};

TEST(CallStatImpl, ReportsFromEightThreadsReachEachRecordBeforeItsEnd) {
  TempDir dir;
  StatParts parts;
  voip::EngineParts* previous = voip::SetEngineParts(&parts);
  constexpr int kThreads = 8, kCallsPerRound = 25, kEvents = 200;
  for (int round = 0; round < 2; ++round) {
    CallStatInt* stat = CallStatInt::Get();
    ASSERT_TRUE(stat);
    stat->Enable(true, "", dir.path(), nullptr);
    stat->SetAccountUid("me");
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&] {
        for (int c = next++; c < kCallsPerRound; c = next++) {
          CallStatInt* s = CallStatInt::Get();
          const int id = s->voip2_CallStart("r" + std::to_string(round) + "peer" + std::to_string(c));
          for (int e = 0; e < kEvents; ++e)
            e % 2 ? s->sig_AllocSent(id) : s->sig_RingingReceived(id);
          s->voip2_CallDestroyed(id, voip2::SessionEvent(128));
        }
      });
    for (auto& t : threads)
      t.join();
    auto* impl = static_cast<CallStatImpl*>(stat);
    auto records = impl->RecordsSnapshot();
    size_t ended = 0;
    for (const auto& rec : records) {
      if (rec.peer().rfind("r" + std::to_string(round), 0) != 0)
        continue;  // restored from the round before
      ++ended;
      ASSERT_EQ(rec.events_size(), kEvents + 2) << rec.peer();
      EXPECT_EQ(rec.events(kEvents + 1).event(), Event::eCallDestroyed) << rec.peer();
    }
    EXPECT_EQ(ended, size_t(kCallsPerRound));
    CallStatInt::Destroy();
  }
  voip::SetEngineParts(previous);
}

}  // namespace
