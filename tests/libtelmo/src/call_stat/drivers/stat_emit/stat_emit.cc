// stat_emit OUTDIR
// Writes one file per example statistics message into OUTDIR (NAME.bin), and
// prints "NAME TYPE" per file, TYPE being the message's full type name.
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "call_stat/pb/backup_file.pb.h"
#include "call_stat/pb/call_rec.pb.h"
#include "call_stat/pb/publish_req.pb.h"
#include "call_stat/ucs_time.h"

namespace {

using namespace voip_stat_proto;
using google::protobuf::MessageLite;

// Takes calendar values as people write them and converts to the offsets std::tm uses: years count
// from 1900 and months from 0, so 2026 and 12 become 126 and 11.
time_t Utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // timegm reads the fields as UTC. mktime would apply the machine's time zone, and the emitted
  // bytes would then differ from host to host.
  return timegm(&t);
}

// The moment of the worked examples: 15 December 2026, 16:40:58 UTC.
uint64_t ExampleTime() { return voip::call_stat::PackUcsTime(Utc(2026, 12, 15, 16, 40, 58)); }

// Shared by system_info, request_empty and request_full, so changing a value here changes all
// three outputs. The client field stays unset; request_full adds it afterwards.
SystemInfo ExampleSystemInfo() {
  SystemInfo info;
  info.set_os(SystemInfo::Linux);
  info.set_os_version("16.4.1000");
  info.set_cpu_flags(SystemInfo::CPU_x86 | SystemInfo::CPU_x86_SSE2 | SystemInfo::CPU_x86_SSE3 |
                     SystemInfo::CPU_x86_SSE4);
  info.set_cpu_cores(4);
  info.set_cpu_max_mhz(2400);
  info.set_device_name("PC");
  info.set_device_id("7cnwpaXVd5e/aONzZHQ4MQ");
  info.set_libtelmo_ver("0.0.0.0");
  return info;
}

// Derives the whole block from one number so that fields are easy to tell apart in a dump. Base 7
// gives min 7, max 21, avg 14, count 8, rms -7 and percentiles 12, 32, 57, 82 and 102. The numbers
// are not a consistent distribution: here p25 already exceeds max.
Event::StatValueInt* Fill(Event::StatValueInt* v, int base) {
  v->set_min(base);
  v->set_max(base * 3);
  v->set_avg(base * 2);
  v->set_count(unsigned(base) + 1);
  v->set_rms(-base);
  v->set_p05(base + 5);
  v->set_p25(base + 25);
  v->set_p50(base + 50);
  v->set_p75(base + 75);
  v->set_p95(base + 95);
  return v;
}

// Called for both the audio and the video net block, which therefore carry identical numbers. The
// moments are appended, not replaced, so a second call on the same message would leave eight
// entries in each list instead of four.
void FillPacketStats(Event::PacketStats* p) {
  Fill(p->mutable_jitter(), 7);
  p->set_received(1000);
  p->set_lost(12);
  p->set_lost_groups(3);
  p->set_duplicate(1);
  p->set_resend_duplicate(2);
  p->set_reorder(4);
  p->set_resend(5);
  p->set_too_late(6);
  p->set_too_late_run(2);
  p->set_recoverable(9);
  // These floats, like the others in this function, are exact in binary, so they read back without
  // rounding.
  for (float m : {1.5f, -2.25f, 3.0f, 0.125f})
    p->add_j_moments(m);
  p->set_j_autocorr(0.5f);
  for (float m : {10.0f, 20.5f, -30.0f, 40.0f})
    p->add_big_j_moments(m);
  p->set_big_j_autocorr(-0.75f);
}

// The two durations add up to 60000 ms. Audio and video both use this, so their estimator blocks
// match.
void FillBw(Event::BwEstimatorStat* b) {
  b->set_t_cong_ms(1500);
  b->set_t_no_cong_ms(58500);
  Fill(b->mutable_kbps_cong(), 30);
  Fill(b->mutable_vbv_fullness_ms(), 40);
  Fill(b->mutable_vbv_fullness_bytes(), 4000);
  Fill(b->mutable_rtt(), 80);
  Fill(b->mutable_rx_bitrate(), 500);
  Fill(b->mutable_tx_bitrate(), 600);
}

