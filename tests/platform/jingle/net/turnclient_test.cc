// The TURN client against a scripted server in virtual time: the long-term
// credential handshake, integrity of answers, stale nonces, refresh timers,
// permissions, channels and data both ways.
#include "net/turnclient.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "base/thread.h"
#include "base/threadcheck.h"
#include "base/timeutils.h"
#include "support/fake_clock.h"

namespace cricket {
namespace {

using talk_base::SocketAddress;

// A socket that keeps what is sent and lets the test hand in packets.
class FakeSocket : public talk_base::AsyncPacketSocket {
 public:
  SocketAddress GetLocalAddress() const override { return SocketAddress("10.0.0.2", 40000); }
  SocketAddress GetRemoteAddress() const override { return SocketAddress(); }
  int Send(const void* data, size_t size) override { return -1; }
  int SendTo(const void* data, size_t size, const SocketAddress& addr) override {
    sent.emplace_back(std::string(static_cast<const char*>(data), size), addr);
    return static_cast<int>(size);
  }
  int Close() override { return 0; }
  State GetState() const override { return state; }
  int GetError() const override { return 0; }
  int SetOption(Option, int) override { return 0; }
  // Calls the connected slots directly, so what the client does in its packet handler has happened
  // when this returns. That is why the tests can read LastSent right after a reply.
  void Inject(const std::string& bytes, const SocketAddress& from) {
    SignalReadPacket(this, bytes.data(), bytes.size(), from);
  }

  std::vector<std::pair<std::string, SocketAddress>> sent;
  // Bound is enough for Start to send at once; the stream test sets a connecting state before
  // Start to see the client wait.
  State state = STATE_BOUND;
};

const char kUser[] = "alice";
const char kPassword[] = "s3cret-pw";
// Used both for key_ and for the realm in ReplyError. The client derives its key from the realm it
// is told, so the two have to agree or the integrity checks fail.
const char kRealm[] = "corvane.test";

class TurnClientTest : public ::testing::Test, public sigslot::has_slots<> {
 protected:
  TurnClientTest()
      : clock_(1000 * talk_base::kNumNanosecsPerMillisec),
        server_("10.0.0.1", 3478),
        socket_(new FakeSocket()),
        client_(&thread_, socket_, ProtocolAddress(server_, PROTO_UDP), RelayCredentials(kUser, kPassword)),
        key_(ComputeStunLongTermKey(kUser, kRealm, kPassword)) {
    client_.SignalReady.connect(this, &TurnClientTest::OnReady);
    client_.SignalError.connect(this, &TurnClientTest::OnError);
    client_.SignalPermissionCreated.connect(this, &TurnClientTest::OnPermission);
    client_.SignalChannelBound.connect(this, &TurnClientTest::OnChannel);
    client_.SignalPermissionError.connect(this, &TurnClientTest::OnPermissionError);
    client_.SignalChannelBindError.connect(this, &TurnClientTest::OnChannelError);
    client_.SignalReadPacket.connect(this, &TurnClientTest::OnRead);
  }
  // The flag is static: reset here, it cannot leak into the next test even when an ASSERT leaves
  // the body early.
  ~TurnClientTest() override { StunRequest::enable_traffic_mark_ = false; }

  void OnReady(TurnClient*) { ++ready_; }
  void OnError(TurnClient*, int code, const std::string&) { errors_.push_back(code); }
  void OnPermission(TurnClient*, const SocketAddress& peer) { permissions_.push_back(peer); }
  void OnChannel(TurnClient*, const SocketAddress& peer, int ch) { channels_.push_back(ch); }
  void OnPermissionError(TurnClient*, const SocketAddress&, int code) { permission_errors_.push_back(code); }
  void OnChannelError(TurnClient*, const SocketAddress&, int code) { channel_errors_.push_back(code); }
  void OnRead(TurnClient*, const char* data, size_t size, const SocketAddress& from) {
    received_.emplace_back(std::string(data, size), from);
  }

  void Advance(int ms) {
    // Steps of 100 ms, so a timer is seen at most 100 ms late and the exact-second checks below
    // hold, as their times are multiples of 100 ms.
    for (int t = 0; t < ms; t += 100) {
      clock_.AdvanceTimeMillis(100);
      thread_.ProcessMessages(0);
    }
  }

