#!/usr/bin/env bash
# install_missing from scripts/lib/install.sh, against stand-ins for dpkg-query, id, sudo and
# apt-get: which packages it takes for missing, and what it does when it cannot install them.
# Run by ctest, one case a run (install_missing_test.sh CASE); nothing real is installed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/shell_test.sh"
lib=$source_dir/scripts/lib
case_name=${1:?usage: install_missing_test.sh CASE}

make_scratch
mkdir "$scratch/bin"

# What dpkg knows, one package a line with its status as `dpkg-query -W -f='${Status}'`
# prints it. Only `installed` is installed: the others are what dpkg reports for a package
# removed with its configuration left, one whose unpacking broke off, and one purged.
cat >"$scratch/states" <<'EOF'
installed	install ok installed
config-files	deinstall ok config-files
half-installed	install ok half-installed
not-installed	unknown ok not-installed
EOF
not_installed=(config-files half-installed not-installed)

cat >"$scratch/bin/dpkg-query" <<EOF
#!/bin/bash
# As dpkg-query -W -f='\${Status}' NAME does: the status, no newline; unknown names fail.
[ "\$3" != killed-query ] || kill -INT \$\$  # as a Ctrl-C meant for the script would
status=\$(grep -P "^\${3}\\t" "$scratch/states" | cut -f2)
[ -n "\$status" ] || { echo "dpkg-query: no packages found matching \$3" >&2; exit 1; }
printf '%s' "\$status"
EOF
# sudo that will not go on without a password; every call noted. Asked without -n, it asks
# for one as a real sudo does, and waits.
cat >"$scratch/bin/sudo" <<EOF
#!/bin/bash
echo "sudo \$*" >>"$scratch/calls"
if [ "\$1" != -n ]; then
  printf '[sudo] password for tester: ' >&2
  exec sleep 30
fi
echo "sudo: a password is required" >&2
exit 1
EOF
# apt-get that installs nothing: it notes what it was asked to install, and a dry run lists
# the packages as a real one would, and the lines of the file upgrades beside it, as it lists
# installed packages that the new ones need in a later version; a run told no gives apt-get's
# figures for the download and the disk, and ends as apt-get then does. With the file
# apt-fails beside it, the real install fails as apt-get does when a package cannot be had.
cat >"$scratch/bin/apt-get" <<EOF
#!/bin/bash
echo "apt-get \$*" >>"$scratch/calls"
words=("\$@")
for i in "\${!words[@]}"; do
  [ "\${words[i]}" = install ] || continue
  if [[ " \$* " = *" --assume-no "* ]]; then
    printf '%s\n' "0 upgraded, 2 newly installed, 0 to remove and 0 not upgraded." \
      "Need to get 30.9 kB of archives." \
      "After this operation, 136 kB of additional disk space will be used." \
      "Do you want to continue? [Y/n] N" "Abort."
    exit 1
  elif [ "\$1" = -s ]; then
    for p in "\${words[@]:i+1}"; do [[ \$p = -* ]] || echo "Inst \$p (1.0 Debian:12/stable [amd64])"; done
    [ ! -e "$scratch/upgrades" ] || cat "$scratch/upgrades"
  elif [ -e "$scratch/apt-fails" ]; then
    echo "E: Unable to locate package \${words[-1]}"
    exit 100
  fi
done
exit 0
EOF
chmod +x "$scratch/bin/"*
user_id() {
  printf '#!/bin/sh\necho %s\n' "$1" >"$scratch/bin/id"
  chmod +x "$scratch/bin/id"
}
# Only the stand-ins and the few programs install_missing uses besides: no real sudo, id,
# dpkg-query or apt-get can be reached.
mkdir "$scratch/tools"
for tool in grep cut env mktemp rm tail sed cat sleep; do
  ln -s "$(command -v "$tool")" "$scratch/tools/$tool"
done

# run PACKAGE...: install_missing PACKAGE... with standard input and standard error no
# terminal, under the same shell options as the scripts; sets `status` and `said`.
run() {
  status=0
  # shellcheck disable=SC2016 # the inner bash expands them
  timeout 20 bash -c 'set -euo pipefail
    for lib in messages signals install; do source "$1/$lib.sh"; done
    PATH=$2; shift 2; install_missing "$@"' _ "$lib" \
    "$scratch/bin:$scratch/tools" "$@" </dev/null >"$scratch/said" 2>&1 || status=$?
  said=$(cat "$scratch/said")
}

# A failure shows what install_missing said.
failure_shows=$scratch/said

