#pragma once
// The system report a debug collection carries for support: the kernel, the distribution
// (/etc/os-release), the service's state and the program's version.

#include <string>

namespace veq {

// "MsInfo." + the local time as Unix seconds + ".txt".
std::string SystemReportName();
std::string BuildSystemReport();

}  // namespace veq