  StunMessage LastSent() {
    // Parses the newest packet. With nothing sent it records a failure and returns a default
    // message, so the caller still goes on. It also insists on server_ as the destination, which
    // is why the redirect test reads the socket directly.
    StunMessage m;
    EXPECT_FALSE(socket_->sent.empty());
    if (!socket_->sent.empty()) {
      EXPECT_TRUE(m.Read(socket_->sent.back().first));
      EXPECT_EQ(server_, socket_->sent.back().second);
    }
    return m;
  }
  bool LastSentHasValidIntegrity() {
    // Needs at least one packet in sent, as back() on an empty vector is undefined. The check runs
    // on the bytes as sent, because integrity covers the encoded form.
    const std::string& b = socket_->sent.back().first;
    return StunMessage::ValidateMessageIntegrity(reinterpret_cast<const uint8_t*>(b.data()), b.size(), key_);
  }

  // An answer to `req`; with `key` it carries integrity under it.
  void Reply(const StunMessage& req, int type, std::vector<std::unique_ptr<StunAttribute>> attrs,
             const std::string& key) {
    StunMessage resp;
    resp.SetType(type);
    resp.SetTransactionID(req.transaction_id());
    for (auto& a : attrs) resp.AddAttribute(std::move(a));
    if (!key.empty()) resp.AddMessageIntegrity(key);
    socket_->Inject(resp.ToBytes(), server_);
  }
  // 401 and 438 come without integrity; other refusals of an authenticated
  // request prove the key (pass key_).
  void ReplyError(const StunMessage& req, int code, const std::string& nonce, const std::string& key = "") {
    std::vector<std::unique_ptr<StunAttribute>> attrs;
    attrs.push_back(std::make_unique<StunErrorCodeAttribute>(code, "error"));
    attrs.push_back(std::make_unique<StunByteStringAttribute>(STUN_ATTR_REALM, kRealm));
    attrs.push_back(std::make_unique<StunByteStringAttribute>(STUN_ATTR_NONCE, nonce));
    Reply(req, GetStunErrorResponseType(req.type()), std::move(attrs), key);
  }
  void ReplySuccess(const StunMessage& req, std::vector<std::unique_ptr<StunAttribute>> attrs = {},
                    const std::string& key = "") {
    // An empty key stands for key_, so this helper cannot produce an unsigned success; Reply with
    // an empty key can.
    Reply(req, GetStunSuccessResponseType(req.type()), std::move(attrs), key.empty() ? key_ : key);
  }
  std::vector<std::unique_ptr<StunAttribute>> AllocateAttrs(int lifetime) {
    std::vector<std::unique_ptr<StunAttribute>> a;
    a.push_back(std::make_unique<StunXorAddressAttribute>(STUN_ATTR_XOR_RELAYED_ADDRESS, SocketAddress("10.0.0.1", 50000)));
    a.push_back(std::make_unique<StunXorAddressAttribute>(STUN_ATTR_XOR_MAPPED_ADDRESS, SocketAddress("10.0.0.2", 40000)));
    a.push_back(std::make_unique<StunUInt32Attribute>(STUN_ATTR_LIFETIME, lifetime));
    return a;
  }
  // Runs the whole handshake up to a ready allocation.
  void Allocate(int lifetime = 600) {
    client_.Start();
    // The first request carries no credentials and is refused; the client retries inside
    // ReplyError, so the next LastSent is already the signed one.
    ReplyError(LastSent(), STUN_ERROR_UNAUTHORIZED, "nonce-1");
    ReplySuccess(LastSent(), AllocateAttrs(lifetime));
    // In a helper, ASSERT returns from the helper alone; the calling test goes on after a failure.
    ASSERT_EQ(TurnClient::STATE_READY, client_.state());
  }

