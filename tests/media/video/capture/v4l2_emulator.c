// A V4L2 camera emulator, preloaded into a test program (LD_PRELOAD). It
// answers libc's open/open64/close/ioctl/mmap/mmap64 for the /dev/videoN
// nodes its configuration names and passes every other call through. Each
// open node is a timer descriptor, so poll works: the timer runs at the
// current format's rate while streaming, and a dequeue takes one expiry
// (blocking or EAGAIN, as the node was opened).
//
// Configuration: the file named by V4L2EMU_CONFIG, one statement a line:
//   node N                      starts node /dev/videoN
//   card TEXT / bus TEXT        its card name and bus information
//   format FOURCC WxH FPS FILE  a mode; FILE holds raw frames (YUYV, YU12) or
//                               concatenated JPEG pictures (MJPG)
//   buffers N                   grant N buffers whatever is asked
//   refuse                      TRY_FMT/S_FMT of a format not offered fail
//                               (otherwise the first format answers)
//   fail streamon | fail dqbuf  those requests fail with EIO
//   corrupt K                   the K-th frame served (from 0) is damaged
//   barcode                     stamps the frame number into raw frames
//   stamp-base N                frame numbers (stamped and logged) count
//                               from N: cameras of one run kept apart
//   present FILE                the node exists only while FILE does (a
//                               camera plugged in or out by the test; an
//                               open node unplugged fails DQBUF with ENODEV)
//   log FILE                    one line per request and per frame served
// Frames are served in file order, looping.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

// Fixed table sizes. Because the tables never move, pointers into them, such as open_node's node
// and mode, stay valid for the life of the process.
#define MAX_NODES 8
#define MAX_MODES 32
#define MAX_BUFFERS 32
#define MAX_OPEN 16

// One offered picture format with its frames held in memory. Raw modes use only bytes and count,
// as each frame has the same size; JPEG pictures vary in length and need offsets and lengths as
// well.
struct mode {
  uint32_t fourcc;
  uint32_t width, height, fps;
  char file[512];
  // JPEG pictures: offsets and sizes inside the file's bytes.
  uint8_t* bytes;
  size_t size;
  size_t* offsets;
  size_t* lengths;
  // Number of whole frames in bytes. Zero when the file could not be read, in which case dequeue
  // hands out buffers with bytesused 0.
  size_t count;
};

// The configured side of a camera. load_config fills it and the rest of the code only reads it;
// whatever changes while streaming lives in open_node, so two opens of one node run independently.
struct node {
  int index;
  char card[32];
  char bus[32];
  struct mode modes[MAX_MODES];
  int mode_count;
  int buffers;  // 0: as asked
  int refuse;
  int fail_streamon;
  int fail_dqbuf;
  long corrupt;  // -1: none
  int barcode;
  uint64_t stamp_base;
  char present[512];  // empty: always there
};

// mem stays NULL until emu_mmap maps the buffer, and QBUF refuses it until then. queued is 1 while
// the emulator owns the buffer and 0 while the application does.
struct buffer {
  uint8_t* mem;
  size_t length;
  int queued;
};

// State of one open descriptor. fd is both the timer and the key open_for_fd searches by; -1 marks
// a free slot.
struct open_node {
  int fd;
  struct node* node;
  struct mode* mode;
  uint32_t interval_fps;  // the rate in use (S_PARM may lower it)
  struct buffer buffers[MAX_BUFFERS];
  int buffer_count;
  int streaming;
  // Frames delivered since the open. STREAMOFF does not reset it, so a restarted stream goes on
  // with the next picture and sequence number.
  uint64_t served;
};

static struct node g_nodes[MAX_NODES];
static int g_node_count;
static struct open_node g_open[MAX_OPEN];
static FILE* g_log;
// Guards g_open and what hangs off it. It is recursive so that library code called under it may
// re-enter a hook on the same thread without waiting for itself. dequeue gives up one level only,
// so its caller must hold it exactly once.
static pthread_mutex_t g_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// libc's functions are found on first use; the configuration is read at the
// first open of a camera node (a sanitizer runtime may call mmap or ioctl
// before the process has its environment).
static pthread_once_t g_once = PTHREAD_ONCE_INIT;
static pthread_once_t g_config_once = PTHREAD_ONCE_INIT;

