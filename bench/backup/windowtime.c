/* windowtime PROGRAM [ARG...]: starts PROGRAM on the X display of $DISPLAY and
   prints the seconds from the start to the mapping of its first top-level window
   (the moment the window becomes visible); then ends the program it started.
   Exit 1 when the program ends, or 60 s pass, before a window is mapped. */
#include <X11/Xlib.h>

#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: windowtime PROGRAM [ARG...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "windowtime: cannot open the display\n");
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const double start = now();
    pid_t pid;
    if (posix_spawn(&pid, argv[1], NULL, NULL, argv + 1, environ) != 0) {
        perror("windowtime: posix_spawn");
        return 1;
    }
    const int fd = ConnectionNumber(display);
    int mapped = 0;
    while (!mapped && now() - start < 60) {
        while (!mapped && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect)
                mapped = 1;
        }
        if (mapped)
            break;
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            fprintf(stderr, "windowtime: %s ended before it showed a window\n", argv[1]);
            return 1;
        }
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        struct timeval wait = {0, 10000};
        select(fd + 1, &fds, NULL, NULL, &wait);
    }
    const double seconds = now() - start;
    kill(pid, SIGTERM);
    waitpid(pid, NULL, 0);
    if (!mapped) {
        fprintf(stderr, "windowtime: no window within 60 s\n");
        return 1;
    }
    printf("%.3f\n", seconds);
    return 0;
}
