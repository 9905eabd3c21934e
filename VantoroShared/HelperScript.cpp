/*
 * Assembles the bash text for the daemon's operations and names the operations there are. script()
 * joins four pieces in a fixed order: a line of variables, the shell options, the function
 * definitions and the case statement that picks a function or command by operation. dispatch()
 * keeps one such text built for the real root. The script reports through its output alone: a
 * refused argument or an unknown operation prints nothing, and the switching and flushing
 * operations print OK on success.
 */
#include "VantoroShared/HelperScript.h"

namespace HelperScript {
namespace {

// Single-quoted for bash: nothing inside is expanded.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    // Bash has no escape inside single quotes, so the quote is closed, an escaped one added and a
    // new quote opened: it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  return out + "'";
}

// A raw string, so bash gets its backslashes and quotes unchanged. emit cuts the R prefix off, so
// a fixture tree prints paths as the real root would. The body of emit_in is a subshell, which
// keeps its change of folder from the caller. In do_large, find rounds lengths up to whole
// kilobytes: with 100, a file of 102,401 bytes is listed and one of 102,400 is not. do_svc splits
// at the first space, so a second space ends up in the label and is refused; it saves both words
// before "set --" replaces the positional parameters.
const char* kFunctions = R"SH(# real PATH: true when PATH is exactly where it says. A symbolic link on
# the way, a doubled "/" or another letter case makes the two differ.
real() {
  local d
  d=$(cd -P -- "$(dirname -- "$1")" 2>/dev/null && pwd -P) || return 1
  [ "$d/$(basename -- "$1")" = "$1" ]
}

# emit KIND PATH [SHOWN]: "kind<TAB>kilobytes<TAB>path" for an item that has
# a size; PATH is measured, SHOWN (PATH when absent) is printed. A path
# holding a line feed or a tab is never printed: it could forge a line.
emit() {
  local shown="${3:-$2}"
  case "$shown" in *$'\n'*|*$'\t'*) return 0 ;; esac
  local kb
  kb=$(du -skx -- "$2" 2>/dev/null | cut -f1)
  [ -n "$kb" ] && [ "$kb" -gt 0 ] 2>/dev/null && printf '%s\t%s\t%s\n' "$1" "$kb" "${shown#"$R"}"
  return 0
}

# enter FOLDER: changes into FOLDER and confirms that the folder entered is
# FOLDER itself, not one a link swapped in on the way. The kernel's name of
# the working folder is asked for (pwd of coreutils): bash's own pwd and cd
# work out the path from its text and can miss such a swap.
enter() {
  cd -P -- "$1" 2>/dev/null && [ "$(env pwd -P)" = "$1" ]
}

# emit_in KIND FOLDER: emit every entry of a folder another account owns. It
# could swap the folder for a link to a root-only one at any moment, so the
# entries are listed and measured from inside the folder that was checked.
emit_in() {
  (
    enter "$2" || exit 0
    for e in *; do
      emit "$1" "./$e" "$2/$e"
    done
  )
}

# System caches and logs, then the caches and logs of the other accounts.
do_junk() {
  local e a s
  for e in "$R/Library/Caches/"*; do
    case "${e##*/}" in com.apple.*|ColorSync|"Desktop Pictures") continue ;; esac
    emit cache "$e"
  done
  for e in "$R/Library/Logs/"*; do
    [ "${e##*/}" = DiagnosticReports ] && continue
    emit log "$e"
  done
  for e in "$R/Library/Logs/DiagnosticReports/"* "$R/private/var/log/"*.gz \
           "$R/private/var/log/"*.bz2 "$R/private/var/log/"*.[0-9]; do
    emit log "$e"
  done
  for e in "$R/cores/"*; do
    emit log "$e"
  done
  for a in "$R/Users/"*; do
    [ -d "$a" ] && [ ! -L "$a" ] || continue
    [ "${a##*/}" = Shared ] && continue
    [ "$a" = "$R$me" ] && continue
    for s in Library/Caches Library/Logs; do
      # An account may have replaced the folder by a link to a system folder.
      [ -d "$a/$s" ] && real "$a/$s/x" || continue
      emit_in user "$a/$s"
    done
  done
}

