/* xwatch: times what a program shows on an X display, from outside the program.
 *
 * One run does, in this order: an optional start of a program (fork and exec, pinned to a core),
 * the input events given (XTest key presses and clicks, or a close request to a window), and then
 * watches a rectangle of the screen by grabbing it every few milliseconds until it has stopped
 * changing for a quiet period. It prints one line of key=value pairs on standard output:
 *
 *   window_ms   when the window named by --window was first seen mapped (-1 without --window)
 *   first_ms    the first grab that differed from the one before the events (or the first grab
 *               of the window once it showed)
 *   settled_ms  the last grab that differed from the grab before it: the moment the picture
 *               reached its final state
 *   polls, grab_ms  how many grabs were taken and their mean duration
 *   same_as_before  1 if the final picture equals the one before the events
 *
 * All times are in milliseconds from the last event sent (the first of a burst; from just
 * before the fork with --exec). Each is taken at the end of the grab that saw the change, so it
 * is late by at most one poll period and one grab, never early. Other exit codes: 1 for a usage
 * or X error, or a program that ended before its window settled.
 *
 * Options:
 *   --exec DIR CPUS LOG PIDFILE PROGRAM  start PROGRAM (no arguments) in DIR on the cores CPUS, a
 *                                        list as taskset takes it ("3", "0-3", "0,2-3"; -1: any),
 *                                        standard output and error into LOG, its id into PIDFILE
 *   --status FILE       with --exec: when the program ends, however late, write how it ended
 *                       into FILE: its exit code, or 128 + the signal that ended it, as the
 *                       shell reports it. A small waiting process between xwatch and the
 *                       program outlives xwatch for this, since only a parent can learn it.
 *   --window NAME       watch (and wait for) the mapped top-level window whose name is NAME
 *   --region X,Y,W,H    the rectangle, relative to the window with --window, else to the screen;
 *                       negative X or Y count from the right or bottom edge; W or H of 0 or
 *                       less reach that far short of that edge (default 0,0,0,0: all of it)
 *   --key KEYS          press and release a key: names as xdotool takes them, "ctrl+End"
 *   --click X,Y[,B]     move the pointer to the screen point and click button B (default 1)
 *   --close NAME        ask the mapped window named NAME to close (WM_DELETE_WINDOW)
 *   --move X,Y          move the pointer to the screen point; the clock keeps running from the
 *                       event before (so the pointer can rest elsewhere once a click is sent)
 *   --burst N KEYS      press and release a key N times at once; timed from the first press
 *   --no-watch          send the events and end
 *   --quiet MS          settled after this long without a change (default 700)
 *   --timeout MS        give up after this long (default 20000): exit code 2
 *   --interval MS       pause between grabs (default 2)
 *   --before FILE       write the screen before the events as PPM
 *   --shot FILE         write the screen once settled as PPM
 *
 * Events are sent in the order given. Built by bench/program with: cc -O2 xwatch.c -lX11 -lXext
 * and libXtst.so.6; the four XTest functions are declared here, so the development package of
 * XTest is not needed.
 */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern Bool XTestQueryExtension(Display *, int *, int *, int *, int *);
extern int XTestFakeKeyEvent(Display *, unsigned int, Bool, unsigned long);
extern int XTestFakeButtonEvent(Display *, unsigned int, Bool, unsigned long);
extern int XTestFakeMotionEvent(Display *, int, int, int, unsigned long);

static Display *dpy;
static Window root;
static int screen_w, screen_h;

