#include <fcntl.h>
#include <unistd.h>

#include "backend/Backend.h"
#include "cache/BuildSettings.h"

namespace {

// A descriptor among 0, 1 and 2 that is closed would be the next one the
// backend opens, and its printer socket would then receive the messages
// meant for standard error. Each closed one is held on /dev/null instead.
void holdStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) continue;
        // open takes the lowest free number, which is this one.
        const int held = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (held >= 0 && held != fd) ::close(held);
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    holdStandardDescriptors();
    return backendMain(argc, argv, buildSettings());
}
