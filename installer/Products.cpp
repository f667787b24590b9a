/*
 * Implements the product record: merging one record into another, refusing state bits that the
 * record's sources cannot support, summing the sizes and weights of products that hold given bits,
 * and finding a product's row in the application or voice table. The copy constructor does nothing
 * but MergeFrom, so a copy of a record without a row looks its row up again from the copied id.
 * The free functions are comparison predicates and first-match searches over the deque lists.
 */
#include "Products.h"

#include "PluginText.h"
#include "ProductTables.h"

#include <cwchar>
#include <vector>

namespace orv_products {

// Members start at their defaults (row -1, weight 15), so when the source's label, id or
// description is empty, the copy's stays empty.
CProd::CProd(const CProd& source) { MergeFrom(source); }

void CProd::MergeFrom(const CProd& source) {
  state = source.state;
  if (!source.label.empty()) label = source.label;
  if (!source.id.empty()) id = source.id;
  instURL = source.instURL;
  refusedURL = source.refusedURL;
  instFile = source.instFile;
  file = source.file;
  size = source.size;
  if (!source.description.empty()) description = source.description;
  version = source.version;
  extractFunction = source.extractFunction;
  weight = source.weight;
  productType = source.productType;
  // The row is reset before the lookup because FindBuiltInRow returns at once while a row is set.
  // It then searches by the id just merged, which is this record's own id when the source's was
  // empty.
  if (source.row == -1) {
    row = -1;
    table = ProductTable::None;
    FindBuiltInRow();
  } else {
    row = source.row;
    table = source.table;
  }
}

bool CProd::CanTakeBits(std::uint32_t value) const {
  // Both checks apply to a combined value: PS_DOWNLOAD|PS_INSTALL with an InstURL but size 0 is
  // refused as a whole.
  if ((value & PS_DOWNLOAD) && (instURL.empty() || size == 0)) return false;
  if ((value & PS_INSTALL) && instURL.empty() && instFile.empty()) return false;
  return true;
}

void CProd::SetStateIfPossible(std::uint32_t value, bool only_if_empty) {
  // A refused value leaves state untouched rather than partly set.
  if (only_if_empty && state != 0) return;
  if (!CanTakeBits(value)) return;
  state = value;
}

std::uint32_t CProd::AddStateIfHasBits(std::uint32_t bits, std::uint32_t mask) {
  // Example: state PS_INSTALL, bits PS_INSTALL_CHECK, mask PS_INSTALL gives state 0x03. A mask of
  // 0 always matches.
  if (HasAllStateBits(mask) && CanTakeBits(bits)) state |= bits;
  return state;
}

void CProd::AddSizeIfHasBits(std::uint32_t mask, std::int64_t* total) const {
  if (total && HasAllStateBits(mask)) *total += size;
}

void CProd::AddWeightIfHasBits(std::uint32_t mask, int* total) const {
  if (total && HasAllStateBits(mask)) *total += weight;
}

bool CProd::IsVersionAtLeast16() const { return version >= VersionNumber(1, 6, 0, 0); }

void CProd::FindBuiltInRow() {
  // The id needs up to two bytes per character plus a terminator. An id of 127 characters needs
  // 256 bytes and fits the stack buffer; one of 128 needs 258 and uses the heap.
  if (row != -1) return;
  // The tables hold narrow ids; compare in the system code page. Ids are short: a buffer on
  // the stack serves all but unusual ones (records are copied by the thousand).
  char small[256];
  std::vector<char> large;
  char* narrow = small;
  const std::size_t bytes = 2 * (id.size() + 1);
  if (bytes > sizeof small) {
    large.resize(bytes);
    narrow = large.data();
  }
  if (!WideToNarrow(id.c_str(), static_cast<int>(bytes), CP_ACP, narrow)) return;

  // The prefix test is case-sensitive, and ids shorter than six characters never match it. Other
  // ids try the application table first, then the voice table with family -1.
  if (id.compare(0, 6, L"VOICE_") != 0) {
    int found = gwplugin::FindApplicationRowById(narrow);
    if (found >= 0) {
      row = found;
      table = ProductTable::Application;
      return;
    }
    found = gwplugin::FindVoiceRowById(narrow, -1);
    if (found >= 0) {
      row = found;
      table = ProductTable::Voice;
    }
    return;
  }

  // A version equal to a default-constructed VersionNumber decides by productType instead: "Orvel
  // 2 Vokant" gives family 2, anything else 0.
  int family = IsVersionAtLeast16() ? 2 : 0;
  if (version == VersionNumber()) family = productType == L"Orvel 2 Vokant" ? 2 : 0;
  int found = gwplugin::FindVoiceRowById(narrow, family);
  if (found >= 0) {
    row = found;
    table = ProductTable::Voice;
  }
}

bool ProductIdEquals(const CProd& product, const std::wstring& id) {
  return _wcsicmp(product.id.c_str(), id.c_str()) == 0;
}

bool ProductsHaveSameId(const CProd& a, const CProd& b) { return a.id == b.id; }

bool GroupIdEquals(const CProdGroup& group, const std::wstring& id) { return group.id == id; }

bool StringEquals(const std::wstring& a, const std::wstring& b) { return a == b; }

// Null entries are skipped. The returned pointer shares ownership with the list.
CProdPtr FindProductById(const ProductList& products, const std::wstring& id) {
  for (const CProdPtr& product : products)
    if (product && product->id == id) return product;
  return nullptr;
}

CProdGroupPtr FindGroupById(const GroupList& groups, const std::wstring& id) {
  for (const CProdGroupPtr& group : groups)
    if (group && GroupIdEquals(*group, id)) return group;
  return nullptr;
}

}  // namespace orv_products
