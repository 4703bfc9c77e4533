/*
 * Stands in for the network side of discovery, so that tests can script what printers answer and
 * see what was asked. ScriptedAgents takes questions through get, queues the handler with its
 * answer, and delivers it from runOnce; questions to silent hosts stay queued until cancelAll.
 * printerAgent builds the values to pass to serve for one complete printer. FoundPrinters is the
 * receiving end: its callback stores reported printers under a mutex and wakes a thread blocked in
 * waitFor.
 */
#ifndef VQIP_DISCOVERY_TEST_SUPPORT_H
#define VQIP_DISCOVERY_TEST_SUPPORT_H

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "snmp/SnmpAsyncSupport.h"
#include "discovery/FoundPrinter.h"
#include "net/linux/SocketSupport.h"

namespace vqip_test {

inline VQ::SNMP_Printing::IPAddress ipAddress(const char* dotted) {
    VQ::SNMP_Printing::IPAddress ip;
    ip.address = ntohl(inet_addr(dotted));
    ip.kind = 1;
    return ip;
}

// Agents of many hosts behind one asynchronous SNMP access, each knowing a
// fixed set of values (a text, or bytes for an OCTET STRING, per OID). A
// host without an agent never answers: its questions stay pending until
// cancelled. An agent asked for an OID it lacks answers with noSuchName.
// Answers come at the next runOnce. Records every question, "oid+oid" each.
class ScriptedAgents : public VQ::SNMP_Printing::SnmpAsyncSupport {
public:
    using Values = std::map<std::string, std::string>;

    void serve(const std::string& host, Values values) {
        std::lock_guard<std::mutex> lock(mutex_);
        agents_[host] = std::move(values);
    }

    // Never calls the handler itself; it only files it under ready_ or silent_, so a caller sees
    // no answer before a later runOnce.
    void get(const std::string& host, int32_t port, const std::vector<std::string>& oids,
             AnswerHandler done) override {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string question;
        for (const auto& oid : oids) question += (question.empty() ? "" : "+") + oid;
        asked_[host].push_back(question);
        const auto agent = agents_.find(host);
        // A port other than 161 is treated like a host without an agent.
        if (agent == agents_.end() || port != 161) {
            silent_.push_back(std::move(done));
        } else {
            VQ::SNMP_Printing::SnmpAnswer answer;
            answer.answered = true;
            for (const auto& oid : oids) {
                const auto value = agent->second.find(oid);
                if (value == agent->second.end()) {
                    // One missing OID fails the whole question: the values gathered so far are
                    // dropped, and the answer carries only the error.
                    answer = VQ::SNMP_Printing::SnmpAnswer();
                    answer.error = "(noSuchName) There is no such variable name in this MIB.";
                    break;
                }
                answer.values.push_back({value->second, true});
            }
            ready_.emplace_back(std::move(done), std::move(answer));
        }
        // Silent and ready questions both count, and the peak is taken under the same lock that
        // added the question.
        mostPending_ = std::max(mostPending_, silent_.size() + ready_.size());
    }
    void runOnce(std::chrono::milliseconds limit) override {
        std::deque<std::pair<AnswerHandler, VQ::SNMP_Printing::SnmpAnswer>> now;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The batch is taken out under the lock and the handlers run without it. A handler may
            // then call get, which would otherwise deadlock on this mutex; its new question waits
            // for the next runOnce. Answers already taken out are no longer counted by pending or
            // reached by cancelAll.
            now.swap(ready_);
        }
        // Keeps an idle loop from spinning, but sleeps 5 ms at most so that a new question is soon
        // noticed.
        if (now.empty()) std::this_thread::sleep_for(std::min(limit, std::chrono::milliseconds(5)));
        for (auto& [done, answer] : now) done(answer);
    }
    std::size_t pending() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return silent_.size() + ready_.size();
    }
    void cancelAll() override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Cancelled handlers are destroyed without being called.
        silent_.clear();
        ready_.clear();
    }

    std::vector<std::string> asked(const std::string& host) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = asked_.find(host);
        return it == asked_.end() ? std::vector<std::string>() : it->second;
    }
    std::size_t hostsAsked() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return asked_.size();
    }
    std::size_t mostPending() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return mostPending_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Values> agents_;
    std::map<std::string, std::vector<std::string>> asked_;
    std::deque<std::pair<AnswerHandler, VQ::SNMP_Printing::SnmpAnswer>> ready_;
    std::vector<AnswerHandler> silent_;
    std::size_t mostPending_ = 0;
};

// The OIDs a report asks, and the values of a printer's agent.
const std::string kDeviceIdOid = "1.3.6.1.4.1.32473.2.3.9.1.1.7.0";
const std::string kSysNameOid = "1.3.6.1.2.1.1.5.0";
const std::string kSysLocationOid = "1.3.6.1.2.1.1.6.0";
inline std::string ifIndexOid(const std::string& host) { return "1.3.6.1.2.1.4.20.1.2." + host; }
inline std::string macOid(const std::string& index) { return "1.3.6.1.2.1.2.2.1.6." + index; }
// The length is given because the first byte is 0 and would end a plain literal.
const std::string kMacBytes("\x00\x1b\x78\x0a\x0b\x0c", 6);
// Interface index 3, then the bytes of kMacBytes in hex without leading zeros: 0x0a is written a.
const std::string kParams = "3:0.1b.78.a.b.c";

inline ScriptedAgents::Values printerAgent(const std::string& host, const std::string& deviceId,
                                           const std::string& sysName = "lab-1",
                                           const std::string& mac = kMacBytes) {
    // The index answered for the host, 3, must be the one in the MAC address OID, or the second
    // lookup finds nothing.
    return {{kDeviceIdOid, deviceId}, {ifIndexOid(host), "3"}, {macOid("3"), mac},
            {kSysNameOid, sysName}, {kSysLocationOid, "room 7"}};
}

// Collects what a handler reports, for another thread to wait on.
class FoundPrinters {
public:
    // The returned function captures this, so the collector must outlive whatever holds the
    // callback.
    PrinterFoundCallback callback(bool goOn = true) {
        return [this, goOn](const FoundPrinter& printer) {
            std::lock_guard<std::mutex> lock(mutex_);
            found_.push_back(printer);
            changed_.notify_all();
            return goOn;
        };
    }
    bool waitFor(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate covers printers that were reported before the wait began as well as
        // spurious wakeups. The result is false when the limit passes with fewer than count.
        return changed_.wait_for(lock, limit, [&] { return found_.size() >= count; });
    }
    std::vector<std::string> addresses() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> list;
        for (const auto& p : found_) list.push_back(p.address);
        return list;
    }
    std::vector<FoundPrinter> all() {
        std::lock_guard<std::mutex> lock(mutex_);
        return found_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FoundPrinter> found_;
};

}  // namespace vqip_test

#endif
