// The backup file "vplog.dat": the newest undelivered records, written after
// every change that matters and read back whenever statistics are switched
// on, so records survive a crash or the end of the process.
//
// The file is replaced whole (a temporary file beside it, flushed to disk,
// then renamed over it), so a crash mid-write leaves the previous backup; it
// is private to its owner (0600), since it names accounts and peers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/thread.h"
#include "base/threadcheck.h"
#include "call_stat/call_stat_impl.h"
#include "call_stat/pb/backup_file.pb.h"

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

// The whole file when it is readable and at most `limit` bytes; false for
// a missing, unreadable, empty or larger file.
enum class ReadResult { kMissing, kBad, kGood };
ReadResult ReadSmallFile(const std::string& path, int64_t limit, std::string* bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOENT ? ReadResult::kMissing : ReadResult::kBad;
  struct stat st;
  ReadResult result = ReadResult::kBad;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= limit) {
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
  const ReadResult read = ReadSmallFile(backup_path_, kMaxBackupFileBytes, &bytes);
  if (read != ReadResult::kMissing) {
    voip_stat_proto::BackupFile file;
    const bool good = read == ReadResult::kGood && file.ParseFromString(bytes) &&
                      file.version() == voip_stat_proto::BackupFile::CURRENT;
    if (good) {
      for (const voip_stat_proto::CallRecord& stored : file.records()) {
        RecordRef record = new talk_base::RefCountedObject<CallRecord>(thread_.get(), NextCallId(), stored);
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
