#!/bin/sh
# Menus on a real file server, reached from two workstations through the
# user-space clients a Linux desktop has: Samba through smbnetfs, and an
# SFTP server through sshfs, as it comes and with -o disable_hardlink. Such
# clients keep fcntl, OFD and flock locks on their own machine, so runs on
# two workstations see none of each other's locks: only what the lock files
# hold tells them apart.
#
# Everything runs in namespaces of the test's own: a network namespace, in
# which 127.0.0.1 and port 445 are the test's alone, so that it clashes
# with no server of the machine nor with itself run twice at once; a mount
# namespace, so that its mounts are seen by nobody else and go with it; a
# PID namespace, so that no server outlives it. Each workstation is a UTS,
# PID and mount namespace of its own (host name wsA or wsB, a boot id of
# its own), which is all a run learns of the machine it runs on.
#
# The cases, for each kind of client: the runs one after another,
# workstations taking turns (installs, re-runs, --check, --remove); both
# workstations at once on one menu, on acad.mnu and acad.mns of one folder
# (one backup name), on one menu for two GLENTAVOR directories from two
# working directories, and an install against a removal, ROUNDS rounds
# each (a case stops after two failed ones); a run on wsA stopped while
# it holds its lock and killed while the run on wsB waits for it, from two
# working directories and from the menu's folder. Runs started together
# wait for a file that says go; a run is stopped by strace at its work
# file's creation. No verdict rests on how long anything took.
#
# Every round is judged on the server's own directory, never through a
# mount: each run's status and report, and the files, must be those of the
# same runs one after another (made on a local directory), every status 0
# must be true, and no menu's text may be lost. A failed round says what
# was wrong in a line; the first of a case also shows what each run said,
# the server's folder, and what the runs one after another leave.
#
# Usage: tests/file_server.sh GVMENU [ROUNDS]
set -eu

skip() {
  echo "SKIP: $*"
  exit 77
}

# ---------------------------------------------------------------------------
# Outside: the namespaces, and the scratch directory, removed at the end.
if [ "${1:-}" != --inside ]; then
  [ $# -ge 1 ] || {
    echo "usage: tests/file_server.sh GVMENU [ROUNDS]" >&2
    exit 64
  }
  [ "$(id -u)" = 0 ] ||
    skip "needs root, which this run is not: it starts servers, mounts the share and makes namespaces"
  for need in smbd:samba smbpasswd:samba-common-bin smbclient:smbclient smbnetfs:smbnetfs \
    sshfs:sshfs sshd:openssh-server ssh-keygen:openssh-client fusermount3:fuse3 \
    ip:iproute2 unshare:util-linux nsenter:util-linux setsid:util-linux setpriv:util-linux \
    strace:strace; do
    command -v "${need%%:*}" >/dev/null 2>&1 || [ -x "/usr/sbin/${need%%:*}" ] ||
      skip "needs ${need%%:*} (Debian package ${need#*:}), which is not installed"
  done
  # A chroot or a container often has no /dev/fuse though its kernel has
  # FUSE: root makes the node, which goes again at the end.
  made_fuse=""
  if [ ! -e /dev/fuse ] && mknod -m 666 /dev/fuse c 10 229 2>/dev/null; then
    made_fuse=yes
    # A node without the driver behind it opens with "No such device".
    if ! (: </dev/fuse) 2>/dev/null; then
      rm -f /dev/fuse
      made_fuse=""
    fi
  fi
  [ -c /dev/fuse ] || skip "needs /dev/fuse, which this machine lacks"
  unshare --net --mount --pid --fork true 2>/dev/null ||
    skip "needs network, mount and PID namespaces of its own (unshare), which this machine refuses"
  tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/gvmenu-file-server-XXXXXX")
  # The servers run as the share's account, which must reach the export.
  chmod 755 "$scratch"
  # The inside ends everything it started and then itself; its PID
  # namespace takes down whatever is left, and with it its mount namespace.
  # A signal here is passed on to it as TERM, and the scratch directory goes
  # once all of it has ended.
  unshare --net --mount --pid --fork --mount-proc --kill-child=TERM \
    sh "$0" --inside "$scratch" "$tool" "${2:-10}" &
  inner=$!
  stop_inside() {
    for child in $(cat "/proc/$inner/task/$inner/children" 2>/dev/null); do
      kill -TERM "$child" 2>/dev/null || true
    done
  }
  trap 'stop_inside; signalled=130' INT
  trap 'stop_inside; signalled=143' TERM
  signalled=""
  status=0
  while :; do
    wait "$inner" && status=0 || status=$?
    kill -0 "$inner" 2>/dev/null || break
  done
  rm -rf "$scratch"
  [ -z "$made_fuse" ] || rm -f /dev/fuse
  [ -z "$signalled" ] || exit "$signalled"
  exit "$status"
