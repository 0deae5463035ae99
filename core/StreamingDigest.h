#pragma once
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tidlow {

/// A running SHA-256 computation, fresh at creation. A value: copies run on independently. Not safe to feed
/// from several threads at once; whoever does so serialises the calls.
class StreamingDigest {
public:
    StreamingDigest();
    StreamingDigest(const StreamingDigest& other);
    StreamingDigest& operator=(const StreamingDigest& other);
    StreamingDigest(StreamingDigest&&) noexcept;
    StreamingDigest& operator=(StreamingDigest&&) noexcept;
    ~StreamingDigest();

    /// Feeds one chunk (any length, empty allowed).
    void update(std::span<const std::byte> bytes);
    void update(std::string_view bytes) { update(std::as_bytes(std::span(bytes.data(), bytes.size()))); }

    /// The SHA-256 of everything fed so far as 64 lowercase hexadecimal digits. It finalises a copy of the
    /// running state, so the digest can be fed further and asked again.
    std::string hex() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tidlow
