// The page bridge and the module's view messages against a fake host:
// numbering, the queue before the main instance binds, replies, and several
// threads sending at once.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "corvane/json_readers.h"
#include "corvane/module.h"
#include "platform/ppapi/cpp/instance.h"
#include "platform/ppapi/cpp/var.h"
#include "tests/platform/ppapi/fake_browser.h"

namespace {

// Stands in for the module as the bridge's listener and keeps what arrives, in order. It must be
// replaced as listener before it goes out of scope, because the bridge is given only its address.
struct Recorder : NaclBridgeListener {
  void onNaclBridgeMessage(const json& data, bool expectsReply, std::function<void(json&)> reply) override {
    messages.push_back(data);
    // The answer goes out from inside the handler, so the reply is posted before handleMessage
    // returns. It needs a named variable because the reply function takes a non-const reference.
    if (expectsReply && reply) {
      json answer = {{"muted", false}};
      reply(answer);
    }
  }
  void onNaclBridgeReply(const json& message, int seq) override { replies.emplace_back(seq, message); }
  std::vector<json> messages;
  std::vector<std::pair<int, json>> replies;
};

// An envelope is an array of kind, number and payload. The payload is itself JSON text, so reading
// a field of it takes a second parse.
json envelope(const fake_browser::Posted& p) { return json::parse(p.text); }

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_.reset(static_cast<MyModule*>(pp::CreateModule()));
    ASSERT_TRUE(module_->InternalInit(1, fake_browser::GetInterface));
    fake_browser::clearPosted();
  }
  void TearDown() override {
    // The module goes before the count, so a var it failed to release shows up as a leak. The page
    // instance is a member of the fixture and outlives the module.
    module_.reset();
    EXPECT_EQ(fake_browser::liveVars(), 0u);
  }
  std::unique_ptr<MyModule> module_;
  pp::Instance page_{7};
};

TEST_F(BridgeTest, QueuedMessagesKeepTheirNumbersAndOrder) {
  NaclBridge& bridge = module_->bridge();
  // No instance is bound yet, so these three messages wait in the queue. Each takes its number
  // when it is sent, not when it is posted.
  module_->onResizeDone(voip::PPInstanceType_None);
  bridge.call({{"command", "second"}});
  bridge.callAndWait({{"command", "third"}, {"é", "ü"}});
  EXPECT_EQ(bridge.queuedCount(), 3u);
  EXPECT_TRUE(fake_browser::posted().empty());

  // Binding an instance posts the waiting messages in order and empties the queue.
  bridge.setPPInstance(&page_);
  auto posted = fake_browser::posted();
  ASSERT_EQ(posted.size(), 3u);
  // The leading element is the kind: 0 for a plain call, 1 for a call that waits for an answer
  // and, in the replies test, 2 for a reply.
  EXPECT_EQ(posted[0].text, R"([0,1,"{\"command\":\"voip_resizeDone\",\"type\":0}"])");
  EXPECT_EQ(posted[1].text, R"([0,2,"{\"command\":\"second\"}"])");
  EXPECT_EQ(posted[2].text, "[1,3,\"{\\\"command\\\":\\\"third\\\",\\\"\xc3\xa9\\\":\\\"\xc3\xbc\\\"}\"]");
  EXPECT_EQ(posted[0].instance, 7);
  EXPECT_EQ(bridge.queuedCount(), 0u);

  bridge.unsetPPInstance();
  bridge.call({{"command", "later"}});
  EXPECT_EQ(fake_browser::posted().size(), 3u);
  EXPECT_EQ(bridge.queuedCount(), 1u);
}

TEST_F(BridgeTest, NumbersWrapAfter65536) {
  NaclBridge& bridge = module_->bridge();
  // A fresh bridge starts at 1, so the loop uses up 1 to 65535. The next number is 65536, and only
  // after that does the count return to 0.
  for (int i = 1; i <= 65535; ++i) bridge._getNextSeqNumber();
  EXPECT_EQ(bridge._getNextSeqNumber(), 65536);
  EXPECT_EQ(bridge._getNextSeqNumber(), 0);
  EXPECT_EQ(bridge._getNextSeqNumber(), 1);
}