  // The clock comes first so that the thread and client start in virtual time. client_ is declared
  // after thread_ and thus destroyed before it.
  talk_base::ScopedFakeClock clock_;
  talk_base::AutoThread thread_;
  SocketAddress server_;
  // A raw pointer to look at the traffic; the client gets the same one and the fixture does not
  // delete it.
  FakeSocket* socket_;
  TurnClient client_;
  std::string key_;
  int ready_ = 0;
  std::vector<int> errors_;
  std::vector<SocketAddress> permissions_;
  std::vector<int> channels_;
  std::vector<int> permission_errors_;
  std::vector<int> channel_errors_;
  std::vector<std::pair<std::string, SocketAddress>> received_;
};

TEST_F(TurnClientTest, AllocatesWithTheLongTermCredentialHandshake) {
  client_.Start();
  StunMessage first = LastSent();
  EXPECT_EQ(TURN_ALLOCATE_REQUEST, first.type());
  ASSERT_NE(nullptr, first.GetUInt32(STUN_ATTR_REQUESTED_TRANSPORT));
  // The protocol number, 17 for UDP, sits in the top byte and the other three are zero:
  // 0x11000000.
  EXPECT_EQ(17u << 24, first.GetUInt32(STUN_ATTR_REQUESTED_TRANSPORT)->value());
  EXPECT_EQ(nullptr, first.GetAttribute(STUN_ATTR_USERNAME));
  EXPECT_EQ(nullptr, first.GetAttribute(STUN_ATTR_MESSAGE_INTEGRITY));

  ReplyError(first, STUN_ERROR_UNAUTHORIZED, "nonce-1");
  StunMessage second = LastSent();
  EXPECT_EQ(TURN_ALLOCATE_REQUEST, second.type());
  // The retry has different contents, so it must be a new transaction rather than a
  // retransmission.
  EXPECT_NE(first.transaction_id(), second.transaction_id());
  EXPECT_EQ(kUser, second.GetByteString(STUN_ATTR_USERNAME)->GetString());
  EXPECT_EQ(kRealm, second.GetByteString(STUN_ATTR_REALM)->GetString());
  EXPECT_EQ("nonce-1", second.GetByteString(STUN_ATTR_NONCE)->GetString());
  EXPECT_TRUE(LastSentHasValidIntegrity());
  // The password itself never goes on the wire.
  EXPECT_EQ(std::string::npos, socket_->sent.back().first.find(kPassword));

  // An answer that cannot prove the key is dropped.
  ReplySuccess(second, AllocateAttrs(600), "not-the-key");
  EXPECT_EQ(0, ready_);
  ReplySuccess(second, AllocateAttrs(600));
  EXPECT_EQ(1, ready_);
  EXPECT_EQ("10.0.0.1:50000", client_.relayed_address().ToString());
  EXPECT_EQ("10.0.0.2:40000", client_.mapped_address().ToString());
  EXPECT_EQ(600, client_.lifetime_sec());
}

TEST_F(TurnClientTest, WrongPasswordFailsAfterOneRetry) {
  client_.Start();
  ReplyError(LastSent(), STUN_ERROR_UNAUTHORIZED, "nonce-1");
  size_t sends = socket_->sent.size();
  ReplyError(LastSent(), STUN_ERROR_UNAUTHORIZED, "nonce-2");
  // The second 401 answers a request that already carried credentials. Though it brings a fresh
  // nonce, nothing more is sent, which prevents an endless exchange with a server that refuses the
  // password.
  EXPECT_EQ(sends, socket_->sent.size());
  EXPECT_EQ((std::vector<int>{401}), errors_);
  EXPECT_EQ(TurnClient::STATE_FAILED, client_.state());
}

TEST_F(TurnClientTest, StaleNonceIsRetriedWithTheNewNonce) {
  Allocate();
  SocketAddress peer("10.0.0.9", 7000);
  // True says that the request went out, not that the permission exists; that is reported once the
  // success arrives.
  ASSERT_TRUE(client_.CreatePermission(peer));
  StunMessage req = LastSent();
  EXPECT_EQ(TURN_CREATE_PERMISSION_REQUEST, req.type());
  EXPECT_EQ(peer, req.GetAddress(STUN_ATTR_XOR_PEER_ADDRESS)->GetAddress());
  ReplyError(req, STUN_ERROR_STALE_NONCE, "nonce-2");
  StunMessage again = LastSent();
  EXPECT_EQ(TURN_CREATE_PERMISSION_REQUEST, again.type());
  EXPECT_EQ("nonce-2", again.GetByteString(STUN_ATTR_NONCE)->GetString());
  EXPECT_TRUE(LastSentHasValidIntegrity());
  ReplySuccess(again);
  EXPECT_EQ((std::vector<SocketAddress>{peer}), permissions_);
}

TEST_F(TurnClientTest, TrafficMarkLeadsEveryRequest) {
  // Set before Allocate so that the loop also covers the first, unsigned request. sent then holds
  // three packets: two Allocates and one CreatePermission.
  StunRequest::traffic_mark_value_ = 0xC0FFEE01;
  StunRequest::enable_traffic_mark_ = true;
  Allocate();
  ASSERT_TRUE(client_.CreatePermission(SocketAddress("10.0.0.9", 7000)));
  for (const auto& p : socket_->sent) {
    StunMessage m;
    ASSERT_TRUE(m.Read(p.first));
    ASSERT_EQ(STUN_ATTR_TRAFFIC_MARK, m.attributes()[0]->type());
    EXPECT_EQ(0xC0FFEE01u, m.GetUInt32(STUN_ATTR_TRAFFIC_MARK)->value());
  }
  EXPECT_TRUE(LastSentHasValidIntegrity());
}

TEST_F(TurnClientTest, AllocationPermissionsAndChannelsAreRefreshedInTime) {
  Allocate(600);
  SocketAddress peer("10.0.0.9", 7000);
  client_.CreatePermission(peer);
  ReplySuccess(LastSent());
  // Taken after the permission is granted, so the handshake and the first CreatePermission are not
  // counted.
  size_t base = socket_->sent.size();
  // Transactions of a type sent since `base` (retransmissions count once).
  auto count = [&](int type) {
    std::set<std::string> ids;
    for (size_t i = base; i < socket_->sent.size(); ++i) {
      StunMessage m;
      if (m.Read(socket_->sent[i].first) && m.type() == type) ids.insert(m.transaction_id());
    }
    return static_cast<int>(ids.size());
  };
  // Virtual time stood still during setup, so the permission was granted at t = 0 and its refresh
  // is due at 240 s: none at 239 s, one at 240 s.
  Advance(239 * 1000);
  EXPECT_EQ(0, count(TURN_CREATE_PERMISSION_REQUEST));
  Advance(1000);
  EXPECT_EQ(1, count(TURN_CREATE_PERMISSION_REQUEST));
  ReplySuccess(LastSent());
  // The 600 s allocation is refreshed at 540 s, 60 s before it would end.
  Advance(299 * 1000);  // t = 539 s
  EXPECT_EQ(0, count(TURN_REFRESH_REQUEST));
  Advance(1000);
  EXPECT_EQ(1, count(TURN_REFRESH_REQUEST));
  // The request at 480 s gets no answer and is retransmitted, yet its shared transaction id makes
  // it one entry in the set.
  EXPECT_EQ(2, count(TURN_CREATE_PERMISSION_REQUEST));  // the second one at 480 s
}

TEST_F(TurnClientTest, DataTravelsAsIndicationsThenAsChannelData) {
  Allocate();
  SocketAddress peer("10.0.0.9", 7000);
  EXPECT_EQ(-1, client_.SendTo("x", 1, peer));  // no permission yet
  client_.CreatePermission(peer);
  ReplySuccess(LastSent());

  // Too big for one Send indication: refused, nothing malformed goes out.
  size_t sent_before = socket_->sent.size();
  // 65520 bytes of data plus a 4-byte header and 12 bytes for an IPv4 peer attribute make 65536,
  // one more than the 16-bit STUN length can state.
  std::string big(0xFFF0, 'x');
  EXPECT_EQ(-1, client_.SendTo(big.data(), big.size(), peer));
  EXPECT_EQ(sent_before, socket_->sent.size());

  ASSERT_EQ(5, client_.SendTo("hello", 5, peer));
  StunMessage ind = LastSent();
  EXPECT_EQ(TURN_SEND_INDICATION, ind.type());
  EXPECT_EQ(peer, ind.GetAddress(STUN_ATTR_XOR_PEER_ADDRESS)->GetAddress());
  EXPECT_EQ("hello", ind.GetByteString(STUN_ATTR_DATA)->GetString());

  // Data from the peer, and from one without a permission.
  for (const char* who : {"10.0.0.9", "10.0.0.66"}) {
    StunMessage data;
    data.SetType(TURN_DATA_INDICATION);
    data.GenerateTransactionID();
    data.AddAttribute(std::make_unique<StunXorAddressAttribute>(STUN_ATTR_XOR_PEER_ADDRESS, SocketAddress(who, 7000)));
    data.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_DATA, "back"));
    socket_->Inject(data.ToBytes(), server_);
  }
  ASSERT_EQ(1u, received_.size());
  EXPECT_EQ("back", received_[0].first);
  EXPECT_EQ(peer, received_[0].second);
  // From the peer, but with an attribute we must understand and do not:
  // dropped. Taking unknown peers lets the other one's data through.
  StunMessage odd;
  odd.SetType(TURN_DATA_INDICATION);
  odd.GenerateTransactionID();
  odd.AddAttribute(std::make_unique<StunXorAddressAttribute>(STUN_ATTR_XOR_PEER_ADDRESS, peer));
  odd.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_DATA, "odd"));
  // 0x0031 is below 0x8000, the range a receiver must understand, so the indication is refused
  // even though peer and data are in order.
  odd.AddAttribute(std::make_unique<StunByteStringAttribute>(0x0031, "x"));
  socket_->Inject(odd.ToBytes(), server_);
  EXPECT_EQ(1u, received_.size());
  client_.set_accept_unknown_peers(true);
  StunMessage stranger;
  stranger.SetType(TURN_DATA_INDICATION);
  stranger.GenerateTransactionID();
  stranger.AddAttribute(std::make_unique<StunXorAddressAttribute>(STUN_ATTR_XOR_PEER_ADDRESS, SocketAddress("10.0.0.66", 7000)));
  stranger.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_DATA, "check"));
  socket_->Inject(stranger.ToBytes(), server_);
  ASSERT_EQ(2u, received_.size());
  EXPECT_EQ("check", received_[1].first);
  client_.set_accept_unknown_peers(false);
  received_.clear();
  // Puts the list back to one entry, so that the channel data below is expected at index 1.
  received_.emplace_back("back", peer);

  // The number is returned at once, before the server has agreed; OnChannel reports the agreement.
  int ch = client_.BindChannel(peer);
  EXPECT_EQ(0x4000, ch);
  StunMessage bind = LastSent();
  EXPECT_EQ(TURN_CHANNEL_BIND_REQUEST, bind.type());
  // The channel number fills the upper 16 bits and the lower 16 are zero: 0x4000 << 16.
  EXPECT_EQ(0x40000000u, bind.GetUInt32(STUN_ATTR_CHANNEL_NUMBER)->value());
  ReplySuccess(bind);
  EXPECT_EQ((std::vector<int>{0x4000}), channels_);

  ASSERT_EQ(3, client_.SendTo("abc", 3, peer));
  // Two bytes of channel, two of length, then the data without padding. The literal is split
  // because the escape \x03 would otherwise take a, b and c as hex digits, and the length 7 is
  // given because of the zero bytes inside.
  EXPECT_EQ(std::string("\x40\x00\x00\x03" "abc", 7), socket_->sent.back().first);

  const uint8_t payload[] = {'c', 'h'};
  std::vector<uint8_t> frame = EncodeChannelData(0x4000, payload, 2, false);
  socket_->Inject(std::string(frame.begin(), frame.end()), server_);
  // The same frame from anyone but the server is ignored.
  socket_->Inject(std::string(frame.begin(), frame.end()), SocketAddress("10.0.0.66", 3478));
  // 0x4001 was not bound, so no peer is known for it and the frame is dropped.
  std::vector<uint8_t> unbound = EncodeChannelData(0x4001, payload, 2, false);
  socket_->Inject(std::string(unbound.begin(), unbound.end()), server_);
  ASSERT_EQ(2u, received_.size());
  EXPECT_EQ("ch", received_[1].first);
  // The frame carries no address: the peer comes from the channel's binding.
  EXPECT_EQ(peer, received_[1].second);
}

