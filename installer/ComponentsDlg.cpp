/*
 * Fills a checkbox tree with the catalogue's merged groups and products, lets the user pick what
 * to install, and writes the picks back into each product's state bits. Each tree item's lParam is
 * a raw pointer to a CTreeData owned by the page's m_treeData, so the items must be deleted before
 * that list is cleared. FillTree sets the first checks from the products' bits. Each checkbox
 * click and each content refresh recomputes the size line and whether Next is enabled. Leaving the
 * page pushes the selected megabytes to the NSIS stack, and leaving by Next stores the checks back
 * into the products.
 */
#include "ComponentsDlg.h"

#include "ComponentRules.h"
#include "InstallQueue.h"
#include "NsisStack.h"
#include "PluginApp.h"

#include <PPToolTip.h>
#include <XHtmlDraw.h>

namespace tree_data {

// Returns the product behind an item, or null for a missing entry, a group, or an entry whose item
// holds no CProdPtr. The reference any_cast throws bad_any_cast on a type mismatch, which becomes
// null here. The pointer is valid only while the entry's CProdPtr is held.
orv_products::CProd* TreeDataAsProduct(const CTreeData* data) {
  if (!data || data->kind != CTreeData::kProduct) return nullptr;
  try {
    return boost::any_cast<const orv_products::CProdPtr&>(data->item).get();
  } catch (const boost::bad_any_cast&) {
    return nullptr;
  }
}

}  // namespace tree_data

namespace gwplugin {

using namespace orv_products;
using tree_data::CTreeData;
using tree_data::TreeDataAsProduct;

namespace {

// Cyan pixels of the group picture strip are masked out when the strip is added to the image list.
constexpr COLORREF kStripMaskColour = RGB(0, 255, 255);
// The image list cuts the strip into pictures of 20 by 15 pixels.
constexpr int kStripPictureWidth = 20;
constexpr int kStripPictureHeight = 15;
// Groups whose id starts with this eight-character prefix get no group item, and their products go
// straight under the root; for example, an id of NOGROUP_tools.
constexpr const wchar_t* kRootGroupPrefix = L"NOGROUP_";

// A group is shown only when at least one non-null product passes HasNoStateBits for PS_DISABLED
// and PS_NOT_AVAILABLE. A group with no products yields false.
bool OffersSomething(const CProdGroup& group) {
  for (const CProdPtr& product : group.products)
    if (product && product->HasNoStateBits(PS_DISABLED | PS_NOT_AVAILABLE)) return true;
  return false;
}

// The buffer has one extra character for the terminator, and the string is cut to the count
// GetWindowTextW returns, which drops the terminator. A zero or failing length gives an empty
// string.
std::wstring WindowText(const CWnd& window) {
  const int length = ::GetWindowTextLengthW(window.m_hWnd);
  if (length <= 0) return std::wstring();
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window.m_hWnd, &text[0], length + 1)));
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The tree.

IMPLEMENT_DYNAMIC(CComponentsTreeCtrl, CXHtmlTree)

BEGIN_MESSAGE_MAP(CComponentsTreeCtrl, CXHtmlTree)
  ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

void CComponentsTreeCtrl::SetDescriptionStatic(CStatic* description, const std::wstring& default_text) {
  // Only the pointer is kept. The default text is shown again whenever the mouse is off an item's
  // icon, label and checkbox.
  m_description = description;
  m_defaultDescription = default_text;
}

void CComponentsTreeCtrl::SetSizeStatic(CStatic* size, const std::wstring& format) {
  // FormatText gives this format the megabyte count as its one argument in UpdateSizeText.
  m_size = size;
  m_sizeFormat = format;
}

tree_data::CTreeData* CComponentsTreeCtrl::ItemTreeData(HTREEITEM item) const {
  // Item data is the CTreeData pointer the page stored at insertion. The result is null for no
  // item or before the window exists.
  if (!item || !m_hWnd) return nullptr;
  return reinterpret_cast<CTreeData*>(GetItemData(item));
}

