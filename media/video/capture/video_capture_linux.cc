/*
 * Finds cameras by scanning the V4L2 device nodes and streams pictures from one of them through
 * memory-mapped kernel buffers. A device is recognised by comparing what the node reports with the
 * caller's id; the module keeps only the node number and opens the node again when it starts.
 * Starting follows a fixed order of format, rate, buffers, thread and stream-on, and stopping
 * turns the stream off before it unmaps, closes and joins. Both sides share the descriptor, the
 * buffers and the thread pointer under one lock, and a null thread pointer is what ends the
 * capture loop.
 */
#include "capture/video_capture_linux.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/timeutils.h"
#include "capture/mjpeg_decoder.h"
#include "system_wrappers/thread_factory.h"

namespace webrtc {

namespace {

struct ProbeSize {
  uint32_t width, height;
};
// The sizes a camera is asked about, in order.
constexpr ProbeSize kProbeSizes[] = {
    {128, 96},   {160, 120},  {176, 144}, {320, 240},  {352, 288},   {640, 480},   {704, 576},
    {800, 600},  {960, 720},  {1280, 720}, {1024, 768}, {1440, 1080}, {1920, 1080},
};
// The pixel formats, in order, with the raw type their capabilities carry.
struct ProbeFormat {
  uint32_t fourcc;
  int32_t rawType;
};
constexpr ProbeFormat kProbeFormats[] = {{V4L2_PIX_FMT_YUV420, kRawUnknown}, {V4L2_PIX_FMT_YUYV, kRawYUY2}};

constexpr uint32_t kFallbackWidth = 640;
constexpr uint32_t kFallbackHeight = 480;
// Pause after the device reports an error or hang-up, so an unplugged
// camera does not spin the capture thread.
constexpr int kErrorPauseMs = 100;

int OpenNode(int index, int flags) {
  char path[32];
  std::snprintf(path, sizeof(path), "/dev/video%d", index);
  return open(path, flags);
}

// Repeats a call that a signal interrupted, so EINTR is not taken for a device failure. On other
// failures errno is left as the call set it, and CaptureProcess reads it to tell ENODEV apart.
int Ioctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = ioctl(fd, request, arg);
  } while (r < 0 && errno == EINTR);
  return r;
}

bool QueryCap(int fd, v4l2_capability* cap) {
  std::memset(cap, 0, sizeof(*cap));
  return Ioctl(fd, VIDIOC_QUERYCAP, cap) == 0;
}

// The kernel's fixed-size strings need not end in a NUL.
size_t FieldLength(const uint8_t* field, size_t size) {
  return strnlen(reinterpret_cast<const char*>(field), size);
}

// The id may be a leading part of the bus information: "usb-1" matches a device on "usb-1.2". A
// device without bus information does not match, while an empty id matches any device that has
// some.
bool BusStartsWith(const v4l2_capability& cap, const char* id) {
  const size_t busLen = FieldLength(cap.bus_info, sizeof(cap.bus_info));
  const size_t idLen = std::strlen(id);
  return busLen != 0 && busLen >= idLen && std::memcmp(cap.bus_info, id, idLen) == 0;
}

// Copies a kernel string into a caller's buffer that must also hold the
// terminator.
bool CopyField(const uint8_t* field, size_t size, char* out, uint32_t outLen) {
  const size_t len = FieldLength(field, size);
  if (out == nullptr || len >= outLen) return false;
  std::memset(out, 0, outLen);
  std::memcpy(out, field, len);
  return true;
}

// Turns the seconds-per-frame fraction into whole frames per second, rounding down: 1/30 gives 30
// and 1001/30000 gives 29. A zero numerator gives 0, which StartCapture counts as slower than 15.
uint32_t Rate(const v4l2_streamparm& parm) {
  const v4l2_fract& t = parm.parm.capture.timeperframe;
  return t.numerator ? t.denominator / t.numerator : 0;
}

