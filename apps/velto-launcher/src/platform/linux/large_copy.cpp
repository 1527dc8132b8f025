#include "platform/linux/large_copy.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace velto::platform::gtk {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this the allocator may hand back memory already touched, and the few faults saved do
// not pay for the call.
constexpr std::size_t kAdviseFrom = std::size_t{8} << 20;

// Only the huge pages wholly inside the buffer: advice on a range is page-granular, and the
// buffer's edges belong to the allocator.
void advise_huge_pages(char* data, std::size_t size) {
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
  const std::uintptr_t last = (begin + size) & ~std::uintptr_t{kHugePage - 1};
  // Advice only: a kernel without transparent huge pages refuses it, and the copy is the same.
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

std::string copy_large_text(std::string_view bytes) {
  std::string copy;
  copy.resize_and_overwrite(bytes.size(), [&](char* data, std::size_t size) {
    if (size >= kAdviseFrom) advise_huge_pages(data, size);
    if (size != 0) std::memcpy(data, bytes.data(), size);
    return size;
  });
  return copy;
}

}  // namespace velto::platform::gtk
