#pragma once
// The program's version, as the build's project version gives it; every program prints this one.
namespace kv {

const char* programVersion();

}  // namespace kv