// A refused or unanswered permission is not taken for granted: the peer
// stays without one, and asking again asks the server again.
TEST_F(TurnClientTest, RefusedPermissionIsAskedForAgain) {
  Allocate();
  SocketAddress peer("10.0.0.9", 7000);
  for (int code : std::vector<int>{STUN_ERROR_FORBIDDEN, TurnClient::kErrorTimeout}) {
    SCOPED_TRACE(code);
    // A growing count proves that the pass after the refusal asks the server again rather than
    // repeating a remembered result.
    size_t before = socket_->sent.size();
    ASSERT_TRUE(client_.CreatePermission(peer));
    ASSERT_GT(socket_->sent.size(), before);
    StunMessage req = LastSent();
    ASSERT_EQ(TURN_CREATE_PERMISSION_REQUEST, req.type());
    // The branch relies on kErrorTimeout not being positive: that pass gives no reply and lets 40
    // s go by, past the 39.5 s a request waits.
    if (code > 0)
      ReplyError(req, code, "nonce-1", key_);
    else
      Advance(40000);
    ASSERT_FALSE(permission_errors_.empty());
    EXPECT_EQ(code, permission_errors_.back());
    EXPECT_FALSE(client_.HasPermission(peer));
    EXPECT_EQ(-1, client_.SendTo("x", 1, peer));
  }
  ASSERT_TRUE(client_.CreatePermission(peer));
  ReplySuccess(LastSent());
  EXPECT_EQ((std::vector<SocketAddress>{peer}), permissions_);
  EXPECT_EQ(1, client_.SendTo("x", 1, peer));
}

