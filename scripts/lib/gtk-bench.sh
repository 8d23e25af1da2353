# Sourced by the window's benchmarks: builds one benchmark target in build/gtk
# and runs it in the window's web view under Xvfb, without network (its own
# network namespace when unshare allows it) so the landing page stays put.
run_gtk_bench() {
  local root=$1 target=$2
  shift 2
  local build=$root/build/gtk
  cmake -S "$root" -B "$build" -G Ninja -DKORVANE_BUILD_SHELL=ON -DKORVANE_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build "$build" -j2 --target "$target"
  local isolate=()
  if unshare -n true 2>/dev/null; then isolate=(unshare -n); fi
  export GSETTINGS_BACKEND=memory WEBKIT_DISABLE_COMPOSITING_MODE=1
  exec xvfb-run -a "${isolate[@]}" "$build/bench/$target" "$@"
}
