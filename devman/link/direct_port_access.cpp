/*
 * Gates the kernel's port listing behind a flag that Open sets and Close clears; lookups find
 * nothing without it, while OpenPort goes straight to the opener.
 */
#include "devman/link/direct_port_access.h"

namespace qv {

DirectPortAccess::DirectPortAccess() : DirectPortAccess(ppproxy::ParallelPortListing::kSystemRoot, ppproxy::OpenPpdevPort) {}

DirectPortAccess::DirectPortAccess(std::string listing_root, PortOpener opener)
    : listing_(std::move(listing_root)), opener_(std::move(opener)) {}

bool DirectPortAccess::Open() {
  ok_ = listing_.Present();
  reason_ = ok_ ? std::string()
                : "The kernel lists no parallel ports (" + listing_.root() +
                      " is missing): parallel-port support (the modules parport_pc and ppdev) is not loaded.";
  return ok_;
}

void DirectPortAccess::Close() {
  ok_ = false;
  reason_ = "Direct access to parallel ports is closed.";
}

uint16_t DirectPortAccess::GetLptBase(uint32_t n) const {
  // LPT numbers start at 1, listing indexes at 0: LPT1 asks for index 0, and n = 0 must not wrap.
  if (!ok_ || n < 1 || n > 4) return 0;
  return listing_.BaseAddress(n - 1);
}

std::optional<unsigned> DirectPortAccess::PortIndexOfBase(uint16_t base) const {
  if (!ok_) return std::nullopt;
  return listing_.IndexOfBase(base);
}

ppproxy::PortOpening DirectPortAccess::OpenPort(const std::string& device_path, bool exclusive) const {
  return opener_(device_path, exclusive);
}

DirectPortAccess& ProcessPortAccess() {
  static DirectPortAccess access;
  // Runs Open once, even with concurrent first calls; after a Close, later calls here do not
  // reopen the instance.
  static bool opened = access.Open();
  (void)opened;
  return access;
}

}  // namespace qv
