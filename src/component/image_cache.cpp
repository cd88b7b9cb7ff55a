// The kept images and their version checks.
#include "component/image_cache.h"

#include <algorithm>

namespace vek::component {

std::shared_ptr<const CapSections> ImageCache::sections(const std::string& path, int32_t maxCodeCells,
                                                        std::string* refusal) {
    const std::optional<platform::FileIdentity> before = platform::fileIdentity(path);
    const auto found = images_.find(path);
    if (found != images_.end() && before && found->second.identity == *before &&
        found->second.maxCodeCells == maxCodeCells) {
        found->second.lastUse = ++uses_;
        return found->second.sections;
    }
    if (found != images_.end()) images_.erase(found);

    ++reads_;
    const std::string bytes = platform::readWholeFile(path);
    std::optional<CapSections> unpacked = UnpackImage(bytes, maxCodeCells, refusal);
    if (!unpacked) return nullptr;
    auto kept = std::make_shared<const CapSections>(std::move(*unpacked));
    // A file that changed while it was read is used this once and read again next time.
    if (before && platform::fileIdentity(path) == before) {
        makeRoom();
        images_[path] = Kept{*before, maxCodeCells, kept, ++uses_};
    }
    return kept;
}

void ImageCache::makeRoom() {
    if (images_.size() < kMaxImages) return;
    const auto oldest = std::min_element(images_.begin(), images_.end(), [](const auto& a, const auto& b) {
        return a.second.lastUse < b.second.lastUse;
    });
    images_.erase(oldest);
}

}  // namespace vek::component
