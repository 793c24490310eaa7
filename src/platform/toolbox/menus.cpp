/*
 * Keeps menus as plain records and answers item queries, command keys and pop-up choices from
 * them. GetNewMBar loads a bar's menus into the shared map and returns their ids in a handle;
 * SetMenuBar copies those ids into g_bar, the order in which MenuKey searches. GetMenu and NewMenu
 * instead make separate heap records that their caller owns. The bar's menus have to be loaded
 * before GetMenuHandle or MenuKey can find them.
 */
#include "platform/toolbox/menus.h"

#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <QAction>
#include <QMenu>

#include "platform/bytes.h"
#include "platform/responder.h"
#include "platform/toolbox/text_encoding.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"

// Texts are kept as the bytes read, in Mac Roman, and converted only for display. items[0] is the
// item that callers number 1.
struct MenuRecord {
  SInt16 id = 0;
  std::string title;
  struct item {
    std::string text;
    char key = 0;
    bool enabled = true;
  };
  std::vector<item> items;
  bool enabled = true;
};

namespace {

// Menu handles point straight into this map. A std::map keeps its nodes in place when others are
// added, so those handles stay valid.
std::map<SInt16, MenuRecord>& menus() {
  static std::map<SInt16, MenuRecord> m;
  return m;
}
std::vector<SInt16> g_bar;

bool read_menu(SInt16 id, MenuRecord* out) {
  Handle h = GetResource(FOUR_CC("MENU"), id);
  if (!h) return false;
  bytes_reader r(*h, size_t(GetHandleSize(h)));
  out->id = SInt16(r.u16le());
  r.skip(8);
  // Bit 0 enables the menu as a whole and bit n enables item n. With flags of 0xB (binary 1011)
  // the menu and items 1 and 3 are enabled and item 2 is not.
  UInt32 enable = r.u32le();
  out->enabled = enable & 1;
  if (!r.pstring(&out->title)) return false;
  for (UInt16 n = 1; r.ok() && r.left() > 0; ++n) {
    std::string text;
    if (!r.pstring(&text) || text.empty()) break;
    r.u8();  // icon
    char key = char(r.u8());
    r.skip(2);  // mark, style
    // The flags hold 32 bits, so items from 32 on have no bit of their own and start enabled.
    out->items.push_back({text, key, n >= 32 || ((enable >> n) & 1)});
  }
  ReleaseResource(h);
  return r.ok();
}

// Turns a 1-based item number into its record, or null for 0 and for numbers past the end. The
// result points into the items vector, so it must not be kept across an append or a delete.
MenuRecord::item* item_of(MenuHandle m, UInt16 item) {
  if (!m || item == 0 || item > m->items.size()) return nullptr;
  return &m->items[item - 1];
}

}  // namespace

Handle GetNewMBar(SInt16 id) {
  Handle h = GetResource(FOUR_CC("MBAR"), id);
  if (!h) return nullptr;
  bytes_reader r(*h, size_t(GetHandleSize(h)));
  UInt16 count = r.u16le();
  std::vector<SInt16> ids;
  for (UInt16 i = 0; i < count && r.ok(); ++i) ids.push_back(SInt16(r.u16le()));
  ReleaseResource(h);
  if (!r.ok()) return nullptr;
  for (SInt16 mid : ids) {
    MenuRecord m;
    if (!read_menu(mid, &m)) return nullptr;
    // An id loaded before is overwritten in place: handles to it keep working and show the new
    // contents. Menus stored before a missing one stay in the map although the call then returns
    // null.
    menus()[mid] = m;
  }
  Handle bar = NewHandle(Size(ids.size() * 2));
  if (!bar) return nullptr;
  // Two little-endian bytes per id, the form SetMenuBar reads back: ids 128 and 129 give the bytes
  // 80 00 81 00.
  for (size_t i = 0; i < ids.size(); ++i) bytes_put_u16le(*bar + 2 * i, uint16_t(ids[i]));
  return bar;
}

// Copies the ids, so the handle may be disposed of afterwards. A null handle empties the bar.
void SetMenuBar(Handle bar) {
  g_bar.clear();
  if (!bar) return;
  for (Size i = 0; i + 1 < GetHandleSize(bar); i += 2)
    g_bar.push_back(SInt16(bytes_get_u16le(*bar + i)));
}

void DisposeMenuBar(Handle bar) {
  if (bar) DisposeHandle(bar);
}

MenuHandle GetMenuHandle(SInt16 menu_id) {
  auto it = menus().find(menu_id);
  return it == menus().end() ? nullptr : &it->second;
}

// The record is separate from a bar menu of the same id, so changes to one do not show in the
// other.
MenuHandle GetMenu(SInt16 resource_id) {
  auto* m = new MenuRecord;
  if (!read_menu(resource_id, m)) {
    delete m;
    return nullptr;
  }
  return m;
}

MenuHandle NewMenu(SInt16 menu_id, ConstStr255Param title) {
  auto* m = new MenuRecord;
  m->id = menu_id;
  if (title) m->title.assign(reinterpret_cast<const char*>(title + 1), title[0]);
  return m;
}

void DisposeMenu(MenuHandle menu) {
  // Menus of the bar belong to it.
  for (auto& [id, m] : menus())
    if (&m == menu) return;
  delete menu;
}

