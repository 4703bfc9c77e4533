#ifndef VQIP_PRINT_JOB_OBSERVER_H
#define VQIP_PRINT_JOB_OBSERVER_H

// What a running print job tells whoever watches the printer meanwhile (a
// status monitor, say), on the job's watch thread, which exists only while a
// connected printer can report its transfer: printerStalled once the printer
// has taken nothing for the stall time while data waited for it. It must not
// block for long or raise.
//     class Monitor : public PrintJobObserver { void printerStalled() override; };
class PrintJobObserver {
public:
    virtual ~PrintJobObserver() = default;
    virtual void printerStalled() {}
};

#endif
