#include "backend/SideChannel.h"

#include <cups/sidechannel.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "status/PrinterMibStatus.h"

namespace {

// The largest message body the side channel carries.
const int kMaxData = 65535;
// How often the thread looks whether it should stop when it has no wake pipe.
const int kPollMilliseconds = 100;

// The integer stored in an enum object, whatever bytes were written into it.
template <typename Enum>
int rawValue(const Enum& value) {
    static_assert(sizeof(Enum) == sizeof(int), "libcups' side-channel enums are int-sized");
    int raw = 0;
    std::memcpy(&raw, &value, sizeof raw);
    return raw;
}


void answer(cups_sc_command_t command, cups_sc_status_t status, const std::string& data = std::string()) {
    // A filter that went away is nobody's loss: the job goes on.
    cupsSideChannelWrite(command, status, data.data(), static_cast<int>(data.size()), 1.0);
}

}  // namespace

SideChannel::SideChannel(Handlers handlers) : handlers_(std::move(handlers)) {}

SideChannel::~SideChannel() { stop(); }

bool SideChannel::isPresent() {
    struct stat info{};
    return fstat(CUPS_SC_FD, &info) == 0 && S_ISSOCK(info.st_mode);
}

void SideChannel::start() {
    if (!thread_.joinable()) thread_ = std::thread(&SideChannel::run, this);
}

void SideChannel::stop() {
    stopRequested_ = true;
    wake_.wake();
    if (thread_.joinable()) thread_.join();
}

unsigned char SideChannel::deviceState(const std::set<std::string>& reasons) {
    using VQ::SNMP_Printing::PrinterMibStatus::ReasonGroup;
    unsigned state = CUPS_SC_STATE_ONLINE;
    for (const std::string& reason : reasons) {
        switch (VQ::SNMP_Printing::PrinterMibStatus::reasonGroup(reason)) {
            case ReasonGroup::offline: state &= ~unsigned{CUPS_SC_STATE_ONLINE}; break;
            case ReasonGroup::mediaLow: state |= CUPS_SC_STATE_MEDIA_LOW; break;
            case ReasonGroup::mediaEmpty: state |= CUPS_SC_STATE_MEDIA_EMPTY; break;
            case ReasonGroup::markerLow: state |= CUPS_SC_STATE_MARKER_LOW; break;
            case ReasonGroup::markerEmpty: state |= CUPS_SC_STATE_MARKER_EMPTY; break;
            case ReasonGroup::error: state |= CUPS_SC_STATE_ERROR; break;
            case ReasonGroup::other: break;
        }
    }
    return static_cast<unsigned char>(state);
}

void SideChannel::run() {
    while (!stopRequested_) {
        pollfd ready[2] = {{CUPS_SC_FD, POLLIN, 0}, {wake_.readEnd(), POLLIN, 0}};
        const int count = poll(ready, 2, wake_.valid() ? -1 : kPollMilliseconds);
        if (count < 0 && errno != EINTR) return;
        if (count <= 0 || ready[0].revents == 0) continue;
        if (!answerOne()) return;
    }
}

bool SideChannel::answerOne() {
    cups_sc_command_t command = CUPS_SC_CMD_NONE;
    cups_sc_status_t status = CUPS_SC_STATUS_NONE;
    std::vector<char> data(kMaxData + 1);
    int length = kMaxData;
    if (cupsSideChannelRead(&command, &status, data.data(), &length, 1.0) != 0) {
        // The channel is gone when the scheduler's end has closed; a message
        // that is not one is skipped.
        char probe = 0;
        const ssize_t peeked = recv(CUPS_SC_FD, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        return !(peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR));
    }
    // libcups copies the message's bytes into both enums unchecked: read
    // them as the integers they are, since a byte outside the enum's values
    // may not be loaded as one.
    if (rawValue(status) != CUPS_SC_STATUS_NONE || rawValue(command) <= CUPS_SC_CMD_NONE ||
        rawValue(command) >= CUPS_SC_CMD_MAX) {
        // libcups reads a request whose header claims more bytes than came
        // (or than fit) but says so in the status: such a request is not carried out.
        const bool known = rawValue(command) > CUPS_SC_CMD_NONE && rawValue(command) < CUPS_SC_CMD_MAX;
        answer(known ? command : CUPS_SC_CMD_NONE, CUPS_SC_STATUS_BAD_MESSAGE);
        return true;
    }
    const std::string body(data.data(), static_cast<std::size_t>(length > 0 ? length : 0));
    switch (command) {
    case CUPS_SC_CMD_GET_DEVICE_ID:
        if (handlers_.deviceId) {
            const std::string id = handlers_.deviceId();
            answer(command, id.empty() ? CUPS_SC_STATUS_IO_ERROR : CUPS_SC_STATUS_OK, id);
            return true;
        }
        break;
    case CUPS_SC_CMD_GET_STATE:
        if (handlers_.stateReasons) {
            answer(command, CUPS_SC_STATUS_OK,
                   std::string(1, static_cast<char>(deviceState(handlers_.stateReasons()))));
            return true;
        }
        break;
    case CUPS_SC_CMD_GET_CONNECTED:
        if (handlers_.connected) {
            answer(command, CUPS_SC_STATUS_OK,
                   std::string(1, handlers_.connected() ? CUPS_SC_CONNECTED : CUPS_SC_NOT_CONNECTED));
            return true;
        }
        break;
    case CUPS_SC_CMD_GET_BIDI:
        answer(command, CUPS_SC_STATUS_OK,
               std::string(1, handlers_.bidirectional ? CUPS_SC_BIDI_SUPPORTED : CUPS_SC_BIDI_NOT_SUPPORTED));
        return true;
    case CUPS_SC_CMD_DRAIN_OUTPUT:
        if (handlers_.drainOutput) {
            answer(command, handlers_.drainOutput() ? CUPS_SC_STATUS_OK : CUPS_SC_STATUS_IO_ERROR);
            return true;
        }
        break;
    case CUPS_SC_CMD_SNMP_GET:
    case CUPS_SC_CMD_SNMP_GET_NEXT:
        if (handlers_.snmp) {
            // The request is the OID's text, with or without its terminating zero.
            const std::string oid(body.c_str());
            std::string found;
            std::string value;
            if (!oid.empty() &&
                handlers_.snmp(oid, command == CUPS_SC_CMD_SNMP_GET_NEXT, found, value)) {
                // The answer is the OID found, a zero byte, and the value.
                std::string reply = found;
                reply.push_back('\0');
                reply += value;
                if (reply.size() > static_cast<std::size_t>(kMaxData)) {
                    answer(command, CUPS_SC_STATUS_TOO_BIG);
                } else {
                    answer(command, CUPS_SC_STATUS_OK, reply);
                }
            } else {
                answer(command, CUPS_SC_STATUS_IO_ERROR);
            }
            return true;
        }
        break;
    default:
        break;
    }
    answer(command, CUPS_SC_STATUS_NOT_IMPLEMENTED);
    return true;
}
