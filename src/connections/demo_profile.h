#pragma once
#include <QString>

namespace connections {

constexpr const char *kDemoProfile = "Demo (SQLite)";
constexpr const char *kDemoDatabase = "demo.sqlite";

// On the first start, a profile for the demo database of the data folder. Returns true when made.
bool ensureDemoProfile();

} // namespace connections
