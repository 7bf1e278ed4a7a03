#pragma once

#include <cstdlib>

// Peers that are not on loopback exist only inside a network namespace: a test runs itself again
// inside a new one (unshare), where a dummy interface of its own, "lm0", carries networkHost; a
// socket bound there is a host of the network. Where no namespace or interface can be made the
// test skips with the reason.
namespace lumetra::testing {

inline constexpr const char* networkNamespaceVariable = "LUMETRA_TEST_INSIDE_NETWORK_NAMESPACE";
inline constexpr const char* networkHost = "192.168.77.5";
inline constexpr const char* noNetworkInterface =
    "cannot create a dummy or veth interface in the namespace";

// Runs the current test again in a new network namespace and takes its result for this one;
// the inner run's lines that start with measuredPrefix are repeated on this run's output.
void runInsideNetworkNamespace(double seconds = 120);
inline constexpr const char* measuredPrefix = "measured: ";
// Inside the namespace: loopback up, and the interface of the network host.
bool makeNetworkInterface();

}  // namespace lumetra::testing

// The outer run's result is the inner run's; an inner run without an interface skips. The
// optional argument is the inner run's deadline in seconds.
#define ENTER_NETWORK_NAMESPACE(...)                                             \
    do {                                                                         \
        if (std::getenv(::lumetra::testing::networkNamespaceVariable) == nullptr) { \
            ::lumetra::testing::runInsideNetworkNamespace(__VA_ARGS__);          \
            return;                                                              \
        }                                                                        \
        if (!::lumetra::testing::makeNetworkInterface()) {                       \
            GTEST_SKIP() << ::lumetra::testing::noNetworkInterface;              \
        }                                                                        \
    } while (false)