# expect_refusal WHY: install_missing on every package ended with status 1, named exactly the
# ones not installed, said WHY, and installed nothing.
expect_refusal() {
  run installed "${not_installed[@]}"
  [ "$status" -ne 124 ] || fail "still running after 20 s (waiting on input?)"
  [ "$status" -eq 1 ] || fail "ended with status $status, not 1"
  grep -qxF "These packages are missing: ${not_installed[*]}" <<<"$said" ||
    fail "did not name exactly the packages not installed (${not_installed[*]})"
  grep -qF "$1" <<<"$said" || fail "did not say \"$1\""
  ! grep -q '^apt-get' "$scratch/calls" 2>/dev/null || fail "ran apt-get"
  echo "ok $case_name: status 1, named ${not_installed[*]}, and why"
}

case $case_name in
  no_sudo)
    user_id 1000
    rm "$scratch/bin/sudo"
    expect_refusal "you are not root, and sudo is not installed"
    ;;
  sudo_wants_a_password)
    user_id 1000
    expect_refusal "sudo wants a password (or will not let you in), and there is no terminal"
    ! grep -qF 'password for' <<<"$said" || fail "sudo asked for a password"
    ;;
  all_installed)
    user_id 1000
    run installed
    [ "$status" -eq 0 ] || fail "ended with status $status, not 0"
    [ -z "$said" ] || fail "said something"
    [ ! -e "$scratch/calls" ] || fail "called $(cat "$scratch/calls")"
    echo "ok $case_name: nothing to do, nothing said"
    ;;
  as_root)
    # apt-get is asked for exactly the packages not installed, and for nothing else.
    user_id 0
    run installed "${not_installed[@]}" unknown-to-dpkg
    [ "$status" -eq 0 ] || fail "ended with status $status, not 0"
    asked=$(grep '^apt-get .* install ' "$scratch/calls" | grep -v -- ' -s \| --assume-no ' |
      sed 's/.* install //')
    [ "$asked" = "${not_installed[*]} unknown-to-dpkg" ] ||
      fail "asked apt-get to install '$asked', not '${not_installed[*]} unknown-to-dpkg'"
    ! grep -q '^sudo' "$scratch/calls" || fail "called sudo as root"
    echo "ok $case_name: apt-get installs exactly ${not_installed[*]} unknown-to-dpkg"
    ;;
  query_interrupted)
    # dpkg-query ended by a signal has said nothing: no package is taken for missing on its
    # word, nothing is installed, and the status is the signal's.
    user_id 0
    run not-installed killed-query
    [ "$status" -eq 130 ] || fail "ended with status $status, not 130"
    grep -qF "dpkg-query was ended (status 130) before it said whether killed-query is installed" \
      <<<"$said" || fail "did not say that dpkg-query was ended"
    ! grep -q '^apt-get' "$scratch/calls" 2>/dev/null || fail "ran apt-get"
    echo "ok $case_name: status 130, nothing installed"
    ;;
  counts_new_and_upgraded)
    # The count says new packages and upgrades apart, as dpkg then counts them: an upgrade
    # was installed before as after.
    user_id 0
    run not-installed config-files
    grep -qxF "  installing 2 packages: these and what they need" <<<"$said" ||
      fail "did not count 2 new packages"
    printf '%s\n' 'Inst libc6 [2.36-9] (2.36-9+deb12u4 Debian:12/stable [amd64])' \
      'Inst zlib1g [1:1.2.13.dfsg-1] (1:1.2.13.dfsg-1+b1 Debian:12/stable [amd64])' >"$scratch/upgrades"
    run not-installed config-files
    grep -qxF "  installing 2 new packages and upgrading 2: these and what they need" <<<"$said" ||
      fail "did not count 2 new packages and 2 upgrades apart"
    ;;
  says_what_apt_needs)
    # Before it installs, apt-get's own figures for the download and the disk are said, as
    # apt-get gives them.
    user_id 0
    run not-installed config-files
    [ "$status" -eq 0 ] || fail "ended with status $status, not 0"
    for line in "  Need to get 30.9 kB of archives." \
      "  After this operation, 136 kB of additional disk space will be used."; do
      grep -qxF "$line" <<<"$said" || fail "did not say '$line'"
    done
    [[ $said = *"Need to get"*"installed in"* ]] || fail "did not say apt-get's figures before installing"
    ! grep -qF 'Abort' <<<"$said" || fail "showed the run told no: $said"
    echo "ok $case_name: apt-get's download and disk figures, before the install"
    ;;
  install_fails)
    # A failed install says which step failed and what apt-get said, and stops.
    user_id 0
    touch "$scratch/apt-fails"
    run not-installed
    [ "$status" -eq 1 ] || fail "ended with status $status, not 1"
    grep -qF "apt-get install failed; the end of its output:" <<<"$said" ||
      fail "did not say that apt-get install failed"
    grep -qF "E: Unable to locate package not-installed" <<<"$said" ||
      fail "did not show what apt-get said"
    echo "ok $case_name: status 1, the failed step and apt-get's words"
    ;;
  *)
    echo "install_missing_test.sh: no case named '$case_name'"
    exit 2
    ;;
esac
passed "$case_name"