static void die(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("xwatch: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    exit(1);
}

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

/* A list of cores as taskset takes it: "3", "0-3", "0,2-3". Returns 0, or -1 when malformed. */
static int parse_cpus(const char *list, cpu_set_t *set)
{
    CPU_ZERO(set);
    const char *p = list;
    for (;;) {
        char *end;
        long first = strtol(p, &end, 10), last;
        if (end == p || first < 0 || first >= CPU_SETSIZE)
            return -1;
        last = first;
        if (*end == '-') {
            p = end + 1;
            last = strtol(p, &end, 10);
            if (end == p || last < first || last >= CPU_SETSIZE)
                return -1;
        }
        for (long c = first; c <= last; c++)
            CPU_SET((int)c, set);
        if (*end == '\0')
            return 0;
        if (*end != ',')
            return -1;
        p = end + 1;
    }
}

static void sleep_ms(double ms)
{
    struct timespec t = {(time_t)(ms / 1e3), (long)((ms - (double)(time_t)(ms / 1e3) * 1e3) * 1e6)};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

/* ---- windows ---- */

static char *window_name(Window w)
{
    static Atom net_wm_name, utf8;
    if (!net_wm_name) {
        net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
        utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    }
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    if (XGetWindowProperty(dpy, w, net_wm_name, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        if (type == utf8) {
            return (char *)data;
        }
        XFree(data);
    }
    char *name = NULL;
    if (XFetchName(dpy, w, &name) && name) {
        return name;
    }
    return NULL;
}

static int ignore_errors(Display *d, XErrorEvent *e)
{
    (void)d;
    (void)e;
    return 0; /* a window may vanish between listing and asking about it */
}

/* The mapped top-level window named exactly NAME, or None. Without a window manager the
 * program's windows are children of the root window; with one, their frames are, so one level
 * below is looked at too. */
static Window find_window(const char *name)
{
    Window found = None, parent, rootback, *children = NULL;
    unsigned int count = 0;
    if (!XQueryTree(dpy, root, &rootback, &parent, &children, &count)) {
        return None;
    }
    for (unsigned int i = count; i-- > 0 && found == None;) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) {
            continue;
        }
        char *n = window_name(children[i]);
        if (n) {
            if (strcmp(n, name) == 0) {
                found = children[i];
            }
            XFree(n);
            continue;
        }
        Window *inner = NULL, r2, p2;
        unsigned int inner_count = 0;
        if (XQueryTree(dpy, children[i], &r2, &p2, &inner, &inner_count)) {
            for (unsigned int j = 0; j < inner_count && found == None; ++j) {
                XWindowAttributes b;
                if (!XGetWindowAttributes(dpy, inner[j], &b) || b.map_state != IsViewable) {
                    continue;
                }
                char *m = window_name(inner[j]);
                if (m) {
                    if (strcmp(m, name) == 0) {
                        found = inner[j];
                    }
                    XFree(m);
                }
            }
            if (inner) {
                XFree(inner);
            }
        }
    }
    if (children) {
        XFree(children);
    }
    return found;
}

/* ---- grabbing ---- */

struct rect {
    int x, y, w, h;
};

static XShmSegmentInfo shm;
static XImage *image;
static int image_w, image_h;
static int use_shm;

static void grab_setup(int w, int h)
{
    if (image) {
        if (image_w == w && image_h == h) {
            return;
        }
        if (use_shm) {
            XShmDetach(dpy, &shm);
            XDestroyImage(image);
            shmdt(shm.shmaddr);
        } else {
            XDestroyImage(image);
        }
        image = NULL;
    }
    image_w = w;
    image_h = h;
    use_shm = XShmQueryExtension(dpy);
    if (use_shm) {
        int s = DefaultScreen(dpy);
        image = XShmCreateImage(dpy, DefaultVisual(dpy, s), (unsigned)DefaultDepth(dpy, s),
                                ZPixmap, NULL, &shm, (unsigned)w, (unsigned)h);
        shm.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * (size_t)h, IPC_CREAT | 0600);
        if (shm.shmid < 0) {
            die("shmget: %s", strerror(errno));
        }
        shm.shmaddr = image->data = shmat(shm.shmid, NULL, 0);
        shm.readOnly = False;
        XShmAttach(dpy, &shm);
        XSync(dpy, False);
        shmctl(shm.shmid, IPC_RMID, NULL); /* freed once both ends detach */
    }
}

