#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the tests and the application need.
# Idempotent: packages already present are skipped, and apt is only called when one is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # the linker (lld links the large test programs several times faster than ld.bfd)
  lld
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # fuzzing (make fuzz): libFuzzer and the sanitizers of clang 16, on libc++ 16
  clang-16 libclang-rt-16-dev libc++-16-dev libc++abi-16-dev
  # core libraries
  nlohmann-json3-dev libfmt-dev libssl-dev libsystemd-dev libqrencode-dev libcurl4-openssl-dev libasio-dev
  # Unicode properties (file names of recordings)
  libicu-dev
  # UI
  qt6-base-dev qt6-base-dev-tools libgl-dev xvfb xauth
  # the windows on the tests' virtual display (xwininfo), pointer and keys sent to them (xdotool)
  x11-utils xdotool
  # a window manager for the runs that check the window under one (openbox), and its windows
  # listed and moved from a script (wmctrl)
  openbox wmctrl
  # the kit's symbols: SVGs of Bootstrap Icons (MIT), drawn with Qt SVG
  qt6-svg-dev bootstrap-icons
  # help guides: the Markdown parser, and a font for text under Xvfb
  libmd4c-dev fonts-dejavu-core
  # GPU
  libepoxy-dev libegl-dev libegl-mesa0 libgl1-mesa-dri mesa-utils
  # audio
  libfftw3-dev libpulse-dev pulseaudio pulseaudio-utils sox
  # video and media
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg
  # still and animated image decoding (WebP animations, HEIF)
  libwebp-dev libheif-dev
  # test fixtures for the media decoders
  imagemagick webp libheif-examples
  # reading the pairing QR codes back from the rendered card
  zbar-tools
  # networking and test peers (python3: the control protocol's interoperability tests)
  iproute2 util-linux dbus-daemon python3
  # RTMP ingest for the streaming tests and bench (each starts its own nginx)
  nginx libnginx-mod-rtmp libnginx-mod-stream
  # update feed: the system's certificate authorities, and the tests' HTTPS feed on nginx
  ca-certificates openssl
  # support bundle: the zip tool, the mail handler lookup; the tests' archive readers
  zip xdg-utils unzip libarchive-tools python3-dbus
  # firewall state: nft, read by the diagnostics and run by their tests in a namespace
  nftables
  # QR decoding in tests
  zbar-tools
  # camera effects: face detection and person segmentation (OpenCV 4.6 objdetect and DNN, the
  # face cascades), and the build's conversion of the segmentation model (Debian's python3)
  libopencv-dev opencv-data python3-onnx python3-numpy
  # control transports: OSC peer programs for the codec's interoperability tests
  liblo-tools
  # MIDI input over the ALSA sequencer (RtMidi), and aplaymidi for a device test. RtMidi's
  # headers depend on a JACK development package; alone, apt picks JACK 1's, which removes the
  # libjack-jackd2-0 that FFmpeg's libavdevice needs.
  librtmidi-dev libjack-jackd2-dev alsa-utils
  # control transports: a WebSocket client (run with Debian's /usr/bin/python3) and a headless
  # browser as the control server's peers in tests
  python3-websockets chromium
  # control transports: the HTTP peer of the application-level test, and gdb for the stacks
  # of an application that stops answering it
  curl gdb
  # room tokens: PyJWT as the other signer and verifier in tests
  python3-jwt
  # the local media server the application supervises (its tests start it on loopback)
  janus
  # the camera connection benchmark holds every core busy with stress-ng
  stress-ng
  # USB cameras: hot-plug through libudev (V4L2's header comes with linux-libc-dev), and
  # v4l2-ctl for a person checking a real camera
  libudev-dev linux-libc-dev v4l-utils
  # frame sharing: a PipeWire video source; the tests read it with GStreamer's pipewiresrc
  # against a private pipewire and wireplumber, and give Xvfb two monitors with xrandr
  libpipewire-0.3-dev pipewire wireplumber gstreamer1.0-pipewire gstreamer1.0-tools
  x11-xserver-utils
  # the applications-menu offer: the entry's validator and gio's launcher in its tests
  desktop-file-utils libglib2.0-bin
  # the room's subscriber: GStreamer webrtcbin with libnice, VP8 and H.264 decoders
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-nice gstreamer1.0-libav
  # the front's second signalling codec: protobuf, compiled at build time
  protobuf-compiler libprotobuf-dev
)
# npm fetches the segmentation model's package; a nodejs that ships its own npm needs no other.
if ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(npm)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

