#!/usr/bin/env bash
# The host refuses the surface: a null context, a refused binding and a
# missing GLES2 interface are reported by the plug-in, which carries on
# without GL.
set -euo pipefail
pphost=$1
plugin=$2
D=$(mktemp -d)
trap 'rm -rf "$D"' EXIT

run() {
  "$pphost" --plugin "$plugin" "$@" > "$D/out.txt" 2> "$D/err.txt" || { cat "$D/out.txt" "$D/err.txt"; exit 1; }
  grep -q "passed, 0 failed$" "$D/out.txt" || { cat "$D/out.txt" "$D/err.txt"; exit 1; }
}

run --gl=null <<'EOF'
create 1
view 1 64 64
expect-out '^instance_surface_gles2\.cpp:[0-9]+: \[0\] context is null$'
handshake 1 {"instance_type":"main"}
view 1 64 64
expect-page-exact [0,1,"{\"command\":\"voip_resizeDone\",\"type\":1}"]
destroy 1
EOF

run --bind=refuse <<'EOF'
create 1
view 1 64 64
expect-out '^instance_surface_gles2\.cpp:[0-9]+: \[0\] BindGraphics failed$'
handshake 1 {"instance_type":"main"}
view 1 64 32
expect-page resizeDone 200
destroy 1
EOF
# The refused context was released, not drawn on, and never announced.
if grep -q "GL context initialized" "$D/err.txt"; then cat "$D/err.txt"; exit 1; fi

run --gles2=none <<'EOF'
create 1
expect-out '^instance\.cpp:[0-9]+: \[0\] glInitializePPAPI result=0$'
destroy 1
EOF
grep -q 'pphost: no interface "PPB_OpenGLES2;2.0"' "$D/err.txt" || { cat "$D/err.txt"; exit 1; }
echo "refusals OK"