// A channel the server does not hold is never used for ChannelData: after a
// refused binding, or a refused refresh of one, data goes in Send
// indications again, and binding again asks again with the same number.
TEST_F(TurnClientTest, RefusedChannelFallsBackToIndications) {
  Allocate();
  SocketAddress peer("10.0.0.9", 7000);
  client_.CreatePermission(peer);
  ReplySuccess(LastSent());
  // Sends one byte and names the form it took on the wire, so a call also adds a packet to sent.
  auto sent_kind = [&]() {
    EXPECT_EQ(1, client_.SendTo("x", 1, peer));
    return IsChannelData(reinterpret_cast<const uint8_t*>(socket_->sent.back().first.data()),
                         socket_->sent.back().first.size()) ? "channel" : "indication";
  };

  ASSERT_EQ(0x4000, client_.BindChannel(peer));
  ReplyError(LastSent(), STUN_ERROR_BAD_REQUEST, "nonce-1", key_);
  EXPECT_EQ((std::vector<int>{400}), channel_errors_);
  // 0 means no usable channel; the peer's number is still kept, as the next bind returns 0x4000
  // again.
  EXPECT_EQ(0, client_.ChannelOf(peer));
  EXPECT_STREQ("indication", sent_kind());

  ASSERT_EQ(0x4000, client_.BindChannel(peer));
  StunMessage bind = LastSent();
  ASSERT_EQ(TURN_CHANNEL_BIND_REQUEST, bind.type());
  EXPECT_EQ(0x40000000u, bind.GetUInt32(STUN_ATTR_CHANNEL_NUMBER)->value());
  ReplySuccess(bind);
  EXPECT_EQ((std::vector<int>{0x4000}), channels_);
  EXPECT_STREQ("channel", sent_kind());

  // The refresh four minutes on is refused.
  size_t base = socket_->sent.size();
  Advance(240 * 1000 + 100);  // the permission's refresh is due at the same moment
  // LastSent might be the permission's request, so the packets are searched by type. If none
  // matches, refresh keeps its default type and the ASSERT stops the test.
  StunMessage refresh;
  for (size_t i = base; i < socket_->sent.size(); ++i) {
    StunMessage m;
    if (m.Read(socket_->sent[i].first) && m.type() == TURN_CHANNEL_BIND_REQUEST) refresh = m;
  }
  ASSERT_EQ(TURN_CHANNEL_BIND_REQUEST, refresh.type());
  ReplyError(refresh, STUN_ERROR_FORBIDDEN, "nonce-1", key_);
  EXPECT_EQ((std::vector<int>{400, 403}), channel_errors_);
  EXPECT_EQ(0, client_.ChannelOf(peer));
  EXPECT_TRUE(client_.HasPermission(peer));  // its own CreatePermission keeps it
  EXPECT_STREQ("indication", sent_kind());
}