// The next definitions after this library, NULL until init has run. Code in here that must not
// land in its own hooks calls through these.
static int (*real_open)(const char*, int, ...);
static int (*real_open64)(const char*, int, ...);
static int (*real_close)(int);
static int (*real_ioctl)(int, unsigned long, ...);
static void* (*real_mmap)(void*, size_t, int, int, int, off_t);
static void* (*real_mmap64)(void*, size_t, int, int, int, off64_t);

// Does nothing without a log statement in the configuration. Each line is flushed so that a test
// can read the log while the program runs, or after it was killed.
static void logf_(const char* fmt, ...) {
  if (!g_log) return;
  va_list ap;
  va_start(ap, fmt);
  vfprintf(g_log, fmt, ap);
  va_end(ap);
  fputc('\n', g_log);
  fflush(g_log);
}

// Packs the first character into the lowest byte, as V4L2 does: "YUYV" becomes 0x56595559. Four
// bytes of s must be readable.
static uint32_t fourcc_of(const char* s) {
  return (uint32_t)s[0] | ((uint32_t)s[1] << 8) | ((uint32_t)s[2] << 16) | ((uint32_t)s[3] << 24);
}

static const char* fourcc_text(uint32_t f, char out[5]) {
  for (int i = 0; i < 4; ++i) out[i] = (char)((f >> (8 * i)) & 0xFF);
  out[4] = 0;
  return out;
}

// Bytes of one picture, used both to cut raw files into frames and as the buffer length. At
// 640x480 YUYV takes 614400 and YU12 460800; odd sizes round the chroma planes up, so 3x3 in YU12
// is 9 + 2 * 4 = 17.
static size_t image_size(uint32_t fourcc, uint32_t w, uint32_t h) {
  if (fourcc == V4L2_PIX_FMT_YUYV) return (size_t)w * h * 2;
  if (fourcc == V4L2_PIX_FMT_YUV420) return (size_t)w * h + 2 * (size_t)((w + 1) / 2) * ((h + 1) / 2);
  return (size_t)w * h * 2;  // room for a JPEG picture
}

// Reads the mode's file whole and finds its frames. The caller has zeroed the mode, so an early
// return leaves count at 0.
static void load_mode(struct mode* m) {
  // Goes straight to libc: the hook would enter pthread_once for the configuration again if the
  // name looked like a camera node, while that very configuration is being loaded.
  int fd = real_open(m->file, O_RDONLY);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    m->size = (size_t)st.st_size;
    m->bytes = malloc(m->size);
    size_t got = 0;
    while (m->bytes && got < m->size) {
      ssize_t n = read(fd, m->bytes + got, m->size - got);
      if (n <= 0) break;
      got += (size_t)n;
    }
    // If the file ended early, only the bytes that arrived are searched for frames.
    if (got != m->size) m->size = got;
  }
  real_close(fd);
  if (!m->bytes) return;
  if (m->fourcc == V4L2_PIX_FMT_MJPEG) {
    // Pictures start at SOI (FF D8) and end at EOI (FF D9).
    size_t cap = 64;
    m->offsets = malloc(cap * sizeof(size_t));
    m->lengths = malloc(cap * sizeof(size_t));
    // The value -1 means no picture is open. A further SOI inside an open picture is ignored, and
    // an EOI without a start is too.
    size_t start = (size_t)-1;
    for (size_t i = 0; i + 1 < m->size; ++i) {
      if (m->bytes[i] != 0xFF) continue;
      if (m->bytes[i + 1] == 0xD8 && start == (size_t)-1) start = i;
      if (m->bytes[i + 1] == 0xD9 && start != (size_t)-1) {
        if (m->count == cap) {
          cap *= 2;
          m->offsets = realloc(m->offsets, cap * sizeof(size_t));
          m->lengths = realloc(m->lengths, cap * sizeof(size_t));
        }
        m->offsets[m->count] = start;
        // i is at the FF of the EOI marker, and both marker bytes belong to the picture: start 0
        // and i 998 give 1000 bytes.
        m->lengths[m->count] = i + 2 - start;
        m->count++;
        start = (size_t)-1;
      }
    }
  } else {
    // The division drops a partial frame at the end: 1300000 bytes of 640x480 YUYV hold 2 frames.
    m->count = m->size / image_size(m->fourcc, m->width, m->height);
  }
}

