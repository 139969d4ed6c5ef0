#!/usr/bin/env bash
# Builds the static Windows x64 dependencies with mingw-w64 from Debian's
# sources: OpenSSL's libcrypto, the SQLite amalgamation and GoogleTest.
# Each lands once per version in the cache (STZ_WIN_CACHE, default
# ~/.cache/stzudovi-win), so later runs only look. Prints the prefixes, separated
# by ';', for CMake's STZ_WIN_DEPS.
set -euo pipefail
shopt -s inherit_errexit
CACHE=${STZ_WIN_CACHE:-$HOME/.cache/stzudovi-win}
JOBS=${JOBS:-$(nproc)}
HOST=x86_64-w64-mingw32
mkdir -p "$CACHE"

log() { echo "$*" >&2; }

# Runs a build step with its output in the cache's log, shown only when it fails.
LOG="$CACHE/build.log"
quiet() {
  "$@" >>"$LOG" 2>&1 || { tail -n 40 "$LOG" >&2; echo "failed: $* (log: $LOG)" >&2; return 1; }
}

# Source versions apt knows, newest first.
src_versions() { apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -rV -u; }

# Prints the newest cached prefix of package $1, if any.
cached() {
  local v
  for v in $(src_versions "$1"); do
    [ -f "$CACHE/$1-$v/.done" ] && { echo "$CACHE/$1-$v"; return 0; }
  done
  return 1
}

# Unpacks the source of package $1 into a fresh folder and prints "version dir".
# A version whose files the mirror no longer has is skipped for the next.
fetch_source() {
  local v work
  for v in $(src_versions "$1"); do
    work="$CACHE/src/$1-$v"
    rm -rf "$work"; mkdir -p "$work"
    if (cd "$work" && apt-get source -qq --only-source "$1=$v" >>"$LOG" 2>&1); then
      echo "$v $(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n1)"
      return 0
    fi
    log "source $1=$v not available, trying an older one"
  done
  return 1
}

openssl() {
  cached openssl && return 0
  local v dir prefix
  read -r v dir < <(fetch_source openssl)
  prefix="$CACHE/openssl-$v"
  log "Building OpenSSL $v for $HOST"
  # Only libcrypto, and only what S/MIME and the test PKI need: no TLS, no
  # engines or modules, no algorithms that mail does not use.
  (cd "$dir" &&
    quiet ./Configure mingw64 --cross-compile-prefix=$HOST- --prefix="$prefix" --libdir=lib \
      no-shared no-tests no-engine no-module no-dso no-legacy no-comp \
      no-ssl no-tls no-dtls no-srp no-psk no-srtp no-nextprotoneg no-sctp \
      no-ts no-ocsp no-cmp no-ct no-ui-console no-autoload-config \
      no-sm2 no-sm3 no-sm4 no-whirlpool no-idea no-camellia no-seed no-aria no-bf no-cast \
      no-md4 no-mdc2 no-rc4 no-rc5 no-siphash no-blake2 no-scrypt &&
    quiet nice make -j "$JOBS" build_generated &&
    quiet nice make -j "$JOBS" libcrypto.a &&
    mkdir -p "$prefix/lib" "$prefix/include" &&
    cp libcrypto.a "$prefix/lib/" &&
    cp -r include/openssl "$prefix/include/")
  touch "$prefix/.done"
  rm -rf "$CACHE/src/openssl-$v"
  echo "$prefix"
}

sqlite() {
  cached sqlite3 && return 0
  local v dir prefix
  read -r v dir < <(fetch_source sqlite3)
  prefix="$CACHE/sqlite3-$v"
  log "Building the SQLite $v amalgamation for $HOST"
  mkdir -p "$prefix/include" "$prefix/lib"
  (cd "$dir" && quiet ./configure && quiet nice make sqlite3.c &&
    quiet nice $HOST-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -c sqlite3.c -o sqlite3.o &&
    quiet $HOST-ar rcs "$prefix/lib/libsqlite3.a" sqlite3.o &&
    cp sqlite3.h sqlite3ext.h "$prefix/include/")
  touch "$prefix/.done"
  rm -rf "$CACHE/src/sqlite3-$v"
  echo "$prefix"
}

googletest() {
  local v prefix root
  root=$(cd "$(dirname "$0")/../.." && pwd)
  v=$(dpkg-query -W -f '${Version}' googletest)
  prefix="$CACHE/googletest-$v"
  [ -f "$prefix/.done" ] && { echo "$prefix"; return 0; }
  log "Building GoogleTest $v for $HOST"
  rm -rf "$CACHE/src/googletest"
  quiet cmake -S /usr/src/googletest -B "$CACHE/src/googletest" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix"
  quiet nice cmake --build "$CACHE/src/googletest" -j "$JOBS"
  quiet cmake --install "$CACHE/src/googletest"
  touch "$prefix/.done"
  rm -rf "$CACHE/src/googletest"
  echo "$prefix"
}

# One at a time, so that a failed build fails the script.
timed() {
  local t0=$SECONDS out
  out=$("$@")
  log "$1 ready in $((SECONDS - t0)) s"
  echo "$out"
}
ssl=$(timed openssl)
db=$(timed sqlite)
gt=$(timed googletest)
echo "$ssl;$db;$gt"
