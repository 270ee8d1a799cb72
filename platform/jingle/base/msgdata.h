// Payloads of posted and sent calls.
//
// An object that lives on a message-queue thread turns a call from another
// thread into a message whose payload carries the call's arguments:
//
//   posted:  thread->Post(this, MSG_FOO, new MsgData<std::string, int>(true, s, n));
//   sent:    MsgDataWithResult<bool, int> d(false, n);
//            thread->Send(this, MSG_BAR, &d);   // d.result is ready here
//
// The handler reads p1, p2, ... in parameter order and, after handling,
// calls ReleaseMsgData(msg->pdata): a payload built with the release flag set
// (every posted one) is deleted there, exactly once; a payload with the flag
// clear (every sent one, which lives on the sender's stack) is left alone.
// Destroying a payload destroys its member values only; objects the members
// point to are never deleted by it.
#ifndef KIT_BASE_MSGDATA_H_
#define KIT_BASE_MSGDATA_H_

#include "base/messagequeue.h"

namespace talk_base {

// Marks an unused parameter position.
struct null_type {
  bool operator==(const null_type&) const { return true; }
};

class MsgDataBase : public MessageData {
 public:
  explicit MsgDataBase(bool release) : release(release) {}
  // Set: the handler deletes the payload after handling it. Clear: the
  // payload belongs to the sender.
  const bool release;
};

template <class T1 = null_type, class T2 = null_type, class T3 = null_type,
          class T4 = null_type, class T5 = null_type, class T6 = null_type,
          class T7 = null_type, class T8 = null_type, class T9 = null_type,
          class T10 = null_type>
class MsgData : public MsgDataBase {
 public:
  // The arguments after the flag are copied in parameter order; positions
  // left out must be null_type ones.
  explicit MsgData(bool release, const T1& a1 = T1(), const T2& a2 = T2(), const T3& a3 = T3(),
                   const T4& a4 = T4(), const T5& a5 = T5(), const T6& a6 = T6(),
                   const T7& a7 = T7(), const T8& a8 = T8(), const T9& a9 = T9(),
                   const T10& a10 = T10())
      : MsgDataBase(release),
        p1(a1), p2(a2), p3(a3), p4(a4), p5(a5), p6(a6), p7(a7), p8(a8), p9(a9), p10(a10) {}

  T1 p1;
  T2 p2;
  T3 p3;
  T4 p4;
  T5 p5;
  T6 p6;
  T7 p7;
  T8 p8;
  T9 p9;
  T10 p10;
};

template <class R, class T1 = null_type, class T2 = null_type, class T3 = null_type,
          class T4 = null_type, class T5 = null_type, class T6 = null_type,
          class T7 = null_type, class T8 = null_type, class T9 = null_type>
class MsgDataWithResult : public MsgDataBase {
 public:
  explicit MsgDataWithResult(bool release, const T1& a1 = T1(), const T2& a2 = T2(),
                             const T3& a3 = T3(), const T4& a4 = T4(), const T5& a5 = T5(),
                             const T6& a6 = T6(), const T7& a7 = T7(), const T8& a8 = T8(),
                             const T9& a9 = T9())
      : MsgDataBase(release),
        p1(a1), p2(a2), p3(a3), p4(a4), p5(a5), p6(a6), p7(a7), p8(a8), p9(a9), result() {}

  T1 p1;
  T2 p2;
  T3 p3;
  T4 p4;
  T5 p5;
  T6 p6;
  T7 p7;
  T8 p8;
  T9 p9;
  // Written by the handler, read by the sender once Send has returned.
  R result;
};

// Deletes `data` when it is a MsgData/MsgDataWithResult with its release flag
// set. Other payloads are left to their handler. Returns true if deleted.
inline bool ReleaseMsgData(MessageData* data) {
  MsgDataBase* d = dynamic_cast<MsgDataBase*>(data);
  if (!d || !d->release)
    return false;
  delete d;
  return true;
}

}  // namespace talk_base

#endif  // KIT_BASE_MSGDATA_H_