static void init(void) {
  real_open = dlsym(RTLD_NEXT, "open");
  real_open64 = dlsym(RTLD_NEXT, "open64");
  real_close = dlsym(RTLD_NEXT, "close");
  real_ioctl = dlsym(RTLD_NEXT, "ioctl");
  real_mmap = dlsym(RTLD_NEXT, "mmap");
  real_mmap64 = dlsym(RTLD_NEXT, "mmap64");
  // Static storage starts at 0, which is a valid descriptor; without this, calls on descriptor 0
  // would be taken for a camera.
  for (int i = 0; i < MAX_OPEN; ++i) g_open[i].fd = -1;
}

// Runs once, through g_config_once. Without a readable configuration there are no nodes, and
// opening a camera path fails with ENOENT.
static void load_config(void) {
  const char* path = getenv("V4L2EMU_CONFIG");
  if (!path) return;
  FILE* f = fopen(path, "r");
  if (!f) return;
  char line[1024];
  struct node* n = NULL;
  while (fgets(line, sizeof(line), f)) {
    line[strcspn(line, "\n")] = 0;
    char word[32] = {0}, rest[900] = {0};
    // The widths keep both parts inside their arrays. The second part runs to the end of the line,
    // so card names may contain spaces; blank lines match nothing and are skipped.
    if (sscanf(line, "%31s %899[^\n]", word, rest) < 1) continue;
    if (!strcmp(word, "node") && g_node_count < MAX_NODES) {
      n = &g_nodes[g_node_count++];
      memset(n, 0, sizeof(*n));
      n->index = atoi(rest);
      // Zero would mean that the first frame is damaged, so the zeroed field needs its own "none".
      n->corrupt = -1;
    } else if (!strcmp(word, "log")) {
      // Tested before the check for a current node, so the log may be named ahead of the first
      // node statement.
      g_log = fopen(rest, "w");
    } else if (!n) {
      continue;
    } else if (!strcmp(word, "card")) {
      snprintf(n->card, sizeof(n->card), "%.31s", rest);
    } else if (!strcmp(word, "bus")) {
      snprintf(n->bus, sizeof(n->bus), "%.31s", rest);
    } else if (!strcmp(word, "format") && n->mode_count < MAX_MODES) {
      // Order matters: the first format is the one a fresh open starts with and the one negotiate
      // falls back to.
      struct mode* m = &n->modes[n->mode_count];
      char fcc[8] = {0};
      memset(m, 0, sizeof(*m));
      // The slot is taken only when the five fields parse; otherwise the next format statement
      // reuses it. The file name ends at the first space.
      if (sscanf(rest, "%4s %ux%u %u %511s", fcc, &m->width, &m->height, &m->fps, m->file) == 5) {
        m->fourcc = fourcc_of(fcc);
        load_mode(m);
        // The mode counts even if its file gave no frames: it is still listed and can be selected.
        n->mode_count++;
      }
    } else if (!strcmp(word, "buffers")) {
      n->buffers = atoi(rest);
    } else if (!strcmp(word, "refuse")) {
      n->refuse = 1;
    } else if (!strcmp(word, "fail")) {
      if (!strcmp(rest, "streamon")) n->fail_streamon = 1;
      if (!strcmp(rest, "dqbuf")) n->fail_dqbuf = 1;
    } else if (!strcmp(word, "corrupt")) {
      n->corrupt = atol(rest);
    } else if (!strcmp(word, "barcode")) {
      n->barcode = 1;
    } else if (!strcmp(word, "stamp-base")) {
      n->stamp_base = strtoull(rest, NULL, 10);
    } else if (!strcmp(word, "present")) {
      snprintf(n->present, sizeof(n->present), "%.511s", rest);
    }
  }
  fclose(f);
}

static struct node* node_for_path(const char* path) {
  int index;
  char extra;
  // The extra %c catches trailing text: "/dev/video0" converts one item and passes, "/dev/video0x"
  // converts two and is turned down.
  if (!path || sscanf(path, "/dev/video%d%c", &index, &extra) != 1) return NULL;
  for (int i = 0; i < g_node_count; ++i) {
    if (g_nodes[i].index != index) continue;
    // Looked up at each open, so a test can plug the camera in or out by creating or deleting the
    // file.
    if (g_nodes[i].present[0] && access(g_nodes[i].present, F_OK) != 0) return NULL;
    return &g_nodes[i];
  }
  return NULL;
}