TEST_F(BridgeTest, RepliesReuseTheRequestNumber) {
  Recorder recorder;
  NaclBridge& bridge = module_->bridge();
  bridge.setListener(&recorder);
  bridge.setPPInstance(&page_);
  bridge.handleMessage(pp::Var(R"([1,7,"{\"command\":\"voip_isMicMuted\"}"])"));
  bridge.handleMessage(pp::Var(R"([2,65536,"{\"ok\":true}"])"));
  // A fractional number and extra elements after the payload do not stop the message: it still
  // reaches the listener as the second entry.
  bridge.handleMessage(pp::Var(R"([0,8.99,"{\"command\":\"x\"}",1,2])"));
  bridge.call({{"command", "next"}});

  auto posted = fake_browser::posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].text, R"([2,7,"{\"muted\":false}"])");
  EXPECT_EQ(envelope(posted[1])[1], 1);  // the reply took no number
  ASSERT_EQ(recorder.replies.size(), 1u);
  EXPECT_EQ(recorder.replies[0].first, 65536);
  ASSERT_EQ(recorder.messages.size(), 2u);
  EXPECT_EQ(recorder.messages[1], json({{"command", "x"}}));
  // The recorder dies at the end of this test, before TearDown destroys the module, so the module
  // is put back as listener.
  bridge.setListener(module_.get());
}

TEST_F(BridgeTest, TextThatIsNotUtf8IsRefusedAndNothingIsQueued) {
  NaclBridge& bridge = module_->bridge();
  // The JSON writer throws on a byte that cannot occur in UTF-8, and this has to happen before the
  // message enters the queue. The second case, a lead byte without its continuation, must fail the
  // same way with an instance bound.
  EXPECT_THROW(bridge.call({{"name", "bad \xff byte"}}), json::type_error);
  EXPECT_EQ(bridge.queuedCount(), 0u);
  bridge.setPPInstance(&page_);
  EXPECT_THROW(bridge.call({{"name", "\xc3"}}), json::type_error);
  EXPECT_TRUE(fake_browser::posted().empty());
}

TEST_F(BridgeTest, ViewCountNeverGoesNegative) {
  module_->bridge().setPPInstance(&page_);
  // Removing a view when there is none leaves the count at 0 but still sends the message. The
  // counts then run 0, 1, 2, 1.
  module_->onRemoveView(voip::PPInstanceType_Main);
  module_->onAddView(voip::PPInstanceType_Main);
  module_->onAddView(voip::PPInstanceType_Secondary);
  module_->onRemoveView(voip::PPInstanceType_Secondary);
  std::vector<json> payloads;
  for (auto& p : fake_browser::posted()) payloads.push_back(json::parse(envelope(p)[2].get<std::string>()));
  EXPECT_EQ(payloads, (std::vector<json>{
                          {{"command", "voip_viewRemoved"}, {"type", 1}, {"views", 0}},
                          {{"command", "voip_viewAdded"}, {"type", 1}, {"views", 1}},
                          {{"command", "voip_viewAdded"}, {"type", 2}, {"views", 2}},
                          {{"command", "voip_viewRemoved"}, {"type", 2}, {"views", 1}},
                      }));
}

// Draw threads and the engine's callback thread send while the main
// instance binds: every message arrives once, none is lost in the queue.
TEST_F(BridgeTest, ConcurrentSendersLoseNothing) {
  NaclBridge& bridge = module_->bridge();
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&bridge, t] {
      for (int i = 0; i < 500; ++i) bridge.call({{"t", t}, {"i", i}});
    });
  // Binding happens while the four threads are sending, so some messages may pass through the
  // queue and others go straight out. How they divide depends on scheduling, so only the total and
  // the numbers are checked.
  bridge.setPPInstance(&page_);
  for (auto& s : senders) s.join();
  auto posted = fake_browser::posted();
  ASSERT_EQ(posted.size(), 2000u);
  std::set<int> numbers;
  for (auto& p : posted) numbers.insert(envelope(p)[1].get<int>());
  // 2000 distinct numbers with lowest 1 and highest 2000 leave no room for a gap or a duplicate.
  EXPECT_EQ(numbers.size(), 2000u);
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), 2000);
}

TEST(JsonReaders, ForgivingConversions) {
  json o = json::parse(R"({"s":"text","i":42,"neg":-7,"f":2.5,"whole":3.0,"big":1e300,"t":true,"n":null,
                           "a":[1],"o":{"x":1},"u":18446744073709551615})");
  // Fractions are cut (2.5 gives 2), values too large for int64_t stop at INT64_MAX, and types
  // that do not fit give an empty string or 0. Only a JSON true reads as true; 42 does not.
  struct Case {
    const char* key;
    std::string asString;
    int64_t asLong;
    bool asBool;
  } cases[] = {
      {"s", "text", 0, false},          {"i", "42", 42, false},
      {"neg", "-7", -7, false},         {"f", "2.500000", 2, false},
      {"whole", "3", 3, false},         {"big", "1" + std::string(300, '0'), INT64_MAX, false},
      {"t", "true", 0, true},           {"n", "", 0, false},
      {"a", "", 0, false},              {"o", "", 0, false},
      {"u", "18446744073709551615", INT64_MAX, false}, {"missing", "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // 1e300 prints all its digits; the first 17 are exact.
    EXPECT_EQ(jsonGetString(o, c.key).substr(0, 17), c.asString.substr(0, 17));
    // The length check covers the digits the comparison above leaves out: 1e300 must print as 301
    // characters.
    EXPECT_EQ(jsonGetString(o, c.key).size(), c.asString.size());
    EXPECT_EQ(jsonGetLong(o, c.key), c.asLong);
    EXPECT_EQ(jsonGetBool(o, c.key), c.asBool);
  }
  EXPECT_EQ(jsonGetDouble(o, "f"), 2.5);
  // A key holding null counts as present, although the readers return the same empty values for it
  // as for a missing key.
  EXPECT_TRUE(jsonExists(o, "n"));
  EXPECT_FALSE(jsonExists(json::array({1}), "s"));
  EXPECT_EQ(jsonGetString(json::array({1}), "s"), "");
}

}  // namespace
