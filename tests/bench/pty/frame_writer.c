/* The floor under kova's start-up and ending: a static C program that does
 * only what any full-screen program must. It reads the bytes of kova's first
 * frame and of its exit screen from two files, takes the terminal into raw
 * mode, writes the first frame in one write, waits for one read of keys,
 * writes the exit screen, gives the modes back and ends.
 *
 *   kova_frame_writer FIRST_FRAME_FILE EXIT_SCREEN_FILE
 */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

static char first[65536];
static char last[65536];

static long load(const char* path, char* into, long room)
{
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return -1;
    const long n = read(fd, into, (size_t)room);
    close(fd);
    return n;
}

static void write_all(const char* bytes, long length)
{
    while (length > 0) {
        const long n = write(1, bytes, (size_t)length);
        if (n <= 0) return;
        bytes += n;
        length -= n;
    }
}

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    const long first_length = load(argv[1], first, sizeof first);
    const long last_length = load(argv[2], last, sizeof last);
    if (first_length < 0 || last_length < 0) return 2;
    struct termios saved;
    struct termios raw;
    if (tcgetattr(0, &saved) != 0) return 2;
    raw = saved;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
    write_all(first, first_length);
    char keys[64];
    if (read(0, keys, sizeof keys) <= 0) return 1;
    write_all(last, last_length);
    tcsetattr(0, TCSADRAIN, &saved);
    return 0;
}