// Bytes of one raw picture the module converts, or 0 for MJPEG.
size_t RawPictureBytes(int32_t rawType, uint32_t w, uint32_t h) {
  if (rawType == kRawMJPEG) return 0;
  // YUY2 packs two pixels into four bytes, so an odd width is rounded up to a pair: 640x480 takes
  // 320 * 4 * 480 = 614400 bytes, and a width of 5 takes 12 per row.
  if (rawType == kRawYUY2) return static_cast<size_t>((w + 1) / 2) * 4 * h;
  return CalcBufferSize(kVideoI420, w, h);
}

}  // namespace

uint32_t DeviceInfoLinux::GetNumberOfDevices() {
  uint32_t count = 0;
  for (int i = 0; i < kMaxNodes; ++i) {
    const int fd = OpenNode(i, O_RDONLY);
    if (fd < 0) continue;
    close(fd);
    ++count;
  }
  return count;
}

int32_t DeviceInfoLinux::GetDeviceUniqueId(uint32_t index, char* name, uint32_t nameLen, char* uniqueId,
                                           uint32_t uniqueIdLen) {
  uint32_t seen = 0;
  for (int i = 0; i < kMaxNodes; ++i) {
    const int fd = OpenNode(i, O_RDONLY);
    if (fd < 0) continue;
    // The index counts nodes that open, not node numbers: with only /dev/video0 and /dev/video2
    // present, index 1 is /dev/video2.
    if (seen++ != index) {
      close(fd);
      continue;
    }
    v4l2_capability cap;
    const bool ok = QueryCap(fd, &cap);
    close(fd);
    if (!ok || !CopyField(cap.card, sizeof(cap.card), name, nameLen)) return -1;
    if (FieldLength(cap.bus_info, sizeof(cap.bus_info)) == 0) return 0;
    return CopyField(cap.bus_info, sizeof(cap.bus_info), uniqueId, uniqueIdLen) ? 0 : -1;
  }
  return -1;
}

int32_t DeviceInfoLinux::CreateCapabilityMap(const char* uniqueId, std::vector<VideoCaptureCapability>& list) {
  const size_t idLen = std::strlen(uniqueId);
  if (idLen > kMaxUniqueIdLength) return -1;
  for (int i = 0; i < kMaxNodes; ++i) {
    const int fd = OpenNode(i, O_RDONLY);
    if (fd < 0) continue;
    v4l2_capability cap;
    bool match = false;
    if (QueryCap(fd, &cap)) {
      const size_t cardLen = FieldLength(cap.card, sizeof(cap.card));
      // With bus information the id must be a leading part of it. Without any, GetDeviceUniqueId
      // hands out no id, so the card name is compared instead, and there the id may be longer than
      // the name.
      match = FieldLength(cap.bus_info, sizeof(cap.bus_info)) != 0
                  ? BusStartsWith(cap, uniqueId)
                  : cardLen <= idLen && std::memcmp(cap.card, uniqueId, cardLen) == 0;
    }
    if (!match) {
      close(fd);
      continue;
    }
    for (const ProbeFormat& format : kProbeFormats) {
      for (const ProbeSize& size : kProbeSizes) {
        v4l2_format f;
        std::memset(&f, 0, sizeof(f));
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        f.fmt.pix.width = size.width;
        f.fmt.pix.height = size.height;
        f.fmt.pix.pixelformat = format.fourcc;
        f.fmt.pix.field = V4L2_FIELD_ANY;
        // VIDIOC_TRY_FMT changes nothing on the device but may adjust the request to what the
        // driver can do, so a size is listed only when it comes back unchanged. A camera that
        // answers 640x480 when asked for 960x720 gets no entry for the latter.
        if (Ioctl(fd, VIDIOC_TRY_FMT, &f) != 0 || f.fmt.pix.width != size.width ||
            f.fmt.pix.height != size.height) {
          continue;
        }
        VideoCaptureCapability c;
        c.width = static_cast<int32_t>(size.width);
        c.height = static_cast<int32_t>(size.height);
        c.maxFPS = size.width < 800 ? 30 : 15;
        c.rawType = format.rawType;
        list.push_back(c);
      }
    }
    close(fd);
    return 0;
  }
  return -1;
}

