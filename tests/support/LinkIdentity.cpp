/*
 * Turns an interface name into its kernel index, as decimal text, and its six-byte hardware
 * address, throwing std::runtime_error when a lookup fails.
 */
#include "tests/support/LinkIdentity.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace vqip_test {

LinkIdentity linkIdentity(const std::string& interfaceName) {
    LinkIdentity link{};
    const unsigned index = if_nametoindex(interfaceName.c_str());
    if (index == 0) throw std::runtime_error("no interface " + interfaceName);
    link.index = std::to_string(index);

    // Sends nothing: the ioctl just needs some socket to act on.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", interfaceName.c_str());
    const int rc = ioctl(fd, SIOCGIFHWADDR, &request);
    // Closed before the result is checked, so the throw below leaks no descriptor.
    close(fd);
    if (rc != 0) throw std::runtime_error("SIOCGIFHWADDR failed for " + interfaceName);
    std::memcpy(link.mac, request.ifr_hwaddr.sa_data, sizeof link.mac);
    return link;
}

}  // namespace vqip_test