# do_large KILOBYTES: regular files above the size on the data volume, as
# NUL-ended "blocks<TAB>./path" records, so a name with a line break stays one
# record. find measures each file where it lists it: a folder swapped for a
# link meanwhile cannot lend another file's size.
do_large() {
  local data="$R/System/Volumes/Data"
  # No data volume folder (Linux): the data is on the root itself.
  [ -e "$data" ] || [ -L "$data" ] || data=${R:-/}
  enter "$data" || return 0
  find . -xdev \( -path ./Volumes -o -path ./System -o -path ./.Spotlight-V100 \
      -o -path ./.fseventsd -o -path ./.DocumentRevisions-V100 -o -path ./private/var/vm \
      -o -path ./private/var/db -o -path './Users/*/Library/CloudStorage' \
      -o -path './Users/*/Library/Mobile Documents' -o -name '*.app' \) -prune \
      -o -type f -size +"$1"k -printf '%b\t%p\0' 2>/dev/null
}

# flush_resolvers: empties the cache of each resolver cache that runs, each
# its own way, by absolute commands only; OK when one ran and each that ran
# was emptied. dnsmasq and unbound empty theirs on SIGHUP, which systemd
# sends to the service's main process.
flush_resolvers() {
  local sc="$R/usr/bin/systemctl" ran=0 failed=0 u
  if "$sc" is-active --quiet systemd-resolved.service 2>/dev/null; then
    ran=1
    "$R/usr/bin/resolvectl" flush-caches >/dev/null 2>&1 || failed=1
  fi
  if "$sc" is-active --quiet nscd.service 2>/dev/null; then
    ran=1
    "$R/usr/sbin/nscd" --invalidate=hosts >/dev/null 2>&1 || failed=1
  fi
  for u in dnsmasq.service unbound.service; do
    if "$sc" is-active --quiet "$u" 2>/dev/null; then
      ran=1
      "$sc" kill --kill-whom=main --signal=HUP -- "$u" >/dev/null 2>&1 || failed=1
    fi
  done
  [ "$ran" = 1 ] && [ "$failed" = 0 ] && echo OK
  return 0
}

# do_svc "enable LABEL" | "disable LABEL": turns a system daemon on or off.
# $unit is "yes" when the daemon found LABEL to be a unit that Startup lists.
do_svc() {
  case "$1" in *' '*) ;; *) return 0 ;; esac
  local verb="${1%% *}" label="${1#* }"
  case "$verb" in enable|disable) ;; *) return 0 ;; esac
  case "$label" in ''|*[!A-Za-z0-9._@:-]*) return 0 ;; esac
  # Without launchctl the label names a systemd unit: switched off, it also
  # stops. Only an administrator's own unit of /etc/systemd/system is switched.
  if ! command -v launchctl >/dev/null; then
    [ "$unit" = yes ] || return 0
    if [ "$verb" = disable ]; then set -- --now; else set --; fi
    systemctl "$verb" "$@" -- "$label" >/dev/null 2>&1 && echo OK
    return 0
  fi
  launchctl "$verb" -- "system/$label" && echo OK
  [ "$verb" = disable ] && launchctl bootout -- "system/$label" 2>/dev/null
  return 0
}
)SH";

