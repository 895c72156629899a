// The client against local TLS nodes whose certificates it must not trust. Certificates are made
// here, in memory, for each run; the client's certificate checks are the ones every build ships with.
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "api_client/api_client.h"
#include "support/serving_thread.h"
#include "support/wallets.h"

namespace ostrova {
namespace {

using namespace std::chrono_literals;

// OpenSSL objects must go back through their own free functions, not delete. With these deleters a
// key or certificate is also released when a later step throws.
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
// X509_free drops one reference, so a certificate that a TLS context also holds lives on until
// that context lets go.
struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

Key make_key() {
    // The two nulls select the default library context and no property query; for "EC" the curve
    // name follows as an extra argument.
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) throw std::runtime_error("test certificate: no key");
    return key;
}

// Both pointers are borrowed and must stay valid for the whole make_cert call. The key is needed
// even when the certificate is null: a self-signed certificate passes its own.
struct Issuer {
    X509* cert;  // null: the certificate signs itself
    EVP_PKEY* key;
};

// A certificate for `key` valid from a minute ago for an hour, naming `alt_names` (subjectAltName syntax).
Cert make_cert(EVP_PKEY* key, const char* common_name, const char* alt_names, bool is_ca, Issuer issuer) {
    Cert cert(X509_new());
    if (!cert) throw std::runtime_error("test certificate: no X509");
    // Shared by all calls, so no two certificates of a run carry the same serial number, even
    // under the same issuer.
    static std::atomic<long> serial{1};
    X509_NAME* name = X509_get_subject_name(cert.get());
    // The chain stops at the first failure and the result is checked once, before the return. The
    // version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    bool ok = X509_set_version(cert.get(), 2) == 1 &&
              ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++) == 1 &&
              X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60) != nullptr &&
              X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600) != nullptr &&
              X509_set_pubkey(cert.get(), key) == 1 &&
              X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                         reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0) == 1;
    // For a self-signed certificate the issuer name is its own subject, so the common name must
    // already have been added above; otherwise the issuer would be left empty.
    X509* signer = issuer.cert != nullptr ? issuer.cert : cert.get();
    ok = ok && X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1;

    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, signer, cert.get(), nullptr, nullptr, 0);
    auto add_extension = [&](int nid, const char* value) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        if (extension == nullptr) return false;
        // X509_add_ext stores a copy, so the extension made here is freed whether or not adding it
        // worked. The -1 appends it at the end.
        const bool added = X509_add_ext(cert.get(), extension, -1) == 1;
        X509_EXTENSION_free(extension);
        return added;
    };
    ok = ok && add_extension(NID_basic_constraints, is_ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
    if (alt_names != nullptr) ok = ok && add_extension(NID_subject_alt_name, alt_names);
    // Signing comes last because the signature covers all the fields and extensions; a change
    // after it would invalidate the certificate. X509_sign returns the signature's length, hence
    // the test for more than zero.
    ok = ok && X509_sign(cert.get(), issuer.key, EVP_sha256()) > 0;
    if (!ok) throw std::runtime_error("test certificate: not built");
    return cert;
}

// A TLS node on the loopback interface that counts the requests that reach it.
class TlsNode {
public:
    TlsNode(X509* cert, EVP_PKEY* key) : server_(cert, key) {
        if (!server_.is_valid()) throw std::runtime_error("test node: TLS set-up failed");
        // The pattern matches any path, so a GET that slips past the client's checks is counted
        // wherever it was aimed.
        server_.Get(".*", [this](const httplib::Request&, httplib::Response& response) {
            ++requests_;
            response.set_content(R"({"success":true,"data":{"current_height":7},"error":null})", "application/json");
        });
        // Serving starts only after the handler is in place, so even the first request is counted.
        serving_.emplace(server_);
    }
    TlsNode(const TlsNode&) = delete;
    TlsNode& operator=(const TlsNode&) = delete;

    int port() const { return serving_->port(); }
    // Only requests that reach the handler count; a handshake the client breaks off leaves the
    // number as it was.
    int requests() const { return requests_; }

private:
    httplib::SSLServer server_;
    // Atomic because the server's threads increment it while the test thread reads it.
    std::atomic<int> requests_{0};
    std::optional<test::ServingThread> serving_;  // last: stops first
};

struct Case {
    const char* what;
    // The node's certificate and key; the issuer, if any, is made and dropped inside.
    std::function<std::pair<Cert, Key>()> make;
};

TEST(Https, AnUntrustedCertificateIsRefusedBeforeAnythingIsSent) {
    const Case cases[] = {
        {"self-signed, naming this very host",
         [] {
             Key key = make_key();
             // The names match the address the client connects to and the dates are valid, so
             // missing trust is the only ground left for refusal.
             Cert cert = make_cert(key.get(), "127.0.0.1", "IP:127.0.0.1,DNS:localhost", false, {nullptr, key.get()});
             return std::pair{std::move(cert), std::move(key)};
         }},
        {"issued by an authority for another host",
         [] {
             Key ca_key = make_key();
             Cert ca = make_cert(ca_key.get(), "Test Authority", nullptr, true, {nullptr, ca_key.get()});
             Key key = make_key();
             // Signed with the authority's key, not its own. The authority is in no trust store
             // and the name does not match the host, so this certificate fails on both counts.
             Cert cert = make_cert(key.get(), "node.invalid", "DNS:node.invalid", false, {ca.get(), ca_key.get()});
             return std::pair{std::move(cert), std::move(key)};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the node, so the certificate and key outlive the server that uses them.
        auto [cert, key] = c.make();
        TlsNode node(cert.get(), key.get());
        const std::string base = "https://127.0.0.1:" + std::to_string(node.port());

        // The node itself is fine: a client that skips the checks gets its answer.
        httplib::SSLClient unchecked("127.0.0.1", node.port());
        unchecked.enable_server_certificate_verification(false);
        const auto control = unchecked.Get("/api/v1/status");
        ASSERT_TRUE(control);
        EXPECT_EQ(control->status, 200);
        // Sets the baseline and proves that the counter works; without it, an unchanged count
        // later on would say nothing.
        ASSERT_EQ(node.requests(), 1);

        ApiClient api(base, testing::test_wallet(), 10s);
        const auto status = api.get_public<models::StatusResponse>("/api/v1/status");
        ASSERT_FALSE(status.has_value());
        EXPECT_EQ(status.error(), "Request failed: error sending request for url (" + base + "/api/v1/status)");

        // The signed header must not reach an impostor either.
        const auto balance = api.get_auth<models::BalanceResponse>("/api/v1/wallet/balance");
        ASSERT_FALSE(balance.has_value());
        EXPECT_EQ(balance.error(), "Request failed: error sending request for url (" + base + "/api/v1/wallet/balance)");
        // Still the one request of the unchecked client: neither the public nor the signed call
        // got as far as HTTP.
        EXPECT_EQ(node.requests(), 1);
    }
}

}  // namespace
}  // namespace ostrova