// A record using every message and enumeration of the schema.
CallRecord FullRecord() {
  CallRecord rec;
  // Adds one event per integer from the lowest code to the highest, so an event's index is its
  // code minus EventCode_MIN. The mutable_events(n) calls below rely on that layout. They never
  // grow the list, and the highest index used is 49, so the range must yield at least 50 events.
  for (int code = Event::EventCode_MIN; code <= Event::EventCode_MAX; ++code) {
    Event* e = rec.add_events();
    e->set_event(Event::EventCode(code));
    // Codes 0 and 1 get no ts_delta. Above them odd codes go negative and even ones positive: 3
    // gives -30, 4 gives 400.
    if (code > 1)
      e->set_ts_delta(code % 2 ? -code * 10 : code * 100);
  }
  Event* e = rec.mutable_events(6);
  e->set_is_video(true);
  auto* tmi = e->mutable_transport_msg_info();
  tmi->set_generation(2);
  tmi->set_audio_bits(Event::TransportMsgInfo::HasCand_UDP | Event::TransportMsgInfo::HasCand_STUN |
                      Event::TransportMsgInfo::HasParams);
  tmi->set_video_bits(Event::TransportMsgInfo::HasCand_RELAY | Event::TransportMsgInfo::HasCand_TURN);
  tmi->set_peer_app_ver("app 1.2");
  // The trailing space is part of the value and ends up in the output, so don't trim it.
  tmi->set_peer_voip_ver("voip 3.4 ");
  auto* peer = tmi->add_peers();
  peer->set_user("alice@x");
  peer->set_audio(true);
  peer->set_has_conf(true);
  tmi->mutable_add_me()->set_video(true);
  tmi->add_invited()->set_user("bob@x");
  tmi->add_accepted()->set_user("carol@x");
  tmi->add_remove()->set_user("dave@x");
  tmi->set_already_invited(true);
  tmi->set_fast_connect(true);
  tmi->set_lbm(true);

  // From here on e is repointed from event to event. Each block addresses its event by index, so
  // the order of the blocks does not affect the order of events in the record.
  e = rec.mutable_events(3);
  e->set_reason(Event::TR_AssumedDeadlock);
  e = rec.mutable_events(17);
  e->set_audio_connection(Event::TURN);
  e->set_video_connection(Event::Relay);
  e->set_audio_network_type(Event::NT_None);
  e->set_video_network_type(Event::WiMAX);
  e = rec.mutable_events(21);
  auto* audio = e->mutable_audio_stat();
  FillPacketStats(audio->mutable_net());
  Fill(audio->mutable_rx_lvl(), 9000);
  Fill(audio->mutable_tx_lvl(), 8000);
  FillBw(audio->mutable_bw_est());
  auto* plc = audio->mutable_plc();
  plc->set_ms_passed(59000);
  plc->set_ms_shrinked_in(300);
  plc->set_ms_shrinked_out(200);
  plc->set_ms_expanded_in(100);
  plc->set_ms_expanded_out(150);
  plc->set_ms_concealed(40);
  e = rec.mutable_events(22);
  auto* video = e->mutable_video_stat();
  FillPacketStats(video->mutable_net());
  Fill(video->mutable_rx_decode_time(), 4);
  Fill(video->mutable_rx_interframe_time(), 33);
  FillBw(video->mutable_bw_est());
  // The first mutable_retransmit() creates the submessage and the second returns the same one, so
  // both counters land together.
  video->mutable_retransmit()->set_packets_retransmit_requests(17);
  video->mutable_retransmit()->set_packets_retransmitted(15);
  e = rec.mutable_events(30);
  e->set_network_type(Event::Cellular);
  e->set_network_subtype(Event::IWLAN);
  e = rec.mutable_events(31);
  e->mutable_codec()->set_pl(Event::CodecInfo::opus);
  e->mutable_codec()->set_srate(48000);
  e = rec.mutable_events(32);
  auto* codec = e->mutable_codec();
  codec->set_pl(Event::CodecInfo::H264);
  codec->set_srate(30);
  codec->set_width(1280);
  codec->set_height(720);
  codec->set_complexity(2);
  codec->set_lbm(true);
  e = rec.mutable_events(33);
  e->set_zrtp_state(Event::Failed);
  e->set_sub_code(305);
  e = rec.mutable_events(34);
  e->set_warn_level(2);
  e->set_bg_process_closed(true);
  rec.mutable_events(35)->set_mask_name("cat");
  e = rec.mutable_events(40);
  e->set_hwc_error_code(-5);
  e->set_hwc_error("busy");
  auto* venc = rec.mutable_events(41)->mutable_venc_check_data();
  int v = 1;
  // Walks the setters through member pointers and passes successive multiples of 11: psnr_y gets
  // 11, psnr_u 22, and so on to reset_count with 121. Reordering the list changes which field gets
  // which value. The setters must share one signature, or the type of the list cannot be deduced.
  for (auto set : {&Event::VEncoderCheckData::set_psnr_y, &Event::VEncoderCheckData::set_psnr_u,
                   &Event::VEncoderCheckData::set_psnr_v, &Event::VEncoderCheckData::set_avr_qp,
                   &Event::VEncoderCheckData::set_disordered_frames_cnt, &Event::VEncoderCheckData::set_avr_ms,
                   &Event::VEncoderCheckData::set_max_ms, &Event::VEncoderCheckData::set_num_frames,
                   &Event::VEncoderCheckData::set_frame_w, &Event::VEncoderCheckData::set_frame_h,
                   &Event::VEncoderCheckData::set_reset_count})
    (venc->*set)(v++ * 11);
  rec.mutable_events(42)->set_os_permission_status(Event::Denied);
  rec.mutable_events(43)->set_os_permission_status(Event::Undefined);
  e = rec.mutable_events(44);
  e->set_video_device_type(Event::DeviceTypes::DesktopCapture);
  e->set_device_status(Event::DeviceTypes::Failed);
  rec.mutable_events(45)->set_device_status(Event::DeviceTypes::ServerDied);
  rec.mutable_events(46)->set_audio_device_path(Event::DeviceTypes::Bluetooth);
  rec.mutable_events(47)->set_error_str("no device");
  rec.mutable_events(48)->set_error_str("camera gone");
  rec.mutable_events(49)->set_external_event("app event");
  e = rec.mutable_events(12);
  e->set_stun_ip(0x01020304);
  e = rec.mutable_events(13);
  // The value is above the signed 32-bit maximum, so it exercises the top bit of the field.
  e->set_relay_ip(0xC0A80001u);
  e->set_relay_is_client(true);
  // The explicit length is required because the first byte is zero; built from a plain C string,
  // the value would be empty.
  rec.mutable_events(7)->set_relay_guid(std::string("\x00\x01\xfe\xff", 4));
  rec.mutable_events(7)->set_push(true);
  rec.mutable_events(14)->set_proxy(Event::SOCKS5);
  rec.mutable_events(15)->set_audio_enabled(true);
  rec.mutable_events(15)->set_video_enabled(false);
  rec.mutable_events(18)->set_quality_level(4);
  rec.mutable_events(23)->set_crash_info("crash here");
  e = rec.mutable_events(24);
  e->set_inviter("host@x");
  e->set_timeout(60);
  rec.mutable_events(8)->set_answer_code(Event::Busy);

  Histogram* h = rec.add_histograms();
  h->set_name("v.Rx.FrameDelta");
  // Labels and values are parallel lists, so every add_labels needs its add_values. This gives 50
  // pairs, labels 5 to 985, with counts cycling through label % 7: 5 gives 5, 25 gives 4, 105
  // gives 0.
  for (int label = 5; label <= 985; label += 20) {
    h->add_labels(label);
    h->add_values(label % 7);
  }
  // Two more labels outside the step of 20 bring the total to 52 pairs, the last with a count of
  // zero.
  h->add_labels(1000);
  h->add_values(1);
  h->add_labels(9999);
  h->add_values(0);
  h->set_info_avg(33.25f);
  h->set_info_disp(4.5f);
  h->set_info_ts_start(1200);
  h->set_info_ts_end(61000);
  h = rec.add_histograms();
  h->set_name("v.Rx.FrameSize");
  // Width goes in the upper 16 bits and height in the lower 16. The shift is done unsigned because
  // 40000 << 16 does not fit a signed int; the cast then yields -1673526816. The 640 by 480 key
  // below stays positive at 41943520.
  h->add_labels(int32_t(uint32_t(40000) << 16 | 480));  // width >= 32768: a negative key
  h->add_values(3);
  h->add_labels(640 << 16 | 480);
  h->add_values(900);
  // The first histogram sets the average, dispersion and time fields, this one the minimum and
  // maximum, so the info fields are covered between the two.
  h->set_info_min(-1.0f);
  h->set_info_max(2.0f);

  rec.set_account("me@x");
  rec.set_peer("you@x");
  // The length must equal the number of bytes in the literal: two leading bytes plus 0x01 to 0x10,
  // 18 in all.
  rec.set_guid(std::string("\xba\xad\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10", 18));
  rec.set_ucs_time(ExampleTime());
  rec.set_score(4);
  rec.set_app_keys("k1=v1");
  rec.set_survey_data("fine");
  return rec;
}

