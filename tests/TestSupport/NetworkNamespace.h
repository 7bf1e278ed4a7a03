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

// Runs the current test again in a new network namespace and takes its result for this one.
void runInsideNetworkNamespace(double seconds = 120);
// Inside the namespace: loopback up, and the interface of the network host.
bool makeNetworkInterface();

}  // namespace lumetra::testing

// The outer run's result is the inner run's; an inner run without an interface skips.
#define ENTER_NETWORK_NAMESPACE()                                                \
    do {                                                                         \
        if (std::getenv(::lumetra::testing::networkNamespaceVariable) == nullptr) { \
            ::lumetra::testing::runInsideNetworkNamespace();                     \
            return;                                                              \
        }                                                                        \
        if (!::lumetra::testing::makeNetworkInterface()) {                       \
            GTEST_SKIP() << ::lumetra::testing::noNetworkInterface;              \
        }                                                                        \
    } while (false)
