#!/usr/bin/env bash
# Start-up benchmark: time from process start to the first painted page, and the
# resident memory of the UI process plus its web and network processes once started,
# for the program and for a bare WebKitGTK window showing a static page (both built
# here). Prints both ratios (goals: 1.1x both).
#
# Usage: bench/startup.sh [runs]   (needs build/orvanta; runs in its own X display
# and D-Bus session)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
[ -x build/orvanta ] || { echo "build/orvanta is missing: run scripts/build" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The bare window: one GTK window, one web view, a static page from a file.
cat > "$work/bare.c" <<'C'
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
static void quit(GtkWidget *w, gpointer d) { (void)w; (void)d; gtk_main_quit(); }
int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(win), 1200, 800);
    gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
    gtk_window_set_title(GTK_WINDOW(win), "Bare");
    GtkWidget *view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(win), view);
    g_signal_connect(win, "destroy", G_CALLBACK(quit), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(win);
    gtk_main();
    return 0;
}
C
cc -O2 -o "$work/bare" "$work/bare.c" $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)

# The probe: starts a program and reports when the screen's middle 1200 columns
# first show a painted page (more than a few colours), then leaves it running.
cat > "$work/firstpaint.c" <<'C'
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>
static double now(void) { struct timespec t; clock_gettime(CLOCK_MONOTONIC, &t); return t.tv_sec + t.tv_nsec / 1e9; }
/* How many different colours (up to 16) the middle columns of the screen show. */
static int colours(Display *d, Window root, int w, int h, int x0, int x1) {
    XImage *img = XGetImage(d, root, 0, 0, w, h, AllPlanes, ZPixmap);
    unsigned long seen[16]; int n = 0;
    for (int y = 0; y < h && n < 16; y += 3)
        for (int x = x0; x < x1 && n < 16; x += 3) {
            unsigned long p = XGetPixel(img, x, y); int k = 0;
            while (k < n && seen[k] != p) k++;
            if (k == n) seen[n++] = p;
        }
    XDestroyImage(img);
    return n;
}
int main(int argc, char **argv) {
    Display *d = XOpenDisplay(NULL);
    if (!d || argc < 2) return 2;
    Window root = DefaultRootWindow(d);
    int w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
    int x0 = w / 2 - 600 < 0 ? 0 : w / 2 - 600, x1 = w / 2 + 600 > w ? w : w / 2 + 600;
    /* A window of the previous run can stay on screen for a moment after its
       process ends: wait for a clear screen first, or that window counts. */
    for (double c0 = now(); colours(d, root, w, h, x0, x1) >= 8 && now() - c0 < 10;) usleep(25000);
    double t0 = now();
    pid_t pid = fork();
    if (pid == 0) {
        freopen("/dev/null", "w", stdout); freopen("/dev/null", "w", stderr);
        execv(argv[1], argv + 1); _exit(127);
    }
    while (now() - t0 < 30) {
        if (colours(d, root, w, h, x0, x1) >= 8) { printf("%d %.4f\n", (int)pid, now() - t0); return 0; }
        usleep(25000);
    }
    printf("%d nan\n", (int)pid);
    return 0;
}
C
cc -O2 -o "$work/firstpaint" "$work/firstpaint.c" $(pkg-config --cflags --libs x11)
# The static page: plain HTML and CSS, no script.
mkdir -p "$work/page"
cat > "$work/page/index.html" <<'HTML'
<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>Bare</title>
<style>
body{margin:0;font-family:sans-serif;display:flex;height:100vh;background:#fafaf9;color:#222}
nav{width:224px;background:#f5f5f4;padding:16px;box-sizing:border-box}
nav a{display:block;padding:6px 8px;color:#333;text-decoration:none}
main{flex:1;padding:32px 72px}
</style></head>
<body><nav><b>Orvanta</b><a>今天</a><a>收件箱</a><a>等待</a><a>阻塞</a><a>已完成</a><a>项目</a><a>人员</a></nav>
<main><h1>今天</h1><p>A static page of about the same weight on screen.</p></main></body></html>
HTML

cat > "$work/measure.py" <<'PY'
import os, signal, statistics, subprocess, sys, tempfile, time, shutil

def tree(pid):
    out, todo = [pid], [pid]
    while todo:
        p = todo.pop()
        try:
            for t in os.listdir(f'/proc/{p}/task'):
                with open(f'/proc/{p}/task/{t}/children') as f:
                    kids = [int(k) for k in f.read().split()]
                    out += kids
                    todo += kids
        except OSError:
            pass
    return out

def rss_kib(pid):
    try:
        with open(f'/proc/{pid}/status') as f:
            for line in f:
                if line.startswith('VmRSS:'):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0

def comm(pid):
    try:
        with open(f'/proc/{pid}/comm') as f:
            return f.read().strip()
    except OSError:
        return ''

def one(argv):
    home = tempfile.mkdtemp(prefix='orvanta-bench-')
    env = dict(os.environ, XDG_DATA_HOME=home + '/data', XDG_CACHE_HOME=home + '/cache',
               XDG_CONFIG_HOME=home + '/config')
    out = subprocess.run([PROBE] + argv, env=env, capture_output=True, text=True, timeout=60).stdout.split()
    pid, painted = int(out[0]), float(out[1])
    try:
        time.sleep(3)
        ui = rss_kib(pid)
        kids = tree(pid)
        web = sum(rss_kib(p) for p in kids if comm(p).startswith('WebKitWebProces'))
        net = sum(rss_kib(p) for p in kids if comm(p).startswith('WebKitNetworkPr'))
        return (None if painted != painted else painted), ui, web, net
    finally:
        for p in reversed(tree(pid)):
            try: os.kill(p, signal.SIGKILL)
            except OSError: pass
        while os.path.exists(f'/proc/{pid}') and comm(pid) and open(f'/proc/{pid}/stat').read().split()[2] != 'Z':
            time.sleep(0.05)
        shutil.rmtree(home, ignore_errors=True)

runs = int(sys.argv[1])
PROBE = sys.argv[5]
programs = {'orvanta': [sys.argv[2]], 'bare': [sys.argv[3], 'file://' + sys.argv[4]]}
results = {k: [] for k in programs}
one(programs['bare'])  # warm the page cache and font caches for both
for i in range(runs):
    for name, argv in programs.items():
        results[name].append(one(argv))

def med(name, i):
    vals = [r[i] for r in results[name] if r[i] is not None]
    return statistics.median(vals) if vals else float('nan')

print(f'runs: {runs} of each, medians')
print(f'{"":10} {"first paint":>12} {"UI RSS":>10} {"web RSS":>10} {"net RSS":>10} {"total":>10}')
def total(name):
    return med(name, 1) + med(name, 2) + med(name, 3)
for name in programs:
    t, ui, web, net = med(name, 0), med(name, 1), med(name, 2), med(name, 3)
    print(f'{name:10} {t:11.3f}s {ui/1024:9.1f}M {web/1024:9.1f}M {net/1024:9.1f}M {total(name)/1024:9.1f}M')
start_ratio = med('orvanta', 0) / med('bare', 0)
mem_ratio = total('orvanta') / total('bare')
print(f'first-paint ratio (orvanta / bare): {start_ratio:.2f}x (goal 1.1x)')
print(f'memory ratio UI+web+network (orvanta / bare): {mem_ratio:.2f}x (goal 1.1x)')
PY

page=$(realpath "$work/page/index.html")
timeout 600 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" \
  python3 "$work/measure.py" "$runs" "$(realpath build/orvanta)" "$work/bare" "$page" "$work/firstpaint" 2> >(grep -v dbus-daemon >&2)
