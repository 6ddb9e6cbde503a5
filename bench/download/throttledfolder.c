// A folder whose writes are throttled: a user-space file system that shows the folder BACKING at
// MOUNTPOINT and lets at most BYTES_PER_SECOND of writes through (each write waits its turn, as on
// a slow USB stick or a network folder), while every other call goes through at once.
//   bench_throttled_folder BACKING MOUNTPOINT BYTES_PER_SECOND
// Runs until it is unmounted or gets SIGTERM/SIGINT (then it unmounts). Needs /dev/fuse and the
// right to mount (root in the bench's sandbox).
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

// Absolute path of the backing folder, set by realpath in main; every FUSE path, which starts with
// '/', is appended to it.
static char g_backing[PATH_MAX];
// Bytes per second allowed for writes; main rejects zero, negatives and text that atof reads as 0.
static double g_rate;
static double g_next; // when the next write may go, in seconds of CLOCK_MONOTONIC
static pthread_mutex_t g_bucket = PTHREAD_MUTEX_INITIALIZER;

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Waits until size more bytes fit under the rate.
static void throttle(size_t size)
{
    pthread_mutex_lock(&g_bucket);
    // If g_next is already past, the slot begins now, so idle time never saves up a burst.
    const double start = g_next > now() ? g_next : now();
    // Example: rate 1000000 and two 500000-byte writes at the same moment: the first reserves now
    // to now+0.5 s, the second now+0.5 to now+1.0 s.
    g_next = start + size / g_rate;
    pthread_mutex_unlock(&g_bucket);
    // The sleep runs outside the lock so other writes can reserve their slots meanwhile.
    const double wait = g_next - now();
    if (wait > 0) {
        struct timespec t = {(time_t)wait, (long)((wait - (time_t)wait) * 1e9)};
        nanosleep(&t, NULL);
    }
}

static void real(char* out, const char* path)
{
    snprintf(out, PATH_MAX, "%s%s", g_backing, path);
}

// Declares NAME_real holding the backing path of NAME, e.g. path_real for path.
#define REAL(name) char name##_real[PATH_MAX]; real(name##_real, name)
// Returns from the calling function in every case: 0 on success, the negated errno on failure, as
// FUSE expects.
#define CHECK(call) return (call) < 0 ? -errno : 0

static int t_getattr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    // With an open handle the stat comes from its descriptor; since CHECK returns, the path is
    // used only without one.
    if (fi)
        CHECK(fstat(fi->fh, st));
    REAL(path);
    CHECK(lstat(path_real, st));
}

static int t_readlink(const char* path, char* buf, size_t size)
{
    REAL(path);
    // One byte is kept for the terminator FUSE expects; a longer target is cut to size - 1 bytes.
    const ssize_t n = readlink(path_real, buf, size - 1);
    if (n < 0)
        return -errno;
    buf[n] = 0;
    return 0;
}

static int t_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                     enum fuse_readdir_flags flags)
{
    (void)offset; (void)fi; (void)flags;
    REAL(path);
    DIR* dir = opendir(path_real);
    if (!dir)
        return -errno;
    struct dirent* entry;
    while ((entry = readdir(dir))) {
        struct stat st = {0};
        st.st_ino = entry->d_ino;
        // Directory entry types are the file type bits shifted right by 12, so this rebuilds the
        // mode's type for the listing.
        st.st_mode = entry->d_type << 12;
        if (fill(buf, entry->d_name, &st, 0, 0))
            break;
    }
    closedir(dir);
    return 0;
}

static int t_mkdir(const char* path, mode_t mode) { REAL(path); CHECK(mkdir(path_real, mode)); }
static int t_unlink(const char* path) { REAL(path); CHECK(unlink(path_real)); }
static int t_rmdir(const char* path) { REAL(path); CHECK(rmdir(path_real)); }
// The link's text is stored unchanged; only the new link's own path is mapped into the backing
// folder.
static int t_symlink(const char* from, const char* to) { REAL(to); CHECK(symlink(from, to_real)); }
static int t_link(const char* from, const char* to) { REAL(from); REAL(to); CHECK(link(from_real, to_real)); }
static int t_chmod(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    if (fi)
        CHECK(fchmod(fi->fh, mode));
    REAL(path);
    CHECK(chmod(path_real, mode));
}

static int t_rename(const char* from, const char* to, unsigned int flags)
{
    REAL(from);
    REAL(to);
    CHECK(renameat2(AT_FDCWD, from_real, AT_FDCWD, to_real, flags));
}

static int t_truncate(const char* path, off_t size, struct fuse_file_info* fi)
{
    if (fi)
        CHECK(ftruncate(fi->fh, size));
    REAL(path);
    CHECK(truncate(path_real, size));
}

