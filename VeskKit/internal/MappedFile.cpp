#include "VeskKit/internal/MappedFile.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>

// A read of a mapped page that lies wholly past the end of its file raises SIGBUS, which kills
// the process by default: a writer that truncates runs.json while it is compared would take
// the reader down. The handler below maps a page of zeros over the faulting page of a mapping
// made here, marks that mapping, and returns, so the read goes on and sees zeros; the reader
// checks shrank() before it believes what it read. Faults anywhere else go to the handler that
// was there before.

namespace vesk {
namespace {

// The mappings the handler knows; it looks only at slots whose start is not 0.
struct Slot {
  std::atomic<bool> taken{false};
  std::atomic<std::uintptr_t> start{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> shrank{false};
};
constexpr std::size_t kSlots = 64;
std::array<Slot, kSlots> slots;

struct sigaction previous {};
std::uintptr_t pageSize = 4096;

void onBusError(int signal, siginfo_t* info, void* context) {
  auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Slot& slot : slots) {
    std::uintptr_t start = slot.start.load(std::memory_order_acquire);
    if (start == 0 || address < start || address >= slot.end.load(std::memory_order_acquire)) {
      continue;
    }
    void* page = reinterpret_cast<void*>(address & ~(pageSize - 1));
    if (::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED) {
      slot.shrank.store(true, std::memory_order_release);
      return;
    }
    break;
  }
  // Not ours: as if this handler had never been installed.
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  } else {
    // The fault happens again on return and ends the process the default way.
    ::signal(SIGBUS, SIG_DFL);
  }
}

bool installHandler() {
  static const bool installed = [] {
    long size = ::sysconf(_SC_PAGESIZE);
    if (size > 0) pageSize = static_cast<std::uintptr_t>(size);
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &previous) == 0;
  }();
  return installed;
}

std::size_t claimSlot(std::uintptr_t start, std::uintptr_t end) {
  for (std::size_t i = 0; i < kSlots; ++i) {
    bool taken = false;
    if (slots[i].taken.compare_exchange_strong(taken, true, std::memory_order_acq_rel)) {
      slots[i].shrank.store(false, std::memory_order_relaxed);
      slots[i].end.store(end, std::memory_order_release);
      slots[i].start.store(start, std::memory_order_release);
      return i;
    }
  }
  return kSlots;
}

}  // namespace

std::optional<MappedFile> MappedFile::map(int fd, std::size_t size) {
  if (!installHandler()) return std::nullopt;
  // One reservation of zero pages, with the file mapped over its start: the bytes past the
  // end of the file's last page are zeros, and so is at least one page after it.
  std::size_t fileLength = (size + pageSize - 1) & ~(pageSize - 1);
  std::size_t length = fileLength + pageSize;
  void* reserved =
      ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) return std::nullopt;
  auto start = reinterpret_cast<std::uintptr_t>(reserved);
  std::size_t slot = claimSlot(start, start + fileLength);
  if (slot == kSlots) {
    ::munmap(reserved, length);
    return std::nullopt;
  }
  MappedFile mapped(static_cast<const char*>(reserved), length, size, slot);
  if (size > 0 && ::mmap(reserved, size, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd,
                         0) == MAP_FAILED) {
    return std::nullopt;
  }
  return mapped;
}

bool MappedFile::shrank() const {
  return slot_ != kNoSlot && slots[slot_].shrank.load(std::memory_order_acquire);
}

MappedFile::~MappedFile() {
  if (base_ == nullptr) return;
  // Forgotten before the pages go, so that a later mapping at the same place is never taken
  // for this one.
  if (slot_ != kNoSlot) {
    slots[slot_].start.store(0, std::memory_order_release);
    slots[slot_].taken.store(false, std::memory_order_release);
  }
  ::munmap(const_cast<char*>(base_), length_);
}

}  // namespace vesk