// Runs after the functions are defined. Arguments are checked by pattern first: "large" takes
// digits only, and "smart" given sda1 passes the pattern but stops at the folder test, since a
// partition has no entry directly in /sys/block. In "btm" the wait ends when the dump finishes or
// the timer kills it, whichever is first. The timer's output goes to /dev/null because its sleep
// can outlive the killed subshell and would otherwise hold the script's output open, keeping a
// reader waiting for its end.
const char* kCase = R"SH(case "$op" in
  junk) do_junk ;;
  large) case "$arg" in ''|*[!0-9]*) ;; *) do_large "$arg" ;; esac ;;
  svc) do_svc "$arg" ;;
  flushdns)
    if command -v dscacheutil >/dev/null; then
      dscacheutil -flushcache && killall -HUP mDNSResponder && echo OK
    else
      flush_resolvers
    fi ;;
  reindex) mdutil -E / >/dev/null && echo OK ;;
  thin) tmutil thinlocalsnapshots / 999999999999 4 >/dev/null && echo OK ;;
  profiles) "$B/profiles" list -all 2>/dev/null ;;
  smart)
    # A whole disk of this machine, by its kernel name: a block device of
    # /sys/block with a device behind it (not a loop, RAM or mapped device),
    # never a path of the caller's choosing. smartctl runs in a unit of its
    # own that may reach that one device with the two rights its pass-through
    # calls need; the daemon's own sandbox keeps neither.
    case "$arg" in ''|*[!a-z0-9]*) ;; *)
      if s=$(command -v smartctl) && [ -d "$R/sys/block/$arg/device" ]; then
        systemd-run --quiet --pipe --wait --collect --service-type=exec \
          -p DevicePolicy=closed -p "DeviceAllow=/dev/$arg r" \
          -p "CapabilityBoundingSet=CAP_SYS_ADMIN CAP_SYS_RAWIO" -p NoNewPrivileges=yes \
          -p PrivateNetwork=yes -p ProtectSystem=strict -p ProtectHome=yes -p RuntimeMaxSec=60 \
          -- "$s" --json -H -A "$R/dev/$arg" 2>/dev/null
      fi ;;
    esac ;;
  btm)
    # The background-task dump is known to hang: stop it at its time limit.
    "$B/sfltool" dumpbtm 2>/dev/null &
    p=$!
    ( sleep "$T"; kill "$p" ) >/dev/null 2>&1 &
    w=$!
    wait "$p"
    kill "$w" 2>/dev/null ;;
esac
)SH";

}  // namespace

const std::set<std::string>& operations() {
  // The names in fileJobs() are listed here too but have no branch in kCase. A new script
  // operation needs both a name here and a branch there.
  static const std::set<std::string> ops{"junk",    "large", "trash",    "emptytrash", "svc", "flushdns",
                                         "reindex", "thin",  "profiles", "restore",    "btm", "smart"};
  return ops;
}

const std::set<std::string>& fileJobs() {
  // Keep this a subset of operations(); given one of these names, the script itself would print
  // nothing.
  static const std::set<std::string> jobs{"trash", "emptytrash", "restore"};
  return jobs;
}

const std::string& functions() {
  // The text only defines functions. They read R, me and unit and count on nullglob and dotglob,
  // so whoever runs it without script() must set these first.
  static const std::string text = kFunctions;
  return text;
}

std::string script(const std::string& root, const std::string& bin, long btmSeconds) {
  // The positional parameters are saved under names first, because inside a function $1 means that
  // function's own argument. Without nullglob, the loop over an empty folder would run once with
  // the pattern itself as a name; dotglob adds the hidden entries. With root "/tmp/t", bin
  // "/opt/b" and 5 seconds the line ends in R='/tmp/t' B='/opt/b' T=5.
  return "me=\"$1\" op=\"$2\" arg=\"$3\" list=\"$4\" unit=\"$5\" R=" + quoted(root) + " B=" + quoted(bin) +
         " T=" + std::to_string(btmSeconds) + "\n" + "shopt -s nullglob dotglob\n" + functions() + "\n" + kCase;
}

const std::string& dispatch() {
  // With R empty, "$R/Library" is simply /Library; the time limit is the default kBtmSeconds.
  static const std::string text = script("", "/usr/bin");
  return text;
}

}  // namespace HelperScript
