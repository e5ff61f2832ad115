/*
 * Computes a SHA-256 digest in one OpenSSL call and spells it as 64 lowercase hex characters,
 * throwing if the call fails.
 */
#include "korvala/platform/Hash.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace korvala::platform::hash {

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("cannot compute a SHA-256 digest");
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: byte 0x3f gives '3', then 'f'.
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

}  // namespace korvala::platform::hash