std::int64_t CComponentsTreeCtrl::GetSelectedSize() const {
  // The walk starts at the first checked item but visits unchecked ones too, so each item's check
  // is tested again. Group items give no product and add nothing.
  std::int64_t sum = 0;
  if (!m_hWnd) return sum;
  for (HTREEITEM item = GetFirstCheckedItem(); item; item = GetNextTreeItem(item)) {
    if (!GetCheck(item)) continue;
    if (const CProd* product = TreeDataAsProduct(ItemTreeData(item))) sum += ProductDownloadBytes(*product);
  }
  return sum;
}

void CComponentsTreeCtrl::UpdateSizeText() {
  // Does nothing until the size static is attached and its window exists.
  if (!m_size || !m_size->m_hWnd) return;
  const std::wstring megabytes = std::to_wstring(WholeMegabytes(GetSelectedSize()));
  m_size->SetWindowText(FormatText(m_sizeFormat, {megabytes}).c_str());
}

void CComponentsTreeCtrl::OnMouseMove(UINT flags, CPoint point) {
  try {
    if (m_description && m_description->m_hWnd) {
      UINT hit = 0;
      const HTREEITEM item = HitTest(point, &hit);
      // Only a hit on the icon, label or checkbox counts as being on an item. A hit on the indent
      // or the space right of the label restores the default text and greys the panel.
      if (item && (hit & (TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON))) {
        // Groups, and products without a description, leave the panel as it is.
        const CProd* product = TreeDataAsProduct(ItemTreeData(item));
        if (product && !product->description.empty()) {
          // The description is the catalogue's HTML; the panel shows its text.
          m_description->SetWindowText(CXHtmlDraw::GetPlainText(product->description).c_str());
          m_description->EnableWindow(TRUE);
        }
      } else {
        m_description->SetWindowText(m_defaultDescription.c_str());
        m_description->EnableWindow(FALSE);
      }
    }
  } catch (...) {
    // The error is reported and swallowed, so the base handler below still runs.
    AfxReportCaughtException("CComponentsTreeCtrl::OnMouseMove");
  }
  CXHtmlTree::OnMouseMove(flags, point);
}

// ---------------------------------------------------------------------------------------------
// The page.

IMPLEMENT_DYNAMIC(CComponentsDlg, CPluginPage)

BEGIN_MESSAGE_MAP(CComponentsDlg, CPluginPage)
  ON_MESSAGE(WM_CONTENT_READY, &CComponentsDlg::OnContentReady)
  ON_MESSAGE(WM_PAGE_LEAVING, &CComponentsDlg::OnPageLeaving)
  ON_MESSAGE(WM_PAGE_LEFT, &CComponentsDlg::OnPageLeft)
  ON_REGISTERED_MESSAGE(WM_XHTMLTREE_CHECKBOX_CLICKED, &CComponentsDlg::OnCheckboxClicked)
END_MESSAGE_MAP()

CComponentsDlg::~CComponentsDlg() = default;

void CComponentsDlg::DoDataExchange(CDataExchange* pDX) {
  CPluginPage::DoDataExchange(pDX);
  DDX_Control(pDX, kIdTree, m_tree);
  DDX_Control(pDX, kIdDescription, m_descriptionStatic);
  DDX_Control(pDX, kIdSizeText, m_sizeStatic);
}

BOOL CComponentsDlg::PreTranslateMessage(MSG* pMsg) {
  // Every message of the page's loop reaches the tree first: its keys, and the mouse moves
  // that its tooltip follows.
  if (m_tree.m_hWnd && m_tree.PreTranslateMessage(pMsg)) return TRUE;
  return CPluginPage::PreTranslateMessage(pMsg);
}