/* Grabs the rectangle into buffer (w*h 32-bit pixels). */
static void grab(const struct rect *r, uint32_t *buffer)
{
    grab_setup(r->w, r->h);
    if (use_shm) {
        if (!XShmGetImage(dpy, root, image, r->x, r->y, AllPlanes)) {
            die("XShmGetImage failed");
        }
        for (int y = 0; y < r->h; ++y) {
            memcpy(buffer + (size_t)y * (size_t)r->w,
                   image->data + (size_t)y * (size_t)image->bytes_per_line, (size_t)r->w * 4);
        }
    } else {
        XImage *i = XGetImage(dpy, root, r->x, r->y, (unsigned)r->w, (unsigned)r->h, AllPlanes,
                              ZPixmap);
        if (!i) {
            die("XGetImage failed");
        }
        for (int y = 0; y < r->h; ++y) {
            for (int x = 0; x < r->w; ++x) {
                buffer[(size_t)y * (size_t)r->w + (size_t)x] = (uint32_t)XGetPixel(i, x, y);
            }
        }
        XDestroyImage(i);
    }
}

static void write_screen(const char *file)
{
    struct rect all = {0, 0, screen_w, screen_h};
    uint32_t *pixels = malloc((size_t)screen_w * (size_t)screen_h * 4);
    if (!pixels) {
        die("out of memory");
    }
    grab(&all, pixels);
    FILE *f = fopen(file, "wb");
    if (!f) {
        die("cannot write %s: %s", file, strerror(errno));
    }
    fprintf(f, "P6\n%d %d\n255\n", screen_w, screen_h);
    for (size_t i = 0; i < (size_t)screen_w * (size_t)screen_h; ++i) {
        unsigned char rgb[3] = {(unsigned char)(pixels[i] >> 16), (unsigned char)(pixels[i] >> 8),
                                (unsigned char)pixels[i]};
        fwrite(rgb, 1, 3, f);
    }
    fclose(f);
    free(pixels);
}

/* ---- events ---- */

enum kind { KEY, CLICK, CLOSE, MOVE, BURST };
struct event {
    enum kind kind;
    const char *text;
    int count;
};

static unsigned int keycode_of(const char *name)
{
    static const struct {
        const char *alias, *keysym;
    } aliases[] = {{"ctrl", "Control_L"}, {"control", "Control_L"}, {"shift", "Shift_L"},
                   {"alt", "Alt_L"},      {"super", "Super_L"},     {"Enter", "Return"},
                   {"PageDown", "Next"},  {"PageUp", "Prior"},      {"Page_Down", "Next"},
                   {"Page_Up", "Prior"}};
    for (size_t i = 0; i < sizeof aliases / sizeof aliases[0]; ++i) {
        if (strcasecmp(name, aliases[i].alias) == 0) {
            name = aliases[i].keysym;
            break;
        }
    }
    KeySym sym = XStringToKeysym(name);
    if (sym == NoSymbol) {
        die("unknown key '%s'", name);
    }
    KeyCode code = XKeysymToKeycode(dpy, sym);
    if (!code) {
        die("no key code for '%s' in the keyboard map", name);
    }
    return code;
}

static void send_key(const char *keys)
{
    char copy[256];
    snprintf(copy, sizeof copy, "%s", keys);
    unsigned int codes[8];
    int n = 0;
    for (char *part = strtok(copy, "+"); part && n < 8; part = strtok(NULL, "+")) {
        codes[n++] = keycode_of(part);
    }
    for (int i = 0; i < n; ++i) {
        XTestFakeKeyEvent(dpy, codes[i], True, CurrentTime);
    }
    for (int i = n; i-- > 0;) {
        XTestFakeKeyEvent(dpy, codes[i], False, CurrentTime);
    }
}

