#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the tests and the application need.
# Idempotent: packages already present are skipped, and apt is only called when one is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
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
  # networking and test peers (python3: the control protocol's interoperability tests)
  iproute2 util-linux dbus-daemon python3
  # RTMP ingest for the streaming tests and bench (each starts its own nginx)
  nginx libnginx-mod-rtmp libnginx-mod-stream
  # QR decoding in tests
  zbar-tools
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "bootstrap: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

# The streaming tests start nginx themselves; the packaged service would leave a web server on
# port 80, so it is stopped and kept from starting at boot.
for p in "${missing[@]}"; do
  if [ "$p" = nginx ]; then
    if [ -d /run/systemd/system ]; then
      $SUDO systemctl disable --now nginx.service || true
    elif [ -x /etc/init.d/nginx ]; then
      $SUDO /etc/init.d/nginx stop >/dev/null 2>&1 || true
      $SUDO update-rc.d nginx disable >/dev/null 2>&1 || true
    fi
  fi
done
