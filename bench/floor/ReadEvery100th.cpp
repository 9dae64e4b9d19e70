// The floor of a check that reads a whole file: read() into one reused
// 128 KiB buffer, touching every 100th byte. Compare with `cat FILE`.
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    static unsigned char buffer[128 << 10];
    const int fd = ::open(argv[1], O_RDONLY);
    if (fd < 0) return 1;
    unsigned long sum = 0;
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        for (ssize_t i = 0; i < got; i += 100) sum += buffer[i];
    ::close(fd);
    return sum == 1 ? 3 : 0;
}
