#!/usr/bin/env bash
# End-to-end runs of redat.exe under Wine, on directories of Wine's Z: drive
# (the Linux file system), checked with Wine's own cmd /c dir and attrib,
# with stat, and against the Linux build's output for the same directory.
#
#   wine_e2e.sh WINDOWS_REDAT_EXE LINUX_REDAT
#
# WINEPREFIX must name a prefix made by wineboot.  Wine hashes the short
# names of long names (LONGFI~1.TXT on Windows reads as LONG~ABC.TXT there)
# and keeps the Archive bit of every file set, so the comparisons with the
# Linux build use 8.3 names and files that carry the Archive bit.  Under tmux
# Wine makes the terminal a console: the keyboard, Ctrl-C and the page length
# are checked there.
set -uo pipefail

exe=$(realpath "$1")
linux_redat=$(realpath "$2")
export WINEDEBUG=-all TZ=UTC LC_ALL=C
failures=0
checks=0

# An 8.3 name in lower case, so that both builds see the same path.
scratch=/tmp/rw$(printf '%06d' $((RANDOM * 32768 + RANDOM)) | cut -c1-6)
mkdir "$scratch" || exit 1
trap 'rm -rf "$scratch"' EXIT

# A drive of its own, for the command line checks: its root holds a file,
# so that a run that reached the root would show there.  Wine makes the drive
# with the longest path the current one for a directory below it.  The drive
# is made before the first Wine program starts, as Wine's mount manager
# reads the drives when it starts.
root="$scratch/droot"
mkdir -p "$root/sub"
letter=''
for candidate in r q p o n; do
  if [ ! -e "$WINEPREFIX/dosdevices/$candidate:" ]; then letter=$candidate; break; fi
done
if [ -n "$letter" ]; then
  wineserver -w
  ln -s "$root" "$WINEPREFIX/dosdevices/$letter:"
  trap 'rm -f "$WINEPREFIX/dosdevices/$letter:"; rm -rf "$scratch"' EXIT
fi

fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}

# expect NAME ACTUAL EXPECTED
expect() {
  checks=$((checks + 1))
  if [ "$2" != "$3" ]; then
    fail "$1"
    echo "  expected: $(printf '%s' "$3" | cat -A | head -20)"
    echo "  actual:   $(printf '%s' "$2" | cat -A | head -20)"
  fi
}

# expect_match NAME TEXT REGEX
expect_match() {
  checks=$((checks + 1))
  if ! printf '%s' "$2" | grep -Eq -- "$3"; then
    fail "$1"
    echo "  no line of this matches /$3/:"
    printf '%s\n' "$2" | sed 's/^/    /' | head -20
  fi
}

redat() { wine "$exe" "$@"; }
mtime() { stat -c %y "$1"; }
# Wine's attrib shows the bits in its first columns: "A  SHR      Z:\...".
wine_attrib() { wine attrib "$1" | tr -d '\r' | cut -c1-11 | sed 's/ *$//'; }

# A fresh directory; files get the Archive bit in the form that both Wine and
# the Linux build read (Samba's extended attribute).
fresh_dir() {
  local dir="$scratch/$1"
  mkdir -p "$dir"
  printf '%s' "$dir"
}
make_file() {  # make_file PATH 'YYYY-MM-DD HH:MM:SS' [DOSATTRIB]
  printf 'data of %s\r\n' "$(basename "$1")" > "$1"
  # Quoted, so that setfattr stores the text and does not read it as hex.
  setfattr -n user.DOSATTRIB -v "\"${3:-0x20}\"" "$1"
  touch -d "$2" "$1"
}

# The same DOS view on both sides: US settings with DOS's '-' (Windows'
# United States short date uses '/').
wine reg add 'HKCU\Control Panel\International' /v sShortDate /d 'M-d-yyyy' /f > /dev/null
wine reg add 'HKCU\Control Panel\International' /v sTimeFormat /d 'h:mm:ss tt' /f > /dev/null

