#pragma once
#include <exception>
#include <string>

namespace tidlow {

/// The errors of the Photos library source, each with the description the user sees.
class PhotosSourceError : public std::exception {
public:
    enum class Code {
        denied,          ///< access to the Photos library is not granted
        nothingChanged,  ///< a library change reported failure without an error of its own
    };

    static PhotosSourceError denied() { return PhotosSourceError(Code::denied); }
    static PhotosSourceError nothingChanged() { return PhotosSourceError(Code::nothingChanged); }

    Code code() const { return code_; }
    /// The user-facing description (localized).
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    /// Errors compare by their case alone.
    bool operator==(const PhotosSourceError& other) const { return code_ == other.code_; }

private:
    explicit PhotosSourceError(Code code);
    Code code_;
    std::string description_;
};

} // namespace tidlow