TEST_F(TurnClientTest, ServerSilenceFailsTheAllocation) {
  client_.Start();
  Advance(40000);
  EXPECT_EQ((std::vector<int>{TurnClient::kErrorTimeout}), errors_);
}

// Every Allocate and refresh asks for the standard lifetime; a shorter one
// granted is refreshed halfway through, and a refresh may shorten it again.
TEST_F(TurnClientTest, AsksForTheStandardLifetimeAndRefreshesHalfwayThroughAShortOne) {
  auto asked = [&] {
    StunMessage m = LastSent();
    // -1 stands for a missing attribute, which keeps it apart from a real lifetime of 0.
    return m.GetUInt32(STUN_ATTR_LIFETIME) ? static_cast<int>(m.GetUInt32(STUN_ATTR_LIFETIME)->value()) : -1;
  };
  client_.Start();
  EXPECT_EQ(600, asked());
  ReplyError(LastSent(), STUN_ERROR_UNAUTHORIZED, "nonce-1");
  EXPECT_EQ(600, asked());
  // 60 s granted against 600 asked: half of it is 30 s, so nothing at 29 s and a refresh at 30 s.
  // The 60 s margin seen with the long lifetime would leave no time at all here.
  ReplySuccess(LastSent(), AllocateAttrs(60));
  ASSERT_EQ(TurnClient::STATE_READY, client_.state());
  const size_t sent = socket_->sent.size();
  Advance(29 * 1000);
  EXPECT_EQ(sent, socket_->sent.size());
  Advance(1000);
  ASSERT_EQ(TURN_REFRESH_REQUEST, LastSent().type());
  EXPECT_EQ(600, asked());
  std::vector<std::unique_ptr<StunAttribute>> granted;
  granted.push_back(std::make_unique<StunUInt32Attribute>(STUN_ATTR_LIFETIME, 20));
  ReplySuccess(LastSent(), std::move(granted));
  EXPECT_EQ(20, client_.lifetime_sec());
  // The refresh has been answered, so no retransmission can add to this count; half of 20 s puts
  // the next one at 10 s.
  const size_t refreshed = socket_->sent.size();
  Advance(9 * 1000);
  EXPECT_EQ(refreshed, socket_->sent.size());
  Advance(1000);
  EXPECT_EQ(TURN_REFRESH_REQUEST, LastSent().type());
}

