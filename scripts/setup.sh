#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the cross-checking peer tools
# need. Does nothing when they are all present. Run as root (or through sudo).
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libbz2-dev libboost-dev libboost-regex-dev libjpeg-dev liblcms2-dev libtiff-dev libexpat1-dev
  libfreetype-dev libfontconfig-dev
  libimage-exiftool-perl libtiff-tools libjpeg-turbo-progs dcraw libraw-bin liblcms2-utils
  imagemagick netpbm libturbojpeg0-dev jpeginfo python3-skimage
  bzip2 locales
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# Tests prove that numbers in settings text ignore the user's locale: they need one locale whose
# decimal separator is a comma.
ensure_comma_locale() {
  if locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then return 0; fi
  $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  ensure_comma_locale
  exit 0
fi

echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
ensure_comma_locale
