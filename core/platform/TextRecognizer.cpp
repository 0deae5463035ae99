#include "TextRecognizer.h"

#include <memory>
#include <mutex>

#include <dlfcn.h>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace tidlow::TextRecognizer {
namespace {

// Debian builds Tesseract with OpenMP, and its LSTM then forks a team of threads for each line it reads.
// Pictures are already read in parallel, one per worker thread, so those teams would only oversubscribe the
// cores. Capping the nesting level of the calling thread at zero makes every OpenMP region run on the
// caller alone. The library is found at run time so that a Tesseract built without OpenMP needs nothing.
void keepOpenMPToThisThread() {
    using SetMaxActiveLevels = void (*)(int);
    if (auto set = reinterpret_cast<SetMaxActiveLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels")))
        set(0);
}

class Recognizer {
public:
    Recognizer() {
        keepOpenMPToThisThread();
        // No dictionaries: words are read as written, never corrected towards English. The LSTM engine keeps
        // dictionaries of its own, loaded only when it searches with a ratings matrix (lstm_use_matrix); the
        // load_*_dawg switches cover the classic ones.
        const std::vector<std::string> names = {"lstm_use_matrix",   "load_system_dawg", "load_freq_dawg",
                                                "load_unambig_dawg", "load_punc_dawg",   "load_number_dawg",
                                                "load_bigram_dawg",  "debug_file"};
        const std::vector<std::string> values = {"0", "0", "0", "0", "0", "0", "0", "/dev/null"};
        // Initialisation reads shared parameters of the library: one thread at a time.
        static std::mutex initLock;
        std::lock_guard guard(initLock);
        ready_ = api_.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) == 0;
        if (ready_) api_.SetPageSegMode(tesseract::PSM_AUTO);
    }
    ~Recognizer() { api_.End(); }

    std::vector<Observation> recognize(const Picture& picture) {
        std::vector<Observation> lines;
        const int width = picture.width();
        const int height = picture.height();
        if (!ready_ || width <= 0 || height <= 0) return lines;
        const std::vector<uint8_t> pixels = picture.rgb();
        if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3) return lines;

        api_.SetImage(pixels.data(), width, height, 3, width * 3);
        // Pictures carry no trustworthy resolution; a fixed one keeps the library from guessing (and saying so).
        api_.SetSourceResolution(70);
        // Reading lines is what costs; when the layout holds no line tall enough to report (a phone screenshot
        // of small print, a photograph), nothing needs reading. The layout found here is reused by Recognize.
        if (hasTallTextLine(height) && api_.Recognize(nullptr) == 0) collectLines(width, height, lines);
        api_.Clear();
        return lines;
    }

private:
    static bool isTall(int top, int bottom, int height) {
        return static_cast<double>(bottom - top) / height >= minimumTextHeight;
    }

    bool hasTallTextLine(int height) {
        std::unique_ptr<tesseract::PageIterator> it(api_.AnalyseLayout());
        if (!it || it->Empty(tesseract::RIL_TEXTLINE)) return false;
        do {
            if (!PTIsTextType(it->BlockType())) continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            if (it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom) && isTall(top, bottom, height))
                return true;
        } while (it->Next(tesseract::RIL_TEXTLINE));
        return false;
    }

    void collectLines(int width, int height, std::vector<Observation>& lines) {
        std::unique_ptr<tesseract::ResultIterator> it(api_.GetIterator());
        if (!it || it->Empty(tesseract::RIL_TEXTLINE)) return;
        do {
            // Picture regions and rules are walked as well; only text blocks hold lines of text.
            if (!PTIsTextType(it->BlockType())) continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
            Observation line;
            line.x = static_cast<double>(left) / width;
            line.y = static_cast<double>(top) / height;
            line.width = static_cast<double>(right - left) / width;
            line.height = static_cast<double>(bottom - top) / height;
            if (!isTall(top, bottom, height)) continue;
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (text) {
                std::string reading(text.get());
                // A line's text ends with the line break the library adds.
                while (!reading.empty() && (reading.back() == '\n' || reading.back() == ' ')) reading.pop_back();
                if (!reading.empty()) line.text = std::move(reading);
            }
            lines.push_back(std::move(line));
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }

    tesseract::TessBaseAPI api_;
    bool ready_ = false;
};

} // namespace

std::vector<Observation> recognize(const Picture& picture) {
    // One recogniser per thread: an instance must never be used by two threads at once, and making one
    // (loading the model) costs far more than reading a picture.
    thread_local Recognizer recognizer;
    return recognizer.recognize(picture);
}

} // namespace tidlow::TextRecognizer
