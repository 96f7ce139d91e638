#!/usr/bin/env bash
# Installs the Debian packages that building the project needs, when they
# are missing; does nothing on a machine that has them all. With --fuzz it
# also installs clang and its libFuzzer runtime, which the fuzz targets
# (cmake -DSORV_FUZZ=ON) need.
set -euo pipefail

packages=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
          nlohmann-json3-dev libcsv-dev chromium pkgconf libcpp-httplib-dev
          pybind11-dev python3-dev python3-numpy python3-pandas python3-pytest)
# The sharded database of the Python package runs on Dask's distributed scheduler.
packages+=(python3-dask python3-distributed)
[ "${1:-}" = "--fuzz" ] && packages+=(clang libclang-rt-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -q || true
$sudo apt-get install -y -q "${missing[@]}"
