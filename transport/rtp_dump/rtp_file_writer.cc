#include "transport/rtp_dump/rtp_file_writer.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace pcap {

namespace {

const uint8_t kEndMarker[4] = {0x08, 0xCB, 0x00, 0x00};
constexpr int kMaxSameNameTries = 100;

std::string DstName(const std::string& peer) { return "dst:" + peer; }
std::string SrcName(const std::string& peer) { return "src:" + peer; }

}  // namespace

std::string DumpFileLabel(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') {
      out += '_';
    } else if (c == '.' && !out.empty() && out.back() == '.') {
      out += '_';
    } else {
      out += ch;
    }
  }
  if (out.size() > kMaxLabelBytes) {
    size_t cut = kMaxLabelBytes;
    // Back up to the first byte of a UTF-8 sequence so the cut keeps whole
    // characters.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

RtpFileWriter::RtpFileWriter(std::string dataFolder, DumpClock& clock)
    : dataFolder_(std::move(dataFolder)), clock_(clock) {}

RtpFileWriter::~RtpFileWriter() { Close(); }

bool RtpFileWriter::DumpOpen() const { return dump_ && dump_->IsOpen(); }

bool RtpFileWriter::IsOpen() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return DumpOpen();
}

std::string RtpFileWriter::CurrentFile() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return DumpOpen() ? path_ : std::string();
}

void RtpFileWriter::CheckDumpAlive() {
  if (!dump_ || dump_->IsOpen()) return;
  // The dump writer closed the file after a failed write; it ends with the
  // last whole block. The call goes on without a dump.
  std::fprintf(stderr, "rtp dump: write failed, dump closed: %s\n", path_.c_str());
  dump_.reset();
  path_.clear();
  for (auto& entry : peers_) entry.second.interfacesPresent = false;
}

bool RtpFileWriter::OpenFile() {
  const std::tm t = clock_.LocalNow();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d.%02d.%02d_%02d.%02d.%02d", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  std::string folder = dataFolder_;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::string stem = folder + "/" + stamp + "_" + hostLabel_;

  for (int n = 1; n <= kMaxSameNameTries; ++n) {
    const std::string path = n == 1 ? stem + ".pcapng" : stem + "_" + std::to_string(n) + ".pcapng";
    int error = 0;
    if (dump_->DumpWriterOpen(path, &error)) {
      path_ = path;
      return true;
    }
    if (error != EEXIST) return false;
  }
  return false;
}

bool RtpFileWriter::Open(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Close();
  peers_.clear();
  // The label is the caller's account text: kept in the file name's safe
  // form, so no control byte or unbounded text lands in every packet comment.
  hostLabel_ = DumpFileLabel(name);
  dump_ = std::make_unique<Dump_Writer>(clock_);
  dump_->SetBufferLimit(kBufferBytes);
  if (!OpenFile()) {
    dump_.reset();
    hostLabel_.clear();
    return false;
  }
  return true;
}

void RtpFileWriter::Close() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (DumpOpen()) {
    for (const auto& entry : peers_) {
      if (entry.second.interfacesPresent) WriteEndMarkers(entry.first);
    }
  }
  peers_.clear();
  if (dump_) dump_->DumpWriterClose();
  dump_.reset();
  path_.clear();
}

void RtpFileWriter::WriteEndMarkers(const std::string& peer) {
  const uint64_t now = clock_.MonotonicMs();
  for (const std::string& name : {DstName(peer), SrcName(peer)}) {
    if (!DumpOpen()) break;
    dump_->WriteNextPacket(name, true, kEndMarker, sizeof kEndMarker, now, 0, 0, 0, 0);
  }
  CheckDumpAlive();
}

std::string RtpFileWriter::Description(const std::string& interfaceName) const {
  return interfaceName + " host:" + hostLabel_;
}

void RtpFileWriter::Flush() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!DumpOpen()) return;
  dump_->Flush();
  CheckDumpAlive();
}

bool RtpFileWriter::AddPeer(const std::string& peer) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (peers_.count(peer)) return true;
  known_peer_t& entry = peers_[peer];
  if (!DumpOpen()) return true;
  const std::string dst = DstName(peer);
  const std::string src = SrcName(peer);
  bool ok = dump_->AddInterface(dst, Description(dst), clock_.MonotonicMs(), false);
  if (ok) ok = dump_->AddInterface(src, Description(src), clock_.MonotonicMs(), false);
  CheckDumpAlive();
  entry.interfacesPresent = ok;
  return ok;
}

void RtpFileWriter::RemovePeer(const std::string& peer) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const auto it = peers_.find(peer);
  if (it == peers_.end()) return;
  if (it->second.interfacesPresent && DumpOpen()) {
    WriteEndMarkers(peer);
    if (dump_) {
      dump_->RemoveInterface(DstName(peer));
      dump_->RemoveInterface(SrcName(peer));
    }
  }
  peers_.erase(peer);
}

bool RtpFileWriter::WritePacket(const std::string& peer, bool outgoing, bool audio,
                                const char* data, unsigned length, uint32_t srcIp,
                                uint32_t srcPort, uint32_t dstIp, uint32_t dstPort) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!DumpOpen()) return false;
  const auto it = peers_.find(peer);
  if (it == peers_.end()) return false;
  const std::string name = outgoing ? DstName(peer) : SrcName(peer);
  // A peer whose interfaces could not be added when it joined gets the
  // interface of this direction now. Checking the interface itself (not only
  // the peer's flag) keeps the other direction from being refused for good
  // when just one of the two was added.
  if (!dump_->HasInterface(name)) {
    const bool added = dump_->AddInterface(name, Description(name), clock_.MonotonicMs(), false);
    CheckDumpAlive();
    if (!added) return false;
    it->second.interfacesPresent = true;
  }
  const bool ok = dump_->WriteNextPacket(name, audio, reinterpret_cast<const uint8_t*>(data), length,
                                         clock_.MonotonicMs(), srcIp, srcPort, dstIp, dstPort);
  CheckDumpAlive();
  return ok;
}

bool RtpFileWriter::WriteOutgoingPacket(const std::string& peer, bool audio, const char* data,
                                        unsigned length, uint32_t localIp, uint32_t localPort,
                                        uint32_t remoteIp, uint32_t remotePort) {
  return WritePacket(peer, true, audio, data, length, localIp, localPort, remoteIp, remotePort);
}

bool RtpFileWriter::WriteIncomingPacket(const std::string& peer, bool audio, const char* data,
                                        unsigned length, uint32_t localIp, uint32_t localPort,
                                        uint32_t remoteIp, uint32_t remotePort) {
  return WritePacket(peer, false, audio, data, length, remoteIp, remotePort, localIp, localPort);
}

}  // namespace pcap
