/*
 * Wraps menu items around QActions. Each TMenuItem owns one action, plus a QMenu created when it
 * first needs one, and keeps its children in items_ in the same order as their actions in its
 * container. A TMenu owns a hidden root item that points back to it through rootOf_, so children
 * added to the root go straight onto the menu's own widget: a QMenuBar for TMainMenu, a QMenu for
 * TPopupMenu. Action and menu signals run through Guarded. Clicks reach OnClick, hovering shows
 * the item's hint, and closing a menu clears that hint. Window-list actions always sit after every
 * child action.
 */
#include "classlib/widgets/menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>
#include <stdexcept>

#include "classlib/widgets/application.h"
#include "classlib/widgets/hint_text.h"

namespace kavrin::classlib {

namespace {

// Runs when a menu hides, so a hovered item's hint does not stay on screen. It does nothing when
// there is no application instance.
void ClearHint() {
  if (TApplication* app = TApplication::Instance()) app->SetHint("");
}

}  // namespace

// The action has no Qt parent; the destructor deletes it. Triggering runs Click, and hovering
// shows the long part of hint_ as the application's hint.
TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {
  action_ = new QAction(nullptr);
  QObject::connect(action_, &QAction::triggered, action_, [this] { Guarded(this, [this] { Click(); }); });
  QObject::connect(action_, &QAction::hovered, action_, [this] {
    Guarded(this, [this] {
      if (TApplication* app = TApplication::Instance()) app->SetHint(GetLongHint(hint_));
    });
  });
}

// Children are only unparented, not deleted, so their later destruction does not call Remove on
// this item. This item then leaves its parent, taking its action out of the parent's container
// before the action is deleted.
TMenuItem::~TMenuItem() {
  for (TMenuItem* child : items_) child->parent_ = nullptr;
  if (parent_) parent_->Remove(this);
  for (QAction* a : windowList_) delete a;
  delete action_;
  delete subMenu_;
}

void TMenuItem::SetCaption(const std::string& caption) {
  caption_ = caption;
  // A separator keeps "-" as its caption only: a style draws a separator's text at its left end.
  action_->setSeparator(caption == "-");
  action_->setText(caption == "-" ? QString() : QString::fromStdString(caption));
  if (subMenu_) subMenu_->setTitle(QString::fromStdString(caption));
}

void TMenuItem::SetEnabled(bool enabled) {
  enabled_ = enabled;
  action_->setEnabled(enabled);
}

void TMenuItem::SetVisible(bool visible) {
  visible_ = visible;
  action_->setVisible(visible);
}

void TMenuItem::SetChecked(bool checked) {
  checked_ = checked;
  // Once checkable, the action stays checkable: SetChecked(true) then SetChecked(false) leaves a
  // checkable, unchecked entry.
  action_->setCheckable(checked || action_->isCheckable());
  action_->setChecked(checked);
}

int TMenuItem::MenuIndex() const { return parent_ ? parent_->IndexOf(this) : -1; }

int TMenuItem::IndexOf(const TMenuItem* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

// Created on first use. Attaching it to action_ makes this item a submenu entry. OnPopupRefresh
// runs just before each showing, so it can update the items first.
QMenu* TMenuItem::SubMenu() {
  if (!subMenu_) {
    subMenu_ = new QMenu(QString::fromStdString(caption_));
    action_->setMenu(subMenu_);
    QObject::connect(subMenu_, &QMenu::aboutToShow, subMenu_, [this] {
      Guarded(this, [this] {
        if (OnPopupRefresh) OnPopupRefresh();
      });
    });
    QObject::connect(subMenu_, &QMenu::aboutToHide, subMenu_, [] { ClearHint(); });
  }
  return subMenu_;
}

// The root item's children go on the menu's own widget; any other item's children go in its
// submenu, which this call creates if needed.
QWidget* TMenuItem::Container() {
  if (rootOf_) return rootOf_->RootContainer();
  return SubMenu();
}

// The new action goes before the next sibling's action, so container order matches items_. A last
// child goes before the window list, or is appended when there is none. Example: items_ [A,B,C]
// with B just inserted at 1 puts B before C's action.
void TMenuItem::AttachChildAction(int index, TMenuItem* child) {
  QWidget* container = Container();
  QAction* before = nullptr;
  if (index + 1 < Count()) {
    before = items_[static_cast<std::size_t>(index + 1)]->action_;
  } else if (!windowList_.empty()) {
    before = windowList_.front();
  }
  container->insertAction(before, child->action_);
}

// Accepts index == Count() to append. An item that already has a parent is removed from it first.
void TMenuItem::Insert(int index, TMenuItem* item) {
  if (!item || item == this) throw std::invalid_argument("menu item cannot be inserted here");
  if (index < 0 || index > Count()) throw std::out_of_range("Menu index out of range");
  if (item->parent_) item->parent_->Remove(item);
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
  AttachChildAction(index, item);
}

// The item is detached, not deleted.
void TMenuItem::Delete(int index) {
  if (index < 0 || index >= Count()) throw std::out_of_range("Menu index out of range");
  TMenuItem* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  item->parent_ = nullptr;
  Container()->removeAction(item->action_);
}

// An item not in items_ is ignored.
void TMenuItem::Remove(TMenuItem* item) {
  const int index = IndexOf(item);
  if (index >= 0) Delete(index);
}

// Removes from the last to the first, leaving every item alive and unparented.
void TMenuItem::Clear() {
  while (Count() > 0) Delete(Count() - 1);
}

void TMenuItem::Click() {
  if (OnClick) OnClick(this);
}

// Replaces the trailing window list. Old actions are removed and deleted. Non-empty entries then
// get a separator and one checkable action each, and only index checked is checked, so -1 checks
// none. Each action runs its entry's function, and addAction puts them after all child actions.
void TMenuItem::SetWindowList(const std::vector<std::pair<std::string, std::function<void()>>>& entries, int checked) {
  QWidget* container = Container();
  for (QAction* a : windowList_) {
    container->removeAction(a);
    delete a;
  }
  windowList_.clear();
  if (entries.empty()) return;
  auto* separator = new QAction(nullptr);
  separator->setSeparator(true);
  container->addAction(separator);
  windowList_.push_back(separator);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto* a = new QAction(QString::fromStdString(entries[i].first), nullptr);
    a->setCheckable(true);
    a->setChecked(static_cast<int>(i) == checked);
    auto activate = entries[i].second;
    QObject::connect(a, &QAction::triggered, a, [this, activate] { Guarded(this, activate); });
    container->addAction(a);
    windowList_.push_back(a);
  }
}

// rootOf_ makes the root's Container this menu's RootContainer.
TMenu::TMenu(TComponent* owner) : TComponent(owner), root_(new TMenuItem(nullptr)) { root_->rootOf_ = this; }

TMenu::~TMenu() {
  root_->Clear();
  delete root_;
}

TMainMenu::TMainMenu(TComponent* owner) : TMenu(owner), bar_(new QMenuBar) {}

// The root is cleared here while bar_ exists and RootContainer still resolves to this class. By
// the time ~TMenu runs, root_ is empty, so its Clear never reaches Container.
TMainMenu::~TMainMenu() {
  root_->Clear();
  // The form's layout may have taken the bar; it is ours to delete either way.
  delete bar_;
}

QWidget* TMainMenu::RootContainer() { return bar_; }

// Closing the popup clears any hover hint.
TPopupMenu::TPopupMenu(TComponent* owner) : TMenu(owner), menu_(new QMenu) {
  QObject::connect(menu_, &QMenu::aboutToHide, menu_, [] { ClearHint(); });
}

TPopupMenu::~TPopupMenu() {
  root_->Clear();
  delete menu_;
}

QWidget* TPopupMenu::RootContainer() { return menu_; }

// OnPopup runs before the width is measured, so its changes count. For x=300 and width 120,
// paCenter shows at 240 and paRight at 180.
void TPopupMenu::Popup(int x, int y) {
  if (OnPopup) OnPopup(this);
  QPoint at(x, y);
  if (Alignment != TPopupAlignment::paLeft) {
    const int width = menu_->sizeHint().width();
    at.rx() -= Alignment == TPopupAlignment::paCenter ? width / 2 : width;
  }
  menu_->popup(at);
}

}  // namespace kavrin::classlib
