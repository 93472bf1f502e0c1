/*
 * Builds the extended controls on Qt. Each constructor attaches a Qt widget and sets a default
 * size. The panel, image, status bar and graphic control paint through small QWidget subclasses
 * that read their owner's fields; the others drive a stock QToolButton, QTabWidget, QProgressBar
 * or QTimer. Setters store the value, then invalidate or push it into the widget, and user
 * handlers run inside Guarded. The page control keeps its own page list and active index in step
 * with the tab widget. Its switching_ flag tells its own index changes from the user's, and a
 * PageChangeGate filter asks OnChanging before a user's change is shown.
 */
#include "classlib/widgets/ext_controls.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <algorithm>

#include "classlib/widgets/form.h"

namespace kavrin::classlib {

namespace {

// One bevel ring: raised is light on the top and left, lowered the other way round.
void DrawBevel(QPainter& p, QRect& r, TPanelBevel bevel, int width) {
  // bvNone neither draws nor shrinks r. Every other ring shrinks r by one pixel on each side, so a
  // second call draws inside the first and r ends as the area left for text. Two bevels of width 2
  // take a 100×40 rect down to 92×32.
  if (bevel == TPanelBevel::bvNone) return;
  const QColor light = ToQColor(clBtnHighlight);
  const QColor dark = ToQColor(clBtnShadow);
  const QColor topLeft = bevel == TPanelBevel::bvRaised ? light : dark;
  const QColor bottomRight = bevel == TPanelBevel::bvRaised ? dark : light;
  for (int i = 0; i < width; ++i) {
    p.setPen(topLeft);
    p.drawLine(r.left(), r.top(), r.right(), r.top());
    p.drawLine(r.left(), r.top(), r.left(), r.bottom());
    p.setPen(bottomRight);
    p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    p.drawLine(r.right(), r.top(), r.right(), r.bottom());
    r.adjust(1, 1, -1, -1);
  }
}

// Asks a page control before the user's click, key or mnemonic changes its page, while the page being
// left still holds the focus: Qt hides that page first and the focus leaves it, so a control there would
// check its contents on the way out, and again when asked. The event is tried with the tab bar's signals
// held back, so the page is Qt's own choice but is not shown; the old page is put back, and the change
// is made only when OnChanging allows it.
class PageChangeGate : public QObject {
 public:
  // A child of the page control's tab widget; the page control deletes it first thing as it goes.
  explicit PageChangeGate(TPageControl& pages) : QObject(pages.Tabs()), pages_(pages), tabs_(pages.Tabs()) {
    tabs_->installEventFilter(this);
    tabs_->tabBar()->installEventFilter(this);
  }

  // Events that may change the page are run here once through watched->event, so true consumes
  // them to stop Qt running them again. All other events pass on with false.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!MayChangePage(watched, event->type())) return false;
    QTabBar* bar = tabs_->tabBar();
    const int from = bar->currentIndex();
    int to = from;
    {
      const QSignalBlocker quiet(bar);
      // The widget's own handling, as Qt runs it after the filters.
      watched->event(event);
      to = bar->currentIndex();
      // The reset happens while the bar's signals are still blocked, so the tab widget never hears
      // of the tentative page.
      if (to != from) bar->setCurrentIndex(from);
    }
    // Indexes outside the page list are dropped, and so is a click that leaves the page as it was.
    if (to != from && to >= 0 && to < pages_.PageCount()) Change(to);
    return true;
  }

 private:
  // On the tab bar, mouse, wheel, key and shortcut events are what can pick a tab, the last of
  // these for mnemonics.
  bool MayChangePage(QObject* watched, QEvent::Type type) const {
    // The tab widget takes Ctrl+Tab and Ctrl+PgUp/PgDn that its pages leave.
    if (watched == tabs_) return type == QEvent::KeyPress;
    switch (type) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::Shortcut: return true;
      default: return false;
    }
  }