void AppendMenuItemText(MenuHandle menu, ConstStr255Param text) {
  if (menu && text) menu->items.push_back({std::string(reinterpret_cast<const char*>(text + 1), text[0]), 0, true});
}

void DeleteMenuItem(MenuHandle menu, UInt16 item) {
  // Items after the deleted one move down, so their numbers drop by one.
  if (item_of(menu, item)) menu->items.erase(menu->items.begin() + (item - 1));
}

void SetMenuItemText(MenuHandle menu, UInt16 item, ConstStr255Param text) {
  if (auto* it = item_of(menu, item); it && text)
    it->text.assign(reinterpret_cast<const char*>(text + 1), text[0]);
}

UInt16 CountMenuItems(MenuHandle menu) { return menu ? UInt16(menu->items.size()) : 0; }

void EnableMenuItem(MenuHandle menu, UInt16 item) {
  if (!menu) return;
  if (item == 0)
    menu->enabled = true;
  else if (auto* it = item_of(menu, item))
    it->enabled = true;
}

void DisableMenuItem(MenuHandle menu, UInt16 item) {
  if (!menu) return;
  if (item == 0)
    menu->enabled = false;
  else if (auto* it = item_of(menu, item))
    it->enabled = false;
}

// An item counts as enabled only if its menu is too, and a separator, whose text is "-", does not
// count.
Boolean IsMenuItemEnabled(MenuHandle menu, UInt16 item) {
  if (!menu || !menu->enabled) return 0;
  if (item == 0) return 1;
  auto* it = item_of(menu, item);
  return it && it->enabled && it->text != "-";
}

void SetItemCmd(MenuHandle menu, UInt16 item, char key) {
  if (auto* it = item_of(menu, item)) it->key = key;
}

char GetItemCmd(MenuHandle menu, UInt16 item) {
  auto* it = item_of(menu, item);
  return it ? it->key : 0;
}

void GetMenuItemText(MenuHandle menu, UInt16 item, Str255 text) {
  text[0] = 0;
  if (auto* it = item_of(menu, item)) {
    size_t n = std::min<size_t>(it->text.size(), 255);
    text[0] = uint8_t(n);
    std::memcpy(text + 1, it->text.data(), n);
  }
}

// Compares without regard to case and takes the first match in bar order, passing over disabled
// menus and items. Item 2 of menu 129 answers 0x00810002.
SInt32 MenuKey(char ch) {
  if (!ch) return 0;
  char want = char(std::toupper(static_cast<unsigned char>(ch)));
  for (SInt16 mid : g_bar) {
    MenuHandle m = GetMenuHandle(mid);
    if (!m || !m->enabled) continue;
    for (size_t i = 0; i < m->items.size(); ++i) {
      const auto& it = m->items[i];
      if (it.key && std::toupper(static_cast<unsigned char>(it.key)) == want && it.enabled)
        return (SInt32(mid) << 16) | SInt32(i + 1);
    }
  }
  return 0;
}

void HiliteMenu(SInt16) {}
void DrawMenuBar() {}
void AppendResMenu(MenuHandle, ResType) {}

SInt32 PopUpMenuSelect(MenuHandle menu, SInt16 top, SInt16 left, SInt16 pop_up_item) {
  if (!menu || menu->items.empty()) return 0;
  // Applies the same test to a scripted answer and to a click: out of range or disabled gives 0.
  // The id passes through UInt16 so that a negative one cannot spread its sign: id -1 with item 3
  // gives 0xFFFF0003.
  auto chosen = [&](size_t n) -> SInt32 {
    if (n == 0 || n > menu->items.size() || !menu->items[n - 1].enabled) return 0;
    return SInt32(UInt32(UInt16(menu->id)) << 16 | UInt32(n));
  };
  std::string text;
  for (const MenuRecord::item& it : menu->items) text += (text.empty() ? "" : "|") + it.text;
  responder_answer ans;
  if (responder_take("popup menu", text, &ans)) {
    // A nonzero code wins; the first path is compared with the item texts only when the code is 0.
    if (ans.code) return chosen(size_t(ans.code));
    for (size_t n = 0; !ans.paths.empty() && n < menu->items.size(); ++n)
      if (menu->items[n].text == ans.paths.front()) return chosen(n + 1);
    return 0;
  }
  if (responder_headless()) return 0;  // nobody can choose: as if dismissed
  QMenu qm;
  QAction* marked = nullptr;
  for (size_t n = 0; n < menu->items.size(); ++n) {
    QAction* a = qm.addAction(QString::fromStdString(text_encoding_macroman_to_utf8(menu->items[n].text)));
    a->setCheckable(true);
    a->setChecked(SInt16(n + 1) == pop_up_item);
    a->setEnabled(menu->items[n].enabled);
    a->setData(int(n + 1));
    if (SInt16(n + 1) == pop_up_item) marked = a;
  }
  // Given an action, exec lines that item up with the point; with null it puts the menu's top-left
  // corner there. It returns null when the menu is dismissed.
  QAction* picked = qm.exec(QPoint(left, top), marked);
  return picked ? chosen(size_t(picked->data().toInt())) : 0;
}