// The name serves as both the file stem and the first printed column. It is a bare pointer, so it
// must outlive the entry, as string literals do.
struct Example {
  const char* name;
  // Builds and serializes the message only when called, which main does once per entry.
  std::function<std::string()> bytes;
  std::string type;
};

// Callers spell out M because it cannot be deduced from a lambda; once it is given, the lambda
// converts to std::function.
template <typename M>
Example Of(const char* name, std::function<void(M&)> fill) {
  // The inner lambda captures fill by copy, since it runs long after this call has returned. The
  // type name comes from a throwaway default message, so it is known without running fill.
  return {name,
          [fill] {
            M m;
            fill(m);
            return m.SerializeAsString();
          },
          M().GetTypeName()};
}

// Entries are written and printed in this order. Names must be unique, because each becomes a file
// name and a repeated one would overwrite the earlier file.
std::vector<Example> Examples() {
  return {
      Of<Event>("event_call_start", [](Event& e) { e.set_event(Event::eCallStart); }),
      Of<Histogram>("histogram_a",
                    [](Histogram& h) {
                      h.set_name("a");
                      // Values and labels pair up by position, whichever list is filled first: 5
                      // has 3, 25 has 0, 45 has 200.
                      for (int v : {3, 0, 200})
                        h.add_values(v);
                      for (int l : {5, 25, 45})
                        h.add_labels(l);
                    }),
      Of<CallRecord>("score_minus_one", [](CallRecord& r) { r.set_score(-1); }),
      Of<Event>("network_none",
                [](Event& e) {
                  e.set_event(Event::eConnectionStateUpdated);
                  e.set_audio_network_type(Event::NT_None);
                }),
      Of<Event::PacketStats>("j_moments",
                             [](Event::PacketStats& p) {
                               for (float m : {1.0f, 2.0f, 3.0f, 4.0f})
                                 p.add_j_moments(m);
                             }),
      Of<CallRecord>("ucs_time", [](CallRecord& r) { r.set_ucs_time(ExampleTime()); }),
      Of<SystemInfo>("system_info", [](SystemInfo& s) { s = ExampleSystemInfo(); }),
      Of<VoipStatPublishRequest>("request_empty",
                                 [](VoipStatPublishRequest& q) {
                                   q.set_version(VoipStatPublishRequest::CURRENT);
                                   *q.mutable_system_info() = ExampleSystemInfo();
                                   q.set_request_ucs_time(ExampleTime());
                                 }),
      Of<BackupFile>("backup_empty", [](BackupFile& b) { b.set_version(BackupFile::CURRENT); }),
      // Reason 1000 + an engine end code without a name of its own.
      Of<Event>("reason_1007",
                [](Event& e) {
                  e.set_event(Event::eCallDestroyed);
                  // The sum is a plain integer, so it is cast back to the enum type the setter
                  // takes.
                  e.set_reason(Event::TerminateReason(Event::TR_Custom + 7));
                }),
      Of<Event::CodecInfo>("codec_pl_96",
                           [](Event::CodecInfo& c) {
                             c.set_pl(Event::CodecInfo::CodecPLType(96));
                             c.set_srate(90000);
                           }),
      Of<Event>("video_device_minus_one",
                [](Event& e) {
                  e.set_event(Event::eVideoDevStatus);
                  e.set_device_status(Event::DeviceTypes::Stopped);
                  // Protobuf sign-extends a negative enum number to 64 bits, so this value takes
                  // ten bytes on the wire.
                  e.set_video_device_type(Event::DeviceTypes::VideoDeviceType(-1));
                }),
      Of<CallRecord>("record_full", [](CallRecord& r) { r = FullRecord(); }),
      Of<BackupFile>("backup_two",
                     [](BackupFile& b) {
                       b.set_version(BackupFile::CURRENT);
                       *b.add_records() = FullRecord();
                       // The second record has only a peer, so a sparse record follows a full one.
                       b.add_records()->set_peer("empty record");
                     }),
      Of<VoipStatPublishRequest>("request_full",
                                 [](VoipStatPublishRequest& q) {
                                   q.set_version(VoipStatPublishRequest::CURRENT);
                                   *q.mutable_system_info() = ExampleSystemInfo();
                                   // Must come after the assignment above, which replaces the
                                   // whole SystemInfo and would wipe a client set earlier.
                                   q.mutable_system_info()->set_client("ZLX_PP_build_10");
                                   q.set_request_ucs_time(ExampleTime());
                                   *q.add_records() = FullRecord();
                                 }),
  };
}

}  // namespace

// Returns 2 for wrong usage, 1 at the first file that cannot be written, and 0 when all are done.
// Files written before a failure stay in place. OUTDIR must already exist, as fopen creates no
// directories.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: stat_emit OUTDIR\n");
    return 2;
  }
  for (const Example& ex : Examples()) {
    std::string path = std::string(argv[1]) + "/" + ex.name + ".bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::string bytes = ex.bytes();
    // The order matters: a null f stops the chain before fwrite, and fclose is checked because
    // buffered data may reach the disk only then, so a full disk can first show up there.
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "stat_emit: cannot write %s\n", path.c_str());
      return 1;
    }
    // Printed only after the file has been closed successfully, so a listed name stands for a
    // complete file.
    std::printf("%s %s\n", ex.name, ex.type.c_str());
  }
  // Frees protobuf's global data, so no message may be used after this point.
  google::protobuf::ShutdownProtobufLibrary();
  return 0;
}
