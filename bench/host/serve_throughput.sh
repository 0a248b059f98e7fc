#!/usr/bin/env bash
# Serve-mode throughput on loopback against nginx serving the same web build, in one run.
# Bounded load: wrk with 2 threads, 16 connections, for a few seconds per target; everything
# stays on 127.0.0.1. Both are asked with the Accept-Encoding a browser sends.
set -euo pipefail
build="${1:-build}"
seconds="${2:-8}"
dist="$build/web/dist"
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null; rm -rf "$work"' EXIT

brindle_port=18421
nginx_port=18422
BRINDLE_DATA_DIR="$work/data" BRINDLE_LOG_DIR="$work/logs" "$build/host/brindle" serve --port "$brindle_port" > "$work/serve.out" &
cat > "$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  include /etc/nginx/mime.types;
  access_log off;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  server {
    listen 127.0.0.1:$nginx_port;
    root $(realpath "$dist");
    location / { try_files \$uri \$uri.html \$uri/index.html /index.html; }
  }
}
CONF
mkdir -p "$work/tmp"
nginx -c "$work/nginx.conf" -e "$work/nginx-error.log" 2>/dev/null || nginx -c "$work/nginx.conf"
for _ in $(seq 50); do grep -q "Serving Brindle" "$work/serve.out" 2>/dev/null && break; sleep 0.1; done
# Pages answer only the browser admitted through the one-time address: wrk carries its cookie.
access="$(grep -o "http://127\.0\.0\.1:$brindle_port/__open?key=[0-9a-f]*" "$work/serve.out")"
cookie="$(curl -s -o /dev/null -D - "$access" | tr -d '\r' | sed -n 's/^[Ss]et-[Cc]ookie: \([^;]*\).*/\1/p')"

script="/assets/$(ls -S "$dist/assets" | grep '\.js$' | head -n 1)"
rps() { wrk -t2 -c16 -d"${seconds}s" -H 'Accept-Encoding: gzip, deflate, br, zstd' -H "Cookie: $cookie" "http://127.0.0.1:$1$2" | awk '/Requests\/sec/ {print $2}'; }
printf '%-28s %14s %14s %8s\n' "path" "brindle req/s" "nginx req/s" "ratio"
for path in / /tasks "$script"; do
  b=$(rps "$brindle_port" "$path")
  n=$(rps "$nginx_port" "$path")
  printf '%-28s %14s %14s %8.2f\n' "$path" "$b" "$n" "$(echo "$b / $n" | bc -l)"
done