BOOL CComponentsDlg::OnInitDialog() {
  // The base call runs DoDataExchange, so the three controls are attached before anything below
  // uses them.
  CPluginPage::OnInitDialog();
  try {
    // The image list and the bold font are made only when they don't exist yet, so a second
    // initialisation of the page reuses them.
    if (!m_imageList.GetSafeHandle()) {
      // ILC_MASK: the strip's cyan must come out transparent whatever the colour depth.
      if (m_imageList.Create(kStripPictureWidth, kStripPictureHeight, ILC_COLOR32 | ILC_MASK, 1, 1)) {
        // If loading or attaching the strip fails, the list stays empty but is still given to the
        // tree.
        HANDLE strip =
            ::LoadImageW(PluginModule(), MAKEINTRESOURCEW(kIdGroupImages), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
        if (strip && m_bitmap.Attach(strip)) m_imageList.Add(&m_bitmap, kStripMaskColour);
      }
    }
    if (m_imageList.GetSafeHandle()) m_tree.SetImageList(&m_imageList, TVSIL_NORMAL);

    if (!m_boldFont.GetSafeHandle()) {
      LOGFONTW face{};
      // The bold face copies the page's font, or the default GUI font when the page has none or
      // its font cannot be read, so only the weight differs.
      HFONT page_font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
      if (!page_font || !::GetObjectW(page_font, sizeof face, &face))
        ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof face, &face);
      face.lfWeight = FW_BOLD;
      m_boldFont.CreateFontIndirect(&face);
    }
    if (m_boldFont.GetSafeHandle() && m_sizeStatic.m_hWnd)
      m_sizeStatic.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(m_boldFont)), FALSE);

    m_tree.Initialize();
    m_tree.SetSmartCheckBox(TRUE);
    m_tree.SetHtml(TRUE);
    if (CPPToolTip* tip = m_tree.GetToolTip()) {
      tip->SetAutoHideDelay(kToolTipShowMs);
      // The tips show the catalogue's descriptions, which come from the network: a picture or
      // module they name by path (a share's, say) is never opened.
      tip->SetLoadsByPath(false);
    }

    // The statics' designed texts are read before either is overwritten; they become the default
    // description and the size format.
    m_tree.SetDescriptionStatic(&m_descriptionStatic, WindowText(m_descriptionStatic));
    m_tree.SetSizeStatic(&m_sizeStatic, WindowText(m_sizeStatic));

    // The items of an earlier run of the page went with its window.
    m_treeData.clear();
    FillTree();
  } catch (...) {
    AfxReportCaughtException("CComponentsDlg::OnInitDialog");
  }
  // This call sits outside the try, so the size line and Next follow the tree even when filling
  // failed.
  UpdateSelection();
  return TRUE;
}

std::int64_t CComponentsDlg::SelectedSize() const { return m_tree.GetSelectedSize(); }

void CComponentsDlg::UpdateSelection() {
  try {
    m_tree.UpdateSizeText();
    // Next is enabled only while at least one item is checked.
    EnableNsisButton(nsis::kIdNext, m_tree.m_hWnd && m_tree.GetFirstCheckedItem() != nullptr);
  } catch (...) {
    AfxReportCaughtException("CComponentsDlg::UpdateSelection");
  }
}

// The shared_ptr in m_treeData keeps the entry alive. The raw pointer becomes the item's lParam
// and stays valid when the vector grows, since only the shared_ptr moves.
LPARAM CComponentsDlg::MakeGroupTreeData(const CProdGroupPtr& group) {
  m_treeData.push_back(std::make_shared<CTreeData>(CTreeData::kGroup, group));
  return reinterpret_cast<LPARAM>(m_treeData.back().get());
}

LPARAM CComponentsDlg::MakeProductTreeData(const CProdPtr& product) {
  m_treeData.push_back(std::make_shared<CTreeData>(CTreeData::kProduct, product));
  return reinterpret_cast<LPARAM>(m_treeData.back().get());
}

