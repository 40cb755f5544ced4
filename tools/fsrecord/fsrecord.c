/* A recorder of what a program does to the files below one folder, for the
 * power-cut replay: loaded with LD_PRELOAD, it logs every write, truncation,
 * sync, creation, rename and removal under FSRECORD_DIR to the file FSRECORD_LOG,
 * then lets the call go ahead. The replay (tests/powercut) turns the log into the
 * states a power cut at any point could leave.
 * The log's layout and codes are in fsrecordlog.h. Calls on other files are not logged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "tools/fsrecord/fsrecordlog.h"


/* Per-descriptor state indexed by fd; descriptors at or above MAX_FDS are never tracked, so their
   calls are not recorded. */
#define MAX_FDS 4096
/* Heap copy of the absolute watched path opened on each fd, NULL when the fd is outside the
   watched folder; freed on close or when an open reuses the number. */
static char* fd_paths[MAX_FDS];
/* Set for a descriptor opened with O_DIRECTORY or found by fstat to be a folder; it picks the sync
   code. */
static char fd_is_dir[MAX_FDS];
/* Held while a record is built and written, so records from concurrent threads never interleave in
   the log. */
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
/* Stays -1 when either variable is unset or the log cannot be opened; watchedPath then matches
   nothing, so nothing is recorded. */
static int log_fd = -1;
/* The watched folder as resolved by realpath, or taken as given when it does not resolve. */
static char watched[PATH_MAX];
static size_t watched_len;
/* Lets setup do its work on its first call only. */
static int ready;
static __thread int inside;  /* our own calls are not recorded */

/* Looks up the next definition of the function at each call, so the wrappers below reach the real
   call rather than themselves. */
#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

/* Runs from the first watchedPath call, so the variables are read once, at the first wrapped call
   that needs a path. */
