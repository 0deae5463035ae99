/*
 * Keeps a running SHA-256 in an OpenSSL digest context owned by a heap State, so copying a digest
 * duplicates the context while moving only hands the pointer over. hex finalises a copy and leaves
 * the original open for more input.
 */
#include "StreamingDigest.h"

#include <stdexcept>

#include <openssl/evp.h>

namespace tidlow {

struct StreamingDigest::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    State() {
        if (!context || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) throwFailure();
    }
    // The context already comes from the member initialiser; this copies the other digest's
    // running state into it, so both go on independently.
    State(const State& other) {
        if (!context || EVP_MD_CTX_copy_ex(context, other.context) != 1) throwFailure();
    }
    State& operator=(const State&) = delete;
    ~State() { EVP_MD_CTX_free(context); }

    // Frees the context here because a constructor that throws never runs the destructor.
    [[noreturn]] void throwFailure() {
        EVP_MD_CTX_free(context);
        throw std::runtime_error("SHA-256 is not available");
    }
};

StreamingDigest::StreamingDigest() : state_(std::make_unique<State>()) {}
StreamingDigest::StreamingDigest(const StreamingDigest& other) : state_(std::make_unique<State>(*other.state_)) {}
StreamingDigest& StreamingDigest::operator=(const StreamingDigest& other) {
    if (this != &other) state_ = std::make_unique<State>(*other.state_);
    return *this;
}
StreamingDigest::StreamingDigest(StreamingDigest&&) noexcept = default;
StreamingDigest& StreamingDigest::operator=(StreamingDigest&&) noexcept = default;
StreamingDigest::~StreamingDigest() = default;

void StreamingDigest::update(std::span<const std::byte> bytes) {
    // A moved-from digest starts afresh rather than crash.
    if (!state_) state_ = std::make_unique<State>();
    if (!bytes.empty()) EVP_DigestUpdate(state_->context, bytes.data(), bytes.size());
}

std::string StreamingDigest::hex() const {
    // A moved-from digest, which has no state, reports the digest of no input at all.
    const State finished = state_ ? State(*state_) : State();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(finished.context, digest, &length);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0x0f];
    }
    return text;
}

} // namespace tidlow
