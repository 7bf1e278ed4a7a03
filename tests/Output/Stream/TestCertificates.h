#pragma once

#include <string>

namespace lumetra::testing {

// A certificate and its private key, in PEM.
struct TestCertificate {
    std::string certificatePEM;
    std::string keyPEM;
};

// A certificate authority made for one test, and server certificates it signs. Names that
// parse as IP addresses go into the certificate as IP addresses, others as DNS names.
class TestAuthority {
public:
    TestAuthority();
    const TestCertificate& root() const { return root_; }
    TestCertificate issue(const std::string& name) const;

private:
    TestCertificate root_;
};

// A server certificate that signs itself.
TestCertificate selfSignedCertificate(const std::string& name);

}  // namespace lumetra::testing