TEST_F(TurnClientTest, ReleaseSendsRefreshWithLifetimeZero) {
  Allocate();
  client_.Release();
  StunMessage m = LastSent();
  EXPECT_EQ(TURN_REFRESH_REQUEST, m.type());
  ASSERT_NE(nullptr, m.GetUInt32(STUN_ATTR_LIFETIME));
  // A refresh with lifetime 0 asks the server to delete the allocation at once instead of
  // prolonging it.
  EXPECT_EQ(0u, m.GetUInt32(STUN_ATTR_LIFETIME)->value());
  EXPECT_TRUE(LastSentHasValidIntegrity());
  EXPECT_EQ(-1, client_.SendTo("x", 1, SocketAddress("10.0.0.9", 7000)));
}

TEST_F(TurnClientTest, FollowsAlternateServerOnceAndRefusesLoops) {
  client_.Start();
  StunMessage first = LastSent();
  SocketAddress alternate("10.0.0.7", 3479);
  auto redirect = [&](const StunMessage& req, const SocketAddress& to) {
    std::vector<std::unique_ptr<StunAttribute>> attrs;
    attrs.push_back(std::make_unique<StunErrorCodeAttribute>(300, "Try Alternate"));
    attrs.push_back(std::make_unique<StunAddressAttribute>(STUN_ATTR_ALTERNATE_SERVER, to));
    Reply(req, TURN_ALLOCATE_ERROR_RESPONSE, std::move(attrs), "");
  };
  redirect(first, alternate);
  // Read after the redirect was injected, so the one extra packet is what the queued switch sends.
  size_t before = socket_->sent.size();
  thread_.ProcessMessages(0);  // the switch happens from the queue
  ASSERT_EQ(before + 1, socket_->sent.size());
  EXPECT_EQ(alternate, socket_->sent.back().second);
  StunMessage second;
  ASSERT_TRUE(second.Read(socket_->sent.back().first));
  EXPECT_EQ(TURN_ALLOCATE_REQUEST, second.type());
  EXPECT_EQ(nullptr, second.GetAttribute(STUN_ATTR_USERNAME));  // a new server: a new handshake

  // The old server is not listened to any more.
  ReplyError(first, STUN_ERROR_UNAUTHORIZED, "old");
  EXPECT_EQ(before + 1, socket_->sent.size());

  // The alternate sends us back: that is a loop, and the allocation fails.
  StunMessage resp;
  // Built by hand because Reply injects from server_, and this answer has to come from the
  // alternate.
  resp.SetType(TURN_ALLOCATE_ERROR_RESPONSE);
  resp.SetTransactionID(second.transaction_id());
  resp.AddAttribute(std::make_unique<StunErrorCodeAttribute>(300, "Try Alternate"));
  resp.AddAttribute(std::make_unique<StunAddressAttribute>(STUN_ATTR_ALTERNATE_SERVER, server_));
  socket_->Inject(resp.ToBytes(), alternate);
  thread_.ProcessMessages(0);
  EXPECT_EQ((std::vector<int>{300}), errors_);
}

