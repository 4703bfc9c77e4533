#ifndef VQIP_PRINTER_DEVICE_H
#define VQIP_PRINTER_DEVICE_H

#include <pappl/pappl.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/DeviceJob.h"
#include "app/PrinterJobListener.h"
#include "app/PrinterWatch.h"

// The `vqip` device scheme for PAPPL: a device is a printer named by the
// backend's device URI. Opening one only makes the object (PAPPL opens
// devices to ask their state too, and keeps one open across the jobs it has
// queued); the bytes of each job go to the printer through a DeviceJob of
// their own, started by the driver when the job starts (JobScope) or by the
// first write. State, supplies and device ID are answered from what the
// printer's watch and discovery hold, never by asking the network.
//     PrinterDevice::registerScheme();   // before PAPPL lists or opens a device
//     PrinterDevice::JobScope scope(device, job);
//     papplDeviceWrite(device, data, size);
//     bool printed = scope.finish(true);
class PrinterDevice {
public:
    static constexpr const char* kScheme = "vqip";

    // Registers the scheme; PAPPL then adds none of its own (it adds them only
    // to an empty table), so each printer is listed once, by discovery.
    static void registerScheme();
    // Null for a device that is not one of this scheme's.
    static PrinterDevice* of(pappl_device_t* device);

    // One PAPPL job's bytes as one job at the printer. A scope not finished
    // when it goes gives its job up.
    class JobScope {
    public:
        JobScope(pappl_device_t* device, pappl_job_t* job);
        ~JobScope();
        JobScope(const JobScope&) = delete;
        JobScope& operator=(const JobScope&) = delete;
        // Sends what PAPPL still buffers, ends the data and waits until the
        // printer has confirmed it; false when the job failed (its message
        // then says why) or `documentComplete` is false.
        bool finish(bool documentComplete);

    private:
        pappl_device_t* device_;
        pappl_job_t* job_;
        bool finished_ = false;
    };

    // A job still open ends first: its data is complete, its printer confirms it.
    ~PrinterDevice();
    PrinterDevice(const PrinterDevice&) = delete;
    PrinterDevice& operator=(const PrinterDevice&) = delete;

    const std::string& uri() const { return uri_; }

    // A few bytes of the application's own (not a client's job) to the
    // printer at `uri`, as a job of their own that tries to reach it for at
    // most `reachFor`; false when they could not be delivered.
    static bool sendOwnBytes(const std::string& uri, PrinterSettings settings, const std::string& bytes,
                             std::chrono::seconds reachFor);

private:
    explicit PrinterDevice(std::string uri);

    void startJob(pappl_job_t* job);
    bool write(const void* data, std::size_t size);
    VQ::SNMP_Printing::Status endJob();

    static bool list(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t errorCb, void* errorData);
    static bool open(pappl_device_t* device, const char* uri, const char* name);
    static void close(pappl_device_t* device);
    static ssize_t read(pappl_device_t* device, void* buffer, size_t bytes);
    static ssize_t write(pappl_device_t* device, const void* buffer, size_t bytes);
    static pappl_preason_t status(pappl_device_t* device);
    static int supplies(pappl_device_t* device, int most, pappl_supply_t* supplies);
    static char* id(pappl_device_t* device, char* buffer, size_t size);

    const std::string uri_;
    pappl_job_t* papplJob_ = nullptr;
    std::shared_ptr<PrinterWatch> watch_;
    std::unique_ptr<PrinterJobListener> listener_;
    std::unique_ptr<DeviceJob> job_;
};

#endif