VideoCaptureModuleV4L2::VideoCaptureModuleV4L2(int32_t id) : id_(id) {}

// Stopping here ends the thread while the object is still whole, since the thread calls back into
// it through a raw pointer.
VideoCaptureModuleV4L2::~VideoCaptureModuleV4L2() { StopCapture(); }

int32_t VideoCaptureModuleV4L2::InitCapture(const char* uniqueId) {
  for (int i = 0; i < DeviceInfoLinux::kMaxNodes; ++i) {
    const int fd = OpenNode(i, O_RDONLY);
    if (fd < 0) continue;
    v4l2_capability cap;
    const bool match = QueryCap(fd, &cap) && BusStartsWith(cap, uniqueId);
    close(fd);
    if (match) {
      deviceIndex_ = i;
      return 0;
    }
  }
  return -1;
}

int32_t VideoCaptureModuleV4L2::StartCapture(const VideoCaptureCapability& capability) {
  if (capturing_) {
    if (capability.width == width_ && capability.height == height_) return 0;
    StopCapture();
  }
  std::unique_ptr<ThreadWrapper> failedThread;
  int32_t result = -1;
  {
    talk_base::CritScope cs(&lock_);
    if (deviceIndex_ < 0) return -1;
    // Non-blocking, so that a dequeue with no filled buffer returns at once rather than waiting
    // with the lock held.
    fd_ = OpenNode(deviceIndex_, O_RDWR | O_NONBLOCK);
    if (fd_ < 0) return -1;
    // Undoes a partial start from any later step: with no buffers mapped yet, the unmapping loop
    // runs zero times.
    auto fail = [&] {
      DeAllocateVideoBuffers();
      close(fd_);
      fd_ = -1;
      return -1;
    };
    v4l2_format f;
    bool tried = false;
    for (uint32_t fourcc : {V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_YUYV}) {
      std::memset(&f, 0, sizeof(f));
      f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      f.fmt.pix.width = static_cast<uint32_t>(std::max(capability.width, 0));
      f.fmt.pix.height = static_cast<uint32_t>(std::max(capability.height, 0));
      f.fmt.pix.pixelformat = fourcc;
      f.fmt.pix.field = V4L2_FIELD_ANY;
      if (Ioctl(fd_, VIDIOC_TRY_FMT, &f) == 0) {
        tried = true;
        break;
      }
    }
    if (!tried) return fail();
    // Read from the driver's answer, not from the format asked for, because the driver may
    // substitute another one; that is how a camera ends up in the MJPEG path.
    rawType_ = f.fmt.pix.pixelformat == V4L2_PIX_FMT_MJPEG ? kRawMJPEG
               : f.fmt.pix.pixelformat == V4L2_PIX_FMT_YUYV ? kRawYUY2
                                                            : kRawI420;
    if (Ioctl(fd_, VIDIOC_S_FMT, &f) != 0) return fail();
    width_ = static_cast<int32_t>(f.fmt.pix.width);
    height_ = static_cast<int32_t>(f.fmt.pix.height);

    v4l2_streamparm parm;
    std::memset(&parm, 0, sizeof(parm));
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(fd_, VIDIOC_G_PARM, &parm) == 0) {
      // For example, 1280x720 at 10 fps with 30 requested falls back, while a request for 10 keeps
      // the large size. If the fallback is refused, the large mode's size stays in force.
      if (capability.maxFPS > 14 && width_ > 799 && Rate(parm) < 15) {
        // A large mode too slow for the request: take VGA instead.
        v4l2_format vga = f;
        vga.fmt.pix.width = kFallbackWidth;
        vga.fmt.pix.height = kFallbackHeight;
        if (Ioctl(fd_, VIDIOC_S_FMT, &vga) == 0) {
          width_ = static_cast<int32_t>(vga.fmt.pix.width);
          height_ = static_cast<int32_t>(vga.fmt.pix.height);
        }
        std::memset(&parm, 0, sizeof(parm));
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Ioctl(fd_, VIDIOC_G_PARM, &parm);
      }
      // The rate is only ever lowered.
      if ((parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) && capability.maxFPS > 0 &&
          Rate(parm) > static_cast<uint32_t>(capability.maxFPS)) {
        parm.parm.capture.timeperframe.numerator = 1;
        parm.parm.capture.timeperframe.denominator = static_cast<uint32_t>(capability.maxFPS);
        Ioctl(fd_, VIDIOC_S_PARM, &parm);
      }
    }
    if (!AllocateVideoBuffers()) return fail();
    if (!thread_) {
      // The new thread's first iteration waits for the lock held here, so it finds either the
      // stream already on or thread_ already null.
      thread_.reset(CreateWebrtcThread(CaptureThread, this, "v.cap.camera"));
      if (!thread_ || !thread_->Start()) {
        thread_.reset();
        return fail();
      }
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(fd_, VIDIOC_STREAMON, &type) == 0) {
      capturing_ = true;
      lost_ = false;
      result = 0;
    } else {
      // The thread is joined outside the lock, which its loop takes.
      thread_->SetNotAlive();
      failedThread = std::move(thread_);
      fail();
    }
  }
  if (failedThread) failedThread->Stop();
  return result;
}

