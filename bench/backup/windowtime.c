/* windowtime PROGRAM [ARG...]: starts PROGRAM on the X display of $DISPLAY and
   prints the seconds from the start to the mapping of its first top-level window
   (the moment the window becomes visible), and the CPU seconds the program had
   used by then (which a loaded machine changes less); then ends the program.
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

/* user + system CPU seconds of a running process, from /proc (-1 when unknown) */
static double cpuSeconds(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    FILE* file = fopen(path, "r");
    if (!file)
        return -1;
    unsigned long user = 0, system = 0;
    /* after "pid (comm) state", fields 4 to 13, then utime and stime */
    const int read = fscanf(file, "%*d (%*[^)]) %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system);
    fclose(file);
    return read == 2 ? (double)(user + system) / (double)sysconf(_SC_CLK_TCK) : -1;
}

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
    const double cpu = cpuSeconds(pid);
    kill(pid, SIGTERM);
    waitpid(pid, NULL, 0);
    if (!mapped) {
        fprintf(stderr, "windowtime: no window within 60 s\n");
        return 1;
    }
    printf("%.3f %.3f\n", seconds, cpu);
    return 0;
}
