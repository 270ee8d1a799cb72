"""The camera the face tests and the demo's masked call show: a six-second
pan at 30 fps over python3-skimage's astronaut.png, moving and scaling the
face the way a person before a camera does, made by ffmpeg."""
import os
import subprocess

PAN = "crop=400:300:'56+40*sin(2*PI*t/4)':'10+8*sin(2*PI*t/3)',scale=640:480"
FPS = 30
FRAMES = 6 * FPS


def make_pan(photo, pix_fmt, out, *extra):
    """The pan over `photo` into `out` in `pix_fmt` (extra: ffmpeg's output options)."""
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-loop", "1", "-i", photo, "-vf", PAN, "-t", str(FRAMES // FPS),
                    "-r", str(FPS), "-pix_fmt", pix_fmt, *extra, out], check=True, timeout=120)


def astronaut(photos_script, folder):
    """astronaut.png in `folder`, fetched there by `photos_script` (scripts/skimage_photos.sh)."""
    subprocess.run(["bash", photos_script, folder], check=True, timeout=300)
    return os.path.join(folder, "astronaut.png")