  // OnChanging starts from true, so with no handler the change goes ahead. SetActivePageIndex sets
  // switching_, so the resulting currentChanged does not reach UserChanged a second time.
  void Change(int to) {
    bool allow = false;
    Guarded(&pages_, [&] {
      bool allowChange = true;
      if (pages_.OnChanging) pages_.OnChanging(&pages_, allowChange);
      allow = allowChange;
    });
    if (!allow) return;
    pages_.SetActivePageIndex(to);
    Guarded(&pages_, [this] {
      if (pages_.OnChange) pages_.OnChange(&pages_);
    });
  }

  TPageControl& pages_;
  QTabWidget* tabs_;
};

}  // namespace

// ---- TGraphicControl

class PaintedWidget : public QWidget {
 public:
  explicit PaintedWidget(TGraphicControl* owner) : owner_(owner) {}

 protected:
  // The canvas is attached only while Paint runs and gets the control's current font each time, so
  // font changes need no extra step.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    owner_->canvas_.Attach(&painter);
    owner_->canvas_.Font.Assign(owner_->Font());
    Guarded(owner_, [this] { owner_->Paint(); });
    owner_->canvas_.Detach();
  }

 private:
  TGraphicControl* owner_;
};

TGraphicControl::TGraphicControl(TComponent* owner, TWinControl* parent) : TControl(owner, parent) {
  Attach(new PaintedWidget(this));
  SetBounds(0, 0, 105, 105);
}

TGraphicControl::TGraphicControl(TWinControl& parent) : TGraphicControl(ControlOwner(parent), &parent) {}

void TGraphicControl::Paint() {
  if (OnPaint) OnPaint(this);
}

// ---- TPanel

class PanelWidget : public QWidget {
 public:
  explicit PanelWidget(TPanel* owner) : owner_(owner) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The fill, then the outer and inner bevels, each shrink r; the caption is drawn centred
    // vertically in what remains, without its accelerator mark.
    p.fillRect(rect(), ToQColor(owner_->Color()));
    QRect r = rect();
    DrawBevel(p, r, owner_->bevelOuter_, owner_->bevelWidth_);
    DrawBevel(p, r, owner_->bevelInner_, owner_->bevelWidth_);
    const std::string text = StripAccelerator(owner_->Caption());
    if (text.empty()) return;
    p.setFont(owner_->Font().ToQFont());
    p.setPen(ToQColor(owner_->Font().Color()));
    Qt::Alignment a = Qt::AlignVCenter;
    switch (owner_->alignment_) {
      case TAlignment::taLeftJustify: a |= Qt::AlignLeft; break;
      case TAlignment::taRightJustify: a |= Qt::AlignRight; break;
      case TAlignment::taCenter: a |= Qt::AlignHCenter; break;
    }
    p.drawText(r, a, QString::fromStdString(text));
  }

 private:
  TPanel* owner_;
};

TPanel::TPanel(TWinControl& parent) : TWinControl(ControlOwner(parent), &parent) {
  Attach(new PanelWidget(this));
  SetBounds(0, 0, 185, 41);
}

void TPanel::SetBevelOuter(TPanelBevel bevel) {
  bevelOuter_ = bevel;
  Invalidate();
}
void TPanel::SetBevelInner(TPanelBevel bevel) {
  bevelInner_ = bevel;
  Invalidate();
}
void TPanel::SetBevelWidth(int width) {
  // Widths below 1 become 1.
  bevelWidth_ = std::max(1, width);
  Invalidate();
}
void TPanel::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  Invalidate();
}
void TPanel::ApplyCaption() { Invalidate(); }

// ---- TImage

class ImageWidget : public QWidget {
 public:
  explicit ImageWidget(TImage* owner) : owner_(owner) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    const TBitmap& picture = owner_->picture_;
    if (picture.Empty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, owner_->smooth_);
    // Stretch wins over Center. The whole picture is scaled to the widget.
    if (owner_->stretch_) {
      p.drawImage(rect(), picture.Image());
      return;
    }
    QPoint at(0, 0);
    // A picture larger than the widget gets negative offsets, so it is cropped about equally on
    // both sides.
    if (owner_->center_) at = QPoint((width() - picture.Width()) / 2, (height() - picture.Height()) / 2);
    p.drawImage(at, picture.Image());
  }

 private:
  TImage* owner_;
};

