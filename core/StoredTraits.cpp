#include "StoredTraits.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include <simdjson.h>

#include "FileSnapshot.h"
#include "SequentialFileReader.h"
#include "Utf8.h"

namespace tidlow {
namespace {

// The traits file of a well-used cache holds 200,000 records (about 80 MB); a general JSON library's tree
// takes seconds to build and print it, so the file is written directly and read with simdjson.

void appendString(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    size_t plainFrom = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, plainFrom, i - plainFrom);
        plainFrom = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    out.append(text, plainFrom);
    out += '"';
}

void appendInteger(std::string& out, int64_t value) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

void appendNumber(std::string& out, double value, const char* name) {
    // JSON has no NaN or infinity; refuse them rather than write a file that reads back as broken.
    if (!std::isfinite(value)) throw std::invalid_argument(std::string(name) + " is not a finite number");
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;  // shortest exact form
    out.append(buffer, end);
}

/// The record of one photo: exactly the seven fields of ImageTraits.
void appendTraits(std::string& out, const ImageTraits& traits) {
    out += "{\"width\":";
    appendInteger(out, traits.width);
    out += ",\"height\":";
    appendInteger(out, traits.height);
    out += traits.hasAlpha ? ",\"hasAlpha\":true,\"text\":" : ",\"hasAlpha\":false,\"text\":";
    // Recognised text is UTF-8 already; a stray invalid byte becomes U+FFFD rather than spoiling the file.
    if (isValidUtf8(traits.text))
        appendString(out, traits.text);
    else
        appendString(out, makeValidUtf8(traits.text));
    out += ",\"textCoverage\":";
    appendNumber(out, traits.textCoverage, "textCoverage");
    out += ",\"sharpness\":";
    appendNumber(out, traits.sharpness, "sharpness");
    out += ",\"brightness\":";
    appendNumber(out, traits.brightness, "brightness");
    out += '}';
}

bool readInteger(simdjson::dom::element value, int64_t& out) {
    // An integer field written as 1.0 or as text is of the wrong type.
    return value.is_int64() && value.get_int64().get(out) == simdjson::SUCCESS;
}

bool readNumber(simdjson::dom::element value, double& out) {
    return value.is_number() && value.get_double().get(out) == simdjson::SUCCESS;
}

/// One record; false when a field is missing or of another type. Unknown keys are ignored.
bool readTraits(simdjson::dom::element element, ImageTraits& traits) {
    simdjson::dom::object record;
    if (element.get_object().get(record) != simdjson::SUCCESS) return false;
    unsigned seen = 0;
    for (const auto field : record) {
        const std::string_view key = field.key;
        const auto value = field.value;
        bool ok = true;
        if (key == "width") {
            ok = readInteger(value, traits.width);
            seen |= 1;
        } else if (key == "height") {
            ok = readInteger(value, traits.height);
            seen |= 2;
        } else if (key == "hasAlpha") {
            ok = value.get_bool().get(traits.hasAlpha) == simdjson::SUCCESS;
            seen |= 4;
        } else if (key == "text") {
            std::string_view text;
            ok = value.get_string().get(text) == simdjson::SUCCESS;
            traits.text = text;
            seen |= 8;
        } else if (key == "textCoverage") {
            ok = readNumber(value, traits.textCoverage);
            seen |= 16;
        } else if (key == "sharpness") {
            ok = readNumber(value, traits.sharpness);
            seen |= 32;
        } else if (key == "brightness") {
            ok = readNumber(value, traits.brightness);
            seen |= 64;
        }
        if (!ok) return false;
    }
    return seen == 127;
}

/// The file is not written as `encode` writes it (white space, fields in another order, escapes it never
/// writes, damage, a file changed while read): simdjson decides what it holds.
struct OtherLayout {};

/// Reads a traits file front to back as `encode` writes it, so that a large file is decoded as it is read,
/// without a copy of it or a parsed tree in memory. It accepts only that exact form (no white space, the seven
/// fields in their order, the escapes `appendString` writes, valid UTF-8, numbers in JSON's grammar), which
/// decodes exactly as `decode` decodes it; anything else throws OtherLayout.
class WrittenFormReader {
public:
    explicit WrittenFormReader(SequentialFileReader& file) : file_(file) {}

