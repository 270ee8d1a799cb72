// The multi-peer front of the RTP/RTCP layer, one per media kind: it turns
// each encoded frame into RTP packets once (one sequence-number space, one
// timestamp), hands every packet to every sending session, which writes its
// own SSRC and sends it to its peer; the video manager also paces its
// packets and applies the UDP congestion control's send window. It gathers
// the sessions' feedback (loss, RTT, target rate, intra requests, reference-
// picture acknowledgements) for the encoder that owns it.
//
// Lives on the thread given at construction ("voip.net"): every operation
// runs there; a call from another thread is sent there (video frames are
// posted as copies, so the encoder never waits on the network side). Builds
// with thread checks assert the thread. Owns its sessions; ids are 0..31.
#ifndef TELMO_TRANSPORT_RTP_RTCP_RTP_RTCP_MANAGER_H_
#define TELMO_TRANSPORT_RTP_RTCP_RTP_RTCP_MANAGER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "base/messagehandler.h"
#include "encoded/rtp_video_type_header.h"
#include "transport/rtp_rtcp/fragmentation_header.h"
#include "transport/rtp_rtcp/outgoing_queue.h"
#include "transport/rtp_rtcp/picture_stages.h"
#include "transport/rtp_rtcp/rtp_rtcp_session.h"
#include "transport/rtp_rtcp/rtp_writers.h"

namespace talk_base {
class Thread;
}

namespace webrtc {

class RtpAudioFeedback {
 public:
  virtual ~RtpAudioFeedback() = default;
  virtual void OnStatisticsUpdate(uint32_t max_fraction_lost, uint32_t frame_length_ms, int adaptive_bit,
                                  uint32_t now_ms) = 0;
};

class RtpVideoFeedback {
 public:
  virtual ~RtpVideoFeedback() = default;
  virtual void OnReceivedIntraFrameRequest() = 0;
  virtual void OnNackSent(int channel, uint32_t bytes) = 0;
  virtual void OnNetworkChanged(uint32_t bitrate_bps, uint16_t rtt_ms) = 0;
  virtual void OnSLIReceived(uint8_t picture_id) = 0;
  virtual void OnRPSIReceived(uint64_t picture_id) = 0;
};

class RtpRtcpMgr : public talk_base::MessageHandler, public OutgoingQueue::Callback {
 public:
  enum MessageId {
    kMsgFlush = 0,
    kMsgDestroy = 1,
    kMsgCreateChannel = 2,
    kMsgDestroyChannel = 3,
    kMsgRegisterAudioFeedback = 4,
    kMsgRegisterVideoFeedback = 5,
    kMsgSendAudio = 6,
    kMsgSendVideo = 7,
    kMsgInitialBitrate = 8,
    kMsgHaveCongestion = 9,
    kMsgIdrFrame = 10,
    kMsgTick = 11,
  };
  static constexpr int kTickMs = 10;
  static constexpr int kMaxChannels = 32;
  static constexpr uint32_t kPacerStartKbps = 2000;
  static constexpr uint32_t kAckListExpiryMs = 10000;
  static constexpr int kStartWindow = 50;

  RtpRtcpMgr(bool audio, talk_base::Thread* thread);
  ~RtpRtcpMgr() override;

  // Null for ids outside 0..31 or already in use.
  RtpRtcpImpl* CreateRtpRtcpChannel(int channel, uint32_t start_kbps, uint32_t min_kbps, uint32_t max_kbps);
  void DestroyRtpRtcpChannel(int channel);
  void RegisterRtpAudioFeedback(RtpAudioFeedback* feedback);
  void RegisterRtpVideoFeedback(RtpVideoFeedback* feedback);
  int32_t SendOutgoingData_Audio(int frame_type, int audio_level, int8_t payload_type, uint32_t timestamp,
                                 const uint8_t* payload, uint32_t length, const RTPFragmentationHeader* fragmentation);
  void SendOutgoingData_Video(int8_t payload_type, uint32_t timestamp, const uint8_t* payload, uint32_t length,
                              const RTPFragmentationHeader& fragmentation, const RTPVideoTypeHeader& header);
  void SetInitialSendBitrate(uint32_t start_kbps, uint16_t min_kbps, uint16_t max_kbps);
  bool HaveCongestion(int* mode);
  void OnIdrFrame(bool restore_window);
  void Flush();

  // OutgoingQueue::Callback (and direct hand-out of audio packets).
  bool TimeToSendPacket(uint32_t ssrc, uint32_t sequence_number, uint32_t now_ms, const uint8_t* packet,
                        uint32_t length) override;

  // ---- called by the sessions, on this thread ----
  void onSendingStatusChanged(int channel, bool sending);
  void onPacketLossStatisticsUpdate(uint32_t now_ms);
  void onReceivedIntraFrameRequest(int channel);
  void onReceivedSliceLossIndication(int channel, uint8_t picture_id);
  void onReceivedReferencePictureSelectionIndication(int channel, uint64_t picture_id);
  void OnNackSent(int channel, uint32_t bytes);
  // A packet the send window held back may go to `channel`'s peer now: it
  // is queued in the pacer among the rest of its picture. False when the
  // pacer no longer holds it (the session then sends it from its history).
  bool ReleaseStoredPacket(int channel, uint16_t seq);

  // The send side of the video pictures, stage by stage (any thread): the
  // encoder marks capture, its input and its output; the manager marks each
  // picture's first and last packet handed to the sessions.
  enum SendStage { kCaptured = 0, kToEncoder, kEncoded, kFirstPacketOut, kLastPacketOut, kSendStages };
  PictureStages& send_stages() { return send_stages_; }

  uint16_t SequenceNumber() const { return sequence_number_; }
  bool Sending() const { return sending_; }
  size_t AckListSize() const { return ack_list_.size(); }
  OutgoingQueue* pacer() { return pacer_.get(); }

  void OnMessage(talk_base::Message* msg) override;

 private:
  struct AckEntry {
    uint16_t pictureId;
    uint32_t mask;
    uint32_t created;
  };
  void RunOnThread(uint32_t id, const std::function<void()>& fn);
  void CheckThread() const;
  void SendVideoFrame(int8_t payload_type, uint32_t timestamp, const std::vector<uint8_t>& payload,
                      const RTPFragmentationHeader& fragmentation, const RTPVideoTypeHeader& header);
  uint32_t MaxPayload(int8_t payload_type);
  void CompleteHeaders(RtpFrame& frame, int8_t payload_type, uint32_t timestamp, bool video, int* window);
  void ReportAckedPictures();
  void StartTick();
  void ReportSendStages(uint32_t now_ms, bool going);

  const bool audio_;
  talk_base::Thread* thread_;
  std::map<int, std::unique_ptr<RtpRtcpImpl>> sessions_;
  RtpAudioFeedback* audio_feedback_ = nullptr;
  RtpVideoFeedback* video_feedback_ = nullptr;
  std::unique_ptr<OutgoingQueue> pacer_;
  RtpWriterAudio audio_writer_;
  RtpWriterVideo video_writer_;
  uint16_t sequence_number_ = 0;
  std::vector<AckEntry> ack_list_;
  uint32_t channel_mask_ = 0;
  bool sending_ = false;
  bool tick_running_ = false;
  // Stored packets queued for some sessions only: sequence number to the
  // mask of the channels whose send window released it.
  std::map<uint16_t, uint32_t> released_;
  PictureStages send_stages_{kSendStages};
};

}  // namespace webrtc

#endif  // TELMO_TRANSPORT_RTP_RTCP_RTP_RTCP_MANAGER_H_