echo "== listing: the same bytes as the Linux build"
dir=$(fresh_dir listing)
make_file "$dir/notes.txt" '1998-03-15 09:05:00'
make_file "$dir/README" '1997-05-02 14:31:58'
make_file "$dir/big.dat" '2005-07-01 00:00:00'
truncate -s 1234567 "$dir/big.dat"
make_file "$dir/hidden.txt" '2010-01-01 10:00:00' 0x22
make_file "$dir/ro.txt" '2011-11-11 11:11:10'
chmod a-w "$dir/ro.txt"
mkdir "$dir/sub"
make_file "$dir/sub/inner.txt" '2020-02-29 23:59:58'
(cd "$dir" && redat '*.*' > "$scratch/windows.txt")
(cd "$dir" && "$linux_redat" '*.*' > "$scratch/linux.txt")
# The one place the views differ: Wine's Z: is the Linux build's C:.
expect "redat '*.*' > out.txt writes the Linux build's bytes, Z: for C:" \
  "$(sed 's/Z:\\/C:\\/g' "$scratch/windows.txt" | od -c)" "$(od -c < "$scratch/linux.txt")"
expect_match "the listing shows the hidden file as such" "$(cat "$scratch/windows.txt")" '^  hidden\.txt .*\[A\.H\.\]'
expect_match "and the read-only one" "$(cat "$scratch/windows.txt")" '^  ro\.txt .*\[A\.\.R\]'
(cd "$dir" && redat '*.*' /S > "$scratch/windows.txt")
(cd "$dir" && "$linux_redat" '*.*' /S > "$scratch/linux.txt")
expect "/S: the same walk and totals as the Linux build" \
  "$(sed 's/Z:\\/C:\\/g' "$scratch/windows.txt")" "$(cat "$scratch/linux.txt")"

echo "== listing: long names, by Wine's short names"
dir=$(fresh_dir names)
make_file "$dir/longfilename.txt" '2001-01-01 00:00:00'
make_file "$dir/all.html" '2001-01-01 00:00:00'
make_file "$dir/all.htm" '2002-02-02 00:00:00'
listing=$(cd "$dir" && redat '*.*' | tr -d '\r')
short=$(printf '%s\n' "$listing" | sed -n 's/^  \(long~[a-z0-9]*\.txt\) .*/\1/p')
expect_match "a long name is listed under Wine's hashed short name" "$short" '^long~[a-z0-9]{3}\.txt$'
expect "which Wine's own cmd opens as the same file" \
  "$(cd "$dir" && wine cmd /c type "$short" | tr -d '\r')" "data of longfilename.txt"
expect_match "the short name finds the file" "$(cd "$dir" && redat "$short" | tr -d '\r')" 'Files found: 1;'
out=$(cd "$dir" && redat all.html | tr -d '\r')
expect_match "a long name finds its own file beside a shorter one" "$out" '^  all~.* Mon  1-01-2001 '
expect_match "and that one only" "$out" '^Files found: 1;'

