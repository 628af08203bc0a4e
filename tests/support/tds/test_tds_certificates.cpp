// The test certificates as a checker of them sees them: who signed what, the names each covers, their
// fingerprints, and the files written.

#include "TestFiles.h"
#include "tds/TestCertificates.h"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>

using namespace quorix::tds::testing;

namespace {

using Cert = std::unique_ptr<X509, void (*)(X509 *)>;

Cert parse(const std::string &pem) {
    std::unique_ptr<BIO, int (*)(BIO *)> b(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                           BIO_free);
    return Cert(PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr), X509_free);
}

// Whether `leaf` chains to `anchor` for a TLS server, as a client holding `anchor` as trusted would judge.
bool verifies(const TestCertificate &leaf, const TestCertificate &anchor) {
    Cert l = parse(leaf.certificatePem), a = parse(anchor.certificatePem);
    std::unique_ptr<X509_STORE, void (*)(X509_STORE *)> store(X509_STORE_new(), X509_STORE_free);
    X509_STORE_add_cert(store.get(), a.get());
    std::unique_ptr<X509_STORE_CTX, void (*)(X509_STORE_CTX *)> ctx(X509_STORE_CTX_new(),
                                                                    X509_STORE_CTX_free);
    X509_STORE_CTX_init(ctx.get(), store.get(), l.get(), nullptr);
    X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
    X509_STORE_CTX_set_flags(ctx.get(), X509_V_FLAG_PARTIAL_CHAIN); // a pinned end certificate counts
    return X509_verify_cert(ctx.get()) == 1;
}

// SHA-256 over the DER form, worked out here rather than by the kit.
std::string sha256OfDer(const std::string &pem) {
    Cert c = parse(pem);
    unsigned char *der = nullptr;
    const int length = i2d_X509(c.get(), &der);
    unsigned char digest[32];
    unsigned int size = 0;
    EVP_Digest(der, static_cast<std::size_t>(length), digest, &size, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    char text[4];
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(text, sizeof text, i ? ":%02X" : "%02X", digest[i]);
        out += text;
    }
    return out;
}

class Certificates : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/quorix-certs-XXXXXX";
        folder = ::mkdtemp(pattern);
        certs = TestCertificates::writeTo(folder);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder); }
    static std::string folder;
    static TestCertificates certs;
};
std::string Certificates::folder;
TestCertificates Certificates::certs;

TEST_F(Certificates, TheCaSignsTheServerCertificateOnly) {
    EXPECT_EQ(X509_check_ca(parse(certs.ca.certificatePem).get()), 1);
    EXPECT_EQ(X509_check_ca(parse(certs.server.certificatePem).get()), 0);
    EXPECT_TRUE(verifies(certs.server, certs.ca));
    EXPECT_FALSE(verifies(certs.selfSigned, certs.ca));
    EXPECT_FALSE(verifies(certs.otherSelfSigned, certs.ca));
    EXPECT_TRUE(verifies(certs.selfSigned, certs.selfSigned));
    EXPECT_FALSE(verifies(certs.otherSelfSigned, certs.selfSigned));
}

TEST_F(Certificates, ServerCertificatesNameLocalhostAndTheTestAddresses) {
    for (const TestCertificate *c : {&certs.server, &certs.selfSigned, &certs.otherSelfSigned}) {
        Cert x = parse(c->certificatePem);
        EXPECT_EQ(X509_check_host(x.get(), "localhost", 0, 0, nullptr), 1);
        EXPECT_EQ(X509_check_host(x.get(), "elsewhere.test", 0, 0, nullptr), 0);
        for (const char *ip : {"127.0.0.1", "127.0.0.2", "127.0.0.3"})
            EXPECT_EQ(X509_check_ip_asc(x.get(), ip, 0), 1) << ip;
        EXPECT_EQ(X509_check_ip_asc(x.get(), "127.0.0.4", 0), 0);
    }
}

TEST_F(Certificates, SubjectsFingerprintsAndFiles) {
    EXPECT_EQ(certs.ca.subject, "CN=QUORIX Test CA,O=QUORIX Test");
    EXPECT_EQ(certs.ca.issuer, certs.ca.subject);
    EXPECT_EQ(certs.server.subject, "CN=localhost,O=QUORIX Test");
    EXPECT_EQ(certs.server.issuer, "CN=QUORIX Test CA,O=QUORIX Test");
    EXPECT_EQ(certs.selfSigned.issuer, "CN=localhost,O=QUORIX Test");
    const std::regex form("([0-9A-F]{2}:){31}[0-9A-F]{2}");
    std::set<std::string> distinct;
    for (const TestCertificate *c : {&certs.ca, &certs.server, &certs.selfSigned, &certs.otherSelfSigned}) {
        EXPECT_TRUE(std::regex_match(c->fingerprint, form)) << c->fingerprint;
        EXPECT_EQ(c->fingerprint, sha256OfDer(c->certificatePem));
        EXPECT_EQ(certificateFacts(c->certificatePem).fingerprint, c->fingerprint);
        distinct.insert(c->fingerprint);
        EXPECT_EQ(quorix::testing::readLocal(c->certificateFile), c->certificatePem);
        EXPECT_EQ(quorix::testing::readLocal(c->keyFile), c->keyPem);
        EXPECT_EQ(c->keyPem.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
    }
    EXPECT_EQ(distinct.size(), 4u);
    EXPECT_EQ(certs.server.certificateFile, folder + "/server.pem");
    EXPECT_EQ(certs.otherSelfSigned.keyFile, folder + "/other-self-signed.key");
}

} // namespace
