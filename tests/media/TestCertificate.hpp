/*
 * Creates a P-256 key and a certificate signed with that same key through OpenSSL, and writes both
 * as PEM files. The steps depend on their order: the fields and extensions are filled in first,
 * the signature comes after them, and the files are written last. Failures are reported by
 * throwing. The returned struct holds only paths, so the folder must last as long as the files are
 * needed.
 */
#pragma once
// A self-signed certificate made for one test run, which may also stand as its own authority.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace korvala::testing {

struct TestCertificate {
    std::filesystem::path certificate;  ///< PEM
    std::filesystem::path privateKey;   ///< PEM

    /// `subjectAltName` names what the certificate is for, e.g. "IP:127.0.0.1" or
    /// "DNS:media.example". The files are `<name>.pem` and `<name>-key.pem` in `folder`.
    static TestCertificate make(const std::filesystem::path& folder, const std::string& name,
                                const std::string& subjectAltName) {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* x509 = X509_new();
        if (key == nullptr || x509 == nullptr)
            throw std::runtime_error("cannot make a test certificate");
        // X.509 counts versions from zero, so 2 means version 3, the one that allows extensions.
        X509_set_version(x509, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
        // The validity begins 60 seconds in the past, so a slightly different clock does not make
        // the certificate look not yet valid. It ends one hour from now.
        X509_gmtime_adj(X509_getm_notBefore(x509), -60);
        X509_gmtime_adj(X509_getm_notAfter(x509), 60 * 60);
        X509_set_pubkey(x509, key);
        X509_NAME* subject = X509_get_subject_name(x509);
        // The first -1 takes the length from the terminating null, the second appends the entry at
        // the end, and 0 puts it in a set of its own.
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
        // An issuer equal to the subject is what lets a verifier treat the certificate as its own
        // authority.
        X509_set_issuer_name(x509, subject);
        // CA:TRUE and keyCertSign let the certificate act as an authority, while digitalSignature
        // and serverAuth let the same one identify a TLS server. The alternative name is what
        // clients match against the host.
        for (auto [nid, value] : {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                                  std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"},
                                  std::pair{NID_ext_key_usage, "serverAuth"},
                                  std::pair{NID_subject_alt_name, subjectAltName.c_str()}}) {
            X509V3_CTX context;
            X509V3_set_ctx_nodb(&context);
            // The certificate is passed as both issuer and subject because it signs itself.
            X509V3_set_ctx(&context, x509, x509, nullptr, nullptr, 0);
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
            if (extension == nullptr)
                throw std::runtime_error("cannot make a certificate extension");
            // X509_add_ext stores a copy, so the extension made here still has to be freed.
            X509_add_ext(x509, extension, -1);
            X509_EXTENSION_free(extension);
        }
        // The signature covers the fields and extensions, so a change made after this point would
        // invalidate it. X509_sign returns 0 on failure and the signature's size otherwise.
        if (!X509_sign(x509, key, EVP_sha256()))
            throw std::runtime_error("cannot sign a test certificate");
        TestCertificate made{folder / (name + ".pem"), folder / (name + "-key.pem")};
        FILE* out = std::fopen(made.certificate.c_str(), "w");
        const bool certificateWritten = out != nullptr && PEM_write_X509(out, x509) == 1;
        if (out != nullptr)
            std::fclose(out);
        out = std::fopen(made.privateKey.c_str(), "w");
        // The null cipher writes the key unencrypted, so a server can load it without a
        // passphrase.
        const bool keyWritten = out != nullptr && PEM_write_PrivateKey(out, key, nullptr, nullptr,
                                                                       0, nullptr, nullptr) == 1;
        if (out != nullptr)
            std::fclose(out);
        X509_free(x509);
        EVP_PKEY_free(key);
        // The write results are checked only after both OpenSSL objects are freed, so a failed
        // write does not leak them.
        if (!certificateWritten || !keyWritten)
            throw std::runtime_error("cannot write a test certificate");
        return made;
    }
};

}  // namespace korvala::testing