echo "== stamps"
dir=$(fresh_dir stamps)
make_file "$dir/notes.txt" '1998-03-15 09:05:00'
make_file "$dir/odd.txt" '2001-02-03 04:05:07.123456789'
make_file "$dir/old.txt" '1975-05-01 10:00:00'
make_file "$dir/template.txt" '1999-12-31 23:59:58'
make_file "$dir/other.txt" '2002-02-02 02:02:02'
out=$(cd "$dir" && redat notes.txt /D:6-1-98 /T:12:00 | tr -d '\r')
expect_match "the line shows the change" "$out" '^  notes\.txt +Sun  3-15-1998   9:05:00 am  -->  Mon  6-01-1998  12:00:00 pm$'
expect "stat sees the new last-write time" "$(mtime "$dir/notes.txt")" "1998-06-01 12:00:00.000000000 +0000"
expect_match "cmd /c dir shows it" "$(cd "$dir" && wine cmd /c dir notes.txt 2>/dev/null | tr -d '\r')" '6-1-1998 +12:00 PM .*notes\.txt'
(cd "$dir" && redat odd.txt /D:6-1-98 > /dev/null)
expect "/D alone keeps an odd second and its fraction" "$(mtime "$dir/odd.txt")" "1998-06-01 04:05:07.123456700 +0000"
(cd "$dir" && redat old.txt /T:12:00 > /dev/null)
expect "/T alone keeps a date before 1980" "$(mtime "$dir/old.txt")" "1975-05-01 12:00:00.000000000 +0000"
(cd "$dir" && redat other.txt /C=template.txt > /dev/null)
expect "/C copies the template's stamps" "$(mtime "$dir/other.txt")" "1999-12-31 23:59:58.000000000 +0000"
before=$(mtime "$dir/other.txt")
out=$(cd "$dir" && redat other.txt /W /D:2-30-99 2>&1 | tr -d '\r')
expect_match "/W with no real date fails with error 13 on the file's line" "$out" 'DOS error 13 dec on "redat"'
expect "and writes nothing" "$(mtime "$dir/other.txt")" "$before"

echo "== attributes"
dir=$(fresh_dir attributes)
make_file "$dir/a.txt" '2000-01-01 00:00:00'
make_file "$dir/b.txt" '2000-01-01 00:00:00' 0x21
chmod a-w "$dir/b.txt"
(cd "$dir" && redat a.txt /A:+R+H > /dev/null)
expect "attrib sees +R+H" "$(cd "$dir" && wine_attrib a.txt)" "A   HR"
expect_match "dir /a:h lists the file" "$(cd "$dir" && wine cmd /c dir /a:h /b 2>/dev/null | tr -d '\r')" '^a\.txt$'
(cd "$dir" && redat a.txt /A:-R-H > /dev/null)
expect "attrib sees -R-H" "$(cd "$dir" && wine_attrib a.txt)" "A"
mode_before=$(stat -c %a "$dir/b.txt")
(cd "$dir" && redat b.txt /D:1-2-03 > /dev/null)
expect "a stamp change leaves a read-only file read-only" "$(cd "$dir" && wine_attrib b.txt)" "A    R"
expect "and its mode as it was" "$(stat -c %a "$dir/b.txt")" "$mode_before"
expect "the date reached the read-only file" "$(stat -c %y "$dir/b.txt" | cut -c1-10)" "2003-01-02"
(cd "$dir" && redat '*.txt' /CA=b.txt > /dev/null)
expect "/CA copies the template's attributes" "$(cd "$dir" && wine_attrib a.txt)" "A    R"
# A file as Samba 4.17 leaves it: version 5 of its binary form, with the
# leading hex text empty, Archive set.  The Linux build rewrites it with the
# text filled in, so that Wine, which reads only the text, sees its bits.
make_file "$dir/samba.txt" '2000-01-01 00:00:00'
setfattr -n user.DOSATTRIB -v 0x000005000500000011000000200000000000000000000000 "$dir/samba.txt"
(cd "$dir" && "$linux_redat" samba.txt /A:+S+H > /dev/null)
make_file "$dir/plain.txt" '2000-01-01 00:00:00' 0x26
expect "Wine reads what the Linux build wrote over Samba's form as plain A, S and H" \
  "$(cd "$dir" && wine_attrib samba.txt)" "$(cd "$dir" && wine_attrib plain.txt)"
expect_match "and shows S and H" "$(cd "$dir" && wine_attrib samba.txt)" 'S.*H'

