// ImageCache: the images a long-lived process has read, kept unpacked and checked, so
// that a request loads its image from memory instead of reading and unpacking the file
// again: with the program that the first machine to install it was left with, which the
// later machines copy store by store. A kept image is used while its file is the same
// version (platform::FileIdentity, looked at on every load); a changed file is read
// again, and a file that has gone is forgotten. The kept sections are the process's, not
// a request's: their blocks are taken off the memory budget's count while they are kept,
// so that a request has the same room under its budget as in a process of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "component/cap_image.h"
#include "platform/files.h"

namespace vek::component {

class ImageCache {
  public:
    ImageCache() = default;
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;
    ~ImageCache();

    // At most this many images are kept; the one used longest ago makes room.
    static constexpr std::size_t kMaxImages = 32;

    // The sections of the image file at path, checked for machines whose code store holds
    // maxCodeCells cells: the kept ones while the file is unchanged, else read and
    // unpacked now. nullptr when the loader refuses it (refusal: its check). A file that
    // cannot be read (one that does not exist among them) throws platform::FileError.
    std::shared_ptr<const CapSections> sections(const std::string& path, int32_t maxCodeCells,
                                                std::string* refusal = nullptr);

    // The program of kept sections as a machine holds it once it has installed them, for
    // the next machines to copy: nullptr until keepInstalled has been given one, and for
    // sections that are not kept.
    std::shared_ptr<const InstalledProgram> installed(const std::shared_ptr<const CapSections>& sections) const;
    // Keep the program of a machine that has just installed kept sections, when the
    // memory budget has room for the copy; its blocks then leave the budget's count too.
    void keepInstalled(const std::shared_ptr<const CapSections>& sections, const machine::TEngine& engine);

    std::size_t size() const { return images_.size(); }
    // Times a file was read and unpacked, for tests and the worker's statistics.
    std::uint64_t reads() const { return reads_; }

  private:
    struct Kept {
        platform::FileIdentity identity;
        int32_t maxCodeCells = 0;
        std::shared_ptr<const CapSections> sections;
        std::shared_ptr<const InstalledProgram> installed;
        std::uint64_t lastUse = 0;
        std::size_t countedBytes = 0;  // taken off the budget's count while kept
    };
    void makeRoom();
    // Drops an entry, its bytes counted again first.
    void forget(std::unordered_map<std::string, Kept>::iterator entry);

    std::unordered_map<std::string, Kept> images_;
    std::uint64_t uses_ = 0;
    std::uint64_t reads_ = 0;
};

}  // namespace vek::component