TImage::TImage(TWinControl& parent) : TControl(ControlOwner(parent), &parent) {
  Attach(new ImageWidget(this));
  SetBounds(0, 0, 105, 105);
}

void TImage::SetPicture(const TBitmap& picture) {
  picture_ = picture;
  PictureChanged();
}

void TImage::Clear() {
  picture_ = TBitmap();
  PictureChanged();
}

void TImage::PictureChanged() {
  // Resizing happens only with a picture, so Clear keeps the current size. SetAutoSize(true)
  // resizes at once through this path.
  if (autoSize_ && !picture_.Empty()) SetBounds(Left(), Top(), picture_.Width(), picture_.Height());
  Invalidate();
}

void TImage::SetCenter(bool value) {
  center_ = value;
  Invalidate();
}
void TImage::SetStretch(bool value) {
  stretch_ = value;
  Invalidate();
}
void TImage::SetSmooth(bool value) {
  smooth_ = value;
  Invalidate();
}
void TImage::SetAutoSize(bool value) {
  autoSize_ = value;
  PictureChanged();
}

// ---- TSpeedButton

TSpeedButton::TSpeedButton(TWinControl& parent) : TControl(ControlOwner(parent), &parent) {
  button_ = new QToolButton;
  // A speed button never takes the focus, so clicking it leaves the focus where it was.
  button_->setFocusPolicy(Qt::NoFocus);
  button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  Attach(button_);
  SetBounds(0, 0, 25, 25);
  QObject::connect(button_, &QToolButton::clicked, button_, [this] { Guarded(this, [this] { Click(); }); });
}

void TSpeedButton::ApplyCaption() { button_->setText(QString::fromStdString(Caption())); }

void TSpeedButton::SetGlyph(const TBitmap& glyph) {
  button_->setIcon(QIcon(QPixmap::fromImage(glyph.Image())));
  button_->setIconSize(QSize(glyph.Width(), glyph.Height()));
  // The style follows the caption as it is when the glyph is set.
  button_->setToolButtonStyle(Caption().empty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
}

void TSpeedButton::SetFlat(bool value) {
  flat_ = value;
  button_->setAutoRaise(value);
}

void TSpeedButton::SetDown(bool value) {
  down_ = value;
  // A button with GroupIndex 0 is made non-checkable, and Qt then ignores the checked state.
  button_->setCheckable(GroupIndex != 0);
  button_->setChecked(value);
}

void TSpeedButton::SetEnabled(bool enabled) { TControl::SetEnabled(enabled); }

// Grouping only looks at siblings under the same parent. With buttons A and B in group 1 and B
// down, clicking A lifts B and puts A down. Clicking A again keeps it down unless AllowAllUp is
// set. TControl::Click runs on every click either way.
void TSpeedButton::Click() {
  if (GroupIndex != 0) {
    if (down_) {
      // The down button of a group lifts only when all of the group may be up.
      if (AllowAllUp) SetDown(false);
    } else {
      if (Parent()) {
        for (int i = 0; i < Parent()->ControlCount(); ++i) {
          auto* other = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
          if (other && other != this && other->GroupIndex == GroupIndex) other->SetDown(false);
        }
      }
      SetDown(true);
    }
  }
  TControl::Click();
}

// ---- TStatusBar

class StatusBarWidget : public QWidget {
 public:
  explicit StatusBarWidget(TStatusBar* owner) : owner_(owner) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), ToQColor(owner_->Color()));
    p.setFont(owner_->Font().ToQFont());
    auto section = [&](QRect r, const std::string& text, TAlignment alignment) {
      // Each section starts two pixels below the top and is drawn two pixels narrower than its
      // share, which leaves a gap between sections.
      QRect inner = r.adjusted(0, 2, 0, 0);
      DrawBevel(p, inner, TPanelBevel::bvLowered, 1);
      p.setPen(ToQColor(owner_->Font().Color()));
      Qt::Alignment a = Qt::AlignVCenter | (alignment == TAlignment::taCenter         ? Qt::AlignHCenter
                                            : alignment == TAlignment::taRightJustify ? Qt::AlignRight
                                                                                      : Qt::AlignLeft);
      p.drawText(inner.adjusted(2, 0, -2, 0), a, QString::fromStdString(text));
    };
    if (owner_->simplePanel_) {
      section(rect(), owner_->simpleText_, TAlignment::taLeftJustify);
      return;
    }
    int x = 0;
    const auto& panels = owner_->panels_;
    for (std::size_t i = 0; i < panels.size(); ++i) {
      // The last panel takes the rest of the bar.
      const int w = i + 1 == panels.size() ? std::max(0, width() - x) : panels[i].Width;
      section(QRect(x, 0, w - 2, height()), panels[i].Text, panels[i].Alignment);
      x += w;
    }
  }

 private:
  TStatusBar* owner_;
};

