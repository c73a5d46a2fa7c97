#!/bin/sh
# Runs a test program of the Windows build under Wine, for CTest:
#
#   wine_test.sh LOG COMMAND...
#
# With many Wine processes at once, Wine itself now and then dies of SIGSEGV
# on its way out of a test program that has ended (the program's own faults
# end it with a Windows exception's code instead: 5 for an access violation).
# Such a run is started once more, and its command line added to LOG, which
# ci/windows_tests.sh shows after the suite. A second crash fails the test.
log=$1
shift
"$@"
rc=$?
if [ "$rc" -eq 139 ]; then
  echo "wine_test.sh: Wine died of SIGSEGV; running the test once more" >&2
  printf '%s\n' "$*" >> "$log"
  "$@"
  rc=$?
fi
exit "$rc"