    StoredTraits read() {
        StoredTraits result;
        expect("{\"version\":");
        result.version = integer();
        expect(",\"traits\":{");
        if (!consumeIf('}')) {
            do {
                std::string key = string();
                ImageTraits traits;
                expect(":{\"width\":");
                traits.width = integer();
                expect(",\"height\":");
                traits.height = integer();
                expect(",\"hasAlpha\":");
                traits.hasAlpha = consumeIf('t');
                expect(traits.hasAlpha ? "rue" : "false");
                expect(",\"text\":");
                traits.text = string();
                expect(",\"textCoverage\":");
                traits.textCoverage = number();
                expect(",\"sharpness\":");
                traits.sharpness = number();
                expect(",\"brightness\":");
                traits.brightness = number();
                expect("}");
                // As `decode` does: keys come in order, and a repeated key keeps its last record.
                result.traits.insert_or_assign(result.traits.end(), std::move(key), std::move(traits));
            } while (consumeIf(','));
            expect("}");
        }
        expect(",\"order\":[");
        if (!consumeIf(']')) {
            do result.order.push_back(string());
            while (consumeIf(','));
            expect("]");
        }
        expect("}");
        file_.advance(static_cast<size_t>(at_ - start_));
        start_ = at_;
        if (!file_.atEnd()) throw OtherLayout{};
        return result;
    }

private:
    /// The next byte, not taken; -1 at the end of the file.
    int peek() {
        if (at_ == end_) {
            file_.advance(static_cast<size_t>(at_ - start_));
            const auto bytes = file_.peek();
            start_ = at_ = bytes.data();
            end_ = bytes.data() + bytes.size();
            if (at_ == end_) return -1;
        }
        return *at_;
    }

    /// The next byte, taken.
    int next() {
        const int c = peek();
        if (c < 0) throw OtherLayout{};
        ++at_;
        return c;
    }

    bool consumeIf(char c) {
        if (peek() != static_cast<unsigned char>(c)) return false;
        ++at_;
        return true;
    }

    void expect(std::string_view text) {
        for (char c : text)
            if (!consumeIf(c)) throw OtherLayout{};
    }

    std::string string() {
        expect("\"");
        std::string out;
        for (;;) {
            if (peek() < 0) throw OtherLayout{};
            const uint8_t* run = at_;
            while (at_ < end_ && *at_ >= 0x20 && *at_ != '"' && *at_ != '\\') ++at_;
            out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(at_ - run));
            if (at_ == end_) continue;
            const uint8_t c = *at_++;
            if (c == '"') break;
            if (c < 0x20) throw OtherLayout{};  // a control character must be escaped
            out += escaped();
        }
        if (!isValidUtf8(out)) throw OtherLayout{};
        return out;
    }

    /// The character after a backslash: those `appendString` writes.
    char escaped() {
        const int c = next();
        switch (c) {
        case '"': return '"';
        case '\\': return '\\';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        case 'b': return '\b';
        case 'f': return '\f';
        case 'u': {
            expect("00");
            int value = 0;
            for (int i = 0; i < 2; ++i) {
                const int h = next();
                if (h >= '0' && h <= '9') value = value * 16 + (h - '0');
                else if (h >= 'a' && h <= 'f') value = value * 16 + (h - 'a' + 10);
                else throw OtherLayout{};
            }
            if (value >= 0x20) throw OtherLayout{};
            return static_cast<char>(value);
        }
        default: throw OtherLayout{};
        }
    }

    /// A number's characters, checked against JSON's grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    /// `fraction` tells whether it has a fraction or an exponent.
    std::string_view numberText(bool& fraction) {
        size_t length = 0;
        auto take = [&] {
            if (length == sizeof number_) throw OtherLayout{};
            number_[length++] = static_cast<char>(*at_++);
        };
        auto isDigit = [&] { const int c = peek(); return c >= '0' && c <= '9'; };
        auto digits = [&] {
            if (!isDigit()) throw OtherLayout{};
            while (isDigit()) take();
        };
        if (peek() == '-') take();
        if (peek() == '0') {
            take();
        } else {
            digits();
        }
        fraction = false;
        if (peek() == '.') {
            take();
            digits();
            fraction = true;
        }
        if (peek() == 'e' || peek() == 'E') {
            take();
            if (peek() == '+' || peek() == '-') take();
            digits();
            fraction = true;
        }
        return {number_, length};
    }

