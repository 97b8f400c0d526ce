# Installing what a script needs: the Debian packages it names that are missing, with apt-get,
# as root or through sudo; and the Node.js packages of the browser tests, with npm. Sourced;
# it defines and does nothing else.

# `install_missing [--why WHY] PACKAGE...` installs those PACKAGEs that are missing, with
# apt-get, as root or through sudo; without either it names them, says how to install them,
# and exits. WHY, said first, is said only when something is missing.
install_missing() {
  local missing=() p state status why=
  if [ "${1:-}" = --why ]; then
    why=$2
    shift 2
  fi
  for p in "$@"; do
    [[ " ${missing[*]} " != *" $p "* ]] || continue  # named by two lists
    # dpkg-query fails (status 1) for a name dpkg has never seen; ended by a signal, it has
    # said nothing, and nothing is installed on its word.
    status=0
    state=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) || status=$?
    if [ "$status" -gt 128 ]; then
      say "dpkg-query was ended (status $status) before it said whether $p is installed; nothing was installed."
      exit "$status"
    fi
    [ "$state" = 'install ok installed' ] || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  [ -z "$why" ] || say "$why"

  # sudo starts its command with a clean environment, so the variable is set inside it.
  local as_root=(env DEBIAN_FRONTEND=noninteractive)
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      cannot_install "you are not root, and sudo is not installed" "${missing[@]}"
    elif sudo -n true 2>/dev/null; then
      :
    elif [ -t 0 ] && [ -t 2 ]; then
      say "Installing ${#missing[@]} missing packages needs root: sudo asks for your password."
      sudo -v || cannot_install "sudo did not give root" "${missing[@]}"
    else
      cannot_install \
        "sudo wants a password (or will not let you in), and there is no terminal to type it on" \
        "${missing[@]}"
    fi
    as_root=(sudo "${as_root[@]}")
  fi

  local log started=$SECONDS count status dry_run new upgraded
  scratch_file log
  progress_steps=
  say "Installing what is missing with apt-get: ${missing[*]}"
  progress "  updating the package lists"
  # No prompt can come: apt-get is told yes, debconf asks nothing, dpkg keeps changed
  # configuration files, and nothing is removed. Should anything ask all the same, it reads
  # the end of /dev/null and fails, with its question in the log shown below.
  if ! waited "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 -q update </dev/null >"$log" 2>&1; then
    progress
    apt_failed "apt-get update" "$log" "${missing[@]}"
  fi
  progress
  # A dry run counts what the packages bring with them, new ones and upgrades of installed
  # ones apart (an upgrade's line names the version it replaces: "Inst libc6 [2.36-9] (...)",
  # and dpkg then counts it among the installed before as after); if it fails, the real run
  # says why.
  if dry_run=$(apt-get -s install --no-install-recommends "${missing[@]}" 2>/dev/null) &&
    count=$(grep -c '^Inst ' <<<"$dry_run"); then
    upgraded=$(grep -c '^Inst [^ ]* \[' <<<"$dry_run" || true)
    new=$((count - upgraded))
    if [ "$upgraded" -gt 0 ]; then
      say "  installing ${new} new packages and upgrading ${upgraded}: these and what they need"
    else
      say "  installing ${new} packages: these and what they need"
    fi
  else
    count='?'
  fi
  # apt-get's own figures for the download and the disk, from a run told no before it starts
  # (it needs no lock for that, and then ends with status 1).
  apt-get -o Debug::NoLocking=1 --assume-no --no-install-recommends install "${missing[@]}" \
    </dev/null 2>/dev/null | sed -n 's/^\(Need to get\|After this operation\)/  \1/p' >&2 || true
  # The status is taken in the same command, or set -e would end the script before the
  # failure could be shown.
  status=0
  "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 -o APT::Status-Fd=2 \
    -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold \
    -q -y --no-install-recommends --no-remove install "${missing[@]}" \
    </dev/null 2>&1 >"$log" | apt_progress "$count" || status=$?
  if [ "$status" -ne 0 ]; then
    apt_failed "apt-get install" "$log" "${missing[@]}"
  fi
  say "  installed in $((SECONDS - started)) s"
}

# Shows apt-get's status lines (APT::Status-Fd) as short progress, passes its other messages
# on, and drops debconf's note that it delays configuration for want of apt-utils.
apt_progress() {
  local total=$1 line kind step detail unpacked=0 configured=0
  while IFS= read -r line; do
    case $line in
      dlstatus:*)
        IFS=: read -r kind _ _ detail <<<"$line"
        step="  downloading" detail=${detail#Retrieving }
        ;;
      pmstatus:*:Unpacking\ *)
        step="  unpacking" detail="$((++unpacked)) of $total"
        ;;
      pmstatus:*:Installed\ *)
        step="  configuring" detail="$((++configured)) of $total"
        ;;
      pmstatus:*) continue ;;
      pmerror:*)
        IFS=: read -r kind step _ detail <<<"$line"
        progress
        say "  $step: $detail"
        continue
        ;;
      'debconf: delaying package configuration'*) continue ;;
      *)
        progress
        say "$line"
        continue
        ;;
    esac
    progress "$step" "$detail"
  done
  progress
}

# Says which apt-get step failed, shows the end of its output, and exits.
apt_failed() {
  local what=$1 log=$2
  shift 2
  say "$what failed; the end of its output:"
  tail -n 15 "$log" | sed 's/^/  /' >&2
  say "Nothing was built. When the cause is fixed, run this again; or install the packages"
  say "yourself, as root: apt-get install --no-install-recommends $*"
  exit 1
}

# Names the missing packages, says why they cannot be installed and how to, and exits.
cannot_install() {
  local why=$1
  shift
  say "These packages are missing: $*"
  say "They cannot be installed from here: $why."
  say "Install them as root (su -, or ask whoever administers this machine):"
  say "  apt-get install --no-install-recommends $*"
  say "then run this again."
  exit 1
}

# The Node.js packages that look at the page in Chromium (the browser tests and the page's
# benchmark), as inspect/package-lock.json pins them, from the npm registry; again only when
# the lock file has changed since the last install (inspect/node_packages.cmake, which the
# browser tests' ctest fixture runs too). The pinned Playwright runs on Node.js 18 and later.
install_web_test_packages() {
  cmake -DNPM="$(command -v npm)" -DPACKAGE_DIR="$repo/inspect" \
    -P "$repo/inspect/node_packages.cmake" >&2 || exit 1
}
