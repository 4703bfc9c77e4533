#ifndef VQ_SYNC_TEXTS_H
#define VQ_SYNC_TEXTS_H

namespace VQ {
namespace SNMP_Printing {

// The fixed texts with which failing synchronisation primitives are reported.
inline constexpr const char* kCantAllocateMutex = "Can't allocate mutex!";
inline constexpr const char* kCantLockMutex = "Can't lock mutex!";
inline constexpr const char* kCantAllocateCondition = "Can't allocate condition!";
inline constexpr const char* kCantSignalCondition = "Can't signal condition!";
inline constexpr const char* kCantBroadcastCondition = "Can't broadcast condition!";
inline constexpr const char* kErrorDuringWait = "Error during wait condition!";
inline constexpr const char* kErrorDuringTimedWait = "Error during timedwait condition!";

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