fi

# ---------------------------------------------------------------------------
# Inside: the servers, the mounts, the workstations.
R=$2
tool=$3
rounds=$4
fixtures=$(cd "$(dirname "$0")/.." && pwd)/examples
started=""   # process ids to end, the last started first
inits=""     # the workstations' first processes, which only SIGKILL ends
mounts=""    # mount points to unmount
cleanup() {
  set +e
  for m in $mounts; do
    mountpoint -q "$m" && { fusermount3 -u -z "$m" 2>/dev/null || umount -l "$m" 2>/dev/null; }
  done
  for pid in $inits; do kill -KILL "$pid" 2>/dev/null; done
  for pid in $started; do kill -TERM "$pid" 2>/dev/null; done
  for pid in $started; do wait "$pid" 2>/dev/null; done
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

setup_failed() {
  echo "FAIL: setting up the file server: $*"
  for log in "$R"/log/*; do
    [ -s "$log" ] && { echo "--- $log:"; tail -20 "$log"; }
  done
  exit 1
}
# Waits until the shell test $1 holds, for a minute at most: what a server
# or a client needs to come up.
await_setup() {
  n=0
  until eval "$1"; do
    n=$((n + 1))
    [ $n -lt 600 ] || setup_failed "$2"
    sleep 0.1
  done
}
ip link set lo up || setup_failed "cannot bring up the loopback device of the test's network namespace"
mkdir -p "$R/log" "$R/etc" "$R/samba" "$R/ssh" "$R/export"
export PATH="$PATH:/usr/sbin:/sbin"

# The account the share's files belong to: one made here where there is
# none, far from the uids the other tests use, and left for the next run.
account=drafter
if ! id "$account" >/dev/null 2>&1; then
  uid=2600
  while getent passwd "$uid" >/dev/null || getent group "$uid" >/dev/null; do uid=$((uid + 1)); done
  useradd -M -U -u "$uid" -d /nonexistent -s /usr/sbin/nologin -p '*' "$account" ||
    setup_failed "cannot make the account $account"
fi
# sshd lets nobody in whose password is locked ("!"); '*' has none either.
case "$(getent shadow "$account" | cut -d: -f2)" in
  !*) setup_failed "the account $account is locked (its password begins with !); sshd lets it in by key only where it is not: usermod -p '*' $account" ;;
esac
chown "$account:" "$R/export"
setpriv --reuid="$account" --regid="$account" --clear-groups test -w "$R/export" ||
  setup_failed "the account $account cannot reach $R/export: \$TMPDIR must be a directory others may enter"

# Samba: smbd on 127.0.0.1:445 of the test's own network, share [cad].
cat >"$R/etc/smb.conf" <<CONF
[global]
  server role = standalone server
  interfaces = 127.0.0.1
  bind interfaces only = yes
  smb ports = 445
  disable netbios = yes
  pid directory = $R/samba
  lock directory = $R/samba
  state directory = $R/samba
  cache directory = $R/samba
  private dir = $R/samba
  ncalrpc dir = $R/samba/ncalrpc
  log file = $R/log/smbd.%m
  passdb backend = tdbsam
  load printers = no
  disable spoolss = yes
[cad]
  path = $R/export
  read only = no
  valid users = $account
CONF
printf 'cadpw\ncadpw\n' | smbpasswd -c "$R/etc/smb.conf" -s -a "$account" >"$R/log/smbpasswd" 2>&1 ||
  setup_failed "smbpasswd cannot add $account"
# In a session of its own: smbd signals its whole process group as it ends.
setsid smbd --foreground --no-process-group -s "$R/etc/smb.conf" </dev/null >"$R/log/smbd" 2>&1 &
started="$! $started"
await_setup "smbclient -s '$R/etc/smb.conf' //127.0.0.1/cad -U '$account%cadpw' -c ls >/dev/null 2>&1" \
  "smbd does not answer on 127.0.0.1:445"

# sshd on a port of loopback, SFTP only, for the account's key.
ssh-keygen -q -t ed25519 -N '' -f "$R/ssh/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$R/ssh/client_key"
cp "$R/ssh/client_key.pub" "$R/ssh/authorized_keys"
chmod 755 "$R/ssh"
chmod 644 "$R/ssh/authorized_keys"
cat >"$R/ssh/sshd_config" <<CONF
ListenAddress 127.0.0.1:2222
HostKey $R/ssh/host_key
PidFile none
AuthorizedKeysFile $R/ssh/authorized_keys
StrictModes no
PasswordAuthentication no
KbdInteractiveAuthentication no
AllowUsers $account
UsePAM no
Subsystem sftp internal-sftp
CONF
# sshd's privilege separation needs its directory, as its package makes it.
[ -d /run/sshd ] || mkdir -p /run/sshd
/usr/sbin/sshd -D -f "$R/ssh/sshd_config" -E "$R/log/sshd" </dev/null &
started="$! $started"

# ---------------------------------------------------------------------------
# The menus. Two texts, so that the backup tells whose it is; lower-case
# letters, which the new text changes.
mkdir -p "$R/fixture"
cp "$fixtures/acad.mnu" "$R/fixture/M1"
sed 's/^\[Draw\]/[Sketch]/' "$fixtures/acad.mnu" >"$R/fixture/M2"
# A menu that holds the block for c:/cad, and its backup: made here, on a
# local directory.
mkdir -p "$R/fixture/installed"
cp "$R/fixture/M1" "$R/fixture/installed/acad.mnu"
(cd "$R/fixture/installed" && "$tool" acad.mnu c:/cad >/dev/null) ||
  setup_failed "the tool cannot install into a local menu"

# What a directory holds: every file, with the first bytes of its checksum.
contents() {
  (cd "$1" && find . -type f | LC_ALL=C sort | while IFS= read -r f; do
    printf '%s %s\n' "$(sha256sum <"$f" | cut -c1-16)" "$f"
  done)
}
# The same with each file's mode, owner and size, for the failure's lines.
listing() {
  (cd "$1" && find . -mindepth 1 | LC_ALL=C sort | while IFS= read -r f; do
    if [ -f "$f" ]; then sum=$(sha256sum <"$f" | cut -c1-16); else sum=-; fi
    printf '    %s %s %s %s\n' "$(stat -c '%A %U %s' "$f")" "$sum" "$f"
  done)
}
# A report without the lines that only say a run waited, what a run cut
# short left, or a note on how the file system made it go (a client that
# gives each name a file of its own): what one run says whether or not
# others overlap it, on a share as on a local disk.
report() {
  tr -d '\r' <"$1" | grep -v -e '^==> Waiting for ' -e ', which a run cut short left\.$' -e '^==> Note: ' || true
}

# A case is a layout of files and a run for each workstation: its working
# directory (below the case's directory) and its arguments.
layout() {
  case $1 in
    one-menu | kill-same | kill-making)
      cp "$R/fixture/M1" "$2/acad.mnu"
      ;;
    shared-backup)
      cp "$R/fixture/M1" "$2/acad.mnu"
      cp "$R/fixture/M2" "$2/acad.mns"
      ;;
    two-dirs | kill-apart)
      mkdir -p "$2/menus" "$2/wa" "$2/wb"
      cp "$R/fixture/M1" "$2/menus/acad.mnu"
      ;;
    install-remove)
      cp "$R/fixture/installed/acad.mnu" "$R/fixture/installed/acad.GV\$" "$2/"
      ;;
  esac
}
# The run of workstation $2 in case $1: "cwd args...".
run_of() {
  case $1-$2 in
    one-menu-A) echo ". acad.mnu c:/cad" ;;
    one-menu-B) echo ". acad.mnu c:/cad" ;;
    shared-backup-A) echo ". acad.mnu c:/cad" ;;
    shared-backup-B) echo ". acad.mns c:/cad" ;;
    two-dirs-A | kill-apart-A) echo "wa ../menus/acad.mnu c:/cadA" ;;
    two-dirs-B | kill-apart-B) echo "wb ../menus/acad.mnu c:/cadB" ;;
    install-remove-A) echo ". acad.mnu c:/cadB" ;;
    install-remove-B) echo ". --remove acad.mnu" ;;
    kill-same-A | kill-making-A) echo ". acad.mnu c:/cadA" ;;
    kill-same-B | kill-making-B) echo ". acad.mnu c:/cadB" ;;
  esac
}
# The texts no run of the case may lose: its menus' before any run.
originals() {
  case $1 in
    shared-backup) echo "$R/fixture/M1 $R/fixture/M2" ;;
    *) echo "$R/fixture/M1" ;;
  esac
}

# Every round's folder is laid out on the server before any client mounts
# the share: a client may not see for a while what the server got since it
# last looked (smbnetfs keeps a folder's listing for some seconds), and a
# round must not depend on how long that is.
kinds="smb ssh dh"
together_cases="one-menu shared-backup two-dirs install-remove"
for kind in $kinds; do
  for c in $together_cases; do
    i=0
    while [ $i -lt "$rounds" ]; do
      i=$((i + 1))
      mkdir -p "$R/export/$kind/$c-$i"
      layout "$c" "$R/export/$kind/$c-$i"
    done
  done
  for c in kill-apart kill-same kill-making; do
    mkdir -p "$R/export/$kind/$c"
    layout "$c" "$R/export/$kind/$c"
  done
  mkdir -p "$R/export/$kind/steps"
  layout one-menu "$R/export/$kind/steps"
done
chown -R "$account:" "$R/export"

# The workstations' mounts: two of each kind of client, each a client of
# its own, as two machines have.
smb_mount() {
  home=$R/clients/$1
  mkdir -p "$R/mnt/$1" "$home/.smb"
  printf '[global]\n  client min protocol = SMB2\n' >"$home/.smb/smb.conf"
  printf 'auth "127.0.0.1" "%s" "cadpw"\nsmb_query_browsers "false"\n' "$account" >"$home/.smb/smbnetfs.conf"
  chmod 600 "$home/.smb/smbnetfs.conf"
  HOME=$home setsid smbnetfs "$R/mnt/$1" -f -o "config=$home/.smb/smbnetfs.conf" \
    </dev/null >"$R/log/$1" 2>&1 &
  started="$! $started"
  mounts="$mounts $R/mnt/$1"
  await_setup "mountpoint -q '$R/mnt/$1'" "smbnetfs did not mount $1"
  await_setup "[ -d '$R/mnt/$1/127.0.0.1/cad' ]" "smbnetfs does not show the share in $1"
}
ssh_mount() {
  mkdir -p "$R/mnt/$1"
  options=IdentityFile=$R/ssh/client_key,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,LogLevel=ERROR
  [ -z "$2" ] || options=$2,$options
  setsid sshfs "$account@127.0.0.1:$R/export" "$R/mnt/$1" -f -p 2222 -o "$options" \
    </dev/null >"$R/log/$1" 2>&1 &
  started="$! $started"
  mounts="$mounts $R/mnt/$1"
  await_setup "mountpoint -q '$R/mnt/$1'" "sshfs did not mount $1"
}
await_setup "ssh-keyscan -p 2222 127.0.0.1 >/dev/null 2>&1" "sshd does not answer on 127.0.0.1:2222"
smb_mount smbA
smb_mount smbB
ssh_mount sshA ""
ssh_mount sshB ""
ssh_mount dhA disable_hardlink
ssh_mount dhB disable_hardlink
# Where each workstation finds the share.
share_of() {
  case $1 in
    smb*) echo "$R/mnt/$1/127.0.0.1/cad" ;;
    *) echo "$R/mnt/$1" ;;
  esac
}

# The workstations: a UTS, PID and mount namespace each, made once the
# share is mounted, with a host name and a boot id of their own. A run goes
# in with nsenter.
for ws in wsA wsB; do
  cat /proc/sys/kernel/random/uuid >"$R/$ws.boot_id"
  unshare --uts --pid --mount --fork --mount-proc --kill-child sh -c \
    'hostname "$1" && mount --bind "$2" /proc/sys/kernel/random/boot_id && : >"$3" && exec sleep infinity' \
    sh "$ws" "$R/$ws.boot_id" "$R/$ws.ready" 2>>"$R/log/$ws" &
  started="$! $started"
  await_setup "[ -e '$R/$ws.ready' ]" "the workstation $ws did not start"
  init=$(cat "/proc/$!/task/$!/children")
  inits="$inits $init"
  eval "pid_$ws=\$init"
done
# Runs a command on workstation $1.
on() {
  ws=$1
  shift
  eval "nsenter --target \$pid_$ws --uts --pid --mount -- \"\$@\""
}

# The same runs one after another on a local directory, in the order $2
# (AB, BA or B): $R/serial/$1-$2 holds the files, $1-$2.A and .B the
# reports, .statusA and .statusB the statuses.
serial() {
  d=$R/serial/$1-$2
  mkdir -p "$d"
  layout "$1" "$d"
  for who in $(printf %s "$2" | sed 's/./& /g'); do
    # shellcheck disable=SC2046 # the run's words
    set -- "$1" "$2" $(run_of "$1" "$who")
    s=0
    (cd "$d/$3" && shift 3 && exec "$tool" "$@") >"$d.$who" 2>&1 || s=$?
    echo "$s" >"$d.status$who"
  done
}
mkdir -p "$R/serial"
for c in $together_cases; do
  serial "$c" AB
  serial "$c" BA
done
serial kill-same B
serial kill-apart B
serial kill-making B

# The runs one after another, workstations taking turns, each judged on its
# own against the same run on a local directory: what it said, its status,
# and the files it left.
steps="A --check acad.mnu c:/cad
A acad.mnu c:/cad
B --check acad.mnu c:/cad
B acad.mnu c:/cad
B acad.mnu c:/cadB
A --check acad.mnu c:/cad
A acad.mnu c:/cadB
A --remove acad.mnu
B --check acad.mnu c:/cad
B --remove acad.mnu"
mkdir -p "$R/serial/steps"
cp "$R/fixture/M1" "$R/serial/steps/acad.mnu"
k=0
echo "$steps" | while read -r who args; do
  k=$((k + 1))
  s=0
  # shellcheck disable=SC2086 # the step's words
  (cd "$R/serial/steps" && exec "$tool" $args) >"$R/serial/steps.$k" 2>&1 || s=$?
  echo "$s" >"$R/serial/steps.status$k"
  contents "$R/serial/steps" >"$R/serial/steps.files$k"
done

# ---------------------------------------------------------------------------
# The rounds of one kind of client, $1, through its mounts ${1}A (on wsA)
# and ${1}B (on wsB), each case in folders of its own on the server.
rounds_of() {
  set +e
  kind=$1
  server=$R/export/$kind
  sync=$R/sync/$kind
  mkdir -p "$sync"
  failures=0
  told=" "
  summary=""

  # The folder $1 (below the share) as workstation $2 sees it.
  seen_by() {
    echo "$(share_of "$kind$2")/$kind/$1"
  }
  # Starts workstation $1's run of case $2 in the share's folder $3 (the
  # name below it), its report in $4, its status in $4.status once it
  # ended; it says it is ready in $4.ready and goes once $sync/go.$5 is
  # there. Further arguments come before the tool (a tracer).
  start() {
    ws=$1 c=$2 folder=$3 out=$4 go=$sync/go.$5
    shift 5
    rm -f "$out" "$out.status" "$out.ready"
    # shellcheck disable=SC2046 # the run's words
    set -- "$@" "$tool" $(run_of "$c" "$ws" | cut -d' ' -f2-)
    cwd=$(seen_by "$folder" "$ws")
    sub=$(run_of "$c" "$ws" | cut -d' ' -f1)
    [ "$sub" = . ] || cwd=$cwd/$sub
    (
      s=0
      on "ws$ws" sh -c 'cd "$1" || exit 99; : >"$2"; until [ -e "$3" ]; do sleep 0.01; done; shift 3; exec "$@"' \
        sh "$cwd" "$out.ready" "$go" "$@" >"$out" 2>&1 </dev/null || s=$?
      echo "$s" >"$out.status.new" && mv "$out.status.new" "$out.status"
    ) &
  }
  # Waits until the shell test $1 holds. What it waits for is a run's
  # file; a bound of some minutes only keeps a test that went wrong from
  # hanging for ever.
  await() {
    n=0
    until eval "$1"; do
      n=$((n + 1))
      [ $n -lt 30000 ] || return 1
      sleep 0.01
    done
  }

  # Waits until both workstations' clients answer for folder $1: smbnetfs
  # drops its connection on some errors and answers none for a few seconds,
  # which must not fall on the round after.
  answering() {
    await "[ -d '$(seen_by "$1" A)' ] && [ -d '$(seen_by "$1" B)' ]"
  }

  # A failed round: its first in a case with everything there is to see,
  # each later one in a line.
  failed() {
    failures=$((failures + 1))
    case $told in
      *" $1 "*)
        echo "FAIL: $kind $1 round $2: $3"
        return 1
        ;;
    esac
    told="$told$1 "
    echo "FAIL: $kind $1 round $2: $3"
    return 0
  }
  # The files of folder $1 in a line, each with the start of its checksum.
  names() {
    contents "$1" | sed 's|^\(........\)[^ ]* \./\(.*\)|\2 (\1)|' | paste -sd' ' -
  }
  # What workstation $1's report $2 says that $3 does not (+), and the
  # other way round (-), in a line.
  differs() {
    report "$2" >"$2.said"
    report "$3" >"$2.want"
    lines=$(diff "$2.want" "$2.said" | sed -n 's/^> \(.*\)/+\1/p; s/^< \(.*\)/-\1/p' | paste -sd'|' -)
    [ -z "$lines" ] || printf ' ws%s %s' "$1" "$lines"
  }
  show_run() {
    echo "  the run on ws$1 ($2), status $(cat "$3.status" 2>/dev/null || echo none), said:"
    tr -d '\r' <"$3" | sed 's/^/    | /'
  }
  show_server() {
    echo "  the server's folder $1 holds:"
    listing "$1"
  }
  show_expected() {
    for order in "$@"; do
      echo "  the same runs one after another ($order) leave:"
      listing "$R/serial/$c-$order"
    done
  }

  # What must hold of any folder after a round: no menu text lost, no
  # menu with more than one block, and every menu with its permission bits
  # (all were 644) where the client can keep them.
  sound() {
    for text in $(originals "$c"); do
      sum=$(sha256sum <"$text" | cut -c1-16)
      contents "$1" | grep -q "^$sum " || echo "the text of $(basename "$text") is in no file any more"
    done
    for menu in "$1"/acad.mnu "$1"/acad.mns "$1"/menus/acad.mnu; do
      [ -f "$menu" ] || continue
      blocks=$(tr -d '\r' <"$menu" | grep -c -x '\[\* GV \*\]' || true)
      [ "$blocks" -le 1 ] || echo "${menu#"$1"/} holds $blocks blocks"
      [ "$kind" = smb ] || [ "$(stat -c %a "$menu")" = 644 ] ||
        echo "${menu#"$1"/} has mode $(stat -c %a "$menu"), where it had 644"
    done
  }

  # Both workstations at once: the runs must end, and say, what the same
  # runs one after another say and leave, in one order or the other.
  together() {
    c=$1
    began=$(date +%s)
    i=0
    passed=0
    lost=0
    while [ $i -lt "$rounds" ] && [ $lost -lt 2 ]; do
      i=$((i + 1))
      lost=$((lost + 1))
      folder=$c-$i
      answering "$folder" || { failed "$c" $i "the clients do not answer for $folder"; continue; }
      start A "$c" "$folder" "$sync/$folder.A" "$folder"
      start B "$c" "$folder" "$sync/$folder.B" "$folder"
      # A run that cannot even go to its directory ends without ready.
      await "{ [ -e '$sync/$folder.A.ready' ] || [ -e '$sync/$folder.A.status' ]; } &&
        { [ -e '$sync/$folder.B.ready' ] || [ -e '$sync/$folder.B.status' ]; }"
      : >"$sync/go.$folder"
      await "[ -e '$sync/$folder.A.status' ] && [ -e '$sync/$folder.B.status' ]" ||
        { failed "$c" $i "the runs never ended"; continue; }
      sa=$(cat "$sync/$folder.A.status") sb=$(cat "$sync/$folder.B.status")
      got=$(contents "$server/$folder")
      wrong=""
      [ "$sa" = 0 ] && [ "$sb" = 0 ] || wrong="statuses $sa (wsA) and $sb (wsB); "
      matched=""
      for order in AB BA; do
        ref=$R/serial/$c-$order
        [ "$got" = "$(contents "$ref")" ] || continue
        if [ "$sa" = "$(cat "$ref.statusA")" ] && [ "$sb" = "$(cat "$ref.statusB")" ] &&
          [ "$(report "$sync/$folder.A")" = "$(report "$ref.A")" ] &&
          [ "$(report "$sync/$folder.B")" = "$(report "$ref.B")" ]; then
          matched=$order
        elif [ -z "$matched" ]; then
          matched="-$order"
        fi
      done
      case $matched in
        "") wrong="${wrong}the files are those of no order of the runs: $(names "$server/$folder"); " ;;
        -*)
          ref=$R/serial/$c-${matched#-}
          wrong="${wrong}the files are those of the order ${matched#-}, but not the reports:"
          wrong="$wrong$(differs A "$sync/$folder.A" "$ref.A")$(differs B "$sync/$folder.B" "$ref.B"); "
          ;;
      esac
      unsound=$(sound "$server/$folder")
      [ -z "$unsound" ] || wrong="$wrong$(echo "$unsound" | paste -sd';' -); "
      if [ -z "$wrong" ]; then
        passed=$((passed + 1))
        lost=$((lost - 1))
        continue
      fi
      if failed "$c" $i "${wrong%; }"; then
        show_run A "$(run_of "$c" A)" "$sync/$folder.A"
        show_run B "$(run_of "$c" B)" "$sync/$folder.B"
        show_server "$server/$folder"
        show_expected AB BA
        for order in AB BA; do
          echo "  ($order: wsA said:"; report "$R/serial/$c-$order.A" | sed 's/^/    | /'
          echo "   and wsB:"; report "$R/serial/$c-$order.B" | sed 's/^/    | /'
          echo "  )"
        done
      fi
    done
    summary="$summary
$kind $c: $passed of $i rounds passed ($(($(date +%s) - began)) s)"
    # A case that failed twice has said what there is to say, and a run
    # that fails may wait out the bound or cost a client its connection
    # for a while.
    [ $lost -lt 2 ] || summary="$summary, the rest not run"
  }

  # The runs one after another, workstations taking turns (what one
  # workstation's client keeps of what the other wrote must not mislead a
  # run, nor a check).
  in_turns() {
    c=steps
    folder=steps
    k=0
    passed=0
    total=0
    echo "$steps" >"$sync/steps"
    while read -r who args; do
      k=$((k + 1))
      total=$((total + 1))
      out=$sync/steps.$k
      answering "$folder" || { echo "FAIL: $kind steps, step $k: the clients do not answer"; failures=$((failures + 1)); break; }
      s=0
      # shellcheck disable=SC2086 # the step's words
      on "ws$who" sh -c 'cd "$1" && shift && exec "$@"' sh "$(seen_by "$folder" "$who")" "$tool" $args \
        >"$out" 2>&1 </dev/null || s=$?
      echo "$s" >"$out.status"
      wrong=""
      [ "$s" = "$(cat "$R/serial/steps.status$k")" ] ||
        wrong="status $s where one after another on a local folder it is $(cat "$R/serial/steps.status$k"); "
      [ "$(report "$out")" = "$(report "$R/serial/steps.$k")" ] || wrong="${wrong}another report; "
      [ "$(contents "$server/$folder")" = "$(cat "$R/serial/steps.files$k")" ] || wrong="${wrong}other files; "
      unsound=$(sound "$server/$folder")
      [ -z "$unsound" ] || wrong="$wrong$(echo "$unsound" | paste -sd';' -); "
      if [ -z "$wrong" ]; then
        passed=$((passed + 1))
        continue
      fi
      failures=$((failures + 1))
      echo "FAIL: $kind steps, step $k (ws$who: gvmenu $args): ${wrong%; }"
      show_run "$who" "gvmenu $args" "$out"
      echo "  where a local folder's run said:"
      tr -d '\r' <"$R/serial/steps.$k" | sed 's/^/    | /'
      show_server "$server/$folder"
      echo "  where a local folder holds:"
      sed 's/^/    /' "$R/serial/steps.files$k"
      # What follows would be judged against another start.
      break
    done <"$sync/steps"
    summary="$summary
$kind steps in turns: $passed of $total steps passed"
  }

  # A run killed while it holds its lock, on wsA, while the run on wsB
  # waits for it: wsB's run must wait, and then go on, and end as if it
  # had been alone. The moment is made, not hoped for: the run on wsA is
  # stopped by strace as it creates its work file, under its locks, or
  # (kill-making) at its first write to the lock file, which, where the
  # client has no links, it made on the lock's name a moment before,
  # empty and without permission bits.
  killed() {
    c=$1
    folder=$c
    answering "$folder" || { failed "$c" 1 "the clients do not answer for $folder"; return; }
    : >"$sync/go.$folder"
    if [ "$c" = kill-making ]; then
      # The first write is the record of the file it made under a name of
      # its own, which it could not link; the second the one on the name.
      set -- -e trace=pwrite64 -e 'inject=pwrite64:signal=SIGSTOP:when=2'
    else
      set -- -P 'acadmnu.$gv' -e trace=openat -e 'inject=openat:signal=SIGSTOP:when=1'
    fi
    start A "$c" "$folder" "$sync/$folder.A" "$folder" \
      strace -f -qq -o "$sync/$folder.trace" "$@"
    await "grep -q 'stopped by SIGSTOP' '$sync/$folder.trace' 2>/dev/null || [ -e '$sync/$folder.A.status' ]" ||
      { failed "$c" 1 "the run on wsA was never stopped"; return; }
    if [ -e "$sync/$folder.A.status" ]; then
      failed "$c" 1 "the run on wsA ended before it created its work file, under its locks" &&
        { show_run A "$(run_of "$c" A)" "$sync/$folder.A"; show_server "$server/$folder"; }
      summary="$summary
$kind $c: failed"
      return
    fi
    pid=$(head -1 "$sync/$folder.trace" | cut -d' ' -f1)
    began=$(date +%s)
    start B "$c" "$folder" "$sync/$folder.B" "$folder"
    await "grep -q '^==> Waiting for ' '$sync/$folder.B' 2>/dev/null || [ -e '$sync/$folder.B.status' ]" ||
      { failed "$c" 1 "the run on wsB neither waited nor ended"; return; }
    waited=no
    grep -q '^==> Waiting for ' "$sync/$folder.B" && waited=yes
    on wsA kill -KILL "$pid"
    await "[ -e '$sync/$folder.A.status' ] && [ -e '$sync/$folder.B.status' ]" ||
      { failed "$c" 1 "the runs never ended"; return; }
    took=$(($(date +%s) - began))
    sb=$(cat "$sync/$folder.B.status")
    ref=$R/serial/$c-B
    wrong=""
    [ "$waited" = yes ] || wrong="the run on wsB did not wait for the lock the run on wsA held; "
    [ "$sb" = "$(cat "$ref.statusB")" ] || wrong="${wrong}wsB's run ended $sb; "
    [ "$(report "$sync/$folder.B")" = "$(report "$ref.B")" ] || wrong="${wrong}wsB's report is not that of its run alone; "
    # The killed run's own working directory keeps what it left there.
    [ "$(contents "$server/$folder" | grep -v ' \./wa/')" = "$(contents "$ref")" ] ||
      wrong="${wrong}the files are not those of wsB's run alone; "
    unsound=$(sound "$server/$folder")
    [ -z "$unsound" ] || wrong="$wrong$(echo "$unsound" | paste -sd';' -); "
    if [ -z "$wrong" ]; then
      summary="$summary
$kind $c: passed (wsB's run ended ${took}s after it started)"
      return
    fi
    summary="$summary
$kind $c: failed"
    failed "$c" 1 "${wrong%; }"
    show_run A "$(run_of "$c" A), stopped and killed" "$sync/$folder.A"
    show_run B "$(run_of "$c" B), ${took}s" "$sync/$folder.B"
    show_server "$server/$folder"
    show_expected B
    echo "  (wsB alone said:"; report "$ref.B" | sed 's/^/    | /'; echo "  )"
  }

  # SMB keeps no POSIX permission bits: Samba gives a file the mode its
  # create mask allows, and smbnetfs can change none of them.
  [ "$kind" != smb ] || echo "NOTE: smb: the menus' permission bits are not judged: SMB keeps none of them"
  in_turns
  # smbnetfs does not always keep a create that must find no file
  # exclusive when two workstations make the lock file at one instant:
  # both may take it, and the check before each step stops one of them
  # with 154, changing nothing, where it would have waited (the manual
  # says so). Runs started together are judged through sshfs.
  if [ "$kind" = smb ]; then
    echo "NOTE: smb: runs started together are not judged: smbnetfs's exclusive create is not always exclusive"
  else
    for c in $together_cases; do
      together "$c"
    done
  fi
  killed kill-apart
  killed kill-same
  # Only where the client has no links is the lock file made on its name.
  [ "$kind" = ssh ] || killed kill-making
  echo "== $kind:$summary"
  [ "$failures" = 0 ]
}

# The kinds of client at once, each on folders of its own.
for kind in $kinds; do
  rounds_of "$kind" >"$R/result.$kind" 2>&1 &
  eval "job_$kind=\$!"
done
status=0
for kind in $kinds; do
  eval "wait \$job_$kind" || status=1
done
for kind in $kinds; do
  cat "$R/result.$kind"
done
exit "$status"
