#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are
# missing; with 'test' also the tools the tests use, with 'bench' those
# of the benchmarks, with 'fuzz' clang and libFuzzer, with 'format'
# clang-format, with 'm32' the 32-bit compiler, the GoogleTest sources to
# build for it and the i386 libraries, with 'windows' the mingw-w64
# compiler (POSIX threads), the GoogleTest sources and wine to run the
# Windows test programs.
# Uses sudo unless run as root.
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/gmock/gmock.h ] || need+=(libgmock-dev)
[ -f /usr/include/attr/libattr.h ] || need+=(libattr1-dev)  # /etc/xattr.conf's skip list
for extra in "$@"; do
  case $extra in
    test)
      command -v setfacl >/dev/null || need+=(acl)  # the tests' access lists
      # --tar's archives are read back with libarchive as well as GNU tar,
      # and the README's commands hand them to age and gpg.
      command -v bsdtar >/dev/null || need+=(libarchive-tools)
      command -v age >/dev/null || need+=(age)
      command -v gpg >/dev/null || need+=(gpg)
      # The proofs on loop-mounted images (skipped where images cannot be made).
      command -v mkfs.ext4 >/dev/null || need+=(e2fsprogs)
      command -v mkfs.xfs >/dev/null || need+=(xfsprogs)
      # The proof on a FUSE file system without RENAME_NOREPLACE (skipped without /dev/fuse).
      command -v bindfs >/dev/null || need+=(bindfs)
      command -v strace >/dev/null || need+=(strace)
      # Targets without RENAME_NOREPLACE or links: exFAT and FAT through FUSE.
      command -v mkfs.exfat >/dev/null || need+=(exfatprogs)
      command -v mount.exfat-fuse >/dev/null || need+=(exfat-fuse)
      command -v mkfs.fat >/dev/null || need+=(dosfstools)
      command -v fusefat >/dev/null || need+=(fusefat)
      # FAT as the kernel mounts it, in a user-mode Linux, the image seen through mtools.
      command -v linux.uml >/dev/null || need+=(user-mode-linux)
      command -v mattrib >/dev/null || need+=(mtools)
      command -v insmod >/dev/null || need+=(kmod)  # vfat's modules inside user-mode Linux
      # An NFS server and its client on loopback inside user-mode Linux. The
      # proof starts nothing on the host; a machine run by systemd starts the
      # packages' services on install all the same (a container's
      # policy-rc.d does not).
      command -v rpc.nfsd >/dev/null || need+=(nfs-kernel-server)
      command -v mount.nfs >/dev/null || need+=(nfs-common)
      command -v rpcbind >/dev/null || need+=(rpcbind)
      ;;
    bench)
      [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
      [ -f /usr/include/openssl/blowfish.h ] || need+=(libssl-dev)
      command -v openssl >/dev/null || need+=(openssl)
      command -v ccrypt >/dev/null || need+=(ccrypt)  # the small-file rows' yardstick
      ;;
    fuzz)
      command -v clang++ >/dev/null || need+=(clang)
      compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a' >/dev/null ||
        need+=(libclang-rt-dev)
      ;;
    format)
      command -v clang-format >/dev/null || need+=(clang-format)
      ;;
    m32)
      [ -d /usr/lib32 ] && [ -f /usr/lib/gcc/x86_64-linux-gnu/12/32/libstdc++.so ] ||
        need+=(g++-multilib)
      [ -d /usr/src/googletest ] || need+=(googletest)
      [ -f /usr/lib/i386-linux-gnu/libattr.so ] || need+=(libattr1-dev:i386)
      ;;
    windows)
      command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
      [ -d /usr/src/googletest ] || need+=(googletest)
      command -v wine >/dev/null || need+=(wine)
      [ -x /usr/lib/wine/wine64 ] || need+=(wine64)
      # The release zip is made and unpacked for its check.
      command -v zip >/dev/null || need+=(zip)
      command -v unzip >/dev/null || need+=(unzip)
      ;;
    *)
      echo "deps.sh: unknown package group '$extra' (test, bench, fuzz, format, m32, windows)" >&2
      exit 2
      ;;
  esac
done
[ "${#need[@]}" -gt 0 ] || exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || {
    echo "deps.sh: missing ${need[*]}; install them as root (no sudo here)" >&2
    exit 1
  }
  as_root=(sudo)
fi
echo "installing: ${need[*]}"
# A library of the other word size comes from Debian's i386 packages.
case " ${need[*]}" in
  *:i386*) dpkg --print-foreign-architectures | grep -qx i386 ||
    "${as_root[@]}" dpkg --add-architecture i386 ;;
esac
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