void CComponentsDlg::FillTree() {
  CGWPluginApp& app = ThePluginApp();
  const ProductOffer& merged = app.catalogue.mergedOffer;
  const CProdGroupPtr applications = FindGroupById(merged.groups, kApplicationsGroup);
  // Calls AddStateIfHasBits with PS_INSTALL_CHECK and PS_INSTALL for each application.
  auto mark_applications = [&applications] {
    if (!applications) return;
    for (const CProdPtr& product : applications->products)
      if (product) product->AddStateIfHasBits(PS_INSTALL_CHECK, PS_INSTALL);
  };
  // Every installable application starts checked (the reader's included): the user unchecks
  // what is not wanted.
  mark_applications();
  // Voices are proposed only on the first fill and only without built-in products. Later refills
  // from OnContentReady keep whatever bits the products have.
  if (m_firstFill && !app.catalogue.HasBuiltInProducts()) {
    mark_applications();
    // The voices the flags page picked for English and the system's own language.
    std::vector<int> proposed = {2, 1};
    // Two particular system language IDs each add one more index; any other language leaves just
    // indices 2 and 1.
    switch (::GetSystemDefaultLangID()) {
      case 1045:
        proposed.push_back(0);
        break;
      case 1048:
        proposed.push_back(3);
        break;
      default:
        break;
    }
    // An index with no chosen voice gives null and is skipped.
    for (int index : proposed)
      if (const CProdPtr voice = app.flagsPage.GetChosenVoice(index))
        voice->AddStateIfHasBits(PS_INSTALL_CHECK, PS_INSTALL);
  }
  m_firstFill = false;

  // One template is reused for every item, so its fields are reset for each group and again in
  // InsertProduct.
  XHTMLTREEDATA item_template;
  for (const CProdGroupPtr& group : merged.groups) {
    if (!group || !OffersSomething(*group)) continue;
    item_template.bChecked = FALSE;
    item_template.bEnabled = TRUE;
    item_template.strHtmlText.Empty();
    item_template.ds.bold = 0;
    HTREEITEM parent = TVI_ROOT;
    // Compares the id's first eight characters with the prefix. A shorter id compares unequal and
    // gets a group item.
    if (group->id.compare(0, 8, kRootGroupPrefix) != 0) {
      const std::wstring& label = group->label.empty() ? group->id : group->label;
      item_template.ds.bold = 1;
      parent = InsertItem(TVI_ROOT, label, GroupTreeImage(group->id), MakeGroupTreeData(group), item_template);
      item_template.ds.bold = 0;
      // If the group item cannot be inserted, its products are skipped too rather than moved to
      // the root.
      if (!parent) continue;
      // The control measures the label (for scrolling and tips) in bold too.
      m_tree.SetItemState(parent, TVIS_BOLD, TVIS_BOLD);
    }
    // Unavailable products are left out; disabled ones are still inserted, and InsertProduct greys
    // them.
    for (const CProdPtr& product : group->products)
      if (product && product->HasNoStateBits(PS_NOT_AVAILABLE)) InsertProduct(product, parent, item_template);
  }
  m_tree.ExpandAll();
}

HTREEITEM CComponentsDlg::InsertItem(HTREEITEM parent, const std::wstring& label, int image, LPARAM data,
                                     const XHTMLTREEDATA& item_template) {
  TVINSERTSTRUCTW insert{};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
  insert.item.pszText = const_cast<wchar_t*>(label.c_str());
  insert.item.iImage = image;
  // The same picture is used selected or not, so selection never changes the icon.
  insert.item.iSelectedImage = image;
  insert.item.lParam = data;
  return m_tree.InsertItem(&insert, &item_template);
}

