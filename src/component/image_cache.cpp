// The kept images and their version checks.
#include "component/image_cache.h"

#include <algorithm>

#include "platform/memory_budget.h"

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
    if (found != images_.end()) forget(found);

    ++reads_;
    const std::string bytes = platform::readWholeFile(path);
    // What the unpacking leaves counted is the sections' blocks alone: its other blocks
    // are given back before it returns.
    const std::size_t counting = platform::memoryInUse();
    std::optional<CapSections> unpacked = UnpackImage(bytes, maxCodeCells, refusal);
    if (!unpacked) return nullptr;
    auto sections = std::make_shared<const CapSections>(std::move(*unpacked));
    // A file that changed while it was read is used this once and read again next time.
    if (!before || platform::fileIdentity(path) != before) return sections;
    const std::size_t counted = std::max(platform::memoryInUse(), counting) - counting;
    makeRoom();
    platform::budgetRelease(counted);
    images_[path] = Kept{*before, maxCodeCells, sections, nullptr, ++uses_, counted};
    return sections;
}

std::shared_ptr<const InstalledProgram> ImageCache::installed(
    const std::shared_ptr<const CapSections>& sections) const {
    for (const auto& [path, kept] : images_)
        if (kept.sections == sections) return kept.installed;
    return nullptr;
}

void ImageCache::keepInstalled(const std::shared_ptr<const CapSections>& sections, const machine::TEngine& engine) {
    const auto found = std::find_if(images_.begin(), images_.end(),
                                    [&](const auto& entry) { return entry.second.sections == sections; });
    if (found == images_.end() || found->second.installed) return;
    // The copy takes about what the sections take, and its index a few times that; it is
    // only made with room to spare, so that it never takes the request past its budget.
    if (!platform::memoryAllows(8 * found->second.countedBytes + (std::size_t{1} << 20), platform::Refusal::Try))
        return;
    const std::size_t counting = platform::memoryInUse();
    auto program = std::make_shared<const InstalledProgram>(engine);
    const std::size_t counted = std::max(platform::memoryInUse(), counting) - counting;
    platform::budgetRelease(counted);
    found->second.installed = std::move(program);
    found->second.countedBytes += counted;
}

ImageCache::~ImageCache() {
    for (const auto& [path, kept] : images_)
        platform::budgetReturn(kept.countedBytes);
}

void ImageCache::forget(std::unordered_map<std::string, Kept>::iterator entry) {
    platform::budgetReturn(entry->second.countedBytes);
    images_.erase(entry);
}

void ImageCache::makeRoom() {
    if (images_.size() < kMaxImages) return;
    forget(std::min_element(images_.begin(), images_.end(),
                            [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; }));
}

}  // namespace vek::component
