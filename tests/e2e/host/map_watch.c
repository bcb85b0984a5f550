/* Records every window that is mapped on the X display (DISPLAY) while it
 * runs, for the scenarios that a silent run must not show anything in: Wine
 * maps a program's top-level windows directly below the root window when its
 * X11 driver does not hand them to a window manager, so a MapNotify on the
 * root's substructure is a window that the user would have seen, whichever
 * process opened it.
 *
 *   map_watch OUT STOP
 *
 * Writes "ready" to OUT once it listens, then one line per mapped window
 * ("map 0x1a00004 class=explorer.exe name=Zephyron!"), and "end" when the
 * file STOP exists; every line flushed as it is written. A watcher whose
 * scenario died ends by itself after ten minutes ("end timeout"). Exit
 * status 0, or 2 when the display cannot be opened or OUT cannot be
 * written. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static void Describe(Display* display, Window window, FILE* out) {
  XClassHint hint = {0};
  char* name = NULL;
  fprintf(out, "map 0x%lx", (unsigned long)window);
  /* The window may be gone already; the texts are only a help. */
  if (XGetClassHint(display, window, &hint)) {
    fprintf(out, " class=%s", hint.res_class ? hint.res_class : "");
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  if (XFetchName(display, window, &name) && name) {
    fprintf(out, " name=%s", name);
    XFree(name);
  }
  fputc('\n', out);
  fflush(out);
}

static int IgnoreErrors(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: map_watch OUT STOP\n");
    return 64;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "map_watch: cannot open the display\n");
    return 2;
  }
  FILE* out = fopen(argv[1], "w");
  if (!out) {
    perror(argv[1]);
    return 2;
  }
  XSetErrorHandler(IgnoreErrors);
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  fputs("ready\n", out);
  fflush(out);
  int fd = ConnectionNumber(display);
  time_t deadline = time(NULL) + 600;
  for (;;) {
    if (time(NULL) > deadline) {
      fputs("end timeout\n", out);
      fclose(out);
      return 0;
    }
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify) Describe(display, event.xmap.window, out);
    }
    struct stat st;
    if (stat(argv[2], &st) == 0) {
      /* What the server has not sent yet belongs to the watched time too. */
      XSync(display, False);
      if (XPending(display)) continue;
      break;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    struct timeval wait = {0, 20000};
    select(fd + 1, &readable, NULL, NULL, &wait);
  }
  fputs("end\n", out);
  fclose(out);
  XCloseDisplay(display);
  return 0;
}
