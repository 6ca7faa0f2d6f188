// A certificate authority made for one test, and server certificates it signs, built with
// OpenSSL's API in memory (P-256 keys, a day of validity). The authority's certificate is written
// as a PEM file for the client's CA option; servers take the certificates and keys directly.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace reelhold::testing {

struct KeyFree {
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const noexcept { X509_free(cert); }
};
using PrivateKey = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertFree>;

struct KeyAndCertificate {
    PrivateKey key;
    Certificate cert;
};

class TestPki {
  public:
    explicit TestPki(const std::filesystem::path& folder) : ca_file_(folder / "test-ca.pem") {
        ca_.key = new_key();
        // Passing no issuer and no issuer key makes make_cert use this certificate's own subject
        // as its issuer name and sign with its own key, so the authority is self-signed and
        // carries no alternative names.
        ca_.cert = make_cert(ca_.key.get(), "Reelhold Test CA", nullptr, nullptr, true, nullptr);
        // The unique_ptr closes the file when the constructor leaves, whether it returns or
        // throws; a failed fopen leaves it null, which the check below reports.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(ca_file_.c_str(), "wb"),
                                                            &std::fclose);
        if (!out || PEM_write_X509(out.get(), ca_.cert.get()) != 1) {
            throw std::runtime_error("cannot write the test CA file");
        }
    }

    const std::filesystem::path& ca_file() const { return ca_file_; }

    // A server certificate signed by the authority for the names in `subject_alt_names`
    // (OpenSSL's form: "IP:127.0.0.1,DNS:localhost").
    KeyAndCertificate issue(const std::string& subject_alt_names) const {
        KeyAndCertificate issued;
        issued.key = new_key();
        // The certificate names the authority's subject as its issuer and is signed with the
        // authority's key, so clients that trust ca_file() accept it.
        issued.cert = make_cert(issued.key.get(), "test server", ca_.cert.get(), ca_.key.get(),
                                false, subject_alt_names.c_str());
        return issued;
    }

  private:
    static PrivateKey new_key() {
        PrivateKey key(EVP_EC_gen("P-256"));
        if (!key) throw std::runtime_error("cannot make a test key");
        return key;
    }

    static void add_extension(X509* cert, X509V3_CTX& context, int nid, const char* value) {
        // The value text is parsed against the context, so "keyid:always" and "hash" can read the
        // issuer and subject certificates set there.
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        // An index of -1 appends the extension after those already added.
        if (!extension || X509_add_ext(cert, extension, -1) != 1) {
            X509_EXTENSION_free(extension);
            throw std::runtime_error("cannot add a certificate extension");
        }
        X509_EXTENSION_free(extension);
    }

    static Certificate make_cert(EVP_PKEY* key, const char* common_name, X509* issuer,
                                 EVP_PKEY* issuer_key, bool is_ca, const char* alt_names) {
        // The counter is shared by every TestPki in the process, so serials keep rising across
        // instances: the first certificate made gets 1, the next 2, and so on.
        static long serial = 1;
        Certificate cert(X509_new());
        X509* c = cert.get();
        // Version numbers count from zero, so 2 marks an X.509 v3 certificate, which extensions
        // require.
        X509_set_version(c, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(c), serial++);
        // The validity runs from one hour before now to 24 hours after now.
        X509_gmtime_adj(X509_getm_notBefore(c), -3600);
        X509_gmtime_adj(X509_getm_notAfter(c), 24 * 3600);
        X509_set_pubkey(c, key);
        X509_NAME* name = X509_get_subject_name(c);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
        X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);

        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        // With an issuer, the authority key identifier is taken from the issuer certificate;
        // otherwise the certificate refers to itself.
        X509V3_set_ctx(&context, issuer ? issuer : c, c, nullptr, nullptr, 0);
        add_extension(c, context, NID_basic_constraints,
                      is_ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
        add_extension(c, context, NID_key_usage,
                      is_ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
        add_extension(c, context, NID_subject_key_identifier, "hash");
        // Only server certificates get an authority key identifier and the serverAuth purpose.
        if (!is_ca) {
            add_extension(c, context, NID_authority_key_identifier, "keyid:always");
            add_extension(c, context, NID_ext_key_usage, "serverAuth");
        }
        if (alt_names) add_extension(c, context, NID_subject_alt_name, alt_names);
        // X509_sign returns 0 on failure, which is checked here.
        if (X509_sign(c, issuer_key ? issuer_key : key, EVP_sha256()) == 0) {
            throw std::runtime_error("cannot sign a test certificate");
        }
        return cert;
    }

    std::filesystem::path ca_file_;
    // The authority's key and certificate live as long as this object, and issue() only borrows
    // them.
    KeyAndCertificate ca_;
};

}  // namespace reelhold::testing
