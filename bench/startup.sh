#!/usr/bin/env bash
# Start-up benchmark: time from process start to the first painted page, and the
# resident memory of the UI process plus its web and network processes 3 s after
# that, for the program and for a bare WebKitGTK window showing a static page (both
# built here). Prints both ratios (goals: first paint 1.00x, memory 1.1x). Also prints when the program's
# first full render (the frame and the today page, many colours on screen) came,
# and how much of the script engine's library the UI process holds resident (more
# than the bare window's when the UI process runs a script engine of its own).
#
# On a machine without a GPU render node the program has the web process paint with
# its CPU painter and without composited layers (src/platform/window/painting.hpp); the bare
# window is then measured as it is, with the same painter (bare-cpu), and painted the
# same way as the program (bare-nocomp), and also started as the program starts
# there, with GTK's GL off (bare-nogl); every ratio is printed. The first-paint goal
# is against bare-nocomp.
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
# first show a painted page (more than a few colours) and when the whole screen first
# shows many colours (a full render; the bare page never does), then waits until 3 s
# after the first paint and leaves the program running. It looks at the screen each
# time the X server reports that something was drawn (DAMAGE), and takes the time of
# that report: the time is the drawing's, not that of a poll after it.
cat > "$work/firstpaint.c" <<'C'
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>
static double now(void) { struct timespec t; clock_gettime(CLOCK_MONOTONIC, &t); return t.tv_sec + t.tv_nsec / 1e9; }
/* How many different colours (up to cap) the given columns of the screen show. */
static int colours(Display *d, Window root, int w, int h, int x0, int x1, int cap) {
    XImage *img = XGetImage(d, root, 0, 0, w, h, AllPlanes, ZPixmap);
    unsigned long seen[64]; int n = 0;
    for (int y = 0; y < h && n < cap; y += 3)
        for (int x = x0; x < x1 && n < cap; x += 3) {
            unsigned long p = XGetPixel(img, x, y); int k = 0;
            while (k < n && seen[k] != p) k++;
            if (k == n) seen[n++] = p;
        }
    XDestroyImage(img);
    return n;
}
int main(int argc, char **argv) {
    Display *d = XOpenDisplay(NULL);
    int damage_event, damage_error;
    if (!d || argc < 2 || !XDamageQueryExtension(d, &damage_event, &damage_error)) return 2;
    Window root = DefaultRootWindow(d);
    int w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
    int x0 = w / 2 - 600 < 0 ? 0 : w / 2 - 600, x1 = w / 2 + 600 > w ? w : w / 2 + 600;
    /* A window of the previous run can stay on screen for a moment after its
       process ends: wait for a clear screen first, or that window counts. */
    for (double c0 = now(); colours(d, root, w, h, x0, x1, 16) >= 8 && now() - c0 < 10;) usleep(25000);
    /* One report each time the screen goes from untouched to drawn on; the probe
       takes the reports, looks, and waits for the next. */
    Damage damage = XDamageCreate(d, root, XDamageReportNonEmpty);
    XSync(d, False);
    double t0 = now(), painted = 0, full = 0;
    pid_t pid = fork();
    if (pid == 0) {
        freopen("/dev/null", "w", stdout); freopen("/dev/null", "w", stderr);
        execv(argv[1], argv + 1); _exit(127);
    }
    struct pollfd x = { ConnectionNumber(d), POLLIN, 0 };
    while (now() - t0 < 30 && (!painted || now() - painted < 3)) {
        if (!XPending(d)) poll(&x, 1, 50);
        double drawn = 0;
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == damage_event + XDamageNotify) drawn = now();
        }
        if (!drawn) continue;
        XDamageSubtract(d, damage, None, None);
        if (!painted && colours(d, root, w, h, x0, x1, 16) >= 8) painted = drawn;
        if (painted && !full && colours(d, root, w, h, 0, w, 64) >= 50) full = drawn;
    }
    if (!painted) { printf("%d nan nan\n", (int)pid); return 0; }
    if (full) printf("%d %.4f %.4f\n", (int)pid, painted - t0, full - t0);
    else printf("%d %.4f nan\n", (int)pid, painted - t0);
    return 0;
}
C
cc -O2 -o "$work/firstpaint" "$work/firstpaint.c" $(pkg-config --cflags --libs x11 xdamage)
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

def mapped_rss_kib(pid, name):
    """The resident memory of the mappings of `pid` whose file name contains `name`."""
    total, current = 0, ''
    try:
        with open(f'/proc/{pid}/smaps') as f:
            for line in f:
                parts = line.split()
                if parts and '-' in parts[0] and not parts[0].endswith(':'):
                    current = parts[5] if len(parts) > 5 else ''
                elif parts and parts[0] == 'Rss:' and name in current:
                    total += int(parts[1])
    except OSError:
        pass
    return total

def comm(pid):
    try:
        with open(f'/proc/{pid}/comm') as f:
            return f.read().strip()
    except OSError:
        return ''

