#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent: packages already present are skipped without touching apt's lists.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git python3 jq file binutils
  # the sanitizer builds' linker
  lld
  # test and benchmark frameworks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # libraries the system calls
  libjsoncpp-dev nlohmann-json3-dev libyuv-dev libmbedtls-dev libstb-dev
  liblz4-dev lz4 libpugixml-dev libxml2-utils rapidjson-dev angelscript-dev
  libprotobuf-dev protobuf-compiler
  # math anchor of the 3D engine benchmarks (and the camera tests' oracle); the octree's R-tree oracle and anchor
  libglm-dev python3-rtree libspatialindex-dev
  # the octree queries' culling oracle
  libbullet-dev
  # the static model ray queries' oracle
  libembree-dev
  # the terrain heights' oracle (gdallocationinfo)
  gdal-bin
  libopus-dev libvpx-dev libspeex-dev libspeexdsp-dev libspandsp-dev libbcg729-dev libwebrtc-audio-processing-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
  # drawing: Mesa EGL/GLES2 (llvmpipe) and X for the desktop-GL paths
  libegl-dev libgles-dev libgl1-mesa-dri libegl-mesa0 libgl-dev mesa-utils xvfb libx11-dev
  # tools used by tests as independent oracles
  xxd ffmpeg libopenh264-dev tshark wireshark-common coturn libbzrtp-dev libbctoolbox-dev libsqlite3-dev libsrtp2-dev openssl libssl-dev tinyproxy microsocks nginx
  python3-numpy python3-scipy python3-pywavefront python3-meshio python3-pil python3-protobuf python3-lxml python3-transforms3d libfftw3-dev sox imagemagick procps iproute2 valgrind util-linux time
  # a forwarding filter between network namespaces (calls forced through a relay)
  nftables
  # TCP flows beside the UDP congestion control through the same bottleneck (benchmark anchor)
  iperf3
  # texture block decoders: libsquish (DXT anchor), nvcompress and etc1tool make the test images
  libsquish-dev libnvtt-bin etc1tool
  # PNG reading and writing beside ours (the image benchmark's anchor); zlib deflates the 3D engine's PNG files
  libpng-dev zlib1g-dev
  # encoders that make the RTP packetiser's test streams
  x264 vpx-tools
  # readers of the MP4 recordings beside ffprobe (the comment atom, sizes and durations)
  atomicparsley mediainfo
  # sound: speech for the voice tests, PulseAudio and ALSA (loaded at run time; headers to build)
  espeak-ng multimon-ng libpulse-dev libasound2-dev pulseaudio pulseaudio-utils alsa-utils libasound2-plugins
  # call sounds: the MP3 decoder behind them, and lame and mpg123 that make and decode the tests' MP3s
  libmpg123-dev lame mpg123
  # the GL call record of the call-window drawing and 3D engine tests, and a GLSL validator for the shader texts
  apitrace glslang-tools
  # the stacks a hung graphics check prints before it is killed
  gdb
  # hostile masks: what each load opens (strace) and its peak memory (GNU time)
  strace time
  # DXT-compressed cube maps for the 3D engine's cube texture check (nvassemble, nvcompress)
  libnvtt-bin
  # the AR motion estimate's outside oracle (corner tracking and a partial affine fit), in Python for its
  # test and in C++ for its benchmark
  python3-opencv libopencv-dev
  # the face kit: dlib and its 68-point landmark predictor, opencv-data's face cascades (OpenCV itself and
  # python3-opencv, the face tests' outside oracle, are listed above), and TBB, whose pool under OpenCV the kit ends
  libdlib-dev libdlib-data opencv-data libtbb-dev
  # locale sources for localedef (the 3D engine's C-locale number texts are checked under de_DE)
  locales
  # reads the script API's documentation dump as its readers will
  doxygen
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

echo "deps: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# tshark asks whether non-root users may capture; answer once, quietly.
echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "deps: done"