echo "== file lists"
dir=$(fresh_dir lists)
make_file "$dir/one.txt" '2000-01-01 00:00:00'
make_file "$dir/two.txt" '2000-01-01 00:00:00'
make_file "$dir/three.txt" '2000-01-01 00:00:00'
printf 'one.txt\r\nthree.txt\r\n' > "$dir/files.lst"
out=$(cd "$dir" && redat @files.lst /D:7-4-04 | tr -d '\r')
expect_match "a list names the files changed" "$out" 'Total found: 2; redated: 2'
expect "the first file listed" "$(stat -c %y "$dir/one.txt" | cut -c1-10)" "2004-07-04"
expect "the second file listed" "$(stat -c %y "$dir/three.txt" | cut -c1-10)" "2004-07-04"
expect "a file not listed" "$(stat -c %y "$dir/two.txt" | cut -c1-10)" "2000-01-01"

echo "== subdirectories"
dir=$(fresh_dir tree)
mkdir -p "$dir/a/b"
make_file "$dir/top.txt" '2000-01-01 00:00:00'
make_file "$dir/a/mid.txt" '2000-01-01 00:00:00'
make_file "$dir/a/b/low.txt" '2000-01-01 00:00:00'
out=$(cd "$dir" && redat '*.txt' /S /A:+H | tr -d '\r')
expect_match "/S walks every level" "$out" 'Total found: 3; redated: 3'
expect "the deepest file changed" "$(cd "$dir/a/b" && wine_attrib low.txt)" "A   H"

echo "== no console, redirection"
dir=$(fresh_dir console)
make_file "$dir/a.txt" '2000-01-01 00:00:00'
(cd "$dir" && redat a.txt /P /A:+R < /dev/null > "$scratch/out.txt" 2> "$scratch/err.txt")
expect "without a console /P changes nothing" "$(cd "$dir" && wine_attrib a.txt)" "A"
expect_match "and says so on standard error" "$(tr -d '\r' < "$scratch/err.txt")" '^Error:  No keyboard to answer from; taken as Quit\.$'
(cd "$dir" && redat a.txt /W /T:25:00 > "$scratch/out.txt" 2> "$scratch/err.txt")
expect_match "a failed step leaves the file's line in the redirected output" "$(cat "$scratch/out.txt")" '  a\.txt +Sat  1-01-2000  12:00:00 am$'
expect_match "and its error on standard error" "$(tr -d '\r' < "$scratch/err.txt")" '^  DOS error 13 dec on "redat"$'
expect_match "with the totals after it" "$(tr -d '\r' < "$scratch/err.txt")" '^Total found: 1; redated: 0'
out=$(cd "$dir" && redat a.txt | od -c | head -2)
expect_match "lines end with CR LF, written as they stand" "$out" '\\r  \\n'
dir=$(fresh_dir many)
for i in $(seq 1 3000); do : > "$dir/f$i.txt"; done
(cd "$dir" && redat '*.*' | head -c 1 > /dev/null)
expect "a closed pipe ends the run with exit code 232" "$?" "232"

