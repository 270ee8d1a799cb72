// The backup file "vplog.dat": the newest undelivered records, written after
// every change that matters and read back whenever statistics are switched
// on, so records survive a crash or the end of the process.
//
// The file is replaced whole (a temporary file beside it, flushed to disk,
// then renamed over it), so a crash mid-write leaves the previous backup; it
// is private to its owner (0600), since it names accounts and peers.
//
// A restore keeps what a backup would have written, the newest 40 records,
// whatever the file holds: the records are counted while the file is read,
// each parsed into one of 40 reused messages that the restored records then
// take over, so a file of a million records costs two passes and, beside two
// copies of its bytes, the memory of 40.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "base/thread.h"
#include "base/threadcheck.h"
#include "call_stat/call_stat_impl.h"
#include "call_stat/pb/backup_file.pb.h"
#include "log/engine_log.h"

namespace voip {
namespace call_stat {
namespace {

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += size_t(n);
  }
  return true;
}

bool ReplaceFile(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  // A temporary file left by someone else keeps its mode: make it private.
  bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok)
    ::unlink(temp.c_str());
  return ok;
}

// The whole file when it is readable, not empty and at most `limit` bytes.
enum class ReadResult { kMissing, kBad, kTooLarge, kGood };
ReadResult ReadSmallFile(const std::string& path, int64_t limit, std::string* bytes, int64_t* size) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOENT ? ReadResult::kMissing : ReadResult::kBad;
  struct stat st;
  ReadResult result = ReadResult::kBad;
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  *size = regular ? int64_t(st.st_size) : 0;
  if (regular && st.st_size > limit) {
    result = ReadResult::kTooLarge;
  } else if (regular && st.st_size > 0) {
    bytes->resize(size_t(st.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
      ssize_t n = ::read(fd, &(*bytes)[done], bytes->size() - done);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      done += size_t(n);
    }
    if (done == bytes->size())
      result = ReadResult::kGood;
  }
  ::close(fd);
  return result;
}

// One record as the file's parse reads it: one level below the file, so
// with one level less of nesting allowed.
bool ParseRecord(const char* data, int length, voip_stat_proto::CallRecord* record) {
  google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(data), length);
  in.SetRecursionLimit(google::protobuf::io::CodedInputStream::GetDefaultRecursionLimit() - 1);
  return record->ParseFromCodedStream(&in) && in.ConsumedEntireMessage();
}

// The newest records of a backup, oldest first, as a whole-file parse of
// `BackupFile` would judge the file: false for bytes that do not parse, a
// record that does not parse or lacks a required field, or a version other
// than `CURRENT`.
//
// The protobuf parser itself judges the file's framing and its version
// (`BackupFileVersion`, which leaves the records as unknown fields, written
// back in canonical form): a walk of our own over the raw bytes read a length
// that claims 2^63 bytes as 0 and restored a record from a file the parser
// refuses. The records are then parsed one by one from those fields, each
// with the nesting depth it has inside the file.
class NewestRecords {
 public:
  bool Read(const std::string& bytes) {
    using google::protobuf::internal::WireFormatLite;
    voip_stat_proto::BackupFileVersion head;
    if (!head.ParseFromString(bytes) || head.version() != voip_stat_proto::BackupFile::CURRENT)
      return false;
    const std::string& rest = head.unknown_fields();
    google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(rest.data()), int(rest.size()));
    for (;;) {
      const uint32_t tag = in.ReadTag();
      if (tag == 0)
        break;
      if (WireFormatLite::GetTagFieldNumber(tag) != voip_stat_proto::BackupFile::kRecordsFieldNumber ||
          WireFormatLite::GetTagWireType(tag) != WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
        if (!WireFormatLite::SkipField(&in, tag))
          return false;
        continue;
      }
      int length = 0;
      if (!in.ReadVarintSizeAsInt(&length) || length > int(rest.size()) - in.CurrentPosition())
        return false;
      const char* at = rest.data() + in.CurrentPosition();
      std::unique_ptr<voip_stat_proto::CallRecord>& slot = slots_[count_ % slots_.size()];
      if (!slot)
        slot = std::make_unique<voip_stat_proto::CallRecord>();
      if (!ParseRecord(at, length, slot.get()))
        return false;
      ++count_;
      in.Skip(length);
    }
    return in.ConsumedEntireMessage();
  }

  size_t size() const { return std::min(count_, slots_.size()); }
  // The i-th kept record, 0 the oldest, handed over.
  std::unique_ptr<voip_stat_proto::CallRecord> Take(size_t i) {
    return std::move(slots_[(count_ - size() + i) % slots_.size()]);
  }

 private:
  std::array<std::unique_ptr<voip_stat_proto::CallRecord>, kMaxBackupRecords> slots_;
  size_t count_ = 0;
};

}  // namespace

void CallStatImpl::onScheduleBackup(CallRecord&, bool now) {
  KIT_RUN_ON(thread_.get());
  thread_->Clear(this, kMsgBackup);
  if (now)
    doBackup();
  else
    thread_->PostDelayed(kBackupDelayMs, this, kMsgBackup);
}

void CallStatImpl::doBackup_sync() {
  SendAfterFlush([this] {
    doBackup();
    return 0;
  });
}

void CallStatImpl::doBackup() {
  KIT_RUN_ON(thread_.get());
  std::string path;
  voip_stat_proto::BackupFile file;
  file.set_version(voip_stat_proto::BackupFile::CURRENT);
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    path = backup_path_;
    if (path.empty())
      return;
    auto it = records_.begin();
    if (records_.size() > kMaxBackupRecords)
      std::advance(it, records_.size() - kMaxBackupRecords);
    // Borrowed: added and released again without copies.
    for (; it != records_.end(); ++it)
      file.mutable_records()->AddAllocated(it->second->mutable_record());
  }
  const bool serialised = file.SerializeToString(&backup_buffer_);
  while (file.records_size() > 0)
    file.mutable_records()->ReleaseLast();
  if (serialised && ReplaceFile(path, backup_buffer_))
    return;
  ::unlink(path.c_str());
}

void CallStatImpl::restoreFromBackup_async() {
  if (OnThread())
    restoreFromBackup();
  else
    thread_->Post(this, kMsgRestore);
}

void CallStatImpl::restoreFromBackup() {
  KIT_RUN_ON(thread_.get());
  last_call_ = nullptr;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::string bytes;
  int64_t size = 0;
  const ReadResult read = ReadSmallFile(backup_path_, kMaxBackupFileBytes, &bytes, &size);
  if (read == ReadResult::kTooLarge) {
    TLOG(LS_WARNING) << "statistics backup " << backup_path_ << " not restored: it has " << size
                     << " bytes, more than the " << kMaxBackupFileBytes << " a backup can have; left in place";
  } else if (read != ReadResult::kMissing) {
    NewestRecords file;
    if (read == ReadResult::kGood && file.Read(bytes)) {
      for (size_t i = 0; i < file.size(); ++i) {
        RecordRef record = new talk_base::RefCountedObject<CallRecord>(thread_.get(), NextCallId(), file.Take(i));
        records_[record->call_id()] = record;
        publish_queue_.push_back(record);
      }
    } else {
      ::unlink(backup_path_.c_str());
    }
  }
  doPublish();
}

}  // namespace call_stat
}  // namespace voip