static struct open_node* open_for_fd(int fd) {
  if (fd < 0) return NULL;
  for (int i = 0; i < MAX_OPEN; ++i) {
    if (g_open[i].fd == fd) return &g_open[i];
  }
  return NULL;
}

// Matches by prefix alone, so a camera path that is not configured fails in emu_open rather than
// reaching a real camera of the host.
static int is_video_path(const char* path) { return path && !strncmp(path, "/dev/video", 10); }

static int emu_open(const char* path, int flags) {
  pthread_once(&g_config_once, load_config);
  struct node* n = node_for_path(path);
  if (!n) {
    errno = ENOENT;
    return -1;
  }
  pthread_mutex_lock(&g_mutex);
  struct open_node* o = open_for_fd(-1);
  for (int i = 0; !o && i < MAX_OPEN; ++i) {
    if (g_open[i].fd < 0) o = &g_open[i];
  }
  if (!o) {
    pthread_mutex_unlock(&g_mutex);
    errno = EMFILE;
    return -1;
  }
  // The timer is the descriptor the application gets, which lets poll and close work on it.
  // Carrying O_NONBLOCK over makes the read in dequeue return EAGAIN instead of waiting. The timer
  // stays unarmed until STREAMON.
  int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | ((flags & O_NONBLOCK) ? TFD_NONBLOCK : 0));
  if (fd >= 0) {
    memset(o, 0, sizeof(*o));
    o->fd = fd;
    o->node = n;
    // The first configured mode is current before the application sets one. With no modes, mode is
    // NULL and its users must check for that.
    o->mode = n->mode_count ? &n->modes[0] : NULL;
    o->interval_fps = o->mode ? o->mode->fps : 30;
    logf_("open /dev/video%d %s", n->index, (flags & O_ACCMODE) == O_RDONLY ? "ro" : "rw");
  }
  pthread_mutex_unlock(&g_mutex);
  return fd;
}

static int open_common(int (*real)(const char*, int, ...), const char* path, int flags, va_list ap) {
  pthread_once(&g_once, init);
  if (is_video_path(path)) return emu_open(path, flags);
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;
  return real(path, flags, mode);
}

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  // open_common runs init too, but real_open is read here as an argument; without this line the
  // first call would pass on NULL.
  pthread_once(&g_once, init);
  int r = open_common(real_open, path, flags, ap);
  va_end(ap);
  return r;
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  pthread_once(&g_once, init);
  int r = open_common(real_open64 ? real_open64 : real_open, path, flags, ap);
  va_end(ap);
  return r;
}

int close(int fd) {
  pthread_once(&g_once, init);
  pthread_mutex_lock(&g_mutex);
  struct open_node* o = open_for_fd(fd);
  if (o) {
    logf_("close");
    // The slot is freed before the descriptor is closed. In the other order, another thread could
    // be given the same number for an ordinary file and have its calls answered as a camera's.
    o->fd = -1;
  }
  pthread_mutex_unlock(&g_mutex);
  return real_close(fd);
}

// Returns the first mode of that format and size; failing that, the nearest size by squared
// distance, or NULL if exact is set. For 800x600 with 640x480 and 1280x720 on offer the distances
// are 40000 and 244800, so 640x480 wins. Ties keep the earlier mode.
static struct mode* find_mode(struct node* n, uint32_t fourcc, uint32_t w, uint32_t h, int exact) {
  struct mode* best = NULL;
  uint64_t best_d = UINT64_MAX;
  for (int i = 0; i < n->mode_count; ++i) {
    struct mode* m = &n->modes[i];
    if (m->fourcc != fourcc) continue;
    if (m->width == w && m->height == h) return m;
    int64_t dw = (int64_t)m->width - w, dh = (int64_t)m->height - h;
    uint64_t d = (uint64_t)(dw * dw + dh * dh);
    if (!exact && d < best_d) {
      best_d = d;
      best = m;
    }
  }
  return best;
}

