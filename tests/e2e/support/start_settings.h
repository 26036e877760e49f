#pragma once
// The settings (config/app.json) the end-to-end tests start the core with: HTTPS filtering on, as
// the welcome wizard leaves it; automatic updates and launch at start-up off, whose set-up would
// reach the machine's own service manager.

namespace veq::test {

inline constexpr const char* kStartSettings =
    R"({"App": {"HTTPSFiltering": true, "AutoUpdate": false, "LaunchAtStartup": false}})";

}  // namespace veq::test
