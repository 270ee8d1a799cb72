// What the signalling family tests share: a connection that records what a
// writer sends, and a record list that frees what a reader appends.
#ifndef TESTS_SIGNALLING_PROTOCOL_TEST_SUPPORT_H_
#define TESTS_SIGNALLING_PROTOCOL_TEST_SUPPORT_H_

#include <iterator>
#include <string>
#include <vector>

#include "signalling/protocol_rw.h"

namespace voip2_test {

using voip2::ProtocolReaderResult;

struct Sent {
  std::string account, peer, guid, bytes;
  int kind;
  bool last;
};

class FakeConnection : public voip2::VoipConnectionInt {
 public:
  void SendVoipMsgInt(const std::string& account, const std::string& peer, const im::SessionGuid& guid,
                      voip2::VoipOutgoingMsg type, const char* data, unsigned length, bool lastMsg) override {
    sent.push_back({account, peer, guid.ToString(), data ? std::string(data, length) : std::string(),
                    static_cast<int>(type), lastMsg});
  }
  std::vector<Sent> sent;
};

class Records {
 public:
  ~Records() {
    for (ProtocolReaderResult* r : list) delete r;
  }
  bool Read(const std::string& text, int account = voip2::AccountType_Native, int kind = 30,
            const char* extra = nullptr) {
    return voip2::ProtocolReader::Read_Message(account, kind, text.data(), static_cast<unsigned>(text.size()),
                                               extra, list, session);
  }
  const ProtocolReaderResult& operator[](size_t i) const { return **std::next(list.begin(), i); }
  size_t size() const { return list.size(); }
  voip2::ProtocolReaderResults list;
  std::string session;
};

}  // namespace voip2_test

#endif  // TESTS_SIGNALLING_PROTOCOL_TEST_SUPPORT_H_
