/*
 * Runs the media path to one peer on a single network thread, to which the public operations post
 * or send themselves as messages. OnMessage unpacks each message and calls the private method that
 * does the work, so the members need no lock. Gathered candidates collect in two lists until a
 * timer or the end of a hold announces them to the observer. Outgoing packets are muxed, protected
 * by the ZRTP session and handed to the transport; incoming ones take the reverse path.
 * DoCreateTransportChannels must succeed before media can flow, and DoDestroy ends the object for
 * good.
 */
#include "transport/jtransport/jtransport.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "base/event.h"
#include "base/logging.h"
#include "base/msgdata.h"
#include "base/threadcheck.h"
#include "net/stun.h"
#include "transport/packet_mux/rtp_mux.h"
#include "transport/rtp_dump/rtp_file_writer.h"

namespace voip {

// The order must match RtpChannelIdx, since the enum values index this array. Candidates and
// transport callbacks carry these same strings, and RtpChannelNameToIdx maps them back.
const char* const RtpChannelName[kRtpChannelCount] = {"audio_rtp", "video_rtp", "audio_rtcp", "video_rtcp"};

// Callers skip the candidate or packet on -1, so a channel name from outside never becomes an
// array index.
int RtpChannelNameToIdx(const std::string& name) {
  for (int i = 0; i < kRtpChannelCount; ++i)
    if (name == RtpChannelName[i]) return i;
  return -1;
}

// The room MediaPathOverhead leaves covers what this path really adds.
static_assert(kSrtpTagRoom >= ZrtpSession::kLongestSrtpTag, "room for the longest SRTP tag");
// With a 10-byte tag and 39 bytes of framing, MediaPathOverhead gives 49 bytes on a relayed path
// and 10 on any other. Should the real framing grow past that, the build stops here instead of
// packets outgrowing the MTU.
static_assert(kRelayFramingRoom >= cricket::kTurnIndicationFramingSize &&
                  kRelayFramingRoom >= cricket::kChannelDataHeaderSize,
              "room for either framing of a relay");

// The order of the tests matters. An unwritable channel is not connected whatever its candidate
// says, and the relay types are tested before the protocol, so a relay candidate that speaks UDP
// counts as Relay, not Udp. Any protocol other than UDP is reported as Tcp.
ConnectionState ConnectionStateOf(bool writable, const cricket::Candidate& local) {
  if (!writable) return ConnectionState_NotConnected;
  const std::string& type = local.type();
  if (type == cricket::RELAY_PORT_TYPE || type == cricket::RELAYPEER_PORT_TYPE || type == cricket::TURN_PORT_TYPE)
    return ConnectionState_Relay;
  return local.protocol() == cricket::UDP_PROTOCOL_NAME ? ConnectionState_Udp : ConnectionState_Tcp;
}

namespace {

using talk_base::MsgData;
using talk_base::MsgDataWithResult;
using talk_base::ReleaseMsgData;

// Sets its event when it goes: handled, or dropped by a queue that quits, so
// the waiter never hangs on a thread that will not run it.
struct FlushData : public talk_base::MessageData {
  // Borrowed: it lives on the stack of flushMessageQueue, which cannot return before the
  // destructor has set it.
  talk_base::Event* event;
  explicit FlushData(talk_base::Event* e) : event(e) {}
  ~FlushData() override { event->Set(); }
};

// Allocator flag of the PSTN relay's mode: no TURN ports.
const uint32_t kPstnRelayFlags = cricket::PORTALLOCATOR_DISABLE_TURN;

}  // namespace

// Only the network manager and the allocator are made here; the transport and the ZRTP session
// wait for DoCreateTransportChannels. The allocator keeps a raw pointer to the network manager, so
// the manager must outlive it.
JTransport::JTransport(talk_base::Thread& network, JTransportObserver& observer, pcap::RtpFileWriter& dump,
                       const JTransportSettings& settings)
    : network_(network), observer_(observer), dump_(dump), settings_(settings) {
  networkManager_ = std::make_unique<cricket::BasicNetworkManager>();
  if (settings_.loopback_only) networkManager_->set_loopback_mode(cricket::BasicNetworkManager::LOOPBACK_ONLY);
  allocator_ = std::make_unique<cricket::BasicPortAllocator>(&network_, networkManager_.get());
  network_.Post(this, kMsgNameThread);
}

JTransport::~JTransport() { destroy(); }

void JTransport::CheckThread() const { KIT_RUN_ON(&network_); }

// Posts a marker behind the messages already queued and waits until it is handled. Send does not
// line up behind posted messages, so without this a synchronous call could overtake an earlier
// asynchronous one. On the network thread itself it must return at once, as waiting there for its
// own queue would deadlock. Delayed messages that are not yet due are not waited for.
void JTransport::flushMessageQueue() {
  if (network_.IsCurrent()) return;
  talk_base::Event done(false, false);
  network_.Post(this, kMsgFlush, new FlushData(&done));
  done.Wait(talk_base::Event::kForever);
}

// ---------------------------------------------------------------------------
// Public operations: run here on the network thread, posted or sent from
// elsewhere.

bool JTransport::CreateTransportChannels(const std::string& peer, bool pstnRelay, bool hold,
                                         const talk_base::ProxyInfo& proxy) {
  if (network_.IsCurrent()) return DoCreateTransportChannels(peer, pstnRelay, hold, proxy);
  flushMessageQueue();
  // The data sits on this stack frame, which stays alive because Send blocks until OnMessage has
  // filled in the result. The leading false marks it as not to be deleted by ReleaseMsgData;
  // posted data is made with new and passes true.
  MsgDataWithResult<bool, std::string, bool, bool, talk_base::ProxyInfo> d(false, peer, pstnRelay, hold, proxy);
  network_.Send(this, kMsgCreateChannels, &d);
  return d.result;
}

void JTransport::UpdateIceServer(const std::string& stun, const std::vector<cricket::RelayServerConfig>& relays) {
  network_.Post(this, kMsgUpdateIceServer,
                new MsgData<std::string, std::vector<cricket::RelayServerConfig>>(true, stun, relays));
}

void JTransport::GetLocalCandidates(std::vector<cricket::Candidate>* out, bool all) {
  if (!network_.IsCurrent()) {
    flushMessageQueue();
    MsgData<std::vector<cricket::Candidate>*, bool> d(false, out, all);
    network_.Send(this, kMsgGetLocalCandidates, &d);
    return;
  }
  *out = all ? current_ : pending_;
  // Cleared in both modes: a caller that has just taken the whole current list must not get the
  // same candidates again as new ones.
  pending_.clear();
}

void JTransport::ReceiveRemoteCandidates(const std::vector<cricket::Candidate>& candidates) {
  network_.Post(this, kMsgReceiveRemoteCandidates, new MsgData<std::vector<cricket::Candidate>>(true, candidates));
}

void JTransport::SetPeerZrtpHelloHash(const std::string& hash) {
  network_.Post(this, kMsgSetPeerZrtpHelloHash, new MsgData<std::string>(true, hash));
}

// Empty before DoCreateTransportChannels has made the session and again after DoDestroy.
std::string JTransport::GetZrtpHelloHash() {
  if (network_.IsCurrent()) return zrtp_ ? zrtp_->GetHelloHash() : std::string();
  flushMessageQueue();
  MsgDataWithResult<std::string> d(false);
  network_.Send(this, kMsgGetZrtpHelloHash, &d);
  return d.result;
}

void JTransport::ForceChannelConnect() { network_.Post(this, kMsgForceChannelConnect); }

void JTransport::SetFastConnectEnabled(bool enable) {
  network_.Post(this, kMsgSetFastConnect, new MsgData<bool>(true, enable));
}

void JTransport::UpdateOutgoingMediaState() { network_.Post(this, kMsgUpdateOutgoingMediaState); }

void JTransport::EnableRtpDump(bool enable) {
  if (network_.IsCurrent()) {
    dumpEnabled_ = enable;
    return;
  }
  flushMessageQueue();
  MsgData<bool> d(false, enable);
  network_.Send(this, kMsgEnableRtpDump, &d);
}

// The range is only stored; DoCreateTransportChannels hands it to the allocator, so it has to be
// queued before the channels are created. The allocator flags work the same way.
void JTransport::SetPortRange(int minPort, int maxPort) {
  network_.Post(this, kMsgSetPortRange, new MsgData<int, int>(true, minPort, maxPort));
}

void JTransport::SetAllocatorFlags(uint32_t flags) {
  network_.Post(this, kMsgSetFlags, new MsgData<uint32_t>(true, flags));
}

// On the network thread the caller's own vector is used, and DoSendMediaPacket may rewrite its
// second byte.
void JTransport::SendMediaPacket(bool audio, std::vector<char>& packet) {
  if (network_.IsCurrent()) {
    DoSendMediaPacket(audio, packet);
    return;
  }
  network_.Post(this, kMsgSendPacket, new MsgData<bool, std::vector<char>>(true, audio, packet));
}

void JTransport::destroy() {
  if (network_.IsCurrent()) {
    DoDestroy();
    return;
  }
  // Packets and settings posted before this call are still handled before the teardown.
  flushMessageQueue();
  network_.Send(this, kMsgDestroy);
}

void JTransport::OnMessage(talk_base::Message* msg) {
  CheckThread();
  talk_base::MessageData* data = msg->pdata;
  switch (msg->message_id) {
    case kMsgFlush:
      // Deleting the data is what wakes the waiter. Return rather than break, because
      // ReleaseMsgData below would touch the freed object.
      delete data;
      return;
    case kMsgNameThread:
      // The kit's threads carry their role name already; profilers read it.
      break;
    case kMsgCreateChannels: {
      auto* d = static_cast<MsgDataWithResult<bool, std::string, bool, bool, talk_base::ProxyInfo>*>(data);
      d->result = DoCreateTransportChannels(d->p1, d->p2, d->p3, d->p4);
      break;
    }
    case kMsgInitialTimeout:
      // The fallback when gathering has not led to a release in time. Once initialised it does
      // nothing.
      if (!initialised_ && !destroyed_) ReleaseLocalCandidates();
      break;
    case kMsgDestroy:
      DoDestroy();
      break;
    case kMsgSetPortRange: {
      auto* d = static_cast<MsgData<int, int>*>(data);
      minPort_ = d->p1;
      maxPort_ = d->p2;
      break;
    }
    case kMsgEnableRtpDump:
      dumpEnabled_ = static_cast<MsgData<bool>*>(data)->p1;
      break;
    case kMsgSetFlags:
      flags_ = static_cast<MsgData<uint32_t>*>(data)->p1;
      break;
    case kMsgSendPacket: {
      auto* d = static_cast<MsgData<bool, std::vector<char>>*>(data);
      DoSendMediaPacket(d->p1, d->p2);
      break;
    }
    case kMsgUpdateIceServer: {
      auto* d = static_cast<MsgData<std::string, std::vector<cricket::RelayServerConfig>>*>(data);
      DoUpdateIceServer(d->p1, d->p2);
      break;
    }
    case kMsgReceiveRemoteCandidates:
      DoReceiveRemoteCandidates(static_cast<MsgData<std::vector<cricket::Candidate>>*>(data)->p1);
      break;
    case kMsgUpdateOutgoingMediaState:
      if (pstnRelay_ || destroyed_) break;
      if (initialised_) ReleaseLocalCandidates();
      // Clearing before re-arming keeps a single 30-second timer however often the operation is
      // called. The repeat goes on until the transport is destroyed, and ticks before
      // initialisation only re-arm it.
      network_.Clear(this, kMsgUpdateOutgoingMediaState);
      network_.PostDelayed(kOutgoingMediaStateRepeatMs, this, kMsgUpdateOutgoingMediaState);
      break;
    case kMsgForceChannelConnect:
      // Without a hold this does nothing. Before initialisation it only lifts the hold, and the
      // first release then announces the candidates as well.
      if (holding_) {
        holding_ = false;
        if (initialised_) ReleaseLocalCandidates();
      }
      break;
    case kMsgReleaseCandidates:
      if (!destroyed_) ReleaseLocalCandidates();
      break;
    case kMsgSetFastConnect: {
      bool enable = static_cast<MsgData<bool>*>(data)->p1;
      for (cricket::TransportChannel* c : channels_)
        if (c) c->enable_unknown_turn_connections(enable);
      break;
    }
    case kMsgGetLocalCandidates: {
      auto* d = static_cast<MsgData<std::vector<cricket::Candidate>*, bool>*>(data);
      // Already on the network thread, so this call takes the direct branch and does not send
      // again.
      GetLocalCandidates(d->p1, d->p2);
      break;
    }
    case kMsgGetZrtpHelloHash:
      static_cast<MsgDataWithResult<std::string>*>(data)->result = zrtp_ ? zrtp_->GetHelloHash() : std::string();
      break;
    case kMsgSetPeerZrtpHelloHash:
      if (zrtp_) zrtp_->SetPeerHelloHash(static_cast<MsgData<std::string>*>(data)->p1);
      break;
    default:
      break;
  }
  ReleaseMsgData(data);
}

// ---------------------------------------------------------------------------

bool JTransport::CreateChannel(int idx) {
  // The pointer is borrowed from the transport. DoDestroy nulls the entry when it destroys the
  // channel, and a null entry means the channel does not exist.
  cricket::TransportChannel* c = transport_->CreateChannel(RtpChannelName[idx], kReceiveBufferSize, kSendBufferSize);
  if (!c) return false;
  channels_[idx] = c;
  return true;
}

bool JTransport::DoCreateTransportChannels(const std::string& peer, bool pstnRelay, bool hold,
                                           const talk_base::ProxyInfo& proxy) {
  CheckThread();
  // Works once per object. After a failed channel creation transport_ stays set, so a second
  // attempt is refused too.
  if (transport_ || destroyed_) return false;
  peer_ = peer;
  allocator_->SetProxy("", proxy);
  allocator_->set_flags(flags_ | settings_.extra_allocator_flags | (pstnRelay ? kPstnRelayFlags : 0));
  // An inverted range, such as 5000 to 4000, is not passed on and leaves the allocator's own
  // setting in place.
  if (maxPort_ >= minPort_) allocator_->SetPortRange(minPort_, maxPort_);
  holding_ = pstnRelay ? false : hold;
  pstnRelay_ = pstnRelay;

  zrtp_ = std::make_unique<ZrtpSession>(network_, nullptr, settings_.zid_cache);
  zrtp_->SignalSendZrtpPacket.connect(this, &JTransport::OnSendZrtpPacket);
  zrtp_->SignalZrtpEvent.connect(this, &JTransport::OnZrtpEvent);

  transport_ = std::make_unique<cricket::Transport>(allocator_.get());
  // The handlers are connected before any channel is made or connected, so no early candidate or
  // state change is missed. The ZRTP session already exists by then, as OnReadPacket drops packets
  // without one.
  transport_->SignalCandidatesReady.connect(this, &JTransport::OnCandidatesReady);
  transport_->SignalWritableState.connect(this, &JTransport::OnWritableState);
  transport_->SignalRouteChange.connect(this, &JTransport::OnRouteChange);
  transport_->SignalReadPacket.connect(this, &JTransport::OnReadPacket);

  // An ordinary peer starts with the audio RTP channel alone; the others are made when the peer
  // sends candidates for them. The PSTN relay gets its RTCP channel up front, because a synthetic
  // candidate for it follows below.
  if (!CreateChannel(kAudioRtp)) return false;
  if (pstnRelay_ && !CreateChannel(kAudioRtcp)) return false;
  transport_->ConnectChannels(false);

  if (pstnRelay_) {
    const struct {
      int idx;
      const std::string& user;
      const std::string& password;
    } synthetic[] = {{kAudioRtp, settings_.pstn_rtp_username, settings_.pstn_rtp_password},
                     {kAudioRtcp, settings_.pstn_rtcp_username, settings_.pstn_rtcp_password}};
    for (const auto& s : synthetic) {
      cricket::Candidate c;
      c.set_name(RtpChannelName[s.idx]);
      c.set_protocol(cricket::UDP_PROTOCOL_NAME);
      c.set_address(talk_base::SocketAddress("0.0.0.1", 0));
      c.set_preference(1.0f);
      c.set_username(s.user);
      c.set_password(s.password);
      c.set_type(cricket::RELAYPSTN_PORT_TYPE);
      c.set_network_name("0");
      c.set_generation(0);
      transport_->OnRemoteCandidate(c);
    }
  }
  // The first match wins: with both a relay and a STUN server configured the wait is 5000 ms, with
  // STUN alone 50 ms, with neither 20 ms. The PSTN case uses 0 but still goes through the queue,
  // so the observer is called after this method has returned.
  int timeout = pstnRelay_                          ? kInitialTimeoutPstnMs
                : !allocator_->relays().empty()     ? kInitialTimeoutRelayMs
                : !allocator_->stun_address().IsNil() ? kInitialTimeoutStunMs
                                                    : kInitialTimeoutHostMs;
  network_.PostDelayed(timeout, this, kMsgInitialTimeout);
  return true;
}

void JTransport::DoUpdateIceServer(const std::string& stun, const std::vector<cricket::RelayServerConfig>& relays) {
  if (!allocator_ || destroyed_) return;
  talk_base::SocketAddress address;
  if (!stun.empty() && !address.FromString(stun)) {
    LOG(LS_WARNING) << "jtransport: STUN server text does not parse; no STUN";
    address.Clear();
  }
  // A host name stays unresolved here: the STUN port resolves it off this
  // thread, and until then (or when it fails) there is no STUN address.
  allocator_->set_stun_address(address);
  allocator_->SetRelays(relays);
  // Before the channels are connected the new servers just wait in the allocator.
  if (transport_ && transport_->connected()) transport_->ConnectChannels(true);
}

// Announces initialisation exactly once, ahead of any candidates. The PSTN relay stops there.
// During a hold the candidates stay in pending_ without notice, and whatever lifts the hold calls
// this again. The final Clear drops delayed releases still queued, so several batches gathered
// close together cause one announcement.
void JTransport::ReleaseLocalCandidates() {
  if (!initialised_) {
    initialised_ = true;
    observer_.OnTransportChannelInitialized(peer_);
  }
  if (pstnRelay_) return;
  if (!holding_) observer_.OnTransportCandidateReady(peer_);
  network_.Clear(this, kMsgReleaseCandidates);
}

void JTransport::OnCandidatesReady(cricket::Transport*, const std::vector<cricket::Candidate>& candidates) {
  for (const cricket::Candidate& c : candidates) {
    int idx = RtpChannelNameToIdx(c.name());
    if (idx >= 0 && c.type() == cricket::TURN_PORT_TYPE) hasRelayedCandidate_[idx] = true;
    pending_.push_back(c);
    current_.push_back(c);
  }
  // Only the newest generation of each channel stays current. With audio_rtp candidates of
  // generations 0, 0 and 1, both zeros go, while a video_rtp candidate of generation 0 stays if
  // that channel has nothing newer.
  std::map<std::string, uint32_t> newest;
  for (const cricket::Candidate& c : current_) newest[c.name()] = std::max(newest[c.name()], c.generation());
  current_.erase(std::remove_if(current_.begin(), current_.end(),
                                [&](const cricket::Candidate& c) { return c.generation() < newest[c.name()]; }),
                 current_.end());
  // The first release waits until each existing channel has a TURN candidate, or until the initial
  // timeout. With a relay configured and its candidate arriving after 400 ms, the release comes at
  // about 600 ms; if none arrives, at 5000 ms. After that every batch is released 200 ms later.
  if (!initialised_) {
    for (int i = 0; i < kRtpChannelCount; ++i)
      if (channels_[i] && !hasRelayedCandidate_[i]) return;
  }
  network_.PostDelayed(kReleaseDelayMs, this, kMsgReleaseCandidates);
}

void JTransport::DoReceiveRemoteCandidates(const std::vector<cricket::Candidate>& candidates) {
  if (!transport_ || destroyed_) return;
  bool videoBefore = channels_[kVideoRtp] != nullptr;
  bool handed = false;
  for (const cricket::Candidate& c : candidates) {
    int idx = RtpChannelNameToIdx(c.name());
    if (idx < 0) continue;
    // Channels are made on demand: a candidate that names one not yet present creates it.
    if (!channels_[idx] && !CreateChannel(idx)) continue;
    transport_->OnRemoteCandidate(c);
    handed = true;
  }
  // Until now video was reported with the audio channel's state. Its own channel starts out not
  // connected, and the observer has to learn that.
  if (!videoBefore && channels_[kVideoRtp]) ReportConnectionState();
  if (handed)
    for (cricket::TransportChannel* c : channels_)
      if (c) c->enable_unknown_turn_connections(false);
  // Any message from the peer ends the hold, even one whose candidates were all skipped. With
  // nothing pending, the next gathered batch is announced by the usual delayed release.
  if (holding_) {
    holding_ = false;
    if (!pending_.empty()) ReleaseLocalCandidates();
  }
}

void JTransport::OnWritableState(cricket::Transport*, const std::string& name, bool writable,
                                 const cricket::Candidate& local, const cricket::Candidate& remote) {
  int idx = RtpChannelNameToIdx(name);
  if (idx < 0) return;
  writable_[idx] = writable;
  state_[idx] = ConnectionStateOf(writable, local);
  ends_[idx].local = local.address();
  ends_[idx].remote = remote.address();
  // Kept when the channel stops being writable, so the report still names the last local candidate
  // that worked.
  if (writable) selected_[idx] = local;
  // The session gets the audio channel's state whichever channel changed, since its own packets
  // travel on audio_rtp.
  if (zrtp_) zrtp_->OnConnectionChanged(writable_[kAudioRtp]);
  ReportConnectionState();
}

void JTransport::OnRouteChange(cricket::Transport* t, const std::string& name, bool writable,
                               const cricket::Candidate& local, const cricket::Candidate& remote) {
  // A new route on a writable channel may turn, say, Udp into Relay, so it is handled like a fresh
  // writable event. Routes of an unwritable channel are ignored.
  if (writable) OnWritableState(t, name, true, local, remote);
}

// Without a video channel, video shares the audio channel and so takes its state and candidate.
void JTransport::ReportConnectionState() {
  ConnectionState audio = writable_[kAudioRtp] ? state_[kAudioRtp] : ConnectionState_NotConnected;
  bool video = channels_[kVideoRtp] != nullptr;
  ConnectionState videoState =
      video ? (writable_[kVideoRtp] ? state_[kVideoRtp] : ConnectionState_NotConnected) : audio;
  observer_.OnTransportStateChanged(peer_, audio, selected_[kAudioRtp], videoState,
                                    video ? selected_[kVideoRtp] : selected_[kAudioRtp]);
}

void JTransport::DoSendMediaPacket(bool audio, std::vector<char>& packet) {
  CheckThread();
  if (!transport_ || destroyed_ || packet.size() < kMinSendLength) return;
  int idx = kAudioRtp;
  // With a video channel, audio and video are told apart by channel, and RTCP falls back to the
  // RTP channel when it has none of its own. Without one, everything shares audio_rtp and the kind
  // is encoded in the second byte, which the receiver undoes with RtpDemux. The kMinSendLength
  // check above makes that byte readable.
  if (channels_[kVideoRtp]) {
    bool rtcp = pcap::RtpMux::PaketTypeFromByte1(static_cast<uint8_t>(packet[1]), nullptr);
    if (audio)
      idx = rtcp && channels_[kAudioRtcp] ? kAudioRtcp : kAudioRtp;
    else
      idx = rtcp && channels_[kVideoRtcp] ? kVideoRtcp : kVideoRtp;
  } else {
    packet[1] = static_cast<char>(pcap::RtpMux::RtpMux(static_cast<uint8_t>(packet[1]), audio));
  }
  // The protected packet must fit the buffer: the length is checked before
  // anything is copied, and the session refuses what would not fit.
  if (packet.size() > kProtectBufferSize) return;
  // Protection works in place and adds a tag, so the whole buffer is offered as room. A packet of
  // 2045 bytes passes the check above, but with a 10-byte tag it would need 2055 and the session
  // refuses it.
  uint8_t buffer[kProtectBufferSize];
  memcpy(buffer, packet.data(), packet.size());
  size_t outLength = 0;
  if (!zrtp_ || !zrtp_->ProcessOutgoingPacket(buffer, packet.size(), &outLength, sizeof(buffer))) return;
  transport_->SendTransportPacket(RtpChannelName[idx], reinterpret_cast<const char*>(buffer), outLength);
  if (dumpEnabled_) {
    const ConnectionEnds& e = ends_[idx];
    dump_.WriteOutgoingPacket(peer_, audio, packet.data(), static_cast<unsigned>(packet.size()), e.local.ip(),
                              e.local.port(), e.remote.ip(), e.remote.port());
  }
}

void JTransport::OnReadPacket(cricket::Transport*, const std::string& name, const char* data, size_t size) {
  int idx = RtpChannelNameToIdx(name);
  if (idx < 0 || size < kMinReceiveLength || !zrtp_) return;
  // Unprotected in a copy of our own, bounded by what was received.
  std::vector<uint8_t>& packet = receiveBuffer_;
  packet.assign(data, data + size);
  size_t outLength = 0;
  if (!zrtp_->ProcessIncomingPacket(packet.data(), packet.size(), &outLength)) return;
  // The second byte is read and rewritten next, so at least two bytes must remain after
  // unprotection.
  if (outLength < 2 || outLength > packet.size()) return;
  bool audio;
  // Only audio_rtp can carry mixed traffic, so only there is the kind recovered from the second
  // byte. On the other channels the channel itself decides: audio_rtcp is audio, both video
  // channels are not.
  if (idx == kAudioRtp) {
    packet[1] = pcap::RtpMux::RtpDemux(packet[1], &audio, nullptr);
  } else {
    audio = idx == kAudioRtcp;
  }
  const char* clear = reinterpret_cast<const char*>(packet.data());
  if (dumpEnabled_) {
    const ConnectionEnds& e = ends_[idx];
    dump_.WriteIncomingPacket(peer_, audio, clear, static_cast<unsigned>(outLength), e.local.ip(), e.local.port(),
                              e.remote.ip(), e.remote.port());
  }
  // The pointer leads into receiveBuffer_, which the next packet overwrites, so it is good only
  // during this call.
  observer_.OnTransportPacketReceived(peer_, audio, clear, outLength);
}

// Handshake packets bypass DoSendMediaPacket: they are not muxed, protected or dumped.
void JTransport::OnSendZrtpPacket(const unsigned char* data, unsigned long length) {
  if (transport_) transport_->SendTransportPacket(RtpChannelName[kAudioRtp], reinterpret_cast<const char*>(data), length);
}

void JTransport::OnZrtpEvent(ZrtpSession::ZrtpState state, int code) {
  // The SAS is read only in the secure state; every other state reports an empty string.
  std::string sas = state == ZrtpSession::kZrtpSecure && zrtp_ ? zrtp_->GetSAS() : std::string();
  observer_.OnZRTPStateChanged(peer_, state, code, sas);
}

void JTransport::DoDestroy() {
  CheckThread();
  if (destroyed_) return;
  // Set before anything is torn down, so a callback raised meanwhile finds the object closed.
  destroyed_ = true;
  if (transport_) {
    for (int idx : {kAudioRtp, kAudioRtcp, kVideoRtp, kVideoRtcp}) {
      transport_->DestroyChannel(RtpChannelName[idx]);
      channels_[idx] = nullptr;
    }
  }
  // The order follows the raw pointers: the transport uses the allocator, and the allocator uses
  // the network manager. The session goes after the transport, which delivers packets to it.
  transport_.reset();
  allocator_.reset();
  networkManager_.reset();
  zrtp_.reset();
  // Drops whatever is still queued for this object, including the repeating media-state timer, so
  // no message reaches it after the destructor.
  network_.Clear(this);
}

}  // namespace voip
