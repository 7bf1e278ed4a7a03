#include "Updates/UpdateFeedServer.h"

#include "Output/Stream/NginxTestServer.h"
#include "Platform/Text/Base64.h"
#include "TestSupport/TextFiles.h"

#include <openssl/evp.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

namespace lumetra::testing {

UpdateFeedServer::UpdateFeedServer() : site_(folder_ / "site") {
    std::filesystem::create_directories(site_);
    httpsPort_ = freeLoopbackPort();
    do {
        httpPort_ = freeLoopbackPort();
    } while (httpPort_ == httpsPort_);
}

UpdateFeedServer::~UpdateFeedServer() {
    if (nginx_ && nginx_->running()) {
        nginx_->signal(SIGQUIT);
        if (!nginx_->wait(10)) {
            nginx_->kill(SIGKILL);
        }
    }
}

std::string UpdateFeedServer::httpsURL(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(httpsPort_) + path;
}

std::string UpdateFeedServer::httpURL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(httpPort_) + path;
}

std::vector<std::string> UpdateFeedServer::requests() const {
    return splitLines(readText(folder_ / "access.log"));
}

std::vector<std::string> UpdateFeedServer::requestsOnceLogged(const std::string& text) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        auto lines = requests();
        const bool logged = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
        if (logged || std::chrono::steady_clock::now() > deadline) {
            return lines;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool UpdateFeedServer::start() {
    const auto& dir = folder_.path();
    const TestCertificate server = authority_.issue("127.0.0.1");
    std::ofstream(dir / "cert.pem") << server.certificatePEM;
    std::ofstream(dir / "key.pem") << server.keyPEM;
    std::ofstream(authorityFile()) << authority_.root().certificatePEM;
    std::ofstream conf(dir / "nginx.conf");
    conf << "daemon off;\nmaster_process off;\n"
         << "error_log " << (dir / "error.log").string() << " info;\n"
         << "pid " << (dir / "nginx.pid").string() << ";\n"
         << "events { worker_connections 64; }\n"
         << "http {\n  access_log " << (dir / "access.log").string() << ";\n"
         << "  default_type application/octet-stream;\n"
         << "  server {\n    listen 127.0.0.1:" << httpsPort_ << " ssl;\n"
         << "    ssl_certificate " << (dir / "cert.pem").string() << ";\n"
         << "    ssl_certificate_key " << (dir / "key.pem").string() << ";\n"
         << "    root " << site_.string() << ";\n"
         << "    location = /redirect-to-http { return 302 " << httpURL("/feed.json") << "; }\n"
         << "  }\n"
         << "  server {\n    listen 127.0.0.1:" << httpPort_ << ";\n"
         << "    root " << site_.string() << ";\n  }\n}\n";
    conf.close();
    nginx_ = startNginx(dir, {httpsPort_, httpPort_}, failure_);
    return nginx_ != nullptr;
}

TestSigningKey::TestSigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}

TestSigningKey::~TestSigningKey() {
    EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
}

std::string TestSigningKey::publicKeyBase64() const {
    std::uint8_t raw[32];
    std::size_t length = sizeof raw;
    EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key_), raw, &length);
    return base64Encode(std::span(raw, length));
}

std::string TestSigningKey::sign(const std::string& text) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::uint8_t signature[64];
    std::size_t length = sizeof signature;
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_));
    EVP_DigestSign(context, signature, &length, reinterpret_cast<const unsigned char*>(text.data()),
                   text.size());
    EVP_MD_CTX_free(context);
    return base64Encode(std::span(signature, length));
}

}  // namespace lumetra::testing