    int64_t integer() {
        bool fraction = false;
        const std::string_view text = numberText(fraction);
        int64_t value = 0;
        // 1.0 or 1e3 is not an integer field's value for `decode` either: let it say so.
        if (fraction || text == "-0") throw OtherLayout{};
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size()) throw OtherLayout{};
        return value;
    }

    double number() {
        bool fraction = false;
        const std::string_view text = numberText(fraction);
        // Integers too long for 64 bits are read by simdjson in its own way.
        if (!fraction && text.size() > 18) throw OtherLayout{};
        double value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size()) throw OtherLayout{};
        return value;
    }

    SequentialFileReader& file_;
    const uint8_t* start_ = nullptr;  ///< where the bytes of the current block begin, for advance
    const uint8_t* at_ = nullptr;
    const uint8_t* end_ = nullptr;
    char number_[40];
};

} // namespace

bool StoredTraits::add(const std::map<std::string, ImageTraits>& newTraits) {
    const size_t before = order.size();
    for (const auto& [key, value] : newTraits) {
        if (traits.emplace(key, value).second) order.push_back(key);
    }
    if (order.size() == before) return false;
    if (order.size() > capacity) {
        const size_t dropped = order.size() / 2;
        for (size_t i = 0; i < dropped; ++i) traits.erase(order[i]);
        order.erase(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(dropped));
    }
    return true;
}

std::string StoredTraits::encode() const {
    std::string file;
    encode([&](std::string_view piece) { file += piece; });
    return file;
}

void StoredTraits::encode(const ByteSink& sink) const {
    constexpr size_t pieceSize = 1 << 20;
    std::string out;
    out.reserve(pieceSize + 65536);
    auto flushIfFull = [&] {
        if (out.size() >= pieceSize) {
            sink(out);
            out.clear();
        }
    };
    out += "{\"version\":";
    appendInteger(out, version);
    out += ",\"traits\":{";
    bool first = true;
    for (const auto& [key, value] : traits) {
        if (!isValidUtf8(key)) continue;
        if (!first) out += ',';
        first = false;
        appendString(out, key);
        out += ':';
        appendTraits(out, value);
        flushIfFull();
    }
    out += "},\"order\":[";
    first = true;
    for (const auto& key : order) {
        if (!isValidUtf8(key)) continue;
        if (!first) out += ',';
        first = false;
        appendString(out, key);
        flushIfFull();
    }
    out += "]}";
    sink(out);
}

std::optional<StoredTraits> StoredTraits::decode(std::string_view json, size_t readableAfterEnd) {
    simdjson::dom::parser parser;
    simdjson::dom::element document;
    // simdjson reads in blocks past the end of the text: parse in place when that much may be read.
    const auto error = readableAfterEnd >= simdjson::SIMDJSON_PADDING
                           ? parser.parse(json.data(), json.size(), false).get(document)
                           : parser.parse(simdjson::padded_string(json)).get(document);
    if (error != simdjson::SUCCESS) return std::nullopt;
    simdjson::dom::object root;
    if (document.get_object().get(root) != simdjson::SUCCESS) return std::nullopt;

    StoredTraits result;
    simdjson::dom::element version, traits, order;
    if (root["version"].get(version) != simdjson::SUCCESS || !readInteger(version, result.version)) return std::nullopt;

    simdjson::dom::object traitsObject;
    if (root["traits"].get(traits) != simdjson::SUCCESS || traits.get_object().get(traitsObject) != simdjson::SUCCESS)
        return std::nullopt;
    for (const auto member : traitsObject) {
        ImageTraits value;
        if (!readTraits(member.value, value)) return std::nullopt;
        // The file lists keys in order, so the end is the right place to insert.
        result.traits.insert_or_assign(result.traits.end(), std::string(member.key), std::move(value));
    }

    simdjson::dom::array orderArray;
    if (root["order"].get(order) != simdjson::SUCCESS || order.get_array().get(orderArray) != simdjson::SUCCESS)
        return std::nullopt;
    result.order.reserve(orderArray.size());
    for (const auto key : orderArray) {
        std::string_view text;
        if (key.get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
        result.order.emplace_back(text);
    }
    return result;
}

std::optional<StoredTraits> StoredTraits::readAsWritten(const std::filesystem::path& path) {
    auto file = SequentialFileReader::open(path);
    if (!file) return std::nullopt;
    try {
        return WrittenFormReader(*file).read();
    } catch (const OtherLayout&) {
        return std::nullopt;
    }
}

std::optional<StoredTraits> StoredTraits::read(const std::filesystem::path& path) {
    auto file = SequentialFileReader::open(path);
    if (!file) return std::nullopt;
    try {
        return WrittenFormReader(*file).read();
    } catch (const OtherLayout&) {
    }
    const auto whole = FileSnapshot::read(path);
    if (!whole) return std::nullopt;
    return decode(whole->bytes(), FileSnapshot::padding);
}

} // namespace tidlow
