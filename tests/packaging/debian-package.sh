#!/usr/bin/env bash
# Builds the Debian package from the build folder with CPack, looks inside,
# installs it on this machine with dpkg, runs the programs from it and
# removes it again.
#   debian-package.sh BUILD_FOLDER
# Installing needs root and a machine where no package named vornix is
# installed already; elsewhere the package is unpacked into a folder and the
# programs run from there instead.
set -euo pipefail
build="$1"
work="$(mktemp -d)"
installed=""
cleanup() {
  if [ -n "$installed" ]; then dpkg --purge vornix >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" || { cat "$work/cpack.log"; exit 1; }
deb="$(ls "$work"/vornix_*.deb)"
echo "built $(basename "$deb")"

# libcrypto and SQLite are shared libraries the package depends on.
depends="$(dpkg-deb --field "$deb" Depends)"
echo "Depends: $depends"
for library in libssl3 libsqlite3-0; do
  grep -q "$library" <<<"$depends" || { echo "the package does not depend on $library"; exit 1; }
done
contents="$(dpkg-deb --contents "$deb")"
for file in ./usr/bin/vornix-check ./usr/share/man/man1/vornix-check.1.gz \
            ./usr/share/bash-completion/completions/vornix-check ./usr/share/zsh/vendor-completions/_vornix-check \
            ./usr/share/doc/vornix/LICENSE ./usr/share/doc/vornix/copyright \
            ./usr/share/doc/vornix/changelog.gz ./usr/share/doc/vornix/manual.html \
            ./usr/share/vornix/record.schema.json; do
  grep -q " $file\$" <<<"$contents" || { echo "the package lacks $file"; exit 1; }
done
member() { dpkg-deb --fsys-tarfile "$deb" | tar -xO "$1"; }

# Someone who can be written to answers for the package.
maintainer="$(dpkg-deb --field "$deb" Maintainer)"
echo "Maintainer: $maintainer"
if [[ "$maintainer" != *" <"*@*">" ]] || grep -qi "localhost" <<<"$maintainer"; then
  echo "the maintainer is no address to write to: $maintainer"
  exit 1
fi
# The changelog's newest entry is this package's version, compressed
# without a time of its own so that builds of one release are the same.
member ./usr/share/doc/vornix/changelog.gz >"$work/changelog.gz"
[ "$(od -An -tu4 -j4 -N4 "$work/changelog.gz" | tr -d ' ')" = 0 ] || { echo "the changelog's gzip header holds a time"; exit 1; }
newest="$(gzip -dc "$work/changelog.gz" | head -n 1)"
version="$(dpkg-deb --field "$deb" Version)"
echo "changelog: $newest"
[[ "$newest" == "vornix ($version) "* ]] || { echo "the changelog's newest entry is not version $version"; exit 1; }
# The copyright file is Debian's machine-readable one, its holders and
# licence text those of LICENSE.
member ./usr/share/doc/vornix/copyright >"$work/copyright"
member ./usr/share/doc/vornix/LICENSE >"$work/LICENSE"
head -n 1 "$work/copyright" | grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
  || { echo "the copyright file is not in Debian's machine-readable format"; exit 1; }
holders="$(sed -n 's/^Copyright (c) //p' "$work/LICENSE")"
grep -qx "Copyright: $holders" "$work/copyright" || { echo "the copyright file does not name $holders"; exit 1; }
diff <(sed '1,/^License: /d; s/^ //; s/^\.$//' "$work/copyright") <(sed '1,/^Copyright (c) /d' "$work/LICENSE" | sed '/./,$!d') \
  || { echo "the copyright file's licence text is not LICENSE's"; exit 1; }

if grep -q " ./usr/bin/vornix\$" <<<"$contents"; then
  for file in ./usr/share/applications/vornix.desktop ./usr/share/metainfo/org.vornix.Vornix.metainfo.xml \
              ./usr/share/icons/hicolor/scalable/apps/vornix.svg ./usr/share/man/man1/vornix.1.gz; do
    grep -q " $file\$" <<<"$contents" || { echo "the package lacks $file"; exit 1; }
  done
fi

if [ "$(id -u)" -eq 0 ] && ! dpkg-query -W vornix >/dev/null 2>&1; then
  installed=yes
  dpkg --install "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
  root=""
  echo "installed with dpkg"
else
  dpkg-deb --extract "$deb" "$work/root"
  root="$work/root"
  echo "unpacked into a folder (installing needs root and no vornix installed)"
fi

program="$root/usr/bin/vornix-check"
version="$("$program" --version)"
echo "$version"
[[ "$version" == "vornix-check "* ]]
# Installed stripped, and linked to the system's libcrypto and SQLite.
grep -q ", stripped" <<<"$(file "$program")" || { echo "the program is not stripped"; exit 1; }
libraries="$(ldd "$program")"
for library in libcrypto.so libsqlite3.so; do
  grep -q "$library" <<<"$libraries" || { echo "the program does not load $library"; exit 1; }
done
# It checks a file, and its manual page is there for man.
printf 'not media' >"$work/notes.rm"
status=0
"$program" "$work/notes.rm" >"$work/out.txt" || status=$?
[ "$status" -eq 1 ]
grep -q "File Problem" "$work/out.txt"
if [ -z "$root" ]; then
  # (unless this system's dpkg leaves manual pages out, as slim images do)
  if ! grep -qs "^path-exclude.*/usr/share/man" /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*; then
    man -w vornix-check >/dev/null
  fi
  if [ -x /usr/bin/vornix ] && command -v xvfb-run >/dev/null; then
    # The desktop program starts from the package and is still up a few
    # seconds later, when it is ended.
    xvfb-run -a sh -c '/usr/bin/vornix >/dev/null 2>&1 & pid=$!; sleep 3; kill -0 $pid && kill $pid' \
      || { echo "vornix did not stay up"; exit 1; }
    echo "vornix runs"
  fi
fi