static void send_click(const char *where)
{
    int x, y, button = 1;
    if (sscanf(where, "%d,%d,%d", &x, &y, &button) < 2) {
        die("--click wants X,Y[,BUTTON], not '%s'", where);
    }
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XSync(dpy, False);
    sleep_ms(30); /* the program sees the pointer arrive before the press */
    XTestFakeButtonEvent(dpy, (unsigned)button, True, CurrentTime);
    XTestFakeButtonEvent(dpy, (unsigned)button, False, CurrentTime);
}

static void send_close(const char *name)
{
    Window w = find_window(name);
    if (w == None) {
        die("no mapped window named '%s' to close", name);
    }
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &e);
}

/* ---- the run ---- */

static struct rect resolve(const int area[4], int ox, int oy, int ow, int oh)
{
    struct rect r;
    r.x = area[0] < 0 ? ow + area[0] : area[0];
    r.y = area[1] < 0 ? oh + area[1] : area[1];
    r.w = area[2] > 0 ? area[2] : ow - r.x + area[2];
    r.h = area[3] > 0 ? area[3] : oh - r.y + area[3];
    r.x += ox;
    r.y += oy;
    /* Kept on the screen: grabbing outside it fails. */
    if (r.x < 0) {
        r.w += r.x;
        r.x = 0;
    }
    if (r.y < 0) {
        r.h += r.y;
        r.y = 0;
    }
    if (r.x + r.w > screen_w) {
        r.w = screen_w - r.x;
    }
    if (r.y + r.h > screen_h) {
        r.h = screen_h - r.y;
    }
    if (r.w <= 0 || r.h <= 0) {
        die("the region lies outside the screen");
    }
    return r;
}

static void write_pid(const char *file, pid_t pid)
{
    FILE *f = fopen(file, "w");
    if (f) {
        fprintf(f, "%d\n", (int)pid);
        fclose(f);
    }
}