echo "== the console (a terminal that Wine makes a console of)"
if command -v tmux > /dev/null; then
  windows=0
  close_console() {
    tmux -L "$socket" kill-server 2> /dev/null
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"
  }
  console() {  # console ROWS DIR COMMAND...: runs the command in a console window of ROWS rows
    local rows=$1 dir=$2
    shift 2
    [ "$windows" -gt 0 ] && close_console
    # A server of its own for each: a new session can reach a server that
    # is still shutting down, and end with it.
    windows=$((windows + 1))
    socket="redat-wine-$$-$windows"
    tmux -L "$socket" new-session -d -x 100 -y "$rows" \
      "cd '$dir' && $*; echo \"exit status \$?\" > '$scratch/console-exit'; sleep 60"
  }
  screen() { tmux -L "$socket" capture-pane -p | sed 's/ *$//'; }
  wait_for() {  # wait_for REGEX: until the window shows it, 60 seconds at most
    for _ in $(seq 1 600); do
      screen | grep -Eq -- "$1" && return 0
      sleep 0.1
    done
    fail "the console window never showed /$1/"
    screen | sed 's/^/    /'
    cat "$scratch/console-exit" 2> /dev/null
    return 1
  }
  dir=$(fresh_dir prompt)
  make_file "$dir/a.txt" '2000-01-01 00:00:00'
  make_file "$dir/b.txt" '2000-01-01 00:00:00'
  rm -f "$scratch/console-exit"
  console 30 "$dir" wine "'$exe'" "'*.txt'" /P /A:+R
  wait_for '^  a\.txt .*\[Yes No All Quit\]$'
  tmux -L "$socket" send-keys y
  wait_for '^  b\.txt .*\[Yes No All Quit\]$'
  expect_match "a key typed in the console answers the prompt" "$(screen)" '^  a\.txt .*  -->  '
  tmux -L "$socket" send-keys C-c
  for _ in $(seq 1 100); do [ -s "$scratch/console-exit" ] && break; sleep 0.1; done
  # 0xC000013A, of which a POSIX parent sees the low byte.
  expect "Ctrl-C ends the run as it ends console programs" "$(cat "$scratch/console-exit" 2> /dev/null)" "exit status 58"
  expect "the file answered Yes was changed" "$(cd "$dir" && wine_attrib a.txt)" "A    R"
  expect "the file asked about when Ctrl-C came was not" "$(cd "$dir" && wine_attrib b.txt)" "A"

  dir=$(fresh_dir paging)
  rm -f "$scratch/console-exit"
  for i in $(seq 10 49); do make_file "$dir/f$i.txt" '2000-01-01 00:00:00'; done
  console 12 "$dir" wine "'$exe'" "'*.*'" /M
  wait_for 'MORE'
  windows_page=$(screen | sed 's/Z:\\/C:\\/g')
  console 12 "$dir" "'$linux_redat'" "'*.*'" /M
  wait_for 'MORE'
  expect "a page is the console window's height, as on the Linux terminal" "$windows_page" "$(screen)"
  close_console
else
  echo "tmux is missing: the console runs are skipped"
fi

echo "== the command line as Windows programs split it"
if [ -n "$letter" ]; then
  make_file "$root/root.txt" '1990-01-01 01:01:00'
  make_file "$root/sub/a b.txt" '2000-01-01 00:00:00'
  make_file "$root/sub/a.txt" '2000-01-01 00:00:00'
  root_state() { printf '%s %s %s' "$(stat -c '%y %a' "$root/root.txt")" "$(getfattr --only-values -n user.DOSATTRIB "$root/root.txt" 2> /dev/null | tr -d '\0')" "$(cd "$root" && wine_attrib root.txt)"; }
  root_before=$(root_state)
  out=$(cd "$root/sub" && redat '"a b.txt"' | tr -d '\r')
  expect_match "a quoted name that Wine passes escaped lists that file" "$out" '^  a_b~.* Sat  1-01-2000 '
  expect_match "and that file only" "$out" '^Total found: 1; redated: 0'
  expect_match "in the current directory" "$out" "^${letter^^}:\\\\SUB\\\\\$"
  (cd "$root/sub" && redat '"a b.txt"' /A:+H > /dev/null)
  expect "a change switch after it changes that file" "$(cd "$root/sub" && wine_attrib 'a b.txt')" "A   H"
  expect "and no other in its directory" "$(cd "$root/sub" && wine_attrib a.txt)" "A"
  (cd "$root/sub" && redat '"a b.txt"' /D:7-4-04 > /dev/null)
  expect "a date goes to that file" "$(stat -c %y "$root/sub/a b.txt" | cut -c1-10)" "2004-07-04"
  expect "and to no other" "$(stat -c %y "$root/sub/a.txt" | cut -c1-10)" "2000-01-01"
  expect "the file in the root of the drive keeps its stamp and attributes" "$(root_state)" "$root_before"
  # cmd.exe passes its line as typed and expands no wildcards: a batch file
  # holds the lines as a user types them.
  exe_dos="Z:$(printf '%s' "$exe" | tr / '\\')"
  printf '@%s "a b.txt" /D:2-2-02\r\n' "$exe_dos" > "$root/sub/quoted.bat"
  printf '@%s *.txt/d:3-3-03\r\n' "$exe_dos" > "$root/sub/joined.bat"
  out=$(cd "$root/sub" && wine cmd /c quoted.bat | tr -d '\r')
  expect_match 'cmd: redat "a b.txt" /D:2-2-02 changes that file' "$out" 'Total found: 1; redated: 1'
  expect "to that date" "$(stat -c %y "$root/sub/a b.txt" | cut -c1-10)" "2002-02-02"
  expect "and no other" "$(stat -c %y "$root/sub/a.txt" | cut -c1-10)" "2000-01-01"
  # As on DOS, a filespec runs up to a blank: this is the one filespec
  # *.TXT\D:3-3-03, which names nothing, as the Linux build reads it too.
  out=$(cd "$root/sub" && wine cmd /c joined.bat | tr -d '\r')
  expect "cmd: redat *.txt/d:3-3-03 reads one filespec, as DOS does" "$out" \
    "$(cd "$root/sub" && "$linux_redat" '*.txt/d:3-3-03' | tr -d '\r')"
  expect "and changes nothing" "$(stat -c %y "$root/sub/a.txt" | cut -c1-10) $(stat -c %y "$root/sub/a b.txt" | cut -c1-10)" "2000-01-01 2002-02-02"
  expect "the root's file is still as it was" "$(root_state)" "$root_before"
