#!/usr/bin/env bash
# scripts/setup against a stand-in apt-get whose package lists are locked by another package
# manager for a while: setup says that it waits, tries again until the lock is free, and hands
# apt-get a lock timeout for the install; a lock held past the wait, or a failure that is not a
# lock, ends it with an error at once.
#   setup-waits-for-lock.sh SOURCE-FOLDER
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "setup lock check: $*" >&2; exit 1; }

bin=$work/bin
mkdir -p "$bin"
# Every package is missing; sudo runs the command as it is.
printf '#!/bin/sh\nexit 0\n' >"$bin/dpkg-query"
printf '#!/bin/sh\nexec "$@"\n' >"$bin/sudo"
# apt-get: `update` is refused while $work/held-for counts down; other failures on request.
# Its messages are in the language of the locale, as gettext chooses it.
cat >"$bin/apt-get" <<'FAKE'
#!/bin/bash
echo "$*" >>"$FAKE_APT_LOG"
locale=${LC_ALL:-${LC_MESSAGES:-${LANG:-C}}}
for arg in "$@"; do
  if [ "$arg" = update ]; then
    if [ -n "${FAKE_APT_BROKEN:-}" ]; then
      echo "E: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease" >&2
      exit 100
    fi
    left=$(cat "$FAKE_APT_HELD")
    if [ "$left" -gt 0 ]; then
      echo $((left - 1)) >"$FAKE_APT_HELD"
      case $locale in
        C | C.* | POSIX) echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (packagekitd)" >&2 ;;
        *) echo "E: Sperre /var/lib/apt/lists/lock konnte nicht erlangt werden. Sie wird von Prozess 4242 (packagekitd) gehalten." >&2 ;;
      esac
      exit 100
    fi
  fi
done
exit 0
FAKE
chmod +x "$bin"/*

setup() {
  : >"$work/apt.log"
  echo "$1" >"$work/held"
  shift
  env PATH="$bin:$PATH" FAKE_APT_LOG="$work/apt.log" FAKE_APT_HELD="$work/held" \
    KORVALA_APT_LOCK_RETRY=0 "$@" bash "$source/scripts/setup" >"$work/out" 2>&1
}

# Held for two tries: setup waits, says so, and installs.
setup 2 || { cat "$work/out" >&2; fail "setup failed while the lock came free"; }
grep -q "another package manager holds apt's lock; waiting for it" "$work/out" ||
  { cat "$work/out" >&2; fail "setup does not say that it waits"; }
[[ $(grep -c ' update' "$work/apt.log") -eq 3 ]] || { cat "$work/apt.log" >&2; fail "update was not tried until the lock came free"; }
grep -q -- "-o DPkg::Lock::Timeout=600 install" "$work/apt.log" ||
  { cat "$work/apt.log" >&2; fail "the install does not wait for the lock"; }

# The same under another language: the lock is still recognised.
setup 2 LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 ||
  { cat "$work/out" >&2; fail "setup did not wait for the lock under another language"; }
grep -q "another package manager holds apt's lock; waiting for it" "$work/out" ||
  { cat "$work/out" >&2; fail "setup does not say that it waits under another language"; }

# Held past the wait: an error that says so.
if setup 1000 KORVALA_APT_LOCK_WAIT=0; then fail "setup went on with the lock held"; fi
grep -q "still held" "$work/out" || { cat "$work/out" >&2; fail "setup does not say the lock stayed held"; }
grep -q " install" "$work/apt.log" && fail "setup installed with the lists locked"

# Not a lock: no waiting, apt's own message stands.
if setup 0 FAKE_APT_BROKEN=1; then fail "setup went on after update failed"; fi
[[ $(grep -c ' update' "$work/apt.log") -eq 1 ]] || fail "a failure that is not a lock was tried again"
grep -q "Failed to fetch" "$work/out" || fail "apt's own message was not shown"
echo "setup lock check: passes"
