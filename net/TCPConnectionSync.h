#ifndef VQ_TCP_CONNECTION_SYNC_H
#define VQ_TCP_CONNECTION_SYNC_H

#include "net/TCPConnection.h"

namespace VQ {
namespace SNMP_Printing {

// The synchronous family: every operation does its socket work on the caller's thread.
class TCPConnectionSync : public virtual TCPConnection {};

}  // namespace SNMP_Printing
}  // namespace VQ

#endif
