/*
 * Runs a real snmpd as a child process and ends it again. The constructor makes a temporary
 * directory and tries ports until startOn succeeds; startOn writes the configuration there, spawns
 * snmpd and waits until /proc/net/udp shows the port bound, so a finished constructor means the
 * agent's socket is open. pid_ ties the steps together: above zero it names a child still to be
 * reaped, and -1 means there is none. The child has to end before the directory is removed, since
 * its log and persistent files live there.
 */
#include "tests/support/SnmpAgent.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace vqip_test {
namespace {

const char kSnmpd[] = "/usr/sbin/snmpd";

// A file that cannot be opened gives an empty string, so log() also works before snmpd has written
// anything.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A UDP port that is free on `address` right now.
uint16_t freeUdpPort(const std::string& address) {
    // Binding to port 0 makes the kernel pick a free port, which getsockname reads back. The close
    // gives it up again, so the number is only a candidate; 0 means that a step failed.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return 0;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = 0;
    uint16_t port = 0;
    if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) == 1 &&
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) {
        socklen_t length = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0)
            port = ntohs(local.sin_port);
    }
    close(fd);
    return port;
}

// Whether a UDP socket of this network namespace is bound to address:port.
bool udpBound(const std::string& address, uint16_t port) {
    in_addr ip{};
    if (inet_pton(AF_INET, address.c_str(), &ip) != 1) return false;
    char wanted[32];
    // /proc/net/udp shows the address as the kernel's 32-bit word in hex.
    std::snprintf(wanted, sizeof wanted, "%08X:%04X", static_cast<unsigned>(ip.s_addr),
                  static_cast<unsigned>(port));
    std::ifstream table("/proc/net/udp");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local;
        // The second field of a row is the local address; the heading line has a column title
        // there, which cannot match.
        fields >> slot >> local;
        if (local == wanted) return true;
    }
    return false;
}

std::string quoted(const std::string& value) {
    std::string out = "\"";
    for (char c : value) {
        // An unescaped quote would end the value early: a"b is written as "a\"b".
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string SnmpAgent::unavailableReason() {
    if (access(kSnmpd, X_OK) != 0) return "snmpd is not installed (apt-get install snmpd)";
    if (geteuid() != 0) return "the SNMP agent tests run snmpd as root";
    return std::string();
}

SnmpAgent::SnmpAgent(const Options& options) : address_(options.address) {
    const std::string why = unavailableReason();
    if (!why.empty()) throw std::runtime_error(why);
    char pattern[] = "/tmp/vqip-snmpd-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern has to be a writable array.
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a directory for snmpd");
    directory_ = pattern;
    std::string failure;
    // The free port may be taken between the check and snmpd's bind; try again then.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A fixed port is tried again as it is; otherwise each attempt asks for a new one.
        const uint16_t port = options.port != 0 ? options.port : freeUdpPort(address_);
        if (port == 0) {
            failure = "no free UDP port on " + address_;
            continue;
        }
        if (startOn(port, options, failure)) return;
    }
    // The destructor does not run when a constructor throws, so the directory is removed here. No
    // child is left by then, and failure already carries any log text.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
    throw std::runtime_error("snmpd did not start: " + failure);
}

bool SnmpAgent::startOn(uint16_t port, const Options& options, std::string& why) {
    const std::string configuration = directory_ + "/snmpd.conf";
    // With -C snmpd would skip its persistent file, where users are created:
    // for an agent with users the search path is that folder alone instead,
    // which keeps the machine's configuration out just the same.
    const std::string persistent = options.users.empty() ? directory_ : directory_ + "/persist";
    // On a retry the folder already exists, so the result is ignored; a folder that is really
    // absent shows up at the open below.
    if (!options.users.empty()) ::mkdir(persistent.c_str(), 0700);
    {
        // The block closes, and so flushes, the file before snmpd is started to read it.
        std::ofstream conf(configuration, std::ios::trunc);
        if (!options.community.empty()) conf << "rwcommunity " << options.community << " default\n";
        conf << "sysName " << options.sysName << "\n";
        conf << "sysLocation vqip test\n";
        conf << "sysContact nobody\n";
        // An octet_str MDL:X; is written in quotes, while an octet_hex 0x0102 becomes octet_str
        // 0x0102 without them, so that snmpd reads hex digits and not text.
        for (const Value& value : options.values)
            conf << "override " << (value.writable ? "-rw " : "") << value.oid << ' '
                 << (value.type == "octet_hex" ? "octet_str" : value.type) << ' '
                 << (value.type == "octet_str" ? quoted(value.value) : value.value) << "\n";
        for (const std::string& line : options.extraConfiguration) conf << line << "\n";
        conf << "[snmp] persistentDir " << persistent << "\n";
    }
    if (!options.users.empty()) {
        const std::string users = persistent + "/snmpd.conf";
        const int fd = ::open(users.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            why = "cannot write " + users;
            return false;
        }
        std::string text;
        for (const std::string& line : options.users) text += line + "\n";
        // A short write counts as a failure, since snmpd would otherwise start with users missing.
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        if (!written) {
            why = "cannot write " + users;
            return false;
        }
    }
    const std::string endpoint = "udp:" + address_ + ":" + std::to_string(port);
    const std::string logFile = directory_ + "/snmpd.log";
    const std::string pidFile = directory_ + "/snmpd.pid";
    const std::string outFile = directory_ + "/snmpd.out";
    std::vector<std::string> argv = {kSnmpd, "-f", "-C", "-c", configuration, "-p", pidFile,
                                     "-Lf", logFile, endpoint};
    // Index 2 is -C, so this relies on the order of the list above. It must come before the
    // pointers are taken below, because erasing shifts the strings.
    if (!options.users.empty()) argv.erase(argv.begin() + 2);
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(&arg[0]);
    args.push_back(nullptr);

    // The child gets only these variables and inherits none of the test's own, so settings in the
    // caller's shell do not reach snmpd.
    std::vector<std::string> environment = {"MIBS=", "MIBDIRS=", "SNMP_PERSISTENT_DIR=" + persistent,
                                            "HOME=" + directory_, "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    if (!options.users.empty()) environment.push_back("SNMPCONFPATH=" + persistent);
    std::vector<char*> env;
    for (std::string& entry : environment) env.push_back(&entry[0]);
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order added: descriptor 1 must be open on the file before 2 is made a
    // copy of it. O_APPEND keeps the output of earlier attempts.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = -1;
    const int rc = posix_spawn(&child, kSnmpd, &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so rc is used here and not errno.
    if (rc != 0) {
        why = std::string("cannot run snmpd: ") + std::strerror(rc);
        return false;
    }
    pid_ = child;
    port_ = port;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // The exit is checked before the port: if another process holds the port, a dead snmpd
        // must not pass for a running one.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            why = "snmpd ended at start: " + log();
            return false;
        }
        if (udpBound(address_, port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    why = "snmpd did not bind " + endpoint + ": " + log();
    // Reaps the child and resets pid_, so that the next attempt starts without an old snmpd using
    // the same files.
    stop();
    return false;
}

void SnmpAgent::stop() {
    // Also protects the kill below: kill with -1 would signal every process it may reach.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    // Zero means still running; the child's pid or an error ends the loop. After 5 seconds SIGKILL
    // follows, and the blocking waitpid leaves no zombie.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

SnmpAgent::~SnmpAgent() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

std::string SnmpAgent::log() const {
    return slurp(directory_ + "/snmpd.log") + slurp(directory_ + "/snmpd.out");
}

}  // namespace vqip_test
