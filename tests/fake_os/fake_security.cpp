/*
 * Builds and checks Windows-style security for the fake machine's objects. InheritedAces copies a
 * parent's inheritable entries, made effective for a file or, on a container, split into an
 * effective entry and an inherit-only copy the container passes on. DescribedSecurity and
 * InheritedSecurity wrap it for creation with and without a descriptor. AccessGranted walks a DACL
 * in order against the token's user and enabled groups, mapping generic rights with
 * MapGenericFileRights unless another mapping is given.
 */
#include "fake_os/fake_security.h"

#include <algorithm>

#include "os/access_rights.h"

namespace ostrel::fake {
namespace {

// Each is the set of specific file rights that the matching generic right becomes in
// MapGenericFileRights.
constexpr std::uint32_t FileGenericRead = 0x120089;
constexpr std::uint32_t FileGenericWrite = 0x120116;
constexpr std::uint32_t FileGenericExecute = 0x1200A0;
constexpr std::uint8_t NoPropagateInheritAce = 0x4;
constexpr std::uint8_t InheritanceFlags =
    os::ObjectInheritAce | os::ContainerInheritAce | NoPropagateInheritAce | os::InheritOnlyAce;

// A SID applies to the token when it equals the user or any enabled group.
bool Names(const os::Sid& sid, const FakeIdentity& token) {
  if (os::EqualSid(sid, token.processUser)) return true;
  return std::ranges::any_of(token.enabledGroups, [&](const os::Sid& group) { return os::EqualSid(sid, group); });
}

// The entry as it takes effect on the new object.
FakeAce Effective(const FakeAce& ace, const os::Sid& owner) {
  // A CREATOR OWNER entry takes effect for the new object's owner.
  bool creatorOwner = os::EqualSid(ace.sid, SidFromString(CreatorOwnerSid));
  // The flags become INHERITED_ACE alone, so the entry applies to the object itself and passes
  // nothing further. The mask is mapped so that generic rights take effect as specific ones.
  return FakeAce{ace.type, os::InheritedAce, MapGenericFileRights(ace.mask), creatorOwner ? owner : ace.sid};
}

}  // namespace

FakeAce Allowed(std::u16string_view sid, std::uint32_t mask, std::uint8_t flags) {
  return FakeAce{os::AccessAllowedAceType, flags, mask, SidFromString(sid)};
}

FakeAce Denied(std::u16string_view sid, std::uint32_t mask, std::uint8_t flags) {
  return FakeAce{os::AccessDeniedAceType, flags, mask, SidFromString(sid)};
}

FakeSecurity TrustedSecurity() {
  // Each entry passes to both files and subdirectories, so objects created under such a directory
  // inherit all three.
  constexpr std::uint8_t inherited = os::InheritedAce | os::ObjectInheritAce | os::ContainerInheritAce;
  return FakeSecurity{SidFromString(AdministratorsSid),
                      std::vector<FakeAce>{Allowed(LocalSystemSid, os::FileAllAccess, inherited),
                                           Allowed(AdministratorsSid, os::FileAllAccess, inherited),
                                           Allowed(UsersSid, 0x1200A9, inherited)}};
}

std::vector<FakeAce> InheritedAces(const FakeSecurity& parent, bool container, const os::Sid& owner) {
  std::vector<FakeAce> inherited;
  // A null parent DACL passes nothing on, and InheritedSecurity then falls back to the default
  // DACL.
  if (!parent.dacl) return inherited;
  for (const FakeAce& ace : *parent.dacl) {
    bool toObjects = (ace.flags & os::ObjectInheritAce) != 0;
    bool toContainers = (ace.flags & os::ContainerInheritAce) != 0;
    bool propagates = (ace.flags & NoPropagateInheritAce) == 0;
    // A file takes only object-inherit entries, whatever their propagation flags say.
    if (!container) {
      if (toObjects) inherited.push_back(Effective(ace, owner));
      continue;
    }
    if (toContainers) inherited.push_back(Effective(ace, owner));
    // What the container passes on again, to its own files and subdirectories.
    if ((toContainers || toObjects) && propagates) {
      FakeAce passedOn = ace;
      passedOn.flags = static_cast<std::uint8_t>((ace.flags & (os::ObjectInheritAce | os::ContainerInheritAce)) |
                                                 os::InheritedAce | os::InheritOnlyAce);
      inherited.push_back(passedOn);
    }
  }
  return inherited;
}

FakeSecurity DescribedSecurity(FakeSecurity described, const FakeSecurity& parent, bool container,
                               const FakeIdentity& creator) {
  // A descriptor without an owner gets the creator's default owner.
  if (!described.owner) described.owner = creator.defaultOwner;
  // A null DACL in the descriptor stays null, and a protected one is kept exactly as given;
  // otherwise the parent's entries go after the explicit ones.
  if (described.dacl && !described.daclProtected) {
    for (FakeAce& ace : InheritedAces(parent, container, *described.owner)) described.dacl->push_back(ace);
  }
  return described;
}

FakeSecurity InheritedSecurity(const FakeSecurity& parent, bool container, const FakeIdentity& creator) {
  FakeSecurity security{creator.defaultOwner, InheritedAces(parent, container, creator.defaultOwner)};
  // An empty result, whether from a null parent DACL or from no inheritable entries, is replaced
  // by the token's default DACL.
  if (security.dacl->empty()) {
    security.dacl = std::vector<FakeAce>{FakeAce{os::AccessAllowedAceType, 0, os::FileAllAccess, creator.defaultOwner},
                                         Allowed(LocalSystemSid, os::FileAllAccess)};
  }
  return security;
}

std::uint32_t MapGenericFileRights(std::uint32_t mask) {
  // Bits that are not generic pass through unchanged, so GENERIC_READ | DELETE becomes
  // FileGenericRead | DELETE.
  std::uint32_t mapped = mask & ~(os::GenericRead | os::GenericWrite | os::GenericExecute | os::GenericAll);
  if (mask & os::GenericRead) mapped |= FileGenericRead;
  if (mask & os::GenericWrite) mapped |= FileGenericWrite;
  if (mask & os::GenericExecute) mapped |= FileGenericExecute;
  if (mask & os::GenericAll) mapped |= os::FileAllAccess;
  return mapped;
}

bool AccessGranted(const FakeSecurity& security, const FakeIdentity& token, std::uint32_t desiredAccess,
                   std::uint32_t (*mapGenericRights)(std::uint32_t)) {
  // SYNCHRONIZE is never checked, so asking for it alone is always granted.
  std::uint32_t wanted = mapGenericRights(desiredAccess) & ~os::Synchronize;
  if (!security.dacl) return true;
  // The owner needs no entry for READ_CONTROL or WRITE_DAC, which is why an empty DACL still
  // grants those two rights to the owner.
  if (security.owner && Names(*security.owner, token)) wanted &= ~(os::ReadControl | os::WriteDac);
  for (const FakeAce& ace : *security.dacl) {
    // Once every wanted right is granted, later entries, denials included, are not read.
    if (wanted == 0) break;
    // Inherit-only entries are skipped because they apply only to children.
    if ((ace.flags & os::InheritOnlyAce) != 0 || !Names(ace.sid, token)) continue;
    std::uint32_t rights = mapGenericRights(ace.mask);
    // A denial refuses only rights that are still wanted. For example, Allowed(Users, read)
    // followed by Denied(Users, read) grants a read to a member of Users, while the reverse order
    // refuses it.
    if (ace.type == os::AccessDeniedAceType && (rights & wanted) != 0) return false;
    if (ace.type == os::AccessAllowedAceType) wanted &= ~rights;
  }
  return wanted == 0;
}

}  // namespace ostrel::fake
