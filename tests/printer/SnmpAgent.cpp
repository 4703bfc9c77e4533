/*
 * Runs a private snmpd for the length of a test, and reads an interface's index and MAC from the
 * kernel. The constructor writes a configuration into a new temporary folder, spawns the daemon
 * and polls the kernel's UDP table until the port is bound. The destructor and a failed startup
 * both go through stop(), which ends the process before deleting its folder. pid_ and dir_ record
 * what is still held: -1 and an empty string mean nothing is left to release, so stop() may run
 * again.
 */
#include "printer/SnmpAgent.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vqip_test {
namespace {

using namespace std::chrono_literals;

// A file that cannot be opened reads as an empty string, which callers take as "not bound" or as
// an empty log.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether some socket of this namespace is bound to address:161 over UDP.
bool udpPortBound(const std::string& address) {
    in_addr addr{};
    if (inet_pton(AF_INET, address.c_str(), &addr) != 1) return false;
    char local[32];
    // The kernel prints the address as the raw 32-bit word and the port in host order.
    std::snprintf(local, sizeof local, "%08X:%04X", addr.s_addr, 161u);
    return readFile("/proc/net/udp").find(local) != std::string::npos;
}

}  // namespace

SnmpAgent::SnmpAgent(const Options& options) {
    char pattern[] = "/tmp/vqip-printer-snmpd-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("SnmpAgent: mkdtemp failed");
    dir_ = pattern;
    const std::string persist = dir_ + "/persist";
    std::filesystem::create_directory(persist);

    {
        // The enclosing block closes the stream, so the whole configuration is on disk before
        // snmpd reads it.
        std::ofstream conf(dir_ + "/snmpd.conf");
        conf << "agentAddress udp:" << options.address << ":161\n"
             << "rocommunity " << options.community << " default\n"
             << "sysName " << options.sysName << "\n"
             << "sysContact nobody\n";
        for (const auto& entry : options.overrides) {
            conf << "override " << entry.first << " " << entry.second << "\n";
        }
        conf << "[snmp] persistentDir " << persist << "\n";
    }

    // -f keeps snmpd in the foreground, so pid_ is the daemon itself and not a parent that exits.
    // argv points into these strings, so argStore must stay unchanged until the spawn.
    std::vector<std::string> argStore{"snmpd", "-f", "-C", "-c", dir_ + "/snmpd.conf",
                                      "-Lf", dir_ + "/snmpd.log"};
    std::vector<char*> argv;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStore{"MIBS=", "MIBDIRS=", "SNMP_PERSISTENT_DIR=" + persist};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // Inherited settings of these three names are left out, as the child would otherwise get
        // two values for one variable.
        if (entry.rfind("MIBS=", 0) != 0 && entry.rfind("MIBDIRS=", 0) != 0 &&
            entry.rfind("SNMP_PERSISTENT_DIR=", 0) != 0) {
            envStore.push_back(entry);
        }
    }
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, "snmpd", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp() returns the error number itself. The folder is removed here because a
    // destructor does not run for a constructor that throws.
    if (rc != 0) {
        pid_ = -1;
        std::filesystem::remove_all(dir_);
        throw std::runtime_error(std::string("SnmpAgent: cannot start snmpd: ") + std::strerror(rc));
    }

    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!udpPortBound(options.address)) {
        int status = 0;
        const bool ended = waitpid(pid_, &status, WNOHANG) == pid_;
        if (ended || std::chrono::steady_clock::now() > deadline) {
            // waitpid() has already reaped the child, so its pid may be reused and stop() must not
            // signal it.
            if (ended) pid_ = -1;
            // The log is read first because stop() deletes the folder that holds it.
            const std::string log = readFile(dir_ + "/snmpd.log");
            stop();
            throw std::runtime_error("SnmpAgent: snmpd did not come up: " + log);
        }
        std::this_thread::sleep_for(10ms);
    }
}

SnmpAgent::~SnmpAgent() { stop(); }

void SnmpAgent::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                // A daemon still running 5 seconds after SIGTERM is killed, and the blocking wait
                // then reaps it.
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        pid_ = -1;
    }
    if (!dir_.empty()) {
        // The error_code form reports failure without throwing, which matters because the
        // destructor comes through here.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        dir_.clear();
    }
}

LinkIdentity linkIdentity(const std::string& interfaceName) {
    LinkIdentity link{};
    const unsigned index = if_nametoindex(interfaceName.c_str());
    if (index == 0) throw std::runtime_error("no interface " + interfaceName);
    link.index = std::to_string(index);

    // The socket only serves as a handle for the ioctl; nothing is sent through it.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", interfaceName.c_str());
    const int rc = ioctl(fd, SIOCGIFHWADDR, &request);
    // Closed before the result is checked, so the failure path leaks no descriptor.
    close(fd);
    if (rc != 0) throw std::runtime_error("SIOCGIFHWADDR failed for " + interfaceName);
    std::memcpy(link.mac, request.ifr_hwaddr.sa_data, sizeof link.mac);
    return link;
}

}  // namespace vqip_test
