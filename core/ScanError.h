#pragma once
#include <exception>
#include <filesystem>

namespace tidlow {

/// Why a scan could not list a folder. It carries the folder exactly as the scan was asked for it (not a
/// resolved one) and no message: callers word their own.
class ScanError : public std::exception {
public:
    enum class Case {
        /// The folder, or the nearest existing folder above a missing one, cannot be listed.
        accessDenied,
        /// The folder does not exist (or is not a folder) and the nearest existing folder above it can be listed.
        notFound,
    };

    static ScanError accessDenied(std::filesystem::path folder) { return {Case::accessDenied, std::move(folder)}; }
    static ScanError notFound(std::filesystem::path folder) { return {Case::notFound, std::move(folder)}; }

    Case errorCase() const { return case_; }
    const std::filesystem::path& folder() const { return folder_; }

    /// The same case for equal folders.
    bool operator==(const ScanError& other) const { return case_ == other.case_ && folder_ == other.folder_; }

    /// The case name, for diagnostics only.
    const char* what() const noexcept override;

private:
    ScanError(Case errorCase, std::filesystem::path folder) : case_(errorCase), folder_(std::move(folder)) {}

    Case case_;
    std::filesystem::path folder_;
};

} // namespace tidlow