int32_t VideoCaptureModuleV4L2::StopCapture() {
  if (thread_) thread_->SetNotAlive();
  std::unique_ptr<ThreadWrapper> thread;
  {
    // Can wait for the current iteration to finish, which may spend up to kPollTimeoutMs in poll.
    // Must not be called on the capture thread, which is joined below.
    talk_base::CritScope cs(&lock_);
    if (!capturing_) return 0;
    capturing_ = false;
    thread = std::move(thread_);
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Stream-off makes the driver give up its queued buffers, so none is being filled when the
    // mappings go.
    Ioctl(fd_, VIDIOC_STREAMOFF, &type);
    DeAllocateVideoBuffers();
    close(fd_);
    fd_ = -1;
  }
  // Joined outside the lock: the thread's next iteration takes the lock,
  // finds no thread object and ends.
  if (thread) thread->Stop();
  return 0;
}

bool VideoCaptureModuleV4L2::AllocateVideoBuffers() {
  v4l2_requestbuffers req;
  std::memset(&req, 0, sizeof(req));
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  req.count = kMaxBuffers;
  if (Ioctl(fd_, VIDIOC_REQBUFS, &req) != 0 || req.count == 0) return false;
  const int count = std::min<int>(static_cast<int>(req.count), kMaxBuffers);
  for (int i = 0; i < count; ++i) {
    v4l2_buffer b;
    std::memset(&b, 0, sizeof(b));
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    b.index = static_cast<uint32_t>(i);
    if (Ioctl(fd_, VIDIOC_QUERYBUF, &b) != 0) return false;
    void* p = mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, b.m.offset);
    if (p == MAP_FAILED) return false;
    buffers_[i].start = p;
    buffers_[i].length = b.length;
    // Counted before queueing, so that a failed VIDIOC_QBUF still leaves this mapping to
    // DeAllocateVideoBuffers.
    bufferCount_ = i + 1;
    if (Ioctl(fd_, VIDIOC_QBUF, &b) != 0) return false;
  }
  return true;
}

void VideoCaptureModuleV4L2::DeAllocateVideoBuffers() {
  for (int i = 0; i < bufferCount_; ++i) {
    if (buffers_[i].start) munmap(buffers_[i].start, buffers_[i].length);
    buffers_[i] = Buffer();
  }
  bufferCount_ = 0;
  std::vector<uint8_t>().swap(converted_);
}