def one(argv, extra_env):
    home = tempfile.mkdtemp(prefix='orvanta-bench-')
    env = dict(os.environ, XDG_DATA_HOME=home + '/data', XDG_CACHE_HOME=home + '/cache',
               XDG_CONFIG_HOME=home + '/config', **extra_env)
    # The probe gives up without a word when it cannot open the display (seen once in a
    # while on a loaded machine): it is started again, at most three times.
    for _ in range(3):
        out = subprocess.run([PROBE] + argv, env=env, capture_output=True, text=True, timeout=60).stdout.split()
        if len(out) == 3:
            break
    pid, painted, full = int(out[0]), float(out[1]), float(out[2])
    try:
        ui = rss_kib(pid)  # the probe returns 3 s after the first paint
        engine = mapped_rss_kib(pid, 'libjavascriptcoregtk')
        kids = tree(pid)
        web = sum(rss_kib(p) for p in kids if comm(p).startswith('WebKitWebProces'))
        net = sum(rss_kib(p) for p in kids if comm(p).startswith('WebKitNetworkPr'))
        return (None if painted != painted else painted), ui, web, net, (None if full != full else full), engine
    finally:
        procs = tree(pid)
        for p in reversed(procs):
            try: os.kill(p, signal.SIGKILL)
            except OSError: pass
        # Every process of the run is gone (a web process of 250 MB takes a moment to
        # give its memory back), and the machine has settled, before the next run starts.
        def running(p):
            try: return open(f'/proc/{p}/stat').read().split()[2] != 'Z'
            except OSError: return False
        for _ in range(200):
            if not any(running(p) for p in procs): break
            time.sleep(0.05)
        time.sleep(0.3)
        shutil.rmtree(home, ignore_errors=True)

def has_render_node():
    try:
        return any(n.startswith('renderD') for n in os.listdir('/dev/dri'))
    except OSError:
        return False

runs = int(sys.argv[1])
PROBE = sys.argv[5]
bare = [sys.argv[3], 'file://' + sys.argv[4]]
programs = {'orvanta': ([sys.argv[2]], {}), 'bare': (bare, {})}
# The program's own choice of painter (unless the caller chose one for both).
cpu_painter = 'WEBKIT_SKIA_ENABLE_CPU_RENDERING' not in os.environ and not has_render_node()
no_compositing = 'WEBKIT_DISABLE_COMPOSITING_MODE' not in os.environ and not has_render_node()
if cpu_painter:
    programs['bare-cpu'] = (bare, {'WEBKIT_SKIA_ENABLE_CPU_RENDERING': '1'})
if no_compositing:
    programs['bare-nocomp'] = (bare, {'WEBKIT_SKIA_ENABLE_CPU_RENDERING': '1', 'WEBKIT_DISABLE_COMPOSITING_MODE': '1'})
    # The program also starts GTK without its GL when it paints so (GDK_GL=disable,
    # src/platform/window/painting.hpp); the bare window painted so and started so:
    programs['bare-nogl'] = (bare, {'WEBKIT_SKIA_ENABLE_CPU_RENDERING': '1', 'WEBKIT_DISABLE_COMPOSITING_MODE': '1',
                                    'GDK_GL': 'disable'})
results = {k: [] for k in programs}
one(bare, {})  # warm the page cache and font caches for both
for i in range(runs):
    for name, (argv, extra) in programs.items():
        results[name].append(one(argv, extra))

def med(name, i):
    vals = [r[i] for r in results[name] if r[i] is not None]
    return statistics.median(vals) if vals else float('nan')

def total(name):
    return med(name, 1) + med(name, 2) + med(name, 3)

print(f'runs: {runs} of each, back to back, medians; load average {os.getloadavg()[0]:.1f}')
if cpu_painter:
    print('no GPU render node: the program paints with the CPU painter; bare-cpu is the bare window with it')
if no_compositing:
    print('no GPU render node: the program paints without composited layers; bare-nocomp is the bare window painted so')
    print('bare-nogl is bare-nocomp with GTK started without its GL, as the program starts it without a GPU')
print(f'{"":10} {"first paint":>12} {"UI RSS":>10} {"web RSS":>10} {"net RSS":>10} {"total":>10}')
for name in programs:
    t, ui, web, net = med(name, 0), med(name, 1), med(name, 2), med(name, 3)
    print(f'{name:10} {t:11.3f}s {ui/1024:9.1f}M {web/1024:9.1f}M {net/1024:9.1f}M {total(name)/1024:9.1f}M')
paints = sorted(r[0] for r in results['orvanta'] if r[0] is not None)
fulls = sorted(r[4] for r in results['orvanta'] if r[4] is not None)
print('UI process, script engine library resident: ' +
      ', '.join(f'{name} {med(name, 5) / 1024:.1f}M' for name in programs))
print(f'orvanta first paint, all runs: {" ".join(f"{x:.3f}" for x in paints)}')
print(f'orvanta first full render: {med("orvanta", 4):.3f}s (all runs: {" ".join(f"{x:.3f}" for x in fulls)})')
for floor in [n for n in programs if n != 'orvanta']:
    # Each round starts every program once, one after the other: the median of the
    # rounds' own ratios is less moved by the machine's load changing between rounds.
    paired = [a[0] / b[0] for a, b in zip(results['orvanta'], results[floor]) if a[0] and b[0]]
    paired_text = f', per round {statistics.median(paired):.2f}x' if paired else ''
    print(f'first-paint ratio (orvanta / {floor}): {med("orvanta", 0) / med(floor, 0):.2f}x{paired_text} (goal 1.00x)')
    print(f'memory ratio UI+web+network (orvanta / {floor}): {total("orvanta") / total(floor):.2f}x (goal 1.1x)')
PY

page=$(realpath "$work/page/index.html")
timeout 600 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" \
  python3 "$work/measure.py" "$runs" "$(realpath build/orvanta)" "$work/bare" "$page" "$work/firstpaint" 2> >(grep -v dbus-daemon >&2)
