// Write and read of an invite, an accept and a transport message in each
// signalling family beside the native JSON family on the same data, same
// run. Reading takes the message as the service delivers it (the web family:
// one event in a fetched list; Fennet: the packet with a delivered sender
// block). Goals: web at most as slow as native; each binary family at
// least three times as fast.
//   signalling_bench [--rounds N] [--filter TEXT]
#include <json/value.h>

#include <memory>
#include <string>
#include <vector>

#include "pairs.h"
#include "signalling/json_text.h"
#include "signalling/fennet_protocol.h"
#include "signalling/lorrow_protocol.h"
#include "signalling/native_protocol.h"
#include "signalling/signaling_data.h"
#include "signalling/tarn_protocol.h"

namespace {

using voip2::ProtocolReaderResults;

// Both writers of a pair send into one of these, and each send replaces the last message. Whoever
// needs the bytes must copy them out before the next write.
class Keep : public voip2::VoipConnectionInt {
 public:
  void SendVoipMsgInt(const std::string&, const std::string&, const im::SessionGuid&, voip2::VoipOutgoingMsg,
                      const char* data, unsigned length, bool) override {
    // A null pointer becomes an empty message, whatever length came with it. The explicit length
    // keeps zero bytes inside the binary messages.
    bytes.assign(data ? data : "", data ? length : 0);
  }
  std::string bytes;
};

enum class Message { kInvite, kAccept, kTransport };

// The input that both families write. It is built once per pair, so serialising the signalling
// data stays out of the measured calls.
struct Data {
  std::string peer = "bob@example.org";
  im::SessionGuid guid;
  std::string signalingData;
  im::SessionAllocPrms prms;
  Data() {
    guid.FromString("00112233445566778899aabbccddeeff");
    prms.guid = guid;
    prms.stunAddresses = {"198.51.100.7:3478", "198.51.100.8:3478"};
    prms.udpRelayAddresses = {"198.51.100.9:3478"};
    voip2::SignalingDataWriter w;
    w.WriteTimeoutSec(60);
    std::vector<cricket::Candidate> candidates;
    for (int i = 0; i < 4; ++i) {
      cricket::Candidate c;
      c.set_name(i % 2 ? "audio_rtcp" : "audio_rtp");
      c.set_protocol("udp");
      c.set_type(i < 2 ? "local" : "stun");
      c.set_address(talk_base::SocketAddress(0xC0A80001u + i, static_cast<uint16_t>(40000 + i)));
      c.set_preference(0.9f);
      c.set_username("usernameABCDEFGH");
      c.set_password("password0123456789abcdef");
      candidates.push_back(c);
    }
    w.WriteIceCandidates(candidates);
    voip2::CodecsConfig codecs;
    codecs.audioCodecs = {"opus", "pcmu", "pcma"};
    codecs.videoCodecs = {"vp8", "h264"};
    codecs.width = 1280;
    codecs.height = 720;
    codecs.fps = 30;
    codecs.cmpl = -6;
    w.WriteCodecsConfig(codecs);
    w.WriteZrtpHelloHash(std::string(64, 'a'));
    signalingData = w.Serialize();
  }
};

// The result arrives through the connection the writer was created with, so callers find it in
// Keep::bytes. Only the invite takes the allocation parameters.
void Write(const voip2::ProtocolWriter& w, const Data& d, Message m) {
  switch (m) {
    case Message::kInvite:
      w.Send_SessionInvite(d.peer, d.guid, d.signalingData, d.prms, false);
      break;
    case Message::kAccept:
      w.Send_SessionAccept(d.peer, d.guid, d.signalingData, false);
      break;
    case Message::kTransport:
      w.Send_TransportMsg(d.peer, d.guid, d.signalingData);
      break;
  }
}

// The reader hands back raw pointers that the caller must delete. Freeing them here keeps long
// runs from growing and counts the cost of the result objects on both sides.
void ReadAndFree(int account, int kind, const std::string& bytes) {
  ProtocolReaderResults results;
  std::string session;
  voip2::ProtocolReader::Read_Message(account, kind, bytes.data(), static_cast<unsigned>(bytes.size()), nullptr,
                                      results, session);
  for (auto* r : results) delete r;
}

// One event of a fetched list carrying what the web writer's request said.
std::string AsEventList(const std::string& request, const std::string& from) {
  Json::Value data(Json::objectValue);
  size_t at = 0;
  // The <= and the clamp to size() let the last pair through without a trailing '&'. For "a=1&b=2"
  // the pairs start at 0 and 4, then at becomes 8, past the size of 7, and the loop ends.
  while (at <= request.size()) {
    const size_t end = std::min(request.find('&', at), request.size());
    const std::string pair = request.substr(at, end - at);
    // Without a '=' this is npos, and eq + 1 wraps to 0, so the whole pair serves as both key and
    // value.
    const size_t eq = pair.find('=');
    std::string value;
    for (size_t i = eq + 1; i < pair.size(); ++i) {
      if (pair[i] == '+') {
        value += ' ';
      } else if (pair[i] == '%' && i + 2 < pair.size()) {
        // For "%7B" this appends '{' (0x7B) and steps over both digits. A '%' with fewer than two
        // characters after it is copied as it stands, while stoi throws if no hex digit follows.
        value += static_cast<char>(std::stoi(pair.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        value += pair[i];
      }
    }
    // Only the value is decoded, the key is used as written. A repeated key keeps its last value.
    data[pair.substr(0, eq)] = value;
    at = end + 1;
  }
  data.removeMember("t");
  data["source"]["kelId"] = from;
  data["timestamp"] = 1700000000;
  Json::Value event;
  event["seqNum"] = 17;
  event["type"] = "webrtcMsg";
  event["eventData"] = data;
  Json::Value list;
  list["response"]["statusCode"] = 200;
  list["response"]["data"]["fetchBaseURL"] = "https://api.example/fetch?kelsid=abc";
  list["response"]["data"]["events"].append(event);
  return voip2::WriteCompactJson(list);
}

// What the Fennet service delivers for a sent packet: the sender's id, two
// bytes and two TLVs in place of the recipient's id.
std::string AsDelivered(const std::string& packet, const std::string& from) {
  // The length prefix is one byte, so the sender's id must not exceed 255 bytes; "alice" gives 5.
  std::string out(1, static_cast<char>(from.size()));
  out += from;
  // The length of 13 must match the literal. Without it the string would end at the first zero
  // byte and add nothing.
  out += std::string("\x00\x00\x00\x02\x00\x07\x00\x01x\x00\x08\x00\x00", 13);
  // The first byte is the length of the recipient's id, so a value of 15 skips 16 bytes. The
  // unsigned cast keeps lengths above 127 from turning negative.
  return out + packet.substr(1 + static_cast<unsigned char>(packet[0]));
}

// Writes each message once to prepare the reader's input, then returns two closures that write
// again and read that prepared input. A null incoming means the reader takes the written bytes
// unchanged.
bench_pairs::BenchPair Pair(const char* name, int account, int kind, Message m,
                            std::string (*incoming)(const std::string&, const std::string&)) {
  auto data = std::make_shared<Data>();
  auto keep = std::make_shared<Keep>();
  std::shared_ptr<voip2::ProtocolWriter> ours(voip2::ProtocolWriter::CreateProtocolWriter(account, *keep, "alice"));
  std::shared_ptr<voip2::ProtocolWriter> native(
      voip2::ProtocolWriter::CreateProtocolWriter(voip2::AccountType_Native, *keep, "alice"));
  Write(*ours, *data, m);
  // This copy has to be made before the native write below, which overwrites the same keep->bytes.
  const std::string oursIn = incoming ? incoming(keep->bytes, "alice") : keep->bytes;
  Write(*native, *data, m);
  const std::string nativeIn = keep->bytes;
  bench_pairs::BenchPair pair;
  pair.name = name;
  // One call counts as one operation, which covers a write and a read together.
  pair.ops = 1;
  // The writers send into `keep`: it lives as long as they do.
  pair.ours = [=, k = keep] {
    Write(*ours, *data, m);
    ReadAndFree(account, kind, oursIn);
  };
  // The body never names keep, so [=] alone would not capture it and the writers' reference to it
  // would dangle.
  pair.anchor = [=, k = keep] {
    Write(*native, *data, m);
    ReadAndFree(voip2::AccountType_Native, voip2::VoipIncomingMsg_Native, nativeIn);
  };
  pair.anchorName = "native JSON, same data";
  return pair;
}

}  // namespace

// Each entry wraps Pair in a lambda, so its data and writers are built only when that entry is
// called. The two numbers are the account type and the incoming message kind; they must fit each
// other and the message, as with tarn, where the invite is read as 11 but accept and transport as
// 12.
int main(int argc, char** argv) {
  const bench_pairs::PairList pairs = {
      {"web invite", [] { return Pair("web invite", 0, 0, Message::kInvite, AsEventList); }},
      {"web accept", [] { return Pair("web accept", 0, 0, Message::kAccept, AsEventList); }},
      {"web transport", [] { return Pair("web transport", 0, 0, Message::kTransport, AsEventList); }},
      {"tarn invite", [] { return Pair("tarn invite", 1, 11, Message::kInvite, nullptr); }},
      {"tarn accept", [] { return Pair("tarn accept", 1, 12, Message::kAccept, nullptr); }},
      {"tarn transport", [] { return Pair("tarn transport", 1, 12, Message::kTransport, nullptr); }},
      {"fennet invite", [] { return Pair("fennet invite", 3, 21, Message::kInvite, AsDelivered); }},
      {"fennet accept", [] { return Pair("fennet accept", 3, 21, Message::kAccept, AsDelivered); }},
      {"fennet transport", [] { return Pair("fennet transport", 3, 21, Message::kTransport, AsDelivered); }},
  };
  return bench_pairs::RunPairs(argc, argv, pairs);
}