// Reports the mode's own values, which may differ from those asked for, so the application has to
// read them back. A 640 wide picture has lines of 1280 bytes in YUYV and 640 in YU12; a compressed
// one has no line length, hence 0.
static void fill_format(struct v4l2_format* f, struct mode* m) {
  f->fmt.pix.width = m->width;
  f->fmt.pix.height = m->height;
  f->fmt.pix.pixelformat = m->fourcc;
  f->fmt.pix.field = V4L2_FIELD_NONE;
  f->fmt.pix.bytesperline = m->fourcc == V4L2_PIX_FMT_YUYV ? m->width * 2 : (m->fourcc == V4L2_PIX_FMT_YUV420 ? m->width : 0);
  f->fmt.pix.sizeimage = (uint32_t)image_size(m->fourcc, m->width, m->height);
  f->fmt.pix.colorspace = m->fourcc == V4L2_PIX_FMT_MJPEG ? V4L2_COLORSPACE_JPEG : V4L2_COLORSPACE_SRGB;
}

// The mode a TRY_FMT/S_FMT settles on, or NULL (refused).
static struct mode* negotiate(struct node* n, struct v4l2_format* f) {
  struct mode* m = find_mode(n, f->fmt.pix.pixelformat, f->fmt.pix.width, f->fmt.pix.height, 0);
  // An unknown pixel format is answered with the node's first format at the nearest size, unless
  // refuse is set.
  if (!m && !n->refuse && n->mode_count) {
    m = find_mode(n, n->modes[0].fourcc, f->fmt.pix.width, f->fmt.pix.height, 0);
  }
  return m;
}

static void stamp_barcode(uint8_t* p, struct mode* m, uint64_t number) {
  // 16 blocks of 8x8 luma in the top rows: bit i of the frame number.
  const int yuyv = m->fourcc == V4L2_PIX_FMT_YUYV;
  // Only the low 16 bits are stamped, and a picture narrower than 128 pixels carries fewer: 64
  // pixels hold 8. Number 5 sets bits 0 and 2, so columns 0-7 and 16-23 are bright and the other
  // blocks dark.
  for (int bit = 0; bit < 16 && (uint32_t)(bit + 1) * 8 <= m->width; ++bit) {
    const uint8_t v = (number >> bit) & 1 ? 235 : 16;
    for (uint32_t y = 0; y < 8 && y < m->height; ++y) {
      for (uint32_t x = (uint32_t)bit * 8; x < (uint32_t)bit * 8 + 8; ++x) {
        // Luma is each second byte in YUYV; the chroma bytes between are left as they were.
        if (yuyv) p[y * m->width * 2 + x * 2] = v;
        else p[y * m->width + x] = v;
      }
    }
  }
}

// Uses the same clock as the buffer timestamps, so times in the log can be compared with them.
static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Starts or stops the frame timer. The zeroed structure disarms it; at 30 fps the period is
// 33333333 ns, and the first frame is due one period after the start.
static int arm(struct open_node* o, int on) {
  struct itimerspec it;
  memset(&it, 0, sizeof(it));
  if (on) {
    const long ns = 1000000000L / (o->interval_fps ? o->interval_fps : 30);
    it.it_value.tv_nsec = ns;
    it.it_interval.tv_nsec = ns;
  }
  return timerfd_settime(o->fd, 0, &it, NULL);
}

