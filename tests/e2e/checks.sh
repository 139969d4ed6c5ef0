# The checks of the gateway scripts: each failed one is printed and counted
# in FAILS; the script decides at its end.
FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
expect_eq() {  # what, expected, got
  [ "$2" = "$3" ] || fail "$1: expected '$2', got '$3'"
}