TStatusBar::TStatusBar(TWinControl& parent) : TWinControl(ControlOwner(parent), &parent) {
  Attach(new StatusBarWidget(this));
  SetBounds(0, 0, 200, 19);
  // Docked to the bottom and not a tab stop.
  SetAlign(TAlign::alBottom);
  SetTabStop(false);
}

void TStatusBar::SetSimplePanel(bool value) {
  simplePanel_ = value;
  Invalidate();
}

void TStatusBar::SetSimpleText(const std::string& text) {
  simpleText_ = text;
  Repaint();
}

void TStatusBar::PanelsChanged() { Invalidate(); }

// ---- TPageControl and TTabSheet

TTabSheet::TTabSheet(TPageControl& pageControl)
    : TWinControl(ControlOwner(pageControl), nullptr), pageControl_(&pageControl) {
  auto* page = new QWidget;
  Attach(page);
  // The sheet lies on the page control (so its controls find their form) but Qt's tab widget holds
  // its widget.
  SetLogicalParent(&pageControl);
  // This comes after Attach, because AddPage hands the sheet's widget to the tab widget.
  pageControl.AddPage(this);
}

TTabSheet::~TTabSheet() {
  // The page control clears pageControl_ when it goes, so a sheet destroyed later does not call
  // back into it.
  if (pageControl_) pageControl_->RemovePage(this);
}

// Found by position in the page control's list; -1 when detached.
int TTabSheet::PageIndex() const {
  if (!pageControl_) return -1;
  auto& pages = pageControl_->pages_;
  auto it = std::find(pages.begin(), pages.end(), this);
  return it == pages.end() ? -1 : static_cast<int>(it - pages.begin());
}

void TTabSheet::SetTabVisible(bool value) {
  tabVisible_ = value;
  if (pageControl_) pageControl_->tabs_->setTabVisible(PageIndex(), value);
}

void TTabSheet::ApplyCaption() {
  if (pageControl_) pageControl_->tabs_->setTabText(PageIndex(), QString::fromStdString(Caption()));
}

TPageControl::TPageControl(TWinControl& parent) : TWinControl(ControlOwner(parent), &parent) {
  tabs_ = new QTabWidget;
  // Before the control's own event routing, so the gate is the last filter, just before Qt's own handling
  // that it runs.
  new PageChangeGate(*this);
  Attach(tabs_);
  SetBounds(0, 0, 289, 193);
  // Index changes the control makes itself run with switching_ set and are ignored here. Only the
  // others reach UserChanged.
  QObject::connect(tabs_, &QTabWidget::currentChanged, tabs_, [this](int index) {
    if (!switching_) Guarded(this, [this, index] { UserChanged(index); });
  });
}

TPageControl::~TPageControl() {
  // The tab widget outlives this part of the control: its events must find no gate that asks it.
  if (QWidget* tabs = Widget()) {
    const QObjectList children = tabs->children();
    for (QObject* child : children) delete dynamic_cast<PageChangeGate*>(child);
  }
  for (TTabSheet* page : pages_) {
    // Detaching the sheets lets their destructors skip RemovePage.
    page->pageControl_ = nullptr;
    page->SetLogicalParent(nullptr);
  }
}

// With no pages the tab widget itself is the client area.
QWidget* TPageControl::ClientWidget() const {
  TTabSheet* page = ActivePage();
  return page ? page->Widget() : Widget();
}