static int t_utimens(const char* path, const struct timespec tv[2], struct fuse_file_info* fi)
{
    if (fi)
        CHECK(futimens(fi->fh, tv));
    REAL(path);
    // AT_SYMLINK_NOFOLLOW sets the times of a link itself, matching lstat in t_getattr.
    CHECK(utimensat(AT_FDCWD, path_real, tv, AT_SYMLINK_NOFOLLOW));
}

static int t_open(const char* path, struct fuse_file_info* fi)
{
    REAL(path);
    // Opens with the caller's flags except O_NONBLOCK; the descriptor goes into fi->fh for read,
    // write, fsync, flock and release.
    const int fd = open(path_real, fi->flags & ~O_NONBLOCK);
    if (fd < 0)
        return -errno;
    fi->fh = fd;
    return 0;
}

static int t_create(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    REAL(path);
    const int fd = open(path_real, fi->flags & ~O_NONBLOCK, mode);
    if (fd < 0)
        return -errno;
    fi->fh = fd;
    return 0;
}

static int t_read(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi)
{
    (void)path;
    // Positional reads use the handle's descriptor and FUSE's offset, so the descriptor's own
    // position never matters.
    const ssize_t n = pread(fi->fh, buf, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int t_write(const char* path, const char* buf, size_t size, off_t offset, struct fuse_file_info* fi)
{
    (void)path;
    // The wait is for the requested size, before any byte is written; only this call is throttled.
    throttle(size);
    const ssize_t n = pwrite(fi->fh, buf, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int t_statfs(const char* path, struct statvfs* st) { REAL(path); CHECK(statvfs(path_real, st)); }
static int t_release(const char* path, struct fuse_file_info* fi) { (void)path; close(fi->fh); return 0; }
static int t_fsync(const char* path, int data, struct fuse_file_info* fi)
{
    (void)path;
    CHECK(data ? fdatasync(fi->fh) : fsync(fi->fh));
}

static int t_flock(const char* path, struct fuse_file_info* fi, int op)
{
    (void)path;
    CHECK(flock(fi->fh, op));
}

static int t_setxattr(const char* path, const char* name, const char* value, size_t size, int flags)
{
    REAL(path);
    CHECK(lsetxattr(path_real, name, value, size, flags));
}

static int t_getxattr(const char* path, const char* name, char* value, size_t size)
{
    REAL(path);
    // The l- variants act on a link itself; with size 0 they return the size needed, which goes
    // back to FUSE.
    const ssize_t n = lgetxattr(path_real, name, value, size);
    return n < 0 ? -errno : (int)n;
}

static int t_listxattr(const char* path, char* list, size_t size)
{
    REAL(path);
    const ssize_t n = llistxattr(path_real, list, size);
    return n < 0 ? -errno : (int)n;
}

static int t_removexattr(const char* path, const char* name) { REAL(path); CHECK(lremovexattr(path_real, name)); }

static void* t_init(struct fuse_conn_info* conn, struct fuse_config* cfg)
{
    (void)conn;
    // What the folder holds is what the backing folder holds, however it changed.
    cfg->use_ino = 1;
    // Zero timeouts make the kernel ask again on every lookup and attribute read, so no cached
    // entry outlives a change.
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    return NULL;
}

static const struct fuse_operations operations = {
    .init = t_init,
    .getattr = t_getattr,
    .readlink = t_readlink,
    .readdir = t_readdir,
    .mkdir = t_mkdir,
    .unlink = t_unlink,
    .rmdir = t_rmdir,
    .symlink = t_symlink,
    .link = t_link,
    .chmod = t_chmod,
    .rename = t_rename,
    .truncate = t_truncate,
    .utimens = t_utimens,
    .open = t_open,
    .create = t_create,
    .read = t_read,
    .write = t_write,
    .statfs = t_statfs,
    .release = t_release,
    .fsync = t_fsync,
    .flock = t_flock,
    .setxattr = t_setxattr,
    .getxattr = t_getxattr,
    .listxattr = t_listxattr,
    .removexattr = t_removexattr,
};

int main(int argc, char** argv)
{
    if (argc != 4 || !realpath(argv[1], g_backing) || (g_rate = atof(argv[3])) <= 0) {
        fprintf(stderr, "usage: %s BACKING MOUNTPOINT BYTES_PER_SECOND\n", argv[0]);
        return 2;
    }
    // The first write may go at once and waits only for its own size.
    g_next = now();
    // In the foreground, several threads (other calls never wait behind a throttled write),
    // open to the other users of the machine's processes as root is.
    char* args[] = {argv[0], "-f", "-o", "allow_other,default_permissions,fsname=throttled", argv[2], NULL};
    return fuse_main(5, args, &operations, NULL);
}