void CComponentsDlg::InsertProduct(const CProdPtr& product, HTREEITEM parent, XHTMLTREEDATA& item_template) {
  const CProd& p = *product;
  std::wstring annotation;
  item_template.bChecked = FALSE;
  item_template.bEnabled = TRUE;
  // A disabled product is inserted unchecked and greyed, with no annotation. Otherwise its check
  // comes from PS_INSTALL_CHECK, and an annotation is loaded in the app's language when
  // ProductAnnotationId gives a non-zero id.
  if (p.HasAllStateBits(PS_DISABLED)) {
    item_template.bEnabled = FALSE;
  } else {
    item_template.bChecked = p.HasAllStateBits(PS_INSTALL_CHECK);
    if (const UINT id = ProductAnnotationId(p.state)) LoadLangString(id, ThePluginApp().langid, annotation);
  }
  const std::wstring& name = p.label.empty() ? p.id : p.label;
  // The tree draws the HTML form; the plain label is the item's own text.
  item_template.strHtmlText = ProductItemHtml(name, annotation).c_str();
  const std::wstring label = ProductItemLabel(name, annotation);
  const HTREEITEM item =
      InsertItem(parent, label, ProductTreeImage(p.state), MakeProductTreeData(product), item_template);
  if (item && !p.description.empty()) m_tree.SetItemToolTipText(item, ProductToolTipHtml(name, p.description).c_str());
}

LRESULT CComponentsDlg::OnCheckboxClicked(WPARAM, LPARAM) {
  UpdateSelection();
  return 0;
}

LRESULT CComponentsDlg::OnContentReady(WPARAM, LPARAM) {
  try {
    // The checks come from the rebuilt products' bits, not from the old tree.
    m_tree.DeleteAllItems();
    // This is cleared only after DeleteAllItems, because each item's lParam points into
    // m_treeData.
    m_treeData.clear();
    FillTree();
  } catch (...) {
    AfxReportCaughtException("CComponentsDlg::OnContentReady");
  }
  // The new content has other products and sizes: the size line and Next follow it.
  UpdateSelection();
  return 0;
}

LRESULT CComponentsDlg::OnPageLeaving(WPARAM, LPARAM) {
  try {
    // Nothing is pushed when the catalogue has built-in products; otherwise the selected whole
    // megabytes go onto the NSIS stack.
    if (!ThePluginApp().catalogue.HasBuiltInProducts()) NsisPushString(std::to_wstring(WholeMegabytes(SelectedSize())));
  } catch (...) {
    AfxReportCaughtException("CComponentsDlg::OnPageLeaving");
  }
  return 1;  // the page never refuses to be left
}

LRESULT CComponentsDlg::OnPageLeft(WPARAM outcome, LPARAM) {
  try {
    // Checks are stored only when the page is left by Next. Any other outcome leaves the products'
    // bits as they were.
    if (static_cast<int>(outcome) == kPageNext) StoreCheckStates();
  } catch (...) {
    AfxReportCaughtException("CComponentsDlg::OnPageLeft");
  }
  return 1;
}

void CComponentsDlg::StoreCheckStates() {
  auto store = [this](HTREEITEM item) {
    CProd* product = TreeDataAsProduct(m_tree.ItemTreeData(item));
    const XHTMLTREEDATA* record = m_tree.GetItemDataStruct(item);
    if (!product || !record || !record->bEnabled) return;  // disabled products keep their bits
    // A checked item sets PS_INSTALL_CHECK and an unchecked one clears it; the product's other
    // bits stay.
    if (m_tree.GetCheck(item))
      product->state |= PS_INSTALL_CHECK;
    else
      product->ClearStateBits(PS_INSTALL_CHECK);
  };
  // Walks two levels, which is what FillTree builds: root items, which are groups or products of
  // prefixed groups, and their children. Group items have no product and are passed over.
  for (HTREEITEM root = m_tree.GetRootItem(); root; root = m_tree.GetNextSiblingItem(root)) {
    store(root);
    for (HTREEITEM child = m_tree.GetChildItem(root); child; child = m_tree.GetNextSiblingItem(child)) store(child);
  }
}

}  // namespace gwplugin