// addTab runs under switching_ because the first tab makes Qt change its current index. The
// setCurrentIndex that follows is outside switching_, but UserChanged ignores an index equal to
// active_.
void TPageControl::AddPage(TTabSheet* page) {
  pages_.push_back(page);
  switching_ = true;
  tabs_->addTab(page->Widget(), QString::fromStdString(page->Caption()));
  switching_ = false;
  if (active_ < 0) active_ = 0;
  tabs_->setCurrentIndex(active_);
}

void TPageControl::RemovePage(TTabSheet* page) {
  const int index = page->PageIndex();
  if (index < 0) return;
  switching_ = true;
  tabs_->removeTab(index);
  switching_ = false;
  pages_.erase(pages_.begin() + index);
  // The active index is clamped to the remaining pages: with three pages and the last one active,
  // removing it makes page 1 active. Removing the only page leaves -1 and no current page.
  if (active_ >= PageCount()) active_ = PageCount() - 1;
  if (active_ >= 0) {
    switching_ = true;
    tabs_->setCurrentIndex(active_);
    switching_ = false;
  }
}

TTabSheet* TPageControl::ActivePage() const {
  return active_ >= 0 && active_ < PageCount() ? pages_[static_cast<std::size_t>(active_)] : nullptr;
}

void TPageControl::SetActivePage(TTabSheet* page) { SetActivePageIndex(page ? page->PageIndex() : -1); }

// Out-of-range indexes are ignored, so SetActivePage with null or a foreign sheet (-1) does
// nothing. OnChanging and OnChange are not called from here.
void TPageControl::SetActivePageIndex(int index) {
  if (index < 0 || index >= PageCount()) return;
  active_ = index;
  switching_ = true;
  tabs_->setCurrentIndex(index);
  switching_ = false;
}

void TPageControl::UserChanged(int qtIndex) {
  if (qtIndex == active_ || qtIndex < 0) return;
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  if (!allow) {
    // Qt switched already; the old page comes back before anything is drawn.
    switching_ = true;
    tabs_->setCurrentIndex(active_);
    switching_ = false;
    return;
  }
  // Allowed, active_ follows Qt's index before OnChange runs, so the handler sees the new page.
  active_ = qtIndex;
  if (OnChange) OnChange(this);
}

// ---- TProgressBar

TProgressBar::TProgressBar(TWinControl& parent) : TWinControl(ControlOwner(parent), &parent) {
  bar_ = new QProgressBar;
  bar_->setTextVisible(false);
  bar_->setRange(min_, max_);
  Attach(bar_);
  SetBounds(0, 0, 150, 16);
  SetTabStop(false);
}

void TProgressBar::SetMin(int value) {
  min_ = value;
  // The Qt range is widened so it is never inverted: SetMin(50) with Max 10 gives the range 50..50
  // and position 50.
  bar_->setRange(min_, std::max(min_, max_));
  SetPosition(position_);
}
void TProgressBar::SetMax(int value) {
  max_ = value;
  bar_->setRange(std::min(min_, max_), max_);
  SetPosition(position_);
}
void TProgressBar::SetPosition(int value) {
  // The position is clamped into [min, max(min, max)].
  position_ = std::clamp(value, min_, std::max(min_, max_));
  bar_->setValue(position_);
}

// ---- TTimer

TTimer::TTimer(TComponent* owner) : TComponent(owner), timer_(new QTimer) {
  QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
    Guarded(this, [this] {
      if (OnTimer) OnTimer(this);
    });
  });
  // Construction starts the timer only if enabled_ and interval_ already allow it.
  Update();
}

// The QTimer has no parent, so it is deleted here.
TTimer::~TTimer() { delete timer_; }

void TTimer::SetEnabled(bool value) {
  enabled_ = value;
  Update();
}

void TTimer::SetInterval(unsigned milliseconds) {
  interval_ = milliseconds;
  Update();
}

void TTimer::Update() {
  timer_->stop();
  // Every change stops and restarts the timer, so setting the interval restarts the count. When
  // disabled, or with a zero interval, it stays stopped.
  if (enabled_ && interval_ > 0) timer_->start(static_cast<int>(interval_));
}

}  // namespace kavrin::classlib