// Fills one queued buffer with the next frame. It is entered and left with g_mutex held, but lets
// go of it while waiting, so state read before the wait must be checked again after it.
static int dequeue(struct open_node* o, struct v4l2_buffer* b) {
  struct node* n = o->node;
  if (!o->streaming) {
    errno = EINVAL;
    return -1;
  }
  if (n->fail_dqbuf) {
    logf_("DQBUF failed");
    errno = EIO;
    return -1;
  }
  if (n->present[0] && access(n->present, F_OK) != 0) {
    logf_("DQBUF unplugged");
    errno = ENODEV;
    return -1;
  }
  int index = -1;
  // Takes the queued buffer with the lowest index, whatever order they were queued in.
  for (int i = 0; i < o->buffer_count; ++i) {
    if (o->buffers[i].queued) {
      index = i;
      break;
    }
  }
  if (index < 0) {
    errno = EINVAL;
    return -1;
  }
  uint64_t expiries;
  const int fd = o->fd;
  // A blocking read can last a whole frame period; holding the mutex would stall the other hooks,
  // including the STREAMOFF or close that may come from another thread.
  pthread_mutex_unlock(&g_mutex);
  // The read returns the number of expiries since the last one and resets it, so a reader that was
  // late by three periods gets one frame, not three.
  ssize_t r = read(fd, &expiries, sizeof(expiries));
  pthread_mutex_lock(&g_mutex);
  if (r != (ssize_t)sizeof(expiries)) return -1;  // errno from read (EAGAIN, EINTR)
  // The node may have been closed, or its buffers taken back by STREAMOFF, while the mutex was
  // free.
  if (o->fd != fd || !o->buffers[index].queued) {
    errno = EINVAL;
    return -1;
  }
  struct mode* m = o->mode;
  struct buffer* buf = &o->buffers[index];
  size_t used = 0;
  if (m && m->count) {
    // Loops over the file: with 10 pictures, served 22 gives picture 2.
    const size_t k = (size_t)(o->served % m->count);
    if (m->fourcc == V4L2_PIX_FMT_MJPEG) {
      used = m->lengths[k] < buf->length ? m->lengths[k] : buf->length;
      memcpy(buf->mem, m->bytes + m->offsets[k], used);
    } else {
      used = image_size(m->fourcc, m->width, m->height);
      // The buffer's length dates from REQBUFS, so the copy is cut to what was allocated then.
      if (used > buf->length) used = buf->length;
      memcpy(buf->mem, m->bytes + k * image_size(m->fourcc, m->width, m->height), used);
      // Stamped into the application's buffer, not into the mode's bytes, as the same picture is
      // served again on the next loop.
      if (n->barcode) stamp_barcode(buf->mem, m, n->stamp_base + o->served);
    }
    // Counts from the open, without stamp_base. It comes after the barcode, so the noise
    // overwrites stamped pixels past the first 64 bytes.
    if ((long)o->served == n->corrupt) {
      // Damaged: the picture's header survives, the rest is noise.
      for (size_t i = used > 64 ? 64 : used; i < used; ++i) buf->mem[i] = (uint8_t)(i * 131 + 7);
    }
  }
  buf->queued = 0;
  memset(b, 0, sizeof(*b));
  b->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  b->memory = V4L2_MEMORY_MMAP;
  b->index = (uint32_t)index;
  b->bytesused = (uint32_t)used;
  b->length = (uint32_t)buf->length;
  b->flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_DONE | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
  b->sequence = (uint32_t)o->served;
  b->field = V4L2_FIELD_NONE;
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  b->timestamp.tv_sec = ts.tv_sec;
  b->timestamp.tv_usec = ts.tv_nsec / 1000;
  // Logs the number the barcode carries, so a test can pair a received picture with its line; the
  // barcode holds just the low 16 bits of it.
  logf_("frame %llu %.1f", (unsigned long long)(n->stamp_base + o->served), now_ms());
  o->served++;
  return 0;
}

