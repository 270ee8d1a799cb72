"""Reading what the plug-in's delivery tap (CORVANE_FRAME_TAP) wrote and
writing pictures for ffmpeg to compare: YUV4MPEG2 files of I420 pictures;
and the V4L2 emulator's frame number stamped in a picture's top rows."""
import re

import numpy as np


def y4m_frames(path):
    """(width, height, [I420 pictures as numpy arrays]) of a YUV4MPEG2 file."""
    data = open(path, "rb").read()
    header_end = data.index(b"\n") + 1
    w, h = (int(x) for x in re.search(rb"W(\d+) H(\d+)", data[:header_end]).groups())
    size = w * h * 3 // 2
    pictures, at = [], header_end
    while at + 6 + size <= len(data):
        assert data[at:at + 6] == b"FRAME\n"
        pictures.append(np.frombuffer(data[at + 6:at + 6 + size], np.uint8))
        at += 6 + size
    return w, h, pictures


def write_y4m(path, w, h, pictures):
    with open(path, "wb") as f:
        f.write(b"YUV4MPEG2 W%d H%d F24:1 Ip A1:1 C420jpeg\n" % (w, h))
        for p in pictures:
            f.write(b"FRAME\n" + p.tobytes())


CAMERA_W = 640


def stamp(luma, w):
    """The emulator's frame number: 16 blocks of 8x8 luma in the top rows of
    a 640-wide picture, scaled to this width. `luma` is the picture's luma
    (or grey) plane, flat or as rows."""
    block = max(1, 8 * w // CAMERA_W)
    rows = np.asarray(luma).reshape(-1)[:block * w].reshape(block, w)
    return sum(1 << i for i in range(16) if rows[:, i * block:(i + 1) * block].mean() > 126)