TEST(TurnClientStreamTest, WaitsForTheConnectionAndFailsWhenItDrops) {
  talk_base::ScopedFakeClock clock;
  talk_base::AutoThread thread;
  FakeSocket* socket = new FakeSocket();
  socket->state = talk_base::AsyncPacketSocket::STATE_CONNECTING;
  TurnClient client(&thread, socket, ProtocolAddress(SocketAddress("10.0.0.1", 443), PROTO_TCP),
                    RelayCredentials(kUser, kPassword));
  std::vector<int> errors;
  struct Sink : public sigslot::has_slots<> {
    std::vector<int>* errors;
    void OnError(TurnClient*, int code, const std::string&) { errors->push_back(code); }
  } sink;
  sink.errors = &errors;
  client.SignalError.connect(&sink, &Sink::OnError);
  client.Start();
  EXPECT_EQ(TurnClient::STATE_CONNECTING, client.state());
  EXPECT_TRUE(socket->sent.empty());
  socket->state = talk_base::AsyncPacketSocket::STATE_CONNECTED;
  // Changing the state alone tells the client nothing; the signal makes it send the Allocate held
  // back until now.
  socket->SignalConnect(socket);
  ASSERT_EQ(1u, socket->sent.size());
  // Over a stream nothing is sent twice: the transport is reliable.
  for (int i = 0; i < 300; ++i) {
    // 300 steps make 30 s. Over UDP that would give six sends, at 0, 0.5, 1.5, 3.5, 7.5 and 15.5
    // s, and it stays below the 39.5 s timeout, which would add an error of its own.
    clock.AdvanceTimeMillis(100);
    thread.ProcessMessages(0);
  }
  EXPECT_EQ(1u, socket->sent.size());
  socket->SignalClose(socket, 0);
  EXPECT_EQ((std::vector<int>{TurnClient::kErrorTransport}), errors);
}

// Server packets mutated at random must never upset the client.
TEST_F(TurnClientTest, CorruptedServerPacketsAreHarmless) {
  Allocate();
  SocketAddress peer("10.0.0.9", 7000);
  client_.CreatePermission(peer);
  ReplySuccess(LastSent());
  // Left unanswered, so that the response seed below matches a transaction still open.
  client_.BindChannel(peer);
  StunMessage bind = LastSent();

  std::vector<std::string> seeds;
  StunMessage data;
  data.SetType(TURN_DATA_INDICATION);
  data.GenerateTransactionID();
  data.AddAttribute(std::make_unique<StunXorAddressAttribute>(STUN_ATTR_XOR_PEER_ADDRESS, peer));
  data.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_DATA, "payload"));
  seeds.push_back(data.ToBytes());
  const uint8_t bytes[] = {1, 2, 3};
  std::vector<uint8_t> cd = EncodeChannelData(0x4000, bytes, 3, false);
  seeds.emplace_back(cd.begin(), cd.end());
  StunMessage resp = MakeStunResponse(bind, SocketAddress(), key_);
  seeds.push_back(resp.ToBytes());

  // A fixed start makes the sequence the same in each run, so a failure can be repeated.
  uint32_t state = 12345;
  for (int i = 0; i < 20000; ++i) {
    state = state * 1664525u + 1013904223u;
    std::string t = seeds[state % seeds.size()];
    for (int e = 0; e < 3; ++e) {
      state = state * 1664525u + 1013904223u;
      // A truncation to zero bytes is possible in the step before, and the modulo by size below
      // would then divide by zero.
      if (t.empty()) break;
      t[(state >> 8) % t.size()] = static_cast<char>(state >> 24);
      // Taken about one time in eight. The new length runs from 0 to the current size, so this
      // shortens or keeps the packet and does not extend it.
      if ((state & 7) == 0) t.resize((state >> 4) % (t.size() + 1));
    }
    socket_->Inject(t, server_);
  }
  // Neither a mutated bind response nor a broken frame may move the client out of its ready state.
  // Time stands still in the loop, so no timer plays a part.
  EXPECT_EQ(TurnClient::STATE_READY, client_.state());
}

}  // namespace
// The client lives on its network thread; a call from any other thread is a
// fault the thread check turns into an abort with the place it came from,
// in the builds that carry the checks (the sanitizer builds).
TEST_F(TurnClientTest, CallFromAnotherThreadFiresTheThreadCheck) {
  // Without the checks there is no abort to test. On a CI run that counts as a failure, so a
  // wrongly configured build shows up; elsewhere the test is skipped.
  if (!talk_base::ThreadChecksEnabled()) {
    const char* ci = std::getenv("CI");
    if (ci && std::string(ci) == "true")
      FAIL() << "the test build must carry the thread checks (CORVANE_THREAD_CHECKS)";
    GTEST_SKIP() << "thread checks not built in";
  }
  // This style runs the test again from the start in a new process, rather than forking one that
  // may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::thread other([this] { client_.SendTo("x", 1, SocketAddress("10.0.0.9", 5000)); });
        other.join();
      },
      "turnclient.cc:[0-9]+: thread check failed: called on a thread the kit did not start");
  // On its own thread the same call is fine (refused: nothing allocated).
  EXPECT_LT(client_.SendTo("x", 1, SocketAddress("10.0.0.9", 5000)), 0);
}

}  // namespace cricket