// Answers one request for an open node with g_mutex held. Like the system call, it returns 0, or
// -1 with errno set.
static int emu_ioctl(struct open_node* o, unsigned long request, void* arg) {
  struct node* n = o->node;
  char t[5];
  switch (request) {
    case VIDIOC_QUERYCAP: {
      struct v4l2_capability* c = arg;
      memset(c, 0, sizeof(*c));
      snprintf((char*)c->driver, sizeof(c->driver), "v4l2emu");
      memcpy(c->card, n->card, sizeof(c->card));
      memcpy(c->bus_info, n->bus, sizeof(c->bus_info));
      c->version = 0x050a00;
      c->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
      // device_caps is only valid for the caller when the DEVICE_CAPS bit is set here.
      c->capabilities = c->device_caps | V4L2_CAP_DEVICE_CAPS;
      logf_("QUERYCAP");
      return 0;
    }
    case VIDIOC_ENUM_FMT: {
      struct v4l2_fmtdesc* d = arg;
      uint32_t seen[MAX_MODES];
      uint32_t count = 0;
      // Collects each format once, in order of first appearance: modes MJPG, MJPG, YUYV give index
      // 0 MJPG and 1 YUYV, and index 2 gets the EINVAL that ends the listing.
      for (int i = 0; i < n->mode_count; ++i) {
        uint32_t j = 0;
        while (j < count && seen[j] != n->modes[i].fourcc) ++j;
        if (j == count) seen[count++] = n->modes[i].fourcc;
      }
      if (d->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d->index >= count) {
        errno = EINVAL;
        return -1;
      }
      const uint32_t f = seen[d->index];
      d->pixelformat = f;
      d->flags = f == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
      snprintf((char*)d->description, sizeof(d->description), "%s", fourcc_text(f, t));
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      struct v4l2_frmsizeenum* s = arg;
      uint32_t k = 0;
      for (int i = 0; i < n->mode_count; ++i) {
        if (n->modes[i].fourcc != s->pixel_format) continue;
        // The index counts only modes of the requested format, so k moves on only past those.
        if (k++ == s->index) {
          s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
          s->discrete.width = n->modes[i].width;
          s->discrete.height = n->modes[i].height;
          return 0;
        }
      }
      errno = EINVAL;
      return -1;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      struct v4l2_frmivalenum* v = arg;
      // Sizes must match exactly here, and each has a single interval, 1/fps.
      struct mode* m = find_mode(n, v->pixel_format, v->width, v->height, 1);
      if (!m || v->index != 0) {
        errno = EINVAL;
        return -1;
      }
      v->type = V4L2_FRMIVAL_TYPE_DISCRETE;
      v->discrete.numerator = 1;
      v->discrete.denominator = m->fps;
      return 0;
    }
    case VIDIOC_TRY_FMT:
    case VIDIOC_S_FMT: {
      struct v4l2_format* f = arg;
      const int set = request == VIDIOC_S_FMT;
      logf_("%s %s %ux%u", set ? "S_FMT" : "TRY_FMT", fourcc_text(f->fmt.pix.pixelformat, t), f->fmt.pix.width,
            f->fmt.pix.height);
      if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) {
        errno = EINVAL;
        return -1;
      }
      struct mode* m = negotiate(n, f);
      // Changing the format of a running stream is refused with EBUSY, while TRY_FMT still works
      // as it changes nothing.
      if (!m || (set && o->streaming)) {
        errno = m ? EBUSY : EINVAL;
        return -1;
      }
      fill_format(f, m);
      if (set) {
        o->mode = m;
        // Setting a format brings back the mode's full rate, so S_PARM has to follow S_FMT to have
        // a lasting effect.
        o->interval_fps = m->fps;
      }
      return 0;
    }
    case VIDIOC_G_FMT: {
      struct v4l2_format* f = arg;
      if (!o->mode) {
        errno = EINVAL;
        return -1;
      }
      fill_format(f, o->mode);
      return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
      struct v4l2_streamparm* p = arg;
      if (request == VIDIOC_S_PARM) {
        const struct v4l2_fract* tpf = &p->parm.capture.timeperframe;
        logf_("S_PARM %u/%u", tpf->numerator, tpf->denominator);
        if (tpf->numerator && tpf->denominator) {
          // Whole frames per second: 1/15 gives 15 and 1001/30000 gives 29. A period longer than a
          // second gives 0 and leaves the rate alone. The new rate reaches the timer at the next
          // STREAMON.
          uint32_t fps = tpf->denominator / tpf->numerator;
          if (o->mode && fps > o->mode->fps) fps = o->mode->fps;
          if (fps) o->interval_fps = fps;
        }
      } else {
        logf_("G_PARM");
      }
      // tpf points into this memory, so clearing it must wait until the request has been read. The
      // reply then holds the rate in use.
      memset(&p->parm, 0, sizeof(p->parm));
      p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
      p->parm.capture.timeperframe.numerator = 1;
      p->parm.capture.timeperframe.denominator = o->interval_fps;
      return 0;
    }
    case VIDIOC_REQBUFS: {
      struct v4l2_requestbuffers* r = arg;
      logf_("REQBUFS %u", r->count);
      if (o->streaming) {
        errno = EBUSY;
        return -1;
      }
      uint32_t count = r->count;
      // A count of 0 releases the buffers and is kept as it is; the configured number replaces
      // other counts only.
      if (count && n->buffers) count = (uint32_t)n->buffers;
      if (count > MAX_BUFFERS) count = MAX_BUFFERS;
      // Earlier mappings are forgotten, so each buffer must be mapped again before QBUF takes it.
      memset(o->buffers, 0, sizeof(o->buffers));
      o->buffer_count = (int)count;
      // The length is fixed by the mode current now, so the format has to be set before buffers
      // are requested.
      const size_t length = o->mode ? image_size(o->mode->fourcc, o->mode->width, o->mode->height) : 0;
      for (uint32_t i = 0; i < count; ++i) o->buffers[i].length = length;
      r->count = count;
      return 0;
    }
    case VIDIOC_QUERYBUF: {
      struct v4l2_buffer* b = arg;
      logf_("QUERYBUF %u", b->index);
      if (b->index >= (uint32_t)o->buffer_count) {
        errno = EINVAL;
        return -1;
      }
      b->length = (uint32_t)o->buffers[b->index].length;
      // Offsets are 16 MiB apart and serve as the key from which emu_mmap finds the buffer: index
      // 2 gives 0x2000000.
      b->m.offset = b->index * 0x1000000u;
      b->flags = o->buffers[b->index].mem ? V4L2_BUF_FLAG_MAPPED : 0;
      return 0;
    }
    case VIDIOC_QBUF: {
      struct v4l2_buffer* b = arg;
      logf_("QBUF %u", b->index);
      if (b->index >= (uint32_t)o->buffer_count || !o->buffers[b->index].mem) {
        errno = EINVAL;
        return -1;
      }
      o->buffers[b->index].queued = 1;
      return 0;
    }
    case VIDIOC_DQBUF:
      return dequeue(o, arg);
    case VIDIOC_STREAMON:
      logf_("STREAMON");
      // Fails before streaming is set, so a later DQBUF gets EINVAL.
      if (n->fail_streamon) {
        errno = EIO;
        return -1;
      }
      o->streaming = 1;
      return arm(o, 1);
    case VIDIOC_STREAMOFF:
      logf_("STREAMOFF");
      o->streaming = 0;
      // All buffers go back to the application, which must queue them again before the next start;
      // their mappings remain.
      for (int i = 0; i < o->buffer_count; ++i) o->buffers[i].queued = 0;
      return arm(o, 0);
    case VIDIOC_ENUMINPUT: {
      struct v4l2_input* in = arg;
      if (in->index != 0) {
        errno = EINVAL;
        return -1;
      }
      snprintf((char*)in->name, sizeof(in->name), "Camera");
      in->type = V4L2_INPUT_TYPE_CAMERA;
      return 0;
    }
    case VIDIOC_G_INPUT:
      *(int*)arg = 0;
      return 0;
    case VIDIOC_S_INPUT:
      return *(int*)arg == 0 ? 0 : (errno = EINVAL, -1);
    default:
      // The usual answer for a request a device doesn't know.
      errno = ENOTTY;
      return -1;
  }
}