static void setup(void)
{
    if (ready)
        return;
    ready = 1;
    const char* dir = getenv("FSRECORD_DIR");
    const char* logPath = getenv("FSRECORD_LOG");
    if (!dir || !logPath)
        return;
    if (!realpath(dir, watched))
        snprintf(watched, sizeof watched, "%s", dir);
    watched_len = strlen(watched);
    /* The log is opened with recording switched off for this thread, so opening the log itself is
       never taken for a watched file. */
    inside = 1;
    log_fd = REAL(open)(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    inside = 0;
}

/* The absolute path of `path` relative to `dirfd`, or NULL when not watched. */
static char* watchedPath(int dirfd, const char* path)
{
    setup();
    if (log_fd < 0 || inside || !path)
        return NULL;
    /* A relative path is joined to dirfd's recorded folder when that fd holds a watched path, and
       otherwise to the working directory. */
    char buf[PATH_MAX * 2];
    if (path[0] == '/') {
        snprintf(buf, sizeof buf, "%s", path);
    } else if (dirfd != AT_FDCWD && dirfd >= 0 && dirfd < MAX_FDS && fd_paths[dirfd]) {
        snprintf(buf, sizeof buf, "%s/%s", fd_paths[dirfd], path);
    } else {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            return NULL;
        snprintf(buf, sizeof buf, "%s/%s", cwd, path);
    }
    /* Only whole components match: with /data/w watched, /data/w and /data/w/a match but /data/wx
       does not. */
    if (strncmp(buf, watched, watched_len) != 0 || (buf[watched_len] != '/' && buf[watched_len] != '\0'))
        return NULL;
    /* The copy belongs to the caller; every caller either stores it in fd_paths or frees it. */
    return strdup(buf);
}

static void put(const void* p, size_t n)
{
    const char* c = p;
    /* Loops over short writes and retries on EINTR; any other failure, or a write of zero bytes,
       ends the process. */
    while (n > 0) {
        ssize_t w = REAL(write)(log_fd, c, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            abort(); /* a recording with a gap is worthless */
        c += w;
        n -= (size_t)w;
    }
}

static void record(int op, const char* path, const char* second, uint64_t offset, const void* data, uint64_t size)
{
    /* The caller's errno is saved and put back, so recording leaves errno as it found it. */
    const int saved = errno;
    pthread_mutex_lock(&lock);
    inside = 1;
    uint8_t kind = (uint8_t)op;
    uint32_t len = (uint32_t)strlen(path), len2 = second ? (uint32_t)strlen(second) : 0;
    /* The total adds the kind byte, two length words, both paths, offset and size, plus data only
       for writes: a 3-byte write to /w/a takes 1+4+4+4+0+16+3 = 32 bytes. */
    size_t total = 1 + 4 + len + 4 + len2 + 16 + (data ? size : 0);
    char* buf = malloc(total);
    char* p = buf;
    memcpy(p, &kind, 1), p += 1;
    memcpy(p, &len, 4), p += 4;
    memcpy(p, path, len), p += len;
    memcpy(p, &len2, 4), p += 4;
    if (len2)
        memcpy(p, second, len2), p += len2;
    memcpy(p, &offset, 8), p += 8;
    memcpy(p, &size, 8), p += 8;
    if (data)
        memcpy(p, data, size);
    put(buf, total); /* one write per record: a killed recorder never leaves half a record */
    free(buf);
    inside = 0;
    pthread_mutex_unlock(&lock);
    errno = saved;
}

static const char* pathOf(int fd)
{
    return fd >= 0 && fd < MAX_FDS ? fd_paths[fd] : NULL;
}

static int opened(int fd, int dirfd, const char* path, int flags, int existed)
{
    /* A descriptor outside the table is returned untouched and never tracked. */
    if (fd < 0 || fd >= MAX_FDS)
        return fd;
    /* The slot is overwritten even for an unwatched file, so a reused descriptor number never
       keeps the previous file's path. */
    char* abs = watchedPath(dirfd, path);
    free(fd_paths[fd]);
    fd_paths[fd] = abs;
    fd_is_dir[fd] = (flags & O_DIRECTORY) != 0;
    if (abs && !fd_is_dir[fd]) {
        struct stat st;
        /* Catches a folder opened without O_DIRECTORY, so its fsync is logged as a folder sync. */
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
            fd_is_dir[fd] = 1;
        /* Creation and truncation are logged after the open succeeded, judged by whether the file
           existed just before it; O_CREAT on an existing file and O_TRUNC on a new one log
           nothing. */
        if ((flags & O_CREAT) && !existed)
            record(FSRECORD_CREATE, abs, NULL, 0, NULL, 0);
        if ((flags & O_TRUNC) && existed)
            record(FSRECORD_TRUNCATE, abs, NULL, 0, NULL, 0);
    }
    return fd;
}

static int existsAt(int dirfd, const char* path)
{
    struct stat st;
    /* Follows symbolic links, so a dangling link counts as absent. */
    return fstatat(dirfd, path, &st, 0) == 0;
}

static int openCommon(int dirfd, const char* path, int flags, mode_t mode, int at)
{
    /* Existence matters only for O_CREAT and O_TRUNC, and it is probed before the open, which may
       create the file; otherwise it is set to 1 and unused. */
    const int existed = (flags & (O_CREAT | O_TRUNC)) ? existsAt(dirfd, path) : 1;
    int fd;
    if (at)
        fd = REAL(openat)(dirfd, path, flags, mode);
    else
        fd = REAL(open)(path, flags, mode);
    return opened(fd, dirfd, path, flags, existed);
}

int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    /* The mode argument is passed only with O_CREAT or O_TMPFILE, so it is read from the variable
       arguments only then. */
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    return openCommon(AT_FDCWD, path, flags, mode, 0);
}
/* The 64-bit entry point shares the same body. */
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int openat(int dirfd, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    return openCommon(dirfd, path, flags, mode, 1);
}
int openat64(int dirfd, const char* path, int flags, ...) __attribute__((alias("openat")));

int close(int fd)
{
    /* The path is dropped before the real close, so a later descriptor with this number that no
       wrapper here tracks does not log its writes against this file. */
    if (fd >= 0 && fd < MAX_FDS && fd_paths[fd]) {
        free(fd_paths[fd]);
        fd_paths[fd] = NULL;
    }
    return REAL(close)(fd);
}

ssize_t pwrite(int fd, const void* data, size_t n, off_t offset)
{
    const char* p = pathOf(fd);
    /* Logged before the real write with the requested length and data, whether the write then
       succeeds, fails or is short. */
    if (p && !inside)
        record(FSRECORD_WRITE, p, NULL, (uint64_t)offset, data, n);
    return REAL(pwrite)(fd, data, n, offset);
}
ssize_t pwrite64(int fd, const void* data, size_t n, off_t offset) __attribute__((alias("pwrite")));

ssize_t write(int fd, const void* data, size_t n)
{
    const char* p = pathOf(fd);
    if (p && !inside) {
        /* The offset is the descriptor's current position, read before the write moves it. */
        const off_t at = lseek(fd, 0, SEEK_CUR);
        record(FSRECORD_WRITE, p, NULL, (uint64_t)at, data, n);
    }
    return REAL(write)(fd, data, n);
}

int ftruncate(int fd, off_t size)
{
    const char* p = pathOf(fd);
    /* The new size travels in the offset field. */
    if (p && !inside)
        record(FSRECORD_TRUNCATE, p, NULL, (uint64_t)size, NULL, 0);
    return REAL(ftruncate)(fd, size);
}
int ftruncate64(int fd, off_t size) __attribute__((alias("ftruncate")));

/* Logged once the sync has happened: a cut during it may or may not have it. */
static int synced(int fd, int rc)
{
    const char* p = pathOf(fd);
    /* Only successful syncs are logged, and a folder descriptor gets the folder-sync code. */
    if (p && !inside && rc == 0)
        record(fd_is_dir[fd] ? FSRECORD_SYNC_FOLDER : FSRECORD_SYNC, p, NULL, 0, NULL, 0);
    return rc;
}

int fsync(int fd)
{
    return synced(fd, REAL(fsync)(fd));
}

int fdatasync(int fd)
{
    return synced(fd, REAL(fdatasync)(fd));
}

static int renamed(int rc, char* from, char* to)
{
    /* A rename is logged only when it succeeded and both ends are in the watched folder; both path
       copies are freed either way. */
    if (rc == 0 && from && to)
        record(FSRECORD_RENAME, from, to, 0, NULL, 0);
    free(from);
    free(to);
    return rc;
}

int rename(const char* from, const char* to)
{
    char* a = watchedPath(AT_FDCWD, from);
    char* b = watchedPath(AT_FDCWD, to);
    return renamed(REAL(rename)(from, to), a, b);
}

int renameat(int fromfd, const char* from, int tofd, const char* to)
{
    char* a = watchedPath(fromfd, from);
    char* b = watchedPath(tofd, to);
    return renamed(REAL(renameat)(fromfd, from, tofd, to), a, b);
}

static int removed(int rc, char* path, int op)
{
    /* Shared by the removal calls and mkdir: logs `op` only when the call succeeded on a watched
       path, and always frees the copy. */
    if (rc == 0 && path)
        record(op, path, NULL, 0, NULL, 0);
    free(path);
    return rc;
}

int unlink(const char* path)
{
    char* a = watchedPath(AT_FDCWD, path);
    return removed(REAL(unlink)(path), a, FSRECORD_UNLINK);
}

int unlinkat(int dirfd, const char* path, int flags)
{
    char* a = watchedPath(dirfd, path);
    /* AT_REMOVEDIR makes unlinkat a folder removal. */
    return removed(REAL(unlinkat)(dirfd, path, flags), a, (flags & AT_REMOVEDIR) ? FSRECORD_RMDIR : FSRECORD_UNLINK);
}

int rmdir(const char* path)
{
    char* a = watchedPath(AT_FDCWD, path);
    return removed(REAL(rmdir)(path), a, FSRECORD_RMDIR);
}

int remove(const char* path)
{
    struct stat st;
    /* Whether the path is a folder is checked before the removal, while it still exists. */
    const int dir = stat(path, &st) == 0 && S_ISDIR(st.st_mode);
    char* a = watchedPath(AT_FDCWD, path);
    /* While a watched path is removed, recording is off for this thread, so any wrapped unlink or
       rmdir that remove reaches is not logged a second time. */
    inside = a ? 1 : inside;
    const int rc = REAL(remove)(path);
    inside = 0;
    return removed(rc, a, dir ? FSRECORD_RMDIR : FSRECORD_UNLINK);
}

int mkdir(const char* path, mode_t mode)
{
    char* a = watchedPath(AT_FDCWD, path);
    /* mkdir goes through the same success check and logs FSRECORD_MKDIR. */
    return removed(REAL(mkdir)(path, mode), a, FSRECORD_MKDIR);
}