else
  fail "no free drive letter in the Wine prefix for the command line checks"
fi

echo "== SOURCE_DATE_EPOCH"
dir=$(fresh_dir epoch)
make_file "$dir/a.txt" '1998-03-15 09:05:00'
out=$(cd "$dir" && SOURCE_DATE_EPOCH=946684800 redat a.txt /D /T 2>&1 | tr -d '\r')
expect "/D /T store the moment given" "$(mtime "$dir/a.txt")" "2000-01-01 00:00:00.000000000 +0000"
expect_match "and the line shows it" "$out" '  -->  Sat  1-01-2000  12:00:00 am$'
out=$(cd "$dir" && SOURCE_DATE_EPOCH=946684800 TZ=EST5 redat a.txt /D /T 2>&1 | tr -d '\r')
expect "in local time: the same moment in another zone" "$(mtime "$dir/a.txt")" "2000-01-01 00:00:00.000000000 +0000"
expect_match "shown in that zone" "$out" '  -->  Fri 12-31-1999   7:00:00 pm$'
before=$(date +%s)
err=$(cd "$dir" && SOURCE_DATE_EPOCH=$'yesterday\e]0;owned\a' redat a.txt /D /T 2>&1 > /dev/null)
after=$(date +%s)
expect "a value that is no count is reported, its bytes only as text" "$err" $'\r\nError:  SOURCE_DATE_EPOCH: yesterday_]0;owned_: not a valid time\r'
stamped=$(stat -c %Y "$dir/a.txt")
expect "and the real clock is read" "$([ "$stamped" -ge $((before - 2)) ] && [ "$stamped" -le "$after" ] && echo yes)" "yes"

echo "== exit codes"
dir=$(fresh_dir codes)
make_file "$dir/a.txt" '2000-01-01 00:00:00'
(cd "$dir" && redat /? > /dev/null 2>&1)
expect "the usage text ends with 16" "$?" "16"
(cd "$dir" && redat a.txt /C=none.txt > /dev/null 2>&1)
expect "a missing template ends with 18" "$?" "18"
(cd "$dir" && redat @none.lst > /dev/null 2>&1)
expect "a file list that cannot be opened does not end the run" "$?" "0"

echo "== $checks checks, $failures failed"
[ "$failures" -eq 0 ]