int main(int argc, char **argv)
{
    const char *exec_dir = NULL, *exec_log = NULL, *exec_pidfile = NULL, *exec_program = NULL;
    const char *status_file = NULL;
    const char *exec_cpus = "-1";
    const char *window = NULL, *before_file = NULL, *shot_file = NULL;
    int region[4] = {0, 0, 0, 0};
    double quiet = 700, timeout = 20000, interval = 2;
    struct event events[64];
    int event_count = 0, no_watch = 0;

    for (int i = 1; i < argc; ++i) {
        const char *o = argv[i];
#define ARG() (i + 1 < argc ? argv[++i] : (die("%s wants a value", o), (char *)NULL))
        if (strcmp(o, "--exec") == 0) {
            exec_dir = ARG();
            exec_cpus = ARG();
            exec_log = ARG();
            exec_pidfile = ARG();
            exec_program = ARG();
        } else if (strcmp(o, "--status") == 0) {
            status_file = ARG();
        } else if (strcmp(o, "--window") == 0) {
            window = ARG();
        } else if (strcmp(o, "--region") == 0) {
            const char *v = ARG();
            if (sscanf(v, "%d,%d,%d,%d", &region[0], &region[1], &region[2], &region[3]) != 4) {
                die("--region wants X,Y,W,H, not '%s'", v);
            }
        } else if (strcmp(o, "--key") == 0 || strcmp(o, "--click") == 0 ||
                   strcmp(o, "--close") == 0 || strcmp(o, "--move") == 0 ||
                   strcmp(o, "--burst") == 0) {
            if (event_count == 64) {
                die("too many events");
            }
            struct event *e = &events[event_count++];
            e->kind = strcmp(o, "--key") == 0     ? KEY
                      : strcmp(o, "--click") == 0 ? CLICK
                      : strcmp(o, "--close") == 0 ? CLOSE
                      : strcmp(o, "--move") == 0  ? MOVE
                                                  : BURST;
            e->count = e->kind == BURST ? atoi(ARG()) : 1;
            e->text = ARG();
        } else if (strcmp(o, "--no-watch") == 0) {
            no_watch = 1;
        } else if (strcmp(o, "--quiet") == 0) {
            quiet = atof(ARG());
        } else if (strcmp(o, "--timeout") == 0) {
            timeout = atof(ARG());
        } else if (strcmp(o, "--interval") == 0) {
            interval = atof(ARG());
        } else if (strcmp(o, "--before") == 0) {
            before_file = ARG();
        } else if (strcmp(o, "--shot") == 0) {
            shot_file = ARG();
        } else {
            die("unknown option '%s'", o);
        }
#undef ARG
    }

    dpy = XOpenDisplay(NULL);
    if (!dpy) {
        die("cannot open the display '%s'", getenv("DISPLAY") ? getenv("DISPLAY") : "");
    }
    XSetErrorHandler(ignore_errors);
    root = DefaultRootWindow(dpy);
    screen_w = DisplayWidth(dpy, DefaultScreen(dpy));
    screen_h = DisplayHeight(dpy, DefaultScreen(dpy));
    int a, b, c, d;
    if (event_count > 0 && !XTestQueryExtension(dpy, &a, &b, &c, &d)) {
        die("the X server has no XTEST extension");
    }

    /* Without a window the rectangle is known now and its picture before the events is the
     * baseline; with one, the baseline is the window's first grab. */
    struct rect r = {0, 0, 0, 0};
    uint32_t *baseline = NULL, *previous = NULL, *current = NULL;
    size_t pixels = 0;
    if (!window && !no_watch) {
        r = resolve(region, 0, 0, screen_w, screen_h);
        pixels = (size_t)r.w * (size_t)r.h;
        baseline = malloc(pixels * 4);
        previous = malloc(pixels * 4);
        current = malloc(pixels * 4);
        if (!baseline || !previous || !current) {
            die("out of memory");
        }
        grab(&r, baseline);
        memcpy(previous, baseline, pixels * 4);
    }
    if (before_file) {
        write_screen(before_file);
    }

    double t0;
    pid_t child = -1;
    cpu_set_t exec_set;
    CPU_ZERO(&exec_set);
    if (exec_program && strcmp(exec_cpus, "-1") != 0 && parse_cpus(exec_cpus, &exec_set) != 0)
        die("--exec: '%s' is not a list of cores", exec_cpus);
    if (exec_program) {
        t0 = now_ms();
        child = fork();
        if (child < 0) {
            die("fork: %s", strerror(errno));
        }
        if (child == 0) {
            int log = open(exec_log, O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (log >= 0) {
                dup2(log, 1);
                dup2(log, 2);
                close(log);
            }
            if (chdir(exec_dir) != 0) {
                _exit(126);
            }
            pid_t program = status_file ? fork() : 0;
            if (program < 0) {
                _exit(125);
            }
            if (program > 0) {
                /* The waiting process: no X, no pinning; it records the program's end and
                 * ends with it, so xwatch still sees the program end as its child ending. */
                close(ConnectionNumber(dpy));
                write_pid(exec_pidfile, program);
                int status = 0;
                while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
                }
                int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                char temporary[4096];
                snprintf(temporary, sizeof temporary, "%s.part", status_file);
                FILE *f = fopen(temporary, "w");
                if (f) {
                    fprintf(f, "%d\n", code);
                    if (fclose(f) == 0) {
                        rename(temporary, status_file); /* whole or not at all */
                    }
                }
                _exit(code);
            }
            if (strcmp(exec_cpus, "-1") != 0) {
                /* Unpinned, the figures would be those of other cores: better none at all. */
                if (sched_setaffinity(0, sizeof exec_set, &exec_set) != 0) {
                    fprintf(stderr, "xwatch: cannot pin the program to cores %s: %s\n", exec_cpus,
                            strerror(errno));
                    _exit(126);
                }
            }
            execl(exec_program, exec_program, (char *)NULL);
            _exit(127);
        }
        if (!status_file) {
            write_pid(exec_pidfile, child);
        }
    } else {
        t0 = now_ms();
        for (int i = 0; i < event_count; ++i) {
            const struct event *e = &events[i];
            if (i > 0 && e->kind != MOVE) {
                sleep_ms(20); /* the program takes each event apart */
            }
            switch (e->kind) {
            case KEY:
                send_key(e->text);
                break;
            case CLICK:
                send_click(e->text);
                break;
            case CLOSE:
                send_close(e->text);
                break;
            case MOVE: {
                int x, y;
                if (sscanf(e->text, "%d,%d", &x, &y) != 2) {
                    die("--move wants X,Y, not '%s'", e->text);
                }
                XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
                XSync(dpy, False);
                continue; /* the clock still runs from the event before */
            }
            case BURST:
                XSync(dpy, False);
                t0 = now_ms(); /* from the first of the presses */
                for (int n = 0; n < e->count; ++n) {
                    send_key(e->text);
                }
                XSync(dpy, False);
                continue;
            }
            XSync(dpy, False);
            t0 = now_ms();
        }
    }
    if (no_watch) {
        return 0;
    }

    double window_ms = -1, first_ms = -1, settled_ms = -1, grab_total = 0;
    long polls = 0;
    for (;;) {
        double t = now_ms();
        if (t - t0 > timeout) {
            if (window && window_ms < 0) {
                fprintf(stderr, "xwatch: no window named '%s' within %.0f ms\n", window, timeout);
            } else {
                fprintf(stderr, "xwatch: the picture %s within %.0f ms\n",
                        first_ms < 0 ? "did not change" : "did not settle", timeout);
            }
            printf("window_ms=%.1f first_ms=%.1f settled_ms=-1 polls=%ld\n", window_ms, first_ms,
                   polls);
            return 2;
        }
        if (child > 0 && waitpid(child, NULL, WNOHANG) == child) {
            die("the program ended before it settled");
        }
        if (window && window_ms < 0) {
            Window w = find_window(window);
            if (w == None) {
                sleep_ms(interval);
                continue;
            }
            window_ms = now_ms() - t0;
            XWindowAttributes wa;
            Window dummy;
            int wx, wy;
            XGetWindowAttributes(dpy, w, &wa);
            XTranslateCoordinates(dpy, w, root, 0, 0, &wx, &wy, &dummy);
            r = resolve(region, wx, wy, wa.width, wa.height);
            pixels = (size_t)r.w * (size_t)r.h;
            previous = malloc(pixels * 4);
            current = malloc(pixels * 4);
            if (!previous || !current) {
                die("out of memory");
            }
            double g0 = now_ms();
            grab(&r, previous);
            double g1 = now_ms();
            grab_total += g1 - g0;
            ++polls;
            first_ms = settled_ms = g1 - t0;
            continue;
        }
        double g0 = now_ms();
        grab(&r, current);
        double g1 = now_ms();
        grab_total += g1 - g0;
        ++polls;
        if (memcmp(current, previous, pixels * 4) != 0) {
            settled_ms = g1 - t0;
            if (first_ms < 0) {
                first_ms = settled_ms;
            }
            uint32_t *swap = previous;
            previous = current;
            current = swap;
        } else if (settled_ms >= 0 && g1 - t0 - settled_ms >= quiet) {
            break;
        }
        sleep_ms(interval);
    }
    int same = baseline ? memcmp(previous, baseline, pixels * 4) == 0 : 0;
    if (shot_file) {
        write_screen(shot_file);
    }
    printf("window_ms=%.1f first_ms=%.1f settled_ms=%.1f polls=%ld grab_ms=%.2f "
           "same_as_before=%d region=%d,%d,%d,%d\n",
           window_ms, first_ms, settled_ms, polls, polls ? grab_total / (double)polls : 0.0, same,
           r.x, r.y, r.w, r.h);
    return 0;
}