int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  pthread_once(&g_once, init);
  pthread_mutex_lock(&g_mutex);
  struct open_node* o = open_for_fd(fd);
  if (!o) {
    pthread_mutex_unlock(&g_mutex);
    // Called after the unlock, so that a slow request on another device doesn't hold up the
    // emulated cameras.
    return real_ioctl(fd, request, arg);
  }
  const int r = emu_ioctl(o, request, arg);
  // Carried across the unlock so the caller sees the value emu_ioctl left.
  const int e = errno;
  pthread_mutex_unlock(&g_mutex);
  errno = e;
  return r;
}

// Maps the buffer named by the offset QUERYBUF gave out. Requiring at least the buffer's length
// keeps the copies in dequeue inside the mapping.
static void* emu_mmap(struct open_node* o, size_t length, off_t offset) {
  const uint32_t index = (uint32_t)(offset / 0x1000000);
  logf_("mmap %u", index);
  if ((offset % 0x1000000) != 0 || index >= (uint32_t)o->buffer_count || length < o->buffers[index].length) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  // Private anonymous memory is enough, as dequeue fills it from within the same process. The
  // caller's address, protection and flags are not used.
  void* p = real_mmap(NULL, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p != MAP_FAILED) o->buffers[index].mem = p;
  return p;
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  pthread_once(&g_once, init);
  pthread_mutex_lock(&g_mutex);
  struct open_node* o = open_for_fd(fd);
  // Anonymous mappings come with descriptor -1, for which open_for_fd returns NULL, so they go on
  // to libc.
  void* r = o ? emu_mmap(o, length, offset) : NULL;
  pthread_mutex_unlock(&g_mutex);
  return o ? r : real_mmap(addr, length, prot, flags, fd, offset);
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off64_t offset) {
  pthread_once(&g_once, init);
  pthread_mutex_lock(&g_mutex);
  struct open_node* o = open_for_fd(fd);
  // The offsets handed out end at 31 * 0x1000000, which fits off_t even where that has 32 bits.
  void* r = o ? emu_mmap(o, length, (off_t)offset) : NULL;
  pthread_mutex_unlock(&g_mutex);
  return o ? r : real_mmap64(addr, length, prot, flags, fd, offset);
}
