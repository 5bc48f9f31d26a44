# Sourced by .ci/run, run-tests.sh and scripts/windows-tests.sh: each phase's time, all of them
# printed together (on standard error) at the end of the outermost script's run, after a failure
# too, so that a run shows where its minutes went. The scripts a run starts add their phases to the
# same list (a file named in VEZEDIRI_PHASE_TIMES).
#
#   phase_begin          the clock of this script's next phase starts now
#   phase_done NAME      the time since then goes down as NAME, and the next phase begins
#   phase_times_end      prints the list and removes it, when this script began it; for a script
#                        with an EXIT trap of its own to call from it (the others get this one)
if [ -z "${VEZEDIRI_PHASE_TIMES:-}" ]; then
  VEZEDIRI_PHASE_TIMES=$(mktemp)
  export VEZEDIRI_PHASE_TIMES
  _phase_times_owner=$$
  trap phase_times_end EXIT
fi
_phase_began=$SECONDS
phase_begin() { _phase_began=$SECONDS; }
phase_done() {
  printf '%-40s %6d s\n' "$1" $((SECONDS - _phase_began)) >> "$VEZEDIRI_PHASE_TIMES"
  _phase_began=$SECONDS
}
phase_times_end() {
  [ "${_phase_times_owner:-}" = $$ ] && [ -f "$VEZEDIRI_PHASE_TIMES" ] || return 0
  {
    echo "== time by phase"
    cat "$VEZEDIRI_PHASE_TIMES"
    awk '{ s += $(NF - 1) } END { printf "%-40s %6d s\n", "all", s }' "$VEZEDIRI_PHASE_TIMES"
  } >&2
  rm -f "$VEZEDIRI_PHASE_TIMES"
}