if [ ${#missing[@]} -ne 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The streaming tests start nginx themselves; the packaged service would leave a web server on
# port 80, so it is stopped and kept from starting at boot.
# Janus's package likewise enables a system-wide server on every interface with the sample's
# admin secret; the application runs its own from a generated folder.
for p in "${missing[@]}"; do
  if [ "$p" = nginx ] || [ "$p" = janus ]; then
    if [ -d /run/systemd/system ]; then
      $SUDO systemctl disable --now "$p.service" || true
    elif [ -x "/etc/init.d/$p" ]; then
      $SUDO "/etc/init.d/$p" stop >/dev/null 2>&1 || true
      $SUDO update-rc.d "$p" disable >/dev/null 2>&1 || true
    fi
  fi
done

# Files the build takes from outside, kept in .cache/ of the source tree (never fetched at build
# or test time). A failure leaves the file absent and says so: the build then goes on without
# it (person segmentation reports no observation, the tests that need it say why they fail).
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CACHE="$ROOT/.cache"

# An npm package's tarball, pinned by version and SHA-256, into a folder of the cache; nothing
# else of npm is kept. A failed fetch or a wrong hash keeps nothing and says so.
fetch_npm_package() {
  local package="$1" version="$2" sha256="$3" packed_name="$4" folder="$CACHE/$5"
  local file="$folder/$packed_name"
  if [ -f "$file" ] && echo "$sha256  $file" | sha256sum -c --status; then
    return
  fi
  rm -f "$file"
  mkdir -p "$folder"
  local staging
  staging="$(mktemp -d)"
  if (cd "$staging" && npm pack --silent "$package@$version" >/dev/null 2>&1); then
    if echo "$sha256  $staging/$packed_name" | sha256sum -c --status; then
      mv "$staging/$packed_name" "$file"
    else
      echo "bootstrap: $package@$version does not have the pinned SHA-256; not kept" >&2
    fi
  else
    echo "bootstrap: could not fetch $package@$version with npm" >&2
  fi
  rm -rf "$staging"
}

# The person segmentation model.
fetch_npm_package @mediapipe/selfie_segmentation 0.1.1675465747 \
  7767b33eaa68990ee06c28bbb89f39a13a47ebb07ff0f1fd4947d9e817bb9bf9 \
  mediapipe-selfie_segmentation-0.1.1675465747.tgz models
# The phone SDK's JavaScript client and its message definitions: the test peer of the front's
# second codec (the client's bundles carry every dependency).
fetch_npm_package livekit-client 2.25.0 \
  82b45694ef402f1ad02483e101b183e728d5b0d82cf3ff33bd1dc841a2c3798f livekit-client-2.25.0.tgz sdk
fetch_npm_package @livekit/protocol 1.53.0 \
  2f62f11fd6849c3223bb9bcf23491ad1d245486bcf8fd37ca6fbddd3ca514a64 livekit-protocol-1.53.0.tgz sdk

# A public-domain photograph of a person for the face and segmentation tests: the one file
# taken out of Debian's python3-skimage, without installing it and its dependencies.
PHOTO="$CACHE/fixtures/astronaut.png"
if [ ! -f "$PHOTO" ]; then
  mkdir -p "$CACHE/fixtures"
  staging="$(mktemp -d)"
  chmod 777 "$staging"
  if (cd "$staging" && apt-get download -qq python3-skimage >/dev/null 2>&1) &&
    dpkg-deb --fsys-tarfile "$staging"/python3-skimage_*.deb |
    tar -x -O ./usr/lib/python3/dist-packages/skimage/data/astronaut.png >"$staging/astronaut.png" &&
    [ -s "$staging/astronaut.png" ]; then
    mv "$staging/astronaut.png" "$PHOTO"
  else
    echo "bootstrap: could not take astronaut.png out of python3-skimage" >&2
  fi
  rm -rf "$staging"
fi
