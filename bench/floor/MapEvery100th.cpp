// The cost of mapping a file: map it, touching every 100th byte. On virtual
// machines the first touch of each page costs several times a read().
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int fd = ::open(argv[1], O_RDONLY);
    if (fd < 0) return 1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size == 0) return 1;
    const auto length = static_cast<std::size_t>(info.st_size);
    void* map = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return 1;
    const auto* bytes = static_cast<const unsigned char*>(map);
    unsigned long sum = 0;
    for (std::size_t i = 0; i < length; i += 100) sum += bytes[i];
    return sum == 1 ? 3 : 0;
}