bool VideoCaptureModuleV4L2::CaptureThread(void* obj) { return static_cast<VideoCaptureModuleV4L2*>(obj)->CaptureProcess(); }

// One pass of the capture loop: true asks for another, false ends the thread. Frames are delivered
// with the lock held, as their data lies in a mapped buffer or in converted_, both of which a stop
// frees.
bool VideoCaptureModuleV4L2::CaptureProcess() {
  lock_.Enter();
  if (!thread_) {
    lock_.Leave();
    return false;
  }
  pollfd p = {fd_, POLLIN, 0};
  const int r = poll(&p, 1, kPollTimeoutMs);
  if (r < 0) {
    const bool interrupted = errno == EINTR;
    lock_.Leave();
    return interrupted;
  }
  if (r == 0) {
    lock_.Leave();
    return true;
  }
  if (!capturing_) {
    lock_.Leave();
    usleep(0);
    return true;
  }
  v4l2_buffer b;
  std::memset(&b, 0, sizeof(b));
  b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  b.memory = V4L2_MEMORY_MMAP;
  // An error on the node is looked at through a dequeue: only a device that
  // is gone (ENODEV) ends the capture; anything else is waited out.
  const bool nodeError = (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  if (Ioctl(fd_, VIDIOC_DQBUF, &b) != 0) {
    // ENODEV is reported once; an empty queue also lands here, as EAGAIN, and simply leads to
    // another pass.
    const bool gone = errno == ENODEV && !lost_;
    lost_ = lost_ || gone;
    lock_.Leave();
    if (gone) ReportState(kVideoCaptureFailed);
    if (nodeError || lost_) usleep(kErrorPauseMs * 1000);
    return true;
  }
  const uint32_t now = talk_base::Time();
  if (b.index < static_cast<uint32_t>(bufferCount_)) {
    const Buffer& buffer = buffers_[b.index];
    // What the driver filled, never past the mapping.
    const size_t used = b.bytesused ? std::min<size_t>(b.bytesused, buffer.length) : buffer.length;
    const uint8_t* data = static_cast<const uint8_t*>(buffer.start);
    if (rawType_ == kRawMJPEG) {
      HandleMjpeg(data, used, now);
    } else if (used >= RawPictureBytes(rawType_, static_cast<uint32_t>(width_), static_cast<uint32_t>(height_))) {
      VideoCaptureFrameInfo info;
      info.width = static_cast<uint32_t>(width_);
      info.height = static_cast<uint32_t>(height_);
      info.rawType = rawType_;
      info.data = data;
      IncomingCapturedFrame(info, now);
    }
  }
  // Queued again whatever became of the picture, or the driver would soon run out of buffers to
  // fill. It has to come after the processing, which reads the picture from the mapping itself.
  Ioctl(fd_, VIDIOC_QBUF, &b);
  lock_.Leave();
  usleep(0);
  return true;
}

void VideoCaptureModuleV4L2::HandleMjpeg(const uint8_t* data, size_t length, uint32_t captureTimeMs) {
  const uint32_t w = static_cast<uint32_t>(width_), h = static_cast<uint32_t>(height_);
  const uint32_t size = CalcBufferSize(kVideoI420, w, h);
  // Results of 0 and 0xFFFFFFFF are both taken as no usable size, before anything is allocated.
  if (size == 0 || size == 0xFFFFFFFFu) return;
  if (converted_.size() != size) converted_.assign(size, 0);
  // A picture that does not decode is dropped, not replaced by the last one.
  if (!DecodeMjpegToI420(data, length, w, h, converted_.data())) return;
  VideoCaptureFrameInfo info;
  info.width = w;
  info.height = h;
  info.rawType = kRawI420;
  info.data = converted_.data();
  IncomingCapturedFrame(info, captureTimeMs);
}

}  // namespace webrtc
